#pragma once
// The headless view that tests and the developer tool drive: a settable
// clock, a fake window handle, one monitor, and a pump the caller turns.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gool/graphics.h"
#include "gool/image.h"
#include "html/dom/view.h"

namespace html {

class test_view : public view {
 public:
  static tool::handle<test_view> create() { return tool::handle<test_view>(new test_view()); }

  // The monitor's work area.
  static constexpr gool::rect monitor = gool::rect(0, 0, 1920, 1080);

  // Milliseconds the test clock shows; it moves only when told to.
  int64_t clock_ms = 0;
  // How many times updates were scheduled.
  std::atomic<int32_t> schedule_count{0};
  uintptr_t fake_handle = 0x1000;
  // What get_graphics answers: tests put a recording surface here.
  tool::handle<gool::graphics> surface;

  int64_t tick_count() const override { return clock_ms; }
  bool has_native_window() const override { return fake_handle != 0; }
  void schedule_updates() override { schedule_count.fetch_add(1, std::memory_order_relaxed); }
  gool::rect monitor_rect() override { return monitors.length() ? monitors[0] : monitor; }
  // More monitors for placement tests: a rectangle belongs to the first
  // monitor holding its centre, else to the first monitor.
  tool::array<gool::rect> monitors;
  gool::rect monitor_rect_of(gool::rect r) override {
    gool::point c((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (const auto& m : monitors)
      if (c.x >= m.left && c.x < m.right && c.y >= m.top && c.y < m.bottom) return m;
    return monitor_rect();
  }
  // Where the view's client area is on the screen.
  gool::point client_origin;
  gool::point screen_origin() const override { return client_origin; }
  gool::graphics* get_graphics() override { return surface.ptr(); }

  // Glyph runs drawn through shape_text, one line each: `text "..." at
  // x,y color AARRGGBB`. With `text_log` set the lines go there instead.
  std::vector<std::string> shaped_runs;
  std::function<void(const std::string&)> text_log;
  void shape_text(gool::graphics* g, tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const style* s) override;

  // Input recording. With `trace_events` every delivery of a mouse, key,
  // focus, exchange or behavior event to an element's behaviors adds a line
  // "name phase element target[ handled]" (elements as #id, else the tag).
  bool trace_events = false;
  std::vector<std::string> event_trace;
  bool on_mouse_event(element* el, event& evt) override;
  bool on_key_event(element* el, event& evt) override;
  bool on_focus_event(element* el, event& evt) override;
  bool on_exchange_event(element* el, event& evt) override;
  bool on_behavior_event(element* el, event& evt) override;
  // The window side: minimised, the cursor outside the window, and the
  // platform drag (which, headless, cancels at once).
  bool iconic = false;
  bool cursor_outside = false;
  int32_t drag_calls = 0;
  tool::handle<gool::image> drag_image;  // the last drag's image and press offset
  gool::point drag_offset;
  bool is_iconic() const override { return iconic; }
  gool::point get_cursor_pos() const override {
    return cursor_outside ? gool::point(-10000, -10000) : last_mouse_pos;
  }
  // The effect the next platform drag completes with (0: it is cancelled).
  int32_t drag_effect = 0;
  int32_t completed_drag_effect = 0;
  bool start_drag(clipboard::data*, int32_t, element*, gool::image* image, gool::point offset) override {
    ++drag_calls;
    drag_image = image;
    drag_offset = offset;
    completed_drag_effect = drag_effect;
    return drag_effect != 0;
  }
  int32_t last_drag_effect() const override { return completed_drag_effect; }
  int32_t get_system_metric(int32_t index) const override { return index == 32 || index == 33 ? 6 : 0; }
  int32_t double_click_time() const override { return 500; }

  // Runs the pending work (posted events, functors, calls of the view's
  // thread) until none is left or `max_rounds` rounds ran; answers whether
  // work remains.
  bool pump(int32_t max_rounds = 64);

 protected:
  test_view() = default;
  void trace(element* el, event& evt, bool handled);
  ~test_view() override = default;
};

}  // namespace html
