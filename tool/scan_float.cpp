#include "tool/scan_float.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "tool/unicode.h"

namespace tool {

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Significant digits kept in the mantissa; later ones only move the decimal
// exponent (integer part) or are dropped (fraction), so the mantissa never
// overflows and never loses its leading digits.
constexpr int max_mantissa_digits = 18;

// The powers of ten a double holds exactly.
constexpr int exact_powers = 22;
constexpr double powers_of_ten[exact_powers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

float scan_float(wchars& text, float default_value) {
  wchars s = text;
  while (!s.empty() && is_space(s.current())) s.pop_front();
  bool negative = false;
  if (!s.empty() && (s.current() == u'+' || s.current() == u'-')) negative = s.pop_front() == u'-';

  uint64_t mantissa = 0;
  int kept = 0;
  int exponent = 0;
  bool digits = false;
  while (!s.empty() && is_digit(s.current())) {
    int d = s.pop_front() - u'0';
    digits = true;
    if (kept < max_mantissa_digits) {
      if (mantissa || d) ++kept;
      mantissa = mantissa * 10 + uint64_t(d);
    } else {
      ++exponent;
    }
  }
  if (!s.empty() && s.current() == u'.') {
    if (s.size() == 1) {
      s.pop_front();  // a final "." is consumed and ignored
    } else if (s[1] != u'.') {
      s.pop_front();
      while (!s.empty() && is_digit(s.current())) {
        int d = s.pop_front() - u'0';
        digits = true;
        if (kept < max_mantissa_digits) {
          if (mantissa || d) ++kept;
          mantissa = mantissa * 10 + uint64_t(d);
          --exponent;
        }
      }
    }
  }
  if (!digits) return default_value;

  if (!s.empty() && (s.current() == u'e' || s.current() == u'E')) {
    wchars e = s;
    e.pop_front();
    bool exponent_negative = false;
    if (!e.empty() && (e.current() == u'+' || e.current() == u'-')) exponent_negative = e.pop_front() == u'-';
    if (!e.empty() && is_digit(e.current())) {
      int value = 0;
      while (!e.empty() && is_digit(e.current())) {
        int d = e.pop_front() - u'0';
        if (value < 100000) value = value * 10 + d;
      }
      exponent += exponent_negative ? -value : value;
      s = e;
    }
    // Without exponent digits the "e" (and its sign) stay unread.
  }
  text = s;

  const float sign = negative ? -1.0f : 1.0f;
  if (mantissa == 0) return sign * 0.0f;
  if (exponent > 1024) return sign * std::numeric_limits<float>::infinity();
  if (exponent < -1021) return sign * 0.0f;

  double value = double(mantissa);
  if (exponent >= -exact_powers && exponent <= exact_powers) {
    // One multiplication or division by an exact power of ten: the common
    // case of short numbers.
    value = exponent < 0 ? value / powers_of_ten[-exponent] : value * powers_of_ten[exponent];
  } else {
    // Binary powering: the powers 10, 100, 10^4, ... chosen by the bits of
    // the exponent's magnitude.
    double power = 10;
    for (unsigned bits = unsigned(exponent < 0 ? -exponent : exponent); bits; bits >>= 1, power *= power) {
      if (bits & 1) value = exponent < 0 ? value / power : value * power;
    }
  }
  if (std::isnan(value)) value = exponent < 0 ? 0 : std::numeric_limits<double>::infinity();
  if (value > double(FLT_MAX)) return sign * std::numeric_limits<float>::infinity();
  return sign * float(value);
}

}  // namespace tool
