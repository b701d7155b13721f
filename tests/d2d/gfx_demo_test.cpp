// The demonstration picture against its golden PNG: real fonts, so at
// most 0.5 % of the pixels may differ by more than 32 in a channel. A
// failure writes the actual picture and a diff beside the build;
// VORLIX_UPDATE_GOLDEN=1 rewrites the golden.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();
const char* const golden_path = VORLIX_SOURCE_DIR "/tests/data/d2d/gfx-demo.png";

TEST(d2d_gfx_demo, matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  tool::handle<gool::bitmap> actual = vorlix_dev::draw_gfx_demo();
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
    (void)vorlix_dev::write_png(*actual, "gfx-demo.actual.png");
    (void)vorlix_dev::write_png(*diff, "gfx-demo.diff.png");
  }
  EXPECT_LE(differing, allowed) << "see gfx-demo.actual.png and gfx-demo.diff.png in the test's folder";
}

}  // namespace
