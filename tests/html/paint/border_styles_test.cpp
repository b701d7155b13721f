#include "html/paint/border_styles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string rgb(gool::argb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d,%d,%d", c.r, c.g, c.b);
  return buf;
}

// The shaded faces of inset, outset, groove and ridge borders: a browser
// draws green's as 0,44,0 and 0,212,0, orange's as 171,110,0 and the
// orange itself, and black's as two greys.
TEST(border_styles, shades) {
  const struct {
    const char* name;
    gool::argb color;
    const char* darker;
    const char* lighter;
  } cases[] = {
      {"green", gool::argb(0, 128, 0), "0,44,0", "0,212,0"},
      {"orange: already at full brightness", gool::argb(255, 165, 0), "171,110,0", "255,165,0"},
      {"black: two greys", gool::argb(0, 0, 0), "84,84,84", "168,168,168"},
      {"white stays white when lit", gool::argb(255, 255, 255), "171,171,171", "255,255,255"},
      {"near black darkens to black", gool::argb(16, 16, 16), "0,0,0", "100,100,100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rgb(html::darker_shade(c.color)), c.darker);
    EXPECT_EQ(rgb(html::lighter_shade(c.color)), c.lighter);
    EXPECT_EQ(html::darker_shade(gool::argb(c.color.r, c.color.g, c.color.b, 100)).a, 100);
  }
}

}  // namespace
