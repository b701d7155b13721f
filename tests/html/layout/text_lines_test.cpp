#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/layout/block_layout.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/positioned_table.h"
#include "html/layout/relayout.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_fixed_analysis.h"
#include "layout_fixture.h"

namespace {

using html::tflow::text_flow;

struct laid_out {
  tool::handle<text_flow> flow;
  int32_t height = 0;
  // One row per line: "top baseline height x |text|", x the first piece's.
  std::vector<std::string> rows;
};

std::string narrow(const text_flow& f, int32_t from, int32_t to) {
  std::string s;
  for (int32_t i = from; i < to; ++i) {
    const char16_t c = f.text[i];
    s += c == u'\t' ? '>' : c == u'\n' ? '/' : c < 128 && c >= 32 ? char(c) : '?';
  }
  return s;
}

// One row per line of the flow: "top baseline height x |text|".
std::vector<std::string> rows_of(const text_flow& flow) {
  flow.ensure_glyphs();
  std::vector<std::string> out;
  for (const auto& line : flow.lines) {
    float x = line.first_run < flow.glyph_runs.length() ? flow.glyph_runs[line.first_run].x : 0;
    char head[64];
    std::snprintf(head, sizeof head, "%d %d %d %g |", line.top, line.baseline, line.height, double(x));
    out.push_back(head + narrow(flow, line.start, line.end) + "|");
  }
  return out;
}

laid_out lay(layout_test::page& p, const char* id, int32_t width) {
  html::element* el = p.find(id);
  laid_out out;
  out.flow = new text_flow();
  out.flow->build(p.view.ptr(), el, el->children.as_slice());
  out.height = out.flow->layout_lines(p.view.ptr(), el, width);
  out.rows = rows_of(*out.flow);
  return out;
}

using rows = std::vector<std::string>;

const char* fixed_style =
    "<style>p{font-size:10px;margin:0} .nowrap{white-space:nowrap} .all{word-break:break-all}"
    ".word{word-wrap:break-word} .center{text-align:center} .right{text-align:right}"
    ".justify{text-align:justify} .rtl{direction:rtl} .indent{text-indent:20px}"
    ".tall{font-size:16px;line-height:150%} .pre{white-space:pre;tab-size:4}</style>";

TEST(text_lines, breaking) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=wrap>aaa bbb ccc</p><p id=nowrap class=nowrap>aaa bbb ccc</p>"
                          "<p id=all class=all>abcdef</p><p id=word class=word>abcdefghij</p>"
                          "<p id=plain>abcdefghij xy</p><p id=empty> </p><p id=br>ab<br>cd</p>",
                      400);
  struct line_case { const char* id; int32_t width; rows expected; int32_t height; };
  const line_case cases[] = {
      {"wrap", 75, {"0 8 10 0 |aaa bbb |", "10 8 10 0 |ccc|"}, 20},
      {"nowrap", 75, {"0 8 10 0 |aaa bbb ccc|"}, 10},
      {"all", 35, {"0 8 10 0 |abc|", "10 8 10 0 |def|"}, 20},
      {"word", 45, {"0 8 10 0 |abcd|", "10 8 10 0 |efgh|", "20 8 10 0 |ij|"}, 30},
      // A word wider than the line is placed alone, overflowing.
      {"plain", 45, {"0 8 10 0 |abcdefghij |", "10 8 10 0 |xy|"}, 20},
      {"empty", 45, {"0 8 10 0 |?|"}, 10},
      {"br", 200, {"0 8 10 0 |ab?|", "10 8 10 0 |cd|"}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    laid_out l = lay(p, c.id, c.width);
    EXPECT_EQ(l.rows, c.expected);
    EXPECT_EQ(l.height, c.height);
  }
}

