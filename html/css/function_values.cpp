/*
 * Turns the tokens of a css_scanner into values and, in a separate later step, replaces variable
 * references and evaluates functions for a given context. A function token leads from
 * value_of_token to parse_function_value, which reads its arguments through
 * parse_function_argument, and that calls back for nested values. They share one scanner, so each
 * has to push back a delimiter that its caller still needs to see. A depth count handed from call
 * to call bounds the recursion. eval_style_value works on finished values and builds new arrays
 * and functions rather than changing those it is given.
 */
#include "html/css/function_values.h"

#include <algorithm>
#include <cmath>

#include "html/css/css_scanner.h"
#include "html/values/color_functions.h"
#include "html/values/color_value.h"
#include "html/values/eval_compiler.h"
#include "html/values/length_spec.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"
#include "tool/format.h"
#include "tool/scan_float.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

// The number and the unit text of a number token ("100ms", "45deg").
double split_number(tool::wchars text, tool::wchars& unit) {
  // scan_float moves `rest` past the number, so what remains is the unit: "100ms" gives 100 and
  // "ms". The unit is a view into the given text, not a copy.
  tool::wchars rest = text;
  double n = tool::scan_float(rest, 0);
  unit = rest;
  return n;
}

// Durations in seconds (units 0); a unit beginning with "m" is milliseconds.
tool::value duration_value(tool::wchars text) {
  // "250ms" gives 0.25 and "2s" gives 2; a unit that does not begin with "m" counts as seconds.
  tool::wchars unit;
  double n = split_number(text, unit);
  bool ms = !unit.empty() && unit[0] == u'm';
  return tool::value::from_duration(ms ? n / 1000 : n, tool::value::duration_s);
}

// Angles in radians; false for another unit.
bool angle_value(tool::wchars text, tool::value& out) {
  // Units are compared in exact case. Both "90deg" and "100grad" are a quarter turn, about 1.5708.
  tool::wchars unit;
  double n = split_number(text, unit);
  constexpr double two_pi = 6.283185307179586;
  if (unit.equals(u"deg")) out = tool::value::from_angle(n * two_pi / 360, tool::value::angle_rad);
  else if (unit.equals(u"grad")) out = tool::value::from_angle(n * two_pi / 400, tool::value::angle_rad);
  else if (unit.equals(u"rad")) out = tool::value::from_angle(n, tool::value::angle_rad);
  else if (unit.equals(u"turn")) out = tool::value::from_angle(n * two_pi, tool::value::angle_rad);
  else return false;
  return true;
}

// Reads an optional sign and the digits up to the first other character; `units` is passed through
// to the value.
tool::value integer_value(tool::wchars text, int32_t units) {
  // The digits are summed exactly and clamped to 32 bits: a float reading
  // would round -2147483646 to -2^31.
  int32_t at = 0;
  const bool negative = text.size() > 0 && text[0] == u'-';
  if (text.size() > 0 && (text[0] == u'-' || text[0] == u'+')) ++at;
  // Capping the sum at 2^32 after each digit keeps the next multiplication by ten far inside 64
  // bits. The cap lies beyond both 32-bit limits, so "5000000000" still ends as 2147483647 and its
  // negative as -2147483648.
  int64_t n = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
    n = std::min<int64_t>(n * 10 + (text[at] - u'0'), int64_t(1) << 32);
  if (negative) n = -n;
  const int32_t i = n >= 2147483647 ? 2147483647 : n <= -2147483648LL ? int32_t(-2147483647 - 1) : int32_t(n);
  return tool::value::from_int(i, units);
}

tool::value real_value(tool::wchars text) {
  tool::wchars rest = text;
  return tool::value::from_float(tool::scan_float(rest, 0));
}

// With an empty base the address stays as written, apart from the trimming. The string_url units
// keep it distinguishable from ordinary text.
tool::value url_value(const tool::string& base_url, tool::wchars text) {
  tool::string relative = tool::to_utf8(text.trim());
  tool::string absolute = base_url.is_empty() ? relative : tool::url::resolve(base_url.chars(), relative.chars());
  return tool::value::from_string(tool::from_utf8(absolute.chars()), tool::value::string_url);
}

