#include "html/layout/text_line_query.h"

#include <gtest/gtest.h>

#include "tests/html/layout/layout_fixture.h"

namespace {

// The text block laying out the inline content of block `id`: the element
// itself, or the wrapper of its run.
html::element* wrapper_of(layout_test::page& page, const char* id) {
  html::element* el = page.find(id);
  if (el && dynamic_cast<html::text_block_data*>(el->layout_record())) return el;
  auto* d = el ? dynamic_cast<html::block_layout_data*>(el->layout_record()) : nullptr;
  return d && !d->flow.is_empty() ? d->flow[0].ptr() : nullptr;
}

TEST(text_line_query, lines_follow_the_breaking_at_the_last_width) {
  // Words of 40 px and spaces of 10 px in 100 px: two words a line.
  // Positions index the flow text (the double space collapses) and a
  // line holds its trailing space.
  layout_test::page page("<div id=t style='width:100px; font-size:10px'>aaaa bbbb  cccc dddd eeeee</div><div id=e></div>", 400);
  html::element* text = wrapper_of(page, "t");
  ASSERT_TRUE(text);
  ASSERT_EQ(html::text_line_count(text), 3);
  struct line_case {
    int32_t first, length, top;
  };
  const line_case expected[] = {{0, 10, 0}, {10, 10, 10}, {20, 5, 20}};
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    html::layout_engine::text_line line;
    ASSERT_TRUE(html::text_line_at(text, n, line));
    EXPECT_EQ(line.first, expected[n].first);
    EXPECT_EQ(line.length, expected[n].length);
    EXPECT_EQ(line.top, expected[n].top);
    EXPECT_EQ(line.height, 10);
    EXPECT_EQ(line.baseline, 8);
  }
  html::layout_engine::text_line line;
  EXPECT_FALSE(html::text_line_at(text, 3, line));
  EXPECT_EQ(html::text_line_count(page.find("e")), 0);
  EXPECT_EQ(html::text_line_count(nullptr), 0);
}

// Caret, hit and line queries of a text block answer from its flow, in
// content coordinates: 10 px glyphs, lines 10 high (ascent 8).
TEST(text_block_caret, caret_hits_and_lines_follow_the_flow) {
  layout_test::page page("<div id=t style='width:100px; font-size:10px'>aaaa bbbb  cccc</div>", 400);
  html::element* block = wrapper_of(page, "t");
  ASSERT_TRUE(block);
  auto* d = dynamic_cast<html::text_block_data*>(block->layout_record());
  ASSERT_TRUE(d && !d->run.is_empty());
  html::node* text = d->run[0].ptr();
  html::view* v = page.view.ptr();

  gool::rect caret;
  ASSERT_TRUE(block->caret_rect(v, html::bookmark(text, 6, false), caret));
  EXPECT_EQ(caret, gool::rect(60, 0, 61, 10));
  // "cccc" starts the second line (the double space collapsed).
  ASSERT_TRUE(block->caret_rect(v, html::bookmark(text, 11, false), caret));
  EXPECT_EQ(caret, gool::rect(0, 10, 1, 20));
  // After the last character.
  ASSERT_TRUE(block->caret_rect(v, html::bookmark(text, 14, true), caret));
  EXPECT_EQ(caret, gool::rect(40, 10, 41, 20));

  struct hit_case {
    int32_t x, y, pos;
    bool after;
  };
  const hit_case hits[] = {{62, 5, 6, false}, {68, 5, 6, true}, {3, 15, 11, false}, {95, 15, 14, true}};
  for (const auto& h : hits) {
    SCOPED_TRACE(testing::Message() << h.x << "," << h.y);
    html::bookmark at;
    ASSERT_TRUE(block->layout_record()->position_at(v, *block, gool::point(h.x, h.y), at));
    EXPECT_EQ(at.target.ptr(), text);
    EXPECT_EQ(at.pos, h.pos);
    EXPECT_EQ(at.after, h.after);
  }

  int32_t top = 0, bottom = 0, baseline = 0;
  ASSERT_TRUE(block->first_line_metrics(v, top, bottom, baseline));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 10);
  EXPECT_EQ(baseline, 8);
  ASSERT_TRUE(block->last_line_metrics(v, top, bottom, baseline));
  EXPECT_EQ(top, 10);
  EXPECT_EQ(bottom, 20);
  EXPECT_EQ(baseline, 18);

  // Caret stops: a collapsed space is none; the kept one is.
  EXPECT_TRUE(html::bookmark(text, 9, false).is_position_valid(v));
  EXPECT_FALSE(html::bookmark(text, 10, false).is_position_valid(v));
}

TEST(text_block_caret, no_caret_stop_inside_a_surrogate_pair) {
  layout_test::page page("<div id=t style='width:100px'>a\xF0\x9F\x98\x80\x62</div>", 400);
  html::element* block = wrapper_of(page, "t");
  ASSERT_TRUE(block);
  auto* d = dynamic_cast<html::text_block_data*>(block->layout_record());
  ASSERT_TRUE(d && !d->run.is_empty());
  html::node* text = d->run[0].ptr();
  html::view* v = page.view.ptr();
  EXPECT_TRUE(html::bookmark(text, 1, false).is_position_valid(v));
  EXPECT_FALSE(html::bookmark(text, 2, false).is_position_valid(v));
  EXPECT_TRUE(html::bookmark(text, 3, false).is_position_valid(v));
}

}  // namespace
