// Text forms of values: the printer, the JSON / value-notation writer and
// the small accessors that JSON data uses.
#include "tool/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tool/date_time.h"
#include "tool/enum_def.h"
#include "tool/parse_number.h"
#include "tool/utf8.h"
#include "tool/unicode.h"

namespace tool {

namespace {

// Appends bytes widened one to one to UTF-16 units, so it suits ASCII only. A zero or negative
// count, as from a failed `snprintf`, appends nothing, and so does an array that cannot grow.
void append_ascii(array<char16_t>& out, const char* s, int32_t n) {
  int32_t at = out.length();
  if (n <= 0 || !out.size(at + n)) return;
  char16_t* w = out.target().start + at;
  // The cast through `uint8_t` stops sign extension where `char` is signed: 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (int32_t i = 0; i < n; ++i) w[i] = static_cast<char16_t>(static_cast<uint8_t>(s[i]));
}
void append_ascii(array<char16_t>& out, const char* s) { append_ascii(out, s, static_cast<int32_t>(std::strlen(s))); }
void append(array<char16_t>& out, wchars s) { out.append(s.start, s.size()); }
void append(array<char16_t>& out, char16_t c) { out.push(c); }

// Same widening into a new string. A count of 0 or less gives an empty string, so callers can pass
// an `snprintf` result straight in.
ustring ascii_string(const char* s, int32_t n) {
  ustring r;
  if (n <= 0 || !r.set_length(n, false)) return r;
  char16_t* w = r.target().start;
  for (int32_t i = 0; i < n; ++i) w[i] = static_cast<char16_t>(static_cast<uint8_t>(s[i]));
  return r;
}

// "%f" with trailing zeros removed, keeping one digit after the point
// (1.5 is "1.5", 2 is "2.0"). When six decimals would not read back as the
// same number (1e-7, 0.1234567, 1e300's neighbours) the shortest exact form
// is written instead, so no value is lost in a text round trip.
int32_t format_double(double d, char* buf, int32_t capacity) {
  // NaN and the infinities leave first: "%f" has its own spellings for them, and NaN would fail
  // the `back == d` test below.
  if (std::isnan(d)) return std::snprintf(buf, static_cast<size_t>(capacity), "NaN");
  if (std::isinf(d)) return std::snprintf(buf, static_cast<size_t>(capacity), d < 0 ? "-Infinity" : "Infinity");
  // The largest double takes 309 digits, a point, six decimals and perhaps a sign, 317 characters
  // at most, so the 400 byte buffers of the callers hold any "%f" text.
  int n = std::snprintf(buf, static_cast<size_t>(capacity), "%f", d);
  if (n <= 0 || n >= capacity) n = 0;
  if (n > 0) {
    int dot = -1;
    for (int i = 0; i < n; ++i)
      if (buf[i] == '.') dot = i;
    // Stopping at `dot + 2` keeps the digit after the point: "2.000000" has its point at 1, so
    // trimming ends at length 3, "2.0".
    if (dot >= 0) {
      while (n > dot + 2 && buf[n - 1] == '0') --n;
    }
    buf[n] = 0;
    double back = 0;
    auto r = std::from_chars(buf, buf + n, back);
    // Reading the trimmed text back decides which form is used. 0.5 gives "0.5" and passes; 1e-7
    // gives "0.0", reads back as 0 and goes on to `to_chars`.
    if (r.ec == std::errc() && back == d) return n;
  }
  // `to_chars` writes no terminator, so one byte is held back for the zero stored after it. This
  // form may carry an exponent.
  auto r = std::to_chars(buf, buf + capacity - 1, d);
  *r.ptr = 0;
  return static_cast<int32_t>(r.ptr - buf);
}

// "%.2g" as the engine's formatter writes it: two fraction digits, trailing
// zeros (and a bare point) removed, no exponent.
string two_digits(double d, const char* suffix) {
  char buf[400];
  int n = std::snprintf(buf, sizeof buf - 16, "%.2f", d);
  if (n < 0 || n >= static_cast<int>(sizeof buf) - 16) n = 0;
  int dot = -1;
  for (int i = 0; i < n; ++i)
    if (buf[i] == '.') dot = i;
  // Unlike `format_double`, the point itself can go: 1.50 becomes "1.5", while 2.00 is cut to "2."
  // and then to "2".
  if (dot >= 0) {
    while (n > dot && buf[n - 1] == '0') --n;
    if (n == dot + 1) n = dot;
  }
  // A small negative number rounds to "-0.00" and is trimmed to "-0"; the sign is dropped so that
  // it prints as "0".
  if (n == 2 && buf[0] == '-' && buf[1] == '0') n = 1, buf[0] = '0';
  string r(buf, n);
  r += chars::from_cstr(suffix);
  return r;
}

// Maps a length's unit code to its suffix. Null means the unit has no plain suffix, and
// `print_length` then tries its other forms.
const char* length_suffix(int32_t unit) {
  switch (unit) {
    case 1: return "em";
    case 2: return "ex";
    case 3: return "%";
    case 4: return "*";
    case 7: return "px";
    case 8: return "in";
    case 9: return "cm";
    case 10: return "mm";
    case 11: return "pt";
    case 12: return "pc";
    case 13: return "dip";
    case 18: return "vw";
    case 19: return "vh";
    case 20: return "vmin";
    case 21: return "vmax";
    case 22: return "rem";
    case 23: return "ppx";
    case 24: return "ch";
    default: return nullptr;
  }
}

// These codes are the number part of a length whose unit is `unit_keyword`, not unit codes: 7 is
// "x-large" here but "px" above. They are not scaled by 1000.
const char* length_keyword(int32_t code) {
  switch (code) {
    case -1: return "smaller";
    case 0: return "none";
    case 1: return "larger";
    case 2: return "xx-small";
    case 3: return "x-small";
    case 4: return "small";
    case 5: return "medium";
    case 6: return "large";
    case 7: return "x-large";
    case 8: return "xx-large";
    case 9: return "thin";
    case 10: return "thick";
    case 11: return "auto";
    case 12: return "inherit";
    case 13: return "min-content";
    case 14: return "max-content";
    case 18: return "system-scrollbar-height";
    case 19: return "system-scrollbar-width";
    case 20: return "system-small-icon-height";
    case 21: return "system-small-icon-width";
    case 22: return "system-border-width";
    case 23: return "system-border-3d-width";
    default: return nullptr;
  }
}

// Fixed point of a number stored times 1000: "-0.25", "1.5", "2".
int32_t fixed_1000(int32_t number, char* buf) {
  // Widened to 64 bits because the lowest `int32_t` has no positive counterpart in 32 bits. The
  // longest result, "-2147483.648", is 12 characters plus the terminator.
  int64_t n = number;
  int32_t w = 0;
  // The sign is written by itself, since the whole part can be 0 and would lose it: -250 gives
  // '-', then "0", then ".25".
  if (n < 0) {
    buf[w++] = '-';
    n = -n;
  }
  w += std::snprintf(buf + w, 16, "%lld", static_cast<long long>(n / 1000));
  int frac = static_cast<int>(n % 1000);
  if (frac) {
    buf[w++] = '.';
    char digits[4];
    // Padding to three digits keeps the zeros right after the point: 1050 leaves 50, written "050"
    // and trimmed to "05", so the text is "1.05".
    std::snprintf(digits, sizeof digits, "%03d", frac);
    int len = 3;
    while (len > 0 && digits[len - 1] == '0') --len;
    for (int i = 0; i < len; ++i) buf[w++] = digits[i];
  }
  buf[w] = 0;
  return w;
}

// A bare name: not starting with a digit or '-', and only letters, digits, '_' and '-'.
bool is_bare_name(wchars s) {
  // An empty name is not bare, so `write_scalar` writes it as a pair of quotes instead of leaving
  // no trace of it.
  if (s.empty()) return false;
  char16_t first = s[0];
  if ((first >= '0' && first <= '9') || first == '-') return false;
  for (char16_t c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              (c >= 0x80 && is_letter(c));
    if (!ok) return false;
  }
  return true;
}

// The kinds that get a frame in `write_value`; other values go to `write_scalar`.
bool is_container(const value& v) { return v.is_array() || v.is_map() || v.is_function(); }

// The payload address serves as the container's identity when `write_value` looks for a container
// nested in itself.
const void* container_of(const value& v) { return v.payload_pointer(); }

}  // namespace

// The low word holds red in its lowest byte, then green, blue and transparency, where 0 is opaque.
// 0x000000FF gives "rgb(255,0,0)" and 0x800000FF gives "rgba(255,0,0,50%)".
ustring color_text(uint64_t color) {
  uint32_t low = static_cast<uint32_t>(color);
  uint32_t high = static_cast<uint32_t>(color >> 32);
  if (high & 0x80000000u) return ustring();  // unset, or a system colour
  int transparency = static_cast<int>(low >> 24);
  // At full transparency the red, green and blue bytes are not written, so they cannot be
  // recovered from this text.
  if (transparency == 0xFF) return ustring(u"transparent");
  int r = static_cast<int>(low & 0xFF), g = static_cast<int>((low >> 8) & 0xFF), b = static_cast<int>((low >> 16) & 0xFF);
  char buf[48];
  // Transparency runs opposite to alpha, hence the subtraction. The buffer is filled while the
  // arguments are evaluated, before `ascii_string` reads it.
  return ascii_string(buf, print_rgb_text(buf, int(sizeof buf), r, g, b, 255 - transparency));
}

// Returns the number of characters stored, without the terminator. Alpha is written as a
// percentage rounded to the nearest whole: 127 gives (12700 + 127) / 255 = 50. Alpha 254 still
// takes the `rgba` form, with 100%.
int print_rgb_text(char* out, int size, int red, int green, int blue, int alpha) {
  if (!out || size <= 0) return 0;
  int n = alpha == 255 ? std::snprintf(out, size_t(size), "rgb(%d,%d,%d)", red, green, blue)
                       : std::snprintf(out, size_t(size), "rgba(%d,%d,%d,%d%%)", red, green, blue,
                                                      (alpha * 100 + 127) / 255);
  if (n < 0) n = 0;
  // `snprintf` reports the length the full text would need, so a cut text is reported as the `size
  // - 1` characters that fit.
  return n < size ? n : size - 1;
}

// `number` is in thousandths, except for `unit_keyword`, where it is a keyword code. So 1500 with
// unit 7 is "1.5px", and 50000 with `unit_percent_width` is "width(50%)". An unknown unit or
// keyword code gives the text of the last branch.
ustring value::print_length(int32_t number, int32_t unit) {
  char buf[48];
  int32_t n;
  if (const char* suffix = length_suffix(unit)) {
    n = fixed_1000(number, buf);
    n += std::snprintf(buf + n, 8, "%s", suffix);
  } else if (unit == unit_percent_width || unit == unit_percent_height) {
    n = std::snprintf(buf, 16, "%s", unit == unit_percent_width ? "width(" : "height(");
    n += fixed_1000(number, buf + n);
    n += std::snprintf(buf + n, 4, "%%)");
  } else if (unit == unit_number) {
    n = fixed_1000(number, buf);
    // Zero is written as a plain "0"; other numbers get the mark, so 1500 is "1.5#".
    if (number != 0) n += std::snprintf(buf + n, 4, "#");
  } else if (unit == unit_keyword && length_keyword(number)) {
    return ascii_string(length_keyword(number), static_cast<int32_t>(std::strlen(length_keyword(number))));
  } else {
    n = std::snprintf(buf, sizeof buf, "{not a length unit}");
  }
  return ascii_string(buf, n);
}

// The angle comes in radians whatever the unit; the unit only picks how it is shown. Half a turn
// can print as "180deg" or "0.5turn", and an unlisted unit falls back to radians. Two decimals are
// kept, so the text may be rounded.
string value::print_angle(int32_t unit, double radians) {
  switch (unit) {
    case angle_deg: return two_digits(radians * degrees_per_radian, "deg");
    case angle_grad: return two_digits(radians / radians_per_grad, "grad");
    case angle_turn: return two_digits(radians * degrees_per_radian / 360, "turn");
    default: return two_digits(radians, "rad");
  }
}

// Takes seconds in either case: 0.25 prints as "250ms" or "0.25s". 1.2345 seconds prints as
// "1.23s", so the text can lose precision.
string value::print_duration(int32_t unit, double seconds) {
  return unit == duration_ms ? two_digits(seconds * 1000, "ms") : two_digits(seconds, "s");
}

string value::print_date(const date_time& dt, int32_t flags) {
  char buf[64];
  size_t n = date_time::print_iso(dt, flags, buf, sizeof buf);
  return string(buf, static_cast<int32_t>(n));
}

string value::to_utf8() const {
  ustring text = print();
  return tool::to_utf8(text.chars());
}

// `default_text` serves only tags without a case here. An enum value whose code is not found, or a
// colour that is not literal, gives an empty string instead.
ustring value::print(wchars default_text) const {
  char buf[400];
  switch (tag_) {
    case t_null: return ustring(u"null");
    case t_bool: return ustring(payload_.i64 ? u"true" : u"false");
    case t_int: return ascii_string(buf, std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(payload_.i64)));
    case t_float: return ascii_string(buf, format_double(payload_.d, buf, sizeof buf));
    case t_string: {
      // Only url and selector strings are wrapped; other strings come back as they are, without
      // quotes or escapes.
      ustring s = get_string();
      if (units_ == string_url || units_ == string_selector) {
        ustring r(units_ == string_url ? u"url(" : u"selector(");
        r += s.chars();
        r += u')';
        return r;
      }
      return s;
    }
    case t_date: {
      // For a date `units_` holds the print flags, not a unit.
      string text = print_date(date_time(payload_.i64), units_);
      return ascii_string(text.c_str(), text.length());
    }
    case t_length: return print_length(static_cast<int32_t>(payload_.i64), units_);
    case t_array:
    // The writer calls `print` back for some values, but `write_scalar` does so only for tags that
    // are not containers.
    case t_map: return to_json(json_notation, false);
    case t_function: return to_json(value_notation, false);
    case t_duration: {
      string text = print_duration(units_, payload_.d);
      return ascii_string(text.c_str(), text.length());
    }
    case t_angle: {
      string text = print_angle(units_, payload_.d);
      return ascii_string(text.c_str(), text.length());
    }
    case t_color: return color_text(static_cast<uint64_t>(payload_.i64));
    case t_enum: {
      // The code sits in `units_`, and the first item with that code supplies the name.
      if (const enum_def* def = get_enum_def())
        for (const enum_item& item : def->items)
          if (item.code == units_)
            return ascii_string(item.name, static_cast<int32_t>(std::strlen(item.name)));
      return ustring();
    }
    default: return ustring(default_text);
  }
}

