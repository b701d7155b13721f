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
  // Over bare pointers: the slice's checked steps cost more than the
  // digits themselves in long coordinate lists.
  const char16_t* p = text.begin();
  const char16_t* const end = text.end();
  while (p < end && is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == u'+' || *p == u'-')) negative = *p++ == u'-';

  uint64_t mantissa = 0;
  int kept = 0;
  int exponent = 0;
  bool digits = false;
  for (; p < end && is_digit(*p); ++p) {
    const int d = *p - u'0';
    digits = true;
    if (kept < max_mantissa_digits) {
      if (mantissa || d) ++kept;
      mantissa = mantissa * 10 + uint64_t(d);
    } else {
      ++exponent;
    }
  }
  if (p < end && *p == u'.') {
    if (end - p == 1) {
      ++p;  // a final "." is consumed and ignored
    } else if (p[1] != u'.') {
      for (++p; p < end && is_digit(*p); ++p) {
        const int d = *p - u'0';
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

  if (p < end && (*p == u'e' || *p == u'E')) {
    const char16_t* e = p + 1;
    bool exponent_negative = false;
    if (e < end && (*e == u'+' || *e == u'-')) exponent_negative = *e++ == u'-';
    if (e < end && is_digit(*e)) {
      int value = 0;
      for (; e < end && is_digit(*e); ++e) {
        const int d = *e - u'0';
        if (value < 100000) value = value * 10 + d;
      }
      exponent += exponent_negative ? -value : value;
      p = e;
    }
    // Without exponent digits the "e" (and its sign) stay unread.
  }
  text = wchars(p, int32_t(end - p));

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
