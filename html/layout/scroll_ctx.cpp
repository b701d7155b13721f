/*
 * Keeps the scrollbars of one element: it creates, ranges, places, paints and removes them, and
 * passes scroll positions, mouse events and timers to them. The object hangs on the element's
 * layout record, and the rest of the engine reads its state from the copy that publish writes
 * there. Bar boxes are worked out on demand and kept until the content size changes or placed_ is
 * cleared. A step that changes a bar therefore clears placed_ first and then publishes, since
 * publishing measures the client area and so places the bars again.
 */
#include "html/layout/scroll_ctx.h"

#include <algorithm>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/lazy_flow.h"

namespace html {

namespace {

constexpr double pi = 3.14159265358979323846;
// Sides of the layout record's side arrays.
constexpr int32_t left_side = 0, top_side = 1, right_side = 2, bottom_side = 3;
// A line step is a twelfth of the page, within [min_step, page].
constexpr int32_t step_share = 12, min_step = 10;

// Codes other than the three scrolling ones give the fallback, so the caller decides what a
// non-scrolling overflow means.
int32_t mode_from_overflow(int32_t overflow, int32_t fallback) {
  switch (effective(overflow)) {
    case overflow_scroll: return scroll_ctx::always;
    case overflow_auto: return scroll_ctx::as_needed;
    case overflow_scroll_indicator: return scroll_ctx::indicator;
    default: return fallback;
  }
}

bool is_rtl(view* v, element& el) {
  const style* s = el.used_style_of(v);
  return s && effective(s->character.direction) == direction_rtl;
}

// Positions are computed in 64 bits and brought back here, so extreme values stop at the int32
// limits instead of wrapping.
int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

scroll_ctx* scroll_ctx::of(element* el, bool create) {
  if (!el) return nullptr;
  layout_data* d = el->layout_record();
  // The empty record is a common instance, so nothing may be stored in it; callers get null even
  // when they ask for creation.
  if (d == layout_data::empty_instance()) return nullptr;
  // The slot may be empty or hold an object of another type. Both fail the cast, and with `create`
  // a new context then replaces what was there.
  if (auto* own = dynamic_cast<scroll_ctx*>(d->scroll_context.ptr())) return own;
  if (!create) return nullptr;
  d->scroll_context = new scroll_ctx();
  return static_cast<scroll_ctx*>(d->scroll_context.ptr());
}

// ---- ranges ----

bool scroll_ctx::update_bar(view* v, element& el, bool vertical, int32_t min, int32_t max, int32_t page,
                            int32_t mode) {
  tool::handle<scrollbar>& link = vertical ? v_ : h_;
  if (mode == from_style) {
    const style* s = el.used_style_of(v);
    // When the style names no scrolling overflow the mode stays from_style, which below acts like
    // as_needed: no bar while the content fits, an ordinary one otherwise.
    mode = s ? mode_from_overflow(vertical ? s->box.overflow_y : s->box.overflow_x, from_style) : from_style;
  }
  const bool widget_bar = link && link->is_behavior();
  // Content that fits needs no bar: a range of 0 to 300 with a page of 300 removes it, one of 0 to
  // 301 keeps it. The difference is taken in 64 bits because max - min can overflow. A widget's
  // bar is exempt and is only given its new range. Removal zeroes the stored positions, so they
  // are set to min afterwards.
  if (mode != always && !widget_bar && (min >= max || int64_t(max) - min <= page)) {
    (void)remove_bar(v, el, vertical);
    (vertical ? requested_y_ : requested_x_) = min;
    (vertical ? effective_y_ : effective_x_) = min;
    publish(v, el);
    return false;
  }
  bool created = false;
  if (!link) {
    if (mode == indicator) link = new scrollbar_indicator(vertical, false);
    else link = new scrollbar(vertical, false);
    // Only a newly made native bar is reported, the kind that client_area subtracts from the
    // content box.
    created = link->is_native();
  }
  if (vertical) page = std::min(page, max);
  page = std::max(page, 0);
  // A page of 600 steps by 50, one of 60 by 10 rather than 5, and one of 6 by 6. An empty page
  // still gives a step of 1.
  const int32_t step = std::min(std::max(page / step_share, min_step), std::max(page, 1));
  link->set_range(v, el, min, max, page, step);
  placed_ = false;
  publish(v, el);
  return created;
}

bool scroll_ctx::update_vscrollbar(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t mode) {
  return update_bar(v, el, true, min, max, page, mode);
}

bool scroll_ctx::update_hscrollbar(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t mode) {
  return update_bar(v, el, false, min, max, page, mode);
}

bool scroll_ctx::remove_bar(view* v, element& el, bool vertical) {
  tool::handle<scrollbar>& link = vertical ? v_ : h_;
  if (!link) return false;
  // The extra handle keeps the bar alive through on_remove and past the clearing of the link,
  // which may drop the last other reference.
  tool::handle<scrollbar> gone = link;
  gone->on_remove(v, el);
  if (v) {
    // An indicator's timers die with it.
    for (uint64_t key : {scrollbar::timer_fade, scrollbar::timer_hide, scrollbar::timer_show})
      v->stop_timer(&el, key, TIMER_ENGINE);
  }
  link = nullptr;
  (vertical ? requested_y_ : requested_x_) = 0;
  (vertical ? effective_y_ : effective_x_) = 0;
  placed_ = false;
  publish(v, el);
  return true;
}

bool scroll_ctx::remove_vscrollbar(view* v, element& el) { return remove_bar(v, el, true); }
bool scroll_ctx::remove_hscrollbar(view* v, element& el) { return remove_bar(v, el, false); }

bool scroll_ctx::set_vscroll(view* v, element& el, int32_t page, int32_t position, int32_t min, int32_t max) {
  (void)update_vscrollbar(v, el, min, max, page, from_style);
  // The update removes the bar when the range fits in the page, so v_ can be null here and must
  // not be used before this test.
  if (!vscrollbar()) return false;
  (void)v_->set_position(v, el, position, true);
  placed_ = false;
  publish(v, el);
  return true;
}

void scroll_ctx::attach_vscrollbar(element& el, scrollbar* bar) {
  v_ = bar;
  placed_ = false;
  // No view is at hand here, so publish and the placing it sets off must accept a null one.
  publish(nullptr, el);
}

void scroll_ctx::attach_hscrollbar(element& el, scrollbar* bar) {
  h_ = bar;
  placed_ = false;
  publish(nullptr, el);
}

void scroll_ctx::detach_scrollbar(element& el, scrollbar* bar) {
  // The pointer is only compared, so a bar that belongs to neither axis leaves both links as they
  // are.
  if (v_.ptr() == bar) v_ = nullptr;
  if (h_.ptr() == bar) h_ = nullptr;
  placed_ = false;
  publish(nullptr, el);
}

// ---- positions ----

int32_t scroll_ctx::elastic_position(int32_t value, int32_t start, int32_t end, int32_t view_size) {
  // Content shorter than the page has nowhere to scroll and cannot be pulled past its edge either.
  if (int64_t(end) - start < view_size) return start;
  // The pull past an edge approaches k, an eighth of the page, and never exceeds it, because atan
  // stays within half of pi. With a page of 800, w is 200, and a value 200 before the start gives
  // 200 * -0.25, so the position lies 50 before it. The 0.5 with trunc rounds to the nearest
  // pixel.
  const double k = double(view_size / 8), w = 2 * k;
  const int64_t last = int64_t(end) - view_size;
  // Pages under 8 pixels make w zero, which the formulas below divide by, so the value is simply
  // clamped.
  if (w <= 0) return saturate(std::clamp<int64_t>(value, start, last));
  if (value < start) return saturate(int64_t(start) + int64_t(std::trunc(w * std::atan((double(value) - start) / w) / pi - 0.5)));
  if (value > last) return saturate(last + int64_t(std::trunc(w * std::atan((double(value) - last) / w) / pi + 0.5)));
  return value;
}

bool scroll_ctx::scroll_axis(view* v, element& el, bool vertical, int32_t value, bool elastic) {
  // y goes to the bar of the axis, a widget's too; x only to the element's
  // own bar, and not while its layout is deferred.
  scrollbar* bar = vertical ? v_.ptr() : h_.ptr();
  if (!bar || (!vertical && bar->is_behavior())) return false;
  // Moving the bar and settling the flow may run code that drops this context or the bar, so both
  // are held until the return.
  tool::handle<scroll_ctx> hold(this);
  tool::handle<scrollbar> hold_bar(bar);
  scroll_info info;
  if (!el.get_scroll_info(v, info)) return false;
  const int32_t start = vertical ? info.content.top : info.content.left;
  const int32_t end = vertical ? info.content.bottom : info.content.right;
  const int32_t size = vertical ? info.page.height : info.page.width;
  int32_t effective = value;
  if (elastic) {
    effective = elastic_position(value, start, end, size);
  } else {
    const int64_t last = int64_t(end) - size;
    // With content 0 to 1000 and a page of 300, a request for 900 ends at 700. When the content
    // fits, last is not past start, and clamp would get its bounds in the wrong order, hence the
    // separate case.
    effective = start < last ? saturate(std::clamp<int64_t>(value, start, last)) : start;
  }
  (vertical ? requested_y_ : requested_x_) = value;
  (vertical ? effective_y_ : effective_x_) = effective;
  // While the layout is deferred the horizontal request is still recorded in requested_x_ and
  // effective_x_; only the bar is not moved.
  if (vertical || !(el.flags & EF_DEFERRED_LAYOUT)) (void)bar->set_position(v, el, effective, elastic);
  placed_ = false;
  publish(v, el);
  // A long flow lays out the children it now shows.
  if (vertical) settle_shown(v, el);
  return true;
}

bool scroll_ctx::scroll_to_y(view* v, element& el, int32_t value, bool elastic) {
  return scroll_axis(v, el, true, value, elastic);
}

bool scroll_ctx::scroll_to_x(view* v, element& el, int32_t value, bool elastic) {
  return scroll_axis(v, el, false, value, elastic);
}

// ---- geometry ----

void scroll_ctx::layout_scrollbars(view* v, element& el) {
  tool::handle<scroll_ctx> hold(this);
  // The placement is marked current before any bar is laid out, so a client_area call made during
  // that work does not come back in here.
  placed_ = true;
  const layout_data* d = el.layout_record();
  placed_for_ = gool::size(d->content_width, d->content_height);
  // This is the padding box in content coordinates, with the content's corner as origin. A content
  // box of 200 by 100 with padding of 10 gives -10, -10, 210, 110.
  const gool::rect area(-d->padding_outside[left_side], -d->padding_outside[top_side],
                        std::max(0, d->content_width) + d->padding_outside[right_side],
                        std::max(0, d->content_height) + d->padding_outside[bottom_side]);
  scrollbar* vb = vscrollbar();
  scrollbar* hb = hscrollbar();
  // Hidden bars are placed at no thickness: they take no room, and painting
  // and hit testing find an empty box.
  const bool hidden = v && v->hides_scrollbars;
  const int32_t vt = vb && !hidden ? vb->vertical_thickness(v, el) : 0;
  const int32_t ht = hb && !hidden ? hb->horizontal_thickness(v, el) : 0;
  const bool rtl = is_rtl(v, el);
  if (vb) {
    // The vertical bar stands on the right, or on the left for right-to-left text, and each bar
    // stops short of the other. In the example above, bars 16 thick get the boxes 194, -10, 210,
    // 94 and -10, 94, 194, 110, leaving a corner square to neither.
    vb->set_box(rtl ? gool::rect(area.left, area.top, area.left + vt, area.bottom - ht)
                    : gool::rect(area.right - vt, area.top, area.right, area.bottom - ht));
    vb->layout(v, el);
  }
  if (hb) {
    hb->set_box(rtl ? gool::rect(area.left + vt, area.bottom - ht, area.right, area.bottom)
                    : gool::rect(area.left, area.bottom - ht, area.right - vt, area.bottom));
    hb->layout(v, el);
  }
  // A widget's bar keeps the box its widget gives it.
  if (scrollbar* b = behavior_vscrollbar()) b->layout(v, el);
  if (scrollbar* b = behavior_hscrollbar()) b->layout(v, el);
}

bool scroll_ctx::is_placed(const element& el) const {
  const layout_data* d = el.layout_record();
  // Comparing the size lets a resized box be noticed without anyone clearing placed_.
  return placed_ && placed_for_ == gool::size(d->content_width, d->content_height);
}

// What the bars take from the content box, not their thickness: a bar uses up the padding first,
// so one 16 thick beside a padding of 10 takes 6.
gool::size scroll_ctx::room(view* v, element& el) {
  const gool::rect client = client_area(v, el);
  const layout_data* d = el.layout_record();
  return gool::size(std::max(0, d->content_width - client.width()), std::max(0, d->content_height - client.height()));
}

gool::rect scroll_ctx::client_area(view* v, element& el) {
  // Asking for the area can lay the bars out, so this is not a plain read.
  if (!is_placed(el)) layout_scrollbars(v, el);
  const layout_data* d = el.layout_record();
  gool::rect r(0, 0, std::max(0, d->content_width), std::max(0, d->content_height));
  // Bars that are not native lie over the content and leave the area whole. The nested min and max
  // keep the rectangle from turning inside out when a bar is thicker than the box.
  if (scrollbar* vb = vscrollbar(); vb && vb->is_native()) {
    if (is_rtl(v, el)) r.left = std::min(r.right, std::max(r.left, vb->box().right));
    else r.right = std::max(r.left, std::min(r.right, vb->box().left));
  }
  if (scrollbar* hb = hscrollbar(); hb && hb->is_native()) r.bottom = std::max(r.top, std::min(r.bottom, hb->box().top));
  return r;
}

void scroll_ctx::publish(view* v, element& el) {
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return;
  layout_data::scroll_state& s = d->scroll;
  s.exists = true;
  // The vertical flag counts a widget's bar too, the horizontal one does not. A position is
  // written only while its bar exists, so the record otherwise keeps the last one.
  s.has_vscrollbar = bool(v_);
  s.has_hscrollbar = h_ && !h_->is_behavior();
  if (v_) s.vscrollbar_pos = v_->position();
  if (s.has_hscrollbar) s.hscrollbar_pos = h_->position();
  s.extent = client_area(v, el);
}

void scroll_ctx::paint_scrollbars(view* v, gool::graphics* g, element& el, int32_t dx, int32_t dy) {
  tool::handle<scroll_ctx> hold(this);
  if (v && v->hides_scrollbars) return;
  if (!is_placed(el)) layout_scrollbars(v, el);
  scrollbar* vb = vscrollbar();
  scrollbar* hb = hscrollbar();
  if (vb && !vb->box().is_empty()) {
    gool::rect corner;
    // The square where the bars meet is painted by the vertical bar; without a horizontal bar it
    // is passed empty.
    if (hb) corner = gool::rect(vb->box().left, hb->box().top, vb->box().right, hb->box().bottom).moved(dx, dy);
    vb->paint(v, g, el, vb->box().moved(dx, dy), corner);
  }
  if (hb && !hb->box().is_empty()) hb->paint(v, g, el, hb->box().moved(dx, dy), gool::rect());
}

// ---- input ----

bool scroll_ctx::on_mouse(view* v, element& el, event_mouse& evt) {
  tool::handle<scroll_ctx> hold(this);
  // The handles keep the bars alive should a handler remove one of them midway.
  tool::handle<scrollbar> vb(vscrollbar()), hb(hscrollbar());
  if (!vb && !hb) return false;
  if (!is_placed(el)) layout_scrollbars(v, el);
  // Both bars hear of the pointer entering or leaving the element, wherever it is, and only in the
  // sinking phase, so the other phase does not repeat it.
  if (evt.is_sinking() && evt.cmd() == MOUSE_ENTER) {
    if (vb) vb->on_element_enter(v, el);
    if (hb) hb->on_element_enter(v, el);
  } else if (evt.is_sinking() && evt.cmd() == MOUSE_LEAVE) {
    if (vb) vb->on_element_leave(v, el);
    if (hb) hb->on_element_leave(v, el);
  }
  bool handled = vb && vb->on_mouse(v, el, evt);
  // The horizontal bar sees the event only when the vertical one did not handle it.
  if (!handled && hb) handled = hb->on_mouse(v, el, evt);
  return handled;
}

bool scroll_ctx::on_timer(view* v, element& el, uint64_t key) {
  tool::handle<scroll_ctx> hold(this);
  tool::handle<scrollbar> vb(vscrollbar()), hb(hscrollbar());
  bool keep = hb && hb->on_timer(v, el, key);
  // A timer key does not say which bar it is for, so both are asked, and one true answer is enough
  // for the result.
  if (vb && vb->on_timer(v, el, key)) keep = true;
  return keep;
}

void scroll_ctx::release_parts() {
  if (v_) v_->release_parts();
  if (h_) h_->release_parts();
  // The bars stay linked with their placement dropped, so the next use lays them out again.
  placed_ = false;
}

bool scroll_ctx::scrollbar_hit(gool::point p) const {
  // Being const, this cannot place the bars, so it finds no hit until something else has. The
  // point is in the same content coordinates as the boxes.
  if (scrollbar* vb = vscrollbar(); vb && placed_ && vb->box().contains(p) && !vb->box().is_empty()) return true;
  if (scrollbar* hb = hscrollbar(); hb && placed_ && hb->box().contains(p) && !hb->box().is_empty()) return true;
  return false;
}

}  // namespace html
