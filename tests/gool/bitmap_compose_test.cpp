// Bitmap composition: every operator against its integer formula on
// random pixels (premultiplied or not), the fast row path included;
// placement and clipping.
#include "gool/bitmap_compose.h"

#include <gtest/gtest.h>

#include <random>

#include "gool/bitmap.h"

namespace {

// Truncating division is part of the expected result, since pixels are compared exactly: 128 x 127
// / 255 is 63.7 and gives 63.
int mul(int x, int y) { return x * y / 255; }

// The formulas written out once more, per channel and for alpha.
gool::argb expected(gool::compose_op op, gool::argb s, gool::argb d) {
  const int sa = s.a, da = d.a;
  auto channel = [&](int sc, int dc) -> int {
    switch (op) {
      case gool::compose_op::src_over: return sc + mul(dc, 255 - sa);
      case gool::compose_op::dst_over: return dc + mul(sc, 255 - da);
      case gool::compose_op::src_in: return mul(sc, da);
      case gool::compose_op::dst_in: return mul(dc, sa);
      case gool::compose_op::src_out: return mul(sc, 255 - da);
      case gool::compose_op::dst_out: return mul(dc, 255 - sa);
      case gool::compose_op::src_atop: return mul(dc, 255 - sa) + mul(sc, da);
      case gool::compose_op::dst_atop: return mul(sc, 255 - da) + mul(dc, sa);
      case gool::compose_op::xor_op: return mul(sc, 255 - da) + mul(dc, 255 - sa);
      case gool::compose_op::copy: return sc;
    }
    // Reached just for a value outside the listed operators; it leaves the destination channel as
    // it was.
    return dc;
  };
  int a = 0;
  switch (op) {
    // Alpha truncates differently from the colour channels. With sa = da = 128 this gives 128 +
    // 128 - 64 = 192, while the channel form gives 128 + 63 = 191. Sharing one formula between the
    // two would break the exact comparison.
    case gool::compose_op::src_over: a = sa + da - mul(sa, da); break;
    case gool::compose_op::dst_over: a = da + sa - mul(da, sa); break;
    case gool::compose_op::src_in:
    case gool::compose_op::dst_in: a = mul(sa, da); break;
    case gool::compose_op::src_out: a = mul(sa, 255 - da); break;
    case gool::compose_op::dst_out: a = mul(da, 255 - sa); break;
    case gool::compose_op::src_atop: a = da; break;
    // Two separately truncated products can fall below sa: with sa = 1 and da = 128 both are 0, so
    // the alpha is 0 and not 1.
    case gool::compose_op::dst_atop: a = mul(da, sa) + mul(255 - da, sa); break;
    case gool::compose_op::xor_op: a = sa + da - 2 * mul(sa, da); break;
    case gool::compose_op::copy: a = sa; break;
  }
  // Random pixels may have colours larger than their alpha, so a sum can pass 255. The cast wraps
  // it, for example 255 + 255 = 510 becomes 254, and compose has to wrap the same way instead of
  // clamping.
  return gool::argb(uint8_t(channel(s.r, d.r)), uint8_t(channel(s.g, d.g)), uint8_t(channel(s.b, d.b)), uint8_t(a));
}

TEST(bitmap_compose, every_operator_follows_its_formula) {
  // The fixed seed repeats the same pixels on each run, so a failing index can be reproduced.
  std::mt19937 random(7);
  constexpr int w = 37, h = 3;  // rows of odd length: the fast path and its tail
  for (int op = 0; op < 10; ++op) {
    SCOPED_TRACE(op);
    // compose overwrites dst, so before keeps the old destination for the formula.
    tool::handle<gool::bitmap> src(new gool::bitmap(w, h, true)), dst(new gool::bitmap(w, h, true)),
        before(new gool::bitmap(w, h, true));
    // These views are read again after compose, which therefore has to write into the existing
    // pixel storage.
    gool::pixel_view s = src->ensure_pixels(), d = dst->ensure_pixels(), b = before->ensure_pixels();
    for (int64_t i = 0; i < s.length(); ++i) {
      s.pixels[i] = gool::argb::from_word(uint32_t(random()));
      d.pixels[i] = b.pixels[i] = gool::argb::from_word(uint32_t(random()));
    }
    gool::compose(*dst, *src, gool::point(0, 0), gool::rect(0, 0, w, h), gool::compose_op(op));
    for (int64_t i = 0; i < s.length(); ++i)
      ASSERT_EQ(d.pixels[i].word(), expected(gool::compose_op(op), s.pixels[i], b.pixels[i]).word()) << i;
  }
}

TEST(bitmap_compose, placement_and_clipping) {
  tool::handle<gool::bitmap> dst(new gool::bitmap(4, 4, true)), src(new gool::bitmap(4, 4, true));
  src->fill(gool::argb(255, 0, 0));
  src->row(0)[2] = gool::argb(0, 0, 255);
  // A negative destination moves the source start along: the source's
  // column 2 lands in column 0.
  gool::compose(*dst, *src, gool::point(-2, 0), gool::rect(0, 0, 4, 4), gool::compose_op::copy);
  EXPECT_EQ(dst->row(0)[0].word(), 0xFF0000FFu);
  // Source columns 2 and 3 fill columns 0 and 1; nothing is left for column 2, which keeps its
  // initial zero.
  EXPECT_EQ(dst->row(0)[2].word(), 0u);
  // Beyond the right and bottom edges is cut off; an empty source is nothing.
  gool::compose(*dst, *src, gool::point(3, 3), gool::rect(0, 0, 4, 4), gool::compose_op::copy);
  EXPECT_EQ(dst->row(3)[3].word(), 0xFFFF0000u);
  const uint32_t generation = uint32_t(dst->generation());
  // Left and right are both 2, so the source has no width. The generation must stay put, because
  // no pixel changed.
  gool::compose(*dst, *src, gool::point(0, 0), gool::rect(2, 2, 2, 9), gool::compose_op::copy);
  EXPECT_EQ(uint32_t(dst->generation()), generation);
  // Clipped to the bitmap, the rectangle covers 0 to 1 on both axes, a single pixel.
  tool::handle<gool::bitmap> part = gool::copy_rect(*src, gool::rect(-10, -10, 1, 1));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width(), 1);
  // A rectangle wholly outside gives a null handle, not an empty bitmap.
  EXPECT_FALSE(gool::copy_rect(*src, gool::rect(5, 5, 9, 9)));
}

}  // namespace
