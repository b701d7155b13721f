/*
 * Turns a list counter value into its marker text for a given counter style. counter_text selects
 * the style and checks the range, and the helpers build the text by subtraction, by base-N letters
 * or by one symbol per decimal digit. The helpers do not check their input, so the limits in
 * counter_text have to hold before they are called. A value its style cannot express, or an
 * unknown style, is printed in decimal.
 */
#include "html/values/counter_styles.h"

#include <cstdio>

namespace html {

namespace {

// Roman numerals reach 3999; larger values print in decimal.
constexpr int32_t max_roman = 3999;
constexpr int32_t max_armenian = 9999;
constexpr int32_t max_georgian = 19999;

// Widens each char separately, so the text must be plain ASCII.
tool::ustring ascii(const char* text) {
  tool::ustring out;
  for (const char* p = text; *p; ++p) (void)out.append(char16_t(*p));
  return out;
}

tool::ustring decimal(int32_t n, int32_t min_digits) {
  char buf[24];
  if (n < 0)
    std::snprintf(buf, sizeof buf, "-%0*lld", int(min_digits), -static_cast<long long>(n));
  else
    std::snprintf(buf, sizeof buf, "%0*d", int(min_digits), int(n));
  return ascii(buf);
}

tool::ustring roman(int32_t n, bool upper) {
  static const struct { int32_t value; const char* upper; const char* lower; } table[] = {
      {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
      {90, "XC", "xc"}, {50, "L", "l"},     {40, "XL", "xl"}, {10, "X", "x"},   {9, "IX", "ix"},
      {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
  tool::ustring out;
  // The rows run from large to small and the subtractive pairs have rows of their own, so taking
  // the largest value that fits is enough: 1994 gives M, CM, XC, IV.
  for (const auto& t : table)
    while (n >= t.value) {
      (void)out.append(ascii(upper ? t.upper : t.lower).chars());
      n -= t.value;
    }
  return out;
}

// Bijective base-N over `letters`: 1 is the first letter, N+1 two firsts.
tool::ustring alphabetic(int32_t n, const char16_t* letters, int32_t count) {
  char16_t buf[16];
  int32_t len = 0;
  while (n > 0 && len < 16) {
    // Decrementing first makes the digits run from 0 with no zero letter. With 26 letters, 28
    // becomes 27 and yields "b", then 1 becomes 0 and yields "a", which reads "ab" once the buffer
    // is emptied backwards.
    --n;
    buf[len++] = letters[n % count];
    n /= count;
  }
  tool::ustring out;
  while (len > 0) (void)out.append(buf[--len]);
  return out;
}

// Additive systems whose symbols stand for each non-zero digit of each
// decimal place, largest place first: `symbols` holds nine per place.
tool::ustring additive(int32_t n, const char16_t* symbols, int32_t places) {
  tool::ustring out;
  int32_t divisor = 1;
  for (int32_t p = 1; p < places; ++p) divisor *= 10;
  for (int32_t p = places - 1; p >= 0; --p, divisor /= 10) {
    // A value of more than `places` digits would lose its leading ones here, so callers keep n
    // below 10 to the power of `places`. For 1904 the digits pick symbols 27, 26 and 3, and the
    // zero adds nothing.
    const int32_t digit = n / divisor % 10;
    if (digit) (void)out.append(symbols[p * 9 + digit - 1]);
  }
  return out;
}

const char16_t lower_latin[] = u"abcdefghijklmnopqrstuvwxyz";
const char16_t upper_latin[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Lower-case Greek without the final sigma.
const char16_t lower_greek[] = u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC"
                               u"\u03BD\u03BE\u03BF\u03C0\u03C1\u03C3\u03C4\u03C5\u03C6\u03C7\u03C8\u03C9";

// Armenian capitals in order run through ones, tens, hundreds, thousands.
tool::ustring armenian(int32_t n) {
  char16_t symbols[36];
  // Relies on the 36 capitals having consecutive code points from U+0531, nine for each decimal
  // place.
  for (int32_t i = 0; i < 36; ++i) symbols[i] = char16_t(0x0531 + i);
  return additive(n, symbols, 4);
}

// Georgian numerals: ones to thousands, then the ten thousand's sign.
tool::ustring georgian(int32_t n) {
  static const char16_t symbols[] = u"\u10D0\u10D1\u10D2\u10D3\u10D4\u10D5\u10D6\u10F1\u10D7"  // 1-9
                                    u"\u10D8\u10D9\u10DA\u10DB\u10DC\u10F2\u10DD\u10DE\u10DF"  // 10-90
                                    u"\u10E0\u10E1\u10E2\u10F3\u10E4\u10E5\u10E6\u10E7\u10E8"  // 100-900
                                    u"\u10E9\u10EA\u10EB\u10EC\u10ED\u10EE\u10F4\u10EF\u10F0"  // 1000-9000
                                    u"\u10F5";                                                   // 10000
  tool::ustring out;
  // The sign for ten thousand sits after the 36 regular symbols and is added at most once, which
  // is why the range ends at 19999.
  if (n >= 10000) (void)out.append(symbols[36]);
  (void)out.append(additive(n % 10000, symbols, 4).chars());
  return out;
}

}  // namespace

// Tests two ranges of style codes, so it depends on the order of the constants; a style inserted
// between the end points counts as numeric.
bool is_numeric_counter_style(int32_t type) {
  return (type >= counter_decimal && type <= counter_index) ||
         (type >= counter_decimal_leading_zero && type <= counter_georgian);
}

tool::ustring counter_text(int32_t type, int32_t n) {
  // A `break` leads to the decimal fallback after the switch: upper roman 4000 prints "4000" and
  // lower alpha 0 prints "0". The bullet styles ignore n.
  switch (type) {
    case counter_none:
    case counter_tree_line: return tool::ustring();
    case counter_disc: return tool::ustring(u"\u2022");
    case counter_circle: return tool::ustring(u"\u25E6");
    case counter_square: return tool::ustring(u"\u25AA");
    case counter_lower_roman:
    case counter_upper_roman:
      if (n < 1 || n > max_roman) break;
      return roman(n, type == counter_upper_roman);
    case counter_lower_alpha:
    case counter_upper_alpha:
      if (n < 1) break;
      return alphabetic(n, type == counter_upper_alpha ? upper_latin : lower_latin, 26);
    case counter_lower_greek:
      if (n < 1) break;
      return alphabetic(n, lower_greek, 24);
    case counter_decimal_leading_zero: return decimal(n, 2);
    case counter_armenian:
      if (n < 1 || n > max_armenian) break;
      return armenian(n);
    case counter_georgian:
      if (n < 1 || n > max_georgian) break;
      return georgian(n);
    default: break;
  }
  return decimal(n, 1);
}

}  // namespace html
