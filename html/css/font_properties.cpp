/*
 * Reads already parsed values of the font, font-family, font-weight, font-variant and
 * text-decoration properties into the character part of a style. apply_font_property picks the
 * reader by property id; the readers write straight into the fields, so a later value often
 * depends on what an earlier one has filled. The font shorthand needs its fields reset beforehand,
 * because size, weight and style are each taken from single values only while unset. Family names
 * are gathered as one comma-separated text and interned at the end, and the platform's system font
 * fills in a family or size that is still absent.
 */
#include "html/css/font_properties.h"

#include "gool/system_font.h"
#include "html/css/keyword_converters.h"
#include "html/css/property_handlers.h"
#include "html/css/property_readers.h"
#include "html/css/style_pools.h"
#include "html/dom/style.h"
#include "html/values/color_value.h"
#include "html/values/keyword_sets.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

// Arrays nested deeper than this inside a font shorthand are skipped.
constexpr int32_t max_font_nesting = 8;

// Units 3 mark the two-item array made for a slash, as parse_function_argument builds it, so
// "12px/1.5" can be told from an ordinary list.
bool is_pair(const tool::value& v) { return v.is_array() && v.units() == 3; }

// A value that is not a string gives its printed form, so join_into drops no item for its type,
// while the shorthand reader accepts strings only.
tool::ustring text_of(const tool::value& v) { return v.is_string() ? v.get_string() : v.to_string(); }

// The comma goes in front of a name, and not when the text is empty or already ends in one:
// "Arial" followed by "Verdana" gives "Arial,Verdana".
void append_family(tool::ustring& family, const tool::ustring& name) {
  if (family.length() && family[family.length() - 1] != u',') family += u',';
  family += name.chars();
}

// The code of a keyword word of a table as font-style, font-variant-caps
// and text-decoration-style derive it: inherit, none and auto as words, an
// enumeration value of the table, a string looked up in it, an integer.
bool derive_code(int32_t& out, const tool::value& v, const keyword_set& set) {
  // Null values carry their word in the units; none and auto count only if this table lists them,
  // and a plain null is refused.
  if (v.is_null()) {
    if (v.units() == tool::value::null_inherit) {
      out = style_inherit;
      return true;
    }
    if (v.units() == tool::value::null_none) return find_keyword(set, tool::wchars(u"none", 4), out);
    if (v.units() == tool::value::null_auto) return find_keyword(set, tool::wchars(u"auto", 4), out);
    return false;
  }
  // Tables are compared by address, so a code that belongs to another keyword table is not taken
  // for one of this table.
  if (v.is_enum()) {
    if (v.get_enum_def() != &set) return false;
    out = v.units();
    return true;
  }
  if (v.is_string()) return find_keyword(set, v.get_string().chars(), out);
  if (v.is_int()) {
    out = int32_t(v.payload_int64());
    return true;
  }
  return false;
}

// Exact-case test of the first six characters, so "system" itself and longer names such as
// "system-ui" both match.
bool is_system_font_name(const tool::ustring& s) {
  static constexpr char16_t prefix[] = u"system";
  if (s.length() < 6) return false;
  for (int32_t i = 0; i < 6; ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

length_spec dips(int32_t n) {
  length_spec l;
  l.set_number(LU_DIP, n);
  return l;
}

// Each value goes to the first field that takes it. With 700, 14px and "Arial", 700 becomes the
// weight, 14px the size and "Arial" the family. The order of the tests decides what an ambiguous
// value means, so moving one changes how declarations read.
void read_font_values(style& s, tool::ustring& family, const tool::value* values, int32_t count, int32_t depth) {
  char_style& c = s.character;
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    // inherit overrides whatever was read before it and ends the reading of this list; from a
    // nested array, control returns to the outer loop.
    if (is_inherit_value(v)) {
      family = tool::ustring(u"inherit");
      c.font_size = inherit_length();
      c.font_weight = style_inherit;
      c.font_style = style_inherit;
      c.line_height = inherit_length();
      return;
    }
    // A pair is size then line height, and replaces a size read earlier. A bare number counts as
    // dips in the first place but as a fraction in the second. The test must precede the general
    // array branch, which would read both items as separate values.
    if (is_pair(v)) {
      tool::slice<tool::value> pair = v.elements();
      if (pair.size() > 0) (void)parse_length_field(c.font_size, pair[0], bare_number::dips);
      if (pair.size() > 1) (void)parse_length_field(c.line_height, pair[1], bare_number::fraction);
      continue;
    }
    if (v.is_array()) {
      if (depth < max_font_nesting) read_font_values(s, family, v.elements().start, v.size(), depth + 1);
      continue;
    }
    if ((v.is_length() || v.is_length_function()) && c.font_size.is_empty()) {
      (void)parse_length_field(c.font_size, v, bare_number::dips);
      continue;
    }
    // Weight is tried before style because derive_code accepts integers too and would otherwise
    // take 700 as a style code. Each field is filled once; a later string no longer wanted here
    // goes on to the family names.
    if (c.font_weight == style_unset && parse_font_weight(c.font_weight, v)) continue;
    if (c.font_style == style_unset && derive_code(c.font_style, v, font_style_keywords())) continue;
    if (!v.is_string()) continue;
    tool::ustring name = v.get_string();
    // The platform's size, weight and slant replace those read so far, and the name as it stands
    // after the call joins the family list.
    if (is_system_font_name(name)) {
      int32_t size = 0, weight = 0;
      bool italic = false;
      (void)gool::system_font(name, size, weight, italic);
      c.font_size = dips(size);
      c.font_weight = weight;
      c.font_rendering_mode = 1;
      c.font_style = italic ? 1 : 0;
    }
    append_family(family, name);
  }
}

// Flattens nested arrays in reading order: "Arial" followed by an array of "Noto" and "Sans" gives
// "Arial,Noto,Sans".
void join_into(tool::ustring& family, const tool::value* values, int32_t count, int32_t depth) {
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    if (v.is_array()) {
      if (depth < max_font_nesting) join_into(family, v.elements().start, v.size(), depth + 1);
      continue;
    }
    append_family(family, text_of(v));
  }
}

