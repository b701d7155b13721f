/*
 * Turns engine values into strings and strings into doubles. Conversion to a string branches on
 * the value's tag: numbers are formatted into a stack buffer and copied into a new string, while
 * big numeric types go through operation tables held by the runtime. Parsing runs the other way,
 * trimming the text, copying it into an ASCII buffer and then trying Infinity, radix prefixes and
 * decimal in that order. A parse failure is reported as NaN through the out parameter, not through
 * the return value.
 */
#include "jsengine/conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsengine/atom.h"
#include "jsengine/exception.h"
#include "jsengine/gc.h"
#include "jsengine/runtime.h"
#include "jsengine/string.h"

namespace vjs {

namespace {

// The number text of radix 10: shortest digits that read back the same,
// positioned by the exponent rules of the language.
int format_number(char* out, double d) {
  if (std::isnan(d)) return std::snprintf(out, 32, "NaN");
  if (std::isinf(d)) return std::snprintf(out, 32, d < 0 ? "-Infinity" : "Infinity");
  // Negative zero also compares equal to 0, so it prints without a sign.
  if (d == 0) return std::snprintf(out, 32, "0");
  char* p = out;
  if (d < 0) {
    *p++ = '-';
    d = -d;
  }
  char sci[40];
  // With no precision given, to_chars emits the fewest digits that read back exactly. It writes no
  // terminator, and the scan and atoi below need one.
  const auto result = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  *result.ptr = '\0';
  char digits[24];
  int k = 0;
  const char* s = sci;
  for (; *s && *s != 'e'; s++) {
    if (*s != '.') digits[k++] = *s;
  }
  // The value equals 0.DIGITS times ten to the n. For 123.45 the scientific text is "1.2345e+02",
  // giving digits "12345", k = 5 and n = 3, which prints as "123.45".
  const int n = std::atoi(s + 1) + 1;  // decimal point position
  // Whole numbers are padded with zeros up to 21 digits: 1e20 has n = 21 and is written out, while
  // 1e21 has n = 22 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    std::memcpy(p, digits, k);
    p += k;
    for (int i = k; i < n; i++) *p++ = '0';
  } else if (0 < n && n <= 21) {
    std::memcpy(p, digits, n);
    p += n;
    *p++ = '.';
    std::memcpy(p, digits + n, k - n);
    p += k - n;
  } else if (-6 < n && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    // 0.00015 has digits "15" and n = -3, so three zeros follow the point.
    for (int i = 0; i < -n; i++) *p++ = '0';
    std::memcpy(p, digits, k);
    p += k;
  } else {
    *p++ = digits[0];
    if (k > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, k - 1);
      p += k - 1;
    }
    // The exponent counts from after the first digit, hence n - 1: 1.5e-7 has n = -6 and ends in
    // "e-7".
    p += std::snprintf(p, 8, "e%c%d", n - 1 < 0 ? '-' : '+', std::abs(n - 1));
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

bool is_space(uint32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

}  // namespace

script_value number_to_string(JSContext* ctx, double d) {
  char text[40];
  const int length = format_number(text, d);
  return string_from_latin1(ctx, text, static_cast<size_t>(length));
}

// FIXME: the complete number grammar (separators, radix suffixes) comes
// with the number parser; this covers the decimal, hexadecimal, octal,
// binary and Infinity forms.
int string_to_float64(JSContext*, double* out, const JSString* p) {
  uint32_t start = 0;
  uint32_t end = p->length;
  while (start < end && is_space(p->unit_at(start))) start++;
  while (end > start && is_space(p->unit_at(end - 1))) end--;
  // Empty or all-blank text converts to 0, not NaN.
  if (start == end) {
    *out = 0;
    return 0;
  }
  char text[400];
  if (end - start >= sizeof text) {
    *out = std::nan("");
    return 0;
  }
  size_t length = 0;
  for (uint32_t i = start; i < end; i++) {
    const uint32_t c = p->unit_at(i);
    // Rejecting non-ASCII units here keeps the narrowing to char below lossless.
    if (c >= 128) {
      *out = std::nan("");
      return 0;
    }
    text[length++] = static_cast<char>(c);
  }
  text[length] = '\0';
  const char* s = text;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (std::strcmp(s, "Infinity") == 0) {
    *out = negative ? -INFINITY : INFINITY;
    return 0;
  }
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' || s[1] == 'b' || s[1] == 'B')) {
    const int radix = (s[1] | 0x20) == 'x' ? 16 : (s[1] | 0x20) == 'o' ? 8 : 2;
    if (s != text || !s[2]) {  // no sign allowed before a radix prefix
      *out = std::nan("");
      return 0;
    }
    double value = 0;
    for (const char* q = s + 2; *q; q++) {
      int digit;
      if (*q >= '0' && *q <= '9') digit = *q - '0';
      else if ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') digit = (*q | 0x20) - 'a' + 10;
      else digit = 99;
      // The 99 given to characters that are neither digit nor letter exceeds each radix, so this
      // one test rejects them along with digits too large for the base, such as the 8 in "0o8".
      if (digit >= radix) {
        *out = std::nan("");
        return 0;
      }
      // Accumulating in a double avoids integer overflow on long input; "0xff" gives 15 * 16 + 15
      // = 255.
      value = value * radix + digit;
    }
    *out = value;
    return 0;
  }
  // strtod also accepts words such as "inf" and "nan", so this filter must run before it.
  for (const char* q = s; *q; q++) {
    if (!((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-')) {
      *out = std::nan("");
      return 0;
    }
  }
  char* stop = nullptr;
  const double value = std::strtod(s, &stop);
  // strtod stops at the first character it can't use, so "1.2.3" leaves ".3" behind and becomes
  // NaN.
  if (stop == s || *stop != '\0' || (*s == '.' && s[1] == '\0')) {
    *out = std::nan("");
    return 0;
  }
  *out = negative ? -value : value;
  return 0;
}

// The caller owns one reference to the result, even when it is the same string that was passed in.
// With `property_key` set, a symbol is returned as itself rather than raising a type error, so the
// result is then not necessarily a string.
script_value to_string_internal(JSContext* ctx, script_value v, bool property_key) {
  char text[32];
  switch (value_tag(v)) {
    case tag_int: {
      const int length = std::snprintf(text, sizeof text, "%d", value_to_int32(v));
      return string_from_latin1(ctx, text, static_cast<size_t>(length));
    }
    case tag_float64:
      return number_to_string(ctx, value_to_float64(v));
    case tag_bool:
      return atom_to_string(ctx, value_to_bool(v) ? atom_true : atom_false);
    case tag_null:
      return atom_to_string(ctx, atom_null);
    case tag_undefined:
      return atom_to_string(ctx, atom_undefined);
    case tag_string:
      return retain_value(v);
    case tag_object:
      // FIXME: ToPrimitive with hint string needs property lookup.
      return string_from_cstring(ctx, "[object Object]");
    case tag_symbol:
      if (property_key) return retain_value(v);
      return raise_type_error(ctx, "cannot convert symbol to string");
    case tag_big_int:
      return ctx->rt->big_int_operations.to_string(ctx, v);
    case tag_big_float:
      return ctx->rt->big_float_operations.to_string(ctx, v);
    case tag_big_decimal:
      return ctx->rt->big_decimal_operations.to_string(ctx, v);
    case tag_function_bytecode:
      return string_from_cstring(ctx, "[function bytecode]");
    case tag_exception:
      return v;
    default:
      return string_from_cstring(ctx, "[unsupported type]");
  }
}

// Consumes the caller's reference to `v`, whether or not the conversion succeeds. The release
// comes last because the conversion still reads `v`.
script_value to_string_free(JSContext* ctx, script_value v) {
  const script_value result = to_string(ctx, v);
  release_value(ctx, v);
  return result;
}

}  // namespace vjs
