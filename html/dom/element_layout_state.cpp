// Element-side layout state: storing positions and sizes in the layout
// record, table-cell placement with collapsed borders, deferring the layout
// of large scrolling lists and coalescing size notifications.

#include <cstdint>

#include "html/dom/airborn_ctx.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/event.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

const style& used(const element* el, view* v) { return *el->used_style_of(v); }
constexpr int32_t display_table_cell = 10;

// Elements without a layout of their own share one empty record. Writes must be guarded by this
// test, or a size stored for one element would show up in the others.
bool has_own_record(const element* el) { return el->layout_record() != layout_data::empty_instance(); }

int32_t px(view* v, const style& s, const length_spec& l) { return l.to_pixels(s.character.font_size, 0, 0, v); }

// Half of a border: rounded toward zero, or up.
int32_t half_down(int32_t w) { return w / 2; }
// Together the halves give back the full width: a border of 5 splits into 2 and 3, so no pixel is
// lost when it is shared.
int32_t half_up(int32_t w) { return w - w / 2; }

}  // namespace

int32_t element::ensure_layout(view* v) {
  // Setup can come back here for the same element; answering 0 stops it from starting a second
  // layout inside the first.
  if (flags & EF_IN_LAYOUT_SETUP) return 0;
  (void)used_style_of(v);
  // One missing condition is enough to drop the record and build it again.
  if (!(flags & EF_LAYOUT_VALID) || !layout_record()->measured || !(flags & EF_LAYOUT_FOR_VIEW)) {
    drop_layout(v);
    if (layout_engine* engine = installed_layout_engine()) engine->update_layout(v, *this);
    flags |= uint32_t(EF_LAYOUT_VALID) | uint32_t(EF_LAYOUT_FOR_VIEW);
  }
  return layout_kind();
}

void element::set_content_pos(int32_t x, int32_t y) {
  if (!has_own_record(this)) return;
  layout_data::geometry_changed();
  layout_record()->content_x = x;
  layout_record()->content_y = y;
}

void element::set_content_dim(int32_t width, int32_t height) {
  if (!has_own_record(this)) return;
  layout_data::geometry_changed();
  layout_record()->content_width = width;
  layout_record()->content_height = height;
}

// Turns a border box corner into the content corner and returns the content y. With y 10, a top
// border of 2 and outside padding of 5, it stores and returns 17.
int32_t element::set_border_box_pos(int32_t x, int32_t y) {
  const layout_data* ld = layout_record();
  int32_t cy = y + ld->border[1] + ld->padding_outside[1];
  set_content_pos(x + ld->border[0] + ld->padding_outside[0], cy);
  return cy;
}

void element::set_margin_box_pos(int32_t x, int32_t y) {
  const layout_data* ld = layout_record();
  set_content_pos(x + ld->margin[0] + ld->border[0] + ld->padding_outside[0],
                  y + ld->margin[1] + ld->border[1] + ld->padding_outside[1]);
}

// Sides are indexed left 0, top 1, right 2, bottom 3. A width of 100 with borders of 1 and outside
// padding of 4 on both sides leaves 90 for the content.
void element::set_border_box_dim(int32_t width, int32_t height) {
  const layout_data* ld = layout_record();
  set_content_dim(width - ld->border[0] - ld->border[2] - ld->padding_outside[0] - ld->padding_outside[2],
                  height - ld->border[1] - ld->border[3] - ld->padding_outside[1] - ld->padding_outside[3]);
}

int32_t element::place_in_table_row(view* v, int32_t dx, int32_t dy, bool collapsed) {
  layout_data* ld = layout_record();
  // Other boxes already have a position, so dx and dy only shift it. For a cell they are the
  // border box corner and replace the old position.
  if (effective(used(this, v).box.display) != display_table_cell) {
    set_content_pos(ld->content_x + dx, ld->content_y + dy);
    return dy;
  }
  auto border = [&](int32_t side) { return collapsed ? half_down(ld->border[side]) : int32_t(ld->border[side]); };
  // With dy 20, padding 4 and a border of 3, the content starts at 27, or at 25 when borders
  // collapse.
  int32_t cy = dy + ld->padding_outside[1] + border(1);
  set_content_pos(dx + ld->padding_outside[0] + border(0), cy);
  return cy;
}

