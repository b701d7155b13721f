#include "gool/resolution_provider.h"

#include <gtest/gtest.h>

namespace {

class fixed_provider : public gool::default_resolution_provider {};

}  // namespace

TEST(resolution_provider, default_reports_96_dpi) {
  fixed_provider p;
  EXPECT_EQ(p.get_resolution(), gool::point(96, 96));
  EXPECT_EQ(p.system_metric(18), 10);
  EXPECT_EQ(p.viewport_size(), gool::size(300, 150));
  EXPECT_EQ(gool::_resolution_provider.get_resolution(), gool::point(96, 96));
}

TEST(resolution_provider, dips_and_pixels) {
  fixed_provider p;
  p.set_resolution(144, 144);
  EXPECT_EQ(p.dips_to_pixels_size(-10, 10), gool::size(-15, 15));
  EXPECT_EQ(p.point_to_dips(150, 300), gool::pointf(100, 200));
  EXPECT_EQ(p.maybe_point_to_dips(150, 300), gool::pointf(150, 300));
  p.set_option_flag(true);
  EXPECT_EQ(p.maybe_point_to_dips(150, 300), gool::pointf(100, 200));
  EXPECT_EQ(p.dips_to_pixels_f(10, 20), gool::sizef(15, 30));
}
