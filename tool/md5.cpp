/*
 * Computes the MD5 digest of bytes in memory and can write it as lowercase hex. Each digest runs
 * init, update and final in that order over one context on the stack: update feeds whole 64-byte
 * blocks to transform and buffers the rest, and final pads that rest into the last one or two
 * blocks. The byte count ties these steps together, since its low six bits tell how much of the
 * buffer is filled. No changing state is shared between calls.
 */
#include "tool/md5.h"

#include <cstring>

namespace tool {

namespace {

// The hashing context: state words, bytes hashed so far, the partial block.
struct md5_context {
  uint32_t state[4];
  uint64_t count;
  // Only the first count & 63 bytes mean anything; the others are stale or not yet set.
  uint8_t buffer[64];
};

// n must lie in 1 to 31, because a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// RFC 1321 section 3.4: the four rounds over one 64-byte block.
void transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

#define MD5_STEP(f, w, xx, y, z, k, t, s) \
  w += f(xx, y, z) + x[k] + t;            \
  w = rotate_left(w, s) + xx;
// Takes the bits of y where x is set and those of z elsewhere.
#define MD5_F(x_, y_, z_) ((z_) ^ ((x_) & ((y_) ^ (z_))))
#define MD5_G(x_, y_, z_) ((y_) ^ ((z_) & ((x_) ^ (y_))))
#define MD5_H(x_, y_, z_) ((x_) ^ (y_) ^ (z_))
#define MD5_I(x_, y_, z_) ((y_) ^ ((x_) | ~(z_)))

  // The four words change roles on each line, so a, d, c and b are rewritten in turn. Each step
  // reads the result of the one before, so the lines cannot be reordered. Every round uses all 16
  // message words once: the first in order, the second from 1 in steps of 5, the third from 5 in
  // steps of 3, the fourth from 0 in steps of 7, modulo 16.
  MD5_STEP(MD5_F, a, b, c, d, 0, 0xd76aa478, 7)
  MD5_STEP(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12)
  MD5_STEP(MD5_F, c, d, a, b, 2, 0x242070db, 17)
  MD5_STEP(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22)
  MD5_STEP(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7)
  MD5_STEP(MD5_F, d, a, b, c, 5, 0x4787c62a, 12)
  MD5_STEP(MD5_F, c, d, a, b, 6, 0xa8304613, 17)
  MD5_STEP(MD5_F, b, c, d, a, 7, 0xfd469501, 22)
  MD5_STEP(MD5_F, a, b, c, d, 8, 0x698098d8, 7)
  MD5_STEP(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12)
  MD5_STEP(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17)
  MD5_STEP(MD5_F, b, c, d, a, 11, 0x895cd7be, 22)
  MD5_STEP(MD5_F, a, b, c, d, 12, 0x6b901122, 7)
  MD5_STEP(MD5_F, d, a, b, c, 13, 0xfd987193, 12)
  MD5_STEP(MD5_F, c, d, a, b, 14, 0xa679438e, 17)
  MD5_STEP(MD5_F, b, c, d, a, 15, 0x49b40821, 22)

  MD5_STEP(MD5_G, a, b, c, d, 1, 0xf61e2562, 5)
  MD5_STEP(MD5_G, d, a, b, c, 6, 0xc040b340, 9)
  MD5_STEP(MD5_G, c, d, a, b, 11, 0x265e5a51, 14)
  MD5_STEP(MD5_G, b, c, d, a, 0, 0xe9b6c7aa, 20)
  MD5_STEP(MD5_G, a, b, c, d, 5, 0xd62f105d, 5)
  MD5_STEP(MD5_G, d, a, b, c, 10, 0x02441453, 9)
  MD5_STEP(MD5_G, c, d, a, b, 15, 0xd8a1e681, 14)
  MD5_STEP(MD5_G, b, c, d, a, 4, 0xe7d3fbc8, 20)
  MD5_STEP(MD5_G, a, b, c, d, 9, 0x21e1cde6, 5)
  MD5_STEP(MD5_G, d, a, b, c, 14, 0xc33707d6, 9)
  MD5_STEP(MD5_G, c, d, a, b, 3, 0xf4d50d87, 14)
  MD5_STEP(MD5_G, b, c, d, a, 8, 0x455a14ed, 20)
  MD5_STEP(MD5_G, a, b, c, d, 13, 0xa9e3e905, 5)
  MD5_STEP(MD5_G, d, a, b, c, 2, 0xfcefa3f8, 9)
  MD5_STEP(MD5_G, c, d, a, b, 7, 0x676f02d9, 14)
  MD5_STEP(MD5_G, b, c, d, a, 12, 0x8d2a4c8a, 20)