// Sums vertical padding and borders from the style instead of the record, so it does not depend on
// an earlier layout pass.
int32_t element::extra_height_for(view* v, bool collapsed) {
  const style& s = used(this, v);
  length_spec l;
  s.box.outer_padding(l, side_top);
  int32_t sum = px(v, s, l);
  if (s.box.box_sizing_y() < box_sizing_padding) sum += px(v, s, s.box.padding[side_bottom]);
  s.box.outer_border_width(l, side_top);
  int32_t top = px(v, s, l);
  s.box.outer_border_width(l, side_bottom);
  int32_t bottom = px(v, s, l);
  if (collapsed) {
    // The top takes the smaller half, as in place_in_table_row: borders of 3 count as 1 above and
    // 2 below.
    top = half_down(top);
    bottom = half_up(bottom);
  }
  return sum + top + bottom;
}

int32_t element::content_width_from(view*, int32_t width, bool collapsed) {
  layout_data* ld = layout_record();
  int32_t left = collapsed ? half_down(ld->border[0]) : ld->border[0];
  int32_t right = collapsed ? half_up(ld->border[2]) : ld->border[2];
  int32_t content = width - left - right - ld->padding_outside[0] - ld->padding_outside[2];
  // The width is returned even when there is no own record to store it in.
  if (has_own_record(this)) ld->content_width = content;
  return content;
}

void element::layout_as_popup(view* v, gool::size reference, gool::size screen) {
  if (layout_engine* engine = installed_layout_engine())
    engine->layout_as_popup(v, *this, reference.width, reference.height, screen.width, screen.height);
}

// Takes a content width and returns the resulting content height. Layout may run now, be put off
// with a timer, or be replaced by a plain store when no engine is installed.
int32_t element::set_width(view* v, int32_t width) {
  // A placement record's forced size replaces the width and the answer.
  const airborn_ctx* placed = airborn_ctx::of(this);
  if (placed && placed->width != airborn_ctx::unset) width = placed->width;
  const int32_t forced_height = placed ? placed->height : airborn_ctx::unset;
  auto answer = [forced_height](int32_t height) { return forced_height != airborn_ctx::unset ? forced_height : height; };
  // Layout tells a script object of a new width; these paths store it
  // without laying out.
  const bool width_changes = width != layout_record()->content_width;
  if (flags & EF_DEFERRED_LAYOUT) {
    if (width_changes) tell_size_changing(v, this, true, width);
    // The record is fetched after the notice, since a script told of the change could cause it to
    // be replaced.
    layout_data* ld = layout_record();
    if (has_own_record(this)) ld->content_width = width;
    return ld->content_height;
  }
  int32_t overflow;
  used(this, v).box.overflow_max(overflow);
  if ((flags & EF_DEFERRABLE_LAYOUT) && overflow != style_unset && overflow >= 1) {
    if (width_changes) tell_size_changing(v, this, true, width);
    layout_data* ld = layout_record();
    if (has_own_record(this)) ld->content_width = width;
    // Later calls take the branch above while this flag is set, so they store the width without
    // starting the timer again.
    flags |= EF_DEFERRED_LAYOUT;
    if (v) v->start_element_timer(this, deferred_layout_delay_ms, deferred_layout_timer);
    return answer(ld->content_height);
  }
  // This may create the record, so it has to come before the own-record test below.
  ensure_layout(v);
  if (layout_engine* engine = installed_layout_engine(); engine && has_own_record(this))
    return answer(engine->set_width(v, *this, width));
  // Without an engine the width is only stored.
  if (width_changes) tell_size_changing(v, this, true, width);
  layout_data* ld = layout_record();
  if (has_own_record(this)) ld->content_width = width;
  return answer(ld->content_height);
}

// The counterpart of set_width: takes a height and answers with a width. While layout is deferred
// the height is only stored.
int32_t element::set_height(view* v, int32_t height) {
  // The engine's pass tells a script object of a new height itself.
  layout_engine* engine = installed_layout_engine();
  const bool laid_out = engine && has_own_record(this) && !(flags & EF_DEFERRED_LAYOUT);
  if (!laid_out && height != layout_record()->content_height) tell_size_changing(v, this, false, height);
  layout_data* ld = layout_record();
  if (flags & EF_DEFERRED_LAYOUT) {
    if (has_own_record(this)) ld->content_height = height;
    return ld->content_width;
  }
  // The engine's pass updates the scroll context and the scrollbars.
  if (laid_out) return engine->set_height(v, *this, height);
  if (has_own_record(this)) ld->content_height = height;
  return ld->content_width;
}

