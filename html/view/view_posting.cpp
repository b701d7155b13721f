// Posting to a view from any thread, cross-thread calls, and the immediate
// delivery of behavior events through the view and the element chain.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/event_walk.h"
#include "html/dom/view.h"
#include "html/view/edit_commit.h"
#include "html/view/posted_event.h"
#include "tool/async_dispatch.h"

namespace html {

namespace {

int64_t clock_ms() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 1000;
}

// A cross-thread call that runs at most once and never after its waiter has
// given up: the drain and the waiter race for one atomic claim.
class claimed_call : public tool::functor {
 public:
  enum : int32_t { queued = 0, started = 1, withdrawn = 2 };

  explicit claimed_call(std::function<bool()> f) : fn(std::move(f)) {}

  // Answers the drain "done" whatever the callable answered: it must not
  // run twice.
  bool operator()() override {
    int32_t expected = queued;
    if (!state.compare_exchange_strong(expected, started, std::memory_order_acq_rel)) return true;
    if (fn) fn();
    {
      std::lock_guard<std::mutex> g(wait_lock);
      done.store(1, std::memory_order_release);
    }
    woken.notify_all();
    return true;
  }

  // Waits until the call ran or the deadline passed; true when it ran.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(wait_lock);
    return woken.wait_until(g, deadline, [this] { return is_done(); });
  }

  // The waiter's claim; true when the call will never run.
  bool withdraw() {
    int32_t expected = queued;
    return state.compare_exchange_strong(expected, withdrawn, std::memory_order_acq_rel);
  }

  bool is_done() const { return done.load(std::memory_order_acquire) != 0; }

  std::function<bool()> fn;
  std::atomic<int32_t> state{queued};
  std::atomic<int32_t> done{0};
  std::mutex wait_lock;
  std::condition_variable woken;

 protected:
  ~claimed_call() override = default;
};

bool same_posted(const posted_event& a, const event_behavior& b) {
  return a.type == b.type && a.target.ptr() == b.target.ptr() && a.source_element.ptr() == b.source_element.ptr() &&
         a.data == b.data && a.name == b.name && a.target_only == b.target_only;
}

bool belongs_to(view* v, element* el) { return el && el->get_view() == v; }

}  // namespace

bool view::post_functor(tool::handle<tool::functor> f, bool once) {
  if (!f) return false;
  tool::cs_guard g(lock);
  if (once && queued_functors.contains(f)) {
    schedule_updates();
    return false;
  }
  queued_functors.push(f);
  schedule_updates();
  return true;
}

