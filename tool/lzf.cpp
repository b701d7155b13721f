#include "tool/lzf.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace tool {

namespace {

constexpr uint32_t hash_entries = 0x8000;
constexpr uint32_t max_distance = 8192;   // distance - 1 must be below this
constexpr uint32_t max_match = 264;       // longest back reference
constexpr uint32_t max_literal_run = 32;

inline uint32_t hash_of(uint32_t v) { return (3 * v + ((v ^ (v >> 4)) >> 5)) & (hash_entries - 1); }

inline uint32_t load_be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);  // little-endian host
}

// in[r..r+2] == in[p..p+2]; both have four readable bytes (p + 4 < length).
inline bool same_three(const uint8_t* a, const uint8_t* b) {
  uint32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return ((x ^ y) & 0xFFFFFF) == 0;  // little-endian: the first three bytes
}

// Grows a match of length `n` while it is below `limit` and the bytes agree;
// eight bytes at a time where they fit, which gives the same length.
inline uint32_t match_length(const uint8_t* ref, const uint8_t* at, uint32_t n, uint32_t limit) {
  while (n + 8 <= limit) {
    uint64_t a, b;
    std::memcpy(&a, ref + n, 8);
    std::memcpy(&b, at + n, 8);
    if (uint64_t diff = a ^ b) return n + uint32_t(__builtin_ctzll(diff) >> 3);  // little-endian
    n += 8;
  }
  while (n < limit && ref[n] == at[n]) ++n;
  return n;
}

}  // namespace

uint32_t lzf_compress(const void* in_data, uint32_t in_length, void* out_data, uint32_t out_capacity) {
  if (in_length == 0 || !in_data || !out_data) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(in_data);
  uint8_t* out = static_cast<uint8_t*>(out_data);

  // Entry 0 doubles as "empty": position 0 is never referred to anyway.
  std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[hash_entries]());
  if (!table) return 0;

  // The rolling value at p holds in[p - 1 .. p + 2], reading bytes before the
  // start and past the end as 0 (only the first and last positions see them).
  // Inside the input it is one load, so positions do not wait on each other.
  auto value_at = [&](uint32_t p) -> uint32_t {
    if (p >= 1 && p + 2 < in_length) return load_be32(in + p - 1);
    uint32_t v = 0;
    for (uint32_t i = p; i < p + 3; ++i) v = (v << 8) | (i < in_length ? in[i] : 0);
    return v | (p >= 1 ? uint32_t(in[p - 1]) << 24 : 0);
  };
  uint32_t p = 0;
  uint32_t op = 0;
  uint32_t pending = 0;  // literals in[p - pending .. p - 1] not yet written

  while (p < in_length) {
    uint32_t h = hash_of(value_at(p));
    uint32_t r = table[h];
    table[h] = p;

    if (r > 0 && p - r - 1 < max_distance && p + 4 < in_length && same_three(in + r, in + p)) {
      uint32_t limit = in_length - p - 2;
      if (limit > max_match) limit = max_match;
      uint32_t n = match_length(in + r, in + p, 3, limit);

      if (uint64_t(op) + pending + 4 >= out_capacity) return 0;
      if (pending) {
        out[op++] = uint8_t(pending - 1);
        std::memcpy(out + op, in + p - pending, pending);
        op += pending;
        pending = 0;
      }
      uint32_t d = p - r - 1;
      uint32_t m = n - 2;
      if (m < 7) {
        out[op++] = uint8_t((m << 5) + (d >> 8));
      } else {
        out[op++] = uint8_t(0xE0 + (d >> 8));
        out[op++] = uint8_t(m - 7);
      }
      out[op++] = uint8_t(d & 0xFF);

      // Positions inside the match enter the table too, later ones winning.
      uint32_t end = p + n;
      for (uint32_t q = p + 1; q < end; ++q) table[hash_of(load_be32(in + q - 1))] = q;  // q + 2 < in_length
      p = end;
      continue;
    }

    ++pending;
    ++p;
    if (pending == max_literal_run) {
      if (uint64_t(op) + 33 >= out_capacity) return 0;
      out[op++] = uint8_t(max_literal_run - 1);
      std::memcpy(out + op, in + p - max_literal_run, max_literal_run);
      op += max_literal_run;
      pending = 0;
    }
  }

  if (pending) {
    if (uint64_t(op) + 1 + pending >= out_capacity) return 0;
    out[op++] = uint8_t(pending - 1);
    std::memcpy(out + op, in + in_length - pending, pending);
    op += pending;
  }
  return op;
}

uint32_t lzf_decompress(const void* in_data, uint32_t in_length, void* out_data, uint32_t out_capacity) {
  if (!in_data || (!out_data && out_capacity)) return 0;
  const uint8_t* ip = static_cast<const uint8_t*>(in_data);
  const uint8_t* const in_end = ip + in_length;
  uint8_t* const out = static_cast<uint8_t*>(out_data);
  uint8_t* op = out;
  uint8_t* const out_end = out + out_capacity;

  while (ip < in_end && op < out_end) {
    uint32_t c = *ip++;
    if (c < 32) {
      uint32_t run = c + 1;
      if (run > uint32_t(out_end - op)) {
        errno = E2BIG;
        return 0;
      }
      if (run > uint32_t(in_end - ip)) {  // the stream ends inside the run
        errno = EINVAL;
        return 0;
      }
      if (in_end - ip >= 32 && out_end - op >= 32) {
        std::memcpy(op, ip, 32);  // fixed size: cheaper than a call; the spare bytes are rewritten later
      } else {
        std::memcpy(op, ip, run);
      }
      op += run;
      ip += run;
      continue;
    }

    uint32_t length = c >> 5;
    if (length == 7) {
      if (ip >= in_end) {
        errno = EINVAL;
        return 0;
      }
      length += *ip++;
    }
    if (ip >= in_end) {
      errno = EINVAL;
      return 0;
    }
    uint32_t back = ((c & 31) << 8) + *ip++ + 1;
    length += 2;
    if (length > uint32_t(out_end - op)) {
      errno = E2BIG;
      return 0;
    }
    if (back > uint32_t(op - out)) {
      errno = EINVAL;
      return 0;
    }
    const uint8_t* ref = op - back;
    if (back >= 8 && uint32_t(out_end - op) >= ((length + 7) & ~7u)) {
      // Eight bytes at a time: with a distance of 8 or more each chunk reads
      // only bytes already written, so the result equals a byte-wise copy.
      for (uint32_t i = 0; i < length; i += 8) std::memcpy(op + i, ref + i, 8);
    } else if (back >= length) {
      std::memcpy(op, ref, length);  // no overlap: same bytes as a forward copy
    } else if (back == 1) {
      std::memset(op, *ref, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) op[i] = ref[i];
    }
    op += length;
  }
  return uint32_t(op - out);
}

}  // namespace tool
