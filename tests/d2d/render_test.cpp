// The render page (Latin, Arabic, Hebrew, emoji fallback, a rounded
// gradient box with a shadow, a dashed border, an image) through a window
// of the back-end on the headless screen, against its golden PNG: at most
// 0.5 % of the pixels may differ by more than 32. A failure writes the
// actual picture and a diff beside the build; VORLIX_UPDATE_GOLDEN=1
// rewrites the golden.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/test_driver.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();
const char* const page_url = "file://" VORLIX_SOURCE_DIR "/tests/data/render/page.htm";
const char* const golden_path = VORLIX_SOURCE_DIR "/tests/data/render/page.png";

TEST(d2d_render, the_page_matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual = vorlix_dev::render_page(&driver, page_url, 400, 300);
  ASSERT_TRUE(actual);
  const char* update = std::getenv("VORLIX_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(vorlix_dev::write_png(*actual, golden_path));
    GTEST_SKIP() << "golden rewritten: " << golden_path;
  }
  tool::handle<gool::bitmap> golden = vorlix_dev::read_png(golden_path);
  ASSERT_TRUE(golden) << "no golden at " << golden_path;
  tool::handle<gool::bitmap> diff;
  const int64_t differing = vorlix_dev::count_differing_pixels(*actual, *golden, &diff);
  ASSERT_GE(differing, 0) << "the sizes differ";
  const int64_t allowed = vorlix_dev::allowed_differing_pixels(*actual);
  if (differing > allowed) {
    (void)vorlix_dev::write_png(*actual, "render-page.actual.png");
    (void)vorlix_dev::write_png(*diff, "render-page.diff.png");
  }
  EXPECT_LE(differing, allowed) << "see render-page.actual.png and render-page.diff.png in the test's folder";
}

TEST(d2d_render, refuses_a_window_of_no_area) {
  platform::testing::test_driver driver;
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 0, 300));
  EXPECT_FALSE(vorlix_dev::render_page(&driver, page_url, 300, -1));
}

}  // namespace
