#pragma once
// Which field of the computed-style record holds each property, for
// diagnostics.

#include <cstdint>

namespace html {

struct style_field_info {
  const char* field;  // "box.width", "character.color", ... ("" without a field)
  const char* kind;   // the storage kind: keyword, length, color, ...
};

style_field_info style_field_of(int32_t id);

// The record parts (html::style_part flags) a declaration of the property
// writes; 0 for an unknown id.
uint32_t style_parts_of(int32_t id);

}  // namespace html
