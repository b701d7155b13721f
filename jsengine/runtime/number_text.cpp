/*
 * Converts doubles to text and text to numbers for the script engine. Formatting goes through
 * format_number, which picks a fast integer path, exact big-number arithmetic for fractions in
 * other radices, or a decimal digit string plus exponent that is rounded as text and then laid
 * out. Decimal helpers share one convention: digits d1d2... with exponent n stand for 0.d1d2...
 * times 10^n. Parsing goes through parse_number, which finds radix, digits and suffix, copies the
 * characters without separators into a buffer, and hands that to parse_digits_to_double or to the
 * runtime's big-number operations.
 */
#include "jsengine/runtime/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/bignum/numeric_operations.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

// Indexed by digit value, so the order must stay the inverse of digit_value. Output uses lower
// case, while digit_value accepts both cases.
const char radix_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// In these radices a digit is a whole number of bits (1 to 5), which lets parse_digits_to_double
// gather bits exactly instead of multiplying.
bool is_power_of_two_radix(int radix) { return radix == 2 || radix == 4 || radix == 8 || radix == 16 || radix == 32; }

// A small unsigned big number of 32-bit limbs, least significant first, for
// exact radix conversion of doubles (at most 1077 bits plus a radix factor).
struct small_bignum {
  // 40 limbs are 1280 bits. The largest value in use is a remainder below 2^1076 times a radix of
  // at most 36, under 1082 bits, so there is slack.
  static constexpr int capacity = 40;
  uint32_t limb[capacity];
  // Limbs at and above `length` are uninitialised and must not be read. The top limb in use is
  // nonzero, and zero is length 0; compare and is_zero depend on this, so operations that can
  // clear top limbs end in trim.
  int length = 0;

  void set(uint64_t v) {
    length = 0;
    while (v) {
      limb[length++] = static_cast<uint32_t>(v);
      v >>= 32;
    }
  }
  bool is_zero() const { return length == 0; }
  void trim() {
    while (length > 0 && limb[length - 1] == 0) length--;
  }
  // Each limb is widened to 64 bits, so the part crossing a limb boundary lands in the next output
  // limb. A shift by 35 moves one whole limb (words = 1) and 3 bits (rest = 3). The two spare
  // output limbs take the spill of the topmost limb.
  void shift_left(int bits) {
    if (is_zero()) return;
    const int words = bits / 32, rest = bits % 32;
    uint32_t out[capacity + 2] = {};
    for (int i = 0; i < length; i++) {
      const uint64_t v = static_cast<uint64_t>(limb[i]) << rest;
      out[i + words] |= static_cast<uint32_t>(v);
      out[i + words + 1] |= static_cast<uint32_t>(v >> 32);
    }
    length = length + words + 1;
    if (length > capacity) length = capacity;  // callers stay far below
    std::memcpy(limb, out, sizeof(uint32_t) * static_cast<size_t>(length));
    trim();
  }
  // The product of two 32-bit values plus a 32-bit carry cannot exceed 64 bits, so no intermediate
  // overflows.
  void multiply(uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < length; i++) {
      const uint64_t v = static_cast<uint64_t>(limb[i]) * m + carry;
      limb[i] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry && length < capacity) limb[length++] = static_cast<uint32_t>(carry);
  }
  // Divides in place; returns the remainder.
  uint32_t divide(uint32_t d) {
    // Long division from the top limb down. `rest` stays below d, so each partial quotient fits in
    // 32 bits.
    uint64_t rest = 0;
    for (int i = length - 1; i >= 0; i--) {
      const uint64_t v = (rest << 32) | limb[i];
      limb[i] = static_cast<uint32_t>(v / d);
      rest = v % d;
    }
    trim();
    return static_cast<uint32_t>(rest);
  }
  // Bits at and above `bits` are returned (as a small value) and cleared.
  uint32_t take_high(int bits) {
    // Extracts the next fraction digit in format_radix: the remainder was below 2^bits before
    // being multiplied by the radix, so the part above is below the radix. It has at most six bits
    // and therefore spans at most two limbs.
    const int word = bits / 32, rest = bits % 32;
    uint64_t high = 0;
    for (int i = length - 1; i >= word; i--) {
      uint64_t part = limb[i];
      if (i == word) part >>= rest;
      else part <<= (32 * (i - word) - rest);
      high |= part;
      if (i > word) limb[i] = 0;
    }
    if (word < length) limb[word] &= rest ? ((1u << rest) - 1) : 0;
    trim();
    return static_cast<uint32_t>(high);
  }
  friend int compare(const small_bignum& a, const small_bignum& b) {
    // A longer number is larger only because leading zero limbs are trimmed.
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    for (int i = a.length - 1; i >= 0; i--) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }
  // this = a - b (a >= b).
  void set_difference(const small_bignum& a, const small_bignum& b) {
    // Limbs of b beyond its length count as zero. With a >= b the last borrow is 0; format_radix
    // meets this because the remainder left by take_high is below the denominator.
    int64_t borrow = 0;
    length = a.length;
    for (int i = 0; i < a.length; i++) {
      int64_t v = static_cast<int64_t>(a.limb[i]) - (i < b.length ? b.limb[i] : 0) - borrow;
      borrow = v < 0;
      if (v < 0) v += int64_t{1} << 32;
      limb[i] = static_cast<uint32_t>(v);
    }
    trim();
  }
};

