#pragma once
// Pictures against golden PNGs: real fonts, so at most 0.5 % of the pixels
// may differ by more than 32 in a channel. A failure writes NAME.actual.png
// and NAME.diff.png beside the build; VORLIX_UPDATE_GOLDEN=1 rewrites the
// golden instead (the test is then skipped).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/vorlix-dev/gfx_demo_scene.h"
#include "tools/vorlix-dev/render_page.h"

namespace d2d_test {

inline void expect_golden_picture(const gool::bitmap& actual, const char* golden_path, const std::string& name) {
  const char* update = std::getenv("VORLIX_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(vorlix_dev::write_png(actual, golden_path));
    GTEST_SKIP() << "golden rewritten: " << golden_path;
  }
  tool::handle<gool::bitmap> golden = vorlix_dev::read_png(golden_path);
  ASSERT_TRUE(golden) << "no golden at " << golden_path;
  tool::handle<gool::bitmap> diff;
  const int64_t differing = vorlix_dev::count_differing_pixels(actual, *golden, &diff);
  ASSERT_GE(differing, 0) << "the sizes differ";
  const int64_t allowed = vorlix_dev::allowed_differing_pixels(actual);
  if (differing > allowed) {
    (void)vorlix_dev::write_png(actual, name + ".actual.png");
    (void)vorlix_dev::write_png(*diff, name + ".diff.png");
  }
  EXPECT_LE(differing, allowed) << "see " << name << ".actual.png and " << name << ".diff.png in the test's folder";
}

}  // namespace d2d_test
