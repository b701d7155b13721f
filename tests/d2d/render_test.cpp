// The render page (Latin, Arabic, Hebrew, emoji fallback, a rounded
// gradient box with a shadow, a dashed border, an image) through a window
// of the back-end on the headless screen, against its golden PNG.

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();
const char* const page_url = "file://" VORLIX_SOURCE_DIR "/tests/data/render/page.htm";

TEST(d2d_render, the_page_matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual = vorlix_dev::render_page(&driver, page_url, 400, 300);
  ASSERT_TRUE(actual);
  d2d_test::expect_golden_picture(*actual, VORLIX_SOURCE_DIR "/tests/data/render/page.png", "render-page");
}

TEST(d2d_render, refuses_a_window_of_no_area) {
  platform::testing::test_driver driver;
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 0, 300));
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 300, -1));
}

}  // namespace