// `end` is one past the last character. Needed because repeated division yields the least
// significant digit first.
void reverse(char* begin, char* end) {
  while (begin < --end) {
    const char c = *begin;
    *begin++ = *end;
    *end = c;
  }
}

// Digits of the integer `n` in `radix` (most significant first).
int bignum_to_radix(char* out, small_bignum n, int radix) {
  // `n` is passed by value since the divisions consume it. No terminator is written; callers use
  // the returned length. Zero needs its own case, as the loop would produce no digit.
  if (n.is_zero()) {
    out[0] = '0';
    return 1;
  }
  int length = 0;
  while (!n.is_zero()) out[length++] = radix_digits[n.divide(static_cast<uint32_t>(radix))];
  reverse(out, out + length);
  return length;
}

// Adds one unit at the last digit of `digits` (radix `radix`); true on carry
// out of the first digit.
bool increment_digits(char* digits, int length, int radix) {
  // "199" in radix 10 becomes "200" and returns false. "99" becomes "00" and returns true, leaving
  // the caller to account for the extra leading 1.
  for (int i = length - 1; i >= 0; i--) {
    const int d = digit_value(static_cast<unsigned char>(digits[i])) + 1;
    if (d < radix) {
      digits[i] = radix_digits[d];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// A double in a radix other than 10: the exact integer part, then the
// shortest fraction digits that read back to the same double.
int format_radix(char* out, double x, int radix) {
  char* p = out;
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  // Splits x into mantissa * 2^e2 with an integer mantissa. Normal numbers get the hidden bit 2^52
  // and exponent biased - 1023 - 52; subnormals have no hidden bit and the fixed exponent -1074.
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int e2;
  if (biased == 0) {
    e2 = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    e2 = biased - 1075;
  }
  // Without negative powers of two the value is an integer, so the shifted mantissa is converted
  // exactly and no fraction is needed.
  if (e2 >= 0) {
    small_bignum n;
    n.set(mantissa);
    n.shift_left(e2);
    p += bignum_to_radix(p, n, radix);
    *p = '\0';
    return static_cast<int>(p - out);
  }
  const int k = -e2;
  // From k = 64 on, the shift would be undefined, and since the mantissa is below 2^53 the integer
  // part is zero anyway.
  const uint64_t integer = k < 64 ? mantissa >> k : 0;
  const uint64_t fraction = k < 64 ? mantissa & ((uint64_t{1} << k) - 1) : mantissa;
  char integer_text[72];
  int integer_length = 0;
  {
    small_bignum n;
    n.set(integer);
    integer_length = bignum_to_radix(integer_text, n, radix);
  }
  char fraction_text[max_radix_fraction_digits + 1];
  int fraction_length = 0;
  bool carry = false;
  if (fraction) {
    // Everything in units of 2^(e2 - 2): the remainder R of the fraction out
    // of D, and the distances to the neighbouring doubles' midpoints.
    const int scale = k + 2;
    small_bignum remainder, high, low, denominator, gap;
    remainder.set(fraction);
    remainder.shift_left(2);
    denominator.set(1);
    denominator.shift_left(scale);
    // Half the spacing to the next double, 2^(e2 - 1), is 2 of these units.
    high.set(2);
    // At a power of two the doubles below are twice as dense, so the lower midpoint is only 1 unit
    // away. The smallest normal number (biased 1) is excluded, because the subnormals below it
    // have the same spacing.
    low.set(mantissa == (uint64_t{1} << 52) && biased > 1 ? 1 : 2);
    // A value exactly on a midpoint reads back to the neighbour with the even mantissa, so the
    // bounds themselves are acceptable when this mantissa is even.
    const bool even = (mantissa & 1) == 0;
    while (fraction_length < max_radix_fraction_digits) {
      // Scaling the remainder and both tolerances together keeps them comparable while one digit
      // at a time is split off. For 0.5 in radix 2: k = 53, scale = 55, remainder 2^54 doubles to
      // 2^55, so the digit is 1 and the remainder 0, which is within `low`; the loop stops with
      // "0.1".
      remainder.multiply(static_cast<uint32_t>(radix));
      high.multiply(static_cast<uint32_t>(radix));
      low.multiply(static_cast<uint32_t>(radix));
      const uint32_t digit = remainder.take_high(scale);
      fraction_text[fraction_length++] = radix_digits[digit];
      gap.set_difference(denominator, remainder);
      const int c_low = compare(remainder, low);
      const int c_high = compare(gap, high);
      // `down_ok` means the digits so far, cut off here, read back to x; `up_ok` means the same
      // with the last digit raised by one. As long as neither holds, another digit is needed.
      const bool down_ok = c_low < 0 || (c_low == 0 && even);
      const bool up_ok = c_high < 0 || (c_high == 0 && even);
      if (!down_ok && !up_ok) continue;
      bool round_up = up_ok;
      if (down_ok && up_ok) {
        const int c = compare(remainder, gap);  // R against D - R
        round_up = c >= 0;                      // an exact tie picks the larger
      }
      if (round_up) carry = increment_digits(fraction_text, fraction_length, radix);
      break;
    }
    while (fraction_length > 0 && fraction_text[fraction_length - 1] == '0') fraction_length--;
  }
  // A carry out of the fraction means every fraction digit rolled over to '0' and was stripped, so
  // the result is the integer part plus one with no point.
  if (carry) {
    small_bignum n;
    n.set(integer + 1);
    integer_length = bignum_to_radix(integer_text, n, radix);
  }
  std::memcpy(p, integer_text, static_cast<size_t>(integer_length));
  p += integer_length;
  if (fraction_length > 0) {
    *p++ = '.';
    std::memcpy(p, fraction_text, static_cast<size_t>(fraction_length));
    p += fraction_length;
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

// Lays out k digits with decimal exponent n: fixed when 0 < n <= limit or
// -5 <= n <= 0, else exponential.
int layout_digits(char* out, bool negative, const char* digits, int k, int n, int limit, bool force_exponential) {
  // With limit 21, digits "123" give "1.23" for n = 1, "12300" for n = 5, "0.0123" for n = -1 and
  // "1.23e+21" for n = 22. The smallest power of ten in fixed form is 0.000001 (n = -5); 1e-7 goes
  // exponential.
  char* p = out;
  if (negative) *p++ = '-';
  if (!force_exponential && n > 0 && n <= limit) {
    if (k > n) {
      std::memcpy(p, digits, static_cast<size_t>(n));
      p += n;
      *p++ = '.';
      std::memcpy(p, digits + n, static_cast<size_t>(k - n));
      p += k - n;
    } else {
      std::memcpy(p, digits, static_cast<size_t>(k));
      p += k;
      for (int i = k; i < n; i++) *p++ = '0';
    }
  } else if (!force_exponential && n >= -5 && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -n; i++) *p++ = '0';
    std::memcpy(p, digits, static_cast<size_t>(k));
    p += k;
  } else {
    *p++ = digits[0];
    if (k > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<size_t>(k - 1));
      p += k - 1;
    }
    *p++ = 'e';
    // Just the plus sign is added here, since int64_to_radix_text writes the minus itself. The
    // printed exponent is n - 1 because one digit stands before the point.
    if (n - 1 >= 0) *p++ = '+';
    p += int64_to_radix_text(p, n - 1, 10);
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

// The exact decimal digits of |x| > 0 (at most 767 significant digits), with
// trailing zeros removed.
int exact_digits(char* digits, int* exponent, double x) {
  // 770 decimals give 771 significant digits, more than a double can have, so the C library has
  // nothing to round. `digits` must have room for all 771, as they are stored before the trailing
  // zeros are dropped.
  char text[800];
  std::snprintf(text, sizeof text, "%.*e", 770, std::fabs(x));
  int k = 0;
  const char* s = text;
  for (; *s && *s != 'e'; s++) {
    if (*s != '.') digits[k++] = *s;
  }
  *exponent = std::atoi(s + 1) + 1;
  while (k > 1 && digits[k - 1] == '0') k--;
  return k;
}

// Rounds exact digits to `count` digits, half up (exact ties go up).
int round_digits(char* digits, int k, int* exponent, int count) {
  // Padding writes up to `count` characters, so the buffer must be that large even when k is
  // small.
  if (k <= count) {
    for (int i = k; i < count; i++) digits[i] = '0';
    return count;
  }
  // Looking at one digit is enough for half-up rounding, provided the digits were not already
  // rounded up to a tie; exponential_digits guards against that case.
  const bool up = digits[count] >= '5';
  if (up && increment_digits(digits, count, 10)) {
    digits[0] = '1';  // 99.9 -> 100: one more decimal place
    for (int i = 1; i < count; i++) digits[i] = '0';
    (*exponent)++;
  }
  return count;
}

}  // namespace

// Characters that are no digit, the terminating NUL included, give 36. That fails `< radix` for
// every radix up to 36, so scanning loops stop without a separate end test.
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

int int64_to_radix_text(char* out, int64_t n, int radix) {
  char* p = out;
  uint64_t u = static_cast<uint64_t>(n);
  if (n < 0) {
    *p++ = '-';
    // Negating in unsigned arithmetic also works for the most negative int64_t, whose magnitude
    // does not fit in int64_t.
    u = 0 - u;
  }
  char* start = p;
  // Runs at least once, so zero is written as "0".
  do {
    *p++ = radix_digits[u % static_cast<uint64_t>(radix)];
    u /= static_cast<uint64_t>(radix);
  } while (u);
  reverse(start, p);
  *p = '\0';
  return static_cast<int>(p - out);
}

int exponential_digits(char* digits, int* exponent, double x, int count) {
  // Fast path: 20 more digits than needed, correctly rounded by the C
  // library, decide the half-up rounding unless they sit on a tie boundary
  // ("5000..." or "4999...", which the library's own rounding may have made).
  if (count <= 100) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*e", count + 19, std::fabs(x));
    char wide[130];
    int k = 0;
    const char* s = text;
    for (; *s && *s != 'e'; s++) {
      if (*s != '.') wide[k++] = *s;
    }
    // For 2.5 to one digit the tail is "5000...", a possible tie, so the exact path decides and
    // gives 3. For 1.005 to three digits the double is 1.00499999999999989..., whose tail leaves
    // the run of nines within the 20 extra digits, so the fast path may round it down to 1.00.
    bool boundary = wide[count] == '5' || wide[count] == '4';
    for (int i = count + 1; boundary && i < k; i++) boundary = wide[i] == (wide[count] == '5' ? '0' : '9');
    if (!boundary) {
      int n = std::atoi(s + 1) + 1;
      const int length = round_digits(wide, k, &n, count);
      std::memcpy(digits, wide, static_cast<size_t>(length));
      *exponent = n;
      return length;
    }
  }
  // Reached for possible ties, and for a count of 101, which format_number asks for when
  // exponential form has 100 fraction digits.
  char exact[800];
  int n;
  const int k = exact_digits(exact, &n, x);
  const int length = round_digits(exact, k, &n, count);
  std::memcpy(digits, exact, static_cast<size_t>(length));
  *exponent = n;
  return length;
}

int shortest_digits(char* digits, int* exponent, double x, int count) {
  if (count > 0) return exponential_digits(digits, exponent, x, count);
  // The shortest correctly rounded digits (exact, not a search over printf).
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
  *result.ptr = '\0';
  // 0.1 arrives as "1e-01", giving the digit "1" and exponent -1 + 1 = 0.
  int k = 0;
  const char* s = text;
  for (; *s && *s != 'e'; s++) {
    if (*s != '.') digits[k++] = *s;
  }
  *exponent = std::atoi(s + 1) + 1;
  return k;
}

// `out` must hold number_text_size characters. The low two bits of `mode` select free, fixed or
// precision layout, and format_exponential is a separate flag on top. `radix` matters in free mode
// without that flag; the other modes produce decimal digits.
int format_number(char* out, double x, int radix, int precision, int mode) {
  if (std::isnan(x)) return std::snprintf(out, number_text_size, "NaN");
  if (std::isinf(x)) return std::snprintf(out, number_text_size, x < 0 ? "-Infinity" : "Infinity");
  if (radix < 2 || radix > 36) radix = 10;
  const bool negative = x < 0;  // -0 prints as 0
  const bool force_exponential = mode & format_exponential;
  const int base_mode = mode & 3;
  if (base_mode == format_fixed && !force_exponential) {
    if (precision < 0) precision = 0;
    if (precision > 100) precision = 100;
    if (x == 0) {
      char* p = out;
      *p++ = '0';
      if (precision > 0) {
        *p++ = '.';
        for (int i = 0; i < precision; i++) *p++ = '0';
      }
      *p = '\0';
      return static_cast<int>(p - out);
    }
    // Round the exact value at 10^-precision, ties away from zero.
    char digits[900];
    // The 900 characters cover both the 771 exact digits and the zero padding: at most 309 integer
    // digits plus 100 decimals.
    int n;
    int k = exact_digits(digits, &n, x);
    // With precision 1, 0.05 has n = -1 and keep = 0: the rounding point lies just before its
    // first digit 5, so it rounds up to the single digit "1" with n = 0 and prints "0.1". 0.04
    // becomes "0.0", and a negative `keep` is always too small to round up.
    const int keep = n + precision;  // digits left of the rounding point
    char* p = out;
    if (keep < 0 || (keep == 0 && digits[0] < '5')) {
      k = 0;
      n = 0;
    } else if (keep == 0) {
      digits[0] = '1';
      k = 1;
      n++;
    } else {
      k = round_digits(digits, k, &n, keep);
      // A carry lengthens the integer part, so one more digit is needed to keep the decimals. 9.96
      // with precision 1 rounds "99" to "10" with n = 2, and the padding to "100" gives "10.0".
      if (k < n + precision) k = round_digits(digits, k, &n, n + precision);
    }
    bool any = false;
    for (int i = 0; i < k; i++) any |= digits[i] != '0';
    if (negative && any) *p++ = '-';
    // Integer part.
    if (n <= 0) {
      *p++ = '0';
    } else {
      for (int i = 0; i < n; i++) *p++ = i < k ? digits[i] : '0';
    }
    if (precision > 0) {
      *p++ = '.';
      for (int i = 0; i < precision; i++) {
        const int position = n + i;  // index into digits
        *p++ = position >= 0 && position < k ? digits[position] : '0';
      }
    }
    *p = '\0';
    return static_cast<int>(p - out);
  }
  if (base_mode == format_free && !force_exponential) {
    if (radix != 10) {
      // Integers below 2^53 in magnitude convert to int64_t exactly and need no digit search. -0
      // becomes integer 0 here and loses its sign.
      if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0) {
        return int64_to_radix_text(out, static_cast<int64_t>(x), radix);
      }
      return format_radix(out, x, radix);
    }
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0) {
      return int64_to_radix_text(out, static_cast<int64_t>(x), 10);
    }
  }
  // Zero has no leading nonzero digit for the digit generators to work from, so its digits are
  // made by hand with n = 1. Precision 3 yields "0.00".
  if (x == 0) {
    const int count = base_mode == format_precision ? (precision < 1 ? 1 : precision > 100 ? 100 : precision) : 1;
    char zeros[104];
    for (int i = 0; i < count; i++) zeros[i] = '0';
    return layout_digits(out, false, zeros, count, 1, base_mode == format_precision ? count : 21,
                         force_exponential);
  }
  char digits[900];
  int n;
  int k;
  // In free mode 1e20 (n = 21) is still written out with zeros, while 1e21 (n = 22) becomes
  // "1e+21".
  int limit = 21;
  if (base_mode == format_precision) {
    if (precision < 1) precision = 1;
    if (precision > 100) precision = 100;
    k = exponential_digits(digits, &n, x, precision);
    // Integers with more digits than the precision go exponential: 123456 with precision 2 has n =
    // 6 and gives "1.2e+5".
    limit = precision;
  } else if (base_mode == format_fixed) {
    // Fixed digits in exponential form: precision digits after the point.
    if (precision < 0) precision = 0;
    if (precision > 100) precision = 100;
    k = exponential_digits(digits, &n, x, precision + 1);
  } else {
    k = shortest_digits(digits, &n, x, 0);
  }
  return layout_digits(out, negative, digits, k, n, limit, force_exponential);
}

script_value number_to_string_value(JSContext* ctx, double x, int radix, int precision, int mode) {
  char text[number_text_size];
  const int length = format_number(text, x, radix, precision, mode);
  return string_from_latin1(ctx, text, static_cast<size_t>(length));
}

// Returns a count of bytes, not characters, so callers can add it to the pointer. `text` must be
// NUL-terminated.
int skip_spaces(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* start = p;
  for (;;) {
    const uint8_t c = *p;
    if (c == ' ' || (c >= 9 && c <= 13)) {
      p++;
      continue;
    }
    if (c < 0x80) break;
    // Counting the bytes up to the terminator keeps the decoder from being offered bytes beyond
    // the end of the string.
    size_t available = 0;
    while (available < 6 && p[available]) available++;
    const uint8_t* next;
    const int cp = utf8_get_code_point(p, available, &next);
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
        cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF) {
      p = next;
      continue;
    }
    break;
  }
  return static_cast<int>(p - start);
}

