#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Number text: one parser for every reader of numbers (ToNumber, parseInt,
// parseFloat, JSON, literals, the big-number constructors) selected by a
// flags word, and the printer of Numbers in the free, significant-digit,
// fraction-digit and exponential forms.
namespace vjs {

enum parse_number_flags : int {
  parse_integer_only = 0x1,
  parse_radix_prefixes = 0x4,       // 0o and 0b (radix 0 only)
  parse_legacy_octal = 0x10,        // 0777 with radix 0
  parse_separators = 0x20,          // 1_000
  parse_suffixes = 0x40,            // n, l, m and the runtime's suffix hook
  parse_type_mask = 0x180,
  parse_type_number = 0,
  parse_type_bigint = 0x80,
  parse_type_bigfloat = 0x100,
  parse_type_bigdecimal = 0x180,
  parse_math_mode = 0x200,
  parse_prefix_after_sign = 0x400,
};

// Flag sets of the callers.
constexpr int parse_flags_to_number = parse_radix_prefixes;
constexpr int parse_flags_string_to_bigint = parse_integer_only | parse_radix_prefixes | parse_type_bigint;
constexpr int parse_flags_parse_int = parse_integer_only | parse_prefix_after_sign;
constexpr int parse_flags_tokenizer = parse_radix_prefixes | parse_legacy_octal | parse_separators | parse_suffixes;

enum format_number_mode : int {
  format_free = 0,       // shortest round-trip digits
  format_precision = 1,  // a number of significant digits
  format_fixed = 2,      // a number of digits after the point
  format_exponential = 4,
};

// Room for any text `format_number` writes: radix 2 of the largest double
// (1024 digits) or a fraction of up to 1100 digits after 53 integer digits.
constexpr size_t number_text_size = 1200;
constexpr int max_radix_fraction_digits = 1100;

// Parses NUL-terminated 8-bit `text`. Returns a Number (int32 when exact and
// not -0), a big number through its kind's from-digits hook, NaN when the text
// is no number of the grammar, or the exception marker (memory). `*end` (may
// be null) receives the first unread character; `*exponent` (may be null) the
// decimal exponent a BigFloat literal keeps apart.
script_value parse_number(JSContext* ctx, const char* text, const char** end, int radix, int flags,
                          int64_t* exponent);
// Bytes of white space at the start of `text` (NUL-terminated UTF-8).
int skip_spaces(const char* text);
// 0-35 for digits and letters, 36 for anything else.
int digit_value(int c);
// `digits` may start with "-"; correctly rounded for radix 10 and the
// power-of-two radixes.
double parse_digits_to_double(const char* digits, int radix, bool has_fraction_or_exponent);

// Writes NUL-terminated text into `out` (`number_text_size` bytes); returns
// its length. Precision is clamped to 1-100 (mode 1) or 0-100 (mode 2).
int format_number(char* out, double x, int radix, int precision, int mode);
script_value number_to_string_value(JSContext* ctx, double x, int radix, int precision, int mode);
// Shortest digits that read back to `x` (> 0), or exactly `count` digits
// rounded half up when `count` > 0. Returns the digit count; `*exponent` is n
// in 0.d1d2... x 10^n.
int shortest_digits(char* digits, int* exponent, double x, int count);
// Exactly `count` digits of |x| rounded half up.
int exponential_digits(char* digits, int* exponent, double x, int count);
// Digits 0-9 then a-z, "-" for negatives; returns the length.
int int64_to_radix_text(char* out, int64_t n, int radix);

}  // namespace vjs
