/*
 * Converts the two-word colour of the style system to and from CSS text, variant values and pixel
 * colours. Wide style-sheet text enters at parse_text, which tries a quick hex reader and the
 * keywords, then narrows and lower-cases the text for parse. parse chooses between hex digits,
 * function forms and colour names by the first and last characters, and the numeric forms end in
 * literal_rgba, which packs the word. Going out, to_argb resolves a colour for painting and
 * print_css writes it as text. The functions keep no state of their own; a failed parse gives the
 * unset value or false.
 */
#include "html/values/color_value.h"

#include <cstdio>
#include <cstring>

#include "gool/color_spaces.h"
#include "html/values/color_functions.h"
#include "html/values/named_colors.h"
#include "tool/value.h"
#include "tool/value_text.h"

namespace html {

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A half-open range into the caller's text: it owns nothing and is not NUL-terminated, so readers
// must stop at `end`.
struct piece {
  const char* start;
  const char* end;
};

// Splits `text` at commas into at most `max` pieces; the last piece runs to
// the end. Returns the number of pieces.
int split_pieces(const char* text, const char* end, piece* out, int max) {
  int n = 0;
  const char* p = text;
  while (n < max) {
    // The last piece is not searched, so surplus commas stay inside it: "1,2,3,4" with max 3 gives
    // "1", "2" and "3,4". Callers compare the returned count with max to notice missing arguments.
    const char* comma = n + 1 < max ? static_cast<const char*>(std::memchr(p, ',', size_t(end - p))) : nullptr;
    if (!comma) {
      out[n++] = {p, end};
      break;
    }
    out[n++] = {p, comma};
    p = comma + 1;
  }
  return n;
}

// A decimal integer with leading white space skipped (no digits: 0); a "%"
// directly after the digits makes it value x 255 / 100. Clamped to 0..255
// when `as_channel`.
int read_integer(piece s, bool percent_scales) {
  const char* p = s.start;
  while (p < s.end && is_ascii_space(*p)) ++p;
  bool negative = false;
  if (p < s.end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long v = 0;
  while (p < s.end && *p >= '0' && *p <= '9') {
    // Further digits are consumed but not added once v reaches 100000000, so v stays below
    // 1000000000 and a "%" after a long number is still found.
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  if (negative) v = -v;
  // Integer division truncates: "50%" gives 50 * 255 / 100 = 127.
  if (percent_scales && p < s.end && *p == '%') v = v * 255 / 100;
  return int(v);
}

// A decimal number times 255, divided by 100 when "%" follows it directly;
// 1.0 when it does not parse. Truncated and clamped to 0..255.
int read_alpha(piece s) {
  const char* p = s.start;
  while (p < s.end && is_ascii_space(*p)) ++p;
  bool negative = false;
  if (p < s.end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double v = 0, scale = 1;
  bool digits = false;
  while (p < s.end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    digits = true;
  }
  if (p < s.end && *p == '.') {
    ++p;
    while (p < s.end && *p >= '0' && *p <= '9') {
      scale /= 10;
      v += (*p++ - '0') * scale;
      digits = true;
    }
  }
  // Without digits the alpha becomes 1.0, which means opaque, and a lone sign is dropped so that
  // it cannot turn this into 0.
  if (!digits) {
    v = 1.0;
    negative = false;
  }
  if (negative) v = -v;
  v *= 255;
  if (digits && p < s.end && *p == '%') v /= 100;
  // Limiting the value while it is still a double keeps the conversion to int in range however
  // many digits were given. Both "0.5" and "50%" end as 127.
  if (v < 0) return 0;
  if (v > 255) return 255;
  return int(v);
}

bool starts_with(const char* text, const char* end, const char* prefix) {
  size_t n = std::strlen(prefix);
  // The length test comes first so that memcmp does not read past `end`.
  return size_t(end - text) >= n && std::memcmp(text, prefix, n) == 0;
}

// For "name(" ... ")" text, the arguments between the parentheses.
bool function_arguments(const char* text, const char* end, const char* name, piece& args) {
  // `name` must include its opening parenthesis. That also keeps "rgb(" from matching "rgba(", so
  // the order in which callers try the names does not matter.
  if (!starts_with(text, end, name) || end - text < 2 || end[-1] != ')') return false;
  args = {text + std::strlen(name), end - 1};
  return args.start <= args.end;
}

// Packs the channels as 0xTTBBGGRR, storing transparency instead of alpha: opaque red is
// 0x000000FF. Each argument must already be in 0..255, or its bits would spill into the
// neighbouring channel.
color_value literal_rgba(int r, int g, int b, int a) {
  return color_value::literal(uint32_t(255 - a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r));
}

constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digit values of ASCII code units, -1 for the rest.
struct hex_digit_table {
  int8_t values[128];
};
constexpr hex_digit_table make_hex_digits() {
  hex_digit_table t{};
  for (int c = 0; c < 128; ++c) t.values[c] = int8_t(hex_digit(char(c)));
  return t;
}
constexpr hex_digit_table hex_digits = make_hex_digits();

// "#" and 3, 4, 6 or 8 hex digits, read straight from the wide text; false
// for any other text, which goes the general way.
bool parse_hex_text(tool::wchars text, color_value& out) {
  const int32_t count = text.size() - 1;
  if (count != 3 && count != 4 && count != 6 && count != 8) return false;
  // The digits as one number, four bits each.
  uint32_t v = 0;
  for (int32_t i = 1; i <= count; ++i) {
    const char16_t c = text.start[i];
    // The table has 128 entries, so wider code units must be turned away before indexing.
    if (c >= 0x80) return false;
    const int d = hex_digits.values[c];
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  // Multiplying by 0x11 repeats a digit. "#f80" gives v = 0xF80 and so 0xFF, 0x88 and 0x00.
  auto nibble = [v](int shift) { return int(v >> shift & 0xF) * 0x11; };
  auto byte = [v](int shift) { return int(v >> shift & 0xFF); };
  switch (count) {
    case 3: out = literal_rgba(nibble(8), nibble(4), nibble(0), 255); break;
    case 4: out = literal_rgba(nibble(12), nibble(8), nibble(4), nibble(0)); break;
    case 6: out = literal_rgba(byte(16), byte(8), byte(0), 255); break;
    default: out = literal_rgba(byte(24), byte(16), byte(8), byte(0)); break;
  }
  return true;
}

// `count` must be 3, 4, 6 or 8, since it sizes the copy and indexes the format table. Valid digits
// take the direct route; text with a bad digit still gives a colour from what can be scanned, so
// "#12zz56" becomes red 0x12 with green and blue 0, opaque.
color_value parse_hex(const char* digits, int count) {
  // All digits valid: what the scan would read, without the scan.
  int d[8];
  bool plain = true;
  for (int i = 0; i < count && plain; ++i) plain = (d[i] = hex_digit(digits[i])) >= 0;
  if (plain) {
    int c[4] = {0, 0, 0, 255};
    bool nibbles = count == 3 || count == 4;
    for (int i = 0; i < (nibbles ? count : count / 2); ++i)
      c[i] = nibbles ? d[i] | d[i] << 4 : d[2 * i] << 4 | d[2 * i + 1];
    return literal_rgba(c[0], c[1], c[2], c[3]);
  }
  // The digits are read scanf-style: reading stops at the first component
  // that does not scan, and the components after it stay 0.
  static const char* const formats[9] = {nullptr, nullptr, nullptr, "%1x%1x%1x", "%1x%1x%1x%1x",
                                         nullptr, "%2x%2x%2x", nullptr, "%2x%2x%2x%2x"};
  // The ninth byte stays zero and terminates the string for sscanf.
  char buffer[9] = {};
  std::memcpy(buffer, digits, size_t(count));
  unsigned c[4] = {0, 0, 0, 255};
  bool nibbles = count == 3 || count == 4;
  if (count == 3 || count == 6) {
    std::sscanf(buffer, formats[count], &c[0], &c[1], &c[2]);
  } else {
    std::sscanf(buffer, formats[count], &c[0], &c[1], &c[2], &c[3]);
  }
  for (int i = 0; i < 4; ++i) {
    if (nibbles && !(count == 3 && i == 3)) c[i] = (c[i] & 0xF) | (c[i] & 0xF) << 4;
    // The mask is needed because %x accepts a sign: "-1" in a two-character field scans as
    // 0xFFFFFFFF and is cut to 0xFF.
    c[i] &= 0xFF;
  }
  return literal_rgba(int(c[0]), int(c[1]), int(c[2]), int(c[3]));
}

}  // namespace

gool::argb color_value::to_argb() const {
  if (is_literal()) return gool::argb::from_colorref(word);
  if (is_undefined()) return gool::argb::from_word(0x00FFFFFFu);
  // The system code travels in the low byte, under a top byte of 0xFF.
  return gool::argb::resolve_system_color(0xFF000000u | (word & 0xFF));
}

gool::argb color_value::to_argb_with_alpha(uint8_t alpha) const {
  gool::argb c = to_argb();
  c.a = alpha;
  return c;
}

// The table entry's value is a system code or a literal colour word depending on is_system. `out`
// is left alone when the name is unknown.
bool color_value::find_named(const char* name, int length, color_value& out) {
  const named_color* e = find_named_color(name, length);
  if (!e) return false;
  out = e->is_system ? system(e->value) : literal(e->value);
  return true;
}

const char* color_value::system_color_name(uint32_t code) {
  named_color_list all = named_colors();
  // The is_system test matters because a literal entry's colour word could equal the code. If
  // several names share a code, the first in the table wins.
  for (int i = 0; i < all.count; ++i)
    if (all.entries[i].is_system && all.entries[i].value == code) return all.entries[i].name;
  return nullptr;
}

// Expects lower-case text without surrounding white space, as nothing is trimmed or folded here.
// Numbers inside the function forms may have leading white space.
color_value color_value::parse(const char* text, int length) {
  if (!text || length <= 0) return undefined();
  const char* end = text + length;
  if (text[0] == '#') {
    int count = length - 1;
    if (count == 3 || count == 4 || count == 6 || count == 8) return parse_hex(text + 1, count);
    return undefined();
  }
  piece args;
  piece parts[4];
  // Every function form ends in ")": a plain word goes straight to the names.
  if (end[-1] != ')') {
    color_value named;
    return find_named(text, length, named) ? named : undefined();
  }
  if (function_arguments(text, end, "rgba(", args)) {
    if (split_pieces(args.start, args.end, parts, 4) < 4) return undefined();
    return literal_rgba(clamp(read_integer(parts[0], true), 0, 255), clamp(read_integer(parts[1], true), 0, 255),
                        clamp(read_integer(parts[2], true), 0, 255), read_alpha(parts[3]));
  }
  if (function_arguments(text, end, "rgb(", args)) {
    // Extra arguments are ignored: in "rgb(1,2,3,4)" the third piece is "3,4", of which
    // read_integer takes 3.
    if (split_pieces(args.start, args.end, parts, 3) < 3) return undefined();
    return literal_rgba(clamp(read_integer(parts[0], true), 0, 255), clamp(read_integer(parts[1], true), 0, 255),
                        clamp(read_integer(parts[2], true), 0, 255), 255);
  }
  bool is_hsl = function_arguments(text, end, "hsl(", args);
  if (is_hsl || function_arguments(text, end, "hsv(", args)) {
    if (split_pieces(args.start, args.end, parts, 3) < 3) return undefined();
    float hue = float(clamp(read_integer(parts[0], false), 0, 360));
    // The number is already a percentage here, so read_integer leaves it unscaled and a "%" after
    // it changes nothing: "50%" and "50" both give 0.5.
    float second = float(clamp(read_integer(parts[1], false), 0, 100)) / 100;
    float third = float(clamp(read_integer(parts[2], false), 0, 100)) / 100;
    uint8_t r, g, b;
    if (is_hsl) {
      gool::hsl{hue, second, third}.to_rgb(r, g, b);
    } else {
      // Only hsv keeps its hue below a full turn; hsl passes 360 on as it is.
      if (hue > 359.99f) hue = 359.99f;
      gool::hsv(hue, second, third).to_rgb(r, g, b);
    }
    return literal_rgba(r, g, b, 255);
  }
  color_value named;
  if (find_named(text, length, named)) return named;
  return undefined();
}

int color_value::print_css(char* out, int size) const {
  if (!out || size <= 0) return 0;
  int n = 0;
  // Unset has to be tested first, because is_transparent is true for it as well.
  if (is_undefined()) {
    out[0] = 0;
  } else if (is_transparent()) {
    n = std::snprintf(out, size_t(size), "transparent");
  } else if (is_inherit()) {
    n = std::snprintf(out, size_t(size), "inherit");
  } else if (is_system()) {
    const char* name = system_color_name(word);
    n = std::snprintf(out, size_t(size), "%s", name ? name : "");
  } else {
    gool::argb c = to_argb();
    n = tool::print_rgb_text(out, size, c.r, c.g, c.b, c.a);
  }
  // snprintf returns the length the full text would have had, so a cut result must be limited:
  // "transparent" with size 8 writes "transpa" and returns 7.
  return n < size ? n : size - 1;
}

}  // namespace html

// --- value forms ------------------------------------------------------------

namespace html {

color_value color_value::from_value(const tool::value& v) {
  if (v.is_null()) {
    if (v.units() == tool::value::null_inherit) return inherit();
    if (v.units() == tool::value::null_none) return transparent();
    return undefined();
  }
  if (v.is_color()) {
    // The low half is the colour word and the high half the flags, the layout to_value writes, so
    // system and inherit colours survive the round trip.
    uint64_t words = v.get_color();
    return color_value(uint32_t(words), uint32_t(words >> 32));
  }
  return undefined();
}

tool::value color_value::to_value() const {
  if (is_undefined()) return tool::value();
  return tool::value::from_color(uint64_t(flags) << 32 | word);
}

bool color_value::parse_text(tool::wchars text, color_value& out) {
  if (text.empty()) return false;
  // A "#" text that fails here is not rejected yet; it falls through to parse, which tolerates bad
  // digits.
  if (text[0] == u'#' && parse_hex_text(text, out)) return true;
  if (text.equals(u"inherit")) {
    out = inherit();
    return true;
  }
  if (text.equals(u"none")) {
    out = transparent();
    return true;
  }
  // Colour text is ASCII: anything else cannot match and stays as a byte
  // that no rule accepts.
  constexpr int32_t max_length = 256;
  // The limit is the size of the stack buffer filled below. parse takes the length, so no
  // terminator is needed.
  if (text.size() > max_length) return false;
  char narrow[max_length];
  for (int32_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    narrow[i] = c < 128 ? char(c) : '\x7F';
  }
  color_value c = parse(narrow, text.size());
  if (c.is_undefined()) return false;
  out = c;
  return true;
}

// System colours are resolved at this moment, so the result is a fixed literal that no longer
// refers to them.
color_value color_value::blend(const color_value& a, const color_value& b, double t) {
  return color_value(blend_colors(a.to_argb(), b.to_argb(), t));
}

tool::ustring color_value::to_css_text() const {
  char buffer[64];
  int n = print_css(buffer, sizeof buffer);
  return tool::ustring(buffer, n);
}

}  // namespace html
