/*
 * Carries a task through libuv's pool: start queues it, work_callback executes it and
 * after_work_callback completes it. Both callbacks find the task through work_.data.
 */
#include "tool/async_task.h"

namespace tool::async {

task::task(dispatch* owner) : entity(owner) { work_.data = this; }

bool task::start() {
  if (started_ || done_ || !owner()) return false;
  started_ = true;
  add_ref();  // held by the running work until completion
  if (uv_queue_work(owner()->loop_for_start(), &work_, &work_callback, &after_work_callback) != 0) {
    done_ = true;
    release();
    return false;
  }
  return true;
}

void task::cancel() {
  if (done_) return;
  if (!started_) {
    done_ = true;
    return;
  }
  // When this succeeds, libuv still calls after_work_callback, with UV_ECANCELED, so done_ is set
  // there.
  uv_cancel(reinterpret_cast<uv_req_t*>(&work_));
}

void task::work_callback(uv_work_t* req) { static_cast<task*>(req->data)->execute(); }

void task::after_work_callback(uv_work_t* req, int status) {
  auto* self = static_cast<task*>(req->data);
  if (status == UV_ECANCELED)
    self->cancelled_ = true;
  else
    self->on_complete();
  self->unlink();
  self->done_ = true;
  // Comes last, since dropping this reference may destroy the task.
  self->release();
}

}  // namespace tool::async
