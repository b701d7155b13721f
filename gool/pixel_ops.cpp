#include "gool/pixel_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gool {

void premultiply_pixels(argb* p, int64_t count) {
  auto* bytes = reinterpret_cast<uint8_t*>(p);
  int64_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: c x a, then the exact division
  // by 255; the alpha lane is multiplied by 255, which div255 gives back.
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i alpha_lanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  auto premultiply_half = [&](__m128i px) {
    // Each pixel's alpha in its four lanes, 255 in the alpha lane itself.
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
    a = _mm_or_si128(_mm_andnot_si128(_mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), a), alpha_lanes);
    __m128i x = _mm_mullo_epi16(px, a);
    x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(x, 8);
  };
  for (; i + 4 <= count; i += 4) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
    __m128i lo = premultiply_half(_mm_unpacklo_epi8(px, zero));
    __m128i hi = premultiply_half(_mm_unpackhi_epi8(px, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 4), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) p[i] = premultiply(p[i]);
}

void demultiply_pixels(argb* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (p[i].a != 255) p[i] = demultiply(p[i]);
  }
}

void blend_pixels(argb* d, const argb* s, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t a = s[i].a;
    if (a == 255) d[i] = s[i];
    else if (a != 0 || (s[i].r | s[i].g | s[i].b)) d[i] = blend_over(d[i], s[i]);
  }
}

}  // namespace gool
