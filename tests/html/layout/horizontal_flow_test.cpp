#include <gtest/gtest.h>

#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::box;
using layout_test::page;

std::string row(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #r { flow: horizontal; width: 400px; height: 40px }" +
         css + "</style></head><body><div id=r>" + children + "</div></body></html>";
}

struct row_case {
  const char* name;
  const char* css;
  int32_t ax, aw, bx, bw;
};

TEST(horizontal_flow, widths_and_gaps) {
  const row_case cases[] = {
      {"stars share by weight", "#a { width: 1* } #b { width: 3* }", 0, 100, 100, 300},
      {"auto grows only to its max-content", "#b { width: 1* }", 0, 13, 13, 387},
      {"margins 10 and 20 collapse to 20", "#a { width: 50px; margin-right: 10px } #b { width: 50px; margin-left: 20px }",
       0, 50, 70, 50},
      {"margins 10 and -5 leave 5", "#a { width: 50px; margin-right: 10px } #b { width: 50px; margin-left: -5px }", 0, 50,
       55, 50},
      {"quarter stars leave the rest to the alignment",
       "#r { content-horizontal-align: right } #a { width: 0.25* } #b { width: 0.25* }", 200, 100, 300, 100},
      // Start alignment is the right edge in rtl: the row ends there.
      {"rtl puts the first child at the right", "#r { direction: rtl } #a { width: 50px } #b { width: 50px }", 350, 50,
       300, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(row(c.css, "<div id=a>x</div><div id=b></div>"), 1024);
    box a = p.content("a"), b = p.content("b");
    EXPECT_EQ(a.x, c.ax) << p.dump();
    EXPECT_EQ(a.width, c.aw);
    EXPECT_EQ(b.x, c.bx);
    EXPECT_EQ(b.width, c.bw);
  }
}

TEST(horizontal_flow, heights_fill_or_align) {
  page p(row("#a { width: 10px } #b { width: 10px; height: 10px; vertical-align: middle }", "<div id=a></div><div id=b></div>"),
         1024);
  EXPECT_EQ(p.content("a").height, 40) << p.dump();
  EXPECT_EQ(p.content("b").height, 10);
  EXPECT_EQ(p.content("b").y, 15);
}

}  // namespace

namespace {

TEST(horizontal_flow, baseline_children_share_the_row_baseline) {
  // Text ascent 10 and descent 3 (13 px font); #b's padding puts its
  // baseline 18 below its top, so #a moves down 8 to line up.
  page p(row("#r { height: auto } #a, #b { width: 30px; vertical-align: baseline } #b { padding-top: 8px }"
             "#c { width: 10px; height: 50px }",
             "<div id=a>x</div><div id=b>y</div><div id=c></div>"),
         1024);
  html::element* r = p.find("r");
  // The baseline group (18 + 3) is shorter than #c: its baseline scales.
  EXPECT_EQ(static_cast<html::block_layout_data*>(r->layout_record())->row_baseline, 18 * 50 / 21) << p.dump();
  const int32_t line = 18 * 50 / 21;
  EXPECT_EQ(p.content("a").y + 10, line);
  EXPECT_EQ(p.content("b").y + 10, line);
  EXPECT_EQ(p.content("c").y, 0);
  // Without baseline children the row has none.
  page q(row("", "<div id=a>x</div>"), 1024);
  EXPECT_EQ(static_cast<html::block_layout_data*>(q.find("r")->layout_record())->row_baseline, html::layout_data::unset);
}

TEST(horizontal_flow, boxes_without_text_stand_on_their_bottom_border_edge) {
  // #f: margin 4, border 2, padding 3 above 20 px of content, padding 5,
  // border 2 and margin 6 below; its baseline is its bottom border edge, 36
  // below its margin top, the lowest of the row. #e's bottom edge and #a's
  // text baseline (ascent 10) line up with it; the margin below hangs under.
  page p(row("#r { height: auto } #a, #e, #f { width: 30px; vertical-align: baseline } #e { height: 30px }"
             "#f { height: 20px; padding: 3px 0 5px; border: 2px solid; margin: 4px 0 6px }",
             "<div id=a>x</div><div id=e></div><div id=f></div>"),
         1024);
  const int32_t line = 36;
  EXPECT_EQ(static_cast<html::block_layout_data*>(p.find("r")->layout_record())->row_baseline, line) << p.dump();
  EXPECT_EQ(p.content("f").y, 9);
  EXPECT_EQ(p.content("f").y + 20 + 5 + 2, line);
  EXPECT_EQ(p.content("e").y + 30, line);
  EXPECT_EQ(p.content("a").y + 10, line);
  // Two boxes without text: the shorter one's bottom edge meets the taller's.
  page q(row("#r { height: auto } #e, #f { width: 30px; vertical-align: baseline } #e { height: 25px }"
             "#f { height: 10px; border-bottom: 4px solid }",
             "<div id=e></div><div id=f></div>"),
         1024);
  EXPECT_EQ(q.content("e").y, 0) << q.dump();
  EXPECT_EQ(q.content("f").y + 10 + 4, 25);
}

TEST(horizontal_flow, sub_and_super_stand_off_the_row_baseline) {
  // A 20 px font: ascent 16, descent 4. Sub goes down half the row's font
  // height (10); super goes up as much less its own descent + 1 (5).
  page p(row("#r { height: auto; font-size: 20px } #a, #s, #p { width: 30px } #a { vertical-align: baseline }"
             "#s { vertical-align: sub } #p { vertical-align: super }",
             "<div id=a>x</div><div id=s>y</div><div id=p>z</div>"),
         1024);
  EXPECT_EQ(static_cast<html::block_layout_data*>(p.find("r")->layout_record())->row_baseline, 21) << p.dump();
  EXPECT_EQ(p.content("a").y, 5);
  EXPECT_EQ(p.content("s").y, 15);
  EXPECT_EQ(p.content("p").y, 0);
  // The row holds the lowest sub box and the highest super box.
  EXPECT_EQ(p.content("r").height, 35);
}

}  // namespace

namespace {

// Accessibility arrows: up and down move among the children of a vertical
// block, left and right among those laid out in a row.
TEST(horizontal_flow, accessibility_arrows_follow_the_flow) {
  layout_test::page p(
      "<div id=column><div id=c1>a</div><div id=c2>b</div><div id=c3>c</div></div>"
      "<div id=row style='flow:horizontal'><div id=r1>a</div><div id=r2>b</div><div id=r3>c</div></div>",
      400);
  struct step {
    const char* from;
    int32_t direction;
    const char* to;
  };
  const step steps[] = {
      {"c2", 1, "c1"}, {"c2", 2, "c3"}, {"c2", 3, nullptr}, {"c2", 4, nullptr},
      {"r2", 1, nullptr}, {"r2", 2, nullptr}, {"r2", 3, "r1"}, {"r2", 4, "r3"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(std::string(s.from) + " " + std::to_string(s.direction));
    EXPECT_EQ(p.find(s.from)->accessible_navigate(p.view.ptr(), s.direction), s.to ? p.find(s.to) : nullptr);
  }
}

}  // namespace
