/*
 * Builds animated WebP files in memory with libwebp and checks how image::decode turns them into
 * an animated_image. One helper encodes full canvases through the animation encoder; the other
 * places small rectangles through the mux API, which gives direct control of offset, disposal and
 * blending. The tests then read the stored frames, and the second one also composes them with
 * seek(). Both helpers copy the finished bytes into a vector before freeing what libwebp
 * allocated.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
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
  // Keeps the encoder from mixing lossy and lossless frames, so the colours survive exactly.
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
    // Fills the pixels as one run of w * h, which works because WebPPictureAlloc makes the argb
    // stride equal to the width.
    for (int p = 0; p < w * h; ++p) picture.argb[p] = colours[i];
    WebPAnimEncoderAdd(encoder, &picture, timestamps[i], &config);
    WebPPictureFree(&picture);
  }
  // A null picture ends the stream, and its timestamp closes the last frame: with {0, 120} the end
  // is 170, so the last frame lasts 50 ms.
  WebPAnimEncoderAdd(encoder, nullptr, timestamps.back() + 50, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  // The bytes belong to data, so they have to be copied out before WebPDataClear.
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
  // Each decoded frame is already a whole canvas, so it replaces what was there instead of
  // blending.
  EXPECT_EQ(a->frame_info(1).replace, 1);
  tool::handle<bitmap> f0 = a->frame_info(0).pixels, f1 = a->frame_info(1).pixels;
  EXPECT_EQ(f0->pixel_size(), size(3, 2));
  EXPECT_EQ(f0->row(1)[2], argb(255, 0, 0, 255));
  EXPECT_EQ(f1->row(0)[0], argb(0, 0, 128, 128));  // half-transparent blue, premultiplied

  // Truncations fail cleanly.
  for (size_t n = 5; n < file.size(); n += 3)
    (void)image::decode(tool::slice<uint8_t>(file.data(), int32_t(n)), "a.webp");
}

namespace {

struct webp_frame {
  // Offsets must be even, because WebP stores them halved; an odd one would be moved by the mux.
  int x, y, w, h;
  uint32_t colour;  // 0xAARRGGBB
  bool dispose_to_background;
  bool no_blend;
  int duration;
};

// An animated WebP assembled frame by frame: each frame covers only its
// own rectangle of the canvas.
std::vector<uint8_t> framed_webp(int canvas_w, int canvas_h, const std::vector<webp_frame>& frames) {
  WebPMux* mux = WebPMuxNew();
  WebPMuxSetCanvasSize(mux, canvas_w, canvas_h);
  // Background colour 0 and loop count 0, which in WebP means looping forever.
  WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  for (const webp_frame& f : frames) {
    std::vector<uint8_t> bgra(size_t(f.w) * f.h * 4);
    for (size_t p = 0; p < bgra.size(); p += 4) {
      // Splits 0xAARRGGBB into the B, G, R, A byte order the encoder takes: 0xFFFF0000 becomes 00
      // 00 FF FF.
      bgra[p] = uint8_t(f.colour);
      bgra[p + 1] = uint8_t(f.colour >> 8);
      bgra[p + 2] = uint8_t(f.colour >> 16);
      bgra[p + 3] = uint8_t(f.colour >> 24);
    }
    uint8_t* encoded = nullptr;
    size_t size = WebPEncodeLosslessBGRA(bgra.data(), f.w, f.h, f.w * 4, &encoded);
    WebPMuxFrameInfo info;
    std::memset(&info, 0, sizeof info);
    info.bitstream.bytes = encoded;
    info.bitstream.size = size;
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = f.duration;
    // Marks the chunk as an animation frame; offset, duration, disposal and blending have meaning
    // just for that kind.
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = f.dispose_to_background ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
    info.blend_method = f.no_blend ? WEBP_MUX_NO_BLEND : WEBP_MUX_BLEND;
    // The last argument makes the mux copy the bitstream, which is why encoded can be freed right
    // after.
    WebPMuxPushFrame(mux, &info, 1);
    WebPFree(encoded);
  }
  WebPData data;
  WebPDataInit(&data);
  WebPMuxAssemble(mux, &data);
  std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  return out;
}

}  // namespace

TEST(webp_animation, small_frames_keep_their_rectangles_on_a_large_canvas) {
  // Three 4x4 frames on a 4000x3000 canvas: each frame costs its own pixels.
  auto file = framed_webp(4000, 3000,
                          {{0, 0, 4, 4, 0xFFFF0000u, true, false, 100},
                           {100, 50, 4, 4, 0x800000FFu, false, false, 60},
                           {100, 50, 4, 4, 0x8000FF00u, false, true, 40}});
  tool::handle<image> img = image::decode(tool::slice<uint8_t>(file.data(), int32_t(file.size())), "a.webp");
  ASSERT_TRUE(img);
  ASSERT_FALSE(img->is_bitmap());
  auto* a = static_cast<animated_image*>(img.ptr());
  EXPECT_EQ(a->pixel_size(), size(4000, 3000));
  ASSERT_EQ(a->frame_count(), 3);
  struct expected {
    int x, y, delay, disposal, replace;
  };
  // The disposal column lags by one frame: frame 0 asks to be disposed to the background, and the
  // 2 for it appears on frame 1, the frame before which the clearing happens. The no-blend flag
  // stays on its own frame and shows as replace = 1 on frame 2.
  const expected rows[] = {{0, 0, 100, 0, 0}, {100, 50, 60, 2, 0}, {100, 50, 40, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const animated_image::frame& f = a->frame_info(i);
    EXPECT_EQ(f.pixels->pixel_size(), size(4, 4));
    EXPECT_EQ(f.x, rows[i].x);
    EXPECT_EQ(f.y, rows[i].y);
    EXPECT_EQ(f.delay, rows[i].delay);
    EXPECT_EQ(f.disposal, rows[i].disposal);
    EXPECT_EQ(f.replace, rows[i].replace);
  }
  // Composed: frame 0 is cleared away by its disposal, frame 2 replaces
  // frame 1 in its rectangle without blending.
  tool::handle<bitmap> c0 = a->seek(1, 0);
  ASSERT_TRUE(c0);
  EXPECT_EQ(c0->row(0)[0], argb(255, 0, 0, 255));
  tool::handle<bitmap> c2 = a->seek(1, 2);
  EXPECT_EQ(c2->row(0)[0], argb(0, 0, 0, 0));
  // Half-transparent green, premultiplied, with no blue in it: blending over frame 1 would have
  // left some of its blue.
  EXPECT_EQ(c2->row(50)[100], argb(0, 128, 0, 128));
  // Back at frame 0 the canvas starts empty again.
  tool::handle<bitmap> again = a->seek(1, 0);
  EXPECT_EQ(again->row(50)[100], argb(0, 0, 0, 0));
  EXPECT_EQ(again->row(0)[0], argb(255, 0, 0, 255));
}
