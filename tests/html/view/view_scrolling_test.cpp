#include <gtest/gtest.h>

#include <vector>

#include "../dom/geometry_fixture.h"
#include "html/dom/event.h"
#include "html/view/test_view.h"

namespace {

class scrolling_view : public html::test_view {
 public:
  static tool::handle<scrolling_view> create() { return tool::handle<scrolling_view>(new scrolling_view()); }
  bool animates = false;
  std::vector<gool::point> animated_to;
  std::vector<int32_t> scroll_events;  // positions, vertical ones negated
  bool start_scroll_animation(html::element*, gool::point to) override {
    animated_to.push_back(to);
    return animates;
  }
  bool on_scroll_event(html::element*, html::event& evt) override {
    auto& s = static_cast<html::event_scroll&>(evt);
    if (s.cmd() == 13 && s.source_kind == 2) scroll_events.push_back(s.vertical ? -s.pos : s.pos);
    return false;
  }
};

struct scroll_page {
  tool::handle<scrolling_view> v = scrolling_view::create();
  tool::handle<html::document> doc = test::make_document();
  html::element* list = nullptr;
  html::element* item = nullptr;
  scroll_page() {
    v->set_document(doc.ptr());
    list = test::block(doc.ptr(), html::TAG_DIV, 50, 50, 100, 100);
    list->used_style->box.overflow_y = html::overflow_auto;
    html::element* filler = test::block(list, html::TAG_DIV, 0, 0, 100, 250);
    item = test::block(list, html::TAG_DIV, 0, 250, 100, 20);
    // Laid out by hand: the layout engine must not lay these out again when
    // scrolling makes sure of their sizes.
    for (html::element* el : {static_cast<html::element*>(doc.ptr()), list, filler, item})
      el->flags |= html::EF_LAYOUT_VALID;
    // The content's extent as layout records it: the scroll range.
    content_extent(list, 100, 270);
  }
  static void content_extent(html::element* el, int32_t w, int32_t h) {
    html::layout_data* ld = el->layout_record();
    ld->min_content_width = w;
    ld->max_content_width = w;
    ld->height_for_last_width = h;
    ld->laid_out_height = h;
  }
};

TEST(view_scrolling, scroll_to_view_brings_the_area_in_and_clamps) {
  scroll_page page;
  page.v->smooth_scrolling = 0;
  gool::rect area = page.item->border_box(page.v.ptr(), html::element::space_view);
  EXPECT_EQ(area, gool::rect(50, 300, 150, 320));
  EXPECT_TRUE(page.v->scroll_to_view(page.list, area, false, 0, false));
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 170));  // the item's bottom at the list's bottom
  EXPECT_EQ(page.v->scroll_events, (std::vector<int32_t>{-170}));
  // To the top: as far as the content allows (270 - 100 = 170 at most).
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 0), 2, false, 0));
  EXPECT_TRUE(page.v->scroll_to_view(page.list, area, true, 2, false));
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 170));
  // Already in view: nothing moves.
  page.v->scroll_events.clear();
  EXPECT_TRUE(page.v->scroll_to_view(page.list, gool::rect(50, 60, 150, 80), false, 2, false));
  EXPECT_TRUE(page.v->scroll_events.empty());
}

// The range is the content's laid-out extent, not the last child's end: a
// middle child reaching furthest bounds the scroll.
TEST(view_scrolling, a_middle_child_beyond_the_last_bounds_the_range) {
  tool::handle<scrolling_view> v = scrolling_view::create();
  tool::handle<html::document> doc = test::make_document();
  v->set_document(doc.ptr());
  v->smooth_scrolling = 0;
  html::element* list = test::block(doc.ptr(), html::TAG_DIV, 50, 50, 100, 100);
  list->used_style->box.overflow_y = html::overflow_auto;
  html::element* first = test::block(list, html::TAG_DIV, 0, 0, 100, 50);
  html::element* middle = test::block(list, html::TAG_DIV, 0, 50, 100, 400);
  html::element* last = test::block(list, html::TAG_DIV, 0, 100, 100, 20);
  for (html::element* el : {static_cast<html::element*>(doc.ptr()), list, first, middle, last})
    el->flags |= html::EF_LAYOUT_VALID;
  scroll_page::content_extent(list, 100, 450);
  struct scroll_case {
    const char* name;
    int32_t top;  // of a 20-high area, in the list's content
    int32_t expected;
  };
  const scroll_case cases[] = {
      {"inside the middle child", 300, 300},
      {"past its end: the middle child's bottom ends the range", 440, 350},
  };
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(v->scroll_element_to(list, gool::point(0, 0), 2, false, 0));
    EXPECT_TRUE(v->scroll_to_view(list, gool::rect(50, 50 + c.top, 150, 70 + c.top), true, 2, false));
    EXPECT_EQ(list->scroll_offset(), gool::point(0, c.expected));
  }
}