ustring value::to_string() const { return print(); }

// `map_body_only` leaves out the outer braces of a map and has no effect on other values.
ustring value::to_json(int32_t notation, bool map_body_only) const {
  json_writer writer(notation);
  if (map_body_only) writer.write_map_body(*this);
  else writer.write(*this);
  return writer.text();
}

// No unit is applied to durations and angles: they give stored seconds and radians. Strings are
// parsed, and kinds without a number, such as dates and colours, give `default_value`.
double value::as_double(double default_value) const {
  switch (tag_) {
    case t_bool: return payload_.i64 ? 1 : 0;
    case t_int: return static_cast<int32_t>(payload_.i64);
    case t_float:
    case t_duration:
    case t_angle: return payload_.d;
    case t_string: {
      // The string stays in a named local because `text` only points at its characters and must
      // not outlive them.
      ustring s = get_string();
      wchars text = s.chars();
      return parse_double(text, default_value);
    }
    case t_length: return length_as_double();
    default: return default_value;
  }
}

date_time value::get_date() const { return tag_ == t_date ? date_time(payload_.i64) : date_time(); }

void value::push(const value& item) {
  // A value of another kind is replaced by an empty array, so its former content is dropped.
  if (!is_array()) *this = make_array(0);
  // Hold the item first: it may live inside the array being changed.
  value copy(item);
  get_array()->items.push(std::move(copy));
}

