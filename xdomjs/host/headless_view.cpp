#include "xdomjs/host/headless_view.h"

#include <poll.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "html/dom/request.h"
#include "html/view/glyph_run_text.h"
#include "tool/async_dispatch.h"
#include "xdomjs/audio_class.h"
#include "xdomjs/host/thread_runtime.h"

namespace vjs {

namespace {
// Turns of the clock run_until_idle takes at most (each runs a timer or a
// frame, so a zero-delay timer that keeps setting itself again ends too).
constexpr int32_t max_turns = 100000;
// The longest wait of a turn in real time: calls posted from other threads
// (a sound's progress and end) do not wake the wait.
constexpr int64_t real_time_turn_ms = 5;
}  // namespace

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
    // The update queue runs each turn, as a window's does once scheduled:
    // styles, sizes and positions that scripts read later are current.
    (void)flush_updates();
    thread_runtime* tr = thread_runtime::current_if_any();
    if (!ran && pending_work_count() == 0 && !(tr && tr->has_pending_jobs())) return false;
  }
  return true;
}

int64_t headless_view::next_due() const {
  int64_t next = -1;
  for (const auto& t : timers) {
    const int64_t due = int64_t(t.due) < clock_ms ? clock_ms : int64_t(t.due);
    if (next < 0 || due < next) next = due;
  }
  if (!animating.is_empty()) {
    const int64_t frame = (clock_ms / 16 + 1) * 16;
    if (next < 0 || frame < next) next = frame;
  }
  return next;
}

void headless_view::advance_to(int64_t at) {
  const bool animating_now = !animating.is_empty();
  clock_ms = at;
  run_due_timers();
  if (animating_now) (void)animation_step();
}

int64_t headless_view::run_until_idle(int64_t limit_ms) {
  const int64_t start = clock_ms;
  tool::handle<headless_view> hold(this);
  // Every turn runs at least one timer or frame, so the turns are bounded
  // by the clock limit and the shortest period.
  for (int32_t turn = 0; turn < max_turns && !is_closing(); ++turn) {
    (void)pump();
    const int64_t next = next_due();
    if (next < 0 || next - start > limit_ms) break;
    advance_to(next);
  }
  (void)pump();
  return clock_ms - start;
}

bool headless_view::has_outside_work() {
  if (dispatcher && dispatcher->has_pending_work()) return true;
  if (sounds_playing() > 0) return true;
  tool::cs_guard guard(pump_lock);
  for (auto& slot : in_flight)
    if (html::request* rq = slot.ptr())
      if (!rq->done.load()) return true;
  return false;
}

void headless_view::wait_for_io(int64_t ms) {
  if (ms <= 0) return;
  uv_loop_t* loop = dispatcher ? dispatcher->loop() : nullptr;
  const int fd = loop ? uv_backend_fd(loop) : -1;
  if (fd < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  const int loop_timeout = uv_backend_timeout(loop);  // -1: no timer of the loop's own
  pollfd ready{fd, POLLIN, 0};
  (void)poll(&ready, 1, int(loop_timeout >= 0 && loop_timeout < ms ? loop_timeout : ms));
}

int64_t headless_view::run_until_settled(int64_t limit_ms) {
  using real_clock = std::chrono::steady_clock;
  const int64_t start = clock_ms;
  tool::handle<headless_view> hold(this);
  bool real_time = false;
  real_clock::time_point real_base;
  int64_t clock_base = 0;
  int32_t jumps = 0;
  while (!is_closing()) {
    (void)pump();
    const int64_t next = next_due();
    if (!has_outside_work()) {
      // Nothing outside to wait for: the clock jumps to what is due next.
      real_time = false;
      if (next < 0 || next - start > limit_ms || ++jumps > max_turns) break;
      advance_to(next);
      continue;
    }
    if (clock_ms - start > limit_ms) break;
    if (!real_time) {
      real_time = true;
      real_base = real_clock::now();
      clock_base = clock_ms;
    }
    wait_for_io(next < 0 ? real_time_turn_ms : std::clamp<int64_t>(next - clock_ms, 0, real_time_turn_ms));
    clock_ms = clock_base +
               std::chrono::duration_cast<std::chrono::milliseconds>(real_clock::now() - real_base).count();
    if (next >= 0 && next <= clock_ms) advance_to(clock_ms);
  }
  (void)pump();
  return clock_ms - start;
}

void headless_view::resize(int32_t width, int32_t height) {
  window_rect = gool::rect(window_rect.left, window_rect.top, window_rect.left + width, window_rect.top + height);
  on_size(width, height);
}

void headless_view::shape_text(gool::graphics*, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                               gool::argb color, const html::style*) {
  if (!text_log) return;
  if (std::string line = html::describe_glyph_run(flow, run, at, color); !line.empty()) text_log(line);
}

}  // namespace vjs
