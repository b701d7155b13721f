// The view's queues: update requests, posted events and functors, and the
// animation tick; standard containers doing the same bookkeeping are the
// peers.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "html/view/init_engine.h"
#include "html/dom/animation.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/test_view.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

using tool::handle;

// Fixture for the view benchmarks: one document of n childless DIVs attached to a view. The
// handles in els let a benchmark reach each element without searching the tree, and the destructor
// detaches the document while all three members still exist.
struct view_with_elements {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"bench:doc"));
  std::vector<handle<html::element>> els;
  explicit view_with_elements(int n) {
    v->set_document(doc.ptr());
    for (int i = 0; i < n; ++i) {
      els.push_back(html::element::create(html::TAG_DIV));
      doc->append_child(els.back().ptr(), v.ptr());
    }
    // Work queued by building the tree is run here, in the constructor, so it stays out of the
    // caller's timed loop.
    v->pump();
    v->updates.run(v.ptr());
  }
  ~view_with_elements() { v->set_document(nullptr); }
};

void view_add_to_update_repeated(benchmark::State& state) {
  view_with_elements w(1);
  html::element* el = w.els[0].ptr();
  // Nothing runs or clears the queue between iterations, so after the first one this times a
  // repeated request for the same element and mode.
  for (auto _ : state) benchmark::DoNotOptimize(w.v->add_to_update(el, 4));
}
BENCHMARK(view_add_to_update_repeated);

void peer_unordered_map_raise_mode(benchmark::State& state) {
  std::unordered_map<const void*, int> items;
  int dummy = 0;
  for (auto _ : state) {
    int& m = items[&dummy];
    // A new entry starts at 0 and is raised to 4 once; later iterations only look it up and
    // compare.
    if (m < 4) m = 4;
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(peer_unordered_map_raise_mode);

void view_100k_requests_over_10k_elements(benchmark::State& state) {
  view_with_elements w(10000);
  for (auto _ : state) {
    {
      // The inner braces end the batch before the items are cleared below.
      html::update_queue::batch b(w.v.ptr(), nullptr, true, false);
      // Ten rounds over 10,000 elements make the 100,000 requests. The modes run 2, 3, 4, 5, 2, 3,
      // 4, 5, 2, 3, so no request after the fourth round asks for more than an earlier one did.
      for (int round = 0; round < 10; ++round)
        for (auto& el : w.els) w.v->add_to_update(el.ptr(), 2 + round % 4);
    }
    // Dropped without being run, so the next iteration starts with no items left over.
    w.v->updates.items.clear();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(view_100k_requests_over_10k_elements)->Unit(benchmark::kMillisecond);

void peer_100k_requests_unordered_map(benchmark::State& state) {
  std::vector<int> els(10000);
  for (auto _ : state) {
    // Built and destroyed inside the timed iteration, so node allocation and release count. The
    // addresses of the ints serve as keys, which holds because the vector is never resized.
    std::unordered_map<const void*, int> items;
    for (int round = 0; round < 10; ++round)
      for (auto& el : els) {
        int& m = items[&el];
        if (m < 2 + round % 4) m = 2 + round % 4;
      }
    benchmark::DoNotOptimize(items.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(peer_100k_requests_unordered_map)->Unit(benchmark::kMillisecond);

view_with_elements* shared_view = nullptr;

void view_post_event_threads(benchmark::State& state) {
  if (state.thread_index() == 0) shared_view = new view_with_elements(1);
  html::element* el = nullptr;
  for (auto _ : state) {
    // Read inside the loop because the library holds all threads at its start until each has
    // arrived; before that, thread 0 may not have set the pointer yet.
    el = shared_view->els[0].ptr();
    shared_view->v->post_event(html::event_behavior(el, el, html::BEHAVIOR_CUSTOM, 0), false);
  }
  // All threads have left the loop by now, so no one posts while thread 0 processes the queue and
  // deletes the view.
  if (state.thread_index() == 0) {
    shared_view->v->closing = 1;
    shared_view->v->process_posted(false);
    shared_view->v->closing = 255;
    delete shared_view;
    shared_view = nullptr;
  }
}
// Wall-clock time, since time spent blocked on a lock does not show up as CPU time.
BENCHMARK(view_post_event_threads)->Threads(4)->UseRealTime();

std::mutex peer_lock;
std::vector<std::unique_ptr<int>> peer_events;

void peer_mutex_vector_push_threads(benchmark::State& state) {
  for (auto _ : state) {
    // Allocated before the lock is taken, so the lock covers only the push and any growth of the
    // vector.
    auto e = std::make_unique<int>(1);
    std::lock_guard<std::mutex> g(peer_lock);
    peer_events.push_back(std::move(e));
  }
  if (state.thread_index() == 0) {
    std::lock_guard<std::mutex> g(peer_lock);
    // The vector is global and outlives the run, so it is emptied for the next one; its capacity
    // stays.
    peer_events.clear();
  }
}
BENCHMARK(peer_mutex_vector_push_threads)->Threads(4)->UseRealTime();

void view_drain_10k_functors(benchmark::State& state) {
  view_with_elements w(1);
  int64_t runs = 0;
  for (auto _ : state) {
    // Posting is left out of the figure; only the drain is timed.
    state.PauseTiming();
    for (int i = 0; i < 10000; ++i)
      w.v->post_functor(handle<tool::functor>(new tool::function_functor([&runs] { return ++runs, true; })), false);
    state.ResumeTiming();
    w.v->process_posted(true);
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(view_drain_10k_functors)->Unit(benchmark::kMillisecond);

void peer_drain_10k_std_functions(benchmark::State& state) {
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Growth happens while the clock is paused, but the queue is destroyed at the end of the
    // iteration, after timing resumes, so that cost is counted.
    std::vector<std::function<bool()>> queue;
    for (int i = 0; i < 10000; ++i) queue.emplace_back([&runs] { return ++runs, true; });
    state.ResumeTiming();
    for (auto& f : queue) f();
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(peer_drain_10k_std_functions)->Unit(benchmark::kMillisecond);

// Does no work in either call, so the tick's figure is the cost of the view's own bookkeeping.
class endless_animation : public html::animation {
 public:
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override { return 1; }
  int32_t step(html::view*, html::element*, uint32_t) override { return 1; }
};

void view_animation_tick_1000_elements(benchmark::State& state) {
  view_with_elements w(1000);
  for (auto& el : w.els) w.v->start_animation(el.ptr(), new endless_animation);
  w.v->fake_handle = 0;  // no window: the tick does not flush updates
  // The view's clock moves on 16 ms per tick, about one frame at 60 Hz, and the tick is given that
  // same time cut to 32 bits.
  for (auto _ : state) benchmark::DoNotOptimize(w.v->run_animations(uint32_t(w.v->clock_ms += 16)));
  // The animations are ended and the posted queue processed while the view and its elements still
  // exist.
  w.v->finish_all_animations();
  w.v->closing = 1;
  w.v->process_posted(false);
}
BENCHMARK(view_animation_tick_1000_elements)->Unit(benchmark::kMicrosecond);

void peer_step_1000_std_functions(benchmark::State& state) {
  // A thousand copies of one callable, so each step costs an indirect call and little else.
  std::vector<std::function<int(uint32_t)>> steps(1000, [](uint32_t) { return 1; });
  uint32_t t = 0;
  for (auto _ : state) {
    t += 16;
    for (auto& s : steps) benchmark::DoNotOptimize(s(t));
  }
}
BENCHMARK(peer_step_1000_std_functions)->Unit(benchmark::kMicrosecond);

}  // namespace
