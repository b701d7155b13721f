/*
 * Checks how a box divides leftover height among its children, and how content smaller than its
 * box is moved by alignment. Tests build small pages through the layout fixture, whose constructor
 * takes markup and a width, then compare content rectangles or the shift kept in the layout
 * record. Body margins and paddings are zeroed, so expected positions follow from the declared
 * sizes alone. The last test also calls the horizontal alignment step directly and edits a record
 * between calls, so its order of steps matters.
 */
#include <gtest/gtest.h>

#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::page;

// The extra rules come last, so they win over the base rules at equal specificity. A bare id rule
// still loses to "#v > div" on margins, which is why the star margin case writes "#v > #b".
std::string column(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #v { flow: vertical; height: 300px }"
         "#v > div { margin: 0 }" +
         css + "</style></head><body><div id=v>" + children + "</div></body></html>";
}

// Expected content top and height of a, b and c in turn. A negative top means the child starts
// above the column.
struct column_case {
  const char* name;
  const char* css;
  int32_t ay, ah, by, bh, cy, ch;
};

// Stars divide what fixed heights leave: 300 - 50 - 30 gives 220 to one star, and weights 1 and 2
// split 300 into 100 and 200. Without stars the group moves as a whole: three 20px children leave
// 240, so the first starts at 120 when centred and at 240 at the bottom. Three 200px children
// overflow by 300, hence the top of -300. Star margins split the same 240 into 120 each, putting b
// at 20 + 120 = 140.
TEST(vertical_flow, springs_and_alignment_share_the_height) {
  const column_case cases[] = {
      {"a star fills between header and footer", "#a { height: 50px } #b { height: 1* } #c { height: 30px }", 0, 50,
       50, 220, 270, 30},
      {"stars share by weight", "#a { height: 0 } #b { height: 1* } #c { height: 2* }", 0, 0, 0, 100, 100, 200},
      {"no star: the group is centred", "#v { content-vertical-align: middle } #v > div { height: 20px }", 120, 20, 140,
       20, 160, 20},
      {"no star: bottom alignment", "#v { content-vertical-align: bottom } #v > div { height: 20px }", 240, 20, 260,
       20, 280, 20},
      {"too tall and scrolling: from the top edge",
       "#v { overflow-y: auto; content-vertical-align: bottom } #v > div { height: 200px }", 0, 200, 200, 200, 400, 200},
      {"too tall and visible: bottom alignment overflows upward",
       "#v { content-vertical-align: bottom } #v > div { height: 200px }", -300, 200, -100, 200, 100, 200},
      {"star margins share what heights leave", "#v > div { height: 20px } #v > #b { margin-top: 1*; margin-bottom: 1* }",
       0, 20, 140, 20, 280, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(column(c.css, "<div id=a></div><div id=b></div><div id=c></div>"), 1024);
    EXPECT_EQ(p.content("a").y, c.ay) << p.dump();
    EXPECT_EQ(p.content("a").height, c.ah);
    EXPECT_EQ(p.content("b").y, c.by);
    EXPECT_EQ(p.content("b").height, c.bh);
    EXPECT_EQ(p.content("c").y, c.cy);
    EXPECT_EQ(p.content("c").height, c.ch);
  }
}

// Centring would put the first child at (300 - 40) / 2 = 130, so a top of 0 shows that the
// alignment has no effect here.
TEST(vertical_flow, inline_block_keeps_its_children_at_the_top) {
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #w { flow: horizontal }"
         "#v { display: inline-block; flow: vertical; height: 300px; content-vertical-align: middle }"
         "#v > div { height: 20px; margin: 0 }"
         "</style></head><body><div id=w><div id=v><div id=a></div><div id=b></div></div></div></body></html>",
         1024);
  // Confirms there is spare height to distribute; in a box shrunk to its children, the zero offset
  // below would prove nothing.
  EXPECT_EQ(p.content("v").height, 300) << p.dump();
  EXPECT_EQ(p.content("a").y, 0);
  EXPECT_EQ(p.content("b").y, 20);
}

