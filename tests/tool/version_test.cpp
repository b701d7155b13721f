/*
 * Counts the dots in the engine's version string and expects exactly three.
 */
#include "tool/version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(engine_version, has_four_parts) {
  const char* v = tool::engine_version();
  int dots = 0;
  for (const char* p = v; *p; ++p) dots += *p == '.';
  EXPECT_EQ(dots, 3);
}
