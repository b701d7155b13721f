#pragma once
// The "marquee" behavior: scrolls an element's content one pixel per step,
// horizontally or vertically, round ("scroll"), sliding in ("slide") or
// back and forth ("alternate"), at three speeds, for a number of loops.
// The pointer steers it: near an end it runs towards that side, in the
// middle it pauses. The behavior runs as an element animation it owns.

#include "html/behavior/behavior.h"
#include "html/dom/animation.h"

namespace html::behavior {

class marquee_ctl;

// The element animation of a marquee: its steps are the behavior's.
class marquee_animation : public animation {
 public:
  explicit marquee_animation(marquee_ctl* owner) : owner_(owner) {}
  tool::chars name() const override { return tool::chars("marquee"); }
  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void forget_owner() { owner_ = nullptr; }

 protected:
  ~marquee_animation() override = default;

 private:
  marquee_ctl* owner_;  // the behavior that owns this animation
};

class marquee_ctl : public ctl {
 public:
  static constexpr int32_t unset = int32_t(0x80000000u);
  static constexpr int32_t automatic_direction = 255;
  // Loops without a play count.
  static constexpr int32_t default_loops = 100;
  enum marquee_style : int32_t { style_scroll = 0, style_slide = 1, style_alternate = 2 };

  marquee_ctl() : ctl(default_subscription), animation_(new marquee_animation(this)) {}

  tool::string name() const override { return tool::string("marquee"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  bool on_mouse(view* v, element* el, event& evt) override;

  // One animation step: answers the delay to the next, 0 to finish.
  int32_t step(view* v, element* el);

  // The step period of a speed: 48, 32, 16 ms; 0 ends the animation.
  static int32_t period_of(int32_t speed);

  bool is_horizontal() const { return horizontal_; }
  int32_t position() const { return position_; }
  int32_t loops() const { return loop_count_; }
  int32_t speed() const { return speed_; }
  int32_t pointer_speed() const { return pointer_speed_; }
  int32_t pointer_direction() const { return pointer_direction_; }
  bool is_forward() const { return forward_; }

 protected:
  ~marquee_ctl() override { animation_->forget_owner(); }

 private:
  void read_attributes(view* v, element* el);
  bool is_running(element* el) const;

  tool::handle<marquee_animation> animation_;
  tool::weak_handle<element> element_;
  bool horizontal_ = true;
  bool forward_ = true;
  int32_t speed_ = 2;
  int32_t play_count_ = unset;
  int32_t style_ = unset;
  int32_t pointer_direction_ = automatic_direction;
  int32_t pointer_speed_ = unset;
  int32_t loop_count_ = 0;
  int32_t position_ = 0;
};

// "sticky-scroll" names no behavior: its factory makes none.
class sticky_scroll_factory : public ctl_factory {
 public:
  sticky_scroll_factory() : ctl_factory(tool::chars("sticky-scroll")) {}
  tool::handle<ctl> create(element*) override { return tool::handle<ctl>(); }

 protected:
  ~sticky_scroll_factory() override = default;
};

}  // namespace html::behavior
