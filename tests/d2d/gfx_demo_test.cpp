// The demonstration picture against its golden PNG: real fonts, so at
// most 0.5 % of the pixels may differ by more than 32 in a channel. A
// failure writes the actual picture and a diff beside the build;
// VORLIX_UPDATE_GOLDEN=1 rewrites the golden.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "gool/image.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();
const char* const golden_path = VORLIX_SOURCE_DIR "/tests/data/d2d/gfx-demo.png";

tool::handle<gool::bitmap> load_png(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return nullptr;
  tool::handle<gool::image> img = gool::image::decode(tool::slice<uint8_t>(bytes.data(), int32_t(bytes.size())),
                                                      tool::string("golden.png"));
  if (!img) return nullptr;
  const gool::size s = img->pixel_size();
  return img->rasterize(nullptr, s.width, s.height);
}

TEST(d2d_gfx_demo, matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  tool::handle<gool::bitmap> actual = vorlix_dev::draw_gfx_demo();
  ASSERT_TRUE(actual);
  const char* update = std::getenv("VORLIX_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(vorlix_dev::write_png(*actual, golden_path));
    GTEST_SKIP() << "golden rewritten: " << golden_path;
  }
  tool::handle<gool::bitmap> golden = load_png(golden_path);
  ASSERT_TRUE(golden) << "no golden at " << golden_path;
  ASSERT_EQ(golden->width(), actual->width());
  ASSERT_EQ(golden->height(), actual->height());
  tool::handle<gool::bitmap> diff(new gool::bitmap(actual->width(), actual->height(), true));
  int64_t differing = 0;
  for (int y = 0; y < actual->height(); ++y)
    for (int x = 0; x < actual->width(); ++x) {
      const gool::argb a = actual->row(y)[x], g = golden->row(y)[x];
      const int d = std::max({std::abs(a.r - g.r), std::abs(a.g - g.g), std::abs(a.b - g.b), std::abs(a.a - g.a)});
      differing += d > 32;
      diff->row(y)[x] = d > 32 ? gool::argb(255, 0, 0) : gool::argb(uint8_t(d * 7), uint8_t(d * 7), uint8_t(d * 7));
    }
  const int64_t allowed = int64_t(actual->width()) * actual->height() / 200;
  if (differing > allowed) {
    (void)vorlix_dev::write_png(*actual, "gfx-demo.actual.png");
    (void)vorlix_dev::write_png(*diff, "gfx-demo.diff.png");
  }
  EXPECT_LE(differing, allowed) << "see gfx-demo.actual.png and gfx-demo.diff.png in the test's folder";
}

}  // namespace