  MD5_STEP(MD5_H, a, b, c, d, 5, 0xfffa3942, 4)
  MD5_STEP(MD5_H, d, a, b, c, 8, 0x8771f681, 11)
  MD5_STEP(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16)
  MD5_STEP(MD5_H, b, c, d, a, 14, 0xfde5380c, 23)
  MD5_STEP(MD5_H, a, b, c, d, 1, 0xa4beea44, 4)
  MD5_STEP(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11)
  MD5_STEP(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16)
  MD5_STEP(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23)
  MD5_STEP(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4)
  MD5_STEP(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11)
  MD5_STEP(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16)
  MD5_STEP(MD5_H, b, c, d, a, 6, 0x04881d05, 23)
  MD5_STEP(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4)
  MD5_STEP(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11)
  MD5_STEP(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16)
  MD5_STEP(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23)

  MD5_STEP(MD5_I, a, b, c, d, 0, 0xf4292244, 6)
  MD5_STEP(MD5_I, d, a, b, c, 7, 0x432aff97, 10)
  MD5_STEP(MD5_I, c, d, a, b, 14, 0xab9423a7, 15)
  MD5_STEP(MD5_I, b, c, d, a, 5, 0xfc93a039, 21)
  MD5_STEP(MD5_I, a, b, c, d, 12, 0x655b59c3, 6)
  MD5_STEP(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10)
  MD5_STEP(MD5_I, c, d, a, b, 10, 0xffeff47d, 15)
  MD5_STEP(MD5_I, b, c, d, a, 1, 0x85845dd1, 21)
  MD5_STEP(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6)
  MD5_STEP(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10)
  MD5_STEP(MD5_I, c, d, a, b, 6, 0xa3014314, 15)
  MD5_STEP(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21)
  MD5_STEP(MD5_I, a, b, c, d, 4, 0xf7537e82, 6)
  MD5_STEP(MD5_I, d, a, b, c, 11, 0xbd3af235, 10)
  MD5_STEP(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15)
  MD5_STEP(MD5_I, b, c, d, a, 9, 0xeb86d391, 21)

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

  state[0] += a;
  // Adding to the old state instead of replacing it chains this block to the earlier ones.
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The buffer needs no clearing, since a count of 0 marks it as empty.
void md5_init(md5_context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count = 0;
}

// Whole blocks go straight from the input; a partial block waits in the buffer.
void md5_update(md5_context& ctx, const uint8_t* in, size_t length) {
  size_t used = size_t(ctx.count & 63);
  ctx.count += length;
  if (used) {
    size_t room = 64 - used;
    // The test is strict, so a block that just becomes full is hashed at once and at most 63 bytes
    // ever wait between calls. With 60 waiting and 10 coming in, 4 complete the block and 6 go to
    // the buffer.
    if (length < room) {
      std::memcpy(ctx.buffer + used, in, length);
      return;
    }
    std::memcpy(ctx.buffer + used, in, room);
    transform(ctx.state, ctx.buffer);
    in += room;
    length -= room;
  }
  for (; length >= 64; in += 64, length -= 64) transform(ctx.state, in);
  if (length) std::memcpy(ctx.buffer, in, length);
}

// RFC 1321 sections 3.1-3.2 and 3.5: pad with 0x80 and zeros to 56 mod 64,
// append the bit count little-endian, output the state little-endian.
void md5_final(md5_context& ctx, uint8_t out[16]) {
  uint64_t bits = ctx.count * 8;
  size_t used = size_t(ctx.count & 63);
  // There is room for this byte, as update leaves at most 63 in the buffer.
  ctx.buffer[used++] = 0x80;
  // The last 8 bytes are kept for the length. A 55-byte message plus 0x80 fills 56 and needs one
  // block; a 56-byte message reaches 57, so this block is filled with zeros and hashed, and the
  // length goes into another.
  if (used > 56) {
    std::memset(ctx.buffer + used, 0, 64 - used);
    transform(ctx.state, ctx.buffer);
    used = 0;
  }
  std::memset(ctx.buffer + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) ctx.buffer[56 + i] = uint8_t(bits >> (8 * i));
  transform(ctx.state, ctx.buffer);
  for (int i = 0; i < 4; ++i) store_le32(out + 4 * i, ctx.state[i]);
}

}  // namespace

void md5_digest(const void* bytes, size_t length, uint8_t out[16]) {
  md5_context ctx;
  md5_init(ctx);
  // Skipping the update for length 0 lets bytes be null then.
  if (length) md5_update(ctx, static_cast<const uint8_t*>(bytes), length);
  md5_final(ctx, out);
  // The context held the message's last bytes: wipe it, and keep the compiler from dropping the wipe.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) wipe[i] = 0;
}

// The high half of each byte comes first, so 0xAF becomes "af"; out also receives a terminating
// zero.
void md5_to_hex(const uint8_t digest[16], char out[33]) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  out[32] = 0;
}

string md5_to_hex(const uint8_t digest[16]) {
  char hex[33];
  md5_to_hex(digest, hex);
  return string(hex, 32);
}

}  // namespace tool