TEST(text_lines, alignment) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=center class=center>ab</p><p id=right class=right>ab cd</p>"
                          "<p id=rtl class=rtl>ab</p><p id=indent class='indent rtl'>ab cd</p>"
                          "<p id=indent2 class=indent>ab cd</p>"
                          "<p id=over class=center>abcdefghij</p><p id=justify class=justify>aa bb cc dd</p>",
                      400);
  EXPECT_EQ(lay(p, "center", 100).rows, (rows{"0 8 10 40 |ab|"}));
  // Trailing spaces do not count in the width used for alignment.
  EXPECT_EQ(lay(p, "right", 30).rows, (rows{"0 8 10 10 |ab |", "10 8 10 10 |cd|"}));
  EXPECT_EQ(lay(p, "rtl", 100).rows, (rows{"0 8 10 80 |ab|"}));
  // text-indent shortens the first line only; from the right in rtl.
  EXPECT_EQ(lay(p, "indent", 60).rows, (rows{"0 8 10 20 |ab |", "10 8 10 40 |cd|"}));
  EXPECT_EQ(lay(p, "indent2", 60).rows, (rows{"0 8 10 20 |ab |", "10 8 10 0 |cd|"}));
  // A centred word wider than the line overflows both sides.
  EXPECT_EQ(lay(p, "over", 50).rows, (rows{"0 8 10 -25 |abcdefghij|"}));

  laid_out j = lay(p, "justify", 55);
  ASSERT_EQ(j.rows, (rows{"0 8 10 0 |aa bb |", "10 8 10 0 |cc dd|"}));
  // The first line's one space takes the 5 px left over; the last line stays.
  EXPECT_EQ(j.flow->working_advances[2], 15.0f);
  EXPECT_EQ(j.flow->working_advances[8], 10.0f);
  // More than one em per space is not added.
  laid_out wide = lay(p, "justify", 75);
  EXPECT_EQ(wide.flow->working_advances[2], 10.0f);
}

// A text that fits its line is placed as one line at once; a text-indent
// (even 0) makes it fill the line segment by segment. Both must agree at
// the edge of fitting, with trailing white space and without wrapping.
TEST(text_lines, a_text_on_one_line_is_placed_as_filling_would) {
  layout_test::page p(std::string(fixed_style) +
                          "<style>.zero{text-indent:0} .prewrap{white-space:pre-wrap}</style>"
                          "<p id=words class=center>ab cd</p><p id=words0 class='center zero'>ab cd</p>"
                          "<p id=trail class='center prewrap'>ab  </p><p id=trail0 class='center prewrap zero'>ab  </p>"
                          "<p id=close class=right>a ) b</p><p id=close0 class='right zero'>a ) b</p>"
                          "<p id=long class=nowrap>aaa bbb ccc</p><p id=long0 class='nowrap zero'>aaa bbb ccc</p>",
                      400);
  struct fit_case { const char* id; const char* filled_id; int32_t width; size_t lines; };
  const fit_case cases[] = {
      {"words", "words0", 50, 1},  {"words", "words0", 49, 2}, {"words", "words0", 0, 2},
      {"trail", "trail0", 100, 1}, {"trail", "trail0", 20, 1}, {"trail", "trail0", 19, 1},
      {"close", "close0", 50, 1},  {"close", "close0", 49, 2}, {"long", "long0", 30, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.width));
    const laid_out at_once = lay(p, c.id, c.width), filled = lay(p, c.filled_id, c.width);
    EXPECT_EQ(at_once.rows, filled.rows);
    EXPECT_EQ(at_once.rows.size(), c.lines);
    EXPECT_EQ(at_once.height, filled.height);
  }
}

// A float 30 px wide holds the left of the lines above y = 10.
class float_above_10 : public html::tflow::line_spans {
 public:
  span free_span_at(int32_t y) override { return {y < 10 ? 30 : 0, 100}; }
  int32_t find_y_for_width(int32_t width, int32_t y) override { return y < 10 && width > 70 ? 10 : y; }
};

