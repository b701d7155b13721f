/*
 * Checks how a text block turns a given width or height into lines, and when it may reuse the
 * lines it already has. Most tests build a small page in which a 10 px font gives 10 px wide
 * characters and 10 px high lines, so the expected sizes can be worked out by hand. They then call
 * the layout functions directly and inspect the block's layout record. To tell a cached answer
 * from a fresh layout, some tests write an impossible `top` into the first line and look whether
 * it survives.
 */
#include <string>

#include <gtest/gtest.h>

#include "html/dom/layout_engine.h"
#include "html/layout/text_block_ops.h"
#include "layout_fixture.h"

namespace {

using layout_test::page;

// The test's own rules come after the reset, and their `#t` selector outranks the `p` rule, so a
// case can replace the 10 px font size.
std::string wrap(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; border: none } p { margin: 0; font-size: 10px }" +
         css + "</style></head><body>" + body + "</body></html>";
}

// Answers null both for an unknown id and for an element whose layout record is of another kind.
// The record is borrowed from the page, which must outlive it.
html::text_block_data* text_of(page& p, const char* id) {
  html::element* el = p.find(id);
  return el ? dynamic_cast<html::text_block_data*>(el->layout_record()) : nullptr;
}

// 23 characters of 10 px: a 230 px line in a 100 px box.
const char* long_line = "abc def ghi jkl mno pqr";

TEST(text_block_ops, unwrapped_text_lays_out_at_least_at_max_content) {
  struct wrap_case {
    const char* white_space;
    int32_t lines;
    int32_t room;     // the width the lines were laid out at
    float first_x;    // a centred line starts here
  };
  const wrap_case cases[] = {
      {"nowrap", 1, 230, 0},
      {"pre", 1, 230, 0},
      {"normal", 3, 100, 15},  // "abc def" (trailing space trimmed) fills 70 of 100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.white_space);
    page p(wrap(std::string("#t { width: 100px; text-align: center; white-space: ") + c.white_space + " }",
                std::string("<p id=t>") + long_line + "</p>"),
           400);
    html::text_block_data* d = text_of(p, "t");
    ASSERT_TRUE(d) << p.dump();
    EXPECT_EQ(d->lines.length(), c.lines) << p.dump();
    // This is the width the lines were really laid out at. Unwrapped text raises it from the box's
    // 100 to the line's 230, which leaves no slack for centring, hence a first x of 0. Wrapped
    // text has 100 - 70 = 30 px to spare and starts at 15.
    EXPECT_EQ(d->last_size.width, c.room);
    // The glyph runs have to be requested before their positions are read.
    d->ensure_glyphs();
    ASSERT_FALSE(d->glyph_runs.is_empty());
    EXPECT_EQ(d->glyph_runs[0].x, c.first_x);
  }
}

TEST(text_block_ops, an_anonymous_block_keeps_its_parents_white_space) {
  // The inner `div` makes `#t` a container of blocks, so its loose text is wrapped in an anonymous
  // block. That block has no style rule of its own and can get `nowrap` only from its parent.
  page p(wrap("#t { width: 100px; white-space: nowrap; font-size: 10px }", std::string("<div id=t>") + long_line + "<div>x</div></div>"),
         400);
  auto* parent = dynamic_cast<html::block_layout_data*>(p.find("t")->layout_record());
  ASSERT_TRUE(parent && !parent->flow.is_empty()) << p.dump();
  // The text comes before the inner `div`, so its anonymous block is first in the flow.
  auto* d = dynamic_cast<html::text_block_data*>(parent->flow[0]->layout_record());
  ASSERT_TRUE(d) << p.dump();
  EXPECT_EQ(d->lines.length(), 1);
  EXPECT_EQ(d->last_size.width, 230);
}

