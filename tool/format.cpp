/*
 * Implements printf-style formatting for narrow and UTF-16 text, plus the debug output built on
 * it. run_format parses the format once for both character types and writes through a sink, which
 * is either a bounded buffer or a stream that passes on runs of characters. The put_ helpers work
 * out padding before they write, because a sink cannot go back. format_into_string uses the stream
 * form to append to a string, and debug_printf sends such a string to the installed handler, which
 * is kept under a mutex.
 */
#include "tool/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tool/utf8.h"

namespace tool {

namespace {

enum format_flag : unsigned {
  flag_left = 1,
  flag_plus = 2,
  flag_space = 4,
  flag_alternate = 8,
  flag_zero = 16,
  flag_upper = 0x20,
  flag_unsigned = 0x40,
  flag_general = 0x80,
};

enum length_modifier { length_none, length_h, length_l, length_big_l, length_ll };

// Ten to the 16th still fits the uint64_t scale in put_double, and fraction_text there is sized by
// this constant.
constexpr int max_double_precision = 16;

// A bounded buffer: stores while the position is below the limit, always counts.
template <typename Char>
struct buffer_sink {
  Char* buffer;
  int limit;
  // Counts every character offered, including those that did not fit, so it may pass limit.
  int position = 0;

  void put(Char c) {
    if (position < limit) buffer[position] = c;
    ++position;
  }
  void put(const Char* text, int n) {
    int room = limit - position;
    // The position may already be past the limit, so room can be negative; the copy is then
    // skipped and only the count grows.
    if (room > 0) std::memcpy(buffer + position, text, sizeof(Char) * static_cast<size_t>(n < room ? n : room));
    position += n;
  }
  void finish() {
    // The terminator goes after the text or, when the text is too long, over the last stored
    // character. With limit 4, "hello" is stored as "hell", becomes "hel", and count() still
    // answers 5.
    if (limit > 0 && buffer) buffer[position < limit ? position : limit - 1] = 0;
  }
  int count() const { return position; }
  int position_for_n() const { return position; }
};

// A stream: gathers characters in runs and hands them over; counts what is accepted.
template <typename Char>
struct stream_sink {
  explicit stream_sink(format_stream<Char> o) : out(o) {}

  format_stream<Char> out;
  Char chunk[256];
  int used = 0;
  int accepted = 0;

