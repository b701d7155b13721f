// The block's child painting: the clip rectangle, the indexed walk of long
// blocks and the order of layers, floats and flow children.
#include <gtest/gtest.h>

#include <string>

#include "html/layout/block_grid.h"
#include "html/layout/block_hit.h"
#include "html/layout/block_paint.h"
#include "layout_fixture.h"

namespace {

// Narrows each UTF-16 unit to a char, which is enough for the plain ASCII ids of these pages. An
// element without an id becomes "?", so a box that should not be there still shows up in a log or
// a hit result instead of vanishing.
std::string id_of(html::element* el) {
  tool::ustring id = el->get_id();
  std::string out;
  for (char16_t c : id.chars()) out += char(c);
  return out.empty() ? "?" : out;
}

// Logs painted boxes by id ("a@x,y"), the decorations pass as "/c".
struct recording_painter final : html::box_painter {
  // Each entry starts with a space, and so do the expected logs. An empty log means that neither a
  // box nor a content pass reached the painter.
  std::string log;
  int32_t painted = 0;
  void paint(html::view*, html::element* el, gool::point at, op what) override {
    // Two passes leave a mark: paint, with the box and its position, and draw_content, as "/c".
    // Other passes return silently, so the expected strings fix the painting order alone.
    if (what != op::paint) {
      if (what == op::draw_content) log += " /c";
      return;
    }
    ++painted;
    log += " " + id_of(el) + "@" + std::to_string(at.x) + "," + std::to_string(at.y);
  }
};

// A block of `count` children 20 pixels high, 60 pixels shown.
std::string list_page(int32_t count, const char* block_style = "overflow:hidden;height:60px") {
  // Zero margins and a fixed height put child i at exactly i * 20 pixels, so the tests can work
  // out by hand which children a scroll offset shows. A caller's block_style replaces the default
  // overflow and height together.
  std::string page = "<style>body{margin:0} div{margin:0} #list>div{height:20px}</style><div id=list style='" +
                     std::string(block_style) + "'>";
  for (int32_t i = 0; i < count; ++i) page += "<div id=c" + std::to_string(i) + "></div>";
  return page + "</div>";
}

// Writes the scroll offset straight into the layout record, so nothing is laid out again between
// the scroll and the painting. Logged positions are flow tops less the offset: c4 lies at 4 * 20 =
// 80 and is painted at 80 - 80 = 0.
TEST(block_paint, long_blocks_paint_only_the_children_meeting_the_clip) {
  layout_test::page p(list_page(9), 200);
  html::element* list = p.find("list");
  // Scrolled down by four children: the fifth to seventh show.
  list->layout_record()->scroll.stored_y = 80;
  recording_painter painter;
  // The clip covers 80 to 140 of the content. c3 ends at 80 and c7 starts at 140, so both merely
  // touch an edge, and touching does not count as meeting the clip.
  html::draw_block_children(p.view.ptr(), nullptr, *list, gool::point(0, 0), html::clip_children::yes, painter);
  EXPECT_EQ(painter.log, " c4@0,0 c5@0,20 c6@0,40 /c");
  // The plain walk gives the same answer by testing every child.
  recording_painter plain;
  html::draw_children(p.view.ptr(), nullptr, *list, gool::point(0, 0), html::clip_children::yes, plain);
  EXPECT_EQ(plain.log, painter.log);
}

TEST(block_paint, indexed_walk_visits_only_the_visible_part_of_a_long_list) {
  layout_test::page p(list_page(5000), 200);
  html::element* list = p.find("list");
  // The children are 5000 * 20 = 100000 pixels high. Offset 50010 cuts through c2500, which lands
  // at 50000 - 50010 = -10, and lets a fourth child in at 50. Offset 99940 is the last full page,
  // 100000 - 60. Offset 200000 lies past the end: no child is painted, but the content pass still
  // runs.
  const struct {
    int32_t scroll;
    const char* log;
  } cases[] = {
      {0, " c0@0,0 c1@0,20 c2@0,40 /c"},
      {50000, " c2500@0,0 c2501@0,20 c2502@0,40 /c"},
      {50010, " c2500@0,-10 c2501@0,10 c2502@0,30 c2503@0,50 /c"},
      {99940, " c4997@0,0 c4998@0,20 c4999@0,40 /c"},
      {200000, " /c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scroll);
    // One laid-out page serves all the cases. Overwriting the offset is enough to move the view,
    // and the painter is new in each round so that the logs do not add up.
    list->layout_record()->scroll.stored_y = c.scroll;
    recording_painter painter;
    html::draw_block_children(p.view.ptr(), nullptr, *list, gool::point(0, 0), html::clip_children::yes, painter);
    EXPECT_EQ(painter.log, c.log);
  }
}

TEST(block_paint, hidden_and_out_of_flow_children_do_not_stop_the_search) {
  // Every other child is out of the flow walk; the search passes over them.
  std::string page = "<style>body{margin:0} div{margin:0} #list>div{height:20px} .f{float:left;width:5px}"
                     " .a{position:absolute;left:0;top:0;width:5px} .n{display:none}</style>"
                     "<div id=list style='overflow:hidden;height:40px'>";
  // Puts one child outside the flow after each flow child: absolutely positioned for even i, not
  // displayed for odd i. Flow child i therefore still lies at i * 20, but its index among the
  // children is 2 * i, so an index cannot be turned directly into a position.
  for (int32_t i = 0; i < 40; ++i) {
    page += "<div id=c" + std::to_string(i) + "></div>";
    page += std::string("<div id=x") + std::to_string(i) + " class=" + (i % 2 ? "n" : "a") + "></div>";
  }
  page += "</div>";
  layout_test::page p(page, 200);
  html::element* list = p.find("list");
  // Offset 200 is the top of flow child 200 / 20 = 10, which is child 20 of the 80 in the
  // document. The 40 pixels shown hold c10 and c11.
  list->layout_record()->scroll.stored_y = 200;
  recording_painter painter;
  // Calls the indexed walk by name instead of going through draw_block_children, so the result
  // does not depend on how that function picks a walk.
  html::draw_children_indexed(p.view.ptr(), nullptr, *list, gool::point(0, 0), html::clip_children::yes, painter);
  // Flow children 10 and 11, then the positioned children of the above
  // layer (all stand at the top left, placed by their ancestor).
  EXPECT_EQ(painter.log.substr(0, 24), " c10@0,0 c11@0,20 /c x0@");
}

// The expected order is the negative layer, the flow children, the floats, the box's own content
// pass and then the positioned layer. The float fl comes before b in the document but is painted
// after it. Both are at y 10, because a float takes no height from the flow. The middle "/c"
// belongs to the box, the other two to neg and ab.
TEST(block_paint, layers_floats_and_flow_children_paint_in_order) {
  layout_test::page p(
      "<style>body{margin:0} div{margin:0;height:10px}</style>"
      "<div id=box style='position:relative;overflow:hidden;height:100px'>"
      "<div id=neg style='position:absolute;z-index:-1;top:0;left:0;width:5px'></div>"
      "<div id=a></div>"
      "<div id=fl style='float:left;width:20px'></div>"
      "<div id=b></div>"
      "<div id=ab style='position:absolute;top:50px;left:0;width:5px'></div>"
      "</div>",
      200);
  recording_painter painter;
  html::draw_block_children(p.view.ptr(), nullptr, *p.find("box"), gool::point(0, 0), html::clip_children::yes,
                            painter);
  // (The positioned layers paint each box with its decorations: "/c".)
  EXPECT_EQ(painter.log, " neg@0,0 /c a@0,0 b@0,10 fl@0,10 /c ab@0,50 /c");
}

// Child t is the ninth, so its flow top is 8 * 20 = 160, well below the 40 pixels shown. The
// transform lifts it by 160 to the top of the clip, so a walk that judged it by its flow position,
// or stopped at the first child below the clip, would lose it.
TEST(block_paint, a_transformed_child_is_painted_where_its_transform_puts_it) {
  layout_test::page p(
      "<style>body{margin:0} div{margin:0} #list>div{height:20px}</style>"
      "<div id=list style='overflow:hidden;height:40px'>"
      "<div id=c0></div><div id=c1></div><div id=c2></div><div id=c3></div><div id=c4></div>"
      "<div id=c5></div><div id=c6></div><div id=c7></div>"
      "<div id=t style='transform:translate(0,-160px)'></div></div>",
      200);
  recording_painter painter;
  html::draw_block_children(p.view.ptr(), nullptr, *p.find("list"), gool::point(0, 0), html::clip_children::yes,
                            painter);
  // The point handed to the painter is the layout position, so t is logged at 160 although the
  // transform shows it at 0.
  EXPECT_EQ(painter.log, " c0@0,0 c1@0,20 t@0,160 /c");
}

TEST(block_paint, a_grid_starts_at_its_first_child_below_the_clip_top) {
  // Nine rows of 20 pixels; c2 sits in row 5, out of flow order, and must
  // not be passed over while rows 2-5 show.
  const int32_t rows[] = {0, 1, 5, 2, 3, 4, 6, 7, 8};
  std::string page = "<style>body{margin:0} #g{flow:grid;overflow:hidden;height:40px;width:40px} "
                     "#g>div{height:20px;width:20px}</style><div id=g>";
  // Grid lines count from 1 while the table of rows counts from 0, hence the added one: c2 in row
  // 5 gets "top:6#" and lies from 100 to 120.
  for (int32_t i = 0; i < 9; ++i)
    page += "<div id=c" + std::to_string(i) + " style='top:" + std::to_string(rows[i] + 1) + "#'></div>";
  layout_test::page p(page + "</div>", 200);
  html::element* g = p.find("g");
  html::view* v = p.view.ptr();
  // The answer is the lowest child index whose box ends below y. At 40, c0 and c1 have ended, so
  // c2 is first although c3 shows higher up. It stays first until its bottom at 120, where c6
  // takes over. At 180 all nine rows have ended, and the answer is 9, the number of children.
  const struct {
    int32_t y, first;
  } starts[] = {{0, 0}, {20, 1}, {40, 2}, {100, 2}, {120, 6}, {179, 8}, {180, 9}};
  for (const auto& c : starts) EXPECT_EQ(html::block_grid::first_child_to_paint(v, g, c.y), c.first) << c.y;
  // At 50 the clip runs to 90, so the walk starts at c2, finds it below the clip at 100 and must
  // go on to reach c3, c4 and c5. At 100 it paints c2, passes over c3 to c5, which end at or above
  // the clip top, and goes on to c6.
  const struct {
    int32_t scroll;
    const char* log;
  } cases[] = {
      {50, " c3@0,-10 c4@0,10 c5@0,30 /c"},
      {100, " c2@0,0 c6@0,20 /c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scroll);
    g->layout_record()->scroll.stored_y = c.scroll;
    // The searched and the plain walk each log into their own painter. Comparing the two shows
    // that starting late drops no child.
    recording_painter searched, plain;
    html::draw_block_children(v, nullptr, *g, gool::point(0, 0), html::clip_children::yes, searched);
    html::draw_children(v, nullptr, *g, gool::point(0, 0), html::clip_children::yes, plain);
    EXPECT_EQ(searched.log, c.log) << p.dump();
    EXPECT_EQ(plain.log, searched.log);
  }
}

// Both children share the top left corner, so their order in the log is the one thing that tells
// which is on top. First b with 1 goes below a with 2.
TEST(block_paint, a_stack_paints_by_its_current_z_index) {
  layout_test::page p("<style>body{margin:0} #s{flow:stack;width:50px;height:20px} #s>div{width:10px;height:10px}</style>"
                      "<div id=s><div id=a style='z-index:2'></div><div id=b style='z-index:1'></div></div>",
                      200);
  html::view* v = p.view.ptr();
  html::element* s = p.find("s");
  recording_painter before;
  html::draw_block_children(v, nullptr, *s, gool::point(0, 0), html::clip_children::yes, before);
  EXPECT_EQ(before.log, " b@0,0 a@0,0");
  // A style change with no layout since reorders the painting.
  ASSERT_TRUE(p.find("b")->set_attribute(html::attribute_id("style"), tool::wchars(u"z-index:3"), v));
  // No layout is asked for between here and the second painting. The new order, with b at 3 above
  // a at 2, must therefore come from styles looked up while painting and not from an order kept
  // since layout.
  p.find("b")->drop_style();
  recording_painter after;
  html::draw_block_children(v, nullptr, *s, gool::point(0, 0), html::clip_children::yes, after);
  EXPECT_EQ(after.log, " a@0,0 b@0,0");
}

TEST(block_paint, clip_rect_reaches_beyond_axes_that_do_not_clip) {
  layout_test::page p(
      "<style>body{margin:0} div{margin:0}</style>"
      "<div id=v style='width:50px;height:30px;padding:5px'></div>"
      "<div id=h style='width:50px;height:30px;overflow-x:hidden'></div>"
      "<div id=c style='width:50px;height:30px;overflow:hidden;clip-box:content-box;padding:5px'></div>",
      200);
  // The client size is set by hand so that the reach of an open axis is known. Rectangles are
  // edges measured from the content corner. The padding box of v is -5 to 55 across and -5 to 35
  // down. It grows by 200 on both sides and by 1000 up and down, which gives -205, -1005, 255 and
  // 1035.
  p.view->client_width = 200;
  p.view->client_height = 100;
  html::view* v = p.view.ptr();
  EXPECT_EQ(html::clip_rect(v, *p.find("v")), gool::rect(-205, -1005, 255, 1035));
  EXPECT_EQ(html::clip_rect(v, *p.find("h")), gool::rect(0, -1000, 50, 1030));
  EXPECT_EQ(html::clip_rect(v, *p.find("c")), gool::rect(0, 0, 50, 30));
  // In the parent's coordinates the rectangle moves down by the box above it: v takes 30 + 5 + 5 =
  // 40 pixels, so -1000 becomes -960 and 1030 becomes 1070.
  EXPECT_EQ(html::clip_rect_in_parent(v, *p.find("h")), gool::rect(0, -960, 50, 1070));
  // The view's root keeps the box clip-box names (its content extent).
  const html::layout_data* root = p.doc->layout_record();
  EXPECT_EQ(html::clip_rect(v, *p.doc), gool::rect(0, 0, root->content_width, root->content_height));
}

TEST(block_paint, an_empty_clip_paints_nothing_when_clipping_is_asked) {
  layout_test::page p(list_page(3, "overflow:hidden;height:0"), 200);
  recording_painter clipped, unclipped;
  // A box 0 pixels high that hides its overflow has an empty clip. The log stays wholly empty,
  // without even the "/c" of a content pass.
  html::draw_children(p.view.ptr(), nullptr, *p.find("list"), gool::point(0, 0), html::clip_children::yes, clipped);
  EXPECT_EQ(clipped.log, "");
  html::draw_children(p.view.ptr(), nullptr, *p.find("list"), gool::point(0, 0), html::clip_children::no, unclipped);
  EXPECT_EQ(unclipped.log, "");  // the children lie outside the empty box all the same
}

}  // namespace

namespace {

// From top to bottom a covers 0 to 20, the positioned child 20 to 50 and b 50 to 70. The float
// lies below them at the right, from 190 to 200 across and 70 to 80 down, so the last probe at
// (195, 75) is inside it.
TEST(block_hit, exact_and_nearest_children) {
  layout_test::page p(
      "<style>body{margin:0} div{margin:0}</style>"
      "<div id=list><div id=a style='height:20px'></div><div style='position:relative;height:30px'></div>"
      "<div id=b style='height:20px'></div>"
      "<div id=fl style='float:right;width:10px;height:10px'></div></div>",
      200);
  html::view* v = p.view.ptr();
  html::element& list = *p.find("list");
  // The positioned child is not hit, so its area acts as a gap. At 30, a is 10 away and b 20. At
  // 42 the distances are 22 and 8. At 35 both are 15 away, and b wins as the later one.
  const struct {
    const char* name;
    gool::point at;
    html::hit_mode mode;
    const char* id;  // "" none
  } cases[] = {
      {"inside a", {5, 5}, html::hit_mode::exact, "a"},
      {"inside b", {5, 55}, html::hit_mode::exact, "b"},
      {"gap, exact", {5, 30}, html::hit_mode::exact, ""},
      {"gap nearer a", {5, 30}, html::hit_mode::nearest, "a"},
      {"gap nearer b", {5, 42}, html::hit_mode::nearest, "b"},
      {"tie goes to the later child", {5, 35}, html::hit_mode::nearest, "b"},
      {"below everything", {5, 500}, html::hit_mode::nearest, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::element* linear = html::child_at_layout_point(v, list, c.at, c.mode);
    // No hit is turned into an empty string. A hit on the positioned child, which has no id, would
    // read "?" and fail the exact gap case.
    EXPECT_EQ(linear ? id_of(linear) : "", c.id);
    // The search agrees where it answers: the holder, or the next below.
    if (c.mode == html::hit_mode::exact || std::string(c.name) == "gap nearer b") {
      html::element* searched = html::hit_test_children(v, list, c.at, c.mode);
      EXPECT_EQ(searched ? id_of(searched) : "", c.id);
    }
  }
  // Floats are the float context's to hit, not the flow's.
  EXPECT_EQ(html::child_at_layout_point(v, list, gool::point(195, 75), html::hit_mode::exact), nullptr);
}

TEST(block_hit, distance_to_a_box_is_zero_inside_and_to_the_nearest_edge_outside) {
  const gool::rect box(10, 10, 20, 20);
  EXPECT_EQ(html::distance_to_box(gool::point(15, 15), box), 0);
  EXPECT_EQ(html::distance_to_box(gool::point(15, 4), box), 6);
  EXPECT_EQ(html::distance_to_box(gool::point(27, 15), box), 7);
  // The point is 3 to the right of the box and 4 below it, so the straight-line distance is the
  // root of 9 + 16, which is 5.
  EXPECT_EQ(html::distance_to_box(gool::point(23, 24), box), 5);  // to the corner
  // Both ends of this segment are the same point. Its length is zero, so a projection that divides
  // by the length has nothing to divide by, and the result must be the distance to that point.
  EXPECT_EQ(html::distance_to_segment(gool::point(3, 4), gool::point(0, 0), gool::point(0, 0)), 5);
}

TEST(block_hit, bookmark_above_the_first_line_is_in_the_first_child) {
  layout_test::page p("<style>body{margin:0} p{margin:0;font-size:10px}</style>"
                      "<div id=d style='padding-top:30px;padding-bottom:30px'><p id=first>hello</p><p id=last>world</p></div>",
                      200);
  html::view* v = p.view.ptr();
  html::element* d = p.find("d");
  // Points count from the content corner, so y -20 falls in the 30 pixels of top padding, above
  // any text. The bookmark must still land in the nearest paragraph.
  html::bookmark above = d->bookmark_at(v, gool::point(0, -20));
  ASSERT_TRUE(above.valid());
  EXPECT_TRUE(above.target->is_descendant_of(p.find("first"), true));
  // Twenty pixels past the content height is inside the bottom padding, the mirror case of the
  // probe above.
  const int32_t bottom = d->layout_record()->content_height + 20;
  html::bookmark below = d->bookmark_at(v, gool::point(0, bottom));
  ASSERT_TRUE(below.valid());
  EXPECT_TRUE(below.target->is_descendant_of(p.find("last"), true));
}

TEST(block_hit, block_baseline_is_its_first_text_baseline) {
  layout_test::page p("<style>body{margin:0} p{margin:0;font-size:10px}</style>"
                      "<div id=d style='padding-top:7px;border-top:3px solid;margin-top:5px'>"
                      "<div id=e style='height:4px'></div><p id=t>text</p></div>"
                      "<div id=s style='overflow-y:auto;height:40px;border-top:2px solid'><p>text</p></div>",
                      200);
  html::view* v = p.view.ptr();
  html::element* t = p.find("t");
  // The baseline of the text is read from the layout instead of being written as a number, so the
  // sums below hold for whatever font metrics are in use. The check that follows stops the test if
  // no baseline was recorded, since the sums would then mean nothing.
  const int32_t text_baseline = t->layout_record()->baseline;
  ASSERT_NE(text_baseline, html::layout_data::unset);
  // Margin, border, padding, the first child's 4 pixels, then the line.
  EXPECT_EQ(int32_t(html::baseline(v, p.find("d"))), 5 + 3 + 7 + 4 + text_baseline);
  // The ascent is the same distance as the baseline, margin included, and the descent is what
  // remains of the height, so the two must add up to it exactly.
  int32_t ascent = 0, descent = 0, height = 0;
  p.find("d")->baseline_metrics(v, ascent, descent, height);
  EXPECT_EQ(ascent, 5 + 3 + 7 + 4 + text_baseline);
  EXPECT_EQ(ascent + descent, height);
  // A block that scrolls vertically stands on its bottom.
  EXPECT_EQ(int32_t(html::baseline(v, p.find("s"))), 2 + 40);
}

}  // namespace
