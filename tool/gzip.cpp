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
bool inflate_all(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length, int window_bits,
                 size_t max_output) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return false;
  const size_t hard_limit = max_output == SIZE_MAX ? max_output : max_output + 1;
  size_t produced = 0;
  size_t fed = 0;
  bool ok = false;
  out.resize(std::min(hard_limit, std::max(first_output_size, length * 2)));
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= hard_limit) break;  // more output than allowed
      size_t grown = out.size() + out.size() / 2;
      out.resize(std::min(hard_limit, grown));
    }
    if (zs.avail_in == 0 && fed < length) {
      size_t piece = std::min<size_t>(length - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(bytes + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_out = out.data() + produced;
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
    std::vector<uint8_t>().swap(out);
    return false;
  }
  out.resize(produced);
  return true;
}

bool deflate_all(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length, int window_bits,
                 size_t max_output) {
  out.clear();
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  size_t produced = 0;
  size_t fed = 0;
  bool ok = false;
  out.resize(std::min<size_t>(std::max<size_t>(deflateBound(&zs, uLong(std::min<size_t>(length, ULONG_MAX))), 64),
                              max_output));
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= max_output) break;
      out.resize(std::min(max_output, out.size() + out.size() / 2));
    }
    if (zs.avail_in == 0 && fed < length) {
      size_t piece = std::min<size_t>(length - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(bytes + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_out = out.data() + produced;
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
    std::vector<uint8_t>().swap(out);
    return false;
  }
  out.resize(produced);
  return true;
}

// A zlib header: compression method 8 and a check value divisible by 31.
bool has_zlib_header(const uint8_t* bytes, size_t length) {
  return length >= 2 && (bytes[0] & 0x0F) == 8 && (bytes[0] >> 4) <= 7 && ((bytes[0] << 8) | bytes[1]) % 31 == 0;
}

}  // namespace

bool gunzip(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length, size_t max_output) {
  if (length == 0) {
    out.clear();
    return true;
  }
  return inflate_all(out, bytes, length, gzip_window_bits, max_output);
}

bool inflate_deflate(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length, size_t max_output) {
  if (length == 0) {
    out.clear();
    return true;
  }
  // A raw stream can look like a zlib header by chance: try it raw when the wrapped reading fails.
  if (has_zlib_header(bytes, length) && inflate_all(out, bytes, length, zlib_window_bits, max_output)) return true;
  return inflate_all(out, bytes, length, raw_window_bits, max_output);
}

bool zlib_code(zlib_coding coding, std::vector<uint8_t>& out, const uint8_t* bytes, size_t length,
               zlib_wrapper wrapper, size_t max_output) {
  int window_bits = wrapper == zlib_wrapper::zlib ? zlib_window_bits : gzip_window_bits;
  if (coding == zlib_coding::compress) return deflate_all(out, bytes, length, window_bits, max_output);
  return inflate_all(out, bytes, length, window_bits, max_output);
}

}  // namespace tool
