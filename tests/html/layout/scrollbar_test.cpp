// The scrollbar model (range, position, part geometry, hit parts), the
// scroll context (ranges from layout, clamped and elastic positions, the
// client area) and mouse input over an element's bars through the view.

#include <gtest/gtest.h>

#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/event.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/scrollbar.h"
#include "layout_fixture.h"

namespace {

using html::scrollbar;

// A bar made for a test: the protected destructor keeps it in a handle.
tool::handle<scrollbar> make_bar(bool vertical, bool reversed = false) {
  return tool::handle<scrollbar>(new scrollbar(vertical, reversed));
}

const char* bare_page =
    "<style>body{margin:0} #e{vertical-scrollbar:none;horizontal-scrollbar:none;width:50px;height:50px}</style>"
    "<div id=e></div>";

TEST(scrollbar, range_and_position) {
  layout_test::page p(bare_page, 200);
  html::view* v = p.view.ptr();
  html::element& el = *p.find("e");
  auto bar = make_bar(true);
  EXPECT_EQ(bar->min(), 0);
  EXPECT_EQ(bar->max(), 100);
  EXPECT_EQ(bar->page(), 10);
  EXPECT_EQ(bar->step(), 1);
  EXPECT_EQ(bar->position(), 0);  // unset reads min
  bar->set_range(v, el, 5, 100, 10, 1);
  EXPECT_EQ(bar->position(), 5);
  struct position_case {
    const char* name;
    int32_t value;
    bool unclamped;
    int32_t reads;
  };
  const position_case cases[] = {
      {"inside", 50, false, 50},
      {"past the last page", 95, false, 90},
      {"before the start", -7, false, 5},
      {"unclamped keeps it", 95, true, 95},
      {"huge", INT32_MAX, false, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)bar->set_position(v, el, c.value, c.unclamped);
    EXPECT_EQ(bar->position(), c.reads);
  }
  // A narrower range pulls the position back in.
  (void)bar->set_position(v, el, 90, false);
  bar->set_range(v, el, 0, 50, 10, 1);
  EXPECT_EQ(bar->position(), 40);
  // A reversed bar counts from the end but reads back what was set.
  auto reversed = make_bar(true, true);
  EXPECT_EQ(reversed->position(), 90);  // at rest: the end
  for (int32_t value : {0, 30, 90}) {
    (void)reversed->set_position(v, el, value, false);
    EXPECT_EQ(reversed->position(), value);
  }
}

TEST(scrollbar, geometry_of_buttons_and_slider) {
  layout_test::page p(bare_page, 200);
  html::view* v = p.view.ptr();
  html::element& el = *p.find("e");
  // Without a style set the buttons are as long as the bar is thick.
  struct geometry_case {
    const char* name;
    int32_t min, max, page, position;
    gool::rect box;
    int32_t prev, next, slider, offset;
    bool unclamped = false;
  };
  const geometry_case cases[] = {
      {"slider from the page share", 0, 1000, 100, 0, {0, 0, 17, 200}, 17, 17, 16, 17},
      {"slider at the end", 0, 1000, 100, 900, {0, 0, 17, 200}, 17, 17, 16, 167},
      {"buttons share a short bar", 0, 1000, 100, 0, {0, 0, 17, 20}, 10, 10, 0, 0},
      {"slider filling the track hides", 0, 100, 100, 0, {0, 0, 17, 200}, 17, 17, 0, 17},
      {"empty range shows no slider", 0, 0, 10, 0, {0, 0, 17, 200}, 17, 17, 0, 0},
      {"at least half the thickness", 0, 100000, 10, 0, {0, 0, 17, 200}, 17, 17, 8, 17},
      {"horizontal", 0, 1000, 100, 0, {0, 0, 200, 17}, 17, 17, 16, 17},
      {"overscrolled past the end stays on the track", 0, 1000, 100, 1500, {0, 0, 17, 200}, 17, 17, 16, 167, true},
      {"overscrolled before the start", 0, 1000, 100, -400, {0, 0, 17, 200}, 17, 17, 16, 17, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bar = make_bar(c.box.height() > c.box.width());
    bar->set_range(v, el, c.min, c.max, c.page, 1);
    (void)bar->set_position(v, el, c.position, c.unclamped);
    bar->set_box(c.box);
    bar->layout(v, el);
    EXPECT_EQ(bar->prev_length(), c.prev);
    EXPECT_EQ(bar->next_length(), c.next);
    EXPECT_EQ(bar->slider_length(), c.slider);
    EXPECT_EQ(bar->slider_offset(), c.offset);
  }
}

TEST(scrollbar, parts_under_points_and_pixel_mapping) {
  layout_test::page p(bare_page, 200);
  html::view* v = p.view.ptr();
  html::element& el = *p.find("e");
  auto bar = make_bar(true);
  bar->set_range(v, el, 0, 1000, 100, 1);
  (void)bar->set_position(v, el, 450, false);
  bar->set_box(gool::rect(0, 0, 17, 200));
  bar->layout(v, el);
  const int32_t s = bar->slider_offset();
  EXPECT_EQ(s, 17 + (200 - 16 - 34) * 450 / 900);
  EXPECT_EQ(bar->part_at({5, 0}), scrollbar::part_prev);
  EXPECT_EQ(bar->part_at({5, s - 1}), scrollbar::part_prev_page);
  EXPECT_EQ(bar->part_at({5, s}), scrollbar::part_slider);
  EXPECT_EQ(bar->part_at({5, s + 16}), scrollbar::part_next_page);
  EXPECT_EQ(bar->part_at({5, 199}), scrollbar::part_next);
  // Pixels and positions map back and forth at the ends and inside.
  for (int32_t pos : {0, 450, 900}) EXPECT_EQ(bar->pixels_to_pos(bar->pos_to_pixels(pos, 200), 200), pos);
  EXPECT_EQ(bar->pixels_to_pos(-1000, 200), 0);
  EXPECT_EQ(bar->pixels_to_pos(100000, 200), 1000);
  // Part states follow the active part; a disabled bar is disabled.
  EXPECT_EQ(bar->part_state(scrollbar::part_slider), 1);
  bar->set_range(v, el, 0, 0, 10, 1);
  EXPECT_EQ(bar->part_state(scrollbar::part_slider), 4);
  EXPECT_EQ(bar->part_ui_state(scrollbar::part_slider), uint32_t(html::STATE_DISABLED));
  EXPECT_EQ(bar->part_state(scrollbar::part_corner), 1);
}

TEST(scroll_ctx, elastic_edges_give_at_most_an_eighth_of_the_view) {
  struct elastic_case {
    const char* name;
    int32_t value, start, end, view, expected;
  };
  const elastic_case cases[] = {
      {"inside", 300, 0, 2000, 400, 300},
      {"content shorter than the view", 50, 0, 300, 400, 0},
      {"tiny view: no give", -30, 0, 2000, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html::scroll_ctx::elastic_position(c.value, c.start, c.end, c.view), c.expected);
  }
  // 1000 pixels past either end of a 400-pixel view move at most 50.
  const int32_t before = html::scroll_ctx::elastic_position(-1000, 0, 2000, 400);
  EXPECT_LT(before, 0);
  EXPECT_GE(before, -50);
  const int32_t after = html::scroll_ctx::elastic_position(2600, 0, 2000, 400);
  EXPECT_GT(after, 1600);
  EXPECT_LE(after, 1650);
  // Farther out never moves back.
  EXPECT_LE(html::scroll_ctx::elastic_position(-100000, 0, 2000, 400), before);
}

const char* list_page =
    "<style>body{margin:0} div{margin:0}</style>"
    "<div id=s style='overflow-y:auto;height:100px;width:100px;scroll-manner-y:scroll-manner(animation:false)'><div style='height:1000px'></div></div>"
    "<div id=b style='overflow:scroll;height:100px;width:100px'><div style='height:50px;width:300px'></div></div>"
    "<div id=i style='overflow-y:scroll-indicator;height:100px;width:100px'><div style='height:400px'></div></div>";

TEST(scroll_ctx, layout_ranges_places_and_clamps) {
  layout_test::page p(list_page, 300);
  html::view* v = p.view.ptr();
  html::element* s = p.find("s");
  html::scroll_ctx* sc = html::scroll_ctx::of(s, false);
  ASSERT_TRUE(sc);
  html::scrollbar* bar = sc->vscrollbar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->min(), 0);
  EXPECT_EQ(bar->max(), 1000);
  EXPECT_EQ(bar->page(), 100);
  EXPECT_EQ(bar->step(), 10);  // a twelfth of the page, at least 10
  EXPECT_EQ(bar->box(), gool::rect(84, 0, 100, 100));
  EXPECT_EQ(sc->client_area(v, *s), gool::rect(0, 0, 84, 100));
  // Positions go through the bar, clamped to the last page.
  EXPECT_TRUE(s->scroll_to_y(v, 5000, 0));
  EXPECT_EQ(s->scroll_offset().y, 900);
  EXPECT_EQ(bar->position(), 900);
  EXPECT_TRUE(s->scroll_to_y(v, -20, 0));
  EXPECT_EQ(s->scroll_offset().y, 0);
  // Elastic moves give a little past the edge.
  EXPECT_TRUE(s->scroll_to_y(v, -200, 1));
  EXPECT_LT(s->scroll_offset().y, 0);
  EXPECT_GE(s->scroll_offset().y, -12);
  EXPECT_EQ(sc->requested_y(), -200);
  // `scroll` keeps both bars even when nothing overflows vertically; the
  // corner lies between them.
  html::element* b = p.find("b");
  html::scroll_ctx* bc = html::scroll_ctx::of(b, false);
  ASSERT_TRUE(bc && bc->vscrollbar() && bc->hscrollbar());
  EXPECT_EQ(bc->hscrollbar()->box(), gool::rect(0, 84, 84, 100));
  EXPECT_EQ(bc->client_area(v, *b), gool::rect(0, 0, 84, 84));
  // Its content fits: the slider would fill the track and is hidden.
  bc->vscrollbar()->layout(v, *b);
  EXPECT_EQ(bc->vscrollbar()->slider_length(), 0);
  // An indicator lies over the content and takes no room.
  html::element* i = p.find("i");
  html::scroll_ctx* ic = html::scroll_ctx::of(i, false);
  ASSERT_TRUE(ic && ic->vscrollbar());
  EXPECT_TRUE(ic->vscrollbar()->is_overlay());
  EXPECT_EQ(ic->client_area(v, *i), gool::rect(0, 0, 100, 100));
  // Removing the bar resets the axis.
  EXPECT_TRUE(sc->remove_vscrollbar(v, *s));
  EXPECT_FALSE(s->has_vscrollbar());
  EXPECT_FALSE(sc->remove_vscrollbar(v, *s));
  EXPECT_EQ(sc->effective_y(), 0);
}

// Records the scroll events an element receives.
class scroll_recorder : public html::ctl {
 public:
  struct entry {
    uint32_t cmd;
    int32_t pos;
    int32_t reason;
  };
  std::vector<entry> seen;
  scroll_recorder() : html::ctl(HANDLE_SCROLL) {}
  bool on_scroll(html::view*, html::element*, html::event& evt) override {
    seen.push_back({evt.cmd(), evt.scroll_position(), evt.reason()});
    return false;
  }
};

TEST(scroll_ctx, mouse_over_the_bar_scrolls_its_element) {
  layout_test::page p(list_page, 300);
  html::view* v = p.view.ptr();
  html::element* s = p.find("s");
  tool::handle<scroll_recorder> rec(new scroll_recorder());
  s->behaviors = rec.ptr();
  html::scrollbar* bar = html::scroll_ctx::of(s, false)->vscrollbar();
  ASSERT_TRUE(bar);
  // Over the bar the element itself is hit, not its content.
  EXPECT_EQ(p.doc->element_at(v, {90, 50}, 0), s);
  const uint32_t left = 1;
  auto press_release = [&](gool::point at, uint32_t keys) {
    (void)v->on_mouse(html::MOUSE_MOVE, 0, keys, at, 0);
    (void)v->on_mouse(html::MOUSE_DOWN, left, keys, at, 0);
    (void)v->on_mouse(html::MOUSE_UP, left, keys, at, 0);
  };
  // The track below the slider pages down: command 4 at position + page,
  // reason (bar source 2 + vertical 0x8000) << 16 | part 5.
  press_release({92, 60}, 0);
  ASSERT_FALSE(rec->seen.empty());
  EXPECT_EQ(rec->seen[0].cmd, 4u);
  EXPECT_EQ(rec->seen[0].pos, 100);
  EXPECT_EQ(rec->seen[0].reason, int32_t((0x8002u << 16) | 5));
  EXPECT_EQ(s->scroll_offset().y, 100);
  EXPECT_EQ(bar->position(), 100);
  EXPECT_FALSE(bar->is_pressed());
  // The next button steps by the bar's step.
  rec->seen.clear();
  press_release({92, 95}, 0);
  ASSERT_FALSE(rec->seen.empty());
  EXPECT_EQ(rec->seen[0].cmd, 2u);
  EXPECT_EQ(rec->seen[0].pos, 110);
  // Shift-click centres the slider on the pointer: a position command.
  rec->seen.clear();
  press_release({92, 50}, html::MOD_SHIFT);
  ASSERT_FALSE(rec->seen.empty());
  EXPECT_EQ(rec->seen[0].cmd, 6u);
  EXPECT_GT(s->scroll_offset().y, 400);
  EXPECT_LT(s->scroll_offset().y, 500);
  // Dragging the slider: pressed (10), positions (6), released (7).
  rec->seen.clear();
  bar->layout(v, *s);
  const int32_t grab = bar->slider_offset() + 2;
  (void)v->on_mouse(html::MOUSE_MOVE, 0, 0, {92, grab}, 0);
  (void)v->on_mouse(html::MOUSE_DOWN, left, 0, {92, grab}, 0);
  (void)v->on_mouse(html::MOUSE_MOVE, left, 0, {92, 200}, 0);  // far below: captured
  (void)v->on_mouse(html::MOUSE_UP, left, 0, {92, 200}, 0);
  ASSERT_GE(rec->seen.size(), 3u);
  EXPECT_EQ(rec->seen.front().cmd, 10u);
  EXPECT_EQ(rec->seen[1].cmd, 6u);
  EXPECT_EQ(rec->seen[1].pos, 900);
  EXPECT_EQ(rec->seen.back().cmd, 7u);
  EXPECT_EQ(s->scroll_offset().y, 900);
  EXPECT_EQ(v->get_capture(), nullptr);
  s->behaviors = nullptr;
}

TEST(scroll_ctx, held_button_repeats_on_ticks_except_over_the_slider) {
  layout_test::page p(list_page, 300);
  html::view* v = p.view.ptr();
  html::element* s = p.find("s");
  tool::handle<scroll_recorder> rec(new scroll_recorder());
  s->behaviors = rec.ptr();
  html::scroll_ctx* sc = html::scroll_ctx::of(s, false);
  const uint32_t left = 1;
  auto count = [&](uint32_t cmd) {
    int32_t n = 0;
    for (const auto& e : rec->seen) n += e.cmd == cmd;
    return n;
  };
  auto send = [&](uint32_t cmd, uint32_t buttons, gool::point at) { (void)v->on_mouse(cmd, buttons, 0, at, 0); };
  send(html::MOUSE_MOVE, 0, {92, 60});
  send(html::MOUSE_DOWN, left, {92, 60});
  send(html::MOUSE_TICK, left, {92, 60});
  send(html::MOUSE_TICK, left, {92, 60});
  EXPECT_EQ(count(4), 3);
  EXPECT_EQ(s->scroll_offset().y, 300);
  // The pointer left the part: ticks do nothing.
  send(html::MOUSE_MOVE, left, {92, 2});
  send(html::MOUSE_TICK, left, {92, 2});
  EXPECT_EQ(count(4), 3);
  send(html::MOUSE_UP, left, {92, 2});
  // Over the slider no repeat happens.
  rec->seen.clear();
  html::scrollbar* bar = sc->vscrollbar();
  bar->layout(v, *s);
  const gool::point on_slider(92, bar->slider_offset() + 1);
  send(html::MOUSE_MOVE, 0, on_slider);
  send(html::MOUSE_DOWN, left, on_slider);
  send(html::MOUSE_TICK, left, on_slider);
  EXPECT_EQ(count(10), 1);
  EXPECT_EQ(rec->seen.size(), 1u);
  send(html::MOUSE_UP, left, on_slider);
  // Outside the box and not pressed: not the bar's.
  html::event_mouse away(s, html::MOUSE_MOVE | html::event_sinking);
  away.pos = away.view_pos = gool::point(20, 20);
  EXPECT_FALSE(sc->on_mouse(v, *s, away));
  s->behaviors = nullptr;
}

TEST(scroll_ctx, indicator_fades_in_and_out_on_its_timers) {
  layout_test::page p(list_page, 300);
  html::view* v = p.view.ptr();
  html::element* i = p.find("i");
  html::scroll_ctx* sc = html::scroll_ctx::of(i, false);
  ASSERT_TRUE(sc);
  auto* bar = dynamic_cast<html::scrollbar_indicator*>(sc->vscrollbar());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->fade_step(), 0);
  // A move over the bar makes a part active; the show timer starts the fade.
  html::event_mouse move(i, html::MOUSE_MOVE | html::event_sinking);
  move.pos = move.view_pos = gool::point(bar->box().left + 2, bar->slider_offset() + 1);
  EXPECT_TRUE(sc->on_mouse(v, *i, move));
  EXPECT_NE(bar->active_part(), scrollbar::part_none);
  EXPECT_FALSE(sc->on_timer(v, *i, scrollbar::timer_show));
  EXPECT_EQ(bar->fade_step(), 1);
  int32_t ticks = 0;
  while (sc->on_timer(v, *i, scrollbar::timer_fade) && ticks < 100) ++ticks;
  EXPECT_EQ(bar->fade_step(), 10);
  EXPECT_EQ(ticks, 9);
  // The hide timer runs it back to 0.
  EXPECT_FALSE(sc->on_timer(v, *i, scrollbar::timer_hide));
  EXPECT_EQ(bar->fade_direction(), -1);
  ticks = 0;
  while (sc->on_timer(v, *i, scrollbar::timer_fade) && ticks < 100) ++ticks;
  EXPECT_EQ(bar->fade_step(), 0);
  EXPECT_EQ(bar->fade_direction(), 0);
}

}  // namespace
