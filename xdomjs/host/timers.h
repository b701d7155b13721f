#pragma once
// Timers, posted calls and animation frames of a document realm. Timers are
// element timers of the view on the document element, the script function
// kept in the record's attachment; frame callbacks wait in one frame
// animator per realm, an element animation that calls them once per step.

#include <cstdint>

#include "html/dom/animation.h"
#include "html/dom/view.h"
#include "jsengine/runtime/forward.h"
#include "tool/array.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

// Timer kinds of script timeouts and intervals in the view's timer records.
using html::TIMER_SCRIPT_ONCE;
using html::TIMER_SCRIPT_REPEAT;
// The shortest delays: a timeout of 0 or less waits 1 ms, an interval at
// least one frame.
inline constexpr int32_t min_timeout_ms = 1;
inline constexpr int32_t min_interval_ms = 16;

// The function of a script timer, in its record's attachment.
class timer_callback : public tool::resource {
 public:
  explicit timer_callback(script_value fn) : function(fn) {}
  hvalue function;
  // What setTimeout and setInterval got after the delay: the callback's
  // arguments.
  tool::array<hvalue> arguments;

 protected:
  ~timer_callback() override = default;
};

// Calls the frame callbacks requested since the last step, in request
// order; requests made from inside a callback wait for the next step.
class script_frame_animator : public html::animation {
 public:
  tool::array<hvalue> pending;
  tool::array<hvalue> running;

  tool::chars name() const override { return tool::chars("script-frame-animator"); }
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override { return 16; }
  int32_t step(html::view* v, html::element* el, uint32_t time) override;
  void finish(html::view* v, html::element* el) override;
  bool is_idle() const { return pending.is_empty(); }

 protected:
  ~script_frame_animator() override = default;
};

// Defines setTimeout, post, clearTimeout, setInterval, clearInterval,
// requestAnimationFrame and cancelAnimationFrame on the realm's global.
void define_timer_globals(JSContext* ctx);

}  // namespace vjs
