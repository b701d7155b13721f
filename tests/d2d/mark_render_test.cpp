// Text carrying marks from script ranges paints with its ::mark() styles
// (colour, background, weight, underline, and a rule asking for two marks)
// in a window of the back-end, against its golden PNG.

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

TEST(d2d_marks, marked_text_matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual =
      vorlix_dev::render_page(&driver, "file://" VORLIX_SOURCE_DIR "/tests/data/render/marks.htm", 260, 52);
  ASSERT_TRUE(actual);
  d2d_test::expect_golden_picture(*actual, VORLIX_SOURCE_DIR "/tests/data/render/marks.png", "marks");
}

}  // namespace
