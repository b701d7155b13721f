#include "html/css/declaration_values.h"

#include "html/css/css_scanner.h"
#include "html/css/function_values.h"
#include "html/css/style_prop_list.h"
#include "html/values/color_functions.h"
#include "html/values/color_value.h"
#include "html/values/eval_object.h"
#include "html/values/length_spec.h"

namespace html {

namespace {

// Error recovery: skips to the end of the declaration, taking a ";" and
// leaving a "}" to the block reader. A "{" in the value opens a block that
// the declaration takes whole, its ";" and "}" included; `open` counts the
// blocks already open when the skip starts.
void skip_declaration(css_scanner& s, int32_t open = 0) {
  for (;;) {
    int t = s.value_token();
    if (t == T_END) return;
    if (t == u'{') {
      ++open;
    } else if (t == u'}') {
      if (open == 0) {
        s.push_back();
        return;
      }
      --open;
    } else if (t == u';' && open == 0) {
      return;
    }
  }
}

bool fail(css_scanner& s) {
  skip_declaration(s);
  return false;
}

// The value failed on the token just read; a "{" is a block now open.
bool fail_at(css_scanner& s, int token) {
  skip_declaration(s, token == u'{' ? 1 : 0);
  return false;
}

tool::value group_array(const tool::array<tool::value>& items, int32_t units) {
  tool::value a = tool::value::make_array(items.length(), units);
  for (int32_t i = 0; i < items.length(); ++i) a.get_array()->items[i] = items[i];
  return a;
}

bool equals_ignoring_ascii_case(tool::wchars a, const char* b) {
  int32_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t c = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
    if (c != char16_t(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

bool lookup_constant(tool::eval::const_resolver* constants, tool::wchars name, tool::value& out) {
  return constants && constants->resolve(name.start, name.size(), out);
}

// The words of a declaration: the three exact keywords, currentcolor in any
// case, colour words, length keywords, else a keyword symbol.
tool::value word_value(tool::wchars text) {
  if (text.equals(u"none")) return tool::value::make_null(tool::value::null_none);
  if (text.equals(u"inherit")) return tool::value::make_null(tool::value::null_inherit);
  if (text.equals(u"auto")) return tool::value::make_null(tool::value::null_auto);
  if (equals_ignoring_ascii_case(text, "currentcolor")) return make_currentcolor_value();
  color_value c;
  if (color_value::parse_text(text, c)) return c.to_value();
  length_spec l;
  if (l.parse_keyword(text)) return l.to_value();
  return tool::value::from_chars(text, tool::value::string_symbol);
}

// The values of recent declaration words by their text. A sheet repeats a
// few keywords thousands of times; each would otherwise be classified again
// (colour and length words) and copied into a string block of its own.
// Values are immutable and string blocks counted atomically, so a hit hands
// out a shared copy. Per thread: sheets may be read on several at once.
class word_cache {
 public:
  tool::value get(tool::wchars text) {
    if (text.size() == 0 || text.size() > max_word) return word_value(text);
    // The length and four sampled code units: keywords differ in length or
    // at their ends, and a hit compares the whole word anyway.
    const int32_t n = text.size();
    const char16_t* w = text.start;
    uint32_t hash = uint32_t(n) * 0x9E3779B1u ^ w[0] * 0x85EBCA77u ^ w[n - 1] * 0xC2B2AE3Du ^
                    w[n / 2] * 0x27D4EB2Fu ^ w[n / 3] * 0x165667B1u;
    entry& e = entries_[(hash ^ hash >> 15) & (slots - 1)];
    if (e.text.length() == n && same_word(e.text.c_str(), w, n)) return e.value;
    tool::value v = word_value(text);
    // Only plain values and strings are kept: the cache is released at
    // thread exit, when a container's release may no longer run.
    if (v.is_function()) return v;
    e.value = std::move(v);
    e.text = e.value.is_string() ? e.value.get_string() : tool::ustring(text);
    return e.value;
  }

 private:
  static bool same_word(const char16_t* a, const char16_t* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  static constexpr int32_t slots = 256;   // a power of two
  static constexpr int32_t max_word = 32;  // longer words are rare: not kept
  struct entry {
    tool::ustring text;
    tool::value value;
  };
  entry entries_[slots];
};

// parse_value_token for `token`, the token `s` has just read.
bool parse_read_value_token(int token, tool::eval::const_resolver* constants, const tool::string& base_url,
                            css_scanner& s, tool::array<tool::value>& group, bool& important);

tool::value cached_word_value(tool::wchars text) {
  static thread_local word_cache cache;
  return cache.get(text);
}

}  // namespace

bool parse_value_token(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                       tool::array<tool::value>& group, bool& important) {
  const int token = s.value_token();
  return parse_read_value_token(token, constants, base_url, s, group, important);
}

namespace {

bool parse_read_value_token(int token, tool::eval::const_resolver* constants, const tool::string& base_url,
                            css_scanner& s, tool::array<tool::value>& group, bool& important) {
  tool::wchars text = s.token_text();
  switch (token) {
    case T_END:
    case u',':
    case u';':
    case u'}': s.push_back(); return true;
    case T_AT_NAME: {
      if (group.length() >= max_constant_expansion) return true;
      tool::value v;
      if (!lookup_constant(constants, text, v)) return true;
      if (v.is_array())
        for (const tool::value& item : v.elements()) group.push(item);
      else if (!v.is_undefined())
        group.push(v);
      return true;
    }
    case T_NAME: group.push(cached_word_value(text)); return true;
    case T_CALC: {
      tool::ustring code(text);
      if (!compile_style_expression(constants, base_url, s, group, code.c_str(), code.length())) return fail(s);
      return true;
    }
    case T_IMPORTANT: important = true; return true;
    case T_ANGLE: return fail(s);  // angles belong inside functions only
    case T_STRING:
    case T_SELECTOR_ARG:
    case T_INTEGER:
    case T_RESOLUTION:
    case T_DIMENSION:
    case T_REAL:
    case T_DURATION:
    case T_URL:
    case T_PATH:
    case T_LIBRARY_ARG:
    case T_FUNCTION:
    case T_COLOR: {
      tool::value v;
      if (!value_of_token(token, constants, base_url, s, v)) return fail(s);
      group.push(std::move(v));
      return true;
    }
    default: return fail_at(s, token);
  }
}

}  // namespace

namespace {

// The commonest value, a whole number of pixels ("12px"), read straight
// from the scanned integer: what the general reader gives, without its
// dispatch. False, with nothing added, for any other dimension.
bool read_whole_pixels(const css_scanner& s, tool::array<tool::value>& group) {
  int32_t n = 0, length = 0;
  if (!s.token_integer(n, length)) return false;
  const tool::wchars text = s.token_text();
  if (text.size() != length + 2 || text[length] != u'p' || text[length + 1] != u'x') return false;
  // Larger magnitudes take the general reader's rounding.
  if (n <= -2000000 || n >= 2000000) return false;
  group.push(tool::value::from_length_payload(LU_PX, n * 1000));
  return true;
}

// A colour token ("#rgb" and longer) straight to its value; false, with
// nothing added, when the digits do not read (the general reader then
// reports it).
bool read_colour(const css_scanner& s, tool::array<tool::value>& group) {
  color_value c;
  if (!color_value::parse_text(s.token_text(), c)) return false;
  group.push(c.to_value());
  return true;
}

}  // namespace

bool parse_property_value(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                          tool::array<tool::value>& out, bool& important, value_list_mode mode) {
  out.size(0);
  important = false;
  int32_t commas = mode == value_list_mode::list ? 1 : 0;
  // The values go into the caller's room; a list without commas hands it
  // back filled.
  tool::array<tool::value> group(std::move(out));
  for (;;) {
    int token = s.value_token();
    if (token == T_END) break;
    if (token == u',') {
      out.push(group_array(group, 0));
      ++commas;
      group.size(0);
      continue;
    }
    if (token == u'/') {
      if (group.length() == 0) break;
      tool::array<tool::value> pair;
      pair.push(group[group.length() - 1]);
      group.pop();
      bool pair_important = false;
      if (!parse_value_token(constants, base_url, s, pair, pair_important)) return false;
      if (pair_important) return fail(s);
      group.push(group_array(pair, 3));
      continue;
    }
    if (token == u';' || token == u'}') {
      s.push_back();
      break;
    }
    if (token == T_DIMENSION && read_whole_pixels(s, group)) continue;
    if (token == T_COLOR && read_colour(s, group)) continue;
    if (!parse_read_value_token(token, constants, base_url, s, group, important)) return false;
  }
  if (commas != 0) out.push(group_array(group, 1));
  if (out.length() == 0) out = std::move(group);
  return true;
}

void append_value(tool::value& v, const tool::value& item) {
  if (v.is_undefined()) {
    v = item;
    return;
  }
  if (!v.is_array()) {
    tool::value first = v;
    v = tool::value::make_array(1);
    v.get_array()->items[0] = first;
  }
  v.push(item);
}

namespace {

enum class reader { expression, attribute };

bool read_one_value(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                    tool::value& out, reader kind) {
  out.clear();
  for (;;) {
    int token = s.value_token();
    tool::wchars text = s.token_text();
    switch (token) {
      case T_END: return kind == reader::expression;
      case u';': return true;
      case u')':
      case u'}': s.push_back(); return true;
      case T_NAME: {
        tool::value v;
        color_value c;
        if (text.equals(u"none")) v = tool::value::make_null(tool::value::null_none);
        else if (color_value::parse_text(text, c)) v = c.to_value();
        else v = tool::value::from_chars(text, tool::value::string_symbol);
        append_value(out, v);
        break;
      }
      case T_AT_NAME: {
        tool::value v;
        out = lookup_constant(constants, text, v) ? v : tool::value();
        if (kind == reader::attribute) return true;
        break;
      }
      case T_ANGLE:
        if (kind == reader::attribute) return fail(s);
        [[fallthrough]];
      case T_INTEGER:
      case T_DIMENSION:
      case T_REAL:
      case T_DURATION:
      case T_RESOLUTION:
      case T_URL:
      case T_PATH:
      case T_FUNCTION:
      case T_COLOR:
      case T_STRING:
      case T_SELECTOR_ARG: {
        tool::value v;
        if (!value_of_token(token, constants, base_url, s, v)) return fail(s);
        append_value(out, v);
        if (token == T_FUNCTION && kind == reader::attribute) return true;
        break;
      }
      default: return fail_at(s, token);
    }
  }
}

}  // namespace

bool parse_value_expr(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                      tool::value& out) {
  return read_one_value(constants, base_url, s, out, reader::expression);
}

bool parse_attribute_value(tool::eval::const_resolver* constants, const tool::string& base_url, css_scanner& s,
                           tool::value& out) {
  return read_one_value(constants, base_url, s, out, reader::attribute);
}

set_property_result set_property_text(const tool::string& document_url, style_prop_map& holder, css_scanner& s,
                                      int32_t property_id) {
  tool::array<tool::value> values;
  bool important = false;
  if (!parse_property_value(nullptr, document_url, s, values, important)) return set_property_result::bad_value;
  tool::value v;
  if (values.length() == 1) v = values[0];
  else if (values.length() > 1) v = group_array(values, 0);
  (void)holder.set_value(property_id, v);
  return set_property_result::set;
}

}  // namespace html
