// The demonstration picture against its golden PNG.

#include <gtest/gtest.h>

#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

// Runs during static initialisation, before main and so before any test draws; the font settings
// are in place whichever tests are picked or in what order.
const bool fonts_ready = d2d_test::use_test_fonts();

TEST(d2d_gfx_demo, matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  tool::handle<gool::bitmap> actual = vorlix_dev::draw_gfx_demo();
  ASSERT_TRUE(actual);
  d2d_test::expect_golden_picture(*actual, VORLIX_SOURCE_DIR "/tests/data/d2d/gfx-demo.png", "gfx-demo");
}

}  // namespace
