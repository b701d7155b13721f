/*
 * Checks how the default resolution provider reads the screen's dpi, caches it, and converts
 * between dips and pixels at 96 dpi and above.
 */
#include "gool/resolution_provider.h"

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"

namespace {

// Adds nothing to its base; a local instance lets a test change the resolution without touching
// the shared gool::_resolution_provider.
class fixed_provider : public gool::default_resolution_provider {};

}  // namespace

TEST(resolution_provider, default_reports_96_dpi) {
  platform::testing::test_driver driver;
  fixed_provider p;
  EXPECT_EQ(p.get_resolution(), gool::point(96, 96));
  EXPECT_EQ(p.system_metric(18), 10);
  EXPECT_EQ(p.viewport_size(), gool::size(300, 150));
  EXPECT_EQ(gool::_resolution_provider.get_resolution(), gool::point(96, 96));
}

// The default provider asks the screen once, and again on refresh.
TEST(resolution_provider, asks_the_screen) {
  platform::testing::test_driver driver;
  driver.set_screen(1920, 1080, 144);
  fixed_provider p;
  EXPECT_EQ(p.get_resolution(), gool::point(144, 144));
  // 144 dpi is 1.5 times 96, so 10 by 20 dips become 15 by 30 pixels.
  EXPECT_EQ(p.dips_to_pixels_size(10, 20), gool::size(15, 30));
  driver.set_screen(1920, 1080, 120);
  // The screen has changed, but the cached 144 stays until refresh_resolution().
  EXPECT_EQ(p.get_resolution(), gool::point(144, 144));
  p.refresh_resolution();
  EXPECT_EQ(p.get_resolution(), gool::point(120, 120));
}

TEST(resolution_provider, dips_and_pixels) {
  fixed_provider p;
  p.set_resolution(144, 144);
  EXPECT_EQ(p.dips_to_pixels_size(-10, 10), gool::size(-15, 15));
  EXPECT_EQ(p.point_to_dips(150, 300), gool::pointf(100, 200));
  // With the option flag still unset the point comes back unconverted.
  EXPECT_EQ(p.maybe_point_to_dips(150, 300), gool::pointf(150, 300));
  p.set_option_flag(true);
  EXPECT_EQ(p.maybe_point_to_dips(150, 300), gool::pointf(100, 200));
  EXPECT_EQ(p.dips_to_pixels_f(10, 20), gool::sizef(15, 30));
}
