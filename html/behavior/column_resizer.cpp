/*
 * Turns mouse input over a table's header into column width changes. gap_at decides whether the
 * pointer is on a border that can be dragged and, if so, records the cell and grab offset that a
 * drag needs. on_mouse uses it to show the cursor, raise the click events and start a drag by
 * capturing the mouse. While dragging_ is set, on_drag_mouse gets the events instead, until the
 * button is released, the button or capture is lost, or no table is found. Each captured move runs
 * resize_step, which works the width out from the pointer and the grab offset and then lays the
 * table out.
 */
#include "html/behavior/column_resizer.h"

#include <algorithm>
#include <string>

#include "gool/cursor.h"
#include "html/css/element_style.h"
#include "html/css/selector_query.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/values/length_spec.h"

namespace html::behavior {

namespace {

constexpr const char16_t* header_cells = u"thead>tr>th,thead>tr>td";
// Layout kinds of tables.
constexpr int32_t table_kind = 7, fixed_table_kind = 8;

bool is_rtl(view* v, element* el) {
  const style* s = el->used_style_of(v);
  return s && effective(s->character.direction) == direction_rtl;
}

bool is_flex_column(view* v, element* cell) {
  const style* s = cell->used_style_of(v);
  return s && s->box.width.unit == LU_FLEX;
}

void set_sizing_cursor(event_mouse& evt) { evt.cursor = gool::cursor::stock(column_resizer_ctl::sizing_cursor); }

}  // namespace

void column_resizer_ctl::detach(view*, element*) {
  cell_ = nullptr;
  dragging_ = false;
}

bool column_resizer_ctl::has_flex_at_or_before(view* v, element* cell) {
  for (element* c = cell; c; c = c->prev_element_sibling())
    if (is_flex_column(v, c)) return true;
  return false;
}

bool column_resizer_ctl::has_flex_at_or_after(view* v, element* cell) {
  for (element* c = cell; c; c = c->next_element_sibling())
    if (is_flex_column(v, c)) return true;
  return false;
}

// Equal limits leave nothing to drag: with min-width and max-width both 80px, any width would be
// clamped back to 80. An unset min-width never counts as fixed.
bool column_resizer_ctl::is_fixed_width(view* v, element* cell) {
  const style* s = cell->used_style_of(v);
  return s && s->box.min_width.unit != 0 && s->box.min_width == s->box.max_width;
}

// Finding a border also writes cell_ and grab_offset_, even when the caller only wants a cursor. A
// miss leaves both as they were, so they are meaningful only right after a hit or during a drag.
element* column_resizer_ctl::gap_at(view* v, element* el, element* target, int32_t x, int32_t) {
  if (!target) return nullptr;
  element* cell = closest_matching_inclusive(nullptr, target, tool::wchars(header_cells));
  if (!cell || !cell->is_logical_descendant_of(v, el, true)) return nullptr;
  const gool::point at = cell->pos_relative_to(v, el);
  const int32_t p = x - at.x;
  const gool::rect insets = cell->content_insets();
  const gool::rect border = cell->border_box(v, element::space_self);
  const gool::rect hit = cell->hit_box(v);
  int32_t edge = 0, half = min_half_zone;
  if (!is_rtl(v, cell)) {
    // The last cell has no next sibling to trade width with, so its outer border stays put when a
    // flex column is there to fill the space.
    if (!cell->next_element_sibling() && has_flex_at_or_before(v, cell)) return nullptr;
    if (is_fixed_width(v, cell)) return nullptr;
    edge = border.right;
    // The zone reaches at least min_half_zone to each side and grows with the hit box. With
    // border.right 120 and hit.right 125 it spans 115 to 125; with hit.right 121 it spans 117 to
    // 123.
    half = std::max(half, hit.right - border.right);
  } else {
    if (!cell->prev_element_sibling() && has_flex_at_or_after(v, cell)) return nullptr;
    if (is_fixed_width(v, cell)) return nullptr;
    edge = border.left;
    half = std::max(half, border.left - hit.left);
  }
  if (p < edge - half || p > edge + half) return nullptr;
  grab_offset_ = insets.left + edge - p;
  cell_ = cell;
  return cell;
}

bool column_resizer_ctl::on_mouse(view* v, element* el, event& evt) {
  auto* mouse = dynamic_cast<event_mouse*>(&evt);
  if (!mouse || !el || !v) return false;
  if (dragging_) return on_drag_mouse(v, el, *mouse);
  const gool::point scroll = el->scroll_offset();
  // gap_at compares against positions in the scrolled content, so the scroll offset is added to
  // the pointer first.
  const int32_t x = mouse->pos.x + scroll.x, y = mouse->pos.y + scroll.y;
  switch (evt.type & (event_command_mask | event_sinking)) {
    case MOUSE_MOVE:
    case 0xFFF:
    case MOUSE_MOVE | event_sinking:
    case 0xFFF | event_sinking:
      if (!gap_at(v, el, evt.target.ptr(), x, y)) return false;
      set_sizing_cursor(*mouse);
      return true;
    case MOUSE_DCLICK:
    case MOUSE_TCLICK: {
      element* cell = gap_at(v, el, evt.target.ptr(), x, y);
      if (!cell) return false;
      event_behavior named(cell, evt.cmd() == MOUSE_DCLICK ? tool::wchars(u"doubleclick-gap")
                                                           : tool::wchars(u"tripleclick-gap"));
      named.set_source(cell);
      return v->send_event(named);
    }
    // Only the sinking phase starts a drag, before the press reaches the cell's own content.
    // gap_at must succeed first because the capture below uses the cell_ it sets.
    case MOUSE_DOWN | event_sinking:
      if (mouse->buttons_word != 1 || !gap_at(v, el, evt.target.ptr(), x, y)) return false;
      set_sizing_cursor(*mouse);
      // The drag runs on the captured mouse events that follow (there is
      // no nested message loop): they reach on_drag_mouse.
      dragging_ = true;
      v->set_capture_strict(cell_.ptr());
      return true;
    default: return false;
  }
}

bool column_resizer_ctl::on_drag_mouse(view* v, element* el, event_mouse& evt) {
  set_sizing_cursor(evt);
  switch (evt.type & (event_command_mask | event_sinking)) {
    case MOUSE_UP:
    case MOUSE_UP | event_sinking:
      dragging_ = false;
      // Capture may have moved to another element since the drag began, so it is released only
      // while the cell still holds it.
      if (v->get_capture() == cell_.ptr()) v->set_capture(nullptr);
      return true;
    case 0xFFF:
    case 0xFFF | event_sinking: return true;
    case MOUSE_MOVE | event_sinking:
      // A release can go unseen, so a move without the button held, or without the capture, ends
      // the drag instead of resizing further.
      if (evt.buttons_word != 1 || !cell_ || v->get_capture() != cell_.ptr()) {
        dragging_ = false;
        return false;
      }
      resize_step(v, el, evt);
      return true;
    default: return false;
  }
}

void column_resizer_ctl::resize_step(view* v, element* el, event_mouse& evt) {
  // The style change and refresh below can lead to detach, which clears cell_. The local handles
  // keep both elements usable until the end of the step.
  tool::handle<element> hold(el);
  tool::handle<element> cell(cell_);
  const gool::point at = cell->pos_relative_to(v, el);
  const int32_t p = el->scroll_offset().x + evt.pos.x - at.x;
  const gool::rect insets = cell->content_insets();
  const int32_t inset_sum = insets.left + insets.right;
  int64_t requested = is_rtl(v, el)
                          ? int64_t(cell->border_box(v, element::space_self).right) + grab_offset_ - p - inset_sum
                          : int64_t(p) + grab_offset_ - inset_sum;
  if (const style* s = cell->used_style_of(v)) {
    // The maximum is applied after the minimum and wins if they conflict: limits of 100 and 80
    // give 80. The sums are 64-bit, and the result is brought back into int range below.
    if (s->box.min_width.is_set()) requested = std::max<int64_t>(requested, length_pixels(v, cell.ptr(), s->box.min_width, 0, 0, true));
    if (s->box.max_width.is_set() && !s->box.max_width.is_auto())
      requested = std::min<int64_t>(requested, length_pixels(v, cell.ptr(), s->box.max_width, 0, 0, true));
  }
  requested = std::max<int64_t>(0, std::min<int64_t>(requested, INT32_MAX / 2));
  const int32_t current = cell->layout_record()->content_width;
  if (requested == current) return;
  element* target = cell.ptr();
  if (cell->next_element_sibling() && has_flex_at_or_before(v, cell.ptr())) {
    // A flex column takes up the change: the neighbour gives up what the
    // cell gains.
    target = cell->next_element_sibling();
    // If the cell should grow from 100 to 120 and the neighbour is 80 wide, the neighbour is set
    // to 60. It stops at 0.
    requested = std::max<int64_t>(0, int64_t(target->layout_record()->content_width) - (requested - current));
  }
  const std::string width = std::to_string(requested) + "px";
  // The text holds only digits and "px", so copying it character by character gives valid UTF-16.
  std::u16string wide(width.begin(), width.end());
  (void)set_runtime_style_text(*target, tool::chars("width"), tool::wchars(wide.data(), int32_t(wide.size())));
  element* table = el->layout_kind() == table_kind || el->layout_kind() == fixed_table_kind ? el : nullptr;
  for (element* e = el->layout_parent(); e && !table; e = e->layout_parent())
    if (e->layout_kind() == table_kind || e->layout_kind() == fixed_table_kind) table = e;
  if (!table) {
    dragging_ = false;
    return;
  }
  // The width change queued the cell's update; running the queue lays the
  // table out once. Laying it out here as well would do it twice a step.
  v->refresh_element(table);
  v->refresh_now(table);
  post_event(v, target, target, statechange_event, 0, true);
  set_sizing_cursor(evt);
}

void register_column_resizer_behavior() { register_one<column_resizer_ctl>("column-resizer"); }

}  // namespace html::behavior
