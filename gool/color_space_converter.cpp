#include "gool/color_space_converter.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gool/bitmap.h"

namespace gool {

namespace {

int64_t pixel_count(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? int64_t(width) * height : 0;
}

// Packed formats: the whole pixels the source holds are converted by
// `each`; the pixels past its end read their missing bytes as zero.
template <int Bytes, typename Each>
void convert_packed(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out, Each each) {
  const int64_t whole = source && source_bytes > 0 ? std::min(n, source_bytes / Bytes) : 0;
  for (int64_t i = 0; i < whole; ++i) out[i] = each(source + i * Bytes);
  if (whole == n) return;
  uint8_t tail[Bytes] = {};
  const int64_t left = source ? std::max<int64_t>(source_bytes - whole * Bytes, 0) : 0;
  if (left) std::memcpy(tail, source + whole * Bytes, size_t(left));
  out[whole] = each(tail);
  if (whole + 1 < n) {
    const uint8_t zero[Bytes] = {};
    std::fill(out + whole + 1, out + n, each(zero));
  }
}

// ---- eight pixels a step with AVX2 ----
//
// The same fixed-point sums as yv_base_converter's tables, in 32-bit lanes:
// each channel is (76309 (y - 16) + chroma term) >> 16 clamped to 0..255,
// so the vector rows give exactly the pixels of the table rows.
#if defined(__x86_64__)

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// The chroma terms of eight pixels, from eight U and eight V bytes (each
// sample twice, for the two pixels it covers).
struct chroma8 {
  __m256i blue, green, red;
};

__attribute__((target("avx2"))) inline chroma8 chroma_terms(__m128i u8, __m128i v8) {
  const __m256i u = _mm256_sub_epi32(_mm256_cvtepu8_epi32(u8), _mm256_set1_epi32(128));
  const __m256i v = _mm256_sub_epi32(_mm256_cvtepu8_epi32(v8), _mm256_set1_epi32(128));
  return {_mm256_mullo_epi32(u, _mm256_set1_epi32(132201)),
          _mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(25675)),
                           _mm256_mullo_epi32(v, _mm256_set1_epi32(53279))),
          _mm256_mullo_epi32(v, _mm256_set1_epi32(104597))};
}

// Eight pixels from eight Y bytes and their chroma terms, stored as bytes
// blue, green, red, 255.
__attribute__((target("avx2"))) inline void store_pixels8(__m128i y8, const chroma8& c, uint32_t* out) {
  const __m256i l =
      _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(y8), _mm256_set1_epi32(16)), _mm256_set1_epi32(76309));
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(l, c.blue), 16);
  const __m256i g = _mm256_srai_epi32(_mm256_sub_epi32(l, c.green), 16);
  const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(l, c.red), 16);
  // Saturating packs clamp to 0..255: per 128-bit lane the bytes come out
  // as b0-3 r0-3 g0-3 a0-3, which one shuffle puts in pixel order.
  const __m256i br = _mm256_packs_epi32(b, r);
  const __m256i ga = _mm256_packs_epi32(g, _mm256_set1_epi32(255));
  const __m256i bytes = _mm256_packus_epi16(br, ga);
  const __m256i order = _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15,  //
                                         0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, order));
}

// Eight bytes, each of the first four twice: the chroma of eight pixels.
__attribute__((target("avx2"))) inline __m128i doubled4(const uint8_t* p) {
  uint32_t four;
  std::memcpy(&four, p, 4);
  const __m128i v = _mm_cvtsi32_si128(int32_t(four));
  return _mm_unpacklo_epi8(v, v);
}

