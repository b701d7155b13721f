#include <gtest/gtest.h>

#include "html/dom/layout_data.h"
#include "html/view/gesture.h"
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
  // Extreme deltas are clamped to the range (touch input: not whole
  // notches, which direct manipulation would leave to the platform).
  (void)p.v->on_mouse(html::MOUSE_WHEEL, 0x8000u, 0x40, at, 4);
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

// The animator tells the element about its run, as source 3: 11 when it
// starts, 13 after each move, 12 when it ends.
TEST(scroll_animator, reports_start_moves_and_end) {
  test::input_page p(rows_page(""));
  html::element* list = p.el("list");
  std::vector<uint32_t> seen;
  (void)test::attach(p.v.ptr(), list, html::ctl::HANDLE_SCROLL, [&seen](html::event& evt) {
    const auto& s = static_cast<html::event_scroll&>(evt);
    if (s.source_kind == 3) seen.push_back(s.cmd());
    return false;
  });
  html::scroll_animate_y_to(p.v.ptr(), list, 90);
  html::scroll_animator* a = html::find_scroll_animator(list);
  ASSERT_TRUE(a);
  int32_t steps = 0;
  while (a->step(p.v.ptr(), list, 0) && steps < 100) ++steps;
  a->finish(p.v.ptr(), list);
  EXPECT_EQ(y_of(p), 90);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 11u);
  EXPECT_EQ(seen.back(), 12u);
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], 13u) << i;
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

namespace {

html::gesture_record gesture(int32_t code, float dx = 0, float dy = 0) {
  html::gesture_record r;
  r.code = code;
  r.delta_x = dx;
  r.delta_y = dy;
  r.velocity_x = dx;
  r.velocity_y = dy;
  return r;
}

// A touch over a scroller: the start asks for pans on the axes with bars,
// the pan scrolls the innermost scroller only, a press stops a fling.
TEST(element_scroll_defaults, gestures_pan_and_press_the_scroller) {
  test::input_page p(rows_page("scroll-manner-y: scroll-manner(animation:false)"));
  html::element* list = p.el("list");
  const gool::point at = p.centre("list");
  p.v->on_mouse(html::MOUSE_MOVE, 0, 0, at, 4);
  html::gesture_state state;
  state.start = at;
  ASSERT_TRUE(html::handle_gesture_input(*p.v, state, 2, gesture(html::GESTURE_START)));
  EXPECT_EQ(state.mask, 2);  // vertical only
  EXPECT_TRUE(html::handle_gesture_input(*p.v, state, 2, gesture(html::GESTURE_PAN, 30, -50)));
  EXPECT_EQ(list->scroll_offset(), gool::point(0, 50));
  EXPECT_EQ(p.v->root->scroll_offset(), gool::point(0, 0));
  EXPECT_TRUE(html::handle_gesture_input(*p.v, state, 2, gesture(html::GESTURE_PRESS)));
  (void)html::handle_gesture_input(*p.v, state, 2, gesture(html::GESTURE_END));
  // A new touch stops a running fling.
  html::fling_y(p.v.ptr(), list, -100, 2);
  ASSERT_TRUE(html::find_scroll_animator(list));
  EXPECT_TRUE(html::handle_gesture_input(*p.v, state, 2, gesture(html::GESTURE_START)));
  EXPECT_FALSE(html::find_scroll_animator(list));

  // Nothing to pan: the start wants no gesture and a pan is not taken.
  test::input_page still("<body style='margin:0'><div id=box style='height:50px'></div></body>");
  still.v->on_mouse(html::MOUSE_MOVE, 0, 0, still.centre("box"), 4);
  html::gesture_state none;
  none.start = still.centre("box");
  EXPECT_FALSE(html::handle_gesture_input(*still.v, none, 2, gesture(html::GESTURE_START)));
  EXPECT_FALSE(html::handle_gesture_input(*still.v, none, 2, gesture(html::GESTURE_PAN, 0, -50)));
  // A behavior still sees those pans (sliders pan without scroll bars).
  struct panning : html::ctl {
    int pans = 0;
    panning() : html::ctl(html::ctl::HANDLE_GESTURE) {}
    bool on_gesture(html::view*, html::element*, html::event& e) override {
      if (e.is_sinking() || e.cmd() != html::GESTURE_PAN) return false;
      ++pans;
      return true;
    }
  };
  auto* b = new panning();
  (void)still.el("box")->append_behavior(still.v.ptr(), b);
  EXPECT_TRUE(html::handle_gesture_input(*still.v, none, 2, gesture(html::GESTURE_PAN, 0, -50)));
  EXPECT_EQ(b->pans, 1);
}

TEST(element_scroll_defaults, a_swipe_flings_the_axes_that_scroll) {
  test::input_page p(rows_page(""));
  html::element* list = p.el("list");
  html::event_gesture start(list, 2, gesture(html::GESTURE_START), p.centre("list"));
  (void)html::element_gesture_default(p.v.ptr(), list, start);
  EXPECT_EQ(start.wanted, 2);
  // 2000 dips/s down and sideways: the vertical axis flings at the raw
  // touch velocity of 2 pixels per 1/1000 s, the horizontal one stays.
  html::event_gesture swipe(list, 2, gesture(html::GESTURE_SWIPE, 2000, 2000), p.centre("list"));
  EXPECT_TRUE(html::element_gesture_default(p.v.ptr(), list, swipe));
  html::scroll_animator* a = html::find_scroll_animator(list);
  ASSERT_TRUE(a);
  EXPECT_FLOAT_EQ(a->velocity_y, 2.0f);
  EXPECT_TRUE(a->elastic);
  EXPECT_EQ(a->mode_x, html::scroll_animator::idle);
  // Sinking pans and pans on an element that took no start do nothing.
  html::event_gesture sinking(list, 2, gesture(html::GESTURE_PAN, 0, -50), p.centre("list"));
  sinking.type |= html::event_sinking;
  EXPECT_FALSE(html::element_gesture_default(p.v.ptr(), list, sinking));
  html::event_gesture stray(p.v->root.ptr(), 2, gesture(html::GESTURE_PAN, 0, -50), gool::point());
  EXPECT_FALSE(html::element_gesture_default(p.v.ptr(), p.el("list")->parent_element(), stray));
}

// Behaviors see a fling before the element's animator does.
TEST(scroll_animator, a_behavior_may_take_a_fling_over) {
  struct taking : html::ctl {
    int flings = 0;
    taking() : html::ctl(0) {}
    bool on_kinetic_scroll(html::view*, html::element*, float, float vy, int32_t) override {
      ++flings;
      return vy > 0;
    }
  };
  test::input_page p(rows_page(""));
  html::element* list = p.el("list");
  auto* b = new taking();
  (void)list->append_behavior(p.v.ptr(), b);
  EXPECT_TRUE(html::fling(p.v.ptr(), list, 4, 0, 240));
  EXPECT_FALSE(html::find_scroll_animator(list));
  EXPECT_TRUE(html::fling(p.v.ptr(), list, 4, 0, -240));
  EXPECT_TRUE(html::find_scroll_animator(list));
  EXPECT_EQ(b->flings, 2);
}

}  // namespace
