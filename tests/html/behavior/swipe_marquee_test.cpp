/*
 * Feeds synthetic mouse strokes to swipe elements and calls a marquee's steps directly, then
 * checks posted events, scroll offsets and the controller's own state. Strokes run on the view's
 * test clock, so their speed depends on the numbers in the table and not on real time. Marquee
 * tests skip the timer: each call to step moves the text and returns the delay before the next
 * one, with 0 meaning it has finished.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "html/behavior/marquee.h"
#include "html/behavior/swipe.h"
#include "html/view/scroll_animator.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

// One mouse move: the offset from the previous point, and the milliseconds that pass before it.
struct stroke {
  int32_t dx, dy, dt;
};

// Presses at `from`, moves by each step on the test clock, releases.
void drag(widget_page& page, gool::point from, const std::vector<stroke>& steps) {
  // The clock advances before each move, so every sample carries its own time. The release comes
  // at the same time and point as the last move.
  html::test_view& v = *page.view;
  (void)v.on_mouse(html::MOUSE_MOVE, 0, 0, from, 0);
  (void)v.on_mouse(html::MOUSE_DOWN, 1, 0, from, 0);
  gool::point at = from;
  for (const stroke& s : steps) {
    v.clock_ms += s.dt;
    at = gool::point(at.x + s.dx, at.y + s.dy);
    (void)v.on_mouse(html::MOUSE_MOVE, 1, 0, at, 0);
  }
  (void)v.on_mouse(html::MOUSE_UP, 1, 0, at, 0);
}

// Without a body margin the first box starts at the view's corner, which lets a test press at
// fixed coordinates inside it. The second box holds 1000 pixels of content in a height of 100, so
// it can scroll vertically; its scroll animation is off, so offsets can be checked right after the
// moves.
const char* swipe_markup =
    "<body style='margin:0'>"
    "<div id=s style='behavior:swipe;width:200px;height:100px'><p id=in>text</p></div>"
    "<div id=l style='behavior:swipe;overflow-y:auto;width:200px;height:100px;"
    "scroll-manner-y:scroll-manner(animation:false)'><div style='height:1000px'></div></div>"
    "<div id=t style='behavior:swipe-touch;width:200px;height:100px'></div></body>";

TEST(swipe, quick_straight_strokes_post_one_swipe) {
  struct swipe_case {
    const char* name;
    stroke step;
    int32_t count;
    const char* posted;
  };
  // The number after r gives the direction: 6 right, 4 left, 2 down, 8 up. Speed decides the slow
  // case: 15 pixels in 250 ms is 60 pixels a second, against 750 in the downward case. A count of
  // 2 yields three samples, the press and two moves. The upward stroke ends at 20 - 75 = -55,
  // outside the box, and is still posted for the element where it began.
  const swipe_case cases[] = {
      {"rightwards", {20, 1, 30}, 5, "post 176 in<s r6"},
      {"leftwards", {-20, 0, 30}, 5, "post 176 in<s r4"},
      {"downwards", {0, 15, 20}, 5, "post 176 in<s r2"},
      {"upwards", {1, -15, 20}, 5, "post 176 in<s r8"},
      {"too slow vertically", {0, 15, 250}, 5, ""},
      {"diagonal", {10, 10, 20}, 5, ""},
      {"three samples are too few", {20, 0, 30}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case also brings a new clock and no leftover gesture.
    widget_page page(swipe_markup);
    std::vector<stroke> steps(size_t(c.count), c.step);
    drag(page, {100, 20}, steps);
    page.view->pump();
    EXPECT_EQ(page.view->take("post 176"), c.posted);
  }
}

TEST(swipe, a_vertical_drag_scrolls_and_keeps_going) {
  widget_page page(swipe_markup);
  html::element* l = page.find("#l");
  const gool::rect box = l->border_box(page.view.ptr(), html::element::space_view);
  drag(page, {box.left + 50, box.top + 80}, {{0, -10, 16}, {0, -10, 16}, {0, -10, 16}});
  // Three 10-pixel moves up scroll the content 30 pixels down; no swipe on
  // an axis that scrolls.
  EXPECT_EQ(l->scroll_offset().y, 30);
  EXPECT_EQ(page.view->take("post 176"), "");
  // The release leaves momentum running.
  EXPECT_NE(html::find_scroll_animator(l), nullptr);
  // A diagonal drag scrolls nothing.
  html::scroll_animator* a = html::find_scroll_animator(l);
  // Momentum from the first drag is stopped so that it cannot shift the offset compared below. The
  // null check is needed because the expectation above does not end the test when it fails.
  if (a) a->mode_y = html::scroll_animator::idle;
  const int32_t before = l->scroll_offset().y;
  drag(page, {box.left + 50, box.top + 50}, {{10, -10, 16}, {10, -10, 16}});
  EXPECT_EQ(l->scroll_offset().y, before);
}

TEST(swipe, swipe_touch_handles_nothing) {
  widget_page page(swipe_markup);
  html::element* t = page.find("#t");
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::swipe_touch_ctl>(t));
  const gool::rect box = t->border_box(page.view.ptr(), html::element::space_view);
  // Five moves of 20 pixels in 30 ms each, the pace that posts a swipe on the plain swipe element.
  drag(page, {box.left + 20, box.top + 20}, {{20, 0, 30}, {20, 0, 30}, {20, 0, 30}, {20, 0, 30}, {20, 0, 30}});
  EXPECT_EQ(page.view->take("post 176"), "");
}

// A 300 pixel span in a 100 pixel box leaves 200 pixels to scroll. This is a printf format, so a
// literal percent sign added here must be doubled.
const char* marquee_markup =
    "<body style='margin:0'><div id=m style='behavior:marquee;width:100px;height:20px;white-space:nowrap' %s>"
    "<span style='display:inline-block;width:300px'>moving text</span></div></body>";

// Puts the attributes into the marquee element's tag. Output beyond 511 characters is cut off
// silently, so long attribute lists need a larger buffer.
std::string marquee_page(const char* attributes) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, marquee_markup, attributes);
  return buffer;
}

TEST(marquee, periods_and_steps_follow_the_speed) {
  EXPECT_EQ(html::behavior::marquee_ctl::period_of(1), 48);
  EXPECT_EQ(html::behavior::marquee_ctl::period_of(2), 32);
  EXPECT_EQ(html::behavior::marquee_ctl::period_of(3), 16);
  EXPECT_EQ(html::behavior::marquee_ctl::period_of(0), 0);
  widget_page page(marquee_page("marquee-speed=fast"));
  html::element* m = page.find("#m");
  auto* ctl = widget_test::behavior_of<html::behavior::marquee_ctl>(m);
  ASSERT_TRUE(ctl);
  EXPECT_TRUE(ctl->is_horizontal());
  // The fast setting returns the period of speed 3, and a single step moves the text by one pixel.
  EXPECT_EQ(ctl->step(page.view.ptr(), m), 16);
  EXPECT_EQ(ctl->position(), 1);
  EXPECT_EQ(m->scroll_offset().x, 1);
}

TEST(marquee, alternate_bounces_and_play_count_stops) {
  widget_page page(marquee_page("marquee-style=alternate marquee-play-count=2"));
  html::element* m = page.find("#m");
  auto* ctl = widget_test::behavior_of<html::behavior::marquee_ctl>(m);
  ASSERT_TRUE(ctl);
  int32_t steps = 0, lowest = 0, highest = 0, previous = 0;
  bool smooth = true;
  // The cap keeps a marquee that never finishes from hanging the test. It is generous: two full
  // round trips over 200 pixels take about 800 steps at one pixel each.
  while (ctl->step(page.view.ptr(), m) != 0 && steps < 10000) {
    ++steps;
    // A bounce turns round in place, so the position never changes by more than one pixel; a jump
    // back to the start would break this.
    smooth = smooth && std::abs(ctl->position() - previous) <= 1;
    previous = ctl->position();
    lowest = std::min(lowest, ctl->position());
    highest = std::max(highest, ctl->position());
  }
  EXPECT_TRUE(smooth);
  EXPECT_EQ(ctl->loops(), 2);
  EXPECT_EQ(lowest, 0);
  EXPECT_GT(highest, 150);
  EXPECT_LE(highest, 300 - 100);
  // Play count 0 never starts.
  widget_page idle(marquee_page("marquee-play-count=0"));
  idle.update();
  EXPECT_EQ(html::animation::chain_of(idle.find("#m")), nullptr);
}

TEST(marquee, the_pointer_steers_and_detach_scrolls_back) {
  widget_page page(marquee_page(""));
  html::element* m = page.find("#m");
  auto* ctl = widget_test::behavior_of<html::behavior::marquee_ctl>(m);
  ASSERT_TRUE(ctl);
  const gool::rect box = m->border_box(page.view.ptr(), html::element::space_view);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {box.left + 50, box.top + 5}, 0);
  EXPECT_EQ(ctl->pointer_speed(), 0);  // the middle pauses
  // A paused marquee still returns a delay, not the 0 that means finished, so it keeps being
  // stepped and can move again once the pointer leaves the middle.
  EXPECT_EQ(ctl->step(page.view.ptr(), m), 48);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {box.left + 2, box.top + 5}, 0);
  EXPECT_EQ(ctl->pointer_speed(), 3);
  EXPECT_EQ(ctl->pointer_direction(), 0);
  (void)ctl->step(page.view.ptr(), m);
  (void)ctl->step(page.view.ptr(), m);
  // The text must have moved first, or the zero offset after detaching would prove nothing.
  EXPECT_NE(m->scroll_offset().x, 0);
  ctl->detach(page.view.ptr(), m);
  EXPECT_EQ(m->scroll_offset().x, 0);
}

}  // namespace