// Maps and functions both keep their members in `function_value::params`, so one path serves both.
// Any other value is first replaced by an empty map.
void value::set_member(const value& key, const value& item) {
  if (!is_map() && !is_function()) *this = from_map();
  // Both are copied because either may live inside the `params` about to be changed.
  value key_copy(key), item_copy(item);
  get_function()->params.set(key_copy, item_copy);
}

// Looks the name up as a symbol key. A missing member, or a value that can have none, gives a
// default `value()`, so the two cases look alike to the caller.
value value::get_item(chars name) const {
  if (is_map() || is_function()) {
    const value* v = get_function()->params.get_ptr(from_symbol(name));
    return v ? *v : value();
  }
  if (is_object()) {
    if (value_object* o = get_native_object()) return o->get_item(from_symbol(name));
  }
  return value();
}

// The base object has no members; a default value is the answer for every key.
value value_object::get_item(const value& key) const {
  (void)key;
  return value();
}

void json_writer::write_quoted(array<char16_t>& out, wchars s) {
  static constexpr char hex[] = "0123456789abcdef";
  // Reserve once for the common case of no escapes.
  int32_t at = out.length();
  // The extra two are the quotes. The next line sets the length back, so the text still begins at
  // `at`.
  out.size(at + s.size() + 2);
  out.size(at);
  out.push(u'"');
  // `run` marks the start of text not yet copied. Plain characters go out in whole runs, and an
  // escape first flushes the run before it: a"b is written as a, then \", then b.
  const char16_t* run = s.begin();
  for (const char16_t* p = s.begin(); p != s.end(); ++p) {
    char16_t c = *p;
    // Only control characters, the quote and the backslash are escaped; text beyond ASCII passes
    // through unchanged.
    if (c >= 32 && c != '"' && c != '\\') continue;
    out.append(run, static_cast<int32_t>(p - run));
    run = p + 1;
    switch (c) {
      case '\b': append_ascii(out, "\\b", 2); break;
      case '\t': append_ascii(out, "\\t", 2); break;
      case '\n': append_ascii(out, "\\n", 2); break;
      case '\f': append_ascii(out, "\\f", 2); break;
      case '\r': append_ascii(out, "\\r", 2); break;
      case '"': append_ascii(out, "\\\"", 2); break;
      case '\\': append_ascii(out, "\\\\", 2); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 15], hex[c & 15]};
        append_ascii(out, esc, 6);
      }
    }
  }
  // Copies what follows the last escape, or the whole string when there was none.
  out.append(run, static_cast<int32_t>(s.end() - run));
  out.push(u'"');
}

