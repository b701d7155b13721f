// Drag and drop: the platform drop target's notifications become exchange
// events for the document's elements, with the current drop target kept
// between them; and the view as drag source.

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"

namespace html {

namespace {

// Turns drag notifications into exchange events carried down and back up a chain of elements, and
// starts drags from an element or an image. The on_drag_* methods and on_drop meet in
// dispatch_exchange, which asks drop_acceptor who would take the data and compares the answer with
// drop_target, kept from one notification to the next. When the answer changes, leave and enter
// passes run before the command itself goes to the new target through send_exchange. The source
// side runs through start_drag_guarded, which refuses a second drag while one is running.
enum : uint32_t { drag_enter = 0, drag_leave = 1, drag_over = 2, drop_cmd = 3, drag_cancel = 6, will_accept = 7 };

// Sinking from the top down to `el`, then bubbling up to `stop` (exclusive);
// `first` receives the first element that answered true.
void exchange_passes(view* v, element* el, element* stop, event_exchange& evt, uint32_t cmd, element** first) {
  // The chain is gathered and held before any handler runs, so a handler that moves or removes
  // elements can neither free nor reorder what both passes visit.
  tool::array<tool::handle<element>> chain;
  for (element* e = el; e && e != stop && e->get_view() == v; e = e->owner_or_parent(v)) chain.push(tool::handle<element>(e));
  auto visit = [&](element* e) {
    gool::point p = evt.view_pos;
    // The conversion works on a copy, so a failed one leaves the event with its plain view
    // position.
    evt.pos = e->view_to_local(v, p) ? p : evt.view_pos;
    if (v->on_exchange_event(e, evt)) {
      evt.type |= event_handled;
      if (first && !*first) *first = e;
    }
  };
  evt.type = (evt.type & (event_handled | event_cancelled)) | event_sinking | cmd;
  for (int32_t i = chain.length() - 1; i >= 0; --i)
    if (chain[i]->get_view() == v) visit(chain[i].ptr());
  // Handled and cancelled bits carry over from the sinking pass. drag_enter is 0 and
  // on_exchange_event switches on the whole type, so its case 0 can mark a drop target only in
  // this pass, and only while no element has handled the event.
  evt.type = (evt.type & (event_handled | event_cancelled)) | cmd;
  for (int32_t i = 0; i < chain.length(); ++i) {
    // Sinking skips an element that has left the view, but bubbling ends at it.
    if (chain[i]->get_view() != v) break;
    visit(chain[i].ptr());
  }
}

void offer_exchange_to_view(view* v, event_exchange& evt) {
  if (v->on_view_event(EVENT_GROUP_EXCHANGE, evt)) evt.type |= event_handled;
  element* doc = v->get_document();
  // A behavior that handles the event does not stop the walk. The successor is read before the
  // call, since a handler may detach its own behavior.
  for (tool::handle<ctl> b = v->view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & ctl::HANDLE_EXCHANGE) && b->on_exchange(v, doc, evt)) evt.type |= event_handled;
}

// The element painted into a new bitmap of its border box (view
// coordinates); null when the back-end cannot make one, so the drag runs
// without an image.
tool::handle<gool::bitmap> paint_drag_image(view* v, element* el, const gool::rect& box) {
  gool::application* app = gool::process_application();
  // The size is checked before anything is allocated.
  if (!app || !gool::image_limits::current().allows(box.width(), box.height())) return nullptr;
  tool::handle<gool::bitmap> image = app->create_bitmap(box.width(), box.height());
  // Cleared to transparent: the element's box may not cover every pixel.
  tool::handle<gool::graphics> g = image ? app->create_graphics_for(image.ptr(), gool::argb(0, 0, 0, 0)) : nullptr;
  if (!g) return nullptr;
  {
    gool::state_depth_guard restore(g.ptr());
    g->save_state();
    // Moves the box's corner to the bitmap's origin: for a box at (120, 80), view point (130, 95)
    // lands on pixel (10, 15).
    g->translate(float(-box.left), float(-box.top));
    paint_element(v, g.ptr(), *el, el->view_pos(v));
  }
  return image;
}

}  // namespace

bool view::send_exchange(element* target, event_exchange& evt) {
  tool::handle<element> to(element::first_enabled_in_chain(this, target));
  if (!to) return false;
  // Read before the sinking bit is added; exchange_passes rebuilds the type from it for each pass.
  // The view's behaviors thus see the event twice, first with the sinking bit and then without it.
  const uint32_t cmd = evt.cmd();
  evt.type |= event_sinking;
  offer_exchange_to_view(this, evt);
  exchange_passes(this, to.ptr(), nullptr, evt, cmd, nullptr);
  offer_exchange_to_view(this, evt);
  return evt.is_handled();
}

// Sinking comes first, so if a parent and its child both answer true, the parent is returned. A
// cancelled event yields null even when some element accepted. The result is not held, so callers
// must take a handle at once.
element* view::drop_acceptor(element* el, int32_t effect, clipboard::data* data, gool::point at, element* source) {
  if (!el) return nullptr;
  tool::handle<element> hold(el);
  event_exchange evt(el, will_accept, effect, data, at, source);
  evt.view_pos = at;
  element* first = nullptr;
  exchange_passes(this, el, nullptr, evt, will_accept, &first);
  if (evt.type & event_cancelled) return nullptr;
  return first;
}

