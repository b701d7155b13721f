// Mouse input: the platform window's calls become hover transitions,
// presses, clicks, triple clicks, drag requests, ticks and wheel events at
// the right elements, and the cursor the element under the mouse asks for.

#include <cmath>

#include "gool/cursor.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/ctl.h"
#include "html/dom/disabled_state.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/mouse_drag.h"
#include "html/dom/style.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "html/dom/window_owner.h"
#include "html/view/popup.h"
#include "html/view/scroll_animator.h"
#include "platform/user32.h"
#include "tool/engine_options.h"

namespace html {

namespace {

// Hover check and cursor refresh: internal commands of the mouse routine.
constexpr uint32_t hover_check = 4095;
constexpr uint32_t cursor_refresh = 0x10002;
// Behavior event a press sends to the window owner while popups are open.
constexpr uint32_t popup_owner_press = 185;
constexpr uint32_t touch_bit = 0x40;
// Movement (device-independent pixels) that starts a drag request and
// still counts as the same place for a triple click.
constexpr int32_t drag_threshold_dips = 3;
constexpr int32_t tick_first_ms = 408;
constexpr int32_t leave_poll_ms = 40;
constexpr int32_t pointer_events_none = 1;

bool tri_is_set(int32_t tri) { return tri != 0 && tri != -1 && tri != tri_unset; }

int32_t distance(gool::point a, gool::point b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return int32_t(std::sqrt(dx * dx + dy * dy));
}

gool::cursor* cursor_of(const event_mouse& evt) { return dynamic_cast<gool::cursor*>(evt.cursor.ptr()); }

int32_t drag_threshold_pixels(view* v) {
  return int32_t(v->dips_to_pixels_f(float(drag_threshold_dips), float(drag_threshold_dips)).width);
}

// A handler that took the drag request may have named an element to drag
// and the drag's effects; the drag carries the element itself, as its
// source, and no data items.
bool start_requested_drag(view* v, const event_mouse& request) {
  const mouse_drag* asked = mouse_drag::of(request);
  if (!asked || !asked->mode) return false;
  element* el = asked->dragged.ptr();
  if (!el || el->get_view() != v) return false;
  tool::handle<clipboard::data> data(new clipboard::data());
  return v->start_element_drag(el, data.ptr(), int32_t(asked->mode));
}

bool has_pointer_events_none(view* v, element* el) {
  const style* s = el->used_style_of(v);
  return s && !s->is_null() && s->paragraph.pointer_events == pointer_events_none;
}

}  // namespace

bool view::on_mouse(uint32_t cmd, uint32_t buttons, uint32_t key_state, gool::point at, int32_t device_kind) {
  tool::handle<view> hold(this);
  if (cmd == MOUSE_MOVE) {
    start_timer(nullptr, double_click_time() + 2, 12, TIMER_ENGINE);
    if (!tri_is_set(mouse_inside)) {
      mouse_inside = 1;
      start_timer(nullptr, leave_poll_ms, 11, TIMER_ENGINE);
      (void)dispatch_mouse(MOUSE_ENTER, buttons, key_state, device_kind, at);
    }
  }
  const bool result = dispatch_mouse(cmd, buttons, key_state, device_kind, at);
  if (cmd == MOUSE_UP) {
    stop_timer(nullptr, 13, TIMER_ENGINE);
    stop_timer(nullptr, 14, TIMER_ENGINE);
    if (key_state & touch_bit) {
      pointer_tracking = 0;
      (void)dispatch_mouse(MOUSE_LEAVE, 0, key_state, device_kind, at);
      mouse_inside = 0;
    }
  } else if (cmd == MOUSE_DOWN) {
    stop_timer(nullptr, 14, TIMER_ENGINE);
    start_timer(nullptr, tick_first_ms, 13, TIMER_ENGINE);
  }
  return result;
}

element* view::effective_mouse_target(element* el) {
  if (!el || !is_window_enabled()) return nullptr;
  // The nearest element up the chain that does not block the pointer and
  // has no blocking ancestor. A scrolling animation takes the events of
  // everything inside it: the innermost animated element starts the answer
  // over (one walk for both).
  tool::array<element*> chain;
  for (element* e = el; e; e = e->owner_or_parent(this)) chain.push(e);
  tool::array<bool> disabled;
  if (!disabled.size(chain.length())) return nullptr;
  disabled_in_chain_each(chain.begin(), chain.length(), disabled.begin());
  element* answer = nullptr;
  bool animated = false;
  for (int32_t i = 0; i < chain.length(); ++i) {
    element* e = chain[i];
    if (!animated && find_scroll_animator(e)) {
      animated = true;
      answer = nullptr;
    }
    if (disabled[i] || has_pointer_events_none(this, e)) answer = nullptr;
    else if (!answer) answer = e;
  }
  return answer;
}

bool view::dispatch_mouse(uint32_t cmd, uint32_t buttons, uint32_t key_state, int32_t device_kind, gool::point at) {
  if (is_iconic()) return false;
  if (cmd != hover_check) set_current_modifiers(int32_t(key_state));
  document* doc = root.ptr();
  if (!doc || doc->get_view() != this) return false;
  tool::handle<view> hold_view(this);
  tool::handle<document> hold_doc(doc);
  if (cmd <= MOUSE_DCLICK) {
    last_mouse_pos = at;
    last_buttons = buttons;
    if (cmd == MOUSE_DCLICK) last_dblclick_time = tick_count();
  }
  last_command = cmd;

  event_mouse evt(nullptr, 0);
  evt.pos = evt.view_pos = at;
  evt.buttons_word = buttons;
  evt.device_kind = device_kind;
  evt.cursor = gool::cursor::stock(0);

  tool::handle<element> hover(hover_element.ptr());
  element* c = capture.ptr();
  if (!c) c = focus_scope.ptr();
  tool::handle<element> target;
  if (c) {
    const style* cs = c->used_style_of(this);
    if (capture_strict || (cs && !cs->is_null() && cs->box.display == display_inline)) {
      hover = c;
      target = c;
    } else {
      target = element_at(at);
      if (!target || !target->is_logical_descendant_of(this, c, true)) target = c;
    }
    const style* ts = target->used_style_of(this);
    evt.cursor = ts && !ts->is_null() ? ts->character.cursor : nullptr;
  } else {
    if (cmd != MOUSE_LEAVE) target = element_at(at);
    event_mouse probe(doc, MOUSE_HIT_TEST);
    probe.pos = probe.view_pos = at;
    probe.buttons_word = buttons;
    if (send_mouse_event(doc, probe) && hit_area_of(probe.data) != HIT_CLIENT) evt.cursor = nullptr;
  }
  if (cmd == MOUSE_UP) set_capture(nullptr);
  target = effective_mouse_target(target.ptr());
  evt.target = target;

  update_queue::batch batch(this, target.ptr(), cmd > MOUSE_DCLICK, cmd <= MOUSE_DCLICK);

  element* t = target.ptr();
  if (t != hover.ptr() || (t && !t->state.has_low(STATE_HOVER))) {
    hover_element = t;
    element* stop = nullptr;
    if (t && hover && t->get_view() == this && hover->get_view() == this)
      stop = t == hover.ptr() ? t->layout_parent() : static_cast<element*>(common_view_ancestor(t, hover.ptr(), this));
    // Ancestors that lost the hover while the pointer stayed over them (a
    // closing popup's leave goes up the whole chain) are entered again; a
    // removed element's ancestors keep theirs and stop the walk at once.
    while (stop && !stop->state.has_low(STATE_HOVER) && stop->parent_element() && stop->get_view() == this)
      stop = stop->layout_parent();
    if (!evt.target) evt.target = doc;
    if (hover) {
      tool::handle<event> copy_handle = evt.clone();
      auto& copy = static_cast<event_mouse&>(*copy_handle);
      copy.target = hover;
      copy.type = event_sinking | MOUSE_LEAVE;
      sink_mouse_event(hover.ptr(), stop, copy);
      copy.type = MOUSE_LEAVE;
      bubble_mouse_event(hover.ptr(), stop, copy);
      if (t != hover.ptr()) {
        copy.type = event_sinking | MOUSE_OUT;
        sink_mouse_event(hover.ptr(), nullptr, copy);
        copy.type = MOUSE_OUT;
        bubble_mouse_event(hover.ptr(), nullptr, copy);
      }
    }
    if (cmd == MOUSE_LEAVE) {
      hover = nullptr;
      hover_element = nullptr;
    } else if (t) {
      evt.type = event_sinking | MOUSE_ENTER;
      sink_mouse_event(t, stop, evt);
      evt.type = MOUSE_ENTER;
      bubble_mouse_event(t, stop, evt);
      if (t != hover.ptr()) {
        evt.type = event_sinking | MOUSE_OVER;
        sink_mouse_event(t, nullptr, evt);
        evt.type = MOUSE_OVER;
        bubble_mouse_event(t, nullptr, evt);
      }
      hover = t;
    } else {
      hover = nullptr;
    }
  }

  evt.type = cmd;
  element* h = hover.ptr();
  bool apply_cursor = true;
  bool result = false;
  switch (cmd) {
    case hover_check:
      if (h) {
        evt.cursor = nullptr;
        evt.buttons_word = 0;
        (void)send_mouse_event(h, evt);
        if (gool::cursor* shown = cursor_of(evt)) set_cursor(shown);
      }
      return true;
    case MOUSE_ENTER: apply_cursor = false; break;
    case MOUSE_LEAVE:
      for (tool::handle<ctl> b = view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
        if ((b->subscription & ctl::HANDLE_MOUSE) && b->on_mouse(this, t, evt)) evt.type |= event_handled;
      return evt.is_handled();
    case MOUSE_MOVE:
      if (h && buttons == 1 && !drag_request_sent &&
          distance(last_press_pos, evt.view_pos) > drag_threshold_pixels(this)) {
        drag_request_sent = 1;
        tool::handle<event> request = evt.clone();
        auto& drag = static_cast<event_mouse&>(*request);
        drag.type = MOUSE_DRAG_REQUEST;
        if (!send_mouse_event(h, drag))
          (void)send_mouse_event(h, evt);
        else
          (void)start_requested_drag(this, drag);
      } else if (h) {
        (void)send_mouse_event(h, evt);
      }
      if (buttons == 1) (void)flush_updates();
      break;
    case MOUSE_UP: {
      if (h && send_mouse_event(h, evt)) {
        pressed_element = nullptr;
        if (gool::cursor* shown = cursor_of(evt)) set_cursor(shown);
        return true;
      }
      tool::handle<element> pressed(pressed_element.ptr());
      pressed_element = nullptr;
      if (pressed && buttons == 1) {
        element* k = h ? static_cast<element*>(common_ancestor_element(h, pressed.ptr())) : nullptr;
        if (k && !k->is_element()) k = nullptr;
        evt.type = MOUSE_CLICK;
        evt.target = k;
        if (k) (void)send_mouse_event(k, evt);
        evt.type = MOUSE_UP | (evt.type & event_handled);
      }
      break;
    }
    case MOUSE_DOWN: {
      focus_redirected = 0;
      pressed_element = buttons == 1 ? h : nullptr;
      const gool::point previous_press = last_press_pos;
      last_press_pos = evt.view_pos;
      drag_request_sent = 0;
      tool::handle<element> f0(focus.ptr());
      if (!popup_windows.is_empty()) {
        element* e = element_at(at);
        if (!e) e = doc;
        if (element* owner = window_owner(this, *e, false)) {
          event_behavior notice(owner, owner, popup_owner_press, 0);
          (void)send_event(notice);
        }
      }
      const int64_t since = tick_count() - last_dblclick_time;
      if (h && last_dblclick_time && since < multi_click_interval() &&
          distance(previous_press, evt.view_pos) <= drag_threshold_pixels(this)) {
        last_dblclick_time = 0;
        evt.type = MOUSE_TCLICK;
        if (!send_mouse_event(h, evt)) {
          evt.type = MOUSE_DOWN;
          (void)send_mouse_event(h, evt);
        }
      } else if (h) {
        (void)send_mouse_event(h, evt);
      }
      if (h && !tri_is_set(focus_redirected) && focus.ptr() != f0.ptr()) (void)set_focus(h, 1, false);
      break;
    }
    case MOUSE_DCLICK: {
      tool::handle<element> f0(focus.ptr());
      if (h && !send_mouse_event(h, evt) && focus.ptr() == f0.ptr()) (void)set_focus(h, 1, false);
      break;
    }
    case MOUSE_WHEEL:
      last_buttons = 0;
      last_wheel_time = animation_clock();
      apply_cursor = false;
      // With direct manipulation the platform scrolls smooth wheels and
      // touchpads itself: only whole notches and touch input pass.
      if (h && (!vorlix::engine_option_value(vorlix::OPTION_DIRECT_MANIPULATION) || evt.is_wheel_notch()))
        (void)send_mouse_event(h, evt);
      break;
    case MOUSE_TICK:
    case MOUSE_IDLE:
    case MOUSE_TCLICK:
      if (h) (void)send_mouse_event(h, evt);
      break;
    case cursor_refresh:
      if (gool::cursor* shown = cursor_of(evt)) set_cursor(shown);
      return true;
    default: apply_cursor = false; break;
  }
  result = evt.is_handled();
  if (apply_cursor && !drag_in_progress)
    if (gool::cursor* shown = cursor_of(evt)) set_cursor(shown);
  return result;
}

void view::recheck_hover(bool force) {
  if (pointer_tracking == 0 || pointer_tracking == -1 || in_replacement) return;
  if (!force && (last_command == MOUSE_MOVE || last_command == hover_check)) return;
  (void)dispatch_mouse(hover_check, last_buttons, uint32_t(current_modifiers()), 4, last_mouse_pos);
}

void view::post_recheck_hover(bool force) {
  if (pointer_tracking == 0 || pointer_tracking == -1 || in_replacement) return;
  if (!force && (last_command == MOUSE_MOVE || last_command == hover_check)) return;
  if (!tri_is_set(mouse_inside)) return;
  tool::weak_handle<view> self(this);
  post_call([self] {
    if (view* v = self.ptr())
      (void)v->dispatch_mouse(hover_check, v->last_buttons, uint32_t(current_modifiers()), 4, v->last_mouse_pos);
  });
}

void view::set_cursor(gool::cursor* c) { shown_cursor = c; }

bool view::is_point_in_window(gool::point screen) const {
  const gool::point origin = screen_origin();
  const gool::size size = get_client_size();
  return screen.x >= origin.x && screen.y >= origin.y && screen.x < origin.x + size.width &&
         screen.y < origin.y + size.height;
}

int32_t view::get_system_metric(int32_t index) const { return GetSystemMetrics(index); }

int32_t view::double_click_time() const { return int32_t(GetDoubleClickTime()); }

void view::send_mouse_event(element* target, uint32_t code) {
  if (!target || target->get_view() != this) return;
  tool::handle<element> hold(target);
  event_mouse evt(target, event_sinking | code);
  evt.pos = evt.view_pos = last_mouse_pos;
  sink_mouse_event(target, nullptr, evt);
  evt.type = code;
  bubble_mouse_event(target, nullptr, evt);
}

}  // namespace html
