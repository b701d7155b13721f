#include <gtest/gtest.h>

#include "gool/color_space_converter.h"

using namespace gool;

TEST(color_space_converter, copies_and_swaps) {
  const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7};  // one byte short
  uint32_t out[2] = {0xDEAD, 0xBEEF};
  tool::handle<color_space_converter> plain = new color_space_converter(2, 1);
  plain->convert(frame, 7, out);
  EXPECT_EQ(out[0], 0x04030201u);
  EXPECT_EQ(out[1], 0x00070605u);
  tool::handle<BGR32_space_converter> swap = new BGR32_space_converter(2, 1);
  swap->convert(frame, 7, out);
  EXPECT_EQ(out[0], 0x04010203u);
  EXPECT_EQ(out[1], 0x00050607u);
  uint8_t rgba[8];
  swap->to_rgba_bytes(out, rgba);
  EXPECT_EQ(rgba[0], 1);
  EXPECT_EQ(rgba[2], 3);
  EXPECT_EQ(rgba[3], 4);
}