// A word no break can shorten is one line at any width: placed at once it
// must land where filling puts it, below a float that leaves it too little
// room, and taken by force where no room is wide enough. A known
// max-content width wider than the line must not send it the long way.
TEST(text_lines, a_word_wider_than_its_line_is_placed_as_filling_would) {
  layout_test::page p(std::string(fixed_style) +
                          "<style>.zero{text-indent:0}</style>"
                          "<p id=fits>abcdefg</p><p id=fits0 class=zero>abcdefg</p>"
                          "<p id=below>abcdefghij</p><p id=below0 class=zero>abcdefghij</p>"
                          "<p id=over class=center>abcdefghijkl</p><p id=over0 class='center zero'>abcdefghijkl</p>"
                          "<p id=words>abcd efghij</p><p id=words0 class=zero>abcd efghij</p>",
                      400);
  struct word_case { const char* id; const char* filled_id; rows expected; };
  const word_case cases[] = {
      {"fits", "fits0", {"0 8 10 30 |abcdefg|"}},
      {"below", "below0", {"10 8 10 0 |abcdefghij|"}},
      {"over", "over0", {"10 8 10 -10 |abcdefghijkl|"}},
      {"words", "words0", {"0 8 10 30 |abcd |", "10 8 10 0 |efghij|"}},
  };
  html::view* v = p.view.ptr();
  auto lay_beside_float = [&](const char* id, bool measured) {
    html::element* el = p.find(id);
    tool::handle<text_flow> f = new text_flow();
    f->build(v, el, el->children.as_slice());
    if (measured) {
      int32_t min = 0, max = 0;
      f->intrinsic_widths(v, el, min, max);
      f->max_content_width = max;
    }
    float_above_10 spans;
    const int32_t height = f->layout_lines(v, el, 100, &spans);
    return std::pair<rows, int32_t>(rows_of(*f), height);
  };
  for (const auto& c : cases)
    for (const bool measured : {false, true}) {
      SCOPED_TRACE(std::string(c.id) + (measured ? " measured" : ""));
      const auto at_once = lay_beside_float(c.id, measured), filled = lay_beside_float(c.filled_id, measured);
      EXPECT_EQ(at_once.first, c.expected);
      EXPECT_EQ(at_once, filled);
    }
  // Without floats a long word overflows its line in place.
  EXPECT_EQ(lay(p, "below", 40).rows, (rows{"0 8 10 0 |abcdefghij|"}));
  EXPECT_EQ(lay(p, "below", 40).rows, lay(p, "below0", 40).rows);
}

TEST(text_lines, line_heights_and_boxes) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=tall class=tall>ab</p>"
                          "<p id=box>ab<img id=img style='width:20px;height:30px'>cd</p>"
                          "<p id=mid>ab<img id=m style='width:20px;height:30px;vertical-align:middle'></p>",
                      400);
  // 16 px font, cap height 11.2, line-height 150%: S = 6.4.
  EXPECT_EQ(lay(p, "tall", 100).rows, (rows{"0 17 23 0 |ab|"}));
  laid_out box = lay(p, "box", 100);
  EXPECT_EQ(box.rows, (rows{"0 30 32 0 |ab?cd|"}));
  EXPECT_EQ(p.find("img")->layout_record()->content_x, 20);
  EXPECT_EQ(p.find("img")->layout_record()->content_y, 0);
  EXPECT_EQ(box.flow->working_advances[2], 20.0f);
  laid_out mid = lay(p, "mid", 100);
  EXPECT_EQ(mid.rows, (rows{"0 18 30 0 |ab?|"}));
}

TEST(text_lines, sub_and_super_shift_the_baseline) {
  // 10 px text: ascent 8, descent 2; sub moves down 5, super up 5 - (2 + 1).
  layout_test::page p(std::string(fixed_style) +
                          "<p id=sub>a<span style='vertical-align:sub'>b</span></p>"
                          "<p id=sup>a<span style='vertical-align:super'>b</span></p>"
                          "<p id=nest>a<sub style='vertical-align:sub;font-size:10px'>b<span "
                          "style='vertical-align:sub'>c</span></sub></p>"
                          "<p id=box>a<img id=img style='width:10px;height:10px;vertical-align:sub'></p>",
                      400);
  struct shift_case { const char* id; rows expected; };
  const shift_case cases[] = {
      {"sub", {"0 8 15 0 |ab|"}},
      {"sup", {"0 10 12 0 |ab|"}},
      {"nest", {"0 8 20 0 |abc|"}},  // shifts add up level by level
      {"box", {"0 8 13 0 |a?|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(lay(p, c.id, 100).rows, c.expected);
  }
  // The image's bottom sits 5 px below the baseline.
  EXPECT_EQ(p.find("img")->layout_record()->content_y, 3);
}

TEST(text_lines, flexible_inline_boxes_share_the_free_width) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=one>ab<img id=a style='width:1*;height:10px'>cd</p>"
                          "<p id=two><img id=b style='width:1*;height:10px'><img id=c "
                          "style='width:3*;height:10px'></p>",
                      400);
  laid_out one = lay(p, "one", 100);
  EXPECT_EQ(p.find("a")->layout_record()->content_width, 60);  // 100 - 40 of text
  EXPECT_EQ(one.flow->working_advances[2], 60.0f);
  EXPECT_EQ(p.find("a")->layout_record()->content_x, 20);
  lay(p, "two", 100);
  EXPECT_EQ(p.find("b")->layout_record()->content_width, 25);
  EXPECT_EQ(p.find("c")->layout_record()->content_width, 75);
  EXPECT_EQ(p.find("c")->layout_record()->content_x, 25);
}

