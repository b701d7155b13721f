#include <gtest/gtest.h>

#include "html/dom/layout_data.h"
#include "html/view/scroll_animator.h"
#include "input_page.h"

namespace {

std::string rows_page(const char* manner) {
  std::string out = "<body style='margin:0'><div id=list style='overflow:auto;height:300px;width:200px;";
  out += manner;
  out += "'>";
  for (int i = 0; i < 30; ++i) out += "<div style='height:40px'>row</div>";
  out += "</div></body>";
  return out;
}

bool scroll(test::input_page& p, uint32_t cmd, bool vertical = true, int32_t pos = 0) {
  html::event_scroll evt(p.el("list"), cmd);
  evt.vertical = vertical;
  evt.pos = pos;
  return p.el("list")->on_scroll_default(p.v.ptr(), evt);
}

int32_t y_of(test::input_page& p) { return p.el("list")->scroll_offset().y; }

TEST(element_scroll_defaults, steps_and_pages) {
  test::input_page p(rows_page("scroll-manner-y: scroll-manner(animation:false)"));
  ASSERT_TRUE(scroll(p, 2));
  EXPECT_EQ(y_of(p), 30);  // a tenth of the view
  ASSERT_TRUE(scroll(p, 4));
  EXPECT_EQ(y_of(p), 330);
  ASSERT_TRUE(scroll(p, 1));
  EXPECT_EQ(y_of(p), 900);  // 1200 - 300: the largest position
  EXPECT_FALSE(scroll(p, 4));  // clamped, nothing moves
  ASSERT_TRUE(scroll(p, 0));
  EXPECT_EQ(y_of(p), 0);
  // A set position goes through the element's scrollbar, which keeps it
  // within the range.
  EXPECT_TRUE(scroll(p, 6, true, 5000));
  EXPECT_EQ(y_of(p), 900);
}

TEST(element_scroll_defaults, auto_steps_walk_the_rows) {
  test::input_page p(rows_page("scroll-manner-y: scroll-manner(animation:false, step:auto, page:auto)"));
  ASSERT_TRUE(scroll(p, 2));
  EXPECT_EQ(y_of(p), 40);
  ASSERT_TRUE(scroll(p, 6, true, 100));
  ASSERT_TRUE(scroll(p, 3));
  EXPECT_EQ(y_of(p), 80);
  ASSERT_TRUE(scroll(p, 3));
  EXPECT_EQ(y_of(p), 40);
  ASSERT_TRUE(scroll(p, 6, true, 0));
  ASSERT_TRUE(scroll(p, 4));
  EXPECT_EQ(y_of(p), 280);  // the row holding pixel 299 starts the new page
}

TEST(element_scroll_defaults, wheel_notches_and_modifiers) {
  test::input_page p(rows_page("scroll-manner-y: scroll-manner(animation:false)"));
  html::element* list = p.el("list");
  const gool::point at = p.centre("list");
  p.v->on_mouse(html::MOUSE_MOVE, 0, 0, at, 4);
  // One notch down (delta -120) moves 18% of 300.
  EXPECT_TRUE(p.v->on_mouse(html::MOUSE_WHEEL, uint16_t(-120), 0, at, 4));
  EXPECT_EQ(list->scroll_offset().y, 54);
  // Ctrl+wheel is left alone.
  EXPECT_FALSE(p.v->on_mouse(html::MOUSE_WHEEL, uint16_t(-120), 1, at, 4));
  EXPECT_EQ(list->scroll_offset().y, 54);
  // Extreme deltas are clamped to the range.
  (void)p.v->on_mouse(html::MOUSE_WHEEL, 0x8000u, 0, at, 4);
  EXPECT_EQ(list->scroll_offset().y, 900);
}

TEST(scroll_animator, target_steps_shrink_by_thirds) {
  test::input_page p(rows_page(""));
  html::element* list = p.el("list");
  html::scroll_animate_y_to(p.v.ptr(), list, 300);
  html::scroll_animator* a = html::find_scroll_animator(list);
  ASSERT_TRUE(a);
  std::vector<int32_t> seen;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a->step(p.v.ptr(), list, 0), 16);
    seen.push_back(list->scroll_offset().y);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 166, 210}));
  EXPECT_EQ(html::target_scroll_y(list), 300);
  // A target beyond the range ends the animation rather than stepping on.
  html::scroll_animate_y_to(p.v.ptr(), list, 100000);
  int32_t steps = 0;
  while (a->step(p.v.ptr(), list, 0) && steps < 200) ++steps;
  EXPECT_LT(steps, 200);
  EXPECT_EQ(list->scroll_offset().y, 900);
}

TEST(scroll_animator, flings_decay_and_limit) {
  test::input_page p(rows_page(""));
  html::element* list = p.el("list");
  html::fling_y(p.v.ptr(), list, 240.0f, 4);  // mouse: velocity / 24, decay 0.86
  html::scroll_animator* a = html::find_scroll_animator(list);
  ASSERT_TRUE(a);
  EXPECT_FLOAT_EQ(a->velocity_y, 10.0f);
  EXPECT_FLOAT_EQ(a->decay, 0.86f);
  EXPECT_FALSE(a->elastic);
  html::fling_y(p.v.ptr(), list, 240.0f, 5);  // touch-like: raw, decay 0.97
  EXPECT_FLOAT_EQ(a->velocity_y, 240.0f);
  EXPECT_FLOAT_EQ(a->decay, 0.97f);
  // The limiter: -160 px asked, R = 4 x 200 (content width); moves up from
  // the top clamp at 0, so scroll down instead.
  html::fling_y(p.v.ptr(), list, -10.0f * 24, 4);
  const int32_t before = list->scroll_offset().y;
  EXPECT_EQ(a->step(p.v.ptr(), list, 0), 16);
  const double r = 4.0 * list->layout_record()->content_height;
  EXPECT_EQ(list->scroll_offset().y - before, int32_t(r * std::atan(160.0 / r) / 3.14159265358979323846));
  EXPECT_FLOAT_EQ(a->velocity_y, -10.0f * 0.86f);
}

}  // namespace

namespace {

// A fling far past the end of an element that keeps its overscroll (no
// bars to bound it) goes at most an eighth of the view beyond the edge.
TEST(scroll_animator, contained_overscroll_stays_near_the_edge) {
  test::input_page p(rows_page("overflow:hidden-scroll;overscroll-behavior:contain"));
  html::element* list = p.el("list");
  html::fling_y(p.v.ptr(), list, -1e9f, 5);
  html::scroll_animator* a = html::find_scroll_animator(list);
  ASSERT_TRUE(a);
  for (int i = 0; i < 100 && a->step(p.v.ptr(), list, 0); ++i) {
  }
  const int32_t last = 30 * 40 - 300;
  EXPECT_GT(list->scroll_offset().y, last);
  EXPECT_LE(list->scroll_offset().y, last + 300 / 8);
}

}  // namespace
