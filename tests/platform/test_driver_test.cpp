#include "platform/testing/test_driver.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A screenshot is written with straight alpha: premultiplied frame words
// read back as the colours they stand for.
TEST(test_driver, save_pixels_png_writes_straight_alpha) {
  const uint32_t frame[] = {0xFFFF0000u, 0x00000000u, 0x80400000u, 0x80004080u};
  const std::string path = ::testing::TempDir() + "driver-" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(platform::testing::save_pixels_png(2, 2, frame, path));
  EXPECT_FALSE(platform::testing::save_pixels_png(0, 2, frame, path));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  ::unlink(path.c_str());
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 2u);
  const std::vector<uint8_t> expected = {
      255, 0, 0, 255,    // opaque red
      0, 0, 0, 0,        // transparent
      128, 0, 0, 128,    // half-covered: 0x40 red over 0x80 alpha is 0x80 red
      0, 128, 255, 128,  // 0x40 green, 0x80 blue at half alpha
  };
  EXPECT_EQ(rgba, expected);
}

}  // namespace
