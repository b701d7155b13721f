// Scrolling elements into view and to a position, with the scroll events
// the element hears.

#include <algorithm>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/relayout.h"

namespace html {

namespace {

constexpr int32_t scroll_command = 13;
constexpr int32_t max_scroll_chain = 256;

bool scrolls(int32_t overflow) { return overflow > overflow_hidden; }

}  // namespace

void view::apply_element_scroll(element* el, gool::point to, int32_t options) {
  (void)el->scroll_to(this, to.x, to.y, options, options);
}

bool view::scroll_element_to(element* el, gool::point to, int32_t mode, bool close_popups, int32_t options) {
  if (!el) return false;
  gool::point from = el->scroll_offset();
  if (from == to) return true;
  tool::handle<element> hold(el);
  // Automatic: animated unless the element's scroll manner along the
  // moving axis (vertical when y moves) says "animation: false".
  if (mode == 0) {
    const style* s = el->used_style_of(this);
    const int32_t axis = to.y != from.y ? 1 : 0;
    mode = !s || s->scroll_animation_enabled(axis) ? 3 : 2;
  }
  if (close_popups) close_popups_anchored_in(el);
  if (mode == 3 && smooth_scrolling && start_scroll_animation(el, to)) return true;
  ensure_size(el);
  apply_element_scroll(el, to, options);
  refresh_element(el);
  gool::point now = el->scroll_offset();
  for (int axis = 0; axis < 2; ++axis) {
    int32_t before = axis ? from.y : from.x, after = axis ? now.y : now.x;
    if (before == after) continue;
    event_scroll evt(el, scroll_command);
    evt.pos = after;
    evt.vertical = axis == 1;
    evt.source_kind = 2;
    (void)on_scroll_event(el, evt);
  }
  recheck_hover(false);
  refresh_now(el);
  return true;
}

bool view::scroll_to_view(element* el, gool::rect area, bool to_top, int32_t mode, bool no_propagation) {
  for (int32_t step = 0; el && step < max_scroll_chain; ++step) {
    tool::handle<element> hold(el);
    const layout_data* ld = el->layout_record();
    gool::point at = el->view_pos(this);
    gool::rect visible(at.x, at.y, at.x + ld->content_width, at.y + ld->content_height);
    gool::point offset = el->scroll_offset();
    int32_t x = offset.x, y = offset.y;
    const style& s = *el->used_style_of(this);
    const bool scrolls_y = scrolls(effective(s.box.overflow_y)), scrolls_x = scrolls(effective(s.box.overflow_x));
    // The scroll range comes from the element's scroll information, which
    // layout keeps; it is read only when a moved position may leave the part
    // known without it (the content box and the first and last children).
    // An area already in view moves nothing and reads nothing.
    scroll_info info;
    bool have_info = false;
    auto range = [&]() -> const scroll_info& {
      if (!have_info) (void)el->get_scroll_info(this, info);
      have_info = true;
      return info;
    };
    gool::rect known_part;
    bool known_measured = false;
    auto known = [&]() -> const gool::rect& {
      if (known_measured) return known_part;
      known_measured = true;
      known_part = gool::rect(0, 0, ld->content_width, ld->content_height);
      for (element* child : {el->first_element_child(), el->last_element_child()})
        if (child) known_part.unite(child->margin_box(this, element::space_content));
      return known_part;
    };
    // Clamps p into the scroll range for a page of `page`; inside the range
    // the known part gives, no clamp can move it.
    auto keep_inside = [&](int32_t p, int32_t page, bool vertical) {
      const gool::rect& k = known();
      const int32_t known_low = vertical ? k.top : k.left, known_high = vertical ? k.bottom : k.right;
      if (p >= std::min(0, known_low) && p <= std::max(0, known_high - page)) return p;
      const gool::rect& c = range().content;
      const int32_t low = vertical ? c.top : c.left, high = vertical ? c.bottom : c.right;
      return std::clamp(p, std::min(0, low), std::max(0, high - page));
    };
    if (scrolls_y) {
      if (visible.height() >= area.height()) {
        if (to_top || area.top < visible.top)
          y += area.top - visible.top;
        else if (area.bottom > visible.bottom)
          y += area.bottom - visible.bottom;
      } else if (area.bottom <= visible.top || area.top >= visible.bottom) {
        y += area.top - visible.top;
      }
      if (y != offset.y) y = keep_inside(y, ld->content_height, true);
    }
    if (scrolls_x &&
        (visible.width() >= area.width() || area.right <= visible.left || area.left >= visible.right)) {
      bool rtl = s.character.direction == direction_rtl;
      if (rtl) {
        if (area.right > visible.right) x += area.right - visible.right;
        if (area.left < visible.left + (x - offset.x)) x += area.left - (visible.left + (x - offset.x));
      } else {
        if (area.left < visible.left) x += area.left - visible.left;
        if (area.right > visible.right + (x - offset.x)) x += area.right - (visible.right + (x - offset.x));
      }
      if (x != offset.x) x = keep_inside(x, ld->content_width, false);
    }
    if (x != offset.x || y != offset.y) (void)scroll_element_to(el, gool::point(x, y), mode, true, 0);
    if (el->is_absolute(this) || el->is_view_owned()) return true;
    element* next = el->is_document() ? el : scroll_container(this, *el, false);
    if (!next) return false;
    if (next == el || no_propagation) return true;
    // The area moved with the content; what still shows of it goes on up.
    area = area.moved(offset.x - x, offset.y - y);
    area &= visible;
    to_top = false;
    el = next;
  }
  return false;
}

}  // namespace html
