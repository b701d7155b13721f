#pragma once
// Readers of what an element does: cursors, behaviors and prototypes, drag
// and drop, direction mapping, popup placement, page breaks, overflow with
// its scroll manner, and float.

#include <cstdint>

#include "tool/resource.h"
#include "tool/value.h"

namespace gool {
class cursor;
}

namespace html {

class style_value_context;

// Stock cursor numbers of the cursor words.
enum stock_cursor : int32_t {
  cursor_arrow = 0,
  cursor_ibeam = 1,
  cursor_wait = 2,
  cursor_crosshair = 3,
  cursor_size_nwse = 5,
  cursor_size_nesw = 6,
  cursor_size_we = 7,
  cursor_size_ns = 8,
  cursor_move = 9,
  cursor_no = 10,
  cursor_help = 12,
  cursor_hand = 13,
  cursor_drag_copy = 14,
  cursor_drag_move = 15,
  cursor_none = 16,
};
// The shared stock cursor of a number 0..16, else null.
gool::cursor* stock_cursor_object(int32_t number);
// The shared placeholder that stands for "inherit" in cursor fields.
gool::cursor* inherit_cursor();

// A URL with two integers (the hot spot), inherit, a URL, none, a cursor
// object or a cursor word (exact case). False leaves `cursor` unchanged.
bool parse_cursor(style_value_context* context, tool::handle<gool::cursor>& cursor, const tool::value* values,
                  int32_t count);
// "only-copy" 1, "only-move" 2, "copy-move" 3, none 0, inherit.
[[nodiscard]] bool parse_draggable(int32_t& out, const tool::value& v);
// The words of a stored draggable or drop code; undefined when unset.
tool::value draggable_value(int32_t code);
tool::value drop_value(int32_t code);
// "insert" 0, "recycle" 1, "append" 2, "prepend" 3, "replace" 4, inherit.
[[nodiscard]] bool parse_drop(int32_t& out, const tool::value& v);
// Mapping modes: 0 not set, 1 inherit, 2 none, 3 left-to-right, 4
// top-to-right, in ten 3-bit groups (bits 30 and 31 are kept).
enum mapping_group : int32_t {
  mapping_margin = 0,
  mapping_padding = 3,
  mapping_border = 6,
  mapping_background_position = 9,
  mapping_background_image = 12,
  mapping_foreground_position = 15,
  mapping_foreground_image = 18,
  mapping_list_style_image = 21,
  mapping_layout = 24,
  mapping_alignment = 27,
};
void set_all_mapping_modes(uint32_t& mapping, uint32_t mode);
// False at the first value that is no mapping (earlier ones stay applied).
bool parse_mapping(const tool::value* values, int32_t count, uint32_t& mapping);
// One value sets the second point only (none and inherit set both); two set
// the first and the second. False for a word not in the table (its point
// ends unset) and for other counts.
bool parse_popup_position(int32_t& second, int32_t& first, const tool::value* values, int32_t count);
// A percentage (clamped to 0..100), "auto" -1, "always" 0, "avoid" 100.
[[nodiscard]] bool parse_page_break(int32_t& out, const tool::value& v);
// none, inherit and scroll-manner(...) are stored as they are.
[[nodiscard]] bool parse_scroll_manner(tool::value& out, const tool::value& v);
// An overflow word, then an optional scroll manner.
bool parse_overflow_axis(tool::value& scroll_manner, int32_t& overflow, const tool::value* values, int32_t count);
// none 0, inherit, left 1, right 2 as enumeration values of the float set;
// other keywords false; other values as they are.
[[nodiscard]] bool parse_float(tool::value& out, const tool::value& v);

}  // namespace html
