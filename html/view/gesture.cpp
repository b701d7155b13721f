// Gesture synthesis: interaction state, the press timer, swipe speed, the
// target rule and the sinking and bubbling walk.

#include "html/view/gesture.h"

#include <cmath>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

// The handled bit is only ever added, and the walk does not stop at it: later behaviors still see
// an event that an earlier one handled.
void offer_to_view(view& v, event_gesture& evt) {
  if (v.on_view_event(EVENT_GROUP_GESTURE, evt)) evt.type |= event_handled;
  element* doc = v.root.ptr();
  // `after` is fetched before the handler runs, so the walk can go on when a behavior unlinks
  // itself.
  for (tool::handle<ctl> b = v.view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & EVENT_GROUP_GESTURE) && b->on_gesture(&v, doc, evt)) evt.type |= event_handled;
}

// Position and current target are set anew for each element. If the view position can't be
// converted, `pos` falls back to view coordinates.
void offer_to_element(view& v, element* el, event_gesture& evt) {
  gool::point local = evt.view_pos;
  evt.pos = el->view_to_local(&v, local) ? local : evt.view_pos;
  evt.current_target = el;
  if (element_gesture_default(&v, el, evt)) evt.type |= event_handled;
  evt.current_target = nullptr;
}

}  // namespace

bool deliver_gesture(view& v, element* target, event_gesture& evt) {
  tool::handle<element> hold(target);
  // The chain is fixed, with references held, before any handler runs, so handlers may change the
  // tree without upsetting the walk. For C inside B inside A it holds C, B, A: read backwards to
  // sink, forwards to bubble.
  tool::array<tool::handle<element>> chain;  // target first
  for (element* e = target; e; e = e->parent_element())
    if (e->get_view() == &v) chain.push(tool::handle<element>(e));
  evt.type |= event_sinking;
  offer_to_view(v, evt);
  for (int32_t i = chain.length() - 1; i >= 0; --i) offer_to_element(v, chain[i].ptr(), evt);
  evt.type &= ~event_sinking;
  for (const auto& e : chain) offer_to_element(v, e.ptr(), evt);
  offer_to_view(v, evt);
  return evt.is_handled();
}

bool send_gesture(view& v, element* target, event_gesture& evt) {
  if (!target || target->get_view() != &v) return false;
  element* scope = v.get_focus_scope();
  if (scope && !target->is_logical_descendant_of(&v, scope, true)) target = scope;
  evt.target = target;
  return deliver_gesture(v, target, evt);
}

// `record` comes by value because a swipe fills in its own velocities. `state.start` is only read
// here, so the caller must set it beforehand.
bool handle_gesture_input(view& v, gesture_state& state, int32_t device, gesture_record record) {
  document* doc = v.root.ptr();
  if (!doc || doc->get_view() != &v) return false;
  tool::handle<view> hold(&v);
  switch (record.code) {
    case GESTURE_START:
      state.active = 1;
      state.start_time = uint32_t(v.tick_count());
      state.pan_x = state.pan_y = 0;
      // Stopping first drops a press timer left from an earlier interaction, so the new one gets
      // its full period.
      v.stop_timer(nullptr, gesture_press_timer, TIMER_ENGINE);
      (void)v.start_timer(nullptr, gesture_press_ms, gesture_press_timer, TIMER_ENGINE);
      break;
    case GESTURE_END: state.active = 0; break;
    case GESTURE_PAN:
      state.pan_x += record.delta_x;
      state.pan_y += record.delta_y;
      // The summed movement counts, not the single step: totals of 6 and 8 make exactly 10 and
      // keep the timer, 6 and 9 make about 10.8 and stop it.
      if (std::hypot(state.pan_x, state.pan_y) > gesture_press_slop)
        v.stop_timer(nullptr, gesture_press_timer, TIMER_ENGINE);
      break;
    case GESTURE_SWIPE: {
      v.stop_timer(nullptr, gesture_press_timer, TIMER_ENGINE);
      // An interaction of no measurable length counts as 1 ms.
      uint32_t elapsed = uint32_t(v.tick_count()) - state.start_time;
      if (elapsed == 0) elapsed = 1;
      // Units per millisecond times 1000: a pan of 200 in 100 ms gives 2000 and passes, 200 in 250
      // ms gives 800 and is dropped before any event is made.
      record.velocity_x = state.pan_x / float(elapsed) * 1000;
      record.velocity_y = state.pan_y / float(elapsed) * 1000;
      if (std::hypot(record.velocity_x, record.velocity_y) < gesture_swipe_min_speed) return false;
      break;
    }
    default: break;
  }
  tool::handle<event_gesture> evt(new event_gesture(nullptr, device, record, state.start));
  element* hover = v.hover_element.ptr();
  element* scoped = v.get_capture();
  if (!scoped) scoped = v.get_focus_scope();
  element* target = hover;
  if (scoped) {
    const style* s = scoped->used_style_of(&v);
    // In these two cases the scope takes the gesture wherever it began. Otherwise the element
    // under the start point gets it if it lies within the scope, and the scope does if not.
    if (v.capture_strict || (s && s->box.display == 1)) {
      target = scoped;
    } else {
      element* at = v.element_at(state.start);
      target = at && at->is_logical_descendant_of(&v, scoped, true) ? at : scoped;
    }
  }
  const bool handled = send_gesture(v, target, *evt);
  if (record.code == GESTURE_START) {
    // Handlers of a start state their wishes in `wanted`; those bits, not the handled bit, decide
    // the answer.
    state.mask = evt->wanted;
    return state.mask != 0;
  }
  return handled;
}

}  // namespace html
