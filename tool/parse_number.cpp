/*
 * Reads numbers from the front of a wide slice, moving its start past what was accepted. The
 * readers work directly on the caller's slice and keep a copy of its earlier position, which they
 * put back when no digit was found or an integer does not fit. Integers are gathered as an
 * unsigned magnitude and get their sign last; floating-point text is checked by hand, copied to
 * ASCII and converted by std::from_chars.
 */
#include "tool/parse_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "tool/unicode.h"

namespace tool {

namespace {

void skip_space(wchars& text) {
  while (!text.empty() && is_space(*text.start)) text.pop_front();
}

int digit_value(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than the radixes used here, so a character that is no digit ends the digit loop by the
  // same test as a digit that is too large.
  return 99;
}

bool is_hex_digit(char16_t c) { return digit_value(c) < 16; }

}  // namespace

bool parse_int(wchars& text, int32_t& out, int radix) {
  wchars original = text;
  bool negative = false;
  if (text.current() == '-') {
    negative = true;
    text.pop_front();
  } else if (text.current() == '+') {
    text.pop_front();
  }
  skip_space(text);
  if (radix == 0) {
    // The prefix counts only when a hexadecimal digit follows: "0x1F" gives 31, while "0xg" is
    // read as octal 0 and leaves "xg" in the slice.
    if (text.current() == '0' && (text[1] == 'x' || text[1] == 'X') && is_hex_digit(text[2])) {
      radix = 16;
      text = text.substr(2);
    } else {
      radix = text.current() == '0' ? 8 : 10;
    }
  } else if (radix == 16) {
    if (text.current() == '0' && (text[1] == 'x' || text[1] == 'X') && is_hex_digit(text[2])) text = text.substr(2);
  }
  // Magnitude limit: a decimal number must fit int32 with its sign; the
  // other radixes give a 32-bit pattern.
  const uint64_t limit = radix == 10 ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
  uint64_t acc = 0;
  int digits = 0;
  bool overflow = false;
  while (!text.empty()) {
    char16_t c = *text.start;
    // Radix 16 reads hexadecimal digits; any other radix decimal digits
    // below it.
    int d = radix == 16 ? digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : 99);
    if (d >= radix) break;
    acc = acc * uint64_t(radix) + uint64_t(d);
    if (acc > limit) {
      overflow = true;
      // Holding the value at the limit keeps the 64-bit product from wrapping however many digits
      // follow; the flag remembers that the number did not fit.
      acc = limit;
    }
    ++digits;
    text.pop_front();
  }
  if (!digits || overflow) {
    text = original;
    skip_space(text);
    return false;
  }
  // Negation is done unsigned because the magnitude 2147483648 has no positive int32_t: 0 -
  // 0x80000000 is 0x80000000 again, which is the smallest int32_t.
  uint32_t u = uint32_t(acc);
  out = int32_t(negative ? 0u - u : u);
  return true;
}

bool parse_int64(wchars& text, int64_t& out) {
  skip_space(text);
  wchars start = text;
  bool negative = false;
  if (text.current() == '-' || text.current() == '+') negative = text.pop_front() == '-';
  const uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  uint64_t acc = 0;
  int digits = 0;
  bool overflow = false;
  while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
    uint64_t d = uint64_t(*text.start - '0');
    // The test comes before the multiplication, which could wrap. For a positive number with acc
    // 922337203685477580, a next digit 7 just fits, since (limit - 7) / 10 equals acc; with 8 the
    // quotient is one less and the number is refused.
    if (acc > (limit - d) / 10) overflow = true;
    else acc = acc * 10 + d;
    ++digits;
    text.pop_front();
  }
  if (!digits || overflow) {
    text = start;
    return false;
  }
  out = negative ? int64_t(0ull - acc) : int64_t(acc);
  return true;
}

bool try_parse_double(wchars& text, double& out) {
  skip_space(text);
  wchars start = text;
  bool negative = false;
  if (text.current() == '-' || text.current() == '+') negative = text.pop_front() == '-';
  // The accepted text is copied as ASCII and converted exactly; exponents
  // beyond this only decide between infinity and zero.
  constexpr int exponent_limit = 100000;
  std::string number;
  int digits = 0;
  int64_t first_significant = -1;  // decimal position of the first non-zero digit
  int64_t point = 0;               // digits before the decimal point
  auto take_digits = [&](bool fraction) {
    while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
      if (first_significant < 0 && *text.start != '0') first_significant = digits;
      number.push_back(char(*text.start));
      ++digits;
      if (!fraction) ++point;
      text.pop_front();
    }
  };
  take_digits(false);
  if (text.current() == '.') {
    // A point at the very end is consumed, so "1." is read whole, but "1..5" gives 1 and leaves
    // "..5".
    if (text.size() == 1) {
      text.pop_front();
    } else if (text[1] != '.') {
      text.pop_front();
      number.push_back('.');
      take_digits(true);
    }
  }
  if (!digits) {
    text = start;
    return false;
  }
  int exponent = 0;
  if (text.current() == 'e' || text.current() == 'E') {
    wchars give_back = text;
    text.pop_front();
    bool exp_negative = false;
    if (text.current() == '-' || text.current() == '+') exp_negative = text.pop_front() == '-';
    if (!text.empty() && *text.start >= '0' && *text.start <= '9') {
      while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
        // Further exponent digits are consumed but no longer counted, so the value stays below
        // 1000000 and cannot overflow an int.
        if (exponent < exponent_limit) exponent = exponent * 10 + (*text.start - '0');
        text.pop_front();
      }
      if (exp_negative) exponent = -exponent;
    } else {
      text = give_back;
    }
  }
  double value = 0;
  if (first_significant >= 0) {  // a zero mantissa is zero whatever the exponent
    number.push_back('e');
    number += std::to_string(exponent);
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range: the position of the first significant digit tells
      // overflow (infinity) from underflow (zero).
      const int64_t magnitude = point - first_significant + exponent;
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
      value = 0;
    }
  }
  // The sign was kept out of the converted text, so it also applies to infinity and turns "-0"
  // into negative zero.
  out = negative ? -value : value;
  return true;
}

double parse_double(wchars& text, double default_value) {
  double v;
  return try_parse_double(text, v) ? v : default_value;
}

}  // namespace tool
