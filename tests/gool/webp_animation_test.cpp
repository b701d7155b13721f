#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <vector>

#include "gool/animated_image.h"
#include "gool/image.h"

using namespace gool;

namespace {

// A lossless animated WebP: frames of one colour each (0xAARRGGBB), shown
// at the given timestamps.
std::vector<uint8_t> animated_webp(int w, int h, int loops, const std::vector<uint32_t>& colours,
                                   const std::vector<int>& timestamps) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = loops;
  options.allow_mixed = 0;
  options.kmin = options.kmax = 1;  // every frame a key frame
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (size_t i = 0; i < colours.size(); ++i) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    WebPPictureAlloc(&picture);
    for (int p = 0; p < w * h; ++p) picture.argb[p] = colours[i];
    WebPAnimEncoderAdd(encoder, &picture, timestamps[i], &config);
    WebPPictureFree(&picture);
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamps.back() + 50, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

}  // namespace

TEST(webp_animation, frames_are_whole_canvases_with_red_and_blue_exchanged) {
  auto file = animated_webp(3, 2, 4, {0xFFFF0000u, 0x800000FFu}, {0, 120});
  tool::handle<image> img = image::decode(tool::slice<uint8_t>(file.data(), int32_t(file.size())), "a.webp");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->type(), image_type::webp);
  ASSERT_FALSE(img->is_bitmap());
  auto* a = static_cast<animated_image*>(img.ptr());
  EXPECT_EQ(a->loop_count(), 4);
  ASSERT_EQ(a->frame_count(), 2);
  // The decoder's timestamps mark where each frame ends: durations 120 and 50.
  EXPECT_EQ(a->frame_info(0).delay, 120);
  EXPECT_EQ(a->frame_info(1).delay, 50);
  EXPECT_EQ(a->frame_info(1).replace, 1);
  tool::handle<bitmap> f0 = a->frame_info(0).pixels, f1 = a->frame_info(1).pixels;
  EXPECT_EQ(f0->pixel_size(), size(3, 2));
  EXPECT_EQ(f0->row(1)[2], argb(255, 0, 0, 255));
  EXPECT_EQ(f1->row(0)[0], argb(0, 0, 128, 128));  // half-transparent blue, premultiplied

  // Truncations fail cleanly.
  for (size_t n = 5; n < file.size(); n += 3)
    (void)image::decode(tool::slice<uint8_t>(file.data(), int32_t(n)), "a.webp");
}