bool view::dispatch_exchange(uint32_t cmd, int32_t effect, clipboard::data* data, element* el, gool::point at,
                             element* source) {
  current_view_scope current(this);
  tool::handle<view> hold(this);
  tool::handle<element> target_hold(el);
  tool::handle<element> d(drop_target.ptr());
  auto make = [&](element* target) {
    tool::handle<event_exchange> evt(new event_exchange(target, cmd, effect, data, at, source));
    evt->view_pos = at;
    return evt;
  };
  switch (cmd) {
    case drag_enter: {
      tool::handle<element> t(drop_acceptor(el, effect, data, at, source));
      if (t) {
        tool::handle<event_exchange> evt = make(t.ptr());
        exchange_passes(this, t.ptr(), nullptr, *evt, drag_enter, nullptr);
      }
      drop_target = t.ptr();
      // Entering reports false even when an acceptor was found; a true answer can come only from
      // send_exchange below.
      return false;
    }
    case drag_leave:
      if (d) {
        tool::handle<event_exchange> evt = make(d.ptr());
        exchange_passes(this, d.ptr(), nullptr, *evt, drag_leave, nullptr);
      }
      drop_target = nullptr;
      return false;
    default: break;
  }
  tool::handle<element> t(drop_acceptor(el, effect, data, at, source));
  if (t.ptr() != d.ptr()) {
    // Both passes end below the common ancestor of the element under the pointer and the hovered
    // one, so ancestors they share get neither leave nor enter. Without either element the passes
    // run to the top.
    element* stop = el && hover_element ? static_cast<element*>(common_view_ancestor(el, hover_element.ptr(), this)) : nullptr;
    tool::handle<event_exchange> evt = make(t.ptr());
    if (d) exchange_passes(this, d.ptr(), stop, *evt, drag_leave, nullptr);
    if (t) exchange_passes(this, t.ptr(), stop, *evt, drag_enter, nullptr);
    drop_target = t.ptr();
    d = t;
  }
  if (!d) return false;
  tool::handle<event_exchange> evt = make(d.ptr());
  return send_exchange(d.ptr(), *evt);
}

// With no element at the point nothing is dispatched, and drop_target stays as it was.
bool view::on_drop(int32_t effect, clipboard::data* data, gool::point at, element* source) {
  element* el = element_at(at);
  if (!el) return false;
  return dispatch_exchange(drop_cmd, effect, data, el, at, source);
}

bool view::on_drag_enter(int32_t effect, clipboard::data* data, gool::point at, element* source) {
  return dispatch_exchange(drag_enter, effect, data, element_at(at), at, source);
}

// The acceptor is asked for again on each move. Over no element it is null, so the previous target
// gets its leave and the result is false.
bool view::on_drag_over(int32_t effect, clipboard::data* data, gool::point at, element* source) {
  return dispatch_exchange(drag_over, effect, data, element_at(at), at, source);
}

void view::on_drag_leave(element* source) {
  (void)dispatch_exchange(drag_leave, 0, nullptr, nullptr, gool::point(), source);
}

// With no element there is no acceptor, so the previous target receives a drag_leave pass,
// drop_target is cleared and the cancel command itself is not sent.
void view::on_drag_cancel(element* source) {
  (void)dispatch_exchange(drag_cancel, 0, nullptr, nullptr, gool::point(), source);
}

bool view::start_drag_guarded(clipboard::data* data, int32_t effects, element* el, gool::image* img, gool::point offset) {
  if (drag_in_progress) return false;
  tool::handle<view> hold(this);
  drag_in_progress = 1;
  drag_element = el;
  // drag_element is set only for the duration of this call.
  const bool result = start_drag(data, effects, el, img, offset);
  drag_in_progress = 0;
  drag_element = nullptr;
  return result;
}

bool view::start_element_drag(element* el, clipboard::data* data, int32_t effects) {
  if (!el) return false;
  tool::handle<element> hold(el);
  // The image shows the element as its drag-source style draws it.
  (void)el->set_state(this, STATE_DRAG_SOURCE, 0);
  // Brings style and layout up to date with the new state before the box is measured and painted.
  update(false);
  const gool::rect box = el->border_box(this, element::space_view);
  tool::handle<gool::bitmap> image;
  if (box.width() > 0 && box.height() > 0) image = paint_drag_image(this, el, box);
  (void)el->clear_state(this, STATE_DRAG_SOURCE, 0);
  // Tested after the state is cleared, so an empty box does not leave the element styled as a drag
  // source.
  if (box.width() <= 0 || box.height() <= 0) return false;
  // Where the press fell inside the image: a press at (130, 95) on a box at (120, 80) gives (10,
  // 15).
  const gool::point offset(last_press_pos.x - box.left, last_press_pos.y - box.top);
  return start_drag_guarded(data, effects, el, image.ptr(), offset);
}

// No element is being dragged here, so the document root stands as the drag element.
bool view::start_image_drag(gool::image* img, clipboard::data* data, int32_t effects, gool::point offset) {
  return start_drag_guarded(data, effects, root.ptr(), img, offset);
}

}  // namespace html