TEST(text_block_ops, the_same_width_returns_the_cached_height) {
  page p(wrap("#t { width: 100px }", std::string("<p id=t>") + long_line + "</p>"), 400);
  html::element* el = p.find("t");
  html::text_block_data* d = text_of(p, "t");
  ASSERT_TRUE(d);
  const int32_t width = d->content_width;
  const int32_t height = html::layout_at_width(p.view.ptr(), el, width);
  // Three lines of two words each, 10 px high: "abc def", "ghi jkl" and "mno pqr".
  EXPECT_EQ(height, 30);
  // A mark on the lines shows whether they were laid out again.
  d->lines[0].top = 777;
  EXPECT_EQ(html::layout_at_width(p.view.ptr(), el, width), height);
  EXPECT_EQ(d->lines[0].top, 777);
  // Asked again from inside its own line layout: nothing moves.
  d->in_layout = 1;
  // 240 differs from the cached width, so the 0 comes from the `in_layout` guard and not from the
  // cache.
  EXPECT_EQ(html::layout_at_width(p.view.ptr(), el, 240), 0);
  EXPECT_EQ(html::layout_at_height(p.view.ptr(), el, 500), 0);
  EXPECT_EQ(d->lines[0].top, 777);
  EXPECT_NE(d->content_height, 500);
  // The guard must be cleared first, or the request below would answer 0 as well.
  d->in_layout = 0;
  // A new width lays the lines out again.
  EXPECT_EQ(html::layout_at_width(p.view.ptr(), el, 240), 10);
  // At 240 px the 230 px text fits on one line, and laying it out overwrites the 777 mark.
  EXPECT_EQ(d->lines[0].top, 0);
}

// A block its host hides from layout answers every operation quietly and
// keeps the lines it had.
TEST(text_block_ops, a_block_hidden_from_layout_answers_nothing) {
  page p(wrap("#t { width: 100px }", std::string("<p id=t>") + long_line + "</p>"), 400);
  html::element* el = p.find("t");
  html::text_block_data* d = text_of(p, "t");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->lines.length(), 3);
  // The flag is set on a block that is already laid out, so its three lines are there to be
  // preserved.
  el->flags |= html::EF_HIDDEN_FROM_LAYOUT;
  html::view* v = p.view.ptr();
  EXPECT_EQ(html::layout_at_width(v, el, 240), 0);
  EXPECT_EQ(html::text_block_layout_at_height(v, el, 500), 0);
  EXPECT_EQ(d->lines.length(), 3);
  EXPECT_NE(d->content_height, 500);
  int32_t top = 0, bottom = 0, baseline = 0;
  EXPECT_FALSE(d->line_metrics(v, *el, false, top, bottom, baseline));
  gool::rect caret;
  EXPECT_FALSE(d->caret_rect(v, *el, html::bookmark(el->children[0].ptr(), 1, false), caret));
  html::bookmark at;
  EXPECT_FALSE(d->position_at(v, *el, gool::point(5, 5), at));
  html::page_query q;
  q.v = v;
  // 15 falls inside the second line, which spans 10 to 20, so a visible block would have a line
  // crossing the break.
  q.bottom = q.break_end = q.break_limit = 15;
  EXPECT_EQ(html::text_block_find_page_break(q, el, gool::point()), 0);
  EXPECT_EQ(q.placed, 0);
  // Shown again, it lays out as before.
  el->flags &= ~html::EF_HIDDEN_FROM_LAYOUT;
  EXPECT_EQ(html::layout_at_width(v, el, 240), 10);
  EXPECT_TRUE(d->line_metrics(v, *el, false, top, bottom, baseline));
}

TEST(text_block_ops, nowrap_block_hits_the_cache_at_its_given_width) {
  page p(wrap("#t { width: 100px; white-space: nowrap }", std::string("<p id=t>") + long_line + "</p>"), 400);
  html::element* el = p.find("t");
  html::text_block_data* d = text_of(p, "t");
  ASSERT_TRUE(d);
  d->lines[0].top = 777;
  // The lines were laid out at 230, but the block was asked for 100. The cache has to compare the
  // requested width: comparing the laid-out one would miss on each call and wipe the mark.
  EXPECT_EQ(html::layout_at_width(p.view.ptr(), el, 100), 10);
  EXPECT_EQ(d->lines[0].top, 777);
}

TEST(text_block_ops, lines_align_vertically_in_the_given_height) {
  struct align_case {
    const char* align;
    int32_t shift;
  };
  // 40 px of text in a 100 px box.
  const align_case cases[] = {{"top", 0}, {"middle", -30}, {"bottom", -60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    page p(wrap(std::string("#t { height: 100px; font-size: 40px; vertical-align: ") + c.align + " }",
                "<p id=t>x</p>"),
           400);
    html::text_block_data* d = text_of(p, "t");
    ASSERT_TRUE(d) << p.dump();
    // The natural text height is kept apart from the imposed one. The 100 - 40 = 60 px of slack
    // gives a shift of -30 for middle and -60 for bottom.
    EXPECT_EQ(d->height_for_last_width, 40);
    EXPECT_EQ(d->content_height, 100);
    EXPECT_EQ(d->content_shift_y, c.shift);
  }
}

}  // namespace
