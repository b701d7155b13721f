#pragma once

#include <cstdint>

#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace gool {
class resolution_provider;
}

namespace tool {
class value;
}

namespace html {

class pixels_view;
class pixels_element;
class style_value_context;

// Unit codes of a length; shared with the length unit of the variant value.
enum length_unit : int32_t {
  LU_NONE = 0,
  LU_EM = 1,
  LU_EX = 2,
  LU_PERCENT = 3,
  LU_FLEX = 4,        // "2*": a flex share x 1000
  LU_RELATIVE = 5,    // "smaller" -1, "larger" +1 (plain integer)
  LU_KEYWORD = 6,     // a `length_keyword` (plain integer)
  LU_PX = 7,
  LU_IN = 8,
  LU_CM = 9,
  LU_MM = 10,
  LU_PT = 11,
  LU_PC = 12,
  LU_DIP = 13,        // 1/96 inch
  LU_NUMBER = 14,     // "#": a plain number
  LU_EXPRESSION = 15, // calc(): a compiled style expression
  LU_WIDTH_PERCENT = 16,   // width(n%): of the element's own width
  LU_HEIGHT_PERCENT = 17,  // height(n%)
  LU_VW = 18,
  LU_VH = 19,
  LU_VMIN = 20,
  LU_VMAX = 21,
  LU_REM = 22,
  LU_PPX = 23,        // a physical (device) pixel
  LU_CH = 24,
};

// Keyword codes of unit LU_KEYWORD. 18-27 are system metrics.
enum length_keyword : int32_t {
  LK_NONE = 0,
  LK_XX_SMALL = 2,
  LK_X_SMALL = 3,
  LK_SMALL = 4,
  LK_MEDIUM = 5,
  LK_LARGE = 6,
  LK_X_LARGE = 7,
  LK_XX_LARGE = 8,
  LK_THIN = 9,
  LK_THICK = 10,
  LK_AUTO = 11,
  LK_INHERIT = 12,
  LK_MIN_CONTENT = 13,
  LK_MAX_CONTENT = 14,
  LK_UI_SCALE = 15,
  LK_COVER = 16,
  LK_CONTAIN = 17,
  LK_SYSTEM_SCROLLBAR_HEIGHT = 18,
  LK_SYSTEM_SCROLLBAR_WIDTH = 19,
  LK_SYSTEM_SMALL_ICON_HEIGHT = 20,
  LK_SYSTEM_SMALL_ICON_WIDTH = 21,
  LK_SYSTEM_BORDER_WIDTH = 22,
  LK_SYSTEM_3D_BORDER_WIDTH = 23,
  LK_WINDOW_CAPTION_HEIGHT = 24,
  LK_WINDOW_BUTTON_HEIGHT = 25,
  LK_WINDOW_BUTTON_WIDTH = 26,
  LK_WINDOW_FRAME_WIDTH = 27,
};

// What a number without a unit means to the length readers.
enum class bare_number { number = 0, pixels = 1, dips = 2, fraction = 3 };

// The size record of the layouts: device pixels, a word the layouts define,
// a flex share x 1000, and 0; `unset` marks a word without value.
struct layout_size {
  static constexpr int32_t unset = INT32_MIN;
  int32_t pixels = unset;
  int32_t second = unset;
  int32_t flex = unset;
  int32_t reserved = 0;
};

// A CSS length: a value part and optional minimum and maximum parts (flex
// lengths use them). Each part is a unit code and a payload: for most units
// the number x 1000, rounded; for LU_RELATIVE and LU_KEYWORD a plain code.
// An expression (LU_EXPRESSION) is held through its counted resource base in
// the part's handle, since a pointer does not fit a 32-bit payload. A zeroed
// record is the empty length.
struct length_spec {
  int32_t unit = LU_NONE;
  int32_t min_unit = LU_NONE;  // LU_NONE: no minimum
  int32_t max_unit = LU_NONE;  // LU_NONE: no maximum
  int32_t value = 0;
  int32_t min_value = 0;
  int32_t max_value = 0;
  tool::handle<tool::resource> expression;
  tool::handle<tool::resource> min_expression;
  tool::handle<tool::resource> max_expression;

  length_spec() = default;
  length_spec(int32_t u, int32_t payload) : unit(u), value(payload) {}

  // Releases expressions and zeroes the record.
  void clear();
  void set_ppx(int32_t n);
  // Stores `unit` with trunc(v) for LU_RELATIVE and LU_KEYWORD, else
  // round(v x 1000) (halves away from zero, clamped to 32 bits).
  void set_number(int32_t u, double v);
  // A percentage: LU_PERCENT with roundf(x x 1000).
  void set_percentage(float x);
  void set_expression(tool::resource* expr);

