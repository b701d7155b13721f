#pragma once
// Engine windows for benchmarks: the headless back-end with the 2-D
// graphics application installed once, and the calling thread's queue run
// dry.

#include "d2d/application.h"
#include "mswin/application.h"
#include "platform/user32.h"
#include "platform/window_backend.h"

namespace bench_windows {

inline void headless() {
  static bool once = [] {
    platform::set_backend(platform::make_null_backend());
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
