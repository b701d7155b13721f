// Posting and draining calls through the dispatch, against a plain locked
// queue of std::function; arming and cancelling timers, against raw libuv
// timers on the same loop.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "tool/async_dispatch.h"
#include "tool/async_timer.h"

using namespace tool;
using namespace tool::async;

static void dispatch_post_and_process(benchmark::State& state) {
  handle<dispatch> d = dispatch::current();
  const int batch = int(state.range(0));
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) d->post([&counter] { ++counter; });
    d->process();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(dispatch_post_and_process)->Arg(1)->Arg(64)->Arg(1024);

// Peer: the same work through a mutex-guarded deque drained by swapping.
static void std_queue_post_and_drain(benchmark::State& state) {
  std::mutex lock;
  std::deque<std::function<void()>> queue;
  const int batch = int(state.range(0));
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      std::lock_guard<std::mutex> g(lock);
      queue.emplace_back([&counter] { ++counter; });
    }
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard<std::mutex> g(lock);
      taken.swap(queue);
    }
    for (auto& f : taken) f();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(std_queue_post_and_drain)->Arg(1)->Arg(64)->Arg(1024);

// An empty process: the cost the UI thread pays on every idle step.
static void dispatch_idle_process(benchmark::State& state) {
  handle<dispatch> d = dispatch::current();
  for (auto _ : state) benchmark::DoNotOptimize(d->process());
}
BENCHMARK(dispatch_idle_process);

static void timer_arm_cancel_sweep(benchmark::State& state) {
  handle<dispatch> d = dispatch::current();
  const int batch = int(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      handle<timer> t(new timer(d.ptr(), [] {}));
      t->cancel();
    }
    d->process();  // close callbacks, then the sweep deletes them
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(timer_arm_cancel_sweep)->Arg(1)->Arg(64);

// Peer: raw libuv timers, initialised, started, stopped and closed.
static void uv_timer_arm_cancel_close(benchmark::State& state) {
  uv_loop_t loop;
  uv_loop_init(&loop);
  const int batch = int(state.range(0));
  std::vector<uv_timer_t> timers(static_cast<size_t>(batch));
  for (auto _ : state) {
    for (auto& t : timers) {
      uv_timer_init(&loop, &t);
      uv_timer_start(&t, [](uv_timer_t*) {}, 5000, 0);
      uv_timer_stop(&t);
      uv_close(reinterpret_cast<uv_handle_t*>(&t), nullptr);
    }
    uv_run(&loop, UV_RUN_NOWAIT);
  }
  uv_loop_close(&loop);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(uv_timer_arm_cancel_close)->Arg(1)->Arg(64);
