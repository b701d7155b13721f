/*
 * Tests the dispatcher each thread has and the tasks and timers linked to it. Work may run on pool
 * threads, but posted calls and completions run on the owning thread when it calls process(), so
 * the tests pump the dispatcher with run_until() until a condition holds. An entity stays in the
 * dispatcher's ring until it is done, and tests wait for that before returning, since a leftover
 * would disturb the entity counts of later ones. tasks_alive shows when a probe_task is really
 * deleted.
 */
#include "tool/async_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/tool/loopback_server.h"
#include "tool/async_task.h"
#include "tool/async_timer.h"

using namespace tool;
using namespace tool::async;
using test_support::run_until;

namespace {

// Atomic because one test creates its task on a thread of its own. Tests compare it with the value
// they found at their start.
std::atomic<int> tasks_alive{0};

// Records where its two halves ran; `gate` (when given) holds execute back.
class probe_task : public task {
 public:
  probe_task(dispatch* d, std::atomic<bool>* gate = nullptr) : task(d), gate_(gate) { ++tasks_alive; }
  // Plain fields, though execute() writes one on a pool thread: tests read them only after
  // is_done() has been seen on the owner.
  std::thread::id executed_on, completed_on;
  int completions = 0;

 protected:
  // Protected, so a task can be neither a local variable nor deleted directly; it goes when its
  // last reference does.
  ~probe_task() override { --tasks_alive; }
  void execute() override {
    while (gate_ && !gate_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    executed_on = std::this_thread::get_id();
  }
  void on_complete() override {
    completed_on = std::this_thread::get_id();
    ++completions;
  }

 private:
  std::atomic<bool>* gate_;
};

}  // namespace

TEST(async_dispatch, idle_process_answers_false) {
  handle<dispatch> d = dispatch::current();
  EXPECT_FALSE(d->process());
  EXPECT_FALSE(d->has_pending_work());
  EXPECT_EQ(d->entity_count(), 0);
}

TEST(async_dispatch, one_per_thread) {
  handle<dispatch> here = dispatch::current();
  EXPECT_EQ(dispatch::current(), here);
  dispatch* there = nullptr;
  // Only the address is kept, as that dispatcher may be gone once its thread ends. It must not be
  // dereferenced.
  std::thread([&] { there = dispatch::current().ptr(); }).join();
  EXPECT_NE(there, here.ptr());
}

TEST(async_dispatch, posted_calls_run_on_the_owner_at_next_process) {
  handle<dispatch> d = dispatch::current();
  std::vector<int> order;
  std::thread::id ran_on;
  std::thread poster([&] {
    d->post([&] { order.push_back(1); });
    d->post([&] {
      order.push_back(2);
      ran_on = std::this_thread::get_id();
      // Posted while the queue runs: waits for the next process.
      d->post([&] { order.push_back(3); });
    });
  });
  poster.join();
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(d->has_pending_work());
  // The first process() runs the calls queued before it began and answers true because the nested
  // post left a third. The next one runs that and answers false.
  EXPECT_TRUE(d->process());  // the call posted meanwhile is still queued
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_FALSE(d->process());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(async_dispatch, waiting_poster_is_released_after_its_call) {
  handle<dispatch> d = dispatch::current();
  std::atomic<bool> ran{false}, released{false};
  std::thread poster([&] {
    EXPECT_TRUE(d->post_and_wait([&] { ran = true; }));
    EXPECT_TRUE(ran.load());
    released = true;
  });
  // Must come before join(): the poster is blocked until this thread runs its call, so joining
  // first would hang both.
  ASSERT_TRUE(run_until(*d, [&] { return released.load(); }));
  poster.join();
  // On the owning thread the call runs at once.
  bool here = false;
  EXPECT_TRUE(d->post_and_wait([&] { here = true; }));
  EXPECT_TRUE(here);
}

TEST(async_dispatch, posting_to_an_ended_thread_fails) {
  // The handle keeps the dispatcher object alive past its thread, so posting to it is still valid
  // and can report failure.
  handle<dispatch> d;
  std::thread([&] { d = dispatch::current(); }).join();
  EXPECT_FALSE(d->post([] {}));
  EXPECT_FALSE(d->post_and_wait([] {}));
}

TEST(async_task, executes_on_the_pool_and_completes_on_the_owner) {
  handle<dispatch> d = dispatch::current();
  handle<probe_task> t(new probe_task(d.ptr()));
  // Constructing the task links it to the dispatcher, before start() is called.
  EXPECT_EQ(d->entity_count(), 1);
  ASSERT_TRUE(t->start());
  // A task can be started only once; the second call is refused and the first goes on, as the
  // single completion shows.
  EXPECT_FALSE(t->start());
  EXPECT_TRUE(t->is_pending());
  ASSERT_TRUE(run_until(*d, [&] { return t->is_done(); }));
  EXPECT_NE(t->executed_on, std::this_thread::get_id());
  EXPECT_EQ(t->completed_on, std::this_thread::get_id());
  EXPECT_EQ(t->completions, 1);
  EXPECT_EQ(d->entity_count(), 0);  // completion unlinks it
  EXPECT_EQ(t->ref_count(), 1);     // the running work's reference is gone
}

TEST(async_task, released_while_running_is_deleted_after_completion) {
  handle<dispatch> d = dispatch::current();
  std::atomic<bool> gate{false};
  int before = tasks_alive;
  {
    handle<probe_task> t(new probe_task(d.ptr(), &gate));
    ASSERT_TRUE(t->start());
  }
  // The gate holds execute() back, so the task cannot have completed when its only handle goes.
  // Opening the gate then lets the work finish and drop the last reference.
  EXPECT_EQ(tasks_alive, before + 1);  // the work holds it
  gate = true;
  ASSERT_TRUE(run_until(*d, [&] { return tasks_alive == before; }));
}

TEST(async_task, queued_work_can_be_cancelled) {
  handle<dispatch> d = dispatch::current();
  // Occupy every pool thread (4 unless the environment says otherwise) so
  // that the last task is still queued.
  int pool_size = 4;
  // The size is kept within 1 to 1024, and text that is not a number reads as 0 and becomes 1. Too
  // few blockers would leave a thread free to run the task meant to stay queued.
  if (const char* env = std::getenv("UV_THREADPOOL_SIZE")) pool_size = std::max(1, std::min(1024, std::atoi(env)));
  std::atomic<bool> gate{false};
  std::vector<handle<probe_task>> blockers;
  for (int i = 0; i < pool_size; ++i) {
    blockers.emplace_back(new probe_task(d.ptr(), &gate));
    ASSERT_TRUE(blockers.back()->start());
  }
  handle<probe_task> queued(new probe_task(d.ptr()));
  ASSERT_TRUE(queued->start());
  // Cancelled while the gate is still shut, so no pool thread can have picked the task up. It
  // still becomes done, but on_complete() is not called.
  queued->cancel();
  gate = true;
  ASSERT_TRUE(run_until(*d, [&] {
    for (auto& b : blockers)
      if (!b->is_done()) return false;
    return queued->is_done();
  }));
  EXPECT_TRUE(queued->was_cancelled());
  EXPECT_EQ(queued->completions, 0);
}

// No work holds a task that was never started, so releasing the handle must be enough to unlink
// and delete it.
TEST(async_task, never_started_task_is_done_when_released) {
  handle<dispatch> d = dispatch::current();
  int before = tasks_alive;
  { handle<probe_task> t(new probe_task(d.ptr())); }
  d->process();
  EXPECT_EQ(tasks_alive, before);
  EXPECT_EQ(d->entity_count(), 0);
}

TEST(async_timer, cancelled_timer_never_fires_and_is_swept) {
  handle<dispatch> d = dispatch::current();
  bool fired = false;
  handle<timer> t(new timer(d.ptr(), [&] { fired = true; }));
  EXPECT_TRUE(t->is_pending());
  EXPECT_TRUE(d->has_pending_work());
  t->cancel();
  // A second cancel is allowed and changes nothing.
  t->cancel();
  EXPECT_FALSE(t->is_pending());
  // Cancelling ends is_pending() at once, but is_done() turns true only after the dispatcher has
  // been pumped.
  ASSERT_TRUE(run_until(*d, [&] { return t->is_done(); }));
  EXPECT_FALSE(fired);
  d->process();
  EXPECT_EQ(d->entity_count(), 0);
  EXPECT_FALSE(d->has_pending_work());
}

// Releasing the last handle of an armed timer cancels it, but the object lives on until the
// dispatcher is pumped. The weak handle observes this without keeping the timer alive.
TEST(async_timer, released_armed_timer_is_cancelled_and_deleted) {
  handle<dispatch> d = dispatch::current();
  bool fired = false;
  weak_handle<timer> watch;
  {
    handle<timer> t(new timer(d.ptr(), [&] { fired = true; }));
    watch = t;
  }
  EXPECT_TRUE(watch.ptr() != nullptr);  // closing: the sweep deletes it
  ASSERT_TRUE(run_until(*d, [&] { return watch.ptr() == nullptr; }));
  EXPECT_FALSE(fired);
}

TEST(async_entity, find_entity_walks_the_ring_in_order) {
  handle<dispatch> d = dispatch::current();
  handle<timer> a(new timer(d.ptr(), [] {}));
  handle<timer> b(new timer(d.ptr(), [] {}));
  // The walk starts at the entity linked first and stops at the first match, so a predicate that
  // accepts everything finds a, and one that refuses a finds b.
  EXPECT_EQ(d->find_entity([](entity*) { return true; }), a.ptr());
  EXPECT_EQ(d->find_entity([&](entity* e) { return e != a.ptr(); }), b.ptr());
  EXPECT_EQ(d->find_entity([](entity*) { return false; }), nullptr);
  a->cancel();
  b->cancel();
  ASSERT_TRUE(run_until(*d, [&] { return a->is_done() && b->is_done(); }));
}

// The thread ends without ever calling process(). By the time join() returns, the unowned timer
// must not have fired and the started task must have been deleted.
TEST(async_dispatch, thread_end_cancels_what_is_pending) {
  std::atomic<int> fired{0};
  int before = tasks_alive;
  std::thread([&] {
    handle<dispatch> d = dispatch::current();
    new timer(d.ptr(), [&] { ++fired; });  // owned by nobody: the ring keeps it
    handle<probe_task> t(new probe_task(d.ptr()));
    ASSERT_TRUE(t->start());
  }).join();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(tasks_alive, before);
}

namespace {
// At namespace scope so that the wake handler can reach it without a capture.
std::atomic<int> wakes{0};
}

TEST(async_dispatch, starting_work_and_posting_wake_the_owner) {
  handle<dispatch> d = dispatch::current();
  set_wake_handler([] { ++wakes; });
  int before = wakes;
  handle<timer> t(new timer(d.ptr(), [] {}));
  // Creating a timer arms it and wakes the owner once; the post below adds exactly one more.
  EXPECT_EQ(wakes, before + 1);
  d->post([] {});
  EXPECT_EQ(wakes, before + 2);
  // Removed before the cleanup, so nothing in this test or a later one calls the handler again.
  set_wake_handler(nullptr);
  t->cancel();
  // Waits for the posted call as well as the timer, so the next user of this thread's dispatcher
  // finds it idle.
  ASSERT_TRUE(run_until(*d, [&] { return t->is_done() && !d->has_pending_work(); }));
}
