// Pages through a window of the alternative back-end on the headless
// screen: the box-font page against the other back-end's golden, within 2
// per channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/testing/test_driver.h"
#include "tests/gdi/back_end.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

TEST(gdi_render, the_box_font_page_matches_the_golden_within_two) {
  ASSERT_TRUE(gdi_test::back_end());
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual =
      vorlix_dev::render_page(&driver, "file://" VORLIX_SOURCE_DIR "/tests/data/render/box.htm", 240, 120, true);
  ASSERT_TRUE(actual);
  tool::handle<gool::bitmap> golden = vorlix_dev::read_png(VORLIX_SOURCE_DIR "/tests/data/render/box.png");
  ASSERT_TRUE(golden);
  ASSERT_EQ(actual->width(), golden->width());
  ASSERT_EQ(actual->height(), golden->height());
  int worst = 0;
  for (int y = 0; y < actual->height(); ++y)
    for (int x = 0; x < actual->width(); ++x) {
      const gool::argb a = actual->row(y)[x], e = golden->row(y)[x];
      worst = std::max({worst, std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
    }
  EXPECT_LE(worst, 2);
}

}  // namespace
