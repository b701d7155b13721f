/*
 * Checks how keywords, functions and template strings turn into a flow kind, with a layout
 * template held beside it where one applies.
 */
#include "html/values/flow_value.h"

#include <gtest/gtest.h>

#include "html/values/keyword_sets.h"
#include "html/values/style_value_context.h"
#include "tests/html/values/value_helpers.h"

using namespace test_values;
using html::flow_value;

TEST(flow_value, template_rows_make_a_grid) {
  // Each string is one grid row. Any run of spaces separates cells, so the double space adds no
  // empty cell; digits become numbers and other words stay text.
  tool::value rows[] = {text(u"1 1 2"), text(u"3  3 a")};
  flow_value f;
  ASSERT_TRUE(f.set_template(rows, 2));
  EXPECT_EQ(f.kind, 5);
  tool::value grid = tool::value::from_function(f.layout_template.ptr());
  ASSERT_TRUE(grid.is_function_named("grid"));
  ASSERT_EQ(html::argument_count(grid), 2);
  tool::slice<tool::value> first = html::argument(grid, 0).elements();
  ASSERT_EQ(first.size(), 3);
  EXPECT_EQ(first[0], number(1));
  EXPECT_EQ(first[2], number(2));
  tool::slice<tool::value> second = html::argument(grid, 1).elements();
  ASSERT_EQ(second.size(), 3);
  EXPECT_EQ(second[2], text(u"a"));
}

TEST(flow_value, keywords_and_functions) {
  flow_value f;
  tool::value one[] = {text(u"H-Flow")};
  ASSERT_TRUE(f.set_template(one, 1));
  // The keyword matches regardless of case, and it leaves no template behind.
  EXPECT_EQ(f.kind, 3);
  EXPECT_FALSE(f.layout_template);
  ASSERT_TRUE(f.set(tool::value::from_enum(&html::flow_keywords(), 13)));
  EXPECT_EQ(f.kind, 13);
  tool::value grid = function(u"grid", {{nullptr, number(1)}});
  ASSERT_TRUE(f.set(grid));
  EXPECT_EQ(f.kind, 5);
  EXPECT_EQ(f.layout_template.ptr(), grid.get_function());  // held unchanged
  ASSERT_TRUE(f.set(function(u"columns")));
  EXPECT_EQ(f.kind, 13);
  EXPECT_FALSE(f.set(function(u"rows")));
  EXPECT_FALSE(f.set(text(u"sideways")));
  EXPECT_FALSE(f.set_template(nullptr, 0));
  // The three refused inputs before this must not disturb the kind 13 set by columns.
  EXPECT_EQ(f.kind, 13);
  ASSERT_TRUE(f.set(tool::value::make_null(tool::value::null_inherit)));
  // Inherit is kept as a negative kind, apart from the keyword numbers.
  EXPECT_EQ(f.kind, int32_t(0x80000001));
}