// A null resolver, an unknown name and a constant whose value is undefined all count as not found.
bool constant_value(tool::eval::const_resolver* constants, tool::wchars name, tool::value& out) {
  return constants && constants->resolve(name.start, name.size(), out) && !out.is_undefined();
}

// Collects the values of one argument: none gives undefined, one gives
// itself, several an array with units 1.
tool::value argument_of(const tool::array<tool::value>& items) {
  if (items.length() == 0) return tool::value();
  if (items.length() == 1) return items[0];
  // Units 1 tell this space-separated list from the pair with units 3 that a slash makes.
  tool::value a = tool::value::make_array(items.length(), 1);
  for (int32_t i = 0; i < items.length(); ++i) a.get_array()->items[i] = items[i];
  return a;
}

}  // namespace

// Consumes one token, or a whole call when that token begins a function.
bool value_from_token(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                      tool::value& out, int32_t depth) {
  const int token = s.value_token();
  return value_of_token(token, constants, base_url, s, out, depth);
}

// For callers that had to look at the token first. The scanner must still stand on that token,
// since its text and number are fetched here.
bool value_of_token(int token, tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                    tool::value& out, int32_t depth) {
  tool::wchars text = s.token_text();
  switch (token) {
    case T_NAME: {
      // Fixed words come first, then colours, then length keywords; only a word that is none of
      // these stays text.
      if (text.equals(u"true") || text.equals(u"false")) {
        out = tool::value::from_bool(text.equals(u"true"));
        return true;
      }
      if (text.equals(u"null")) {
        out = tool::value::make_null();
        return true;
      }
      color_value c;
      if (color_value::parse_text(text, c)) {
        out = c.to_value();
        return true;
      }
      length_spec l;
      if (l.parse_keyword(text)) {
        out = l.to_value();
        return true;
      }
      out = tool::value::from_chars(text);
      return true;
    }
    // An unresolved constant is a failure here, while inside a function argument it is merely left
    // out.
    case T_AT_NAME: return constant_value(constants, text, out);
    case T_STRING:
    case T_SELECTOR_ARG: out = tool::value::from_chars(text); return true;
    case T_LIBRARY_ARG: out = tool::value::from_chars(text.trim(), 5); return true;
    case T_INTEGER: {
      // When the scanner cannot supply the integer itself, the digits are summed and clamped by
      // integer_value.
      int32_t n = 0, length = 0;
      out = s.token_integer(n, length) ? tool::value::from_int(n, 0) : integer_value(text, 0);
      return true;
    }
    case T_RESOLUTION: out = integer_value(text, 1); return true;
    case T_REAL: out = real_value(text); return true;
    case T_DIMENSION: {
      length_spec l;
      int32_t n = 0, length = 0;
      // With a whole number the scanner also tells how many characters it took: "12px" gives 12
      // and length 2, and the text from there on, "px", is the unit. Otherwise the length parser
      // reads the entire text.
      if (s.token_integer(n, length) ? !l.parse_number(float(n), text.substr(length), bare_number::number)
                                     : !l.parse(text, bare_number::number))
        return false;
      out = l.to_value();
      return true;
    }
    case T_DURATION: out = duration_value(text); return true;
    case T_ANGLE: return angle_value(text, out);
    case T_URL: out = url_value(base_url, text); return true;
    case T_PATH: out = tool::value::from_chars(text, 6); return true;
    // The depth grows with each function inside another, which is what the limit in
    // parse_function_value tests.
    case T_FUNCTION: return parse_function_value(base_url, constants, s, out, depth + 1);
    case T_COLOR: {
      color_value c;
      if (!color_value::parse_text(text, c)) return false;
      out = c.to_value();
      return true;
    }
    case u';':
    case u'}': s.push_back(); return false;  // the end of the declaration stays readable
    default: return false;
  }
}

