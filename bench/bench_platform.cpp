// The window stand-ins: a posted message through the queue against a bare
// eventfd and poll loop; a cross-thread send; presenting 640x380 through
// XPutImage against MIT-SHM (with a display); the idle loop's wake rate.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace {

LRESULT counting_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return LRESULT(wp + 1);
  return DefWindowProcW(h, m, wp, lp);
}

HWND make_window(DWORD style = WS_POPUP, int width = 10, int height = 10) {
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = counting_proc;
    wc.lpszClassName = u"bench";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"bench", u"", style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

void headless() {
  static bool once = [] {
    platform::set_backend(platform::make_null_backend());
    return true;
  }();
  (void)once;
}

void post_get_dispatch(benchmark::State& state) {
  headless();
  HWND w = make_window();
  MSG msg;
  for (auto _ : state) {
    PostMessageW(w, WM_USER, 1, 0);
    GetMessageW(&msg, nullptr, 0, 0);
    benchmark::DoNotOptimize(DispatchMessageW(&msg));
  }
  DestroyWindow(w);
}
BENCHMARK(post_get_dispatch);

// The peer: the least a queue over an eventfd does per message.
void eventfd_poll_loop(benchmark::State& state) {
  int fd = ::eventfd(0, EFD_NONBLOCK);
  uint64_t value = 1;
  for (auto _ : state) {
    [[maybe_unused]] ssize_t w = ::write(fd, &value, sizeof value);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, -1);
    [[maybe_unused]] ssize_t r = ::read(fd, &value, sizeof value);
    benchmark::DoNotOptimize(value);
  }
  ::close(fd);
}
BENCHMARK(eventfd_poll_loop);

void cross_thread_send(benchmark::State& state) {
  headless();
  std::atomic<HWND> target{nullptr};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    target = make_window();
    MSG msg;
    while (!stop) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      else MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    DestroyWindow(target);
  });
  while (!target.load()) std::this_thread::yield();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(target.load(), WM_USER, 1, 0));
  stop = true;
  PostMessageW(target.load(), WM_NULL, 0, 0);
  owner.join();
}
BENCHMARK(cross_thread_send)->UseRealTime();

void present(benchmark::State& state, bool shared_memory) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  // One connection and window per variant, kept across the benchmark's
  // calls: reconnecting while the server still digests images is not what
  // is measured.
  static int variant = -1;
  static HWND w = nullptr;
  if (variant != int(shared_memory)) {
    if (shared_memory)
      ::unsetenv("VORLIX_NO_SHM");
    else
      ::setenv("VORLIX_NO_SHM", "1", 1);
    if (w) DestroyWindow(w);
    w = nullptr;
    auto x11 = platform::make_x11_backend();
    if (!x11) {
      state.SkipWithError("the X server did not answer");
      return;
    }
    platform::set_backend(std::move(x11));
    w = make_window(WS_POPUP | WS_VISIBLE, 640, 380);
    variant = int(shared_memory);
  }
  auto object = platform::find_window(w);
  RECT all{0, 0, 640, 380};
  for (auto _ : state) platform::backend().present(*object, all);
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 380 * 4);
}
BENCHMARK_CAPTURE(present, xputimage, false)->UseRealTime();
BENCHMARK_CAPTURE(present, mit_shm, true)->UseRealTime();

// The engine's idle loop shape: nothing queued, wait 16 ms with the wake
// mask. Reports wakes per second (at most ~62 when nothing happens).
void idle_loop_wakes(benchmark::State& state) {
  headless();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    MSG msg;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 16, QS_ALLEVENTS);
      ++wakes;
    }
    state.counters["wakes_per_second"] = wakes * 2.0;
  }
}
BENCHMARK(idle_loop_wakes)->Iterations(1)->UseRealTime();

}  // namespace