void json_writer::write(const value& v) { write_value(v, false); }
// Only a map can lose its braces; an array or function is still written whole.
void json_writer::write_map_body(const value& v) { write_value(v, v.is_map()); }

void json_writer::write_scalar(const value& v) {
  char buf[400];
  switch (v.tag()) {
    // In JSON this null appears for array items; undefined map members are skipped in
    // `write_value` before they get here.
    case value::t_undefined: append_ascii(out_, notation_ == value::value_notation ? "undefined" : "null"); break;
    case value::t_float:
      if (notation_ == value::json_notation && !std::isfinite(v.payload_double())) {
        append_ascii(out_, "null");  // JSON has no NaN or infinities
        break;
      }
      append_ascii(out_, buf, format_double(v.payload_double(), buf, sizeof buf));
      break;
    case value::t_color: {
      // Value notation writes a literal colour in the reader's '#' form, so
      // the text reads back as the same colour; its fourth byte is the
      // transparency, as the reader stores it.
      uint64_t color = static_cast<uint64_t>(v.payload_int64());
      // The top bit marks a colour that is not literal, the same test `color_text` makes on the
      // high word.
      if (notation_ == value::value_notation && !(color >> 63)) {
        uint32_t word = static_cast<uint32_t>(color);
        // The fourth byte is written only when it is not 0: 0x000000FF gives "#ff0000", 0x800000FF
        // gives "#ff000080".
        int n = (word >> 24) ? std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", word & 0xFF, (word >> 8) & 0xFF,
                                             (word >> 16) & 0xFF, word >> 24)
                             : std::snprintf(buf, sizeof buf, "#%02x%02x%02x", word & 0xFF, (word >> 8) & 0xFF,
                                             (word >> 16) & 0xFF);
        append_ascii(out_, buf, n);
        break;
      }
      append(out_, v.print().chars());
      break;
    }
    case value::t_null:
    case value::t_bool:
    case value::t_int:
    case value::t_length:
    case value::t_enum: append(out_, v.print().chars()); break;
    case value::t_string: {
      // Uses `get_string`, not `print`, which would wrap a url or selector string in its function
      // form.
      ustring s = v.get_string();
      if (notation_ == value::value_notation && v.units() == value::string_symbol && is_bare_name(s.chars()))
        append(out_, s.chars());
      else
        write_quoted(out_, s.chars());
      break;
    }
    case value::t_date: {
      string text = value::print_date(v.get_date(), v.units());
      // JSON has no date type, so there the date becomes a quoted string.
      if (notation_ == value::value_notation) {
        append_ascii(out_, "0d", 2);
        append_ascii(out_, text.c_str(), text.length());
      } else {
        append(out_, u'"');
        append_ascii(out_, text.c_str(), text.length());
        append(out_, u'"');
      }
      break;
    }
    case value::t_big_int:
      append_ascii(out_, buf, std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.payload_int64())));
      // The suffix tells a big integer from a plain one in value notation; JSON gets only the
      // digits.
      if (notation_ == value::value_notation) append(out_, u'n');
      break;
    default: break;  // no text form
  }
}