// Reads a bare word inside a function argument. Unlike value_of_token it has no case for true,
// false or null, and a word without another meaning becomes a symbol instead of plain text.
tool::value& value_from_word(tool::value& out, tool::wchars word) {
  // Tested first, so a name beginning with two dashes reaches the function as a symbol and is not
  // tried as a length or a colour.
  if (word.size() >= 2 && word[0] == u'-' && word[1] == u'-') {
    out = tool::value::from_chars(word, tool::value::string_symbol);
    return out;
  }
  if (word.equals(u"none")) {
    out = tool::value::make_null(tool::value::null_none);
    return out;
  }
  length_spec l;
  // A word that parses but has no unit is not a length and goes on to the colour test. An
  // expression is carried as its object, other lengths as a number with the unit in the units.
  if (l.parse(word, bare_number::number) && l.unit != LU_NONE) {
    if (l.unit == LU_EXPRESSION) out = value::from_object(l.expression.ptr());
    else out = tool::value::from_int(l.value, l.unit);
    return out;
  }
  color_value c;
  if (color_value::parse_text(word, c)) {
    out = c.to_value();
    return out;
  }
  out = tool::value::from_chars(word, tool::value::string_symbol);
  return out;
}

// Reads up to the "," or ")" that ends the argument and pushes it back, because
// parse_function_value decides on it. Running out of text fails the whole function.
bool parse_function_argument(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                             tool::ustring& name, tool::value& out, int32_t depth) {
  if (depth > max_function_nesting) return false;
  tool::array<tool::value> items;
  for (;;) {
    int token = s.value_token();
    switch (token) {
      case T_END: return false;
      case u')':
      case u',':
        s.push_back();
        out = argument_of(items);
        return true;
      // Everything read so far becomes the first half, and a nested call reads the rest up to the
      // delimiter, which it pushes back for this loop to end on. "10px 20px / 5px" gives a pair of
      // a two-item array and 5px; "1 / 2 / 3" nests to the right, as 1 and the pair of 2 and 3.
      case u'/': {
        tool::value first = argument_of(items);
        tool::ustring ignored;
        tool::value second;
        if (!parse_function_argument(constants, base_url, s, ignored, second, depth + 1)) return false;
        tool::value pair = tool::value::make_array(2, 3);
        pair.get_array()->items[0] = first;
        pair.get_array()->items[1] = second;
        // The pair stands for all the items collected before it, so they are dropped first.
        items.size(0);
        items.push(pair);
        break;
      }
      case T_NAME: {
        // The word is copied because the scanner reads on before it is used.
        tool::ustring word(s.token_text());
        if (s.skip_space() == u':') {
          // The value reader has no ":" token: it comes back as a one-unit
          // error token, which is all this takes.
          (void)s.value_token();
          // In "width: 10px" the word is the argument's name and the value after the colon its
          // content. A name after a slash goes to the nested call's `ignored` and is lost.
          name = word;
          tool::value v;
          if (value_from_token(constants, base_url, s, v, depth)) items.push(v);
        } else {
          tool::value v;
          items.push(value_from_word(v, word.chars()));
        }
        break;
      }
      case T_AT_NAME: {
        tool::value v;
        // An array constant is spread, as if its items were written in place. An unknown constant
        // adds nothing and the argument goes on.
        if (constant_value(constants, s.token_text(), v)) {
          if (v.is_array())
            for (const tool::value& item : v.elements()) items.push(item);
          else
            items.push(v);
        }
        break;
      }
      default: {
        tool::value v;
        if (!value_of_token(token, constants, base_url, s, v, depth)) return false;
        items.push(std::move(v));
        break;
      }
    }
  }
}

// On entry the scanner's current token is the function token, whose text is the name. The result
// is stored only once the closing parenthesis has been met.
bool parse_function_value(const tool::string& base_url, tool::eval::const_resolver* constants, css_scanner& s,
                          tool::value& out, int32_t depth) {
  if (depth > max_function_nesting) return false;
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(s.token_text())));
  for (;;) {
    int token = s.value_token();
    if (token == T_END) return false;
    if (token == u')') break;
    // Commas are skipped rather than counted, so an empty argument leaves no entry: "f(1,,2)" has
    // two parameters.
    if (token == u',') continue;
    // This token already belongs to the argument, so it is returned for parse_function_argument to
    // read.
    s.push_back();
    tool::ustring name;
    tool::value v;
    if (!parse_function_argument(constants, base_url, s, name, v, depth)) return false;
    // "f(1, a: 2)" gets one parameter without a name and one under the symbol key a.
    if (name.is_empty()) f->params.push(v);
    else f->params.set(tool::value::from_chars(name.chars(), tool::value::string_symbol), v);
  }
  out = tool::value::from_function(f.ptr());
  return true;
}