  bool is_set() const { return unit != LU_NONE; }
  bool is_empty() const { return unit == LU_NONE; }
  // Empty, or the keyword auto.
  bool is_auto() const { return unit == LU_NONE || (unit == LU_KEYWORD && value == LK_AUTO); }
  bool is_keyword(int32_t code) const { return unit == LU_KEYWORD && value == code; }
  // Lengths that need a reference size: %, calc(), width(n%), height(n%)
  // and the viewport units.
  bool is_size_relative() const;
  // The number in points: px and dip count 72/96 of their number, other
  // units their number as it is.
  double points() const {
    const double n = value / 1000.0;
    return unit == LU_PX || unit == LU_DIP ? n * 72 / 96 : n;
  }

  // Zero-like lengths (no unit, or a zero payload) are all equal whatever
  // their units and limits; otherwise units and every part must match.
  bool operator==(const length_spec& other) const;
  bool operator!=(const length_spec& other) const { return !(*this == other); }
  uint32_t hash() const;

  length_spec get_min() const;
  length_spec get_max() const;
  void set_min(const length_spec& l);
  void set_max(const length_spec& l);

  // Reads length text. The unit suffix is compared exactly; a number with
  // an unknown suffix is px. `mode` tells what a bare number is; in this
  // reader `bare_number::pixels` gives ppx. Returns false and leaves the
  // length empty when the text is not a length.
  [[nodiscard]] bool parse(tool::wchars text, bare_number mode);
  // The same for a number its reader has already read: `n`, then `suffix`,
  // the text after it (a unit, or empty).
  [[nodiscard]] bool parse_number(float n, tool::wchars suffix, bare_number mode);
  // The keyword lengths ("xx-small", "thin", "max-content", "smaller", the
  // system metrics, ...). False, with the length untouched, for another word.
  [[nodiscard]] bool parse_keyword(tool::wchars text);
  // Reads a number and an optional unit name (a case-sensitive prefix, with
  // "pct" for percent and "fx"/"fr" for flex) from the start of `stream`
  // and advances it. False, with the stream untouched and the length empty,
  // when no number is there.
  [[nodiscard]] bool scan(tool::wchars& stream);

  // Reads a declared value: the null keywords none, inherit and auto,
  // width(n%) and height(n%), fx(share, min, max), compiled expressions,
  // position words, keyword strings, numbers (by `mode`; here
  // `bare_number::pixels` gives px) and length values. With a context, a
  // length(--variable, default) function is first replaced by the
  // variable's value (or the default); without one it is refused. Returns
  // false for other values, leaving the length as it was (fx() keeps the
  // share it stored).
  [[nodiscard]] bool parse_value(const tool::value& v, bare_number mode, style_value_context* context = nullptr);
  // A length from a value with plain numbers (a zeroed record first).
  static length_spec from_value(const tool::value& v);
  // The value form: undefined when empty, the string "calc(...)" for an
  // expression, width(n%) / height(n%) as function values, else a length
  // value with the unit and payload.
  tool::value to_value() const;

  // The unit as printed: the suffix, or the whole text for %, keywords,
  // calc(), width(n%) and height(n%).
  tool::string unit_text() const;
  // The CSS text: number and unit ("2em", "1.25em"), or the unit text alone
  // where it holds the whole text; empty when nothing prints.
  tool::ustring to_css_text() const;

  // Conversions to device pixels (defined with `html::pixels`).

  // Without an element, through the screen's default provider.
  // Font-relative, percentage and viewport lengths give 0.
  int absolute_pixels() const;
  // Against a font size (points x 1000 once resolved), reference sizes for
  // percentages and a provider (null: the screen's default).
  int to_pixels(const length_spec& font_size, int base_width, int base_height,
                gool::resolution_provider* provider) const;
  // Rewrites a font-size length as points x 1000 (unit pt) against the
  // parent's font size. calc(), width(n%) and height(n%) stay unchanged;
  // inherit copies the parent.
  void resolve_font_size(pixels_view* view, const length_spec& parent_font_size);
  layout_size to_layout_width(pixels_view* view, pixels_element* element, int reference) const;
  layout_size to_layout_height(pixels_view* view, pixels_element* element, int reference) const;
  // Sets this length between `from` and `to` at the ratio t (transitions).
  // Lengths of different units meet as flex, as percentages or, failing
  // those, as device pixels of the element. Returns whether the payload
  // changed.
  bool interpolate(const length_spec& from, const length_spec& to, double t, pixels_view* view,
                   pixels_element* element);
};

// An attribute read as a length: `parse` with `mode` for bare numbers, or
// `default_length` when the text is empty or not a length.
length_spec length_from_attribute(tool::wchars text, bare_number mode, const length_spec& default_length);

// An attribute number that may be a percentage: the integer the text starts
// with (0x7FFFFFFF for empty text), negated when the text holds a "%", so
// negative results mean percentages to the callers.
int32_t integer_or_percentage(tool::wchars text);

// The printed name of a keyword code, or null.
const char* length_keyword_name(int32_t code);

}  // namespace html
