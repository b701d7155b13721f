/*
 * Builds texts digit by digit: Roman numerals from a table of symbols per decimal position,
 * letters by repeated division by 26, identifiers from random 32-bit words in base 36. Division
 * yields the last digit first, so the latter two fill a small buffer backwards and then reverse
 * it.
 */
#include "tool/number_text.h"

#include <random>

namespace tool {

namespace {

void upper_case_ascii(string& s) {
  if (!s.make_unique()) return;
  for (char& c : s.target())
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

}  // namespace

string roman_text(uint32_t n, bool upper) {
  if (n >= 4000000) return string("???");
  // One, five and ten for each decimal position, millions down to units.
  struct symbols {
    const char* one;
    const char* five;
    const char* ten;
  };
  static const symbols positions[7] = {
      {"m_", "", ""},    {"c_", "d_", "m_"}, {"x_", "l_", "c_"}, {"m", "v_", "x_"},
      {"c", "d", "m"},   {"x", "l", "c"},    {"i", "v", "x"},
  };
  string out;
  uint32_t divisor = 1000000;
  for (const symbols& s : positions) {
    uint32_t d = n / divisor % 10;
    divisor /= 10;
    auto put = [&out](const char* text, uint32_t times) {
      for (uint32_t i = 0; i < times; ++i) out.append(chars::from_cstr(text));
    };
    // Digits 4 and 9 put a smaller symbol in front: 1994 gives m, cm, xc, iv. A digit 0 adds
    // nothing.
    if (d <= 3) put(s.one, d);
    else if (d == 4) put(s.one, 1), put(s.five, 1);
    else if (d <= 8) put(s.five, 1), put(s.one, d - 5);
    else put(s.one, 1), put(s.ten, 1);
  }
  if (upper) upper_case_ascii(out);
  return out;
}

string alpha_text(uint32_t n, bool upper) {
  char reversed[8];
  int length = 0;
  while (n > 0) {
    // Taking one off first makes the digits run from 1 to 26: 28 becomes 27 and gives b, then 1
    // becomes 0 and gives a, so the text is "ab".
    --n;
    reversed[length++] = static_cast<char>((upper ? 'A' : 'a') + n % 26);
    n /= 26;
  }
  char text[8];
  for (int i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  return string(text, length);
}

string unique_id_text() {
  // The system's random source, as a GUID generator would use.
  std::random_device source;
  string out;
  for (int word = 0; word < 4; ++word) {
    uint32_t v = static_cast<uint32_t>(source());
    char reversed[8];
    int length = 0;
    do {
      uint32_t d = v % 36;
      reversed[length++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
      v /= 36;
    } while (v);
    for (int i = length - 1; i >= 0; --i) out.append(reversed[i]);
  }
  return out;
}

}  // namespace tool
