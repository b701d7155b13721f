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

// The window's first focus lands in the number box inside the paragraph;
// the relayout that follows must lay the paragraph's text out again rather
// than leave it empty (the frame then showed nothing but its background).
TEST(d2d_render, a_paragraph_holding_a_focused_number_box_keeps_its_text) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual =
      vorlix_dev::render_page(&driver, "file://" VORLIX_SOURCE_DIR "/tests/data/render/number.htm", 200, 40);
  ASSERT_TRUE(actual);
  // "hello" stands left of the box: dark pixels in the first 30 columns.
  int dark = 0;
  for (int y = 0; y < actual->height(); ++y)
    for (int x = 0; x < 30; ++x) {
      const gool::argb p = actual->row(y)[x];
      dark += p.r < 100 && p.g < 100 && p.b < 100;
    }
  EXPECT_GT(dark, 20);
}

TEST(d2d_render, refuses_a_window_of_no_area) {
  platform::testing::test_driver driver;
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 0, 300));
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 300, -1));
}

}  // namespace
