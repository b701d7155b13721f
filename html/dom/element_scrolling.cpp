// Element scrolling commands: positions set per axis, wheel and gesture
// deltas, and positions brought back into range.

#include <cmath>
#include <cstdint>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/scroll_context.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

constexpr uint32_t stored_x_rules = 0x10000;  // flags2: the stored x wins over the scrollbar
constexpr uint32_t stored_y_rules = 0x8000;
// The scroll mode of a move whose edges give elastically (an overscroll).
constexpr int32_t elastic_mode = 1;

bool has_own_record(const element* el) { return el->layout_record() != layout_data::empty_instance(); }

// The overflow value of one axis scrolls: scroll and above.
bool overflow_scrolls(int32_t overflow) {
  return overflow != style_unset && overflow != style_inherit && overflow >= overflow_scroll;
}

int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

// Positions are in scroll_offset's terms: the record keeps them less the
// content shift, which scroll_offset adds back. An axis with a scrollbar
// goes to the scroll context (clamped, elastic in mode 1), whose bar owns
// the position.
bool element::scroll_to_x(view* v, int32_t x, int32_t mode) {
  if (!has_own_record(this)) return false;
  layout_data* ld = layout_record();
  layout_data::scroll_state& sc = ld->scroll;
  int32_t kept = saturate(double(x) - ld->content_shift_x);
  if (scroll_context* context = scroll_context::of(*this);
      context && !(flags2 & stored_x_rules) && context->scroll_to_x(v, *this, kept, mode == elastic_mode)) {
    refresh_area(v);
    return true;
  }
  if (has_hscrollbar() && !(flags2 & stored_x_rules))
    sc.hscrollbar_pos = kept;
  else
    sc.stored_x = kept;
  refresh_area(v);
  return true;
}

bool element::scroll_to_y(view* v, int32_t y, int32_t mode) {
  if (!has_own_record(this)) return false;
  layout_data* ld = layout_record();
  layout_data::scroll_state& sc = ld->scroll;
  int32_t kept = saturate(double(y) - ld->content_shift_y);
  if (scroll_context* context = scroll_context::of(*this);
      context && !(flags2 & stored_y_rules) && context->scroll_to_y(v, *this, kept, mode == elastic_mode)) {
    refresh_area(v);
    return true;
  }
  if (has_vscrollbar() && !(flags2 & stored_y_rules))
    sc.vscrollbar_pos = kept;
  else
    sc.stored_y = kept;
  refresh_area(v);
  return true;
}

bool element::scroll_to(view* v, int32_t x, int32_t y, int32_t x_mode, int32_t y_mode) {
  bool moved_x = scroll_to_x(v, x, x_mode);
  bool moved_y = scroll_to_y(v, y, y_mode);
  return moved_x || moved_y;
}

bool element::can_scroll_x(view* v, const gool::size& page, const gool::rect& content) const {
  bool scrolls = has_hscrollbar() || overflow_scrolls(used_style_of(v)->box.overflow_x);
  return scrolls && page.width < std::abs(content.width());
}

bool element::can_scroll_y(view* v, const gool::size& page, const gool::rect& content) const {
  bool scrolls = has_vscrollbar() || overflow_scrolls(used_style_of(v)->box.overflow_y);
  return scrolls && page.height < std::abs(content.height());
}

bool element::scroll_by(view* v, float dx, float dy, int32_t mode) {
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->on_scroll_by(v, this, dx, dy, mode)) return true;
  bool moved = false;
  gool::point at = scroll_offset();
  if (dx != 0) {
    if (!v || !v->smooth_scroll_by(this, 0, dx)) scroll_to_x(v, saturate(double(at.x) + dx), mode);
    moved = true;
  }
  if (dy != 0) {
    if (!v || !v->smooth_scroll_by(this, 1, dy)) scroll_to_y(v, saturate(double(at.y) + dy), mode);
    moved = true;
  }
  return moved;
}

uint32_t element::check_scroll_overrun(view* v, gool::point& pos, const gool::size& page, const gool::rect& content) {
  uint32_t overrun = 0;
  auto clamp = [&](int32_t& p, int32_t content_extent, int32_t page_extent, uint32_t before, uint32_t beyond) {
    // The last position shows the content's end at the page's end.
    int64_t last = int64_t(content_extent) - page_extent;
    if (last < 0) last = 0;
    if (p < 0) {
      overrun |= before;
      p = 0;
    } else if (p > last) {
      overrun |= beyond;
      p = int32_t(last);
    }
  };
  if (can_scroll_y(v, page, content)) clamp(pos.y, std::abs(content.height()), page.height, 1, 2);
  if (can_scroll_x(v, page, content)) clamp(pos.x, std::abs(content.width()), page.width, 4, 8);
  if (overrun)
    for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
      if (b->on_scroll_overrun(v, this, overrun)) break;
  return overrun;
}

uint32_t element::check_scroll_overrun(view* v, gool::point& pos) {
  scroll_info info;
  if (!get_scroll_info(v, info)) return 0;
  pos = info.pos;
  return check_scroll_overrun(v, pos, info.page, info.content);
}

}  // namespace html
