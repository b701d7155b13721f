#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool {
class value;
}

namespace html {

// The colour of the style system, two 32-bit words:
// - a literal: high word 0, low word 0xTTBBGGRR (a COLORREF with the
//   transparency 255 - alpha in its top byte, so 0 is opaque);
// - a system colour: high word 0xC0000000, low word its code (1 to 39),
//   resolved when painted;
// - unset: high word 0x80000000, low word 0; inherit: low word 1.
// Both non-literal forms have bit 31 set; the second high bit keeps system
// colour 1 apart from the inherit marker.
// "transparent" is the literal 0xFFFFFFFF; "currentcolor" is system code 3.
struct color_value {
  uint32_t word = 0;             // the colour word or the system code
  uint32_t flags = 0x80000000u;  // 0 for a literal, else a marker or system flag

  static constexpr uint32_t marker_flag = 0x80000000u;
  static constexpr uint32_t system_flag = 0xC0000000u;
  static constexpr uint32_t current_color_code = 3;

  constexpr color_value() = default;  // unset
  constexpr color_value(uint32_t w, uint32_t f) : word(w), flags(f) {}
  // The literal of an argb colour.
  explicit constexpr color_value(gool::argb c) : word(c.to_colorref()), flags(0) {}

  static constexpr color_value undefined() { return {0, marker_flag}; }
  static constexpr color_value inherit() { return {1, marker_flag}; }
  static constexpr color_value literal(uint32_t colorref) { return {colorref, 0}; }
  static constexpr color_value system(uint32_t code) { return {code, system_flag}; }
  static constexpr color_value transparent() { return {0xFFFFFFFFu, 0}; }

  constexpr bool is_undefined() const { return flags == marker_flag && word == 0; }
  constexpr bool is_inherit() const { return flags == marker_flag && word == 1; }
  constexpr bool is_literal() const { return !(flags & marker_flag); }
  constexpr bool is_system() const { return flags == system_flag; }
  // The unset value, or a literal whose transparency byte is 0xFF; system
  // colours never are.
  constexpr bool is_transparent() const { return is_undefined() || (is_literal() && (word >> 24) == 0xFF); }
  void set_undefined() { *this = undefined(); }

  constexpr bool operator==(const color_value& o) const { return word == o.word && flags == o.flags; }
  constexpr bool operator!=(const color_value& o) const { return !(*this == o); }

  // The pixel colour: a literal by its word, a system colour through the
  // system colour resolver; the unset value gives transparent white
  // 0x00FFFFFF.
  gool::argb to_argb() const;
  // The same colour with the given alpha.
  gool::argb to_argb_with_alpha(uint8_t alpha) const;

  // Reads colour text: "#" with 3, 4, 6 or 8 hexadecimal digits, rgba(),
  // rgb(), hsl(), hsv() and the named colours (exact, lower case). Anything
  // else gives the unset value.
  static color_value parse(const char* text, int length);

  // Looks a colour name up (exact comparison); false when it is not one.
  static bool find_named(const char* name, int length, color_value& out);
  // The name of a system colour code, or null.
  static const char* system_color_name(uint32_t code);

  // From a variant value: a colour value gives its words; null inherit the
  // inherit value; null none transparent white; anything else (colour
  // functions included, which their users evaluate first) the unset value.
  static color_value from_value(const tool::value& v);
  // Unset gives the undefined value, anything else a colour value.
  tool::value to_value() const;
  // Style-sheet colour text: "inherit", "none" (transparent white) or, after
  // lower-casing, the colour text of `parse`. Empty or unknown text gives
  // false and leaves `out` unchanged.
  [[nodiscard]] static bool parse_text(tool::wchars text, color_value& out);
  // The two colours resolved, blended at the ratio t, as a literal.
  static color_value blend(const color_value& a, const color_value& b, double t);
  // The CSS text of `print_css` as a wide string.
  tool::ustring to_css_text() const;

  // Writes the CSS text of the colour into `out` (NUL-terminated, cut to
  // `size`) and returns its length: empty for unset, "transparent",
  // "rgb(r,g,b)", "rgba(r,g,b,a%)" with a = alpha x 100 / 255 rounded, and the name
  // of a system colour.
  int print_css(char* out, int size) const;
};

static_assert(sizeof(color_value) == 8);

}  // namespace html