// The floats of a test formatting root: each float holds its side of the
// lines for 10 px below its top.
class recording_spans : public html::tflow::line_spans {
 public:
  struct placed_float { std::string id; int32_t side, y; };
  explicit recording_spans(int32_t width) : width_(width) {}
  span free_span_at(int32_t y) override {
    span s{0, width_};
    for (const auto& f : floats_)
      if (y >= f.y && y < f.y + 10) {
        if (f.side == 1)
          s.left += f.width;
        else
          s.right -= f.width;
      }
    return s;
  }
  int32_t find_y_for_width(int32_t, int32_t y) override { return y + 10; }
  void place_float(html::view*, html::element* el, int32_t side, int32_t y) override {
    tool::ustring id = el->get_id();
    placed.push_back({std::string(id.chars().start, id.chars().end()), side, y});
    floats_.push_back({side, y, el->layout_record()->content_width});
  }
  std::vector<placed_float> placed;

 private:
  struct band { int32_t side, y, width; };
  int32_t width_;
  std::vector<band> floats_;
};

TEST(text_lines, floats_met_in_the_text) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=first><img id=a style='float:left;width:30px;height:10px'>aaa bbb ccc</p>"
                          "<p id=late>aaaaaa <img id=b style='float:right;width:50px;height:10px'>bbb "
                          "<img id=c style='float:left;width:20px;height:10px'>ccc</p>"
                          "<p id=full>aaaaaaa <img id=d style='float:left;width:30px;height:10px'>cc</p>"
                          "<p id=over>aaaaaaa <img id=e style='float:left;width:31px;height:10px'>cc</p>"
                          "<p id=percent><img id=g style='float:left;width:25%;height:10px'>ab</p>",
                      400);
  struct float_case { const char* id; rows expected; std::vector<std::string> placed; std::vector<int32_t> tops; };
  const float_case cases[] = {
      // Placed at once: the line starts after it.
      {"first", {"0 8 10 30 |?aaa bbb |", "10 8 10 0 |ccc|"}, {"a"}, {0}},
      // The float no longer fits beside the line: it waits for the line's
      // end, and a float after it waits too; left ones are placed first.
      {"late", {"0 8 10 0 |aaaaaa ?bbb ?|", "10 8 10 20 |ccc|"}, {"c", "b"}, {10, 10}},
      // The line's trailing space takes no room: a float that fills the
      // line exactly stands beside it; one pixel more and it waits.
      {"full", {"0 8 10 30 |aaaaaaa ?|", "10 8 10 0 |cc|"}, {"d"}, {0}},
      {"over", {"0 8 10 0 |aaaaaaa ?cc|"}, {"e"}, {10}},
      // A percentage width is taken of the block's content width.
      {"percent", {"0 8 10 25 |?ab|"}, {"g"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = p.find(c.id);
    tool::handle<text_flow> f = new text_flow();
    f->build(p.view.ptr(), el, el->children.as_slice());
    recording_spans spans(100);
    f->layout_lines(p.view.ptr(), el, 100, &spans);
    rows got;
    for (const auto& line : f->lines) {
      char head[64];
      const float x = line.first_run < f->glyph_runs.length() ? f->glyph_runs[line.first_run].x : 0;
      std::snprintf(head, sizeof head, "%d %d %d %g |", line.top, line.baseline, line.height, double(x));
      got.push_back(head + narrow(*f, line.start, line.end) + "|");
    }
    EXPECT_EQ(got, c.expected);
    std::vector<std::string> ids;
    std::vector<int32_t> tops;
    for (const auto& pl : spans.placed) {
      ids.push_back(pl.id);
      tops.push_back(pl.y);
    }
    EXPECT_EQ(ids, c.placed);
    EXPECT_EQ(tops, c.tops);
  }
}

TEST(text_lines, tabs_count_columns_from_the_line_start) {
  layout_test::page p(std::string(fixed_style) + "<p id=a class=pre>abc\tx</p><p id=b class=pre>abcd\tx\ny\tz</p>",
                      400);
  laid_out a = lay(p, "a", 200);
  EXPECT_EQ(a.flow->working_advances[3], 10.0f);  // column 3, size 4: one ch
  laid_out b = lay(p, "b", 200);
  EXPECT_EQ(b.flow->working_advances[4], 40.0f);  // column 4: a whole stop
  EXPECT_EQ(b.flow->working_advances[8], 30.0f);  // the second line counts afresh
  EXPECT_EQ(b.rows, (rows{"0 8 10 0 |abcd>x/|", "10 8 10 0 |y>z|"}));
}

TEST(text_lines, intrinsic_widths) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=a>aaa bb</p><p id=word class=word>abcdefghij</p>"
                          "<p id=pre class=pre>ab  \ncdef</p><p id=empty> </p>"
                          "<p id=box>x <span style='display:inline-block'>ab cd ef</span></p>",
                      400);
  struct width_case { const char* id; int32_t min, max; };
  // An inline box counts its min-content width in the min-content width and
  // its max-content width in the max-content width.
  const width_case cases[] = {{"a", 30, 60}, {"word", 10, 100}, {"pre", 40, 40}, {"empty", 1, 1}, {"box", 20, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = p.find(c.id);
    tool::handle<text_flow> f = new text_flow();
    f->build(p.view.ptr(), el, el->children.as_slice());
    int32_t min = -1, max = -1;
    f->intrinsic_widths(p.view.ptr(), el, min, max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    // The widths do not depend on the width last laid out at.
    f->layout_lines(p.view.ptr(), el, 400);
    f->intrinsic_widths(p.view.ptr(), el, min, max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
}

// A text of one segment takes its widths without walking it; `text-indent:
// 0` turns that off, and the walk must find the same widths.
TEST(text_lines, one_segment_widths_are_what_the_walk_finds) {
  std::string long_word(1200, 'w');
  layout_test::page p(std::string(fixed_style) +
                          "<style>.walk{text-indent:0} .tiny{font-size:0.5px}</style>"
                          "<p id=cell>c12x3</p><p id=cell0 class=walk>c12x3</p>"
                          "<p id=one>x</p><p id=one0 class=walk>x</p>"
                          "<p id=tiny class=tiny>x</p><p id=tiny0 class='tiny walk'>x</p>"
                          "<p id=nowrap class=nowrap>abc</p><p id=nowrap0 class='nowrap walk'>abc</p>"
                          "<p id=words>ab cd</p><p id=words0 class=walk>ab cd</p>"
                          "<p id=dash>ab-cd</p><p id=dash0 class=walk>ab-cd</p>"
                          "<p id=feed class=pre>ab\n</p><p id=feed0 class='pre walk'>ab\n</p>"
                          "<p id=all class=all>abcd</p><p id=all0 class='all walk'>abcd</p>"
                          "<p id=long>" + long_word + "</p><p id=long0 class=walk>" + long_word + "</p>"
                          "<p id=empty></p><p id=empty0 class=walk></p>"
                          "<p id=wide style='letter-spacing:2px'>abcde</p>"
                          "<p id=wide0 class=walk style='letter-spacing:2px'>abcde</p>",
                      400);
  struct width_case { const char* id; const char* walked_id; int32_t min, max; };
  const width_case cases[] = {
      {"cell", "cell0", 50, 50},       {"one", "one0", 10, 10},     {"tiny", "tiny0", -1, -1},
      {"nowrap", "nowrap0", 30, 30},   {"words", "words0", 20, 50}, {"dash", "dash0", -1, 50},
      {"feed", "feed0", -1, -1},       {"all", "all0", 10, 40},     {"long", "long0", -1, -1},
      {"empty", "empty0", -1, -1},    {"wide", "wide0", 60, 60},
  };
  auto widths = [&](const char* id) {
    html::element* el = p.find(id);
    tool::handle<text_flow> f = new text_flow();
    f->build(p.view.ptr(), el, el->children.as_slice());
    int32_t min = -1, max = -1;
    f->intrinsic_widths(p.view.ptr(), el, min, max);
    return std::pair<int32_t, int32_t>(min, max);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto at_once = widths(c.id), walked = widths(c.walked_id);
    EXPECT_EQ(at_once, walked);
    if (c.min >= 0) {
      EXPECT_EQ(at_once.first, c.min);
    }
    if (c.max >= 0) {
      EXPECT_EQ(at_once.second, c.max);
    }
  }
}

// Plain text's analysis answers its one-line width from the glyph count;
// it must be what the walk over the built flow finds, the cut included.
TEST(text_lines, uniform_one_line_widths_are_what_the_walk_finds) {
  struct uniform_case { const char* name; std::string style, text; float expected; };
  const uniform_case cases[] = {
      {"cell", "", "c12x3", 50},
      {"one character", "", "x", 10},
      {"words", "", "ab cd", 50},
      {"punctuation", "", "a-b (c) 1.5%", 120},
      {"odd size", "font-size:13px", "abc", 39},
      {"fractional size", "font-size:0.5px", "abc", -3},
      {"nowrap", "white-space:nowrap", "ab cd", 50},
      {"pre", "white-space:pre", "ab cd", 50},
      {"just below the cut", "", std::string(999, 'w'), 9990},
      {"at the cut", "", std::string(1000, 'w'), -1},
      {"past the cut", "", std::string(1200, 'w'), -1},
  };
  std::string markup = std::string(fixed_style);
  for (size_t i = 0; i < std::size(cases); ++i)
    markup += "<p id=u" + std::to_string(i) + " style='" + cases[i].style + "'>" + cases[i].text + "</p>";
  layout_test::page p(markup, 400);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uniform_case& c = cases[i];
    SCOPED_TRACE(c.name);
    html::element* el = p.find(("u" + std::to_string(i)).c_str());
    ASSERT_TRUE(el);
    tool::handle<text_flow> f = new text_flow();
    const float known = html::tflow::analyse_fixed(p.view.ptr(), el, *f, el->children.as_slice());
    const float walked = f->one_line_width(nullptr);
    // -3: the row's value is only whatever the walk finds.
    if (c.expected != -3) {
      EXPECT_EQ(walked, c.expected);
      EXPECT_EQ(known, walked);
    } else if (known != text_flow::one_line_unknown) {
      EXPECT_EQ(known, walked);
    }
  }
}

// The one-line width a width measure finds serves the line layout after it
// only while the record keeps its text and the block its style.
TEST(text_lines, a_kept_one_line_width_follows_text_and_style) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>ab cd</p><p id=b>abc defgh</p>", 400);
  html::view* v = p.view.ptr();
  html::element* a = p.find("a");
  html::element* b = p.find("b");
  // Equal styles: only the rebuilt text tells the two measures apart.
  ASSERT_EQ(a->used_style_of(v), b->used_style_of(v));
  int32_t min = 0, max = 0;
  tool::handle<text_flow> f = new text_flow();
  f->build(v, a, a->children.as_slice());
  f->intrinsic_widths(v, a, min, max);
  f->build(v, b, b->children.as_slice());
  f->layout_lines(v, b, 60);
  EXPECT_EQ(rows_of(*f), (rows{"0 8 10 0 |abc |", "10 8 10 0 |defgh|"}));

  // An indent set after the measure: the 50 px text no longer fits 60 px.
  f->build(v, a, a->children.as_slice());
  f->intrinsic_widths(v, a, min, max);
  ASSERT_TRUE(a->set_attribute(html::ATTR_STYLE, tool::wchars(u"text-indent:20px"), v));
  a->drop_style();
  f->layout_lines(v, a, 60);
  EXPECT_EQ(rows_of(*f), lay(p, "a", 60).rows);
  EXPECT_EQ(f->lines.length(), 2);
}

// Painting and caret queries read the working advances: once built and
// measured, a letter-spaced word has them equal to its spaced base ones.
TEST(text_lines, a_measured_word_works_with_its_spaced_advances) {
  layout_test::page p(std::string(fixed_style) + "<p id=w style='letter-spacing:2px'>c12x3</p>", 400);
  html::view* v = p.view.ptr();
  html::element* el = p.find("w");
  tool::handle<text_flow> f = new text_flow();
  f->build(v, el, el->children.as_slice());
  int32_t min = 0, max = 0;
  f->intrinsic_widths(v, el, min, max);
  EXPECT_EQ(max, 60);
  ASSERT_EQ(f->working_advances.length(), f->base_advances.length());
  for (int32_t i = 0; i < f->base_advances.length(); ++i) EXPECT_EQ(f->working_advances[i], f->base_advances[i]) << i;
}

// Line layout widens working advances (justified spaces, tabs, inline
// boxes); a later measure or layout of the same flow starts again from the
// base ones, so it ends where a fresh flow laid out at that width ends.
TEST(text_lines, a_relayout_starts_from_the_base_advances) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=justify class=justify>aa bb cc dd</p>"
                          "<p id=tabs style='white-space:pre-wrap;tab-size:4'>a\tbb\tc dd\te</p>"
                          "<p id=box>a<span style='display:inline-block;width:50%'>b</span> c</p>"
                          "<p id=flex>a<span style='display:inline-block;width:*'>b</span>c</p>",
                      400);
  struct relayout_case { const char* id; int32_t first, second; };
  const relayout_case cases[] = {
      {"justify", 55, 75}, {"justify", 55, 400}, {"tabs", 30, 200},
      {"box", 200, 40},    {"flex", 200, 60},
  };
  html::view* v = p.view.ptr();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.first) + " -> " + std::to_string(c.second));
    html::element* el = p.find(c.id);
    laid_out again = lay(p, c.id, c.first);
    int32_t min = 0, max = 0;
    again.flow->intrinsic_widths(v, el, min, max);
    again.flow->layout_lines(v, el, c.second);
    laid_out fresh = lay(p, c.id, c.second);
    EXPECT_EQ(rows_of(*again.flow), fresh.rows);
    EXPECT_EQ(std::vector<float>(again.flow->working_advances.begin(), again.flow->working_advances.end()),
              std::vector<float>(fresh.flow->working_advances.begin(), fresh.flow->working_advances.end()));
  }
}

