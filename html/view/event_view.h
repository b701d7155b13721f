#pragma once

#include <cstdint>
#include <functional>

#include "html/dom/event.h"
#include "tool/functor.h"
#include "tool/resource.h"

namespace tool::async {
class dispatch;
}

namespace html {

class event_view;
class event_element;

// The key and mouse slots shared by a view's own handler and the behaviors
// of its chain. Each answers whether it handled the event.
class event_handler {
 public:
  virtual bool on_key(event_view&, event_element*, key_event&) { return false; }
  virtual bool on_mouse(event_view&, event_element*, mouse_event&) { return false; }

 protected:
  ~event_handler() = default;
};

// A view-level behavior: one link of the view's behavior chain, asked about
// the event groups it subscribes to.
class view_behavior : public virtual tool::resource, public event_handler {
 public:
  enum : uint32_t { subscribes_mouse = 0x1, subscribes_keys = 0x2 };

  uint32_t subscriptions = 0;
  tool::handle<view_behavior> next;

 protected:
  ~view_behavior() override = default;
};

// What the event routes need of an element; the document model's element
// implements it.
class event_element : public virtual tool::resource {
 public:
  // The view the element belongs to, or null.
  virtual event_view* get_view() const = 0;
  // The parent in the event chain (a popup's owner for a popup root).
  virtual event_element* owner_element() const = 0;
  virtual bool is_descendant_of(const event_element* ancestor, bool counting_itself) const = 0;
  virtual bool on_key_default(event_view& view, key_event& evt) = 0;
  // This element when enabled, else its lowest enabled ancestor; null when
  // the whole chain is disabled.
  virtual event_element* first_enabled_in_chain() = 0;

 protected:
  ~event_element() override = default;
};

// What the window table, the broadcasts and the event routes need of a view;
// the view of the view layer implements it. The view is its own handler.
class event_view : public virtual tool::resource, public event_handler {
 public:
  // How long call_in_ui_thread waits for another thread, and its poll step.
  static constexpr int64_t call_timeout_us = 20'000'000;
  static constexpr int call_poll_ms = 1;

  // Queues a copy of the event; with `unique` an equal pending event of this
  // view is removed first.
  virtual void post_event(const event& evt, bool unique) = 0;
  // Delivers the event at once; answers whether it was handled.
  virtual bool send_event(event& evt) = 0;
  // Queues a functor to run on the view's thread (see the view layer).
  virtual bool post_functor(tool::handle<tool::functor> f, bool once) = 0;
  // The dispatch of the view's thread, or null.
  virtual tool::async::dispatch* get_dispatch() const = 0;

  // On the view's thread runs `fn` at once and answers its result.
  // Elsewhere posts it as a functor and polls its done flag every 1 ms:
  // true once it has run, false after 20 s without a run.
  virtual bool call_in_ui_thread(std::function<bool()> fn);

  virtual view_behavior* first_behavior() const = 0;
  virtual event_element* root_element() const = 0;
  // The element that captures input (weak in the view), or null.
  virtual event_element* event_root() const = 0;
  // The view's mouse passes over the element chain (stop element or null);
  // each answers the handled bit.
  virtual bool sink_mouse_event(event_element* el, event_element* stop, mouse_event& evt) = 0;
  virtual bool bubble_mouse_event(event_element* el, event_element* stop, mouse_event& evt) = 0;

 protected:
  ~event_view() override = default;
};

}  // namespace html