__attribute__((target("avx2"))) inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Two rows of 4:2:0 pixels, `pairs` chroma samples wide (2 * pairs pixels
// of each row); `step` is 1 for planar chroma, 2 for interleaved (NV12).
// Returns the pairs done (a multiple of four); the rest is the caller's.
__attribute__((target("avx2"))) int32_t convert_420_rows_avx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                                              const uint8_t* v, int32_t step, int32_t pairs,
                                                              uint32_t* o0, uint32_t* o1) {
  int32_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    __m128i u8, v8;
    if (step == 1) {
      u8 = doubled4(u + k);
      v8 = doubled4(v + k);
    } else {
      // U, V, U, V...: eight bytes hold four pairs.
      const __m128i uv = load8(u + 2 * k);
      const __m128i pick_u = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1);
      const __m128i pick_v = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
      u8 = _mm_shuffle_epi8(uv, pick_u);
      v8 = _mm_shuffle_epi8(uv, pick_v);
    }
    const chroma8 c = chroma_terms(u8, v8);
    store_pixels8(load8(y0 + 2 * k), c, o0 + 2 * k);
    store_pixels8(load8(y1 + 2 * k), c, o1 + 2 * k);
  }
  return k;
}

// YUY2 groups (Y0 U Y1 V) into pixels, four groups a step; returns the
// groups done.
__attribute__((target("avx2"))) int64_t convert_yuy2_avx2(const uint8_t* source, int64_t groups, uint32_t* out) {
  int64_t g = 0;
  const __m128i pick_y = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i pick_u = _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i pick_v = _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  for (; g + 4 <= groups; g += 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + g * 4));
    const chroma8 c = chroma_terms(_mm_shuffle_epi8(block, pick_u), _mm_shuffle_epi8(block, pick_v));
    store_pixels8(_mm_shuffle_epi8(block, pick_y), c, out + g * 2);
  }
  return g;
}

#endif

}  // namespace

tool::handle<color_space_converter> color_space_converter::create(int32_t code, int32_t width, int32_t height) {
  switch (code) {
    case YV12: return new YV12_space_converter(width, height);
    case I420: return new YUV420_space_converter(width, height);
    case NV12: return new NV12_space_converter(width, height);
    case YUY2: return new YUY2_space_converter(width, height);
    case RGB24: return new RGB24_space_converter(width, height);
    case RGB555: return new RGB555_space_converter(width, height);
    case RGB565: return new RGB565_space_converter(width, height);
    case RGB32: return new RGB32_space_converter(width, height);
    case BGR32: return new BGR32_space_converter(width, height);
    default: return new color_space_converter(width, height);
  }
}

void color_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  convert_run(source, source_bytes, pixel_count(width_, height_), out);
}

void color_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t pixels,
                                        uint32_t* out) const {
  const int64_t n = pixels * 4;
  if (n <= 0) return;
  const int64_t k = source && source_bytes > 0 ? (source_bytes < n ? source_bytes : n) : 0;
  if (k) std::memcpy(out, source, size_t(k));
  if (k < n) std::memset(reinterpret_cast<uint8_t*>(out) + k, 0, size_t(n - k));
}

void BGR32_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t n,
                                       uint32_t* out) const {
  convert_packed<4>(source, source_bytes, n, out, [](const uint8_t* p) {
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
  });
}

void BGR32_space_converter::to_rgba_bytes(const uint32_t* pixels, uint8_t* out) const {
  const int64_t n = pixel_count(width_, height_);
  for (int64_t i = 0; i < n; ++i, out += 4) {
    const uint32_t w = pixels[i];
    out[0] = uint8_t(w >> 16), out[1] = uint8_t(w >> 8), out[2] = uint8_t(w), out[3] = uint8_t(w >> 24);
  }
}

void RGB24_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t n,
                                       uint32_t* out) const {
  convert_packed<3>(source, source_bytes, n, out, [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
  });
}

void RGB555_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t n,
                                        uint32_t* out) const {
  convert_packed<2>(source, source_bytes, n, out, [](const uint8_t* p) {
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return (w & 0x1F) << 3 | ((w >> 5) & 0x1F) << 11 | ((w >> 10) & 0x1F) << 19 | 0xFF000000u;
  });
}