// `begin` writes a scalar at once or pushes a frame for a container. The loop then takes one step
// of the top frame (an item, a key or the closing mark), so nested containers finish before their
// parent resumes at its saved `index`.
void json_writer::write_value(const value& root, bool root_body_only) {
  // An explicit stack: hostile data may nest deeply or contain itself.
  enum class kind : uint8_t { array, map, function };
  struct frame {
    value holder;     // keeps the container alive while it is written
    kind k;
    int32_t notation;  // the notation of this container's items
    int32_t index = 0;
    // Counts members actually written, apart from `index`, so that undefined members skipped at
    // the start of a map do not leave a leading comma.
    int32_t written = 0;
    // A map member takes two turns, key then value, because either may open a frame of its own.
    bool after_key = false;
    bool braces = true;
  };
  std::vector<frame> stack;
  const int32_t base_notation = notation_;

  // Checks only containers still open. One that appears twice side by side is written twice; only
  // one nested in itself is cut off with null.
  auto on_path = [&](const void* p) {
    for (const frame& f : stack)
      if (f.holder.payload_pointer() == p) return true;
    return false;
  };

  // Writes a value, or opens a frame for a container.
  auto begin = [&](const value& v_in, bool body_only) {
    value v = v_in;
    // A native object is replaced by its plain value first, so the result can be a container and
    // be written like any other.
    if (v.is_object()) {
      value_object* o = v.get_native_object();
      v = o ? o->to_plain_value() : value();
    }
    if (!is_container(v)) {
      write_scalar(v);
      return;
    }
    if (static_cast<int32_t>(stack.size()) >= max_depth || on_path(container_of(v))) {
      append_ascii(out_, "null");  // too deep, or a container inside itself
      return;
    }
    frame f{v, v.is_array() ? kind::array : v.is_map() ? kind::map : kind::function, notation_};
    f.braces = !body_only;
    if (f.k == kind::function) {
      append(out_, v.get_function()->name.chars());
      append(out_, u'(');
      // Arguments use value notation even inside JSON, and containers opened within them inherit
      // it through `notation_`.
      f.notation = value::value_notation;
    } else if (f.braces) {
      append(out_, f.k == kind::array ? u'[' : u'{');
    }
    // Functions do not add to the indentation; the decrement at the end of the loop must make the
    // same exception, or the count drifts.
    if (f.k != kind::function) ++depth_;
    stack.push_back(std::move(f));
  };

  begin(root, root_body_only);
  while (!stack.empty()) {
    // This reference dies once `begin` pushes a frame, since the vector may move its storage. So
    // each branch updates `index` and the flags first and goes to `continue` right after `begin`.
    frame& f = stack.back();
    // Set anew on each turn, because a nested function may have switched to value notation while
    // the parent is still JSON.
    notation_ = f.notation;
    if (f.k == kind::array) {
      array_value* a = f.holder.get_array();
      // The length is read again on each turn, not kept, so the index is checked against the array
      // as it is now.
      if (f.index < a->items.length()) {
        if (f.index > 0) append(out_, u',');
        value item = a->items[f.index++];
        begin(item, false);
        continue;
      }
      append(out_, u']');
    } else if (f.k == kind::map) {
      function_value* m = f.holder.get_function();
      if (f.after_key) {
        f.after_key = false;
        append_ascii(out_, "\t:", 2);
        // The index moves on only here; during the key's turn it stays on the same member.
        value item = m->params.item_at(f.index++).val;
        begin(item, false);
        continue;
      }
      // Skip undefined members in JSON.
      while (f.index < m->params.size() && f.notation == value::json_notation &&
             m->params.item_at(f.index).val.is_undefined())
        ++f.index;
      if (f.index < m->params.size()) {
        if (f.written++ > 0) append(out_, u',');
        // Each member starts on its own line, but the closing brace follows the last value
        // directly: a map of a to 1 is a brace, a line break, a tab, "a", a tab, a colon, 1 and a
        // brace.
        append_ascii(out_, "\r\n", 2);
        int32_t at = out_.length();
        // `depth_` already counts this map, so members of an outermost map get one tab, even when
        // its braces are left out.
        if (depth_ > 0 && out_.size(at + depth_))
          for (int32_t i = 0; i < depth_; ++i) out_[at + i] = u'\t';
        f.after_key = true;
        value key = m->params.item_at(f.index).key;
        begin(key, false);
        continue;
      }
      if (f.braces) append(out_, u'}');
    } else {
      function_value* fn = f.holder.get_function();
      if (f.index < fn->params.size()) {
        if (f.index > 0) append(out_, u',');
        const auto& item = fn->params.item_at(f.index);
        ustring key_text = item.key.print();
        // A parameter whose key prints as empty text is written by position, with no name or
        // colon.
        if (!key_text.is_empty()) {
          append(out_, key_text.chars());
          append(out_, u':');
        }
        value param = item.val;
        ++f.index;
        begin(param, false);
        continue;
      }
      append(out_, u')');
    }
    // `f` is still valid here, as no frame was pushed on this turn.
    if (stack.back().k != kind::function) --depth_;
    stack.pop_back();
  }
  // The loop overwrites `notation_` with that of each frame, so the writer's own setting is put
  // back for the next call.
  notation_ = base_notation;
}

}  // namespace tool
