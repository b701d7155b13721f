#pragma once
// Engine windows for benchmarks: the headless back-end with the 2-D
// graphics application installed once, and the calling thread's queue run
// dry.

#include <cstdlib>
#include <memory>
#include <string_view>

#include "d2d/application.h"
#include "mswin/application.h"
#include "platform/user32.h"
#include "platform/window_backend.h"

namespace bench_windows {

inline void headless() {
  static bool once = [] {
    // VORLIX_BENCH_BACKEND=x11 (under a display, e.g. Xvfb) measures real
    // windows; the SDL peer follows SDL_VIDEODRIVER likewise.
    const char* chosen = std::getenv("VORLIX_BENCH_BACKEND");
    std::unique_ptr<platform::window_backend> backend;
    if (chosen && std::string_view(chosen) == "x11") backend = platform::make_x11_backend();
    platform::set_backend(backend ? std::move(backend) : platform::make_null_backend());
    d2d::application::install();
    (void)mswin::app();
    return true;
  }();
  (void)once;
}

inline void drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace bench_windows
