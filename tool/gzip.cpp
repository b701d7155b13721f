#include "tool/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tool {

namespace {

constexpr int gzip_window_bits = 31;  // 15 + 16: gzip wrapper only
constexpr int zlib_window_bits = 15;
constexpr int raw_window_bits = -15;
constexpr size_t first_output_size = 16 * 1024;

// Inflates the whole input. The output grows by half of its size whenever it
// fills, so growth follows the output, not the input; it never exceeds
// `max_output` (one byte of room beyond it tells a stream that ends exactly
// there from one that goes on).
bool inflate_all(array<uint8_t>& out, const uint8_t* bytes, size_t length, int window_bits,
                 size_t max_output, damaged_stream on_damage = damaged_stream::empty_output) {
  out.size(0);
  if (!bytes) return false;
  if (max_output > max_byte_array) max_output = max_byte_array;
  const size_t hard_limit = max_output + 1;
  if (!out.size(int32_t(std::min(hard_limit, std::max(first_output_size, std::min(length, max_byte_array) * 2)))))
    return false;
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) {
    out.release();
    return false;
  }
  size_t produced = 0;
  size_t fed = 0;
  bool ok = false;
  for (;;) {
    if (produced == size_t(out.length())) {
      if (produced >= hard_limit) break;  // more output than allowed
      if (!out.size(int32_t(std::min(hard_limit, produced + produced / 2)))) break;
    }
    if (zs.avail_in == 0 && fed < length) {
      size_t piece = std::min<size_t>(length - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(bytes + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    size_t room = std::min<size_t>(size_t(out.length()) - produced, UINT_MAX);
    zs.next_out = out.begin() + produced;
    zs.avail_out = uInt(room);
    int status = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (status == Z_STREAM_END) {
      ok = produced <= max_output;
      break;
    }
    if (status == Z_OK) continue;
    // Z_BUF_ERROR: no progress was possible. With output room left and no
    // input left, the stream is cut short; any other status is damage.
    if (status == Z_BUF_ERROR && zs.avail_out == 0) continue;
    break;
  }
  inflateEnd(&zs);
  if (!ok) {
    if (on_damage == damaged_stream::keep_output) out.size(int32_t(std::min(produced, max_output)));
    else out.release();
    return false;
  }
  out.size(int32_t(produced));
  return true;
}

bool deflate_all(array<uint8_t>& out, const uint8_t* bytes, size_t length, int window_bits,
                 size_t max_output) {
  out.size(0);
  if (!bytes && length) return false;
  if (max_output > max_byte_array) max_output = max_byte_array;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  size_t produced = 0;
  size_t fed = 0;
  bool ok = false;
  size_t first = std::min<size_t>(std::max<size_t>(deflateBound(&zs, uLong(std::min(length, max_byte_array))), 64),
                                  max_output);
  if (!out.size(int32_t(first))) {
    deflateEnd(&zs);
    return false;
  }
  for (;;) {
    if (produced == size_t(out.length())) {
      if (produced >= max_output) break;
      if (!out.size(int32_t(std::min(max_output, produced + produced / 2 + 64)))) break;
    }
    if (zs.avail_in == 0 && fed < length) {
      size_t piece = std::min<size_t>(length - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(bytes + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    size_t room = std::min<size_t>(size_t(out.length()) - produced, UINT_MAX);
    zs.next_out = out.begin() + produced;
    zs.avail_out = uInt(room);
    int status = deflate(&zs, fed == length && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (status == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (status == Z_OK || (status == Z_BUF_ERROR && zs.avail_out == 0)) continue;
    break;
  }
  deflateEnd(&zs);
  if (!ok) {
    out.release();
    return false;
  }
  out.size(int32_t(produced));
  return true;
}

// A zlib header: compression method 8 and a check value divisible by 31.
bool has_zlib_header(const uint8_t* bytes, size_t length) {
  return length >= 2 && (bytes[0] & 0x0F) == 8 && (bytes[0] >> 4) <= 7 && ((bytes[0] << 8) | bytes[1]) % 31 == 0;
}

}  // namespace

bool gunzip(array<uint8_t>& out, const uint8_t* bytes, size_t length, size_t max_output) {
  if (length == 0) {
    out.size(0);
    return true;
  }
  return inflate_all(out, bytes, length, gzip_window_bits, max_output);
}

bool inflate_deflate(array<uint8_t>& out, const uint8_t* bytes, size_t length, size_t max_output) {
  if (length == 0) {
    out.size(0);
    return true;
  }
  // A raw stream can look like a zlib header by chance: try it raw when the wrapped reading fails.
  if (has_zlib_header(bytes, length) && inflate_all(out, bytes, length, zlib_window_bits, max_output)) return true;
  return inflate_all(out, bytes, length, raw_window_bits, max_output);
}

bool zlib_code(zlib_coding coding, array<uint8_t>& out, const uint8_t* bytes, size_t length,
               zlib_wrapper wrapper, size_t max_output, damaged_stream on_damage) {
  int window_bits = wrapper == zlib_wrapper::zlib ? zlib_window_bits : gzip_window_bits;
  if (coding == zlib_coding::compress) return deflate_all(out, bytes, length, window_bits, max_output);
  return inflate_all(out, bytes, length, window_bits, max_output, on_damage);
}

}  // namespace tool
