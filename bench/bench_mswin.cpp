// The platform layer's windows: a mouse move through the window procedure
// to the view's mouse entry against the bare post, get and dispatch of the
// stand-ins; 150 posted events flushed through "VorlixIdle" against the
// update timer; an engine window from creation to its first presented
// frame against SDL2's window, fill and update; the idle loop's wake-ups.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bench/headless_windows.h"
#include "d2d/application.h"
#include "d2d/window.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "gool/text_layout.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "mswin/application.h"
#include "mswin/window.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

#ifdef VORLIX_BENCH_SDL
#include <SDL2/SDL.h>
#endif

namespace {

using bench_windows::drain;
using bench_windows::headless;

// Counts the view's mouse calls and paints; over the 2-D back-end's window
// (its own surface) or the platform layer's plain one (a bitmap per paint).
template <typename Base>
class counting_window_of final : public Base {
 public:
  static tool::handle<counting_window_of> make(mswin::window_params& p) {
    return tool::handle<counting_window_of>(new counting_window_of(p));
  }
  std::atomic<int64_t> moves{0};
  int64_t paints = 0;
  void paint(HDC dc, gool::rect area) override {
    ++paints;
    Base::paint(dc, area);
  }
  bool on_mouse(uint32_t event, uint32_t, uint32_t, gool::point, int32_t) override {
    if (event == html::MOUSE_MOVE) moves.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

 private:
  explicit counting_window_of(mswin::window_params& p) : Base(p) {}
};
using counting_window = counting_window_of<d2d::window>;

template <typename Window = counting_window>
tool::handle<Window> open_window(const char* html, int width = 640, int height = 380) {
  mswin::window_params p(mswin::window_params::FRAME_WINDOW);
  p.x = 0;
  p.y = 0;
  p.width = width;
  p.height = height;
  p.url = tool::string("bench:page.htm");
  p.pushed = 1;
  p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
  tool::handle<Window> w = Window::make(p);
  if (!w->create_native(p)) return nullptr;
  w->setup(p);
  return w;
}

void mouse_move_to_view(benchmark::State& state) {
  headless();
  tool::handle<counting_window> w = open_window("<html><body/></html>", 100, 100);
  drain();
  MSG msg;
  int x = 0;
  for (auto _ : state) {
    PostMessageW(w->handle(), WM_MOUSEMOVE, 0, LPARAM(x++ & 63));
    GetMessageW(&msg, nullptr, 0, 0);
    benchmark::DoNotOptimize(DispatchMessageW(&msg));
  }
  state.counters["view_calls"] = double(w->moves.load());
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(mouse_move_to_view);

// The peer: the same message to a plain procedure.
LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_MOUSEMOVE) return 0;
  return DefWindowProcW(h, m, wp, lp);
}

void bare_post_get_dispatch(benchmark::State& state) {
  headless();
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"bench-plain";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  HWND h = CreateWindowExW(0, u"bench-plain", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  int x = 0;
  for (auto _ : state) {
    PostMessageW(h, WM_MOUSEMOVE, 0, LPARAM(x++ & 63));
    GetMessageW(&msg, nullptr, 0, 0);
    benchmark::DoNotOptimize(DispatchMessageW(&msg));
  }
  DestroyWindow(h);
}
BENCHMARK(bare_post_get_dispatch);

// 150 posted events, then the flush: through "VorlixIdle" (the window's
// choice for that many), or as the update timer runs it (its 10 ms wait not
// counted).
template <bool through_idle_message>
void posted_events_flushed(benchmark::State& state) {
  headless();
  tool::handle<counting_window> w = open_window("<html><body/></html>", 100, 100);
  drain();
  for (auto _ : state) {
    for (int i = 0; i < 150; ++i) {
      html::event_behavior evt(w->root.ptr(), w->root.ptr(), html::BEHAVIOR_CUSTOM, 0);
      w->post_event(evt, false);
    }
    if (through_idle_message)
      w->schedule_updates();
    else
      (void)w->flush_updates();
    drain();
  }
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(posted_events_flushed<true>)->Name("posted_events_through_idle_message")->Unit(benchmark::kMicrosecond);
BENCHMARK(posted_events_flushed<false>)->Name("posted_events_through_update_timer")->Unit(benchmark::kMicrosecond);

// An empty page from creating the window to its first presented frame:
// through the back-end's window surface, and through the platform layer's
// bitmap per paint.
template <typename Window>
void window_to_first_frame(benchmark::State& state) {
  headless();
  int64_t paints = 0;
  for (auto _ : state) {
    tool::handle<Window> w = open_window<Window>("<html><body/></html>", int(state.range(0)), int(state.range(0)) * 19 / 32);
    ShowWindow(w->handle(), SW_SHOWNORMAL);
    UpdateWindow(w->handle());
    paints += w->paints;
    DestroyWindow(w->handle());
    drain();
  }
  state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(window_to_first_frame<counting_window>)
    ->Name("window_to_first_frame")
    ->Arg(64)
    ->Arg(640)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(window_to_first_frame<counting_window_of<mswin::window>>)
    ->Name("plain_window_to_first_frame")
    ->Arg(640)
    ->Unit(benchmark::kMicrosecond);

// A whole repaint of the render page (text in three scripts, emoji, a
// gradient box with a shadow, dashes, an image) at 640x380, after its
// first frame: the document's paint through the window's surface.
template <typename Window>
void page_repaint(benchmark::State& state) {
  headless();
  setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 0);
  mswin::window_params p(mswin::window_params::FRAME_WINDOW);
  p.x = 0;
  p.y = 0;
  p.width = 640;
  p.height = 380;
  p.url = tool::string("file://" VORLIX_SOURCE_DIR "/tests/data/render/page.htm");
  tool::handle<Window> w = Window::make(p);
  if (!w->create_native(p)) {
    state.SkipWithError("no window");
    return;
  }
  w->setup(p);
  ShowWindow(w->handle(), SW_SHOWNORMAL);
  UpdateWindow(w->handle());
  drain();
  for (auto _ : state) {
    InvalidateRect(w->handle(), nullptr, FALSE);
    UpdateWindow(w->handle());
  }
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(page_repaint<counting_window>)->Name("page_repaint")->Unit(benchmark::kMicrosecond);
BENCHMARK(page_repaint<counting_window_of<mswin::window>>)->Name("plain_page_repaint")->Unit(benchmark::kMicrosecond);

// The parts: the window with its document, without painting.
void window_with_document(benchmark::State& state) {
  headless();
  for (auto _ : state) {
    tool::handle<counting_window> w = open_window("<html><body/></html>");
    DestroyWindow(w->handle());
    drain();
  }
}
BENCHMARK(window_with_document)->Unit(benchmark::kMicrosecond);

#ifdef VORLIX_BENCH_SDL
// The peer: SDL2's window, filled and shown, on its dummy (headless) video driver.
void sdl_window_to_first_frame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no SDL video");
    return;
  }
  for (auto _ : state) {
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 640, 380, SDL_WINDOW_SHOWN);
    SDL_Surface* s = SDL_GetWindowSurface(win);
    if (s) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_UpdateWindowSurface(win);
    SDL_DestroyWindow(win);
  }
  SDL_Quit();
}
BENCHMARK(sdl_window_to_first_frame)->Unit(benchmark::kMicrosecond);
#endif

// Wake-ups of the idle loop in 500 ms with nothing to do (each wait is at
// most 16 ms: at most about 62 a second).
void idle_wakeups_per_second(benchmark::State& state) {
  headless();
  for (auto _ : state) {
    int wakeups = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
      mswin::run_idle_work();
      (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 16, QS_ALLEVENTS);
      ++wakeups;
    }
    state.counters["wakeups_per_s"] = wakeups * 2.0;
  }
}
BENCHMARK(idle_wakeups_per_second)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