namespace {

// The value of decimal text too large or too small for a double: +-Infinity
// when its magnitude is above 1, else +-0.
double out_of_range_double(const char* p) {
  // Called once std::from_chars has reported out of range, so only the side matters: "1e400" has
  // magnitude 1 + 400 and gives infinity, while "0.001e-400" has -2 - 400 and gives zero.
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  int64_t magnitude = 0;  // the decimal exponent of the leading digit, plus 1
  bool seen_digit = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (*p != '0') seen_digit = true;
    if (seen_digit) magnitude++;
  }
  if (*p == '.') {
    for (p++; *p >= '0' && *p <= '9'; p++) {
      if (*p != '0') seen_digit = true;
      if (!seen_digit) magnitude--;
    }
  }
  if (*p == 'e' || *p == 'E') {
    p++;
    const bool negative_exponent = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int64_t exponent = 0;
    // The cap at 2^40 keeps an arbitrarily long exponent from overflowing int64_t without changing
    // its sign.
    for (; *p >= '0' && *p <= '9'; p++) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 40);
    magnitude += negative_exponent ? -exponent : exponent;
  }
  const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

// Expects NUL-terminated digits with an optional "-", no "+" and no separators, which is how
// parse_number fills its buffer. In radices other than 10 reading stops at the first character
// that is not a digit.
double parse_digits_to_double(const char* digits, int radix, bool has_fraction_or_exponent) {
  const char* p = digits;
  const bool negative = *p == '-';
  if (radix == 10) {
    // Correctly rounded, locale independent; covers long integers too.
    double d = 0;
    const auto [end, error] = std::from_chars(p, p + std::strlen(p), d, std::chars_format::general);
    (void)end;
    if (error == std::errc::result_out_of_range) return out_of_range_double(p);
    return d;
  }
  (void)has_fraction_or_exponent;
  if (negative) p++;
  while (*p == '0') p++;
  if (is_power_of_two_radix(radix)) {
    // Exact: gather the bits, keep a sticky bit, round half to even once.
    const int bits_per_digit = radix == 2 ? 1 : radix == 4 ? 2 : radix == 8 ? 3 : radix == 16 ? 4 : 5;
    // `m` holds the leading 64 bits, `extra_bits` counts the bits that no longer fit, and `sticky`
    // records whether one of those was 1. The value is m * 2^extra_bits plus the lost bits.
    uint64_t m = 0;
    int extra_bits = 0;
    bool sticky = false;
    for (; digit_value(static_cast<unsigned char>(*p)) < radix; p++) {
      const uint64_t d = static_cast<uint64_t>(digit_value(static_cast<unsigned char>(*p)));
      // True while the top bits are clear, so a whole digit can be shifted in without losing
      // anything.
      if ((m >> (64 - bits_per_digit)) == 0) {
        m = (m << bits_per_digit) | d;
      } else {
        // Shift the digit in, keeping the overflow bits as sticky.
        const int room = __builtin_clzll(m);
        if (room > 0) {
          // Here fewer free bits remain than a digit needs. Sixteen hex digits starting with 1
          // fill 61 bits, so room is 3: the next digit gives its top three bits to m, its lowest
          // bit to `sticky`, and extra_bits grows by 1.
          const int take = room;
          m = (m << take) | (d >> (bits_per_digit - take));
          sticky |= (d & ((uint64_t{1} << (bits_per_digit - take)) - 1)) != 0;
          extra_bits += bits_per_digit - take;
        } else {
          sticky |= d != 0;
          extra_bits += bits_per_digit;
        }
      }
    }
    if (m == 0) return negative ? -0.0 : 0.0;
    const int top = 63 - __builtin_clzll(m);
    double result;
    if (top < 53) {
      result = static_cast<double>(m);
    } else {
      // Reduces m to 53 bits. For 2^53 + 1, drop is 1 and the cut-off bit is exactly half; `kept`
      // is even and nothing is sticky, so it rounds to 2^53. Lost nonzero bits turn an apparent
      // tie into "above half". Should kept++ reach 2^53, that is still exact as a double.
      const int drop = top - 52;
      uint64_t kept = m >> drop;
      const uint64_t rest = m & ((uint64_t{1} << drop) - 1);
      const uint64_t half = uint64_t{1} << (drop - 1);
      if (rest > half || (rest == half && (sticky || (kept & 1))) ) kept++;
      result = std::ldexp(static_cast<double>(kept), drop);
    }
    // Scaling up by a power of two adds no second rounding; values too large become infinity.
    result = std::ldexp(result, extra_bits);
    return negative ? -result : result;
  }
  // Chosen so that m * radix + digit cannot overflow for m <= limit. Once m exceeds it, m stops
  // changing, so the remaining digits are just counted and made up for by the power of the radix
  // below.
  const uint64_t limit = (UINT64_MAX - static_cast<uint64_t>(radix)) / static_cast<uint64_t>(radix);
  uint64_t m = 0;
  int extra_digits = 0;
  for (; digit_value(static_cast<unsigned char>(*p)) < radix; p++) {
    if (m <= limit) {
      m = m * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_value(static_cast<unsigned char>(*p)));
    } else {
      extra_digits++;
    }
  }
  double result = static_cast<double>(m);
  if (extra_digits) result *= std::pow(radix, extra_digits);
  return negative ? -result : result;
}

