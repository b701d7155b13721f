/*
 * Walks a scanf-style format and matches it against characters pulled one at a time from a source.
 * The main loop handles white space and literals itself, sends number conversions to the helpers
 * above it and passes results straight to the receiver. Number, string and scanset reading stop on
 * the first character that does not fit and push it back, so the single push-back slot of the
 * source is enough. The first failure ends the scan; values already delivered stay delivered.
 */
#include "tool/scan.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "tool/unicode.h"

namespace tool {

namespace {

// Reads characters while counting what was consumed (for 'n').
class reader {
 public:
  explicit reader(scan_source& source) : source_(source) {}
  char16_t get() {
    char16_t c = source_.get();
    if (c) ++consumed_;
    return c;
  }
  void unget(char16_t c) {
    // The end marker 0 was not counted by `get`, so it must not lower the count here.
    if (!c) return;
    source_.unget(c);
    --consumed_;
  }
  // Skips white space; false when the input ended.
  bool skip_space() {
    for (;;) {
      char16_t c = get();
      if (!c) return false;
      if (!is_space(c)) {
        unget(c);
        return true;
      }
    }
  }
  int64_t consumed() const { return consumed_; }

 private:
  scan_source& source_;
  int64_t consumed_ = 0;
};

// Letters continue up to 35 and everything else gives 99, above every base used here. One
// `digit_value(c) < base` test thus rejects foreign characters as well as digits too large for the
// base, such as '8' in octal.
int digit_value(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Keeps the low `size` bytes and sign-extends them, so large values wrap instead of saturating:
// 40000 with size 2 becomes -25536. Unsigned conversions pass through too, so 65535 with size 2 is
// delivered as -1.
int64_t cut_to_size(uint64_t bits, int size) {
  if (size == 2) return static_cast<int16_t>(bits);
  if (size == 4) return static_cast<int32_t>(bits);
  return static_cast<int64_t>(bits);
}

// Reads an integer of `base` (0: decided by the prefix, as for 'i'); false
// when no digit was found. Values past 64 bits saturate.
bool read_integer(reader& in, int base, int width, bool is_signed, uint64_t& bits) {
  int left = width;
  char16_t c = in.get();
  bool negative = false;
  // The sign uses up width: with a width of 1, "-5" has no room left for a digit and the read
  // fails.
  if ((c == '-' || c == '+') && left > 0) {
    negative = c == '-';
    --left;
    c = in.get();
  }
  bool any_digit = false;
  // The character after a leading '0' picks the base: with base 0, "0x1F" is hexadecimal and "017"
  // octal, while "08" gives 0 and leaves the '8' unread.
  if ((base == 16 || base == 0) && c == '0' && left > 0) {
    any_digit = true;  // the '0' counts even if no hex digit follows "0x"
    --left;
    c = in.get();
    if ((c == 'x' || c == 'X') && left > 0) {
      base = 16;
      --left;
      c = in.get();
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  uint64_t value = 0;
  bool overflow = false;
  while (left > 0 && c && digit_value(c) < base) {
    any_digit = true;
    uint64_t d = static_cast<uint64_t>(digit_value(c));
    // Tested before multiplying, because value * base + d fits 64 bits exactly when value <=
    // (UINT64_MAX - d) / base. In base 10, 1844674407370955161 accepts a following 5 but not a 6.
    // Digits after an overflow are still consumed, so the next conversion does not start inside
    // this number.
    if (value > (UINT64_MAX - d) / static_cast<uint64_t>(base)) overflow = true;
    else value = value * static_cast<uint64_t>(base) + d;
    --left;
    c = in.get();
  }
  in.unget(c);
  if (!any_digit) return false;
  if (is_signed) {
    // The negative side reaches one further, to 2^63, the magnitude of INT64_MIN. Negating as 0 -
    // value on unsigned numbers stays defined even there.
    if (overflow || value > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
      bits = negative ? uint64_t(INT64_MIN) : uint64_t(INT64_MAX);
    else bits = negative ? 0 - value : value;
  } else {
    // A minus sign is accepted for unsigned conversions and wraps: "-1" gives all one bits.
    bits = overflow ? UINT64_MAX : (negative ? 0 - value : value);
  }
  return true;
}

// Reads the text of a floating-point number into `text`; false when no digit
// was found. `is_integral` tells whether it had neither fraction nor exponent.
bool read_float_text(reader& in, int width, char* text, int& length, bool& is_integral) {
  length = 0;
  is_integral = true;
  int left = width;
  // Each stored character costs one unit of width, so `length` never exceeds `width`; the caller's
  // buffer size relies on this. The text gets no terminating zero.
  auto take = [&](char16_t c) {
    text[length++] = static_cast<char>(c);
    --left;
  };
  char16_t c = in.get();
  if ((c == '-' || c == '+') && left > 0) {
    take(c);
    c = in.get();
  }
  bool digits = false;
  while (left > 0 && c >= '0' && c <= '9') {
    take(c);
    digits = true;
    c = in.get();
  }
  if (left > 0 && c == '.') {
    is_integral = false;
    take(c);
    c = in.get();
    while (left > 0 && c >= '0' && c <= '9') {
      take(c);
      digits = true;
      c = in.get();
    }
  }
  if (digits && left > 0 && (c == 'e' || c == 'E')) {
    // The exponent needs a digit. Only one character can be pushed back, so
    // an 'e' (and sign) without digits is consumed and left out of the number.
    char16_t e = c;
    c = in.get();
    int mark = length;
    // The 'e' and sign are stored provisionally and cut off again through `mark` when no digit
    // follows: "2e+x" yields the text "2", with only 'x' pushed back.
    if ((c == '-' || c == '+') && left > 1) {
      text[length++] = static_cast<char>(e);
      text[length++] = static_cast<char>(c);
      left -= 2;
      c = in.get();
      if (!(left > 0 && c >= '0' && c <= '9')) length = mark;
    } else if (left > 1 && c >= '0' && c <= '9') {
      text[length++] = static_cast<char>(e);
      --left;
    }
    // Only a complete exponent makes the number non-integral, so "5e" still counts as an integer.
    if (length > mark) {
      is_integral = false;
      while (left > 0 && c >= '0' && c <= '9') {
        take(c);
        c = in.get();
      }
    }
  }
  in.unget(c);
  return digits;
}

struct scanset {
  bool member[256] = {};
  bool negated = false;
  bool matches(char16_t c) const {
    bool in = c < 256 && member[c];  // characters above 255 are never members
    // A negated set therefore accepts every character from 256 up.
    return negated ? !in : in;
  }
};

// Parses a scanset after '['; returns the position after ']' or null when unclosed.
const char16_t* parse_scanset(const char16_t* p, scanset& set) {
  if (*p == '^') {
    set.negated = true;
    ++p;
  }
  // A ']' in first place, also after '^', is a member and does not close the set: "[]a]" accepts
  // ']' and 'a'.
  if (*p == ']') {
    set.member[uint8_t(']')] = true;
    ++p;
  }
  while (*p && *p != ']') {
    char16_t first = *p;
    // A '-' forms a range only between two characters in ascending order; in "[a-]" and "[z-a]" it
    // is an ordinary member.
    if (p[1] == '-' && p[2] && p[2] != ']' && p[2] >= first) {
      for (uint32_t c = first; c <= p[2] && c < 256; ++c) set.member[c] = true;
      p += 3;
      continue;
    }
    if (first < 256) set.member[first] = true;
    ++p;
  }
  return *p == ']' ? p + 1 : nullptr;
}

}  // namespace

int scan_engine(scan_source& source, scan_receiver& receiver, const char16_t* format) {
  if (!format) return 0;
  reader in(source);
  int values = 0;
  std::vector<char16_t> text;
  char number[scan_number_limit + 1];
  const char16_t* p = format;
  while (*p) {
    if (is_space(*p)) {
      while (is_space(*p)) ++p;
      // White space in the format matches any amount, even none, so the result is ignored and the
      // end of the input is no failure here.
      in.skip_space();
      continue;
    }
    if (*p != '%' || p[1] == '%') {
      if (*p == '%') ++p;  // "%%" matches one '%'
      char16_t c = in.get();
      if (c != *p) {
        in.unget(c);
        break;
      }
      ++p;
      continue;
    }
    ++p;
    bool suppress = false;
    if (*p == '*') {
      suppress = true;
      ++p;
    }
    bool width_given = false;
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      width_given = true;
      // Stops growing at nine digits, so a long width cannot overflow int.
      if (width < 100000000) width = width * 10 + (*p - '0');
      ++p;
    }
    int size = 4;
    if (*p == 'h') size = 2, ++p;
    else if (*p == 'l') size = 8, ++p;
    else if (*p == 'L') size = 8, ++p;
    char16_t conversion = *p;
    if (!conversion) break;
    ++p;
    // The three conversions named here take white space as ordinary input or read nothing; for the
    // others, input that ends here ends the scan.
    if (conversion != '[' && conversion != 'c' && conversion != 'n' && !in.skip_space()) break;
    int number_width = width_given && width < scan_number_limit ? width : scan_number_limit;
    bool ok = true;
    switch (conversion) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p': case 'b': {
        int base = conversion == 'x' || conversion == 'X' || conversion == 'p' ? 16
                   : conversion == 'b'                                         ? 2
                   : conversion == 'o'                                         ? 8
                   : conversion == 'i'                                         ? 0
                                                                               : 10;
        bool is_signed = conversion == 'd' || conversion == 'i';
        uint64_t bits;
        ok = read_integer(in, base, number_width, is_signed, bits);
        if (ok && !suppress) receiver.on_integer(cut_to_size(bits, size), size);
        break;
      }
      case 'e': case 'E': case 'f': case 'g': case 'G': case 'N': {
        int length;
        bool integral;
        ok = read_float_text(in, number_width, number, length, integral);
        if (!ok || suppress) break;
        // std::from_chars accepts a leading '-' but no '+'.
        const char* begin = number + (number[0] == '+' ? 1 : 0);
        // An integer outside int64_t makes this from_chars fail; the same text is then read as a
        // double and goes to on_double.
        if (conversion == 'N' && integral) {
          int64_t v = 0;
          auto r = std::from_chars(begin, number + length, v);
          if (r.ec == std::errc()) {
            receiver.on_number_integer(v);
            break;
          }
        }
        double d = 0;
        auto r = std::from_chars(begin, number + length, d);
        if (r.ec == std::errc::result_out_of_range) d = begin[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        if (conversion == 'N' || size == 8) receiver.on_double(d);
        else receiver.on_float(static_cast<float>(d));
        break;
      }
      case 's': {
        text.clear();
        char16_t c = in.get();
        while (c && !is_space(c) && (!width_given || static_cast<int>(text.size()) < width)) {
          text.push_back(c);
          c = in.get();
        }
        in.unget(c);
        if (!suppress) receiver.on_string(wchars(text.data(), static_cast<int32_t>(text.size())));
        break;
      }
      case 'c': {
        text.clear();
        int want = width_given ? width : 1;
        while (static_cast<int>(text.size()) < want) {
          char16_t c = in.get();
          if (!c) break;
          text.push_back(c);
        }
        // Too few characters is a failure, yet those already read stay consumed.
        ok = static_cast<int>(text.size()) == want;
        if (ok && !suppress) receiver.on_string(wchars(text.data(), static_cast<int32_t>(text.size())));
        break;
      }
      case '[': {
        scanset set;
        p = parse_scanset(p, set);
        if (!p) return values;  // unclosed scanset
        text.clear();
        char16_t c = in.get();
        while (c && set.matches(c) && (!width_given || static_cast<int>(text.size()) < width)) {
          text.push_back(c);
          c = in.get();
        }
        in.unget(c);
        ok = !text.empty();
        if (ok && !suppress) receiver.on_string(wchars(text.data(), static_cast<int32_t>(text.size())));
        break;
      }
      case 'n':
        // Pushed-back characters are not counted: "%d%n" on "12 x" reports 2.
        receiver.on_count(cut_to_size(static_cast<uint64_t>(in.consumed()), size), size);
        suppress = true;  // not a value
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) break;
    if (!suppress) ++values;
  }
  return values;
}

}  // namespace tool
