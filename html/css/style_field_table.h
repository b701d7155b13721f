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

}  // namespace html
