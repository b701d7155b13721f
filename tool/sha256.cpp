/*
 * Computes SHA-256 over input that arrives in pieces of any size. `update` sends whole 64-byte
 * blocks to `compress` and keeps the remainder in `pending_`; `finish` pads that remainder,
 * compresses it and writes out the state. Between calls to `update`, `pending_length_` stays below
 * 64, and both `update` and `finish` depend on that. The static functions run the whole sequence
 * on a local object.
 */
#include "tool/sha256.h"

#include <cstring>

namespace tool {

namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.
constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must lie in 1 to 31: a 0 would shift left by 32, which is undefined for a 32-bit value.
inline uint32_t rotate_right(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Building the word byte by byte works for any alignment and host byte order. The casts come
// before the shifts because a uint8_t promotes to signed int, where a shift by 24 could reach the
// sign bit.
inline uint32_t load_big_endian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

sha256::sha256()
    // Section 5.3.3: the initial hash value.
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Section 6.2.2: one block into the running state.
void sha256::compress(const uint8_t* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_big_endian(block + 4 * t);
  // The 16 words of the block are stretched to 64, each from words 2, 7, 15 and 16 places back.
  // The sums wrap modulo 2^32, as the algorithm requires.
  for (int t = 16; t < 64; ++t) {
    const uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; ++t) {
    const uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + sum1 + choose + round_constants[t] + w[t];
    const uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = sum0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and `e` needs the old `d`.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the old state, not replacing it, chains this block to the ones before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void sha256::update(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  total_ += length;
  if (pending_length_) {
    // Tops up a partial block first, since bytes must be hashed in order. With 60 bytes pending
    // and 10 new ones, 4 complete the block and 6 become the new remainder.
    const size_t take = length < 64 - pending_length_ ? length : 64 - pending_length_;
    std::memcpy(pending_ + pending_length_, p, take);
    pending_length_ += take;
    p += take;
    length -= take;
    if (pending_length_ < 64) return;
    compress(pending_);
    pending_length_ = 0;
  }
  // Whole blocks are read directly from the caller's memory.
  for (; length >= 64; p += 64, length -= 64) compress(p);
  if (length) {
    std::memcpy(pending_, p, length);
    pending_length_ = length;
  }
}

// Section 5.1.1: a one bit, zeros to 56 bytes modulo 64, the length in bits.
void sha256::finish(uint8_t out[32]) {
  const uint64_t bits = total_ * 8;
  // There is room for this byte because fewer than 64 are pending.
  pending_[pending_length_++] = 0x80;
  // The length needs the last 8 bytes. A remainder of 55 bytes becomes 56 with the marker and fits
  // one block; 56 becomes 57 and needs a second.
  if (pending_length_ > 56) {
    std::memset(pending_ + pending_length_, 0, 64 - pending_length_);
    compress(pending_);
    pending_length_ = 0;
  }
  std::memset(pending_ + pending_length_, 0, 56 - pending_length_);
  // Most significant byte first: for a 3-byte message the length is 24 bits, so only byte 63 is
  // nonzero.
  for (int i = 0; i < 8; ++i) pending_[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress(pending_);
  pending_length_ = 0;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = uint8_t(state_[i] >> 24);
    out[4 * i + 1] = uint8_t(state_[i] >> 16);
    out[4 * i + 2] = uint8_t(state_[i] >> 8);
    out[4 * i + 3] = uint8_t(state_[i]);
  }
}

void sha256::digest(const void* bytes, size_t length, uint8_t out[32]) {
  sha256 h;
  h.update(bytes, length);
  h.finish(out);
}

string sha256::hex_digest(const void* bytes, size_t length) {
  uint8_t d[32];
  digest(bytes, length, d);
  static const char digits[] = "0123456789abcdef";
  char text[64];
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = digits[d[i] >> 4];
    text[2 * i + 1] = digits[d[i] & 15];
  }
  // `text` has no terminating zero, so the length is passed explicitly.
  return string(text, 64);
}

}  // namespace tool
