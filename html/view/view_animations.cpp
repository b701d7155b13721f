// The view's animation list: starting, stepping and ending the animations of
// its elements, with their start and end events.

#include "html/dom/animation.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "html/view/view_table.h"

namespace html {

namespace {

// Animations due within this many milliseconds step in the current pass.
constexpr uint32_t step_slack_ms = 8;

// The callers here pass reason 1 for a start and 0 for an end.
void post_animation_event(view* v, element* el, animation* a, int32_t reason, bool once) {
  event_behavior evt(el, el, a->event_command(), reason);
  tool::ustring name;
  for (char c : a->name()) name += char16_t(c);
  evt.data = tool::value::from_string(name);
  v->post_event(evt, once);
}

// Stopping at the first match is enough, because start_animation lists an element once however
// many animations it has.
void unlist(tool::array<tool::handle<element>>& list, element* el) {
  for (int32_t i = 0; i < list.length(); ++i)
    if (list[i].ptr() == el) {
      list.remove(i);
      return;
    }
}

// With its last animation gone the element shows its computed style again,
// not the animated copy the animators wrote.
void restore_base_style(element* el) {
  if (el->used_style->animated_flag) el->used_style = el->current_style.ptr();
}

}  // namespace

void view::remove_animation(element* el, int32_t) { remove_animation_of(el, nullptr); }

// Returns true while the animation runs on, false when it ended at once. The element is listed and
// the animation chained before start() is called, so code reached from start() already finds both.
bool view::start_animation(element* el, animation* anim, tool::resource* p1, tool::resource* p2) {
  if (!el || !anim) return false;
  tool::handle<element> hold_el(el);
  tool::handle<animation> hold(anim);
  tool::handle<tool::resource> h1(p1), h2(p2);
  anim->start_time = uint32_t(animation_clock());
  bool listed = false;
  for (const auto& e : animating)
    if (e.ptr() == el) listed = true;
  if (!listed) animating.push(hold_el);
  // New animations go to the head, so the chain runs from newest to oldest.
  anim->next = animation::chain_of(el);
  animation::set_chain(el, anim);
  int32_t delay = anim->start(this, el, p1, p2);
  // The delay counts from the start time: started at 1000 with a delay of 16, the first step is
  // due at 1016.
  anim->due_time = anim->start_time + uint32_t(delay);
  if (delay != 0) {
    post_animation_event(this, el, anim, 1, false);
    request_animation_frame();
    return true;
  }
  // A zero delay means nothing is left to step, so the animation is finished here and posts its
  // end event without a start event.
  remove_animation_of(el, anim);
  return false;
}

void view::stop_animations_if(element* el, const std::function<bool(animation*)>& filter) {
  if (!el) return;
  tool::handle<element> hold(el);
  // Split the chain: the kept ones stay in their order.
  tool::array<tool::handle<animation>> ended, kept;
  // The filter sees the whole chain before any link is rewritten; relinking during this walk would
  // lose the rest of it.
  for (tool::handle<animation> a(animation::chain_of(el)); a; a = a->next) (filter(a.ptr()) ? ended : kept).push(a);
  for (int32_t i = 0; i < kept.length(); ++i) kept[i]->next = i + 1 < kept.length() ? kept[i + 1] : nullptr;
  animation::set_chain(el, kept.is_empty() ? nullptr : kept[0].ptr());
  // Ended animations finish oldest first, after the chain already holds only the kept ones.
  for (int32_t i = ended.length() - 1; i >= 0; --i) {
    ended[i]->next = nullptr;
    ended[i]->finish(this, el);
    post_animation_event(this, el, ended[i].ptr(), 0, true);
  }
  // The chain is read again, since finish() may have started an animation; the element then stays
  // listed.
  if (!animation::chain_of(el)) {
    unlist(animating, el);
    restore_base_style(el);
  }
}

// A null animation ends the element's whole chain.
void view::remove_animation_of(element* el, animation* anim) {
  if (!el) return;
  stop_animations_if(el, [anim](animation* a) { return !anim || a == anim; });
  add_to_update(el, 4);
}

void view::stop_all_animations() {
  for (int32_t i = animating.length() - 1; i >= 0; --i) {
    // Ending animations can shorten the list by more than one entry, so the index is checked
    // again.
    if (i >= animating.length()) continue;
    tool::handle<element> el = animating[i];
    bool any = false;
    stop_animations_if(el.ptr(), [&](animation* a) {
      bool stop = a->can_stop(this, el.ptr());
      any = any || stop;
      return stop;
    });
    if (any) {
      refresh_element(el.ptr());
      add_to_update(el.ptr(), 4);
    }
  }
}

void view::finish_all_animations() {
  while (!animating.is_empty()) {
    tool::handle<element> el = animating.pop();
    tool::handle<animation> a(animation::chain_of(el.ptr()));
    // The chain is detached before anything finishes. An animation started from finish() lists the
    // element again, and the outer loop then ends that one too.
    animation::set_chain(el.ptr(), nullptr);
    while (a) {
      tool::handle<animation> next = a->next;
      a->next = nullptr;
      a->finish(this, el.ptr());
      post_animation_event(this, el.ptr(), a.ptr(), 0, true);
      a = next;
    }
    restore_base_style(el.ptr());
    refresh_element(el.ptr());
  }
}

// Steps what is due and returns 16 with a native window, 0 without. On 0, animation_step finishes
// whatever is left.
int32_t view::run_animations(uint32_t time) {
  tool::handle<view> hold(this);
  const int32_t saved = animations_running;
  animations_running = 1;
  for (int32_t i = animating.length() - 1; i >= 0; --i) {
    if (i >= animating.length()) continue;
    tool::handle<element> el = animating[i];
    tool::array<tool::handle<animation>> ended;
    bool remove_all = !animation::chain_of(el.ptr());
    for (tool::handle<animation> a(animation::chain_of(el.ptr())); a;) {
      tool::handle<animation> next = a->next;
      // With the slack, a pass at 1000 steps an animation due at 1008 but leaves one due at 1009.
      if (el->get_view() && time + step_slack_ms >= a->due_time) {
        // An earlier step may have taken this animation off the chain while the local handle kept
        // it alive, so membership is checked before stepping.
        bool in_chain = false;
        for (animation* c = animation::chain_of(el.ptr()); c; c = c->next.ptr())
          if (c == a.ptr()) in_chain = true;
        int32_t delay = in_chain ? a->step(this, el.ptr(), time) : 0;
        if (delay) a->due_time = time + uint32_t(delay);
        else ended.push(a);
      }
      a = next;
    }
    if (remove_all) {
      remove_animation_of(el.ptr(), nullptr);
      continue;
    }
    // Removal waits until the walk is over, because it rewrites the chain's links.
    for (int32_t k = ended.length() - 1; k >= 0; --k) remove_animation_of(el.ptr(), ended[k].ptr());
  }
  int32_t result = 0;
  if (has_native_window()) {
    flush_updates();
    result = 16;
  }
  animations_running = saved;
  return result;
}

void view::enable_animations(bool enable) {
  if (enable) animation_step();
  else stop_all_animations();
}

// Returns true when another pass is wanted.
bool view::animation_step() {
  // A window animates while it is shown: hiding it stops what can stop,
  // showing it again runs a pass. A view without a window has no such
  // state and runs on what it was given.
  if (has_native_window()) {
    const uint8_t shown = is_window_shown() ? 1 : 0;
    if (animations_enabled != shown) {
      // Set before the call below, which comes back into this method when enabling; the nested
      // call then finds no change and goes on to the pass.
      animations_enabled = shown;
      enable_animations(shown != 0);
      return shown != 0 && has_animations();
    }
  }
  if (animations_enabled == 0) return false;
  if (run_pending_calls()) wake_top_view();
  const int64_t now = animation_clock();
  // One pass per 8 ms slot: 1000 and 1007 both give 125, so the second call only asks for another
  // frame, while 1008 gives 126 and runs.
  if (now / 8 == last_animation_tick) {
    request_animation_frame();
    return true;
  }
  last_animation_tick = now / 8;
  int32_t result = animating.is_empty() ? 0 : run_animations(uint32_t(now));
  if (!animating.is_empty() && result != 0) {
    // animation_tick clears the pending mark before stepping, so this request is what makes it
    // report that a further frame is needed.
    request_animation_frame();
    return true;
  }
  finish_all_animations();
  return false;
}

}  // namespace html
