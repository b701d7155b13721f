// Lengths to and from the engine's variant values.
#include <cmath>

#include "html/values/eval_conduit.h"
#include "html/values/length_spec.h"
#include "html/values/style_value_context.h"
#include "tool/value.h"

namespace html {

namespace {

// Turns variant values into length records and back. parse_value swaps a length() function for the
// value it names, then picks a branch by the value's tag: keywords, functions, expressions, words,
// numbers or ready lengths. from_value runs it on a fresh record with no context, and to_value
// builds a variant from the unit and payload. Payloads are thousandths, except for relative and
// keyword units, which hold plain codes.
int32_t clamp_payload(double v) {
  // Casting NaN or an out-of-range double to int32_t is undefined, so these cases are settled
  // before the cast, which then drops any fraction.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

bool string_is(const tool::value& v, std::u16string_view text) {
  return v.is_string() && v.get_string().chars().equals(tool::wchars(text));
}

// Replaces a length(--name, default) function by the variable's value.
tool::value resolve_length_function(const tool::value& v, style_value_context& context) {
  const tool::value& name = argument(v, 0);
  if (!name.is_string()) return v;
  // Kept in a local because `n` is a slice into its characters.
  tool::ustring text = name.get_string();
  tool::wchars n = text.chars();
  // The lookup takes the name without its dashes, so "--gap" asks for "gap"; a name without them
  // is used as it is.
  if (n.size() >= 2 && n[0] == u'-' && n[1] == u'-') n = n.substr(2);
  tool::value out;
  if (context.get_css_variable(n, out)) return out;
  return argument(v, 1);
}

}  // namespace

bool length_spec::parse_value(const tool::value& in, bare_number mode, style_value_context* context) {
  tool::value v = in;
  if (v.is_length_function()) {
    if (!context) return false;
    // Replaced once: if the variable's value is itself a length() function, it goes to the switch
    // unresolved.
    v = resolve_length_function(v, *context);
  }
  switch (v.tag()) {
    case tool::value::t_null:
      if (v.units() == tool::value::null_none) {
        // None succeeds with an empty length, so a true result doesn't imply is_set().
        clear();
        return true;
      }
      if (v.units() == tool::value::null_inherit) {
        *this = length_spec(LU_KEYWORD, LK_INHERIT);
        return true;
      }
      if (v.units() == tool::value::null_auto) {
        *this = length_spec(LU_KEYWORD, LK_AUTO);
        return true;
      }
      return false;
    case tool::value::t_function: {
      bool is_width = v.is_function_named("width");
      if (is_width || v.is_function_named("height")) {
        const tool::value& a = argument(v, 0);
        // Demands exactly one percentage, whose payload is carried over unscaled: width(50%)
        // becomes LU_WIDTH_PERCENT with 50000.
        if (argument_count(v) != 1 || !a.is_length() || a.units() != LU_PERCENT) return false;
        *this = length_spec(is_width ? LU_WIDTH_PERCENT : LU_HEIGHT_PERCENT, int32_t(a.payload_int64()));
        return true;
      }
      if (v.is_function_named("fx")) {
        const tool::value& share = argument(v, 0);
        if (!share.is_number()) return false;
        set_number(LU_FLEX, share.get_double(0));
        for (int32_t i = 1; i < argument_count(v); ++i) {
          const tool::value& key = argument_key(v, i);
          const tool::value& part = argument(v, i);
          if (!part.is_length()) return false;
          length_spec limit(part.units(), int32_t(part.payload_int64()));
          bool is_min, is_max;
          // An unnamed limit is placed by its argument index: in fx(2, 10px, 50px) the minimum is
          // 10px and the maximum 50px. A third unnamed limit sets neither flag and is refused.
          if (key.is_undefined()) {
            is_min = i == 1;
            is_max = i == 2;
          } else {
            is_min = string_is(key, u"min");
            is_max = string_is(key, u"max");
          }
          if (is_min)
            set_min(limit);
          else if (is_max)
            set_max(limit);
          else
            return false;
        }
        return true;
      }
      return false;
    }
    case tool::value::t_resource_vbase: {
      // Only a compiled style expression stands for a length.
      tool::eval::conduit* c = tool::eval::conduit::from_value(v);
      if (!c) return false;
      set_expression(c);
      return true;
    }
    case tool::value::t_string: {
      tool::ustring s = v.get_string();
      tool::wchars text = s.chars();
      // Position words become percentages: 0, 50000 and 100000 stand for 0%, 50% and 100%.
      if (text.equals(u"left") || text.equals(u"top")) {
        *this = length_spec(LU_PERCENT, 0);
        return true;
      }
      if (text.equals(u"center")) {
        *this = length_spec(LU_PERCENT, 50000);
        return true;
      }
      if (text.equals(u"right") || text.equals(u"bottom")) {
        *this = length_spec(LU_PERCENT, 100000);
        return true;
      }
      return parse_keyword(text);
    }
    case tool::value::t_int:
      // An integer tagged with one of these units already holds the payload, so 2000 with LU_EM is
      // 2em. Other integers fall through and are read by `mode`.
      if (v.units() >= LU_EM && v.units() <= LU_NUMBER) {
        *this = length_spec(v.units(), v.to_int());
        return true;
      }
      [[fallthrough]];
    case tool::value::t_float:
    case tool::value::t_big_int: {
      double n = v.tag() == tool::value::t_big_int ? double(v.payload_int64()) : v.get_double(0);
      switch (mode) {
        case bare_number::number: set_number(LU_NUMBER, n); return true;
        case bare_number::pixels: set_number(LU_PX, n); return true;
        case bare_number::dips: {
          // Floats are rounded to whole dips first, so 1.6 gives 2 and payload 2000. The product
          // can pass 32 bits (3000000 x 1000), hence the clamp.
          double whole = v.is_float() ? std::trunc(n + 0.5) : n;
          *this = length_spec(LU_DIP, clamp_payload(whole * 1000));
          return true;
        }
        // 0.25 becomes 25% with payload 25000.
        case bare_number::fraction: set_percentage(float(n * 100)); return true;
        default: return false;
      }
    }
    case tool::value::t_length:
      *this = length_spec(v.units(), int32_t(v.payload_int64()));
      return true;
    default:
      return false;
  }
}

length_spec length_spec::from_value(const tool::value& v) {
  // Starts empty, so a refused value, including a length() function, comes back as the empty
  // length.
  length_spec l;
  (void)l.parse_value(v, bare_number::number);
  return l;
}

tool::value length_spec::to_value() const {
  switch (unit) {
    case LU_NONE:
      return tool::value();
    case LU_EXPRESSION:
      return tool::value::from_chars(tool::wchars(u"calc(...)"));
    case LU_WIDTH_PERCENT:
    case LU_HEIGHT_PERCENT: {
      // Builds the shape parse_value accepts for these functions: one LU_PERCENT argument with the
      // same payload.
      tool::handle<tool::function_value> f(
          new tool::function_value(tool::ustring(unit == LU_WIDTH_PERCENT ? u"width" : u"height")));
      f->params.push(tool::value::from_length_payload(LU_PERCENT, value));
      return tool::value::from_function(f.ptr());
    }
    default:
      // Carries the unit and main payload alone; minimum and maximum are not part of the value.
      return tool::value::from_length_payload(unit, value);
  }
}

}  // namespace html