  void flush() {
    // The chunk is dropped after one write even if the receiver took only part of it; accepted
    // grows by what the receiver reports. Without a write function nothing is counted.
    if (used && out.write) accepted += out.write(out.data, chunk, used);
    used = 0;
  }
  void put(Char c) {
    if (used == static_cast<int>(sizeof chunk / sizeof chunk[0])) flush();
    chunk[used++] = c;
  }
  void put(const Char* text, int n) {
    for (int i = 0; i < n; ++i) put(text[i]);
  }
  void finish() { flush(); }
  int count() const { return accepted; }
  // Characters still waiting in the chunk are included, so %n gives the same position wherever the
  // last flush fell.
  int position_for_n() const { return accepted + used; }
};

template <typename Sink>
void put_repeated(Sink& sink, char c, int n) {
  for (; n > 0; --n) sink.put(c);
}

template <typename Sink, typename Char>
void put_ascii(Sink& sink, const char* text, int n) {
  for (int i = 0; i < n; ++i) sink.put(static_cast<Char>(text[i]));
}

// One parsed conversion specification. A precision of -1 means none was given, which differs from
// 0: a string is then unbounded and a double gets six decimals.
struct conversion {
  unsigned flags = 0;
  int width = 0;
  int precision = -1;
  length_modifier length = length_none;
};

// Writes `body` (ASCII) after `sign`, padded to the width as the flags say.
template <typename Char, typename Sink>
void put_padded_number(Sink& sink, const conversion& conv, char sign, const char* body, int body_length,
                       int leading_zeros) {
  // The sign counts towards the width: -42 with width 5 uses 3 places and gets 2 of padding.
  int used = body_length + leading_zeros + (sign ? 1 : 0);
  int pad = conv.width > used ? conv.width - used : 0;
  // Zero padding goes between sign and digits, so "%05d" of -42 gives "-0042". This branch comes
  // first and therefore wins over left-justification when both flags are set.
  if (conv.flags & flag_zero) {
    if (sign) sink.put(static_cast<Char>(sign));
    put_repeated(sink, '0', pad + leading_zeros);
    put_ascii<Sink, Char>(sink, body, body_length);
    return;
  }
  if (!(conv.flags & flag_left)) put_repeated(sink, ' ', pad);
  if (sign) sink.put(static_cast<Char>(sign));
  put_repeated(sink, '0', leading_zeros);
  put_ascii<Sink, Char>(sink, body, body_length);
  if (conv.flags & flag_left) put_repeated(sink, ' ', pad);
}

template <typename Char, typename Sink>
void put_integer(Sink& sink, const conversion& conv, uint64_t magnitude, bool negative, unsigned base) {
  const char* digits = (conv.flags & flag_upper) ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is a 64-bit value in octal, 22 digits, so 24 places are enough.
  char reversed[24];
  int n = 0;
  // The body runs at least once, so a magnitude of 0 prints as "0".
  do {
    reversed[n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  char body[24];
  for (int i = 0; i < n; ++i) body[i] = reversed[n - 1 - i];
  char sign = 0;
  if (negative) sign = '-';
  else if (!(conv.flags & flag_unsigned) && (conv.flags & flag_plus)) sign = '+';
  else if (!(conv.flags & flag_unsigned) && (conv.flags & flag_space)) sign = ' ';
  // For integers the precision is a minimum digit count: "%.4d" of 42 adds two zeros and gives
  // "0042".
  int zeros = conv.precision > n ? conv.precision - n : 0;
  put_padded_number<Char>(sink, conv, sign, body, n, zeros);
}

// Decimal digits of a non-negative integral double, most significant first;
// returns the count (at most 309). Exact for every finite value.
int integer_digits(double value, char* out) {
  // Below 1e19 the value fits a uint64_t, so plain division by ten is enough.
  if (value < 1e19) {
    uint64_t v = static_cast<uint64_t>(value);
    char reversed[24];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
  }
  // value = mantissa * 2^exponent with a 53-bit mantissa; build it in base 1e9.
  int exponent;
  double fraction = std::frexp(value, &exponent);
  // Scaling the fraction by 2^53 gives a whole number with no bits lost. Values here are at least
  // 1e19, so the exponent left after subtracting 53 is still positive and the loop below only ever
  // multiplies.
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  // Least significant limb first, nine decimal digits each. The largest finite double has 309
  // digits and needs 35 limbs.
  uint32_t limbs[40];
  int count = 0;
  while (mantissa) {
    limbs[count++] = static_cast<uint32_t>(mantissa % 1000000000u);
    mantissa /= 1000000000u;
  }
  while (exponent > 0) {
    // A limb is below 2^30, so shifting by at most 29 bits and adding the carry stays well inside
    // 64 bits.
    int step = exponent < 29 ? exponent : 29;
    exponent -= step;
    uint64_t carry = 0;
    for (int i = 0; i < count; ++i) {
      uint64_t v = (static_cast<uint64_t>(limbs[i]) << step) + carry;
      limbs[i] = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry) {
      limbs[count++] = static_cast<uint32_t>(carry % 1000000000u);
      carry /= 1000000000u;
    }
  }
  // The top limb prints without leading zeros. Each lower limb must fill exactly nine places,
  // zeros included, or the digits after it would shift.
  int n = std::snprintf(out, 16, "%u", limbs[count - 1]);
  for (int i = count - 2; i >= 0; --i) {
    uint32_t limb = limbs[i];
    for (int d = 8; d >= 0; --d) {
      out[n + d] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
    n += 9;
  }
  return n;
}

// Adds one to a decimal digit string; returns its new length.
int increment_digits(char* digits, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return n;
    }
    digits[i] = '0';
  }
  // Reached only when every digit was 9 and is now 0: "999" became "000" and grows to "1000". The
  // caller's array needs room for that extra digit.
  std::memmove(digits + 1, digits, static_cast<size_t>(n));
  digits[0] = '1';
  return n + 1;
}

template <typename Char, typename Sink>
void put_double(Sink& sink, const conversion& conv, double value) {
  // NaN is written bare, with neither sign nor padding.
  if (std::isnan(value)) {
    put_ascii<Sink, Char>(sink, "#NAN", 4);
    return;
  }
  char sign = 0;
  if (value < 0) sign = '-';
  else if (conv.flags & flag_plus) sign = '+';
  else if (conv.flags & flag_space) sign = ' ';
  double magnitude = std::fabs(value);
  // Body: up to 310 integer digits, '.', 16 fraction digits.
  char body[340];
  int n = 0;
  if (std::isinf(magnitude)) {
    std::memcpy(body, "inf", 3);
    n = 3;
  } else {
    int precision = conv.precision < 0 ? 6 : conv.precision;
    if (precision > max_double_precision) precision = max_double_precision;
    // Whole part and fraction are converted separately, so a large whole part keeps all its digits
    // whatever the precision.
    double integral = std::floor(magnitude);
    double fraction = magnitude - integral;
    uint64_t scale = 1;
    for (int i = 0; i < precision; ++i) scale *= 10;
    double scaled = fraction * static_cast<double>(scale);
    uint64_t fraction_digits = static_cast<uint64_t>(scaled);
    bool carry = false;
    if (scaled - static_cast<double>(fraction_digits) >= 0.5) ++fraction_digits;  // half up
    // Rounding can fill the fraction completely. For 1.996 with precision 2, scaled is about 99.6,
    // so 99 rounds up to 100, which reaches the scale; the fraction becomes 0, the carry raises
    // "1" to "2", and the result is "2.00". With precision 0 the scale is 1, so 2.5 carries to
    // "3".
    if (fraction_digits >= scale) {
      fraction_digits -= scale;
      carry = true;
    }
    n = integer_digits(integral, body);
    if (carry) n = increment_digits(body, n);
    if (precision > 0) {
      char fraction_text[max_double_precision];
      // Filled from the right so that small fractions keep their leading zeros: 5 with precision 3
      // becomes "005".
      for (int i = precision - 1; i >= 0; --i) {
        fraction_text[i] = static_cast<char>('0' + fraction_digits % 10);
        fraction_digits /= 10;
      }
      int keep = precision;
      // The g conversions differ from f only in dropping trailing zeros: 2.5 prints as "2.5" and
      // 3.0 as "3", since with no digit left the point is omitted too.
      if (conv.flags & flag_general)
        while (keep > 0 && fraction_text[keep - 1] == '0') --keep;
      if (keep > 0) {
        body[n++] = '.';
        std::memcpy(body + n, fraction_text, static_cast<size_t>(keep));
        n += keep;
      }
    }
  }
  put_padded_number<Char>(sink, conv, sign, body, n, 0);
}

// Writes `text` padded to the width, after at most precision characters were taken.
template <typename Char, typename Sink>
void put_string(Sink& sink, const conversion& conv, const Char* text, int length) {
  int pad = conv.width > length ? conv.width - length : 0;
  if (!(conv.flags & flag_left)) put_repeated(sink, ' ', pad);
  sink.put(text, length);
  if (conv.flags & flag_left) put_repeated(sink, ' ', pad);
}

template <typename Char>
int bounded_length(const Char* s, int precision) {
  // The precision is tested before the character is read, so with a precision the text needs no
  // terminator within that many characters.
  int n = 0;
  if (precision < 0) {
    while (s[n]) ++n;
  } else {
    while (n < precision && s[n]) ++n;
  }
  return n;
}

// A wide string in a narrow format: its UTF-8 bytes.
template <typename Sink>
void put_wide_in_narrow(Sink& sink, const conversion& conv, const char16_t* text) {
  // The precision counts UTF-16 units, while the width below counts the UTF-8 bytes produced.
  int units = bounded_length(text, conv.precision);
  // The byte length is measured first because left padding has to be written before the text. A
  // surrogate pair takes 4 bytes, a unit on its own 1 to 3.
  int bytes = 0;
  for (int i = 0; i < units; ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  int pad = conv.width > bytes ? conv.width - bytes : 0;
  if (!(conv.flags & flag_left)) put_repeated(sink, ' ', pad);
  // Three bytes per unit is the worst case, since a surrogate pair needs 4 bytes for its two
  // units. Chunks keep the buffer fixed however long the text is.
  uint8_t encoded[64 * 3];
  for (int i = 0; i < units;) {
    int chunk = units - i < 64 ? units - i : 64;
    // Keep a surrogate pair in one chunk.
    if (chunk == 64 && text[i + 63] >= 0xD800 && text[i + 63] <= 0xDBFF) --chunk;
    int n = utf8_encode_units(encoded, text + i, chunk);
    sink.put(reinterpret_cast<const char*>(encoded), n);
    i += chunk;
  }
  if (conv.flags & flag_left) put_repeated(sink, ' ', pad);
}

// A narrow (UTF-8) string in a wide format: its UTF-16 units.
template <typename Sink>
void put_narrow_in_wide(Sink& sink, const conversion& conv, const char* text) {
  // Here the precision counts UTF-8 bytes and the width counts UTF-16 units.
  int length = bounded_length(text, conv.precision);
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = begin + length;
  int units = 0;
  // A first decoding pass only measures: code points from 0x10000 up need two units. The second
  // pass decodes again and writes.
  for (const uint8_t* p = begin; p < end;) units += utf8_next_code_point(p, end) >= 0x10000 ? 2 : 1;
  int pad = conv.width > units ? conv.width - units : 0;
  if (!(conv.flags & flag_left)) put_repeated(sink, ' ', pad);
  for (const uint8_t* p = begin; p < end;) {
    char16_t pair[2];
    int n = utf16_encode(utf8_next_code_point(p, end), pair);
    sink.put(pair, n);
  }
  if (conv.flags & flag_left) put_repeated(sink, ' ', pad);
}

template <typename Char, typename Sink>
int run_format(Sink& sink, const Char* format, va_list args) {
  static const Char null_text[] = {'<', 'N', 'U', 'L', 'L', '>', 0};
  // A null format still finishes the sink, so a buffer with room ends up holding an empty string.
  if (!format) {
    sink.finish();
    return sink.count();
  }
  const Char* p = format;
  while (*p) {
    if (*p != '%') {
      const Char* run = p;
      while (*p && *p != '%') ++p;
      sink.put(run, static_cast<int>(p - run));
      continue;
    }
    ++p;
    conversion conv;
    // Flags may come in any order and may repeat.
    for (;; ++p) {
      if (*p == '-') conv.flags |= flag_left;
      else if (*p == '+') conv.flags |= flag_plus;
      else if (*p == ' ') conv.flags |= flag_space;
      else if (*p == '#') conv.flags |= flag_alternate;
      else if (*p == '0') conv.flags |= flag_zero;
      else break;
    }
    if (*p == '*') {
      // Arguments are taken in the order the format names them: width, then precision, then the
      // value.
      conv.width = va_arg(args, int);
      if (conv.width < 0) {  // a negative width asks for left-justification
        conv.flags |= flag_left;
        // INT32_MIN has no positive counterpart in an int, so it becomes width 0 instead of
        // overflowing.
        conv.width = conv.width == INT32_MIN ? 0 : -conv.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        // Digits are ignored once the width has reached 100000000, so it cannot exceed 999999999
        // and never overflows an int. The surplus digits are still skipped, so they do not appear
        // in the output.
        if (conv.width < 100000000) conv.width = conv.width * 10 + (*p - '0');
        ++p;
      }
    }
    if (*p == '.') {
      ++p;
      // A point without digits means precision 0.
      conv.precision = 0;
      if (*p == '*') {
        conv.precision = va_arg(args, int);
        if (conv.precision < 0) conv.precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (conv.precision < 100000000) conv.precision = conv.precision * 10 + (*p - '0');
          ++p;
        }
      }
    }
    if (*p == 'h') {
      conv.length = length_h;
      ++p;
    } else if (*p == 'l') {
      ++p;
      conv.length = length_l;
      if (*p == 'l') {
        conv.length = length_ll;
        ++p;
      }
    } else if (*p == 'L') {
      conv.length = length_big_l;
      ++p;
    }
    Char c = *p;
    // The format ended inside a conversion: leave the main loop, so the text so far is still
    // finished and counted.
    if (!c) break;
    ++p;
    switch (c) {
      case 'd':
      case 'i': {
        int64_t v = conv.length == length_ll  ? va_arg(args, long long)
                    : conv.length == length_l ? va_arg(args, long)
                                              : va_arg(args, int);
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude,
        // 2^63, does not fit the signed type.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        put_integer<Char>(sink, conv, magnitude, v < 0, 10);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        conv.flags |= flag_unsigned;
        if (c == 'X') conv.flags |= flag_upper;
        uint64_t v = conv.length == length_ll  ? va_arg(args, unsigned long long)
                     : conv.length == length_l ? va_arg(args, unsigned long)
                                               : va_arg(args, unsigned);
        // A short arrives promoted to int, so the upper bits are cut: -1 with "%hu" prints 65535.
        if (conv.length == length_h) v &= 0xFFFF;
        put_integer<Char>(sink, conv, v, false, c == 'o' ? 8 : c == 'u' ? 10 : 16);
        break;
      }
      case 'p':
        conv.flags |= flag_unsigned;
        // Pointers print as bare lower-case hexadecimal, without a "0x" prefix.
        put_integer<Char>(sink, conv, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16);
        break;
      case 'c':
        sink.put(static_cast<Char>(va_arg(args, int)));
        break;
      case 'C': {
        unsigned v = static_cast<unsigned>(va_arg(args, int));
        // %C takes a character of the other width: a UTF-16 unit in a narrow format, written as
        // UTF-8, and a single byte in a wide one, where values above 126 become '?'.
        if constexpr (sizeof(Char) == 1) {
          char16_t unit = static_cast<char16_t>(v);
          if (unit <= 126) {
            sink.put(static_cast<Char>(unit));
          } else {
            uint8_t bytes[3];
            int n = utf8_encode_units(bytes, &unit, 1);
            sink.put(reinterpret_cast<const Char*>(bytes), n);
          }
        } else {
          uint8_t byte = static_cast<uint8_t>(v);
          sink.put(static_cast<Char>(byte <= 126 ? byte : '?'));
        }
        break;
      }
      case 's': {
        const Char* s = va_arg(args, const Char*);
        if (!s) s = null_text;
        put_string<Char>(sink, conv, s, bounded_length(s, conv.precision));
        break;
      }
      case 'S': {
        // %S mirrors %s: it takes a string of the other character type and converts it. The
        // argument type therefore depends on the type of the format.
        if constexpr (sizeof(Char) == 1) {
          const char16_t* s = va_arg(args, const char16_t*);
          if (s) put_wide_in_narrow(sink, conv, s);
          else put_string<Char>(sink, conv, null_text, bounded_length(null_text, conv.precision));
        } else {
          const char* s = va_arg(args, const char*);
          if (s) put_narrow_in_wide(sink, conv, s);
          else put_string<Char>(sink, conv, null_text, bounded_length(null_text, conv.precision));
        }
        break;
      }
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        // A long double must be fetched as its own type to keep the argument list in step; the
        // digits are then made from a double.
        double v = conv.length == length_big_l ? static_cast<double>(va_arg(args, long double))
                                               : va_arg(args, double);
        if (c == 'g' || c == 'G') conv.flags |= flag_general;
        put_double<Char>(sink, conv, v);
        break;
      }
      case 'n': {
        // Stores the characters produced so far and prints nothing: "ab%ncd" stores 2. For a
        // buffer this includes characters beyond the limit.
        int count = sink.position_for_n();
        if (conv.length == length_h) *va_arg(args, short*) = static_cast<short>(count);
        else if (conv.length == length_ll) *va_arg(args, long long*) = count;
        else if (conv.length == length_l) *va_arg(args, long*) = count;
        else *va_arg(args, int*) = count;
        break;
      }
      case '%':
        sink.put(static_cast<Char>('%'));
        break;
      case 'w':
        // Skips the character after it; prints nothing, takes no argument.
        if (*p) ++p;
        break;
      default:
        break;  // unknown conversions print nothing and take no argument
    }
  }
  sink.finish();
  return sink.count();
}

std::mutex& handler_lock() {
  static std::mutex lock;
  return lock;
}

// Until a handler is set, output goes to debugger_output. The reference is used only while
// handler_lock is held.
debug_output_handler& handler() {
  static debug_output_handler h{&debugger_output, nullptr};
  return h;
}

}  // namespace

int format_engine(char* buffer, int limit, const char* format, va_list args) {
  // A null buffer gets limit 0, so the call only measures the length.
  buffer_sink<char> sink{buffer, buffer ? limit : 0};
  return run_format(sink, format, args);
}

int format_engine(char16_t* buffer, int limit, const char16_t* format, va_list args) {
  buffer_sink<char16_t> sink{buffer, buffer ? limit : 0};
  return run_format(sink, format, args);
}

int format_engine(format_stream<char> out, const char* format, va_list args) {
  stream_sink<char> sink(out);
  return run_format(sink, format, args);
}

int format_engine(format_stream<char16_t> out, const char16_t* format, va_list args) {
  stream_sink<char16_t> sink(out);
  return run_format(sink, format, args);
}

template <typename String, typename Char>
String format_into_string(const Char* format, va_list args) {
  String text;
  format_stream<Char> out;
  out.data = &text;
  // The lambda captures nothing, so it can serve as a plain function pointer; the string reaches
  // it through data. A failed append reports 0 characters accepted.
  out.write = [](void* data, const Char* chunk, int32_t n) {
    return static_cast<String*>(data)->append(chunk, n) ? n : 0;
  };
  format_engine(out, format, args);
  return text;
}

string format_v(const char* format, va_list args) { return format_into_string<string>(format, args); }
ustring format_v(const char16_t* format, va_list args) { return format_into_string<ustring>(format, args); }

string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  string s = format_v(format, args);
  va_end(args);
  return s;
}

