/*
 * Combines a rectangle of one premultiplied bitmap with another under a Porter-Duff operator, and
 * copies rectangles into new bitmaps. compose clips both rectangles, gets both buffers, then runs
 * the row function chosen for the operator on each destination row. The SSE2 path for src-over
 * must give the same bytes as the scalar formulas, which also finish its leftover pixels.
 */
#include "gool/bitmap_compose.h"

#include <algorithm>
#include <cstring>

#include "gool/bitmap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gool {

namespace {

// Truncates: mul(128, 128) is 16384 / 255 = 64. Other rounding here alone would make scalar pixels
// differ from the SSE2 ones.
inline int mul(int x, int y) { return x * y / 255; }

template <compose_op Op>
inline int channel(int s, int d, int sa, int da) {
  switch (Op) {
    case compose_op::src_over: return s + mul(d, 255 - sa);
    case compose_op::dst_over: return d + mul(s, 255 - da);
    case compose_op::src_in: return mul(s, da);
    case compose_op::dst_in: return mul(d, sa);
    case compose_op::src_out: return mul(s, 255 - da);
    case compose_op::dst_out: return mul(d, 255 - sa);
    case compose_op::src_atop: return mul(d, 255 - sa) + mul(s, da);
    case compose_op::dst_atop: return mul(s, 255 - da) + mul(d, sa);
    case compose_op::xor_op: return mul(s, 255 - da) + mul(d, 255 - sa);
    case compose_op::copy: return s;
  }
  return d;
}

// Src-over subtracts a truncated product, so alpha rounds up while channels round down: with s, d,
// sa and da all 128, alpha is 256 - 64 = 192 and the channel 128 + 63 = 191. A premultiplied
// channel thus stays within its alpha.
template <compose_op Op>
inline int alpha(int sa, int da) {
  switch (Op) {
    case compose_op::src_over: return sa + da - mul(sa, da);
    case compose_op::dst_over: return da + sa - mul(da, sa);
    case compose_op::src_in:
    case compose_op::dst_in: return mul(sa, da);
    case compose_op::src_out: return mul(sa, 255 - da);
    case compose_op::dst_out: return mul(da, 255 - sa);
    case compose_op::src_atop: return da;
    case compose_op::dst_atop: return mul(da, sa) + mul(255 - da, sa);
    case compose_op::xor_op: return sa + da - 2 * mul(sa, da);
    case compose_op::copy: return sa;
  }
  return da;
}

template <compose_op Op>
void compose_rows(argb* d, const argb* s, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int sa = s[i].a, da = d[i].a;
    argb out;
    // The casts keep the low 8 bits. Premultiplied input keeps the sums within 255; a channel
    // above its alpha can wrap: s = 200, sa = 100, d = 255 gives 200 + 155 = 355, stored as 99.
    out.b = uint8_t(channel<Op>(s[i].b, d[i].b, sa, da));
    out.g = uint8_t(channel<Op>(s[i].g, d[i].g, sa, da));
    out.r = uint8_t(channel<Op>(s[i].r, d[i].r, sa, da));
    out.a = uint8_t(alpha<Op>(sa, da));
    d[i] = out;
  }
}

#if defined(__SSE2__)
// x / 255 truncated for 16-bit lanes holding 0 to 65279: (t + (t >> 8)) >> 8
// with t = x + 1 is exact over that range.
inline __m128i div255(__m128i x) {
  // At the upper limit t is 65280 and the sum 65535, the most a 16-bit lane holds. For x = 255 the
  // result is 257 >> 8 = 1, for 254 it is 255 >> 8 = 0.
  const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(1));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two pixels' "src-over" in 16-bit lanes: channels S + D x (255 - Sa) / 255,
// alpha Sa + Da - Sa x Da / 255, each kept to its low 8 bits. The alpha is
// Sa + Da x (255 - Sa) / 255 rounded up, so one product serves all lanes:
// 254 added before the division rounds the alpha lane up.
inline __m128i src_over_lanes(__m128i s, __m128i d) {
  // Spreads each pixel's alpha, its top lane, over its four lanes.
  const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i product = _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), sa));
  // The largest product, 255 x 255 = 65025, plus 254 is 65279, just within div255's range.
  const __m128i up = _mm_set_epi16(254, 0, 0, 0, 254, 0, 0, 0);
  // The mask wraps like the scalar casts; without it the later pack would saturate at 255.
  return _mm_and_si128(_mm_add_epi16(s, div255(_mm_add_epi16(product, up))), _mm_set1_epi16(0xFF));
}
#endif

