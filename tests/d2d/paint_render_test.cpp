// Element painting on the back-end's bitmap graphics (rounded and
// multi-coloured borders, dashes, a shadow, an outline, a border shape, a
// rounded gradient, counter, roman, disc and tree-line list markers)
// against its golden PNG.

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

TEST(d2d_paint, boxes_and_markers_match_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual =
      vorlix_dev::render_page(&driver, "file://" VORLIX_SOURCE_DIR "/tests/data/render/paint.htm", 340, 200);
  ASSERT_TRUE(actual);
  d2d_test::expect_golden_picture(*actual, VORLIX_SOURCE_DIR "/tests/data/render/paint.png", "paint");
}

}  // namespace
