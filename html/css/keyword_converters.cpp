#include "html/css/keyword_converters.h"

#include "gool/cursor.h"
#include "tool/unicode.h"

namespace html {

namespace {

constexpr int32_t unset = int32_t(0x80000000);
constexpr int32_t inherit = int32_t(0x80000001);

bool equals_nocase(tool::wchars text, const char* word) {
  int32_t n = 0;
  while (word[n]) ++n;
  if (n != text.size()) return false;
  for (int32_t i = 0; i < n; ++i) {
    char16_t w = char16_t(uint8_t(word[i]));
    if (!tool::wchars_equal_nocase(&text[i], 1, &w, 1)) return false;
  }
  return true;
}

bool find_nocase(const keyword_set& set, tool::wchars text, int32_t& out) {
  for (const keyword_entry& e : set.items)
    if (equals_nocase(text, e.name)) {
      out = e.code;
      return true;
    }
  return false;
}

bool parse_word(int32_t& field, const char* word, const keyword_set& set) {
  std::u16string w;
  for (const char* p = word; *p; ++p) w += char16_t(*p);
  return parse_keyword(field, tool::wchars(w.data(), int32_t(w.size())), set);
}

}  // namespace

tool::value read_keyword(int32_t field, const keyword_set& set) {
  if (field == unset) return tool::value();
  if (field == inherit) return tool::value::make_null(tool::value::null_inherit);
  return tool::value::from_enum(&set, field);
}

bool write_keyword(int32_t& field, const tool::value& v, const keyword_set& set) {
  if (v.is_undefined()) return false;
  if (v.is_null()) {
    if (v.units() == tool::value::null_inherit) {
      field = inherit;
      return true;
    }
    if (v.units() == tool::value::null_none) return parse_word(field, "none", set);
    if (v.units() == tool::value::null_auto) return parse_word(field, "auto", set);
    return false;
  }
  if (v.is_enum()) {
    if (v.payload_pointer() != &set) return false;  // another property's word
    field = v.units();
    return true;
  }
  if (v.is_string()) {
    tool::ustring s = v.get_string();
    return parse_keyword(field, s.chars(), set);
  }
  if (v.is_int()) {
    field = int32_t(v.payload_int64());
    return true;
  }
  return false;
}

bool parse_keyword(int32_t& field, tool::wchars text, const keyword_set& set) {
  if (equals_nocase(text, "inherit")) {
    field = inherit;
    return true;
  }
  return find_nocase(set, text, field);
}

int32_t make_keyword(const tool::value& v, const keyword_set& set) {
  int32_t field = unset;
  (void)write_keyword(field, v, set);  // a refused value leaves it unset
  return field;
}

bool write_flag(int32_t& field, const tool::value& v, const keyword_set& set) {
  int32_t t = unset;
  if (!write_keyword(t, v, set)) return false;
  if (t == inherit || t == unset) return true;
  if (t == 0)
    field = 0;
  else
    field = (field == unset || field == inherit) ? t : field | t;
  return true;
}

bool write_flags(int32_t& field, const tool::value* values, int32_t count, const keyword_set& set) {
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t t = unset;
    if (!write_flag(t, values[i], set)) continue;
    any = true;
    if (t == unset) continue;
    if (field == unset || field == inherit) field = 0;
    if (t == 0)
      field = 0;
    else
      field |= t;
  }
  return any;
}

tool::value read_integer(int32_t field) { return field == unset ? tool::value() : tool::value::from_int(field); }

tool::value read_duration(int32_t field) { return field == -1 ? tool::value() : tool::value::from_int(field); }

tool::value read_narrow(const tool::string& s, int32_t units) {
  if (s.is_empty()) return tool::value();
  return tool::value::from_string(tool::ustring(s), units);
}

tool::value read_cursor(const gool::cursor* c) {
  static const char16_t* const names[] = {u"default",   u"text",      u"wait",     u"crosshair", u"uparrow",
                                          u"nw-resize", u"ne-resize", u"w-resize", u"n-resize",  u"move",
                                          u"no",        u"starting",  u"help",     u"pointer",   u"drag-copy",
                                          u"drag-move"};
  if (!c) return tool::value();
  if (c->number >= 0 && c->number < 16) return tool::value::from_string(tool::ustring(names[c->number]));
  return read_narrow(c->url, tool::value::string_url);
}

bool parse_inherit_or_keyword(int32_t& out, tool::wchars text, const keyword_set& set) {
  out = unset;
  if (equals_nocase(text, "inherit")) {
    out = inherit;
    return true;
  }
  return find_nocase(set, text, out);
}

const keyword_set& popup_position_keywords() {
  static const keyword_entry items[] = {
      {0, "default"},      {7, "top-left"},     {8, "top-center"},    {9, "top-right"},     {4, "middle-left"},
      {5, "middle-center"}, {6, "middle-right"}, {1, "bottom-left"},  {2, "bottom-center"}, {3, "bottom-right"},
      {20, "at-start"},    {22, "at-end"},      {24, "at-head"},      {18, "at-tail"},
  };
  static const keyword_set set{"popup-position", tool::slice<keyword_entry>(items, 14)};
  return set;
}

const keyword_set& popup_attachment_keywords() {
  static const keyword_entry items[] = {
      {1, "top-left"},     {2, "top-center"},   {3, "top-right"},    {4, "right-top"},
      {5, "right-middle"}, {6, "right-bottom"}, {7, "bottom-right"}, {8, "bottom-center"},
      {9, "bottom-left"},  {10, "left-bottom"}, {11, "left-middle"}, {12, "left-top"},
  };
  static const keyword_set set{"popup-attachment", tool::slice<keyword_entry>(items, 12)};
  return set;
}

}  // namespace html