TEST(view_scrolling, mode_0_animates_when_the_view_scrolls_smoothly) {
  scroll_page page;
  page.v->animates = true;
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 40), 0, false, 0));
  EXPECT_EQ(page.v->animated_to, (std::vector<gool::point>{gool::point(0, 40)}));
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 0));  // the animator moves it
  // Without smooth scrolling mode 0 scrolls at once.
  page.v->smooth_scrolling = 0;
  page.v->animated_to.clear();
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 40), 0, false, 0));
  EXPECT_TRUE(page.v->animated_to.empty());
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 40));
  // Mode 2 never animates.
  page.v->smooth_scrolling = 1;
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 60), 2, false, 0));
  EXPECT_TRUE(page.v->animated_to.empty());
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 60));
  // A vertical scroll manner with "animation: false" makes mode 0 immediate
  // along y; a horizontal move still animates.
  tool::value manner = tool::value::from_function(new tool::function_value(tool::ustring(u"scroll-manner")));
  manner.set_item_by_name("animation", tool::value::from_bool(false));
  page.list->used_style->character.scroll_manner_y = manner;
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 80), 0, false, 0));
  EXPECT_TRUE(page.v->animated_to.empty());
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 80));
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(10, 80), 0, false, 0));
  EXPECT_EQ(page.v->animated_to, (std::vector<gool::point>{gool::point(10, 80)}));
}

TEST(view_scrolling, a_ruling_scrollbar_takes_the_new_position) {
  scroll_page page;
  page.v->smooth_scrolling = 0;
  html::layout_data::scroll_state& sc = page.list->layout_record()->scroll;
  sc.exists = true;
  sc.has_vscrollbar = true;
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 40), 2, false, 0));
  EXPECT_EQ(sc.vscrollbar_pos, 40);
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 40));
  EXPECT_EQ(page.v->scroll_events, (std::vector<int32_t>{-40}));
}

TEST(view_scrolling, a_queued_scroll_into_view_moves_the_nearest_scrolling_container) {
  scroll_page page;
  page.v->smooth_scrolling = 0;
  // An element queued to show (a focus change does so) is brought in at the
  // next update; the list's container, the document, does not move.
  page.v->queue_update(page.item, 0, 2);
  (void)page.v->process_updates();
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 170));
  EXPECT_EQ(page.doc->scroll_offset(), gool::point(0, 0));
  // To the top, from the top: the range bounds it as before.
  page.v->scroll_events.clear();
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 0), 2, false, 0));
  page.v->queue_update(page.item, 1, 2);
  (void)page.v->process_updates();
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 170));
  // A list that clips without scrolling passes the request up: nothing in
  // it moves.
  page.list->used_style->box.overflow_y = html::overflow_hidden;
  EXPECT_TRUE(page.v->scroll_element_to(page.list, gool::point(0, 0), 2, false, 0));
  page.v->queue_update(page.item, 0, 2);
  (void)page.v->process_updates();
  EXPECT_EQ(page.list->scroll_offset(), gool::point(0, 0));
}

// A scroller whose layout leaves its intrinsic sizes unset (laid out by
// hand here): sizing it lays it out, which updates its scroll bars, which
// ask for its scroll info, which must not lay it out again (the two recursed
// until the stack ran out).
TEST(view_scrolling, sizing_a_scroller_without_intrinsic_sizes_ends) {
  scroll_page p;
  p.v->ensure_size(p.list);
  html::scroll_info info;
  ASSERT_TRUE(p.list->get_scroll_info(p.v.ptr(), info));
  EXPECT_EQ(info.page, gool::size(100, 100));
}

}  // namespace