TEST(vertical_flow, hidden_and_out_of_flow_children_take_no_part) {
  page p(column("#a { height: 1* } #n { display: none } #x { position: absolute; top: 5px; height: 7px }"
                "#c { height: 40px }",
                "<div id=a></div><div id=n></div><div id=x></div><div id=c></div>"),
         1024);
  // Only the 40px of c is taken off the 300; counting x as well would leave 253.
  EXPECT_EQ(p.content("a").height, 260) << p.dump();
  EXPECT_EQ(p.content("c").y, 260);
  EXPECT_EQ(p.content("x").y, 5);
}

TEST(vertical_flow, plain_block_aligns_its_content_by_shifting_it) {
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #b { height: 100px; width: 50px }"
         "#m { content-vertical-align: middle } #e { content-vertical-align: bottom } #i { height: 20px }"
         "#s { overflow-y: auto; content-vertical-align: bottom; height: 10px }"
         "</style></head><body><div id=b><div id=m><div id=i></div></div></div></body></html>",
         1024);
  // #m is auto-height: its content fits and nothing moves.
  EXPECT_EQ(p.find("m")->layout_record()->content_shift_y, 0) << p.dump();
  page q("<html><head><style>html, body { margin: 0; padding: 0 }"
         "#m { height: 100px; content-vertical-align: middle } #e { height: 100px; content-vertical-align: bottom }"
         "#s { height: 10px; overflow-y: auto; content-vertical-align: bottom } .i { height: 20px }"
         "</style></head><body><div id=m><div class=i id=mi></div></div><div id=e><div class=i id=ei></div></div>"
         "<div id=s><div class=i id=si></div></div></body></html>",
         1024);
  // The shift has the opposite sign to the movement: (100 - 20) / 2 = 40 is stored as -40 and puts
  // the child 40 down. Bottom alignment uses the whole 80.
  EXPECT_EQ(q.find("m")->layout_record()->content_shift_y, -40) << q.dump();
  EXPECT_EQ(q.content("mi").y, 40);
  EXPECT_EQ(q.find("e")->layout_record()->content_shift_y, -80);
  // A scrolling box whose content overflows keeps its scroll origin.
  EXPECT_EQ(q.find("s")->layout_record()->content_shift_y, 0);
}

TEST(vertical_flow, align_content_h_shifts_by_the_min_content_width) {
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #c { width: 200px; content-horizontal-align: center }"
         "#r { width: 200px; content-horizontal-align: right } #o { width: 200px; overflow-x: auto }"
         ".w { width: 60px; height: 5px }"
         "</style></head><body><div id=c><div class=w></div></div><div id=r><div class=w></div></div>"
         "<div id=o><div class=w></div></div></body></html>",
         1024);
  html::element* c = p.find("c");
  EXPECT_TRUE(html::align_content_h(p.view.ptr(), c));
  // The 60px child leaves 140 of the 200px width: half of it when centred, all of it when aligned
  // right.
  EXPECT_EQ(c->layout_record()->content_shift_x, -70) << p.dump();
  html::element* r = p.find("r");
  EXPECT_TRUE(html::align_content_h(p.view.ptr(), r));
  EXPECT_EQ(r->layout_record()->content_shift_x, -140);
  // Scrolling boxes keep their content at the origin.
  EXPECT_FALSE(html::align_content_h(p.view.ptr(), p.find("o")));
  EXPECT_EQ(p.find("o")->layout_record()->content_shift_x, 0);
  // Content wider than the area: no shift.
  c->layout_record()->content_width = 30;
  // The record still holds -70 from the first call, so this also checks that the old shift is
  // cleared when 60px of content no longer fits in 30.
  EXPECT_FALSE(html::align_content_h(p.view.ptr(), c));
  EXPECT_EQ(c->layout_record()->content_shift_x, 0);
}

}  // namespace
