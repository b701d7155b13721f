#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/node.h"
#include "html/layout/text_flow.h"
#include "layout_fixture.h"

namespace {

using html::tflow::caret_info;
using html::tflow::text_flow;

const char* fixed_style = "<style>p{font-size:10px;margin:0} .pre{white-space:pre}</style>";

tool::handle<text_flow> lay(layout_test::page& p, const char* id, int32_t width) {
  html::element* el = p.find(id);
  tool::handle<text_flow> f = new text_flow();
  f->build(p.view.ptr(), el, el->children.as_slice());
  f->layout_lines(p.view.ptr(), el, width);
  return f;
}

TEST(text_caret, hit_testing_a_line) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=ltr>abc de</p><p id=rtl>\xD7\x90\xD7\x91\xD7\x92</p><p id=two>ab cd</p>",
                      400);
  tool::handle<text_flow> f = lay(p, "ltr", 100);
  struct hit_case { const char* name; float x; int32_t y; int32_t index; bool after; };
  const hit_case cases[] = {
      {"left half of the first glyph", 3, 5, 0, false},
      {"right half of the first glyph", 7, 5, 0, true},
      {"inside", 42, 5, 4, false},
      {"right of the line end", 200, 5, 5, true},
      {"left of the line", -5, 5, 0, false},
      {"below the last line", 12, 90, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool after = false;
    EXPECT_EQ(f->char_at_point(c.x, c.y, after), c.index);
    EXPECT_EQ(after, c.after);
  }
  // A right-to-left run is measured from its right edge.
  tool::handle<text_flow> r = lay(p, "rtl", 100);
  bool after = true;
  EXPECT_EQ(r->char_at_point(28, 5, after), 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(r->char_at_point(1, 5, after), 2);
  EXPECT_TRUE(after);
  // The second line of a wrapped paragraph.
  tool::handle<text_flow> two = lay(p, "two", 25);
  EXPECT_EQ(two->char_at_point(12, 15, after), 4);
  EXPECT_FALSE(after);
  EXPECT_EQ(f->busy, 0);
}

TEST(text_caret, caret_geometry) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>ab</p><p id=empty> </p><p id=r>\xD7\x90\xD7\x91</p>", 400);
  tool::handle<text_flow> f = lay(p, "a", 100);
  caret_info c;
  ASSERT_TRUE(f->caret_metrics(p.view.ptr(), 1, c));
  EXPECT_EQ(c.caret_x, 10.0f);
  EXPECT_EQ(c.far_x, 20.0f);
  EXPECT_EQ(c.glyph_top, 0);
  EXPECT_EQ(c.glyph_bottom, 10);
  EXPECT_EQ(c.line_bottom, 10);
  ASSERT_TRUE(f->caret_metrics(p.view.ptr(), 2, c));  // after the last glyph
  EXPECT_EQ(c.caret_x, 20.0f);
  // The empty block's placeholder caret has no width.
  tool::handle<text_flow> e = lay(p, "empty", 100);
  ASSERT_TRUE(e->caret_metrics(p.view.ptr(), 0, c));
  EXPECT_EQ(c.caret_x, c.far_x);
  EXPECT_EQ(c.line_bottom - c.line_top, 10);
  // Right to left: the caret stands at the glyph's right edge.
  tool::handle<text_flow> r = lay(p, "r", 100);
  ASSERT_TRUE(r->caret_metrics(p.view.ptr(), 0, c));
  EXPECT_EQ(c.caret_x, 20.0f);
  EXPECT_EQ(c.far_x, 10.0f);
}

