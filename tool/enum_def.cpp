/*
 * Turns a style value into the integer code of an enumerated field. set_enum_field picks the route
 * by the value's tag, and texts as well as the none and auto markers go through one keyword search
 * over the enumeration's items. The field is written only on success.
 */
#include "tool/enum_def.h"

#include "tool/value.h"

namespace tool {

namespace {

bool ascii_equal_ignoring_case(wchars a, const char* b) {
  chars nb = chars::from_cstr(b);
  if (a.size() != nb.size()) return false;
  for (int32_t i = 0; i < a.size(); ++i) {
    // The byte goes through uint8_t first, since a signed char above 127 would otherwise widen to
    // a wrong unit. Only ASCII letters fold, by adding 32: 'A' (65) becomes 'a' (97).
    char16_t x = a.start[i], y = char16_t(uint8_t(nb.start[i]));
    if (x >= 'A' && x <= 'Z') x = char16_t(x + 32);
    if (y >= 'A' && y <= 'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool set_from_keyword(int32_t& field, wchars keyword, const enum_def& def) {
  if (ascii_equal_ignoring_case(keyword, "inherit")) {
    field = enum_inherit;
    return true;
  }
  for (const enum_item& item : def.items)
    if (ascii_equal_ignoring_case(keyword, item.name)) {
      field = item.code;
      return true;
    }
  return false;
}

const enum_item font_style_items[] = {{0, "normal"}, {1, "italic"}, {2, "oblique"}};

}  // namespace

const enum_def font_style_enum = {"font-style", slice<enum_item>(font_style_items, 3)};

bool set_enum_field(int32_t& field, const value& v, const enum_def& def) {
  switch (v.tag()) {
    case value::t_null:
      if (v.units() == value::null_inherit) {
        field = enum_inherit;
        return true;
      }
      // A keyword the enumeration lacks answers false.
      if (v.units() == value::null_none) return set_from_keyword(field, u"none", def);
      if (v.units() == value::null_auto) return set_from_keyword(field, u"auto", def);
      return false;
    case value::t_enum:
      // Enumerations are told apart by address, so a code from a different enum_def is refused
      // even if the number would fit.
      if (v.get_enum_def() != &def) return false;
      field = v.units();
      return true;
    case value::t_string: {
      ustring text = v.get_string();
      return set_from_keyword(field, text.chars(), def);
    }
    case value::t_int:
      field = v.to_int();
      return true;
    default:
      return false;
  }
}

}  // namespace tool