bool view::call_in_ui_thread(std::function<bool()> fn) {
  if (!dispatcher || dispatcher->is_owner_thread()) return fn ? fn() : false;
  tool::handle<claimed_call> call(new claimed_call(std::move(fn)));
  post_functor(tool::handle<tool::functor>(call.ptr()), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(call_timeout);
  while (!call->wait_until(deadline)) {
    if (call->withdraw()) {
      call->fn = nullptr;  // never runs: drop what it captured now
      return false;
    }
    // The drain claimed it just now: it finishes without a deadline.
    call->wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
  }
  return true;
}

void view::post_function(std::function<bool()> fn, bool wait) {
  // The callable owns its captures (a wait may end before it runs); the
  // functor answers true once it ran, so the drain does not run it again.
  tool::handle<tool::function_functor> f(new tool::function_functor([fn = std::move(fn)]() {
    if (fn) fn();
    return true;
  }));
  post_functor(tool::handle<tool::functor>(f.ptr()), false);
  if (!wait) return;
  const int64_t deadline = clock_ms() + call_timeout;
  while (!f->is_done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (clock_ms() > deadline) break;
  }
}

// Second flag word: an editor's script "update" is running for the element.
constexpr uint32_t script_update_flag = 0x20000;

void view::post_event(const event_behavior& evt, bool once) {
  // A target-only event (a focus request) is no input change.
  switch (evt.target_only ? uint32_t(0) : evt.type) {
    case 2: case 4: case 6: case 13: {
      // An engine-made element, or an editor inside a script's "update"
      // (second flag word), raises no "input".
      if (evt.type == 4 && evt.target && ((evt.target->flags & EF_MANAGED_CHILDREN) || (evt.target->flags2 & script_update_flag)))
        return;
      // Text inputs, textareas and date inputs (their parts included) send
      // "change" once the edit is committed.
      if (evt.type == 4 || evt.type == 6)
        if (element* edited = committing_element(evt.target.ptr())) {
          note_uncommitted_edit(this, edited);
          break;
        }
      event_behavior change(evt);
      change.type = BEHAVIOR_CHANGE;
      send_event(change);
      if (change.type & event_cancelled) return;
      break;
    }
    default: break;
  }
  tool::handle<posted_event> copy(new posted_event(evt));
  copy->current_target = nullptr;
  tool::cs_guard g(lock);
  if (once)
    for (int32_t i = 0; i < posted_events.length(); ++i)
      if (same_posted(*posted_events[i], evt)) {
        posted_events.remove(i);
        break;
      }
  bool was_empty = posted_events.is_empty();
  posted_events.push(copy);
  if (was_empty) schedule_updates();
}

bool view::send_event(event_behavior& evt) {
  element* target = evt.target.ptr();
  if (!target) return dispatch_behavior_event(nullptr, evt, false);
  if (evt.bubbles()) {
    if (!dispatch_behavior_event(target, evt, false)) return false;
    // What a handled posted event changed may move elements under a
    // resting mouse.
    if (evt.is_posted()) post_recheck_hover(false);
    return true;
  }
  tool::handle<element> hold(target);
  if (element_behavior_event(target, evt)) evt.type |= event_handled;
  return evt.is_handled();
}

bool view::send_event_and_release(tool::handle<event_behavior> evt) {
  if (!evt) return false;
  return send_event(*evt);
}

void view::notify_visual_state(element* el, int32_t reason) {
  event_behavior evt(el, el, BEHAVIOR_VISUAL_STATUS_CHANGED, reason);
  post_event(evt, true);
}

bool view::dispatch_behavior_event(element* target, event_behavior& evt, bool first_enabled) {
  element* scope = focus_scope.ptr();
  if (scope && evt.bubbles() && target && !target->is_descendant_of(scope, true)) {
    if (dispatch_to(scope, evt, first_enabled)) return true;
  }
  return dispatch_to(target, evt, first_enabled);
}

namespace {

// The ancestors a bubbling event sinks through, held while it travels; a
// usual depth needs no heap block.
class ancestor_chain {
 public:
  ancestor_chain() = default;
  ancestor_chain(const ancestor_chain&) = delete;
  ancestor_chain& operator=(const ancestor_chain&) = delete;
  ~ancestor_chain() {
    for (int32_t i = 0; i < std::min(count_, inline_size); ++i) inline_[i]->release();
  }
  void push(element* e) {
    if (count_ < inline_size) {
      e->add_ref();
      inline_[count_] = e;
    } else {
      deeper_.push(tool::handle<element>(e));
    }
    ++count_;
  }
  int32_t length() const { return count_; }
  element* at(int32_t i) const { return i < inline_size ? inline_[i] : deeper_[i - inline_size].ptr(); }

 private:
  static constexpr int32_t inline_size = 24;
  element* inline_[inline_size];
  tool::array<tool::handle<element>> deeper_;
  int32_t count_ = 0;
};

}  // namespace

bool view::dispatch_to(element* target, event_behavior& evt, bool first_enabled) {
  tool::handle<element> hold(target);
  if (target && first_enabled) {
    target = element::first_enabled_in_chain(this, target);
    if (!target) return false;
    hold = target;
  }
  const bool bubbling = evt.bubbles();
  evt.type |= event_sinking;
  if (on_view_event(EVENT_GROUP_BEHAVIOR, evt)) evt.type |= event_handled;
  offer_to_view_behaviors(EVENT_GROUP_BEHAVIOR, evt);
  // Each element visited is held for its visit (by the chain, the target's
  // hold or the bubbling walk): the handlers' steps need not hold it again.
  if (belongs_to(this, target)) {
    if (bubbling) {
      ancestor_chain chain;
      for (element* p = target->owner_or_parent(this); belongs_to(this, p); p = p->owner_or_parent(this))
        chain.push(p);
      for (int32_t i = chain.length() - 1; i >= 0; --i) {
        element* e = chain.at(i);
        held_element visiting(e);
        if (element_behavior_event(e, evt)) evt.type |= event_handled;
      }
    }
    held_element visiting(target);
    if (element_behavior_event(target, evt)) evt.type |= event_handled;
  }
  evt.type &= ~event_sinking;
  if (target) {
    if (bubbling) {
      for (tool::handle<element> e(target); belongs_to(this, e.ptr()); e = e->owner_or_parent(this)) {
        held_element visiting(e.ptr());
        if (element_behavior_event(e.ptr(), evt)) evt.type |= event_handled;
      }
    } else {
      held_element visiting(target);
      if (element_behavior_event(target, evt)) evt.type |= event_handled;
    }
  }
  offer_to_view_behaviors(EVENT_GROUP_BEHAVIOR, evt);
  if (on_view_event(EVENT_GROUP_BEHAVIOR, evt)) evt.type |= event_handled;
  return evt.is_handled();
}

bool view::has_pending_calls() { return dispatcher && dispatcher->has_pending_work(); }

bool view::run_pending_calls() { return dispatcher ? dispatcher->process() : false; }

}  // namespace html