namespace {

bool is_digit_of(int c, int radix) { return digit_value(c) < radix; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Radix 0 means detect it from the prefix, with 10 as default. Text that is no number gives NaN
// and a failed allocation gives the exception marker; `end`, when given, receives the position
// where reading stopped. `exponent` is passed on to the big-number operations and is otherwise 0.
script_value parse_number(JSContext* ctx, const char* text, const char** end, int radix, int flags,
                          int64_t* exponent) {
  const char* p = text;
  bool negative = false;
  bool has_sign = false;
  bool separators = flags & parse_separators;
  bool legacy = false;
  bool has_fraction = false, has_exponent = false;
  const int default_type = flags & parse_type_mask;
  // Stays NaN on the paths below that set `done` without a value or break out of the type switch
  // early.
  script_value result = value_nan;
  if (exponent) *exponent = 0;

  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    has_sign = true;
    p++;
  }
  // Without parse_prefix_after_sign, "-0x10" is read in radix 10 as -0 and stops at the "x".
  const bool detect_prefix = !has_sign || (flags & parse_prefix_after_sign);
  if (p[0] == '0' && detect_prefix) {
    const int next = p[1];
    if ((next == 'x' || next == 'X') && (radix == 0 || radix == 16)) {
      p += 2;
      radix = 16;
    } else if ((next == 'o' || next == 'O') && radix == 0 && (flags & parse_radix_prefixes)) {
      p += 2;
      radix = 8;
    } else if ((next == 'b' || next == 'B') && radix == 0 && (flags & parse_radix_prefixes)) {
      p += 2;
      radix = 2;
    } else if (next >= '0' && next <= '9' && radix == 0 && (flags & parse_legacy_octal)) {
      separators = false;
      legacy = true;
      // "017" has octal digits throughout and is read in radix 8 as 15, whereas "018" contains an
      // 8 and is read as decimal 18.
      const char* q = p + 1;
      while (*q >= '0' && *q <= '7') q++;
      if (*q == '8' || *q == '9') {
        radix = 10;
      } else {
        radix = 8;
        p++;
      }
    } else if (radix == 0) {
      radix = 10;
    }
    if (p != text + (has_sign ? 1 : 0) && !legacy && !is_digit_of(static_cast<unsigned char>(*p), radix)) {
      // A prefix must be followed by a digit of its radix.
      if (end) *end = p;
      return value_nan;
    }
  } else if (p[0] != '0') {
    if (!(flags & parse_integer_only) && default_type != parse_type_bigint && default_type != parse_type_bigdecimal &&
        std::strncmp(p, "Infinity", 8) == 0) {
      p += 8;
      if (end) *end = p;
      if (default_type == parse_type_bigfloat) {
        return ctx->rt->big_float_operations.from_string(ctx, negative ? "-Infinity" : "Infinity", 10, flags,
                                                         exponent);
      }
      return value_from_float64(negative ? -INFINITY : INFINITY);
    }
    if (radix == 0) radix = 10;
  } else if (radix == 0) {
    radix = 10;  // a signed "0..." without prefix detection
  }

  const char* digits_start = p;
  // Advances p over digits and reports whether it moved. A separator counts only between two
  // digits, so "1__0" and "1_" both stop at the first underscore.
  auto scan_digits = [&](int scan_radix) {
    const char* first = p;
    for (;;) {
      const int c = static_cast<unsigned char>(*p);
      if (is_digit_of(c, scan_radix)) {
        p++;
        continue;
      }
      if (c == '_' && separators && p > first && is_digit_of(static_cast<unsigned char>(p[1]), scan_radix)) {
        // No separator right after a single leading "0" in radix 10.
        if (scan_radix == 10 && p - first == 1 && *first == '0' && first == digits_start) break;
        p++;
        continue;
      }
      break;
    }
    return p > first;
  };
  bool has_digits = scan_digits(radix);
  if (!(flags & parse_integer_only)) {
    // Accepts "5." and ".5" but not a lone point.
    if (*p == '.' && (has_digits || is_digit_of(static_cast<unsigned char>(p[1]), radix))) {
      p++;
      has_fraction = true;
      if (*p == '_') {
        if (end) *end = p;
        return value_nan;
      }
      has_digits |= scan_digits(radix);
    }
    if (has_digits) {
      const int c = *p;
      // "e" is itself a digit in radix 16, so the binary radices use "p" for the exponent.
      const bool exponent_letter = (radix == 10 && (c == 'e' || c == 'E')) ||
                                   ((radix == 2 || radix == 8 || radix == 16) && (c == 'p' || c == 'P'));
      if (exponent_letter) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        // The exponent is consumed only if a digit follows. For "1e+" p stays at the "e" and the
        // number read is 1.
        if (*q >= '0' && *q <= '9') {
          p = q;
          has_exponent = true;
          const char* saved = p;
          const bool saved_separators = separators;
          scan_digits(10);
          (void)saved;
          separators = saved_separators;
        }
      }
    }
  }
  if (!has_digits) {
    if (end) *end = digits_start;
    return value_nan;
  }

