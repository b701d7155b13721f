#pragma once
// Keeping the objects of an event walk alive without a count pair per step.
//
// A walk over an element's behaviors steps by plain pointers while a
// `behavior_walk` is open on the thread: a behavior detached meanwhile (by
// itself or by another handler) is parked, not released, until the
// outermost walk closes, so neither the running behavior nor the successor
// the walk read before the call can be freed under it.
//
// An event pass that holds every element it visits for the whole pass marks
// the element it is visiting with `held_element`; the steps of the pass then
// skip holding that element again.

#include <cstdint>

#include "tool/resource.h"

namespace html {

class ctl;
class element;

class behavior_walk {
 public:
  behavior_walk() { ++depth_; }
  ~behavior_walk() {
    if (--depth_ == 0 && has_parked_) release_parked();
  }
  behavior_walk(const behavior_walk&) = delete;
  behavior_walk& operator=(const behavior_walk&) = delete;

  // Whether a walk is open on this thread.
  static bool is_open() { return depth_ > 0; }
  // Takes the link a detach drops when a walk is open (the object then
  // lives until the outermost walk closes); otherwise leaves it.
  static void park(tool::handle<ctl>& dropped);

 private:
  static void release_parked();
  static inline thread_local int32_t depth_ = 0;
  static inline thread_local bool has_parked_ = false;
};

class held_element {
 public:
  explicit held_element(element* el) : previous_(current_) { current_ = el; }
  ~held_element() { current_ = previous_; }
  held_element(const held_element&) = delete;
  held_element& operator=(const held_element&) = delete;

  // Whether the running pass holds `el` for as long as the caller runs.
  static bool is_held(const element* el) { return el && el == current_; }

 private:
  element* previous_;
  static inline thread_local element* current_ = nullptr;
};

}  // namespace html
