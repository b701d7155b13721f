#pragma once
// Integers as text without the formatter, list-marker counters and unique
// identifier texts.

#include <cstdint>

#include "tool/slice.h"
#include "tool/string.h"

namespace tool {

// Decimal text of an integer, built in its own buffer and never allocated.
// Copies are independent (the text lives inside the holder).
template <typename Char>
class int_text {
 public:
  const Char* c_str() const { return buffer_; }
  int32_t length() const { return length_; }
  slice<Char> chars() const { return slice<Char>(buffer_, length_); }
  operator slice<Char>() const { return chars(); }

  // `min_digits` pads the digits with '0' on the left; the sign goes in front.
  static int_text from(int64_t value, int min_digits = 0) {
    int_text t;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int n = 0;
    do {
      t.buffer_[n++] = static_cast<Char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (min_digits > max_digits) min_digits = max_digits;
    while (n < min_digits) t.buffer_[n++] = '0';
    if (value < 0) t.buffer_[n++] = '-';
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      Char c = t.buffer_[i];
      t.buffer_[i] = t.buffer_[j];
      t.buffer_[j] = c;
    }
    t.buffer_[n] = 0;
    t.length_ = n;
    return t;
  }

  static constexpr int max_digits = 40;

 private:
  Char buffer_[max_digits + 2] = {};
  int32_t length_ = 0;
};

inline int_text<char16_t> format_int_w(int32_t value) { return int_text<char16_t>::from(value); }
inline int_text<char16_t> format_int64_w(int64_t value) { return int_text<char16_t>::from(value); }
// Digits padded with '0' to `min_digits` (at most 40), then the sign: -5 with 3 digits is "-005".
inline int_text<char> format_int_a(int32_t value, int min_digits = 0) { return int_text<char>::from(value, min_digits); }

// Roman numerals; '_' after a symbol multiplies it by a thousand (4000 is
// "mv_"). Numbers from 4000000 give "???"; 0 gives empty text.
string roman_text(uint32_t n, bool upper);

// Bijective base 26: 1 "a", 26 "z", 27 "aa", 703 "aaa"; 0 gives empty text.
string alpha_text(uint32_t n, bool upper);

// A new random 128-bit identifier as four base-36 words, upper case.
string unique_id_text();

}  // namespace tool
