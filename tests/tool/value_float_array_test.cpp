// Numbers of array values as floats.
#include <gtest/gtest.h>

#include "tool/value_float_array.h"

namespace {

TEST(value_float_array, numbers_of_flat_and_nested_lists) {
  tool::value flat = tool::value::make_array(3);
  (void)flat.set_element(0, tool::value::from_float(5));
  (void)flat.set_element(1, tool::value(tool::wchars(u"x")));  // not a number: 0
  (void)flat.set_element(2, tool::value::from_float(2.5));
  // An item that is no number still takes its place as 0, so the numbers after it keep their
  // index.
  EXPECT_EQ(tool::to_float_array(flat), (std::vector<float>{5, 0, 2.5f}));
  tool::value nested = tool::value::make_array(2);
  tool::value inner = tool::value::make_array(2);
  (void)inner.set_element(0, tool::value::from_float(1));
  (void)inner.set_element(1, tool::value::from_float(2));
  (void)nested.set_element(0, inner);
  (void)nested.set_element(1, tool::value::from_float(3));
  // The inner list is spread out where it stands, so {1, 2} followed by 3 reads as three numbers
  // in order.
  EXPECT_EQ(tool::to_float_array(nested), (std::vector<float>{1, 2, 3}));
  // A single number is not taken as a list of one; like an undefined value it gives an empty
  // result.
  EXPECT_TRUE(tool::to_float_array(tool::value::from_float(4)).empty());
  EXPECT_TRUE(tool::to_float_array(tool::value()).empty());
}

}  // namespace
