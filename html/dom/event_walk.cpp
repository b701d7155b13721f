#include "html/dom/event_walk.h"

#include "html/dom/ctl.h"
#include "tool/array.h"

namespace html {

namespace {

// Behaviors detached while a walk is open on this thread.
thread_local tool::array<tool::handle<ctl>> parked_behaviors;

}  // namespace

void behavior_walk::park(tool::handle<ctl>& dropped) {
  if (!is_open() || !dropped) return;
  parked_behaviors.push(std::move(dropped));
  has_parked_ = true;
}

void behavior_walk::release_parked() {
  // Releasing may run code that opens and closes walks: the list is taken
  // first, and what those walks park is released by them.
  has_parked_ = false;
  tool::array<tool::handle<ctl>> released = std::move(parked_behaviors);
}

}  // namespace html
