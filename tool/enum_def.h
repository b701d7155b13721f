#pragma once

#include <cstdint>

#include "tool/slice.h"

namespace tool {

class value;

// One (code, keyword) pair of an enumeration.
struct enum_item {
  int32_t code;
  const char* name;
};

// An enumeration of a style field: its property name and its pairs. Enum
// values (tag 20) point at the enum_def that names them.
struct enum_def {
  const char* property;
  slice<enum_item> items;
};

// The value that marks an enumerated field as inherited.
inline constexpr int32_t enum_inherit = int32_t(0x80000001);

// Sets an enumerated style field from a value: inherit markers and the
// keyword "inherit" give enum_inherit; an enum value of this enumeration,
// a keyword of it (any case) or an integer give their code. Returns false,
// leaving `field` unchanged, for anything else.
[[nodiscard]] bool set_enum_field(int32_t& field, const value& v, const enum_def& def);

// font-style: normal, italic, oblique.
extern const enum_def font_style_enum;

}  // namespace tool
