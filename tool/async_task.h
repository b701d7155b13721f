#pragma once

#include "tool/async_dispatch.h"

namespace tool::async {

// Work run once on libuv's thread pool (`execute`), then completed once on
// the dispatch's thread (`on_complete`). The running work holds one
// reference to the task, so a started task lives until it has completed.
class task : public entity {
 public:
  // Queues `execute` on the thread pool. Returns false, and leaves the task
  // done, when libuv refuses to queue it or the task was started before.
  [[nodiscard]] bool start();

  // Cancels work that has not started yet (libuv refuses once a pool thread
  // has taken it); a task never started is simply done.
  void cancel() override;
  bool is_pending() const override { return !done_; }
  bool is_done() const override { return done_; }
  // True when the work was cancelled before it ran.
  bool was_cancelled() const { return cancelled_; }

 protected:
  explicit task(dispatch* owner);
  ~task() override = default;

  // The work, on a pool thread.
  virtual void execute() = 0;
  // On the dispatch's thread after `execute`; not called when the work was
  // cancelled before it ran.
  virtual void on_complete() {}

 private:
  static void work_callback(uv_work_t* req);
  static void after_work_callback(uv_work_t* req, int status);

  uv_work_t work_{};
  bool started_ = false;
  bool done_ = false;
  bool cancelled_ = false;
};

}  // namespace tool::async
