/*
 * Checks layout steps that work on an element's style and layout record: placing table cells,
 * finding their content width and extra height, putting off the layout of large scrolling lists,
 * and queueing size notices. Styles and records are filled in by hand before the call under test,
 * and the results are read from return values, flags or the record. Tests that need a view use a
 * recording view or a subclass that counts what is posted to it; the table tests pass none.
 */
#include <gtest/gtest.h>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/subscription.h"

namespace {

using test::place;
using test::restyle;

TEST(layout_state, table_cells_take_half_collapsed_borders) {
  struct cell_case {
    const char* name;
    int16_t border;
    bool collapsed;
    int32_t x, y, content_width;
  };
  // Border 5, padding 1, placed at (10, 20) in a row, border box 40 wide.
  const cell_case cases[] = {
      {"separate borders", 5, false, 16, 26, 28},
      {"collapsed: place rounds toward zero, width splits up/down", 5, true, 13, 23, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> td = html::element::create(html::TAG_TD);
    restyle(td.ptr(), 10);
    html::layout_data& ld = place(td.ptr(), 0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
      ld.border[i] = c.border;
      ld.padding_outside[i] = 1;
    }
    EXPECT_EQ(td->place_in_table_row(nullptr, 10, 20, c.collapsed), c.y);
    EXPECT_EQ(td->layout_pos(), gool::point(c.x, c.y));
    EXPECT_EQ(td->content_width_from(nullptr, 40, c.collapsed), c.content_width);
  }
  // Other elements only shift.
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  restyle(div.ptr());
  place(div.ptr(), 3, 4, 0, 0);
  // The record moves by the row position, from (3, 4) to (13, 24), but the return value is the y
  // passed in. The collapsed flag makes no difference here.
  EXPECT_EQ(div->place_in_table_row(nullptr, 10, 20, true), 20);
  EXPECT_EQ(div->layout_pos(), gool::point(13, 24));
}

TEST(layout_state, extra_height_with_collapsed_borders) {
  tool::handle<html::element> td = html::element::create(html::TAG_TD);
  html::style& s = restyle(td.ptr(), 10);
  for (int side : {html::side_top, html::side_bottom}) {
    s.box.border_style[side] = html::border_style_solid;
    // Pixel lengths are given in thousandths, so the border is 5 and the padding 2, and both sides
    // together make 2*(5+2) = 14.
    s.box.border_width[side] = html::length_spec(html::LU_PX, 5000);
    s.box.padding[side] = html::length_spec(html::LU_PX, 2000);
  }
  EXPECT_EQ(td->extra_height_for(nullptr, false), 14);
  EXPECT_EQ(td->extra_height_for(nullptr, true), 2 + 2 + 2 + 3);  // top half down, bottom half up
}

struct scroller_case {
  const char* name;
  int32_t overflow;
  int children;
  bool deferred;
};

TEST(layout_state, large_scrolling_lists_defer_their_layout) {
  // Deferral needs both a scrolling overflow and more than eight children; the third case has
  // plenty of children but only hides its overflow.
  const scroller_case cases[] = {
      {"nine children scrolling", html::overflow_scroll, 9, true},
      {"eight children", html::overflow_scroll, 8, false},
      {"hidden overflow", html::overflow_hidden, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<test::recording_view> v = test::recording_view::create();
    tool::handle<html::element> root = html::element::create(html::TAG_DIV);
    restyle(root.ptr());
    // The list sits two levels below the root, so the search has to go deeper than the root's own
    // children.
    tool::handle<html::element> middle = html::element::create(html::TAG_DIV);
    root->append_child(middle.ptr(), nullptr);
    // Styled only after it is appended, because entering a tree drops an element's style.
    restyle(middle.ptr());
    tool::handle<html::element> list = html::element::create(html::TAG_UL);
    middle->append_child(list.ptr(), nullptr);
    html::style& s = restyle(list.ptr());
    s.box.overflow_y = c.overflow;
    for (int i = 0; i < c.children; ++i) {
      tool::handle<html::element> li = html::element::create(html::TAG_LI);
      list->append_child(li.ptr(), nullptr);
      restyle(li.ptr(), 5);
    }
    place(list.ptr(), 0, 0, 0, 50);
    EXPECT_EQ(root->mark_large_scrollables(v.ptr()), c.deferred);
    EXPECT_EQ((list->flags & html::EF_DEFERRED_LAYOUT) != 0, c.deferred);
    // A deferred element only records its width.
    if (c.deferred) {
      // The returned 50 is the height already in the record, set by place above.
      EXPECT_EQ(list->set_width(v.ptr(), 300), 50);
      EXPECT_EQ(list->layout_record()->content_width, 300);
    }
  }
}

// Counts the functions posted to the view.
class posting_view : public test::recording_view {
 public:
  size_t posted = 0;
  // The function is counted and dropped without being run, so the queued flag can be checked as
  // the first notice left it.
  void post_function(std::function<bool()>, bool) override { ++posted; }
  // Listening as a script view does: the element's size-listener flag.
  bool wants_size_events(html::element* el) override { return el->flags & html::EF_SIZE_LISTENER; }
};

// Only an element that listens for size changes has a notice queued, and
// one at a time.
TEST(layout_state, size_notifications_coalesce) {
  tool::handle<posting_view> v(new posting_view());
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  el->notify_size_change(v.ptr());
  EXPECT_FALSE(el->flags & html::EF_SIZE_NOTIFY_QUEUED);
  EXPECT_EQ(v->posted, 0u);
  el->flags |= html::EF_SIZE_LISTENER;
  el->notify_size_change(v.ptr());
  // The queued flag is already set, so this call posts nothing and the count stays at 1.
  el->notify_size_change(v.ptr());
  EXPECT_TRUE(el->flags & html::EF_SIZE_NOTIFY_QUEUED);
  EXPECT_EQ(v->posted, 1u);
}

}  // namespace