// "src-over" four pixels at a time where the processor allows; the same
// integer formulas as the other operators.
void src_over_rows(argb* d, const argb* s, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i low = src_over_lanes(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i high = src_over_lanes(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(low, high));
  }
#endif
  compose_rows<compose_op::src_over>(d + i, s + i, count - i);
}

using row_composer = void (*)(argb*, const argb*, int32_t);

row_composer composer_of(compose_op op) {
  switch (op) {
    case compose_op::src_over: return src_over_rows;
    case compose_op::dst_over: return compose_rows<compose_op::dst_over>;
    case compose_op::src_in: return compose_rows<compose_op::src_in>;
    case compose_op::dst_in: return compose_rows<compose_op::dst_in>;
    case compose_op::src_out: return compose_rows<compose_op::src_out>;
    case compose_op::dst_out: return compose_rows<compose_op::dst_out>;
    case compose_op::src_atop: return compose_rows<compose_op::src_atop>;
    case compose_op::dst_atop: return compose_rows<compose_op::dst_atop>;
    case compose_op::xor_op: return compose_rows<compose_op::xor_op>;
    case compose_op::copy: return compose_rows<compose_op::copy>;
  }
  return compose_rows<compose_op::src_over>;
}

// Right and bottom are exclusive. A rectangle wholly outside comes back empty or inverted, so
// callers must test for right <= left and bottom <= top.
rect clipped(rect r, int32_t width, int32_t height) {
  return rect(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height));
}

}  // namespace

bool compose_op_from_name(const char* name, compose_op& out) {
  // The index becomes the enum value, so this list must keep the order of compose_op.
  static constexpr const char* names[] = {"src-over", "dst-over", "src-in",   "dst-in", "src-out",
                                          "dst-out",  "src-atop", "dst-atop", "xor",    "copy"};
  for (int i = 0; i < 10; ++i)
    if (std::strcmp(name, names[i]) == 0) return out = compose_op(i), true;
  return false;
}

void compose(bitmap& dst, const bitmap& src, point at, rect source, compose_op op) {
  const rect s = clipped(source, src.width(), src.height());
  if (s.right <= s.left || s.bottom <= s.top) return;
  // The destination rectangle, clipped; a clipped left or top edge moves
  // the source start by the same amount.
  const int64_t left = int64_t(at.x), top = int64_t(at.y);
  // 64-bit sums keep at.x plus a width from overflowing. With at.x = -3 and a source 20 wide
  // starting at 10, dl is 0, dr 17 and sx 13.
  const int64_t dl = std::max<int64_t>(left, 0), dt = std::max<int64_t>(top, 0);
  const int64_t dr = std::min<int64_t>(left + (s.right - s.left), dst.width());
  const int64_t db = std::min<int64_t>(top + (s.bottom - s.top), dst.height());
  if (dr <= dl || db <= dt) return;
  // An empty overlap has returned by now, so it allocates nothing. The cast is needed because
  // reading may first have to allocate the source's buffer.
  const argb* src_pixels = const_cast<bitmap&>(src).ensure_pixels_for_reading();
  const pixel_view out = dst.ensure_pixels();
  if (!src_pixels || out.is_empty()) return;
  const row_composer run = composer_of(op);
  const int32_t sx = int32_t(s.left + (dl - left)), sy = int32_t(s.top + (dt - top));
  for (int64_t y = dt; y < db; ++y) {
    const argb* srow = src_pixels + int64_t(sy + (y - dt)) * src.width() + sx;
    run(out.row(int32_t(y)) + dl, srow, int32_t(dr - dl));
  }
  dst.touch();
}

tool::handle<bitmap> copy_rect(const bitmap& src, rect r) {
  const rect s = clipped(r, src.width(), src.height());
  if (s.right <= s.left || s.bottom <= s.top) return nullptr;
  tool::handle<bitmap> made(new bitmap(s.right - s.left, s.bottom - s.top, src.has_alpha()));
  made->copy_region(point(0, 0), src, s);
  return made;
}

}  // namespace gool