void RGB565_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t n,
                                        uint32_t* out) const {
  convert_packed<2>(source, source_bytes, n, out, [](const uint8_t* p) {
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return (w & 0x1F) << 3 | ((w >> 5) & 0x3F) << 10 | ((w >> 11) & 0x1F) << 19 | 0xFF000000u;
  });
}

yv_base_converter::yv_base_converter(int32_t width, int32_t height) : color_space_converter(width, height) {
  s1_ = pixel_count(width, height);
  s2_ = s1_ + s1_ / 4;
  for (int32_t i = 0; i < 256; ++i) {
    t_rv_[i] = 104597 * (i - 128);
    t_bu_[i] = 132201 * (i - 128);
    t_gu_[i] = 25675 * (i - 128);
    t_gv_[i] = 53279 * (i - 128);
    t_y_[i] = 76309 * (i - 16);
  }
  for (int32_t i = -384; i < 640; ++i) clamp_[i + 384] = uint8_t(std::clamp(i, 0, 255));
}

void yv_base_converter::convert_420(const uint8_t* source, int64_t u_offset, int64_t v_offset, int64_t chroma_row,
                                    int64_t chroma_step, uint32_t* out) const {
  const int32_t w = width_, h = height_;
  const int32_t cw = w / 2, ch = h / 2;
  const int32_t even_w = w & ~1;
  for (int32_t i = 0; i < h; i += 2) {
    const bool pair_row = i + 1 < h;
    const int64_t crow = int64_t(std::min(i / 2, ch - 1)) * chroma_row;
    const uint8_t* y0 = source + int64_t(i) * w;
    const uint8_t* y1 = pair_row ? y0 + w : y0;
    uint32_t* o0 = out + int64_t(i) * w;
    // Without a second row the pair writes its first row twice.
    uint32_t* o1 = pair_row ? o0 + w : o0;
    const uint8_t* u = source + u_offset + crow;
    const uint8_t* v = source + v_offset + crow;
    int32_t j = 0;
#if defined(__x86_64__)
    if (has_avx2()) {
      const int32_t done = convert_420_rows_avx2(y0, y1, u, v, int32_t(chroma_step), even_w / 2, o0, o1);
      j = 2 * done;
      u += done * chroma_step;
      v += done * chroma_step;
    }
#endif
    for (; j < even_w; j += 2, u += chroma_step, v += chroma_step) {
      const chroma c = chroma_of(*u, *v);
      o0[j] = pixel(y0[j], c);
      o0[j + 1] = pixel(y0[j + 1], c);
      o1[j] = pixel(y1[j], c);
      o1[j + 1] = pixel(y1[j + 1], c);
    }
    if (even_w < w) {
      // The odd last column reuses the chroma of the pair before it.
      const int64_t cc = crow + int64_t(cw - 1) * chroma_step;
      const chroma c = chroma_of(source[u_offset + cc], source[v_offset + cc]);
      o0[even_w] = pixel(y0[even_w], c);
      o1[even_w] = pixel(y1[even_w], c);
    }
  }
}

// A frame of one row or one column has no chroma plane: the planar
// formats then need at least a chroma sample pair, so such frames convert
// only when the source holds the minimal planes.
void YV12_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  const int64_t cw = width_ / 2, ch = height_ / 2;
  if (!source || cw == 0 || ch == 0 || source_bytes < s2_ + cw * ch) return;
  convert_420(source, s2_, s1_, cw, 1, out);
}

void YUV420_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  const int64_t cw = width_ / 2, ch = height_ / 2;
  if (!source || cw == 0 || ch == 0 || source_bytes < s2_ + cw * ch) return;
  convert_420(source, s1_, s2_, cw, 1, out);
}