TEST(text_lines, bad_input_lays_out) {
  std::string big(200000, 'x');
  std::string tabs(100000, '\t');
  std::string deep;
  for (int i = 0; i < 130; ++i) deep += "\xE2\x80\xAB";  // U+202B
  layout_test::page p(std::string(fixed_style) + "<p id=big>" + big + "</p><p id=tabs class=pre>" + tabs +
                          "</p><p id=deep>" + deep + "x \xED\xA0\x80 y</p>",
                      400);
  for (const char* id : {"big", "tabs", "deep"}) {
    SCOPED_TRACE(id);
    laid_out l = lay(p, id, 100);
    EXPECT_FALSE(l.rows.empty());
    EXPECT_EQ(l.flow->lines[l.flow->lines.length() - 1].end, l.flow->text.length());
  }
}

}  // namespace

namespace {

std::string inline_page(const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }</style></head><body>" + body +
         "</body></html>";
}

TEST(text_lines, an_inline_block_sits_on_the_baseline_of_its_last_line) {
  layout_test::page p(
      inline_page("x <span style='display: inline-block; width: 30px'>aaa bbb ccc</span> "
                  "<span id=e style='display: inline-block; width: 10px; height: 5px'></span>"
                  "<div>y <span style='display: inline-block; width: 40px'><span style='display: block'>aa bb</span>"
                  "<span style='display: block'>cc dd</span></span> "
                  "<span id=f style='display: inline-block; width: 10px; height: 5px'></span></div>"),
      800);
  // Three lines of 10 px: the last baseline is 28 px down, e stands on it.
  EXPECT_EQ(p.content("e").y, 23) << p.dump(html::dump_detail::lines);
  // Through nested blocks: the last line of the last block.
  EXPECT_EQ(p.content("f").y, 30 + 33);
}

