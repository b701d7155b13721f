/*
 * Checks the conversion of packed RGB, planar YUV and YUY2 frames to 32-bit pixels. A converter is
 * made for one size, by constructor or by format code through create, and convert then takes a
 * frame with its byte length. That length limits what may be read, so many cases pass short data
 * or place guard pixels behind the output. The last test drives converters through bitmaps, where
 * the generation tells whether anything was written.
 */
#include <gtest/gtest.h>

#include "gool/color_space_converter.h"

#include <random>
#include <vector>

#include "gool/bitmap.h"

using namespace gool;

TEST(color_space_converter, copies_and_swaps) {
  const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7};  // one byte short
  // Junk start values make a pixel that was skipped visible.
  uint32_t out[2] = {0xDEAD, 0xBEEF};
  tool::handle<color_space_converter> plain = new color_space_converter(2, 1);
  plain->convert(frame, 7, out);
  EXPECT_EQ(out[0], 0x04030201u);
  // The missing eighth byte becomes the top byte of the second pixel and reads as zero.
  EXPECT_EQ(out[1], 0x00070605u);
  tool::handle<BGR32_space_converter> swap = new BGR32_space_converter(2, 1);
  swap->convert(frame, 7, out);
  // Bytes 1 and 3 trade places, while green and the top byte stay where they are.
  EXPECT_EQ(out[0], 0x04010203u);
  EXPECT_EQ(out[1], 0x00050607u);
  uint8_t rgba[8];
  // Undoes the packed order: 0x04010203 comes out as the bytes 1, 2, 3, 4.
  swap->to_rgba_bytes(out, rgba);
  EXPECT_EQ(rgba[0], 1);
  EXPECT_EQ(rgba[2], 3);
  EXPECT_EQ(rgba[3], 4);
}

namespace {

// int fields make a failed comparison print numbers; uint8_t would print as characters.
struct rgb {
  int r, g, b, a;
};

rgb channels(uint32_t p) { return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), int(p >> 24)}; }

// One 2 x 2 frame of a single colour in each YUV layout.
std::vector<uint8_t> yuv_frame(int code, uint8_t y, uint8_t u, uint8_t v) {
  // Four luma bytes share one chroma pair. YV12 stores V before U. I420 and NV12 look the same at
  // this size, since separate planes and interleaved pairs differ from two samples on.
  switch (code) {
    case color_space_converter::YV12: return {y, y, y, y, v, u};
    case color_space_converter::I420: return {y, y, y, y, u, v};
    case color_space_converter::NV12: return {y, y, y, y, u, v};
    // Two pixels share a four-byte group: luma, U, luma, V.
    default: return {y, u, y, v, y, u, y, v};
  }
}

}  // namespace

TEST(color_space_converter, factory_answers_per_format) {
  struct format_case { int code; bool alpha; int bytes; };
  const format_case cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 0}, {3, false, 0}, {4, false, 4}, {5, false, 3},
                               {6, false, 2}, {7, false, 2}, {8, true, 4},  {9, true, 4},  {10, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    tool::handle<color_space_converter> cv = color_space_converter::create(c.code, 2, 2);
    // Codes without a format of their own, such as 0 and 10, still give a converter and not null.
    ASSERT_TRUE(cv);
    EXPECT_EQ(cv->carries_alpha(), c.alpha);
    EXPECT_EQ(cv->bytes_per_pixel(), c.bytes);
  }
  // Codes outside the table copy like RGB32.
  const uint8_t frame[4] = {1, 2, 3, 4};
  uint32_t out = 0;
  color_space_converter::create(10, 1, 1)->convert(frame, 4, &out);
  EXPECT_EQ(out, 0x04030201u);
}

TEST(color_space_converter, yuv_reference_colours) {
  tool::handle<color_space_converter> yuy2 = color_space_converter::create(color_space_converter::YUY2, 2, 1);
  uint32_t out[2];
  // Video luma runs from 16 to 235, and 128 is neutral chroma. White is (235 - 16) x 1.164 =
  // 254.9, truncated to 254.
  const uint8_t white[4] = {235, 128, 235, 128};
  yuy2->convert(white, 4, out);
  for (uint32_t p : out) {
    EXPECT_EQ(channels(p).r, 254);
    EXPECT_EQ(channels(p).g, 254);
    EXPECT_EQ(channels(p).b, 254);
    EXPECT_EQ(channels(p).a, 255);
  }
  const uint8_t black[4] = {16, 128, 16, 128};
  yuy2->convert(black, 4, out);
  EXPECT_EQ(out[0], 0xFF000000u);
  // Both pixels share U = 90 and V = 240 but differ by one in luma. At 82 red comes to about 255.6
  // and at 81 to about 254.4, which gives 255 and 254 after truncation.
  const uint8_t red[4] = {82, 90, 81, 240};
  yuy2->convert(red, 4, out);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(channels(out[1]).r, 254);
}

