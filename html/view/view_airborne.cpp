// Airborne elements: lifted out of the flow into the view's layers, or into
// a popup window of their own, and landed back.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/view.h"
#include "html/view/popup.h"

namespace html {

namespace {

// Strict on each side, so boxes that only share an edge coordinate do not intersect: right 10
// against left 10 gives false.
bool intersects(gool::rect a, gool::rect b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Edges may coincide, so an element that exactly fills the root's box still counts as inside.
bool inside(gool::rect inner, gool::rect outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Walks down from the end, so a removal shifts only entries already visited.
void remove_layer(tool::array<tool::handle<element>>& layers, element* el) {
  for (int32_t i = layers.length() - 1; i >= 0; --i)
    if (layers[i].ptr() == el) layers.remove(i);
}

}  // namespace

// True when the element's ink box sticks out of the root's, or overlaps an element that owns
// another popup window. Both sides of each test are shifted by the same screen origin. Without a
// root the answer is false.
bool view::needs_own_window(element* el) {
  if (!el) return false;
  const gool::point client = screen_origin();
  // Where the element is drawn: its layer position, else its place.
  gool::point at = layer_position(el);
  bool is_layer = false;
  for (const auto& l : layers) is_layer = is_layer || l.ptr() == el;
  if (!is_layer) at = el->view_pos(this);
  gool::rect box = el->ink_box(this).moved(at.x + client.x, at.y + client.y);
  element* container = root.ptr();
  if (!container) return false;
  gool::point co = container->view_pos(this);
  gool::rect container_box = container->ink_box(this).moved(co.x + client.x, co.y + client.y);
  if (!inside(box, container_box)) return true;
  tool::array<tool::handle<iwindow>> windows;
  {
    // The handles are copied under the lock, and the elements are measured after it is released.
    tool::cs_guard g(pump_lock);
    for (int32_t i = popup_windows.length() - 1; i >= 0; --i)
      if (popup_windows[i]) windows.push(popup_windows[i]);
  }
  for (const auto& w : windows) {
    element* owner = w->owner_element();
    // The element's own popup is skipped, since its box would always meet itself.
    if (!owner || owner == container || owner == el) continue;
    gool::point oo = owner->view_pos(this);
    if (intersects(box, owner->ink_box(this).moved(oo.x + client.x, oo.y + client.y))) return true;
  }
  return false;
}

// Lifts the element into the layers, or moves one already lifted. Its record holds view
// coordinates for modes 1, 2 and 5, and screen coordinates for 3 and 4; another mode leaves the
// record's mode as it was.
void view::take_off(element* el, int32_t x, int32_t y, const gool::size* size, int32_t mode, int32_t point_code) {
  if (!el) return;
  tool::handle<element> hold(el);
  ensure_size(el);
  refresh_element(el);
  if (point_code >= 1 && point_code <= 9) {
    // The margin box's point of that code goes on (x, y).
    gool::rect margin = el->margin_box(this, element::space_self);
    // The margin box is in the element's own space, so the difference gives the element's origin:
    // a margin left of -5 placed at 95 yields x = 100.
    gool::rect placed = margin;
    placed.place_at(point_code, gool::point(x, y));
    x = placed.left - margin.left;
    y = placed.top - margin.top;
  }
  bool created = false;
  airborn_ctx* rec = airborn_ctx::of(el);
  if (!rec) {
    tool::handle<airborn_ctx> made(new airborn_ctx());
    el->ensure_rare().placement = made;
    rec = made.ptr();
    created = true;
  }
  if (size) {
    // The sizes' magnitudes (the most negative int32 has none of its own).
    auto magnitude = [](int32_t n) { return n == INT32_MIN ? INT32_MAX : std::abs(n); };
    int32_t w = magnitude(size->width), h = magnitude(size->height);
    // A negative size extends backwards from the given point, which stays the last pixel covered:
    // x 500 with width -200 becomes 301. The 64-bit step keeps a far negative position from
    // overflowing.
    auto back = [](int32_t at, int32_t by) { return int32_t(std::max<int64_t>(INT32_MIN, int64_t(at) - (by - 1))); };
    if (size->width < 0) x = back(x, w);
    if (size->height < 0) y = back(y, h);
    // Only a zero size gets here below 1, and takes the default.
    rec->width = w < 1 ? 300 : w;
    rec->height = h < 1 ? 150 : h;
  }
  const gool::point client = screen_origin();
  switch (mode) {
    case 1: rec->mode = airborn_ctx::in_view; break;
    case 2: rec->mode = airborn_ctx::attached; break;
    case 3:
    case 4:
      rec->mode = airborn_ctx::on_screen;
      x += client.x;
      y += client.y;
      break;
    case 5: rec->mode = airborn_ctx::attached_second; break;
    default: break;
  }
  rec->x = x;
  rec->y = y;
  // A requested size is the element's border box from now on.
  if (size) el->layout_as_popup(this, gool::size(), monitor_rect().size());
  // Removing before pushing keeps a single entry and moves the element to the end of the list.
  remove_layer(layers, el);
  layers.push(tool::handle<element>(el));
  if (el->is_out_of_flow(this)) relayout_popup(el);
  refresh_element(el);
  // Mode 1 stays in a layer only while it needs no window; otherwise it falls through to the popup
  // branches below.
  if (mode == 1 && !needs_own_window(el)) {
    if (el->state.has_low(STATE_POPUP)) {
      close_popup(el);
      queue_restyle(el);
      ensure_size(el);
    }
    rec->mode = airborn_ctx::in_view;
  } else if (!el->state.has_low(STATE_POPUP)) {
    gool::point view_point(rec->x, rec->y);
    // Takes back the offset added above, as the popup is given view coordinates: x 40 with origin
    // 300 is stored as 340 and passed on as 40.
    if (rec->mode == airborn_ctx::on_screen) view_point = gool::point(rec->x - client.x, rec->y - client.y);
    (void)show_popup(el, el->parent_element(), 3, 0xF0007, view_point.x, view_point.y, mode);
  } else {
    refresh_element(el);
    if (tool::handle<iwindow> w = find_popup(el)) static_cast<popup*>(w.ptr())->flags = mode;
    update_windowed_children();
  }
  // The parent is queued only on the first lift; later moves find the record already made.
  if (created && el->parent_element()) add_to_update(el->parent_element(), 5);
  refresh_element(el);
}

// Undoes take_off. The handle is needed because the layer entry may hold the last reference. The
// record is cleared before restyling and sizing, so neither finds a placement on the element.
void view::land(element* el) {
  if (!el) return;
  tool::handle<element> hold(el);
  refresh_element(el);
  if (el->state.has_low(STATE_POPUP)) close_popup(el);
  remove_layer(layers, el);
  if (element_rare* rare = el->rare_if_made()) rare->placement = nullptr;
  queue_restyle(el);
  ensure_size(el);
  add_to_update(el, 5);
}

}  // namespace html