// Appends the compiled conduit to `group`, not the result of running it. On a parse error the
// message is printed, the group stays as it was and the answer is false.
bool compile_style_expression(tool::eval::const_resolver* constants, const tool::string& base_url,
                              const css_scanner& s, tool::array<tool::value>& group, const char16_t* text,
                              int32_t length) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  // The compiler is given one less than the scanner's line, but never a negative number.
  int32_t line = s.line() > 0 ? s.line() - 1 : 0;
  try {
    tool::eval::compiler compiler(c.ptr(), base_url, line, constants);
    (void)compiler.compile_script(text, length);
  } catch (const tool::eval::parse_error& e) {
    tool::debug_printf(1, 2, "%s at (%s(%d))\n", e.message.c_str(), e.url.c_str(), e.line);
    return false;
  }
  group.push(c->to_value());
  return true;
}

// Reads a single value and ignores text after it. There is no constant resolver, so a constant
// name fails.
bool parse_style_value_text(const tool::string& document_url, tool::value& out, const char16_t* text, int32_t length) {
  css_scanner s(text, length, document_url, 1);
  return value_from_token(nullptr, document_url, s, out);
}

// Widens the text and hands it to the other overload; the length counts UTF-8 bytes here and wide
// characters there.
bool parse_style_value_text(const tool::string& document_url, tool::value& out, const char* utf8, int32_t length) {
  tool::ustring wide = tool::from_utf8(tool::chars(utf8, length));
  return parse_style_value_text(document_url, out, wide.c_str(), wide.length());
}

namespace {

// Resolves references first and then evaluates what they led to, item by item, since an array or
// function found in a variable may hold further references.
tool::value eval_at(style_value_context& context, const tool::value& v, int32_t depth) {
  tool::value current = v;
  tool::ustring name;
  tool::value fallback;
  // If --a refers to --b and --b is 10px, a reference to --a takes two hops. The cap ends
  // variables that refer to each other, and the outcome is then undefined instead of the fallback.
  for (int32_t hops = 0; value::css_variable_reference(current, name, fallback); ++hops) {
    tool::value found;
    if (hops >= max_variable_hops || !context.get_css_variable(name.chars(), found)) {
      // A cycle, or a variable the element does not define: the default,
      // which is not looked up again.
      current = hops >= max_variable_hops ? tool::value() : fallback;
      break;
    }
    current = found;
  }
  // At the limit a reference has still been followed, but an array or function is returned as it
  // is, unevaluated.
  if (depth >= max_function_nesting) return current;
  if (current.is_array()) {
    tool::slice<tool::value> items = current.elements();
    // The copy keeps the units, so a slash pair remains a pair, and the source value is left
    // unchanged for its other uses.
    tool::value copy = tool::value::make_array(items.size(), current.units());
    for (int32_t i = 0; i < items.size(); ++i) copy.get_array()->items[i] = eval_at(context, items[i], depth + 1);
    return copy;
  }
  if (tool::function_value* f = current.get_function()) {
    // The new function passes at once to `copy`, as a map or a function like the source; keys and
    // order of the parameters are kept.
    tool::function_value* g = new tool::function_value(f->name);
    tool::value copy = current.is_map() ? tool::value::from_map(g) : tool::value::from_function(g);
    for (int32_t i = 0; i < f->params.size(); ++i) {
      const auto& item = f->params.item_at(i);
      g->params.push_pair(item.key, eval_at(context, item.val, depth + 1));
    }
    // Comes after the parameters, so the colour function sees evaluated values and no outer
    // references.
    if (copy.is_color_function()) return eval_color_function(context, copy);
    // The first evaluated parameter is read as a length with the context at hand. If there is none
    // or it does not parse, the function itself is the answer, with its parameters evaluated.
    if (copy.is_length_function()) {
      length_spec l;
      if (f->params.size() > 0 && l.parse_value(g->params.item_at(0).val, bare_number::number, &context))
        return l.to_value();
    }
    return copy;
  }
  return current;
}

}  // namespace

// Starts at depth 0. A value without references, arrays or functions comes back as it was.
tool::value eval_style_value(style_value_context& context, const tool::value& v) { return eval_at(context, v, 0); }

}  // namespace html
