#pragma once
// Moves an element's scroll position over time: per axis a kinetic mode (a
// velocity that decays every step: wheel and touch flings) and a target
// mode (approach a position in shrinking steps). An element has at most
// one, in its animation chain; while it runs it tells the element's
// default scroll handling with scroll events (source 3).

#include <cstdint>

#include "html/dom/animation.h"
#include "tool/resource.h"

namespace html {

class element;
class event_mouse;
class view;

class scroll_animator : public animation {
 public:
  enum axis_mode : int32_t { idle = 0, kinetic = 1, target = 2 };
  static constexpr float default_decay = 0.86f;
  static constexpr float elastic_decay = 0.97f;
  // Velocities are pixels per 1/16 s step; wheel input arrives per second.
  static constexpr float velocity_divisor = 24.0f;
  // A contained overscroll loses this much velocity per step outside.
  static constexpr float overscroll_damping = 0.7f;

  int32_t target_x = 0;
  int32_t target_y = 0;
  float velocity_x = 0;
  float velocity_y = 0;
  uint32_t last_time = 0;
  bool elastic = false;
  float decay = default_decay;
  tool::weak_handle<element> scrolled;
  int32_t mode_x = idle;
  int32_t mode_y = idle;

  scroll_animator() = default;

  tool::chars name() const override { return tool::chars("scroll"); }
  bool can_stop(view*, element*) override { return true; }
  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;

  virtual void add_velocity(view* v, element* el, float dx, float dy);
  // Moves the position by (dx, dy) within the limits (an overscroll where
  // the element contains it); true when the position changed.
  virtual bool scroll_to(view* v, element* el, int32_t dx, int32_t dy);
  // Edge hooks: true when the hook changed the content (loaded more rows)
  // and the move is tried once more.
  virtual bool at_left_edge(view*, element*) { return false; }
  virtual bool at_right_edge(view*, element*) { return false; }
  virtual bool at_top_edge(view*, element*) { return false; }
  virtual bool at_bottom_edge(view*, element*) { return false; }
  // Scroll events (command 13, source 3) for the axes that moved.
  virtual void on_scroll_event(view* v, element* el, int32_t moved_x, int32_t moved_y);

 protected:
  ~scroll_animator() override = default;

 private:
  int32_t kinetic_step(view* v, element* el, uint32_t time, bool vertical);
  int32_t target_step(view* v, element* el, uint32_t time, bool vertical);
};

// The first scroll animator of the element's chain, or null.
scroll_animator* find_scroll_animator(const element* el);
// Set-up operations: each finds the element's animator or starts one.
void scroll_animate_x_to(view* v, element* el, int32_t x);
void scroll_animate_y_to(view* v, element* el, int32_t y);
// Input kinds 2, 3 and 5 (touch-like) keep the raw velocity and decay
// slowly; others divide it by 24 and decay at 0.86.
void fling_x(view* v, element* el, float velocity, int32_t input_kind);
void fling_y(view* v, element* el, float velocity, int32_t input_kind);
bool fling(view* v, element* el, int32_t input_kind, float vx, float vy);
// The animator's target when one runs, else the current position.
int32_t target_scroll_x(const element* el);
int32_t target_scroll_y(const element* el);
// Starts a snapping animation when the style defines snapping; false when
// none started.
bool snap_scroll(view* v, element* el);

// The wheel part of the element's default mouse handling.
bool element_wheel_default(view* v, element* el, event_mouse& evt);

}  // namespace html