TEST(text_caret, stepping_and_lines) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=astral>\xF0\x9F\x98\x80" "a</p><p id=lines>ab cd ef</p>"
                          "<p id=pre class=pre>ab\n\n</p><p id=bidi>ab \xD7\x90\xD7\x91 cd</p>",
                      400);
  tool::handle<text_flow> a = lay(p, "astral", 100);
  int32_t i = 0;
  ASSERT_TRUE(a->next_char_index(i));
  EXPECT_EQ(i, 2);
  ASSERT_TRUE(a->next_char_index(i));
  EXPECT_EQ(i, 3);
  EXPECT_FALSE(a->next_char_index(i));
  ASSERT_TRUE(a->prev_char_index(i));
  EXPECT_EQ(i, 2);
  ASSERT_TRUE(a->prev_char_index(i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(a->prev_char_index(i));

  tool::handle<text_flow> l = lay(p, "lines", 30);
  ASSERT_EQ(l->lines.length(), 3);
  int32_t line = -1;
  struct line_case { int32_t index; int32_t line; };
  for (const line_case c : {line_case{0, 0}, {2, 0}, {3, 1}, {7, 2}, {8, 2}}) {
    ASSERT_TRUE(l->line_of_char(c.index, line)) << c.index;
    EXPECT_EQ(line, c.line) << c.index;
  }
  EXPECT_FALSE(l->line_of_char(9, line));

  EXPECT_EQ(lay(p, "pre", 100)->last_char_index(), 2);
  EXPECT_EQ(l->last_char_index(), 7);

  tool::handle<text_flow> b = lay(p, "bidi", 100);
  tool::array<uint32_t> positions;
  ASSERT_TRUE(b->line_positions(0, positions));
  const uint32_t rtl = 0x80000000u;
  EXPECT_EQ(std::vector<uint32_t>(positions.begin(), positions.end()),
            (std::vector<uint32_t>{0, 1, 2, 4 | rtl, 3 | rtl, 5, 6, 7}));
}

TEST(text_caret, bookmarks_and_indices) {
  layout_test::page p(std::string(fixed_style) + "<p id=p>hello <b id=b>big</b> world</p><p id=q>other</p>", 400);
  tool::handle<text_flow> f = lay(p, "p", 400);
  html::node* hello = p.find("p")->children[0].ptr();
  html::node* big = p.find("b")->children[0].ptr();
  html::node* other = p.find("q")->children[0].ptr();

  html::bookmark bm = f->bookmark_of_char(2, false);
  EXPECT_EQ(bm.target.ptr(), hello);
  EXPECT_EQ(bm.pos, 2);
  bm = f->bookmark_of_char(7, true);  // after `b` of "big"
  EXPECT_EQ(bm.target.ptr(), big);
  EXPECT_EQ(bm.pos, 0);
  EXPECT_TRUE(bm.after);
  EXPECT_EQ(f->char_index_of(bm, true), 7);
  EXPECT_EQ(f->char_index_of(bm, false), 6);
  bm = f->bookmark_of_char(99, true);
  EXPECT_EQ(bm.pos, 5);  // " world": its last character
  EXPECT_TRUE(f->contains_bookmark(html::bookmark(big, 2, false)));
  EXPECT_FALSE(f->contains_bookmark(html::bookmark(big, 3, false)));
  EXPECT_FALSE(f->contains_bookmark(html::bookmark(other, 0, false)));
  EXPECT_EQ(f->char_index_of(html::bookmark(other, 0, false), false), -1);
}

// Lookups start where the last one ended: every order of queries over a
// flow of many nodes and lines answers as a fresh search would.
TEST(text_caret, lookups_over_many_lines_in_any_order) {
  std::string markup = std::string(fixed_style) + "<p id=m>";
  for (int i = 0; i < 40; ++i) markup += i == 20 ? "ab <b>cd</b> ef<br id=br>" : "ab <b>cd</b> ef<br>";
  markup += "</p>";
  layout_test::page p(markup, 400);
  tool::handle<text_flow> f = lay(p, "m", 45);
  ASSERT_GT(f->lines.length(), 40);
  const int32_t n = f->text.length();
  std::vector<int32_t> order;
  for (int32_t i = n - 1; i >= 0; i -= 7) order.push_back(i);  // backwards in long strides
  for (int32_t i = 0; i < n; ++i) order.push_back(i);           // forwards one by one
  for (int32_t i = 0; i < n / 2; ++i) {                         // alternating far ends
    order.push_back(i);
    order.push_back(n - 1 - i);
  }
  for (int32_t i : order) {
    SCOPED_TRACE(i);
    const html::bookmark bm = f->bookmark_of_char(i, false);
    ASSERT_TRUE(bm.valid());
    EXPECT_EQ(f->char_index_of(bm, false), i);
    EXPECT_TRUE(f->contains_bookmark(bm));
    // The caret stands on the line of its character, at or right of the
    // caret before it on that line (a trimmed space at a line end too).
    caret_info c, before;
    ASSERT_TRUE(f->caret_metrics(p.view.ptr(), f->cluster_of_char(i), c));
    int32_t line = -1;
    ASSERT_TRUE(f->line_of_char(i, line));
    EXPECT_EQ(c.line, line);
    // A run hint only saves a search: right, wrong or out of range, the
    // caret is the same.
    const int32_t runs = f->runs.length();
    for (int32_t hint : {0, runs / 2, runs - 1, -3, runs + 2}) {
      caret_info hinted;
      ASSERT_TRUE(f->caret_metrics(p.view.ptr(), f->cluster_of_char(i), hinted, hint));
      EXPECT_EQ(hinted.caret_x, c.caret_x);
      EXPECT_EQ(hinted.line, c.line);
      EXPECT_EQ(f->caret_line(f->cluster_of_char(i), hint), c.line);
    }
    if (i > f->lines[line].start) {
      ASSERT_TRUE(f->caret_metrics(p.view.ptr(), f->cluster_of_char(i - 1), before));
      EXPECT_GE(c.caret_x, before.caret_x);
    }
  }
  // A break element resolves to its own run from anywhere in the flow.
  html::element* br = p.find("br");
  ASSERT_TRUE(br);
  (void)f->char_index_of(f->bookmark_of_char(n - 1, false), false);
  const int32_t at_br = f->char_index_of(br->start_position(), false);
  ASSERT_GE(at_br, 0);
  EXPECT_EQ(f->bookmark_of_char(at_br, false).target.ptr(), static_cast<html::node*>(br));
}

}  // namespace

