/*
 * Exercises element scrolling: where a position is kept, who may take a wheel delta, and how
 * positions outside the content are clamped. The fixture sets the overflow and the scroll record
 * by hand on one 100 by 100 box. A test widget or a recording view may take a delta from
 * scroll_by, and when both decline the offset moves at once. The widget also receives the overrun
 * flags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"

namespace {

using test::block;
using test::make_document;

// A view that animates scrolling when asked to.
class scrolling_view : public test::recording_view {
 public:
  static tool::handle<scrolling_view> create() { return tool::handle<scrolling_view>(new scrolling_view()); }
  bool animates = false;
  std::vector<std::pair<int32_t, float>> smooth;
  // Answering true means the view takes over the movement, so scroll_by leaves the offset alone;
  // answering false makes it move at once. One call covers one axis.
  bool smooth_scroll_by(html::element*, int32_t axis, float delta) override {
    if (!animates) return false;
    smooth.emplace_back(axis, delta);
    return true;
  }
};

// A widget that takes wheel deltas or overrun flags when told to.
struct scroll_ctl : html::ctl {
  bool take_deltas = false;
  bool take_overrun = false;
  uint32_t overrun_seen = 0;
  bool on_scroll_by(html::view*, html::element*, float, float, int32_t) override { return take_deltas; }
  bool on_scroll_overrun(html::view*, html::element*, uint32_t flags) override {
    // Stored before answering, so a test can read the flags whatever take_overrun says.
    overrun_seen = flags;
    return take_overrun;
  }
};

struct scroll_fixture : ::testing::Test {
  void SetUp() override {
    doc = make_document();
    box = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 100);
    // Only y is made scrollable, which is why the overrun test can pass x = -9 through unchecked
    // until it sets overflow_x.
    box->used_style->box.overflow_y = html::overflow_auto;
    box->layout_record()->scroll.exists = true;
  }
  tool::handle<html::document> doc;
  html::element* box = nullptr;
};

TEST_F(scroll_fixture, positions_go_to_the_scrollbar_or_the_stored_offset) {
  tool::handle<scrolling_view> v = scrolling_view::create();
  html::layout_data::scroll_state& sc = box->layout_record()->scroll;
  sc.has_vscrollbar = true;
  EXPECT_TRUE(box->scroll_to(v.ptr(), 7, 30, 0, 0));
  EXPECT_EQ(sc.vscrollbar_pos, 30);  // the scrollbar rules y
  EXPECT_EQ(sc.stored_x, 7);         // no horizontal one: stored
  EXPECT_EQ(box->scroll_offset(), gool::point(7, 30));
  box->flags2 |= 0x8000;  // the stored y rules even with a scrollbar
  EXPECT_TRUE(box->scroll_to_y(v.ptr(), 12, 0));
  EXPECT_EQ(sc.stored_y, 12);
  EXPECT_EQ(box->scroll_offset().y, 12);
  // Three repaint requests from two calls: scroll_to set both axes, scroll_to_y one.
  EXPECT_EQ(v->only("refresh_element_area").size(), 3u);
  // An element without a record of its own has nothing to scroll.
  tool::handle<html::element> bare = html::element::create(html::TAG_DIV);
  EXPECT_FALSE(bare->scroll_to(v.ptr(), 1, 1, 0, 0));
}

TEST_F(scroll_fixture, positions_round_trip_through_a_shifted_content_origin) {
  tool::handle<scrolling_view> v = scrolling_view::create();
  html::layout_data* ld = box->layout_record();
  ld->content_shift_y = -40;
  ld->scroll.has_hscrollbar = true;
  EXPECT_TRUE(box->scroll_to(v.ptr(), 3, 25, 0, 0));
  // 25 - (-40) = 65 is stored, and reading adds the shift back: 65 - 40 = 25.
  EXPECT_EQ(ld->scroll.stored_y, 65);  // kept less the shift
  EXPECT_EQ(ld->scroll.hscrollbar_pos, 3);
  EXPECT_EQ(box->scroll_offset(), gool::point(3, 25));
  EXPECT_TRUE(box->scroll_by(v.ptr(), 0, 5, 0));
  EXPECT_EQ(box->scroll_offset(), gool::point(3, 30));
  // A detached element asks for no repaint.
  v->clear();
  tool::handle<html::element> loose = html::element::create(html::TAG_DIV);
  loose->refresh_area(v.ptr());
  EXPECT_TRUE(v->only("refresh_element_area").empty());
  box->refresh_area(v.ptr());
  EXPECT_EQ(v->only("refresh_element_area").size(), 1u);
}

TEST_F(scroll_fixture, wheel_deltas_behaviors_first_then_smooth_or_at_once) {
  tool::handle<scrolling_view> v = scrolling_view::create();
  tool::handle<scroll_ctl> widget(new scroll_ctl());
  widget->take_deltas = true;
  box->behaviors = widget.ptr();
  EXPECT_TRUE(box->scroll_by(v.ptr(), 0, 40, 0));
  EXPECT_EQ(box->scroll_offset(), gool::point(0, 0));  // the widget took them
  widget->take_deltas = false;
  v->animates = true;
  EXPECT_TRUE(box->scroll_by(v.ptr(), 0, 40, 0));
  ASSERT_EQ(v->smooth.size(), 1u);  // only the non-zero axis
  EXPECT_EQ(v->smooth[0].first, 1);
  EXPECT_EQ(v->smooth[0].second, 40.0f);
  v->animates = false;
  EXPECT_TRUE(box->scroll_by(v.ptr(), -5, 40, 0));
  // The offset was still 0 before this call, since the 40 handed to the view never moved it;
  // otherwise y would be 80. The negative x is kept, so scroll_by does not clamp it.
  EXPECT_EQ(box->scroll_offset(), gool::point(-5, 40));
  EXPECT_FALSE(box->scroll_by(v.ptr(), 0, 0, 0));
  // A huge delta saturates instead of wrapping.
  EXPECT_TRUE(box->scroll_by(v.ptr(), 0, 1e12f, 0));
  EXPECT_EQ(box->scroll_offset().y, INT32_MAX);
}

TEST_F(scroll_fixture, overrun_flags_clamp_and_reach_the_behaviors) {
  tool::handle<scroll_ctl> widget(new scroll_ctl());
  box->behaviors = widget.ptr();
  // The last position is content less page: 250 - 100 = 150 for y and 300 - 100 = 200 for x.
  const gool::size page(100, 100);
  const gool::rect content(0, 0, 300, 250);  // only y scrolls (overflow-y)
  struct overrun_case {
    const char* name;
    gool::point in;
    uint32_t flags;
    gool::point out;
  };
  const overrun_case cases[] = {
      {"in range", {0, 150}, 0, {0, 150}},
      {"above the top", {0, -3}, 1, {0, 0}},
      {"below the last position", {0, 151}, 2, {0, 150}},
      {"x is not checked when x cannot scroll", {-9, 10}, 0, {-9, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, or a value left by the previous one could pass for a fresh call.
    widget->overrun_seen = 0;
    gool::point p = c.in;
    // p is clamped in place, so each case works on a copy of its input.
    EXPECT_EQ(box->check_scroll_overrun(nullptr, p, page, content), c.flags);
    EXPECT_EQ(p, c.out);
    EXPECT_EQ(widget->overrun_seen, c.flags);
  }
  box->used_style->box.overflow_x = html::overflow_scroll;
  gool::point p(400, -1);
  // Both axes overrun in one call: y = -1 gives 1 and becomes 0, x = 400 gives 8 and becomes 200.
  EXPECT_EQ(box->check_scroll_overrun(nullptr, p, page, content), 1u | 8u);
  EXPECT_EQ(p, gool::point(200, 0));
  // Content that fits the page never overruns.
  p = gool::point(5, 5);
  EXPECT_EQ(box->check_scroll_overrun(nullptr, p, page, gool::rect(0, 0, 80, 80)), 0u);
}

}  // namespace
