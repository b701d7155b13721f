#pragma once
// The animation protocol: everything that changes an element over time is an
// animation in the element's chain (newest first); the view steps the due
// ones from one timer and posts their start and end events.

#include <cstdint>
#include <functional>
#include <vector>

#include "tool/resource.h"
#include "tool/string.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class style;
class view;

class animation : public virtual tool::resource {
 public:
  using completion = std::function<void(view*, element*, animation*)>;

  uint32_t start_time = 0;  // the view's animation clock at the start
  uint32_t due_time = 0;    // when the next step is due
  std::vector<completion> on_finish;
  tool::handle<animation> next;  // the next animation of the element's chain

  virtual tool::chars name() const { return tool::chars("unknown"); }
  // False survives stop_all_animations (animated images, keyframes).
  virtual bool can_stop(view*, element*) { return true; }
  // The command of the start and end events (transitions answer 161).
  virtual uint32_t event_command() const { return 160; }
  virtual bool is_style_animation() const { return false; }
  // Milliseconds until the first step; 0 when there is nothing to animate.
  virtual int32_t start(view*, element*, tool::resource*, tool::resource*) { return 0; }
  // Milliseconds until the next step; 0 when finished.
  virtual int32_t step(view*, element*, uint32_t) { return 0; }
  // Calls every completion callback in order.
  virtual void finish(view* v, element* el);
  virtual bool apply(view* v, element* el, style* s) { return next ? next->apply(v, el, s) : false; }
  virtual bool paint_hook(view*, gool::graphics*, element*, int32_t, int32_t) { return false; }
  virtual bool paint_hook_upper(view*, gool::graphics*, element*, int32_t, int32_t) { return false; }
  virtual tool::resource* current_fore_image() const { return nullptr; }
  virtual tool::resource* current_back_image() const { return nullptr; }

  // The first animation of the element's chain, or null.
  static animation* chain_of(const element* el);
  static void set_chain(element* el, animation* head);

 protected:
  ~animation() override = default;
};

}  // namespace html