ustring format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ustring s = format_v(format, args);
  va_end(args);
  return s;
}

int format_to_buffer(char* buffer, const char* format, va_list args) {
  // The buffer has no length argument, so the caller must provide room for format_buffer_limit
  // characters, terminator included.
  return format_engine(buffer, format_buffer_limit, format, args);
}

int format_to_wbuffer(char16_t* buffer, int limit, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = format_engine(buffer, limit, format, args);
  va_end(args);
  return n;
}

void debugger_output(void*, int, int, const char16_t* text, int32_t length) {
  if (!text || length <= 0) return;
  string line = to_utf8(text, length);
  // A newline is added only when the text lacks one, so each message ends its line exactly once.
  if (!line.chars().ends_with('\n')) line.append('\n');
  std::fwrite(line.c_str(), 1, static_cast<size_t>(line.length()), stderr);
}

debug_output_handler set_debug_output(debug_output_handler h) {
  std::lock_guard<std::mutex> guard(handler_lock());
  // Reading the old handler and storing the new one happen under one lock, so each caller gets
  // back exactly the handler it replaced and can restore it later.
  debug_output_handler old = handler();
  handler() = h;
  return old;
}

debug_output_handler get_debug_output() {
  std::lock_guard<std::mutex> guard(handler_lock());
  return handler();
}

void debug_output(int subsystem, int severity, const char16_t* text, int32_t length) {
  // Works on a copy taken under the lock and calls the handler after releasing it, so a handler
  // may itself print or install another one without deadlock. It also means a handler just
  // replaced can still receive a message already on its way, so its parameter must outlive such
  // calls.
  debug_output_handler h = get_debug_output();
  if (h.function) h.function(h.parameter, subsystem, severity, text, length);
}

void debug_printf(int subsystem, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  string text = format_v(format, args);
  va_end(args);
  // Handlers take UTF-16, so the formatted UTF-8 text is converted first; wide stays alive until
  // the handler returns.
  ustring wide = from_utf8(text.chars());
  debug_output(subsystem, severity, wide.c_str(), wide.length());
}

}  // namespace tool
