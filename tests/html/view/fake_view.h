/*
 * Provides fake elements, behaviors, views and events for testing event routes without a real
 * document. The elements, behaviors and views append a word to one shared log when a route calls
 * their handlers, so a test can compare a whole visit order at once. They hold that log by
 * reference, so it must outlive them. Their answers come from public fields that the test sets
 * beforehand. Functors posted to a view are only collected, and run when the test asks for it.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "html/view/event_view.h"
#include "tool/async_dispatch.h"

namespace test_support {

// A log shared by the fakes: each handler that is asked appends a word.
using call_log = std::vector<std::string>;

// An element of a small fake tree: a name, an owner, a view, an enabled
// flag, and whether its key default answers true.
class fake_element : public html::event_element {
 public:
  fake_element(const char* name, call_log& log, html::event_view* view, fake_element* owner = nullptr)
      : name(name), view_(view), owner_(owner), log_(log) {}

  std::string name;
  bool enabled = true;
  bool handles_keys = false;
  html::event_view* view_;
  fake_element* owner_;

  html::event_view* get_view() const override { return view_; }
  html::event_element* owner_element() const override { return owner_; }
  bool is_descendant_of(const html::event_element* ancestor, bool counting_itself) const override {
    // The flag decides whether the walk up the owners starts at this element or one above it. A
    // null ancestor gives false, because the loop ends before comparing null.
    for (const fake_element* e = counting_itself ? this : owner_; e; e = e->owner_)
      if (e == ancestor) return true;
    return false;
  }
  bool on_key_default(html::event_view&, html::key_event& evt) override {
    log_.push_back(name + (evt.is_sinking() ? ":sink" : ":bubble"));
    return handles_keys;
  }
  html::event_element* first_enabled_in_chain() override {
    // The lowest element that is enabled and has no disabled ancestor.
    std::vector<fake_element*> chain;
    for (fake_element* e = this; e; e = e->owner_) chain.push_back(e);
    // chain[0] is this element and the last entry is the topmost owner. For input > form > root
    // with form disabled, i = 0 and i = 1 both fail on form, and i = 2 returns root. A disabled
    // top element makes each start fail, which gives null.
    for (size_t i = 0; i < chain.size(); ++i) {
      bool all_enabled = true;
      for (size_t j = i; j < chain.size(); ++j) all_enabled &= chain[j]->enabled;
      if (all_enabled) return chain[i];
    }
    return nullptr;
  }

 private:
  call_log& log_;
};

class fake_behavior : public html::view_behavior {
 public:
  fake_behavior(const char* name, call_log& log, uint32_t subs, bool answer = false)
      : name(name), answer(answer), log_(log) {
    // An inherited member cannot appear in the initializer list, so it is assigned here. The
    // handlers below do not check it; leaving out unsubscribed behaviors is up to the caller.
    subscriptions = subs;
  }
  std::string name;
  bool answer;
  html::event_element* last_target = nullptr;
  bool on_key(html::event_view&, html::event_element* t, html::key_event&) override {
    log_.push_back(name + ":key");
    last_target = t;
    return answer;
  }
  bool on_mouse(html::event_view&, html::event_element* t, html::mouse_event&) override {
    log_.push_back(name + ":mouse");
    last_target = t;
    return answer;
  }

 private:
  call_log& log_;
};

// A view that logs what the routes ask of it. Functors posted to it run
// when `run_functors` is called (on whatever thread calls it).
class fake_view : public html::event_view {
 public:
  fake_view(const char* name, call_log& log) : name(name), log_(log) {}

  std::string name;
  bool handles = false;       // answer of the view's own handler and send_event
  tool::handle<fake_element> root, event_root_el;
  tool::handle<fake_behavior> behaviors;
  tool::handle<tool::async::dispatch> owner_dispatch;
  std::vector<tool::handle<tool::functor>> functors;
  // Guards functors alone, since posting and running may happen on different threads.
  std::mutex functor_lock;
  int posted = 0, sent = 0;
  bool last_post_unique = false;

  // Counts and logs the post but does not keep the event, so nothing is delivered later.
  void post_event(const html::event&, bool unique) override {
    ++posted;
    last_post_unique = unique;
    log_.push_back(name + ":post");
  }
  // Leaves no log entry, unlike post_event; tests have to look at sent.
  bool send_event(html::event&) override {
    ++sent;
    return handles;
  }
  bool post_functor(tool::handle<tool::functor> f, bool) override {
    std::lock_guard<std::mutex> g(functor_lock);
    functors.push_back(f);
    return true;
  }
  void run_functors() {
    // The list is swapped out under the lock and run after the lock is released. A functor that
    // posts another one therefore does not deadlock on the mutex, and the new one waits for the
    // next call.
    std::vector<tool::handle<tool::functor>> taken;
    {
      std::lock_guard<std::mutex> g(functor_lock);
      taken.swap(functors);
    }
    for (auto& f : taken) (*f)();
  }
  tool::async::dispatch* get_dispatch() const override { return owner_dispatch.ptr(); }
  html::view_behavior* first_behavior() const override { return behaviors.ptr(); }
  html::event_element* root_element() const override { return root.ptr(); }
  html::event_element* event_root() const override { return event_root_el.ptr(); }
  bool on_key(html::event_view&, html::event_element*, html::key_event&) override {
    log_.push_back(name + ":key");
    return handles;
  }
  bool on_mouse(html::event_view&, html::event_element*, html::mouse_event&) override {
    log_.push_back(name + ":mouse");
    return handles;
  }
  bool sink_mouse_event(html::event_element* el, html::event_element*, html::mouse_event&) override {
    // The cast is unchecked, so elements routed through this view must be fake_element objects.
    log_.push_back("sink:" + static_cast<fake_element*>(el)->name);
    return false;
  }
  bool bubble_mouse_event(html::event_element* el, html::event_element*, html::mouse_event&) override {
    log_.push_back("bubble:" + static_cast<fake_element*>(el)->name);
    return false;
  }

 private:
  call_log& log_;
};

struct fake_key_event : html::key_event {
  explicit fake_key_event(bool bubbles = true) : html::key_event(nullptr, 0, 0, 0), bubbles_(bubbles) {}
  bool bubbles() const override { return bubbles_; }
  // Copies the derived object, so a clone keeps the bubbling choice made at construction.
  tool::handle<html::event> clone() const override { return tool::handle<html::event>(new fake_key_event(*this)); }
  bool bubbles_;
};

struct fake_mouse_event : html::mouse_event {
  fake_mouse_event() : html::mouse_event(nullptr, 0) {}
};

}  // namespace test_support