// Reads an integer made of decimal digits only (an optional sign); false
// for anything else or for more digits than a weight has.
bool whole_number(tool::wchars text, int32_t& out) {
  int32_t i = 0, sign = 1;
  if (text.size() && (text[0] == u'-' || text[0] == u'+')) sign = text[i++] == u'-' ? -1 : 1;
  // Nine digits at most keep the sum inside 32 bits (999999999 is below 2147483647). A sign
  // without digits is refused here as well.
  if (i >= text.size() || text.size() - i > 9) return false;
  int32_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    n = n * 10 + (text[i] - u'0');
  }
  out = sign * n;
  return true;
}

// font: reset, read, then complete family and size from the platform.
void apply_font(style& s, value_list v, style_value_context* context) {
  char_style& c = s.character;
  // Without this reset, values left by an earlier declaration would block the reader, which fills
  // size, weight and style only while they are unset.
  c.font_family = tool::ustring();
  c.font_size.clear();
  c.font_weight = style_unset;
  c.font_style = style_unset;
  tool::ustring family;
  parse_font_shorthand(s, family, v.items, v.count);
  if (family.length()) c.font_family = intern_wide_name(family, context);
  // One platform query serves both gaps, and only the absent field is taken from it: "700 14px"
  // keeps its size and gets a family, a lone "Arial" keeps its family and gets a size. The weight
  // and slant answered here are dropped.
  if (c.font_family.is_empty() || c.font_size.is_empty()) {
    tool::ustring name = family;
    int32_t size = 0, weight = 0;
    bool italic = false;
    (void)gool::system_font(name, size, weight, italic);
    if (c.font_family.is_empty()) c.font_family = intern_wide_name(name, context);
    if (c.font_size.is_empty()) c.font_size = dips(size);
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const tool::string& inherit_string() {
  static const tool::string text("inherit");
  return text;
}

void parse_font_shorthand(style& s, tool::ustring& family, const tool::value* values, int32_t count) {
  read_font_values(s, family, values, count, 0);
}

void join_font_families(tool::ustring& family, const tool::value* values, int32_t count) {
  join_into(family, values, count, 0);
}

bool parse_font_weight(int32_t& weight, const tool::value& v) {
  if (is_inherit_value(v)) {
    weight = style_inherit;
    return true;
  }
  // Only integers with units 0 are weights; value_from_word, for one, stores a length as an
  // integer with its unit in the units.
  if (v.is_int() && v.units() == 0) {
    weight = int32_t(v.payload_int64());
    return true;
  }
  if (!v.is_string()) return false;
  // which_of answers the position of the matching word, counted from 1. The relative words map to
  // fixed numbers, without a look at the parent's weight.
  switch (value::which_of(v, "bold", "normal", "bolder", "lighter")) {
    case 1: weight = 700; return true;
    case 2: weight = 400; return true;
    case 3: weight = 900; return true;
    case 4: weight = 200; return true;
    default: break;
  }
  tool::ustring text = v.get_string();
  int32_t n = 0;
  if (!whole_number(text.chars(), n)) return false;
  weight = n;
  return true;
}

// Neither field is reset here, so flags add to what the style already holds. Ligature words are
// tried first; inherit is turned away there and ends up in the caps field.
bool parse_font_variant(style& s, const tool::value* values, int32_t count) {
  char_style& c = s.character;
  bool recognised = false;
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    int32_t code = style_unset;
    if (write_keyword(code, v, font_variant_ligatures_keywords()) && code != style_unset && code != style_inherit) {
      // Code 0 clears the flags, other codes combine: 2 and then 4 give 6. An unset field counts
      // as 0 so that the bits of the unset marker do not mix in.
      if (code == 0)
        c.font_variant_ligatures = 0;
      else
        c.font_variant_ligatures = (c.font_variant_ligatures == style_unset ? 0 : c.font_variant_ligatures) | code;
      recognised = true;
      continue;
    }
    if (derive_code(code, v, font_variant_caps_keywords())) {
      c.font_variant_caps = code;
      recognised = true;
    }
  }
  return recognised;
}

// The current colour is stored as a system colour code rather than a concrete colour, whether it
// came as a word or as a function.
bool parse_decoration_color(color_value& out, const tool::value& v) {
  if (value::which_of(v, "currentcolor") || v.is_function_named("currentcolor")) {
    out = color_value::system(color_value::current_color_code);
    return true;
  }
  color_value c = color_value::from_value(v);
  if (c.is_undefined()) return false;
  out = c;
  return true;
}

// The four fields are cleared first, so parts not named in the declaration do not survive from an
// earlier one. Each value is then tried as line, style, colour and thickness, in that order.
bool parse_text_decoration(style& s, const tool::value* values, int32_t count) {
  char_style& c = s.character;
  c.text_decoration_line = style_unset;
  c.text_decoration_style = style_unset;
  c.text_decoration_color.set_undefined();
  c.text_decoration_thickness.clear();
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    // Text does not blink: the keyword is valid and draws no line.
    if (value::which_of(v, "blink")) continue;
    int32_t line = style_unset;
    if (write_keyword(line, v, text_decoration_keywords())) {
      if (line == 0)
        c.text_decoration_line = 0;
      else if (line != style_inherit)
        c.text_decoration_line = (c.text_decoration_line == style_unset ? 0 : c.text_decoration_line) | line;
      continue;
    }
    int32_t code = style_unset;
    if (derive_code(code, v, text_decoration_style_keywords())) {
      if (code == 0)
        c.text_decoration_style = 0;
      else
        c.text_decoration_style = (c.text_decoration_style == style_unset ? 0 : c.text_decoration_style) | code;
      continue;
    }
    if (!v.is_int() && parse_decoration_color(c.text_decoration_color, v)) continue;
    if (!parse_length_field(c.text_decoration_thickness, v, bare_number::dips)) return false;
  }
  // A style given without a line gets line flag 1, so there is something to draw. An explicit 0 is
  // not unset and stays.
  if (c.text_decoration_style != style_unset && c.text_decoration_line == style_unset) c.text_decoration_line = 1;
  return true;
}

