/*
 * Checks dib32 sections, the in-place stack_blur and the exchange of pixels with GDI. Blur results
 * are compared exactly with a slow weighted average computed here, one line at a time, first as a
 * row and then as a column. The section tests write through a device context or raw bits and read
 * the pixels back as 0xAARRGGBB words, so they also fix the row order and the alpha handling.
 */
#include "gool/dib32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gool/bitmap.h"

using namespace gool;

namespace {

// Straightforward weighted average, the reference for the running sums.
std::vector<argb> reference_blur_row(const std::vector<argb>& in, int r) {
  // Samples beyond either end repeat the edge pixel. Weights fall from r + 1 at the centre to 1 at
  // distance r, so r = 1 weighs three neighbours 1, 2, 1.
  std::vector<argb> out(in.size());
  const int n = int(in.size());
  for (int i = 0; i < n; ++i) {
    uint64_t s[4] = {};
    for (int k = -r; k <= r; ++k) {
      const argb& c = in[size_t(std::clamp(i + k, 0, n - 1))];
      const uint64_t w = uint64_t(r + 1 - std::abs(k));
      s[0] += c.b * w, s[1] += c.g * w, s[2] += c.r * w, s[3] += c.a * w;
    }
    // The weights add up to (r + 1) squared: for r = 2, 1 + 2 + 3 + 2 + 1 = 9. The division
    // truncates, and stack_blur must do the same because the results are compared for equality.
    const uint64_t d = uint64_t(r + 1) * (r + 1);
    out[size_t(i)] = argb(uint8_t(s[2] / d), uint8_t(s[1] / d), uint8_t(s[0] / d), uint8_t(s[3] / d));
  }
  return out;
}

}  // namespace

TEST(dib32, new_section_is_zero_and_top_down) {
  tool::handle<dib32> d = new dib32(size(3, 2));
  ASSERT_NE(d->pixels(), nullptr);
  EXPECT_EQ(d->stride(), 12);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d->pixels()[i].word(), 0u);
  EXPECT_EQ(d->row(1), d->pixels() + 3);
  tool::handle<dib32> none = new dib32(size(0, 5));
  EXPECT_EQ(none->pixels(), nullptr);
}

TEST(stack_blur, single_pixel_radius_one) {
  std::vector<argb> row(5, argb(0, 0, 0, 0));
  row[2] = argb(255, 255, 255, 255);
  // The weights 1, 2, 1 over 4 turn 255 into 255 * 2 / 4 = 127 at the centre and 255 / 4 = 63
  // beside it, both rounded down.
  stack_blur(row.data(), 5, 1, 1, 0);
  EXPECT_EQ(row[1], argb(63, 63, 63, 63));
  EXPECT_EQ(row[2], argb(127, 127, 127, 127));
  EXPECT_EQ(row[3], argb(63, 63, 63, 63));
  EXPECT_EQ(row[0].word(), 0u);
}

TEST(stack_blur, zero_radius_and_uniform_buffers_are_unchanged) {
  std::vector<argb> buf(20 * 7);
  std::mt19937 rng(1);
  for (auto& c : buf) c = argb::from_word(rng());
  auto copy = buf;
  // A negative radius counts as no blur, just like zero.
  stack_blur(buf.data(), 20, 7, 0, -3);
  EXPECT_EQ(buf, copy);
  std::vector<argb> uniform(20 * 7, argb(10, 20, 30, 40));
  stack_blur(uniform.data(), 20, 7, 6, 50);
  for (const auto& c : uniform) EXPECT_EQ(c, argb(10, 20, 30, 40));
}

TEST(stack_blur, matches_the_weighted_average_in_both_directions) {
  std::mt19937 rng(7);
  // Radius 40 reaches past both ends of the 23-pixel line from any position, which exercises the
  // repeated edge pixels.
  for (int r : {1, 2, 5, 40}) {
    SCOPED_TRACE(r);
    std::vector<argb> row(23);
    for (auto& c : row) c = argb::from_word(rng());
    std::vector<argb> blurred = row;
    stack_blur(blurred.data(), 23, 1, r, 0);
    EXPECT_EQ(blurred, reference_blur_row(row, r));
    // The same line as a column.
    std::vector<argb> column = row;
    stack_blur(column.data(), 1, 23, 0, r);
    EXPECT_EQ(column, reference_blur_row(row, r));
  }
}

// The section draws through its device context and reads back as a bitmap;
// a GDI bitmap stored bottom to top comes out top to bottom, opaque unless
// it has alpha.
TEST(dib32, device_context_and_gdi_bitmaps) {
  tool::handle<dib32> d = new dib32(size(4, 3));
  HDC dc = d->get_dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(d->get_dc(), dc);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), HGDIOBJ(d->handle()));
  // GDI leaves out the right and bottom edges, so this fills x = 1 and 2 of row 1 only.
  RECT r{1, 1, 3, 2};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  EXPECT_EQ(d->row(1)[1].word(), 0xFFFF0000u);
  EXPECT_EQ(d->row(1)[3].word(), 0u);
  EXPECT_EQ(d->info().bmiHeader.biHeight, -3);
  tool::handle<dib32> none = new dib32(size(0, 5));
  EXPECT_EQ(none->get_dc(), nullptr);

  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP source = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(source, nullptr);
  // Bottom-up storage: the first stored row is the bottom one.
  const uint32_t stored[4] = {0x80102030, 0x80405060, 0x00708090, 0x10A0B0C0};
  std::memcpy(bits, stored, sizeof stored);
  for (bool has_alpha : {true, false}) {
    SCOPED_TRACE(has_alpha);
    tool::handle<bitmap> b = new bitmap(source, has_alpha);
    ASSERT_EQ(b->width(), 2);
    ASSERT_EQ(b->height(), 2);
    // Without alpha the stored top byte is ignored and replaced by FF, even where it was 0 or
    // 0x10.
    const uint32_t opaque = has_alpha ? 0 : 0xFF000000u;
    EXPECT_EQ(b->row(0)[0].word(), 0x00708090u | opaque);
    EXPECT_EQ(b->row(0)[1].word(), has_alpha ? 0x10A0B0C0u : 0xFFA0B0C0u);
    EXPECT_EQ(b->row(1)[0].word(), has_alpha ? 0x80102030u : 0xFF102030u);
  }
  DeleteObject(source);
  // A destroyed or missing handle gives an empty bitmap.
  tool::handle<bitmap> gone = new bitmap(source, true);
  EXPECT_EQ(gone->width(), 0);
  EXPECT_FALSE(gone->is_valid());
}