namespace {

std::string where(const html::bookmark& bm, html::node* a, html::node* b = nullptr) {
  const char* name = bm.target.ptr() == a ? "a" : b && bm.target.ptr() == b ? "b" : "other";
  return std::string(name) + ":" + std::to_string(bm.pos) + (bm.after ? "+" : "");
}

TEST(text_caret, caret_commands) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=p>ab</p><p id=pre class=pre>ab\n</p><p id=lines>ab cd</p>"
                          "<p id=rtl style='direction:rtl'>\xD7\x90\xD7\x91 \xD7\x92</p>"
                          "<p id=astral>\xF0\x9F\x98\x80x</p>",
                      400);
  html::view* v = p.view.ptr();
  html::element* el = p.find("p");
  html::node* t = el->children[0].ptr();
  tool::handle<text_flow> f = lay(p, "p", 100);
  html::bookmark bm(t, 0, false);
  ASSERT_TRUE(f->move_caret(v, el, bm, 1));
  EXPECT_EQ(where(bm, t), "a:0+");
  ASSERT_TRUE(f->move_caret(v, el, bm, 1));
  EXPECT_EQ(where(bm, t), "a:1+");
  // Right at the end leaves the flow: the block's end position.
  ASSERT_TRUE(f->move_caret(v, el, bm, 1));
  EXPECT_EQ(bm.target.ptr(), el);
  bm = html::bookmark(t, 1, true);
  ASSERT_TRUE(f->move_caret(v, el, bm, 0));
  EXPECT_EQ(where(bm, t), "a:1");
  ASSERT_TRUE(f->move_caret(v, el, bm, 10));
  EXPECT_EQ(where(bm, t), "a:0");
  ASSERT_TRUE(f->move_caret(v, el, bm, 11));
  EXPECT_EQ(where(bm, t), "a:1+");
  tool::ustring passed;
  bm = html::bookmark(t, 0, false);
  ASSERT_TRUE(f->move_caret(v, el, bm, 2, &passed));
  EXPECT_EQ(passed, tool::ustring(u"a"));
  EXPECT_EQ(where(bm, t), "a:0+");
  ASSERT_TRUE(f->move_caret(v, el, bm, 3));
  EXPECT_EQ(where(bm, t), "a:0");
  ASSERT_TRUE(f->move_caret(v, el, bm, 3));  // at the start: the block's start
  EXPECT_EQ(bm.target.ptr(), el);

  // A final line feed: the text end is before it.
  html::element* pre = p.find("pre");
  tool::handle<text_flow> fp = lay(p, "pre", 100);
  bm = html::bookmark(pre->children[0].ptr(), 0, false);
  ASSERT_TRUE(fp->move_caret(v, pre, bm, 11));
  EXPECT_EQ(where(bm, pre->children[0].ptr()), "a:1+");

  // Line start and end; in rtl command 8 goes to the line's end.
  html::element* lines = p.find("lines");
  html::node* lt = lines->children[0].ptr();
  tool::handle<text_flow> fl = lay(p, "lines", 30);
  bm = html::bookmark(lt, 4, false);
  ASSERT_TRUE(fl->move_caret(v, lines, bm, 8));
  EXPECT_EQ(where(bm, lt), "a:3");
  ASSERT_TRUE(fl->move_caret(v, lines, bm, 9));
  EXPECT_EQ(where(bm, lt), "a:4+");
  html::element* rtl = p.find("rtl");
  html::node* rt = rtl->children[0].ptr();
  tool::handle<text_flow> fr = lay(p, "rtl", 100);
  bm = html::bookmark(rt, 1, false);
  ASSERT_TRUE(fr->move_caret(v, rtl, bm, 8));
  EXPECT_EQ(where(bm, rt), "a:3+");
  // Right arrow in right-to-left text goes back in the text.
  bm = html::bookmark(rt, 1, false);
  ASSERT_TRUE(fr->move_caret(v, rtl, bm, 1));
  EXPECT_EQ(where(bm, rt), "a:0");

  // Forward over a surrogate pair passes both units.
  html::element* astral = p.find("astral");
  html::node* at = astral->children[0].ptr();
  tool::handle<text_flow> fa = lay(p, "astral", 100);
  passed = tool::ustring();
  bm = html::bookmark(at, 0, false);
  ASSERT_TRUE(fa->move_caret(v, astral, bm, 2, &passed));
  EXPECT_EQ(passed.length(), 2);
  EXPECT_EQ(where(bm, at), "a:1+");
}

}  // namespace

