/*
 * Classifies declared style values and converts them to and from the plain numbers that style
 * fields hold. Unset and inherited states travel as reserved numbers, such as +infinity for floats
 * and negative codes for opacity, so the tests for them come before any arithmetic. Conversions to
 * integers check the range while the number is still a double. Number text is accepted only when
 * it is used up completely.
 */
#include "html/values/value_conversions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "html/values/length_spec.h"
#include "html/values/style_value_context.h"
#include "tool/parse_number.h"

namespace html {

namespace value {

bool is_selector(const tool::value& v) { return v.is_string() && v.units() == tool::value::string_selector; }

bool string_equals(const tool::value& v, tool::wchars text) {
  return v.is_string() && v.get_string().chars().equals(text);
}

// The bare zero must be an integer; a float 0.0 does not count.
bool is_length_like(const tool::value& v) {
  return v.is_length() || v.is_length_function() || (v.is_int() && v.to_int() == 0);
}

bool is_percentage(const tool::value& v) { return v.is_length() && v.units() == LU_PERCENT; }

// The symbol test is needed because string_equals alone accepts a string of any units.
bool is_symbol(const tool::value& v, tool::wchars text) { return v.is_symbol() && string_equals(v, text); }

int which_of(const tool::value& v, const char* a, const char* b, const char* c, const char* d) {
  if (!v.is_string()) return 0;
  // s must outlive t, which only views its characters.
  tool::ustring s = v.get_string();
  tool::wchars t = s.chars();
  const char* options[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    const char* o = options[i];
    if (!o) continue;
    int32_t n = int32_t(std::strlen(o));
    // Equal lengths rule out prefix matches and keep t[k] in range.
    if (n != t.size()) continue;
    bool equal = true;
    // Going through uint8_t stops a char above 127 from being sign-extended where char is signed:
    // 0xE9 stays 0x00E9 instead of becoming 0xFFE9.
    for (int32_t k = 0; k < n && equal; ++k) equal = t[k] == char16_t(uint8_t(o[k]));
    if (equal) return i + 1;
  }
  return 0;
}

tool::ustring text(const tool::value& v) { return v.is_string() ? v.get_string() : tool::ustring(); }

tool::ustring path_text(const tool::value& v) {
  return v.is_string() && v.units() == 6 ? v.get_string() : tool::ustring();
}

bool css_variable_reference(const tool::value& v, tool::ustring& name, tool::value& default_value) {
  if (!(v.is_function_named("var") || v.is_function_named("color") || v.is_function_named("length"))) return false;
  const tool::value& first = argument(v, 0);
  if (!first.is_string()) return false;
  tool::ustring n = first.get_string();
  tool::wchars chars = n.chars();
  // One leading pair is dropped: "--main" becomes "main", and "main" stays. Both outputs are
  // written only after every check has passed, so a false return leaves them alone.
  if (chars.size() >= 2 && chars[0] == u'-' && chars[1] == u'-') chars = chars.substr(2);
  name = tool::ustring(chars);
  default_value = argument_count(v) > 1 ? argument(v, 1) : tool::value();
  return true;
}

tool::value from_object(tool::resource* object) {
  tool::value v;
  v.set_vbase_object(object, 0);
  return v;
}

}  // namespace value

double percent_to_fraction(const tool::value& v, double default_value) {
  // The payload holds thousandths of a percent: 50% is 50000, which gives 0.5.
  if (value::is_percentage(v)) return double(int32_t(v.payload_int64())) / 100000.0;
  if (v.is_float()) return v.get_double(default_value);
  return default_value;
}

float float_from_value(const tool::value& v) {
  // Tested first because value_get_float would read both as 0, a real number rather than unset.
  if (v.is_undefined() || v.is_null()) return std::numeric_limits<float>::infinity();
  return value_get_float(v);
}

tool::value float_to_value(float f) {
  // Only +infinity means unset; -infinity and NaN stay floats.
  if (std::isinf(f) && f > 0) return tool::value();
  return tool::value::from_float(f);
}

int32_t duration_ms(const tool::value& v) {
  if (!v.is_duration()) return -1;
  double ms = std::trunc(v.get_double(0) * 1000);
  // Written as a negated range test so that NaN fails too, before the cast that could not
  // represent it.
  if (!(ms > -2147483648.0 && ms < 2147483647.0)) return -1;
  return int32_t(ms);
}

int32_t iteration_count(const tool::value& v) {
  if (value::string_equals(v, u"infinite")) return iteration_infinite;
  if (v.is_int()) return v.to_int();
  return 0;
}

int32_t opacity_from_value(const tool::value& v) {
  if (v.is_null() && v.units() == tool::value::null_inherit) return opacity_inherit;
  double x;
  if (v.is_number()) {
    x = v.get_double(0);
  } else if (v.is_string()) {
    tool::ustring s = v.get_string();
    tool::wchars t = s.chars();
    if (!tool::try_parse_double(t, x)) return opacity_unset;
  } else {
    return opacity_unset;
  }
  // Truncates, so 0.5 gives 127.5 and then 127, which opacity_to_value returns as about 0.498.
  double byte = std::trunc(x * 255);
  // The negated test sends NaN as well as negatives to 0.
  if (!(byte > 0)) return 0;
  return byte > 255 ? 255 : int32_t(byte);
}

tool::value opacity_to_value(int32_t opacity) {
  // Must precede the test below, which would turn inherit, also negative, into undefined.
  if (opacity == opacity_inherit) return tool::value::make_null(tool::value::null_inherit);
  if (opacity < 0) return tool::value();
  return tool::value::from_float(double(opacity) / 255);
}

tool::value value_from_number_text(tool::wchars text) {
  tool::value parsed = tool::value::parse_number(text);
  if (parsed.is_undefined()) return parsed;
  // The number reader stops where a number ends; the text must end there
  // too, or be followed by nothing but a whole unit.
  tool::wchars s = text;
  int64_t whole = 0;
  if (tool::parse_int64(s, whole) && (s.empty() || (s.size() == 1 && s.current() == u'n'))) return parsed;
  // Starts again from the whole text, since the integer attempt may have used part of it: "1.5"
  // leaves ".5" there.
  s = text;
  double d = 0;
  if (!tool::try_parse_double(s, d)) return tool::value();
  if (s.empty()) return parsed;
  static constexpr std::u16string_view units[] = {
      u"%%", u"%",  u"*",   u"ch", u"cm", u"dip", u"deg", u"em", u"ex", u"fx", u"grad", u"in", u"mm", u"ms",
      u"px", u"pt", u"pc",  u"pr", u"ppx", u"rem", u"rad", u"s", u"turn", u"vw", u"vh", u"vmin", u"vmax"};
  // The unit must be all that remains: "12px" passes and "12pxx" ends as undefined. A listed unit
  // that the value type refuses is passed over.
  for (std::u16string_view u : units)
    if (s.equals(tool::wchars(u)) && !tool::value::from_number_and_unit(d, s).is_undefined())
      return tool::value::from_number_and_unit(d, s);
  return tool::value();
}

float value_get_float(const tool::value& v) {
  double d = 0;
  switch (v.tag()) {
    case tool::value::t_bool:
    case tool::value::t_int:
      d = double(v.to_int());
      break;
    case tool::value::t_big_int:
      d = double(v.payload_int64());
      break;
    case tool::value::t_float:
    case tool::value::t_duration:
    case tool::value::t_angle:
    case tool::value::t_length:
      d = v.get_double(0);
      break;
    case tool::value::t_string: {
      tool::ustring s = v.get_string();
      tool::wchars t = s.chars();
      d = tool::parse_double(t, 0);
      break;
    }
    default:
      return 0;
  }
  // A float has 24 significant bits, so larger integers may round: 16777217 becomes 16777216.
  return float(d);
}

}  // namespace html
