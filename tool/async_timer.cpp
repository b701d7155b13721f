/*
 * Takes a one-shot libuv timer from arming to its close callback. Expiry and cancel both clear
 * armed_ and go through close_handle; uv_close completes later on the loop, so handle_open_ stays
 * true until on_handle_closed runs.
 */
#include "tool/async_timer.h"

namespace tool::async {

timer::timer(dispatch* owner, std::function<void()> fn) : entity(owner), fn_(std::move(fn)) {
  if (!owner) return;
  if (uv_timer_init(owner->loop_for_start(), &timer_) != 0) return;
  handle_open_ = true;
  timer_.data = this;
  armed_ = uv_timer_start(&timer_, &on_expired, timeout_ms, 0) == 0;
  // An initialised handle belongs to the loop even when starting it failed, so it must still be
  // closed.
  if (!armed_) close_handle();
}

bool timer::is_pending() const {
  const auto* h = reinterpret_cast<const uv_handle_t*>(&timer_);
  return armed_ && handle_open_ && uv_is_active(h) && !uv_is_closing(h);
}

void timer::cancel() {
  if (!is_pending()) return;
  armed_ = false;
  uv_timer_stop(&timer_);
  close_handle();
}

void timer::close_handle() {
  auto* h = reinterpret_cast<uv_handle_t*>(&timer_);
  // uv_close must not be called twice on one handle.
  if (handle_open_ && !uv_is_closing(h)) uv_close(h, &on_handle_closed);
}

void timer::on_expired(uv_timer_t* t) {
  auto* self = static_cast<timer*>(t->data);
  if (!self->armed_) return;
  self->armed_ = false;  // fires once
  self->fired_ = true;
  // Close before calling: the function may release the last reference.
  self->close_handle();
  if (self->fn_) self->fn_();
}

void timer::on_handle_closed(uv_handle_t* h) {
  auto* self = static_cast<timer*>(h->data);
  self->handle_open_ = false;
}

}  // namespace tool::async