void NV12_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  const int64_t cw = width_ / 2, ch = height_ / 2;
  if (!source || cw == 0 || ch == 0 || source_bytes < s1_ + (ch - 1) * width_ + cw * 2) return;
  convert_420(source, s1_, s1_ + 1, width_, 2, out);
}

void YUY2_space_converter::convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const {
  const int64_t groups = (n + 1) / 2;
  const int64_t whole = source && source_bytes > 0 ? std::min(groups, source_bytes / 4) : 0;
  const int64_t pairs = std::min(whole, n / 2);
  int64_t g = 0;
#if defined(__x86_64__)
  if (has_avx2()) g = convert_yuy2_avx2(source, pairs, out);
#endif
  for (; g < pairs; ++g) {
    const uint8_t* p = source + g * 4;
    const chroma c = chroma_of(p[1], p[3]);
    out[g * 2] = pixel(p[0], c);
    out[g * 2 + 1] = pixel(p[2], c);
  }
  for (int64_t g = pairs; g < whole; ++g) {
    const uint8_t* p = source + g * 4;
    out[g * 2] = pixel(p[0], p[1], p[3]);
    if (g * 2 + 1 < n) out[g * 2 + 1] = pixel(p[2], p[1], p[3]);
  }
  // A short source: its last bytes and then zeros.
  for (int64_t g = whole; g < groups; ++g) {
    uint8_t p[4] = {};
    for (int64_t k = 0; k < 4; ++k)
      if (source && g * 4 + k < source_bytes) p[k] = source[g * 4 + k];
    out[g * 2] = pixel(p[0], p[1], p[3]);
    if (g * 2 + 1 < n) out[g * 2 + 1] = pixel(p[2], p[1], p[3]);
  }
}

bool convert_from(bitmap& target, const color_space_converter& converter, const uint8_t* data, int64_t size) {
  if (converter.width() != target.width() || converter.height() != target.height()) return false;
  pixel_view v = target.pixels();
  const bool fresh = v.is_empty();
  if (fresh) v = target.ensure_pixels_to_overwrite();
  if (v.is_empty()) return false;
  converter.convert(data, size, reinterpret_cast<uint32_t*>(v.pixels));
  if (!fresh) target.touch();
  return true;
}

bool convert_rows(bitmap& target, const color_space_converter& converter, const uint8_t* data, int64_t size,
                  int64_t stride) {
  if (converter.width() != target.width() || converter.height() != target.height()) return false;
  const int64_t row_bytes = int64_t(converter.bytes_per_pixel()) * target.width();
  if (row_bytes <= 0 || stride < row_bytes) return false;
  pixel_view v = target.pixels();
  const bool fresh = v.is_empty();
  // Rows the data does not reach keep their pixels (opaque black when new).
  if (fresh) v = target.ensure_pixels();
  if (v.is_empty()) return false;
  for (int32_t r = 0; r < v.height && size > 0 && data; ++r) {
    converter.convert_run(data, std::min(size, row_bytes), v.width, reinterpret_cast<uint32_t*>(v.row(r)));
    const int64_t step = std::min(size, stride);
    data += step;
    size -= step;
  }
  if (!fresh) target.touch();
  return true;
}

void blit_pixels(bitmap& target, int32_t x, int32_t y, const argb* block, int32_t w, int32_t h) {
  if (!block || w <= 0 || h <= 0) return;
  pixel_view v = target.ensure_pixels();
  if (v.is_empty()) return;
  const int64_t x1 = std::max<int64_t>(x, 0), x2 = std::min<int64_t>(int64_t(x) + w, v.width);
  const int64_t y1 = std::max<int64_t>(y, 0), y2 = std::min<int64_t>(int64_t(y) + h, v.height);
  if (x1 < x2)
    for (int64_t r = y1; r < y2; ++r)
      std::memcpy(v.row(int32_t(r)) + x1, block + (r - y) * w + (x1 - x), size_t(x2 - x1) * sizeof(argb));
  target.touch();
}

}  // namespace gool
