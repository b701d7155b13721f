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

}  // namespace
