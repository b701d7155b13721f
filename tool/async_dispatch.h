#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "tool/array.h"
#include "tool/l2elem.h"
#include "tool/mutex.h"
#include "tool/resource.h"

namespace tool::async {

class dispatch;

// One asynchronous operation started on a dispatch's thread: a task, a timer
// or a connection. It is linked into its dispatch's ring from construction
// and lives while referenced or while its operation runs; a finished,
// unreferenced entity is deleted by the next sweep.
class entity : public virtual resource, public l2elem<entity> {
 public:
  entity(const entity&) = delete;
  entity& operator=(const entity&) = delete;

  // Stops the pending operation; its callbacks may still come (cancelled).
  virtual void cancel() = 0;
  // The operation is still running.
  virtual bool is_pending() const = 0;
  // The operation has finished, delivered its callbacks, and libuv no longer
  // refers to the entity's memory.
  virtual bool is_done() const = 0;
  virtual bool is_referenced() const { return ref_count() > 0; }

  // The dispatch the entity was started on; null for a ring head, and null
  // once that dispatch has been finalised.
  dispatch* owner() const { return owner_; }

  // At zero references: a pending operation is cancelled; a done entity is
  // finalised and deleted unless a ring still links it (the sweep deletes
  // it then). An entity that is not done yet is left to its completion and
  // the next sweep.
  void final_release() override;

 protected:
  // Links the new entity at the end of `owner`'s ring; a null owner makes a
  // ring head.
  explicit entity(dispatch* owner);
  ~entity() override = default;

 private:
  friend class dispatch;
  dispatch* owner_;
};

// The head of a dispatch's ring: never pending, always done, never deleted
// by the sweep.
class root_entity final : public entity {
 public:
  root_entity() : entity(nullptr) {}
  ~root_entity() override = default;
  void cancel() override {}
  bool is_pending() const override { return false; }
  bool is_done() const override { return true; }
};

// Called to make the UI thread's message loop run its idle step (and with it
// `dispatch::process`) soon; the view layer installs it. Null does nothing.
using wake_handler = void (*)();
void set_wake_handler(wake_handler handler);
void wake_owner_thread();

// The per-thread asynchronous I/O dispatch: a libuv loop, a lock-guarded
// queue of calls posted from other threads, and the ring of operations
// started on the thread. The owning thread never blocks in the loop: it calls
// `process` when idle, which runs the posted calls and then at most 16
// non-waiting passes of the loop.
class dispatch : public resource {
 public:
  // Most non-waiting loop passes one `process` runs.
  static constexpr int max_loop_passes = 16;
  // Loop-close retries when finalising, and the pause between them.
  static constexpr int close_retries = 16;
  static constexpr int close_retry_ms = 20;

  // The calling thread's dispatch, created on first use. The thread keeps
  // one reference until it ends.
  static handle<dispatch> current();

  // Runs the posted calls (in posting order; calls posted meanwhile wait for
  // the next process), then the loop without waiting, at most 16 passes,
  // then sweeps. Answers true while work remains: live handles, requests,
  // closing handles or posted calls.
  bool process();

  // The same test as `process`'s answer, running nothing.
  bool has_pending_work();

  // The first entity of the ring, in ring order, for which `pred` is true.
  entity* find_entity(const std::function<bool(entity*)>& pred);

  // Drops finished entities: referenced ones are unlinked (their last
  // release deletes them), unreferenced ones are deleted.
  void sweep();

  // The loop on which a new operation starts; wakes the UI thread first so
  // that its idle step runs the loop soon.
  uv_loop_t* loop_for_start();
  uv_loop_t* loop() { return loop_; }

  // True when the calling thread owns this dispatch.
  bool is_owner_thread() const;

  // Queues `call` to run on the owning thread at its next `process`.
  // Returns false (and drops the call) once the owning thread has ended.
  bool post(std::function<void()> call);
  // The same, then waits until the call has run. On the owning thread the
  // call runs at once. Returns false when the owning thread has ended.
  bool post_and_wait(std::function<void()> call);

  // Number of entities in the ring (the head not counted).
  int32_t entity_count() const;

 protected:
  dispatch();
  ~dispatch() override;
  // Clears the thread's slot, cancels what is pending, stops and closes the
  // loop (retrying while libuv reports it busy) and sweeps.
  void finalize() override;

 private:
  friend class entity;
  struct call_record;
  struct thread_slot;

  void link(entity* e);
  void owner_thread_ended();

  uv_loop_t* loop_ = nullptr;
  std::thread::id owner_id_;
  mutex lock_;
  bool owner_gone_ = false;  // guarded by lock_
  root_entity ring_;
  array<handle<call_record>> calls_;     // guarded by lock_
  array<handle<call_record>> draining_;  // the owner's spare block for process
};

}  // namespace tool::async
