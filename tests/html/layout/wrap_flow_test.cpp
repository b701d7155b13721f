#include <gtest/gtest.h>

#include <string>

#include "html/dom/element.h"
#include "html/layout/block_items.h"
#include "html/layout/wrap_flow.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::box;
using layout_test::page;

std::string wrap(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #w { flow: horizontal-wrap; width: 200px } "
         "#w > div { width: 60px; height: 20px }" +
         css + "</style></head><body><div id=w>" + children + "</div></body></html>";
}

std::string divs(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<div id=c" + std::to_string(i) + "></div>";
  return out;
}

// Each line as "first-last" flow indexes.
std::string lines(page& p) {
  auto* d = html::block_horizontal_wrap::record_of(p.find("w"));
  if (!d) return "no wrap";
  std::string out;
  for (const auto& l : d->lines) out += std::to_string(l.first) + "-" + std::to_string(l.last) + " ";
  return out;
}

TEST(horizontal_wrap, line_breaking) {
  struct break_case {
    const char* name;
    const char* css;
    int children;
    const char* expected;
  };
  const break_case cases[] = {
      {"three 60px boxes fit 200px", "", 4, "0-2 3-3 "},
      {"clear left breaks before the child", "#c1 { clear: left }", 3, "0-0 1-2 "},
      {"clear right breaks after the child", "#c0 { clear: right }", 3, "0-0 1-2 "},
      {"auto widths weigh 10: a line holds 100", "#w { width: 100000px } #w > div { width: auto; height: 2px }", 101,
       "0-99 100-100 "},
      {"a 1* child fills the weight budget", "#w > div { width: auto } #w > #c1 { width: 1* }", 3, "0-0 1-1 2-2 "},
      {"margins count", "#w > #c2 { margin-right: 30px }", 3, "0-1 2-2 "},
      {"widths past the layout limit", "#w { width: 100000000px } #w > div { width: 20000000px }", 3,
       "0-0 1-1 2-2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(c.css, divs(c.children)), 1024);
    EXPECT_EQ(lines(p), c.expected) << p.dump();
  }
}

// `clear` on the previous element sibling counts whatever stands between
// it and the child: hidden and positioned siblings, text and comments.
TEST(horizontal_wrap, clear_on_the_previous_sibling_breaks_whatever_is_between) {
  struct sibling_case {
    const char* name;
    const char* children;
    const char* expected;
  };
  const sibling_case cases[] = {
      {"flow neighbour", "<div id=c0></div><div class=r></div><div></div><div></div>", "0-1 2-3 "},
      {"hidden sibling", "<div id=c0></div><div class=r style='display: none'></div><div></div><div></div>",
       "0-0 1-2 "},
      {"positioned sibling", "<div id=c0></div><div class=r style='position: absolute'></div><div></div>",
       "0-1 2-2 "},
      {"blank text and a comment between", "<div></div><div class=r></div> <!-- x --> <div></div><div></div>",
       "0-1 2-3 "},
      {"a hidden sibling without clear between", "<div class=r></div><div style='display: none'></div><div></div>",
       "0-1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap("#w > div { width: 40px } #w > .r { clear: right }", c.children), 1024);
    EXPECT_EQ(lines(p), c.expected) << p.dump();
  }
}

TEST(horizontal_wrap, placement_and_queries) {
  page p(wrap("#w { border-spacing: 5px; direction: rtl } #w > #c3 { height: 30px }", divs(5)), 1024);
  html::element* w = p.find("w");
  // rtl: the first child of each line is the rightmost.
  EXPECT_GT(p.content("c0").x, p.content("c1").x) << p.dump();
  EXPECT_EQ(p.content("c0").y, 0);
  EXPECT_EQ(p.content("c3").y, 25);  // below the first line and the row gap
  EXPECT_EQ(p.content("w").height, 55);
  EXPECT_EQ(html::row_count(w), 2);
  EXPECT_EQ(html::column_count(w), 3);
  EXPECT_EQ(html::item_at(w, 1, 1), p.find("c4"));
  EXPECT_EQ(html::item_at(w, 1, 2), nullptr);  // not a child of another line
  int32_t start = 0, end = 0;
  ASSERT_TRUE(html::row_range(w, 1, start, end));
  EXPECT_EQ(start, 25);
  EXPECT_EQ(end, 55);
  int32_t row = -1;
  ASSERT_TRUE(html::row_at(nullptr, w, 30, row));
  EXPECT_EQ(row, 1);
  tool::array<html::element*> items;
  ASSERT_TRUE(html::column_items(w, 0, items));
  EXPECT_EQ(items.length(), 2);
}

TEST(horizontal_wrap, a_child_that_opens_a_line_is_placed_by_its_new_neighbours) {
  // Between children the gap is the spacing (7); before the first child of
  // a line only its own margin (4): the line breaking first measured c3
  // after c2, then again at the start of the second line.
  page p(wrap("#w { border-spacing: 7px } #w > div { margin-left: 4px }", divs(5)), 1024);
  EXPECT_EQ(lines(p), "0-2 3-4 ") << p.dump();
  EXPECT_EQ(p.content("c0").x, 4);
  EXPECT_EQ(p.content("c2").x, 138);
  EXPECT_EQ(p.content("c3").x, 4);
  EXPECT_EQ(p.content("c4").x, 71);
}

TEST(horizontal_wrap, min_width_auto_takes_the_widest_minimum) {
  page p(wrap("#w > div { width: auto; min-width: auto } #c1 { padding-left: 0 }",
              "<div id=c0>a</div><div id=c1>abcdef</div>"),
         1024);
  EXPECT_EQ(p.content("c0").width, p.content("c1").width) << p.dump();
}

// Alike children (one class, so one computed style) share what was
// measured of the one before them, within a line and from line to line;
// given each a style of its own they are measured in full. Both pages lay
// out alike, at a first layout and after one at another width.
TEST(horizontal_wrap, alike_children_lay_out_as_each_measured_in_full) {
  struct alike_case {
    const char* name;
    const char* css;
  };
  const alike_case cases[] = {
      {"a taller child makes its line taller", "#w > .t { height: 30px }"},
      {"lines of another height in between", "#w > .t { height: 30px } #w > .k { vertical-align: bottom }"},
      {"boxes that clip", "#w > .k { overflow: hidden; padding: 2px }"},
      {"flexible gaps", "#w { border-spacing: 1* 3px }"},
      {"flexible margins", "#w > .k { margin-right: 1*; width: 50px }"},
      {"a flexible child", "#w > .t { width: 1* }"},
      {"flexible paddings", "#w > .k { padding-left: 1*; width: 40px }"},
      {"negative margins", "#w > .k { margin-left: -3px; margin-right: 2px }"},
      {"centred lines with padding and spacing",
       "#w { content-horizontal-align: center; border-spacing: 4px; padding: 0 5px }"},
  };
  const auto markup = [](const char* css, bool own_styles) {
    std::string children;
    for (int i = 0; i < 13; ++i) {
      children += "<div id=c" + std::to_string(i) + (i == 4 ? " class=t" : " class=k");
      if (own_styles) children += " style='color: #0000" + std::to_string(10 + i) + "'";
      children += "></div>";
    }
    return wrap(std::string("#w { width: 30% } ") + css, children);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page alike(markup(c.css, false), 1024);
    page own(markup(c.css, true), 1024);
    ASSERT_EQ(alike.find("c0")->used_style_of(alike.view.ptr()), alike.find("c1")->used_style_of(alike.view.ptr()));
    for (int32_t width : {1024, 500}) {
      SCOPED_TRACE(width);
      if (width != 1024) {
        alike.doc->layout_to_size(alike.view.ptr(), width, 600);
        own.doc->layout_to_size(own.view.ptr(), width, 600);
      }
      EXPECT_EQ(lines(alike), lines(own));
      EXPECT_EQ(alike.dump(), own.dump());
      for (int i = 0; i < 13; ++i) {
        const std::string id = "c" + std::to_string(i);
        EXPECT_EQ(alike.content(id.c_str()), own.content(id.c_str())) << id;
      }
    }
  }
}

TEST(wrapping_flows, stand_on_their_first_text_baseline) {
  // Set in text, a wrap or a stack stands on the first line of its first
  // text child, where that child sits: 7 padding, 3 margin, the child's
  // own padding, then the text's ascent of 8.
  struct baseline_case {
    const char* name;
    const char* flow;
    const char* child_css;
    int32_t ascent;
  };
  const baseline_case cases[] = {
      {"horizontal wrap", "horizontal-wrap", "", 18},
      {"vertical wrap", "vertical-wrap", "", 18},
      {"stack", "stack", "", 18},
      {"the child's padding counts", "horizontal-wrap", "padding-top: 5px", 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(std::string("<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } #w { flow: ") +
               c.flow + "; display: inline-block; width: 100px; padding-top: 7px } #a { margin-top: 3px; " +
               c.child_css + " }</style></head><body><div>x<div id=w><div id=a>a</div><div>b</div></div></div></body></html>",
           1024);
    int32_t ascent = 0, descent = 0, height = 0;
    p.find("w")->baseline_metrics(p.view.ptr(), ascent, descent, height);
    EXPECT_EQ(ascent, c.ascent) << p.dump();
    EXPECT_EQ(ascent + descent, height);
  }
}

TEST(horizontal_wrap, many_children_lay_out) {
  std::string children;
  for (int i = 0; i < 20000; ++i) children += "<b></b>";
  page p("<html><body><div id=w style='flow: horizontal-wrap; width: 500px'>" + children + "</div></body></html>", 1024);
  EXPECT_GT(html::row_count(p.find("w")), 0);
}

std::string vwrap(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #w { flow: vertical-wrap } "
         "#w > div { width: 40px; height: 60px }" +
         css + "</style></head><body><div id=w>" + children + "</div></body></html>";
}

TEST(vertical_wrap, columns) {
  struct column_case {
    const char* name;
    const char* css;
    int children;
    const char* expected;  // x of c0, c1, c2 and the wrap's height
  };
  const column_case cases[] = {
      {"without a height: 150 tall", "", 3, "0 0 40 150"},
      {"clear left starts a column", "#c1 { clear: left }", 3, "0 40 40 150"},
      {"a child taller than the height stands alone", "#w > #c0 { height: 200px }", 3, "0 40 40 150"},
      {"rtl: the first column is the rightmost", "#w { direction: rtl; width: 200px }", 3, "160 160 120 150"},
      {"a height holds more", "#w { height: 200px }", 3, "0 0 0 200"},
      // The content heights come from the children, not from laying the
      // wrap out at the height being asked for.
      {"min-content: as tall as the tallest child", "#w { height: min-content } #w > #c1 { height: 80px }", 3,
       "0 40 80 80"},
      {"max-content: one column", "#w { height: max-content }", 3, "0 0 0 180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(vwrap(c.css, divs(c.children)), 1024);
    const std::string got = std::to_string(p.content("c0").x) + " " + std::to_string(p.content("c1").x) + " " +
                            std::to_string(p.content("c2").x) + " " + std::to_string(p.content("w").height);
    EXPECT_EQ(got, c.expected) << p.dump();
  }
}

TEST(vertical_wrap, queries) {
  page p(vwrap("#w { border-spacing: 10px }", divs(5)), 1024);
  html::element* w = p.find("w");
  EXPECT_EQ(html::column_count(w), 3);
  EXPECT_EQ(html::row_count(w), 2);
  EXPECT_EQ(html::item_at(w, 1, 0), p.find("c1"));
  EXPECT_EQ(html::item_at(w, 1, 2), nullptr);  // a row past the end of the column
  EXPECT_EQ(p.content("c2").x, 50);
  EXPECT_EQ(p.content("w").width, 140);
  int32_t start = 0, end = 0;
  ASSERT_TRUE(html::column_range(w, 1, start, end));
  EXPECT_EQ(start, 50);
  EXPECT_EQ(end, 90);
}

}  // namespace
