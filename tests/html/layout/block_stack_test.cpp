/*
 * Lays out pages around one block with stack flow, 200 by 100 pixels with children of 40 by 20,
 * and checks where the children land, which one is on top, and what width and scroll extent the
 * block reports. A shared builder makes each page from a piece of CSS and the children's markup.
 * The checks then read content boxes relative to the stack or call the stack functions on the
 * finished layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/layout/block_stack.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::box;
using layout_test::page;

// The case's CSS comes last in the sheet, so a rule such as "#a { width: 70px }" wins over the
// equally specific "#s > *" default.
std::string stack(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #s { flow: stack; width: 200px; height: 100px } "
         "#s > * { width: 40px; height: 20px }" +
         css + "</style></head><body><div id=s>" + children + "</div></body></html>";
}

TEST(block_stack, aligned_and_placed_children) {
  struct stack_case {
    const char* name;
    const char* css;
    const char* children;
    box a, b;
  };
  // Centred children land at (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40, right-aligned ones at
  // 200 - 40 = 160. With padding, a placed child moves from 10 to 15 and an unplaced one from 0 to
  // 5.
  const stack_case cases[] = {
      {"children without coordinates share the aligned area",
       "#s { content-horizontal-align: center; content-vertical-align: middle }", "<div id=a></div><div id=b></div>",
       {80, 40, 40, 20}, {80, 40, 40, 20}},
      {"x 10 and width 50 place whatever the alignment", "#s { content-horizontal-align: right }",
       "<div id=a x=10 width=50></div><div id=b></div>", {10, 0, 50, 20}, {160, 0, 40, 20}},
      {"a percentage x aligns", "#s { content-horizontal-align: right }", "<div id=a x=50%></div><div id=b y=30 height=5></div>",
       {160, 0, 40, 20}, {160, 30, 40, 5}},
      {"padding moves both kinds", "#s { padding: 5px }", "<div id=a x=10 y=10></div><div id=b></div>", {15, 15, 40, 20},
       {5, 5, 40, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(stack(c.css, c.children), 1024);
    EXPECT_EQ(p.content("a"), c.a) << p.dump();
    EXPECT_EQ(p.content("b"), c.b);
  }
}

TEST(block_stack, z_index_orders_painting_and_hits) {
  // z-index 40000 sits above 1 and a long list keeps flow order among
  // equals: the order key is the pair, not two packed 16-bit halves.
  page p(stack("#a { z-index: 40000 } #b { z-index: 1 }", "<div id=a></div><div id=b></div><div id=c></div>"), 1024);
  html::element* s = p.find("s");
  // Sorts before the record is read, because the checks below look at the stored order. c has no
  // z-index and goes below b with 1, although it comes last in the document.
  html::block_stack::sort_by_z(p.view.ptr(), s);
  auto* d = html::block_stack::record_of(s);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->flow.length(), 3);
  EXPECT_EQ(d->flow[0].ptr(), p.find("c"));
  EXPECT_EQ(d->flow[1].ptr(), p.find("b"));
  EXPECT_EQ(d->flow[2].ptr(), p.find("a"));
  // The topmost child wins the shared area.
  EXPECT_EQ(s->element_at(p.view.ptr(), gool::point(5, 5), 0), p.find("a"));
  // The point is inside the stack but outside the 40 by 20 corner the children share, and the
  // stack does not answer for itself.
  EXPECT_EQ(html::block_stack::element_at(p.view.ptr(), s, gool::point(150, 90)), nullptr);
}

TEST(block_stack, intrinsic_sizes_skip_collapsed_and_positioned_children) {
  // Either skipped child would show in the result, as 300 or 500 in place of 70.
  page p(stack("#s { width: max-content } #a { width: 70px } #b { width: 300px; visibility: collapse } "
               "#c { position: absolute; width: 500px }",
               "<div id=a></div><div id=b></div><div id=c></div>"),
         1024);
  EXPECT_EQ(p.content("s").width, 70) << p.dump();
}

TEST(block_stack, content_box_unites_the_children) {
  // A child placed past the stack's edge widens what its scroll metrics
  // report; the stack's own extent does not count.
  page p(stack("#s { overflow: auto }", "<div id=a x=150 y=90 width=100></div><div id=b y=-10></div>"), 1024);
  html::element* s = p.find("s");
  // a covers 150 to 250 across and 90 to 110 down, and b starts at x 0 and y -10. The union is 0,
  // -10, 250, 110.
  EXPECT_EQ(s->content_min_box(), gool::rect(0, -10, 250, 110)) << p.dump();
  html::scroll_info info;
  ASSERT_TRUE(s->get_scroll_info(p.view.ptr(), info));
  EXPECT_EQ(info.content, gool::rect(0, -10, 250, 110));

  // With no children to unite, the box is one pixel square at the origin and not empty.
  page empty(stack("", ""), 1024);
  EXPECT_EQ(empty.find("s")->content_min_box(), gool::rect(0, 0, 1, 1));
}

}  // namespace
