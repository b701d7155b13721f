#pragma once

#include <functional>

#include "tool/async_dispatch.h"

namespace tool::async {

// A one-shot timer: armed for 5000 ms at construction, it calls its function
// once on the dispatch's thread unless cancelled first. Its libuv handle is
// closed after it fires, so the timer's memory can be freed safely.
class timer : public entity, public weakable {
 public:
  static constexpr uint64_t timeout_ms = 5000;

  // Arms the timer on `owner`'s loop. Without an owner the timer is done and
  // never fires.
  timer(dispatch* owner, std::function<void()> fn);

  // When armed: disarms and closes the handle.
  void cancel() override;
  bool is_pending() const override;
  // The handle is closed (or was never opened): libuv no longer refers to
  // the timer.
  bool is_done() const override { return !handle_open_; }
  bool has_fired() const { return fired_; }

 protected:
  ~timer() override = default;

 private:
  static void on_expired(uv_timer_t* t);
  static void on_handle_closed(uv_handle_t* h);
  void close_handle();

  uv_timer_t timer_{};
  std::function<void()> fn_;
  bool armed_ = false;        // started and neither fired nor cancelled
  bool handle_open_ = false;  // initialised and not yet through its close callback
  bool fired_ = false;
};

}  // namespace tool::async