TEST(text_lines, a_relative_inline_block_moves_from_its_place_once) {
  layout_test::page p(
      inline_page("ab <span id=r style='display: inline-block; position: relative; left: 6px; top: 4px; "
                  "width: 20px; height: 10px'></span> <span id=s style='display: inline-block; width: 20px; "
                  "height: 10px'></span>"),
      800);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(p.content("r"), (layout_test::box{36, 4, 20, 10})) << p.dump(html::dump_detail::lines);
    // The next box stands where the moved one was placed.
    EXPECT_EQ(p.content("s").x, 60);
    if (pass == 0) html::place_positioned(p.view.ptr(), p.doc.ptr());
    if (pass == 1) p.doc->layout_to_size(p.view.ptr(), 640, 480);
  }
}


int32_t line_count(html::element* el) {
  const auto* flow = dynamic_cast<const text_flow*>(el->layout_record());
  return flow ? flow->lines.length() : -1;
}

// A width change lays out again only lines that depend on the width: text
// that neither wraps nor aligns away from the left keeps its lines, and
// the result is what a fresh layout at the new width gives. Restyled to
// wrap, the text is broken again (its break flags went with the layout).
TEST(text_lines, a_new_width_gives_what_a_fresh_layout_gives) {
  const std::string markup = std::string(fixed_style) +
                             "<style>.wrapping{white-space:pre-wrap}</style>"
                             "<p id=pre class=pre>ab cd ef gh ij kl\nmn</p><p id=nowrap class=nowrap>aaa bbb ccc</p>"
                             "<p id=center class='pre center'>ab cd</p><p id=right class='nowrap right'>ab</p>"
                             "<p id=box class=pre>a<span style='display:inline-block;width:50%'>b</span></p>"
                             "<p id=wrap>aaa bbb ccc</p>";
  layout_test::page p(markup, 400);
  html::view* v = p.view.ptr();
  const std::string wide = p.dump(html::dump_detail::lines);
  for (int32_t width : {60, 30, 400}) {
    SCOPED_TRACE(width);
    p.doc->layout_to_size(v, width, 600);
    layout_test::page fresh(markup, width);
    EXPECT_EQ(p.dump(html::dump_detail::lines), fresh.dump(html::dump_detail::lines));
  }
  EXPECT_EQ(p.dump(html::dump_detail::lines), wide);
  // Narrow, then allowed to wrap: the text is broken into lines again.
  p.doc->layout_to_size(v, 30, 600);
  html::element* pre = p.find("pre");
  const int32_t kept_lines = line_count(pre);
  (void)pre->set_attribute(html::ATTR_CLASS, tool::wchars(u"wrapping"), v);
  pre->drop_style();
  // As the view's restyle does: the element's layout and its containers'.
  for (html::element* e = pre; e; e = e->parent_element()) e->drop_layout(v);
  p.doc->layout_to_size(v, 31, 600);
  EXPECT_GT(line_count(pre), kept_lines);
  std::string rewrapped = markup;
  rewrapped.replace(rewrapped.find("id=pre class=pre"), 16, "id=pre class=wrapping");
  layout_test::page fresh(rewrapped, 31);
  EXPECT_EQ(p.dump(html::dump_detail::lines), fresh.dump(html::dump_detail::lines));
}

}  // namespace