TEST(color_space_converter, same_colour_in_every_yuv_layout) {
  // U and V differ on purpose of the check: reading the planes in the wrong order would change the
  // colour.
  const uint8_t y = 145, u = 54, v = 34;
  uint32_t want[4];
  color_space_converter::create(color_space_converter::YUY2, 2, 2)->convert(yuv_frame(4, y, u, v).data(), 8, want);
  for (int code : {1, 2, 3}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> frame = yuv_frame(code, y, u, v);
    uint32_t out[4] = {};
    color_space_converter::create(code, 2, 2)->convert(frame.data(), int64_t(frame.size()), out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], want[0]);
  }
  EXPECT_EQ(want[3], want[0]);
}

// Rows wide enough for the converters' vector loops (19 chroma pairs: whole
// steps and a tail) give, pixel for pixel, what one lone YUY2 pair gives.
TEST(color_space_converter, wide_rows_match_single_pixels) {
  // 152 luma samples share 38 chroma pairs, 19 for every two rows.
  constexpr int w = 38, h = 4;
  std::mt19937 rng(5);
  std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4));
  for (auto* plane : {&y, &u, &v})
    for (uint8_t& b : *plane) b = uint8_t(rng());
  // The extremes, where the sums clamp.
  y[0] = 0, y[1] = 255, u[0] = 0, v[0] = 255, u[1] = 255, v[1] = 0;
  // Both lumas of the group are equal, so its first pixel is the answer for this one combination.
  auto single = [](uint8_t luma, uint8_t cb, uint8_t cr) {
    const uint8_t group[4] = {luma, cb, luma, cr};
    uint32_t out[2] = {};
    color_space_converter::create(color_space_converter::YUY2, 2, 1)->convert(group, 4, out);
    return out[0];
  };
  for (int code : {1, 2, 3, 4}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> frame;
    if (code == color_space_converter::YUY2) {
      for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; j += 2) {
          // Evaluated left to right as (i / 2 * w) / 2 + j / 2. For i = 3 and j = 5 that is 38 / 2
          // + 2 = 21. Rows 2 and 3 therefore repeat the same chroma, as the planar layouts do.
          const size_t c = size_t(i / 2 * w / 2 + j / 2);
          frame.insert(frame.end(), {y[size_t(i * w + j)], u[c], y[size_t(i * w + j + 1)], v[c]});
        }
    } else {
      frame = y;
      if (code == color_space_converter::NV12) {
        for (size_t c = 0; c < u.size(); ++c) frame.insert(frame.end(), {u[c], v[c]});
      } else {
        // The two planar layouts differ just in which chroma plane comes first.
        const auto& first = code == color_space_converter::YV12 ? v : u;
        const auto& second = code == color_space_converter::YV12 ? u : v;
        frame.insert(frame.end(), first.begin(), first.end());
        frame.insert(frame.end(), second.begin(), second.end());
      }
    }
    std::vector<uint32_t> out(size_t(w * h));
    color_space_converter::create(code, w, h)->convert(frame.data(), int64_t(frame.size()), out.data());
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        // Must match the index used when the frame was built, or pixels are compared with a
        // neighbour's chroma.
        const size_t c = size_t(i / 2 * w / 2 + j / 2);
        ASSERT_EQ(out[size_t(i * w + j)], single(y[size_t(i * w + j)], u[c], v[c])) << "pixel " << j << "," << i;
      }
  }
}