bool element::relayout_at_current_size(view* v) {
  // Cleared first, since set_width and set_height would otherwise see the flag and only store the
  // sizes.
  flags &= ~uint32_t(EF_DEFERRED_LAYOUT);
  // Keeps the element alive while layout and script notices run.
  tool::handle<element> hold(this);
  const layout_data* ld = layout_record();
  // Both sizes are copied out before set_width, which can change the record they come from.
  const int32_t width = ld->content_width, height = ld->content_height;
  (void)set_width(v, width);
  (void)set_height(v, height);
  if (v) {
    v->refresh_element(this);
    event_behavior evt(this, this, BEHAVIOR_STATE_CHANGE, 0);
    v->post_event(evt, true);
  }
  return true;
}

// Searches this element and two levels below it for scrolling boxes with nine or more element
// children, and defers their layout. Returns true only if it newly marked one.
bool element::mark_large_scrollables(view* v) {
  constexpr int32_t levels_below = 2;
  constexpr int32_t many_children = 9;
  struct item {
    element* el;
    int32_t depth;
  };
  bool found = false;
  tool::array<item> stack;
  stack.push({this, 0});
  while (!stack.is_empty()) {
    item it = stack.pop();
    element* el = it.el;
    // Already deferred: neither marked again nor searched, and it does not count as found.
    if (el->flags & EF_DEFERRED_LAYOUT) continue;
    int32_t overflow;
    used(el, v).box.overflow_max(overflow);
    if (overflow != style_unset && overflow >= 2 && el->element_child_count() >= many_children) {
      el->flags |= EF_DEFERRED_LAYOUT;
      if (v) v->start_element_timer(el, deferred_layout_delay_ms, deferred_layout_timer);
      found = true;
      // The children of a marked list are not searched, as their layout waits with it.
      continue;
    }
    // Elements at depth 2 are still tested above; only their children are left out.
    if (it.depth >= levels_below) continue;
    // Children in order: pushed from the last.
    for (element* c = el->last_element_child(); c; c = c->prev_element_sibling()) stack.push({c, it.depth + 1});
  }
  // With nothing put off, the style refresh goes ahead at once.
  if (!found && v) v->refresh_style(this);
  return found;
}

namespace {

// Queues the size notice of `el` (marked queued). Out of line: the handles
// it builds would otherwise make every box's call set up their frame.
[[gnu::noinline]] void post_size_notice(view* v, element* el) {
  el->flags |= EF_SIZE_NOTIFY_QUEUED;
  tool::weak_handle<element> target(el);
  v->post_function(
      [in_view = tool::weak_handle<view>(v), target]() {
        // The queue holds only weak handles, so a waiting notice does not prolong the life of
        // element or view. The strong handle keeps the element for the length of the call.
        tool::handle<element> el(target.ptr());
        view* v = in_view.ptr();
        if (!el || !v) return true;
        // Cleared before the early return and before the handler: a notice that is dropped does
        // not block later ones, and a size change made by the handler can queue a new one.
        el->flags &= ~EF_SIZE_NOTIFY_QUEUED;
        if (v->is_closing() || !(el->flags & EF_LAYOUT_VALID)) return true;
        v->on_size_event(el.ptr());
        return true;
      },
      false);
}

}  // namespace

void element::notify_size_change(view* v) {
  if (has_own_record(this)) {
    layout_data* ld = layout_record();
    // Done before the listener test, so the sizes stay in step for elements nobody listens to.
    ld->given_size = ld->last_size;
  }
  flags2 &= ~0xc00u;
  // Only elements that listen for size changes (a script's "onsizechange"
  // or a "sizechange" subscription, or a behavior subscribed to sizes)
  // hear of them; changes made before the queued notice runs fold into it.
  if (!v || (flags & EF_SIZE_NOTIFY_QUEUED) || !v->wants_size_events(this)) return;
  post_size_notice(v, this);
}

}  // namespace html
