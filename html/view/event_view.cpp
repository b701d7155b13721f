/*
 * Runs a function on the view's thread for a caller on another thread by queueing it and waiting
 * for its done flag.
 */
#include "html/view/event_view.h"

#include <chrono>
#include <thread>

#include "tool/async_dispatch.h"

namespace html {

bool event_view::call_in_ui_thread(std::function<bool()> fn) {
  // Without a dispatch the call is posted too, just as from a foreign thread.
  tool::async::dispatch* d = get_dispatch();
  if (d && d->is_owner_thread()) return fn();

  tool::handle<tool::function_functor> call(new tool::function_functor(std::move(fn)));
  post_functor(tool::handle<tool::functor>(call.ptr()), false);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  while (!call->is_done()) {
    if (clock::now() - start >= std::chrono::microseconds(call_timeout_us)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(call_poll_ms));
  }
  return true;
}

}  // namespace html
