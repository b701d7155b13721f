#pragma once
// A script-enabled view without a window, for the developer tool and tests:
// a clock that moves only when told, one monitor, and a run that advances
// the clock from one due timer or frame to the next until none is left.

#include <cstdint>
#include <functional>
#include <string>

#include "xdomjs/host/xview.h"

namespace vjs {

class headless_view : public xview {
 public:
  // A view entered in the window registry under a handle of its own (its
  // address), so that the process's window lists see it; shutdown leaves.
  static tool::handle<headless_view> create();
  void shutdown() override;

  static constexpr gool::rect monitor = gool::rect(0, 0, 1920, 1080);
  int64_t clock_ms = 0;
  int32_t schedule_count = 0;

  int64_t tick_count() const override { return clock_ms; }
  bool has_native_window() const override { return true; }
  void schedule_updates() override { ++schedule_count; }
  gool::rect monitor_rect() override { return monitor; }
  int32_t get_window_state() const override { return window_state ? window_state : 1; }

  // Runs posted work, script jobs and the update queue until no work is
  // left (at most `max_rounds` rounds); true when work remains.
  bool pump(int32_t max_rounds = 64);
  // Moves the clock to each due timer or animation frame in turn, running
  // them and the work they leave, until nothing is due or `limit_ms` passed
  // on the clock; answers the milliseconds the clock moved.
  int64_t run_until_idle(int64_t limit_ms = 60000);
  // Runs the page as a window's message loop would, until nothing is left
  // to wait for: while no work outside the view is pending the clock jumps
  // from one due timer or frame to the next as in run_until_idle; while some
  // is (see has_outside_work) the clock follows the real one, the thread's
  // I/O runs between turns and timers fire when they are due. Ends when
  // nothing is due and nothing is pending, or once the clock moved
  // `limit_ms`; answers the milliseconds the clock moved.
  int64_t run_until_settled(int64_t limit_ms = 60000);
  // Work that ends outside the view's clock: I/O or calls posted from other
  // threads on the thread's dispatch, requests in flight, sounds playing.
  bool has_outside_work();
  // Sizes the client area (a resize of the window).
  void resize(int32_t width, int32_t height);

  // With a receiver set, each glyph run painted is described to it as the
  // test view describes it (html::describe_glyph_run); else text paints
  // nothing, having no back-end to shape it.
  std::function<void(const std::string&)> text_log;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override;

 protected:
  headless_view() = default;
  ~headless_view() override = default;

 private:
  // The clock time of the next due timer or animation frame; -1 for none.
  int64_t next_due() const;
  // Moves the clock to `at` and runs the timers due then and, while
  // animations run, their next frame.
  void advance_to(int64_t at);
  // Waits up to `ms` for the thread's I/O to become ready.
  void wait_for_io(int64_t ms);
};

}  // namespace vjs