namespace {

TEST(text_caret, points_over_inline_boxes) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=p>ab<span id=ib style='display:inline-block;width:40px'><b id=in>xy</b></span>cd"
                          "<img id=img style='width:20px;height:10px'><i id=it>ef</i><i style='visibility:hidden'>gh</i></p>",
                      400);
  html::element* block = p.find("p");
  html::element* ib = p.find("ib");
  html::element* img = p.find("img");
  struct box_case { const char* name; int32_t x; html::node* target; bool at_end; };
  const box_case cases[] = {
      {"left half of the inline-block", 25, ib, false},
      {"right half of the inline-block", 50, ib, true},
      {"left half of the image", 82, img, false},
      {"right half of the image", 95, img, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::bookmark bm;
    ASSERT_TRUE(block->layout_record()->position_at(p.view.ptr(), *block, gool::point(c.x, 5), bm));
    const html::bookmark want = c.at_end ? c.target->end_position() : c.target->start_position();
    EXPECT_EQ(bm.target.ptr(), want.target.ptr());
    EXPECT_EQ(bm.pos, want.pos);
    EXPECT_EQ(bm.after, want.after);
  }
  // Text beside the boxes still answers text positions.
  html::bookmark bm;
  ASSERT_TRUE(block->layout_record()->position_at(p.view.ptr(), *block, gool::point(62, 5), bm));
  EXPECT_EQ(bm.target.ptr(), block->children[2].ptr());
  // The element under a point: inside the inline-block, what lies there in
  // its content; over text, the element holding it.
  struct hit_case { const char* name; int32_t x; const char* id; };
  const hit_case hits[] = {
      {"text inside the inline-block", 25, "in"},
      {"blank part of the inline-block", 55, "ib"},
      {"the paragraph's own text", 65, "p"},
      {"the image", 85, "img"},
      {"text of an inline element", 105, "it"},
      {"text of a hidden inline element", 125, "p"},
  };
  for (const auto& h : hits) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ(block->element_at(p.view.ptr(), gool::point(h.x, 5), 0), p.find(h.id));
  }
  // In a line a tall image makes 30 px high, the space above the
  // inline-block sitting on the baseline belongs to the paragraph.
  layout_test::page tall(std::string(fixed_style) +
                             "<p id=q>a<span id=ib2 style='display:inline-block;width:20px'>b</span>"
                             "<img style='width:10px;height:30px'></p>",
                         400);
  html::element* q = tall.find("q");
  EXPECT_EQ(q->element_at(tall.view.ptr(), gool::point(15, 2), 0), q);
  EXPECT_EQ(q->element_at(tall.view.ptr(), gool::point(15, 25), 0), tall.find("ib2"));
}

}  // namespace