TEST(color_space_converter, packed_rgb_formats) {
  uint32_t out = 0;
  struct word_case { int code; uint16_t word; uint32_t want; };
  // The low bits stay zero instead of being filled: five set bits give 0xF8. Code 7 has six green
  // bits and reaches 0xFC, while code 6 has five and stops at 0xF8.
  const word_case cases[] = {{7, 0xF800, 0xFFF80000u}, {7, 0x07E0, 0xFF00FC00u}, {7, 0x001F, 0xFF0000F8u},
                             {6, 0x7C00, 0xFFF80000u}, {6, 0x03E0, 0xFF00F800u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The word is stored low byte first.
    const uint8_t bytes[2] = {uint8_t(c.word), uint8_t(c.word >> 8)};
    color_space_converter::create(c.code, 1, 1)->convert(bytes, 2, &out);
    EXPECT_EQ(out, c.want);
  }
  const uint8_t rgb24[3] = {1, 2, 3};
  color_space_converter::create(color_space_converter::RGB24, 1, 1)->convert(rgb24, 3, &out);
  EXPECT_EQ(out, 0xFF030201u);  // bytes 3, 2, 1, 255 in memory order b, g, r, a
}

TEST(color_space_converter, odd_and_short_frames_stay_inside) {
  // 3 x 3 I420: the last column and row reuse their pair's chroma.
  std::vector<uint8_t> frame(9 + 2 + 2, 0);
  for (int i = 0; i < 9; ++i) frame[size_t(i)] = 235;
  // Each chroma plane holds 9 / 4 = 2 samples, so U starts at 9 and V at 11. The second samples
  // stay 0; a pixel using frame[12] as its V would miss the expected red.
  frame[9] = frame[11] = 128;
  std::vector<uint32_t> out(9 + 1, 0xDEADBEEF);  // one guard pixel
  color_space_converter::create(color_space_converter::I420, 3, 3)->convert(frame.data(), int64_t(frame.size()), out.data());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(channels(out[size_t(i)]).r, 254) << i;
  EXPECT_EQ(out[9], 0xDEADBEEFu);
  // A planar source shorter than a frame is not converted; 1 x 1 has no chroma.
  for (int code : {1, 2, 3}) {
    uint32_t px[4] = {7, 7, 7, 7};
    // A 2 x 2 frame needs 4 + 2 = 6 bytes, so 5 is one short and the pixels keep their 7.
    color_space_converter::create(code, 2, 2)->convert(frame.data(), 5, px);
    // 1 / 4 gives no chroma sample, so even ample data converts nothing.
    color_space_converter::create(code, 1, 1)->convert(frame.data(), 13, px + 3);
    EXPECT_EQ(px[0], 7u);
    EXPECT_EQ(px[3], 7u);
  }
  // Packed formats read missing bytes as zero; odd YUY2 counts write n pixels.
  uint32_t px[4] = {0, 0, 0, 0xDEADBEEF};
  const uint8_t two[2] = {0xFF, 0xFF};
  color_space_converter::create(color_space_converter::RGB24, 3, 1)->convert(two, 2, px);
  // The third byte, red, is the missing one; blue and green are 0xFF.
  EXPECT_EQ(px[0], 0xFF00FFFFu);
  EXPECT_EQ(px[1], 0xFF000000u);
  EXPECT_EQ(px[3], 0xDEADBEEFu);
  color_space_converter::create(color_space_converter::YUY2, 3, 1)->convert(two, 2, px);
  // Three pixels take two groups, and the second group must write one pixel, not two.
  EXPECT_EQ(px[3], 0xDEADBEEFu);
}

TEST(color_space_converter, bitmap_frames_rows_and_blocks) {
  // The bitmap starts without pixels, so convert_from has to create them before writing.
  tool::handle<bitmap> bmp = new bitmap(2, 2, false, false);
  tool::handle<color_space_converter> rgb24 = color_space_converter::create(color_space_converter::RGB24, 2, 2);
  const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int32_t gen = bmp->generation();
  ASSERT_TRUE(convert_from(*bmp, *rgb24, frame, 12));
  EXPECT_EQ(bmp->generation(), gen + 1);
  // The last pixel is the bytes 10, 11, 12, with red last.
  EXPECT_EQ(bmp->row(1)[1].r, 12);
  // Rows 8 bytes apart; a stride below the row size or a planar format
  // converts nothing and keeps the generation.
  const uint8_t rows[14] = {9, 9, 9, 8, 8, 8, 0, 0, 7, 7, 7, 6, 6, 6};
  gen = bmp->generation();
  // Two RGB24 pixels take 6 bytes, so a stride of 5 would make rows overlap.
  EXPECT_FALSE(convert_rows(*bmp, *rgb24, rows, 14, 5));
  EXPECT_FALSE(convert_rows(*bmp, *color_space_converter::create(2, 2, 2), rows, 14, 8));
  EXPECT_EQ(bmp->generation(), gen);
  ASSERT_TRUE(convert_rows(*bmp, *rgb24, rows, 14, 8));
  EXPECT_EQ(bmp->generation(), gen + 1);
  EXPECT_EQ(bmp->row(0)[1].b, 8);
  EXPECT_EQ(bmp->row(1)[1].b, 6);
  // Data ending inside a row: only the bytes present are read.
  ASSERT_TRUE(convert_rows(*bmp, *rgb24, rows, 10, 8));
  // Ten bytes leave two for the second row, and the first of them is this blue.
  EXPECT_EQ(bmp->row(1)[0].b, 7);
  // A size mismatch changes nothing.
  EXPECT_FALSE(convert_from(*bmp, *color_space_converter::create(5, 3, 2), frame, 12));
  // Blocks clip at every edge.
  const argb block[4] = {argb(1, 0, 0), argb(2, 0, 0), argb(3, 0, 0), argb(4, 0, 0)};
  blit_pixels(*bmp, 1, -1, block, 2, 2);
  // The block's upper row lies above the bitmap and its right column beyond the edge, so just
  // block[2] lands here.
  EXPECT_EQ(bmp->row(0)[1].r, 3);
  EXPECT_EQ(bmp->row(0)[0].r, 9);  // unchanged from the rows above
  // This block ends left of column 0, and the next has negative sizes; neither may touch a pixel.
  blit_pixels(*bmp, -5, 0, block, 2, 2);
  blit_pixels(*bmp, 0, 0, block, -1, -1);
  EXPECT_EQ(bmp->row(1)[0].b, 7);
}
