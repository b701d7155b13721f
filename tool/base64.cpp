/*
 * Converts between bytes and base64 text, with a measuring pass for each direction. The appending
 * functions ask for the exact length, grow the array by it and write into the new tail, so each
 * length function must agree with its writer to the byte. Encoding works on groups of three bytes;
 * decoding looks characters up in a table built at compile time.
 */
#include "tool/base64.h"

#include <array>
#include <climits>

namespace tool {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t groups_per_line = 20;  // 80 characters

// The value of each alphabet character, -1 for every other byte.
constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[uint8_t(alphabet[i])] = int8_t(i);
  return t;
}
constexpr std::array<int8_t, 256> decode_table = make_decode_table();

}  // namespace

size_t base64_encoded_length(size_t length) {
  size_t groups = length / 3;
  // 60 bytes give 20 groups, so 80 characters and a line feed, 81 in all; 61 bytes add a padded
  // group, for 85.
  return groups * 4 + groups / groups_per_line + (length % 3 ? 4 : 0);
}

size_t base64_encode_to(const uint8_t* in, size_t length, char* out) {
  char* o = out;
  size_t groups = length / 3;
  size_t in_line = 0;
  for (size_t g = 0; g < groups; ++g, in += 3) {
    uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
    o += 4;
    if (++in_line == groups_per_line) {
      *o++ = '\n';
      in_line = 0;
    }
  }
  switch (length % 3) {
    case 1: {
      // The absent bytes count as zero: a single byte 77 gives the indices 19 and 16, so "TQ==".
      uint32_t v = uint32_t(in[0]) << 16;
      *o++ = alphabet[v >> 18];
      *o++ = alphabet[(v >> 12) & 63];
      *o++ = '=';
      *o++ = '=';
      break;
    }
    case 2: {
      uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8);
      *o++ = alphabet[v >> 18];
      *o++ = alphabet[(v >> 12) & 63];
      *o++ = alphabet[(v >> 6) & 63];
      *o++ = '=';
      break;
    }
  }
  return size_t(o - out);
}

size_t base64_decoded_length(const char* chars, size_t length) {
  size_t valid = 0;
  for (size_t i = 0; i < length; ++i) valid += decode_table[uint8_t(chars[i])] >= 0;
  size_t rest = valid % 4;
  // Two leftover characters hold 12 bits, enough for one byte; three hold 18, for two bytes; a
  // single one holds 6, too few for any.
  return valid / 4 * 3 + (rest == 3 ? 2 : rest == 2 ? 1 : 0);
}

size_t base64_decode_to(const char* chars, size_t length, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  // Fast path: four valid characters in a row make three bytes.
  while (i + 4 <= length) {
    int a = decode_table[uint8_t(chars[i])], b = decode_table[uint8_t(chars[i + 1])];
    int c = decode_table[uint8_t(chars[i + 2])], d = decode_table[uint8_t(chars[i + 3])];
    // -1 has its sign bit set, so one invalid character makes the OR negative; the general path
    // then takes the rest of the text.
    if ((a | b | c | d) < 0) break;
    uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    o[0] = uint8_t(v >> 16);
    o[1] = uint8_t(v >> 8);
    o[2] = uint8_t(v);
    o += 3;
    i += 4;
    // A line feed between groups is common: step over it and stay on the fast path.
    if (i < length && chars[i] == '\n') ++i;
  }
  // General path: an accumulator of 6-bit groups, a byte out whenever 8 bits are held.
  uint32_t bits = 0;
  int held = 0;
  for (; i < length; ++i) {
    int v = decode_table[uint8_t(chars[i])];
    if (v < 0) continue;
    bits = (bits << 6) | uint32_t(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      *o++ = uint8_t(bits >> held);
      // Drops the bits already written: the values 19 and 16 make 1232, the byte 77 goes out and
      // the low 4 bits stay.
      bits &= (1u << held) - 1;
    }
  }
  return size_t(o - out);
}

bool base64_encode(const uint8_t* bytes, int64_t length, array<char>& out) {
  if (length <= 0 || !bytes) return true;
  const size_t text = base64_encoded_length(size_t(length));
  const size_t old = size_t(out.length());
  // Subtracting from the limit keeps the check itself from overflowing, and the sum then fits
  // int32_t.
  if (text > size_t(INT32_MAX) - old || !out.size(int32_t(old + text))) return false;
  base64_encode_to(bytes, size_t(length), out.begin() + old);
  return true;
}

bool base64_decode(const char* chars, int64_t length, array<uint8_t>& out) {
  if (length <= 0 || !chars) return true;
  const size_t decoded = base64_decoded_length(chars, size_t(length));
  const size_t old = size_t(out.length());
  if (decoded > size_t(INT32_MAX) - old || !out.size(int32_t(old + decoded))) return false;
  base64_decode_to(chars, size_t(length), out.begin() + old);
  return true;
}

}  // namespace tool
