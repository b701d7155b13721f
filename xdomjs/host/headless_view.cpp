#include "xdomjs/host/headless_view.h"

#include "xdomjs/host/thread_runtime.h"

namespace vjs {

tool::handle<headless_view> headless_view::create() {
  tool::handle<headless_view> v(new headless_view());
  v->hwnd = reinterpret_cast<uintptr_t>(v.ptr());
  v->on_hwnd_attached();
  return v;
}

void headless_view::shutdown() {
  tool::handle<headless_view> hold(this);
  xview::shutdown();
  if (hwnd) {
    on_hwnd_detached();
    hwnd = 0;
  }
}

bool headless_view::pump(int32_t max_rounds) {
  for (int32_t i = 0; i < max_rounds; ++i) {
    bool ran = run_pending_calls();
    process_posted(true);
    thread_runtime* tr = thread_runtime::current_if_any();
    if (!ran && pending_work_count() == 0 && !(tr && tr->has_pending_jobs())) return false;
  }
  return true;
}

int64_t headless_view::run_until_idle(int64_t limit_ms) {
  const int64_t start = clock_ms;
  tool::handle<headless_view> hold(this);
  // Every turn runs at least one timer or frame, so the turns are bounded
  // by the clock limit and the shortest period.
  for (int32_t turn = 0; turn < 100000 && !is_closing(); ++turn) {
    (void)pump();
    int64_t next = -1;
    for (const auto& t : timers) {
      const int64_t due = int64_t(t.due) < clock_ms ? clock_ms : int64_t(t.due);
      if (next < 0 || due < next) next = due;
    }
    const bool animating_now = !animating.is_empty();
    if (animating_now) {
      const int64_t frame = (clock_ms / 16 + 1) * 16;
      if (next < 0 || frame < next) next = frame;
    }
    if (next < 0 || next - start > limit_ms) break;
    clock_ms = next;
    run_due_timers();
    if (animating_now) (void)animation_step();
  }
  (void)pump();
  return clock_ms - start;
}

void headless_view::resize(int32_t width, int32_t height) {
  window_rect = gool::rect(window_rect.left, window_rect.top, window_rect.left + width, window_rect.top + height);
  on_size(width, height);
}

}  // namespace vjs
