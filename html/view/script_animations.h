#pragma once
// Animations started on behalf of code outside the style system: a script
// animation calls a step callback with an eased progress, and an effect
// transition plays a content change between pictures taken before and
// after it.

#include <cstdint>
#include <functional>

#include "html/css/style_animators.h"
#include "html/values/easing.h"
#include "tool/resource.h"

namespace html {

class script_animator : public animation {
 public:
  // Gets the progress (0 to 1, eased); false ends the animation.
  using step_callback = std::function<bool(view*, element*, double)>;
  static constexpr uint32_t endless = 0xFFFFFFFFu;

  script_animator();
  tool::chars name() const override { return tool::chars("script"); }
  // Only animations with a duration end with stop_all_animations.
  bool can_stop(view*, element*) override { return duration != endless; }
  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override;
  int32_t step(view* v, element* el, uint32_t time) override;

  ease::easing easing;  // linear by default; no function: no shaping
  int32_t reversed = 0;
  step_callback callback;
  uint32_t duration = endless;
  int32_t interval = -1;  // ms between steps; -1 means 16

 protected:
  ~script_animator() override = default;

 private:
  double shaped(double t) const;
};

// A content transition whose after picture comes from running a change
// rather than from a style switch.
class effect_animator_worker : public effect_animator {
 public:
  // Performs the content change; false stops the capture.
  using change_fn = std::function<bool(view*, element*)>;
  effect_animator_worker(change_fn change, animated_effect* definition, view* v);
  bool is_worker() const override { return true; }
  bool use_after_style(view* v, element* el) override;

  change_fn change;
  tool::weak_handle<view> owner;
  bool changed = false;  // the change ran

 protected:
  ~effect_animator_worker() override = default;
};

// Runs `change` on the element as a visual transition when the view allows
// transitions and an effect is at hand (the element's own or `definition`):
// answers the started animator. Otherwise runs the change at once in a
// deferred-update scope and answers null.
tool::handle<animation> start_effect_transition(view* v, element* el, const effect_animator_worker::change_fn& change,
                                                animated_effect* definition = nullptr);

}  // namespace html
