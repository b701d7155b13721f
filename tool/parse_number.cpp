#include "tool/parse_number.h"

#include <cmath>
#include <limits>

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
  return 99;
}

bool is_hex_digit(char16_t c) { return digit_value(c) < 16; }

// 10^n for n >= 0 by repeated squaring.
double power_of_ten(int n) {
  double result = 1.0, base = 10.0;
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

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
  // Digits beyond what a double can tell apart only shift the exponent, so
  // a very long mantissa cannot overflow the accumulator.
  constexpr double mantissa_limit = 1e300;
  constexpr int exponent_limit = 100000;
  double acc = 0;
  int exponent = 0;
  int digits = 0;
  while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
    if (acc < mantissa_limit) acc = acc * 10 + (*text.start - '0');
    else if (exponent < exponent_limit) ++exponent;
    ++digits;
    text.pop_front();
  }
  if (text.current() == '.') {
    if (text.size() == 1) {
      text.pop_front();
    } else if (text[1] != '.') {
      text.pop_front();
      while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
        if (acc < mantissa_limit) {
          acc = acc * 10 + (*text.start - '0');
          --exponent;
        }
        ++digits;
        text.pop_front();
      }
    }
  }
  if (!digits) {
    text = start;
    return false;
  }
  if (text.current() == 'e' || text.current() == 'E') {
    wchars give_back = text;
    text.pop_front();
    bool exp_negative = false;
    if (text.current() == '-' || text.current() == '+') exp_negative = text.pop_front() == '-';
    if (!text.empty() && *text.start >= '0' && *text.start <= '9') {
      int written = 0;
      while (!text.empty() && *text.start >= '0' && *text.start <= '9') {
        if (written < exponent_limit) written = written * 10 + (*text.start - '0');
        text.pop_front();
      }
      exponent += exp_negative ? -written : written;
    } else {
      text = give_back;
    }
  }
  double value = acc;
  if (value != 0 && exponent != 0) {
    if (exponent > 0) {
      value = exponent > 400 ? std::numeric_limits<double>::infinity() : value * power_of_ten(exponent);
    } else {
      // Two steps so that results near the smallest doubles keep precision.
      int e = -exponent;
      if (e > 700) {
        value = 0;
      } else {
        if (e > 300) {
          value /= power_of_ten(300);
          e -= 300;
        }
        value /= power_of_ten(e);
      }
    }
  }
  out = negative ? -value : value;
  return true;
}

double parse_double(wchars& text, double default_value) {
  double v;
  return try_parse_double(text, v) ? v : default_value;
}

}  // namespace tool