namespace {

// A text block laid out at one width and then at another places its lines
// as a flow laid out at the second width alone: lines that fit both widths
// may stay, anything the width moves or breaks does not.
TEST(text_lines, a_width_change_places_lines_as_a_fresh_layout) {
  struct width_case {
    const char* name;
    const char* css;
    const char* content;
  };
  const width_case cases[] = {
      {"left, fits both", "", "ab cd"},
      {"left, breaks at the narrow width", "", "ab cd ef gh"},
      {"forced breaks", "", "ab<br>cd"},
      {"centred", "text-align:center", "ab"},
      {"right", "text-align:right", "ab"},
      {"right to left", "direction:rtl", "ab"},
      {"inline box", "", "ab <span style='display:inline-block;width:50%'>x</span>"},
      {"justified", "text-align:justify", "aa bb cc dd ee"},
  };
  const int32_t widths[] = {100, 140, 60, 200};
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_test::page p(std::string(fixed_style) + "<p id=d style='" + c.css + "'>" + c.content + "</p>", 400);
    html::element* el = p.find("d");
    for (const int32_t before : {120, 60}) {
      for (const int32_t width : widths) {
        SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(width));
        (void)html::layout_detail::text_layout_at_width(p.view.ptr(), el, before);
        const int32_t height = html::layout_detail::text_layout_at_width(p.view.ptr(), el, width);
        const laid_out fresh = lay(p, "d", width);
        const auto* own = dynamic_cast<const html::text_block_data*>(el->layout_record());
        ASSERT_TRUE(own);
        EXPECT_EQ(rows_of(*own), fresh.rows);
        EXPECT_EQ(height, fresh.height);
      }
    }
  }
}

}  // namespace