  // The number's characters without separators, "-" first when negative.
  const size_t length = static_cast<size_t>(p - digits_start);
  // The two extra characters are the sign and the terminator. Longer numbers use a heap buffer,
  // which each later return must release.
  char small_buffer[64];
  char* buffer = small_buffer;
  if (length + 2 > sizeof small_buffer) {
    buffer = static_cast<char*>(ctx_alloc(ctx, length + 2));
    if (!buffer) {
      if (end) *end = p;
      return value_exception;
    }
  }
  size_t n = 0;
  if (negative) buffer[n++] = '-';
  for (const char* q = digits_start; q < p; q++) {
    if (*q != '_') buffer[n++] = *q;
  }
  buffer[n] = '\0';

  const bool fraction_or_exponent = has_fraction || has_exponent;
  int type = -1;  // -1: decided below
  bool done = false;
  if (flags & parse_suffixes) {
    JSRuntime* rt = ctx->rt;
    // The runtime's suffix hook gets the first chance, before the built-in "n", "l" and "m". If it
    // declines, its changes to q are dropped and the built-in suffixes are tried.
    if (rt->number_suffix && is_letter(static_cast<unsigned char>(*p))) {
      script_value v;
      const char* q = p;
      if (rt->number_suffix(ctx, parse_digits_to_double(buffer, radix, fraction_or_exponent), &q, &v)) {
        result = v;
        p = q;
        done = true;
      }
    }
    if (!done) {
      if (*p == 'n') {
        // A BigInt literal is a plain integer: no fraction, exponent or
        // legacy leading zero. Nothing is read, so the caller refuses it.
        if (legacy || fraction_or_exponent) {
          if (buffer != small_buffer) rt_free(ctx->rt, buffer);
          if (end) *end = text;
          return value_nan;
        }
        type = parse_type_bigint;
        p++;
      } else if (*p == 'l') {
        type = parse_type_bigfloat;
        p++;
      } else if (*p == 'm') {
        type = parse_type_bigdecimal;
        p++;
      } else if (flags & parse_math_mode) {
        if (legacy) {
          done = true;  // NaN
        } else {
          // In math mode a plain integer without suffix becomes a BigInt, and a fraction or
          // exponent selects the default type.
          type = fraction_or_exponent ? default_type : parse_type_bigint;
        }
      } else if (fraction_or_exponent && radix != 10) {
        done = true;  // NaN
      } else {
        type = default_type;
      }
    }
  } else if (default_type == parse_type_number) {
    if (flags & parse_math_mode) {
      if (legacy) {
        done = true;
      } else {
        type = fraction_or_exponent ? parse_type_number : parse_type_bigint;
      }
    } else if (fraction_or_exponent && radix != 10) {
      done = true;
    } else {
      type = parse_type_number;
    }
  } else {
    type = default_type;
  }

  if (!done) {
    JSRuntime* rt = ctx->rt;
    switch (type) {
      case parse_type_number:
        result = value_from_number(parse_digits_to_double(buffer, radix, fraction_or_exponent));
        break;
      case parse_type_bigint:
        // Leaving the switch here keeps the NaN result while `end` still moves past the text that
        // was read.
        if (legacy || fraction_or_exponent) break;
        result = rt->big_int_operations.from_string(ctx, buffer, radix, flags, exponent);
        break;
      case parse_type_bigfloat:
        if (legacy) break;
        result = rt->big_float_operations.from_string(ctx, buffer, radix, flags, exponent);
        break;
      case parse_type_bigdecimal:
        if (radix != 10) break;
        result = rt->big_decimal_operations.from_string(ctx, buffer, radix, flags, exponent);
        break;
      default:
        break;
    }
  }
  if (buffer != small_buffer) rt_free(ctx->rt, buffer);
  if (end) *end = p;
  return result;
}

}  // namespace vjs