// Answers 1 for an id it knows, even when the value was refused and the field kept its old
// content, and -1 for other ids.
int32_t apply_font_property(style_value_context* context, style& s, int32_t id, value_list v) {
  char_style& c = s.character;
  switch (id) {
    case 7: apply_font(s, v, context); return 1;
    case 8: {
      if (is_inherit_value(v[0])) {
        c.font_family = tool::ustring(u"inherit");
        return 1;
      }
      tool::ustring family;
      join_font_families(family, v.items, v.count);
      c.font_family = intern_wide_name(family, context);
      return 1;
    }
    case 11: (void)parse_font_variant(s, v.items, v.count); return 1;
    case 12:
    case 22: {
      // Two flag properties share this path. The flags are gathered in a local and stored only on
      // success, so a refused list leaves the field alone and an accepted one replaces it instead
      // of adding to it.
      int32_t& field = id == 12 ? c.font_variant_ligatures : c.text_decoration_line;
      const keyword_set& set = id == 12 ? font_variant_ligatures_keywords() : text_decoration_keywords();
      if (is_inherit_value(v[0])) {
        field = style_inherit;
        return 1;
      }
      int32_t flags = style_unset;
      if (write_flags(flags, v.items, v.count, set)) field = flags;
      return 1;
    }
    case 14:
      // A weight is one value: "65x" reads as the number 65 and the word x.
      if (v.count == 1) (void)parse_font_weight(c.font_weight, v[0]);
      return 1;
    case 20: (void)parse_text_decoration(s, v.items, v.count); return 1;
    default: return -1;
  }
}

}  // namespace html
