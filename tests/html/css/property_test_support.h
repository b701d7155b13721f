#pragma once
// Applies declaration text to a record as the cascade does: the text is
// read by the declaration value reader and one array value is handed over
// as its items.

#include <string>

#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "tool/utf8.h"

namespace property_test {

inline tool::array<tool::value> declared(const char16_t* text) {
  std::u16string t = text;
  html::css_scanner s(t.data(), int32_t(t.size()), tool::string("x"), 1);
  tool::array<tool::value> values;
  bool important = false;
  if (!html::parse_property_value(nullptr, tool::string(), s, values, important)) return tool::array<tool::value>();
  if (values.length() == 1 && values[0].is_array()) {
    tool::array<tool::value> items;
    for (const tool::value& v : values[0].elements()) items.push(v);
    return items;
  }
  return values;
}

inline bool apply(html::style& s, const char* property, const char16_t* text, html::style_bag* bag = nullptr) {
  tool::array<tool::value> values = declared(text);
  int32_t id = html::css_property_find(tool::chars::from_cstr(property));
  return html::apply_style_property(nullptr, s, id, bag, values.begin(), values.length());
}

inline std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }
inline std::string length_text(const html::length_spec& l) { return narrow(l.to_css_text()); }

// left top right bottom
template <typename T, typename F>
std::string sides(const T (&a)[4], F text) {
  return text(a[0]) + " " + text(a[1]) + " " + text(a[2]) + " " + text(a[3]);
}
inline std::string length_sides(const html::length_spec (&a)[4]) { return sides(a, length_text); }

inline std::string color_text(const html::color_value& c) {
  if (c.is_inherit()) return "inherit";
  return narrow(c.to_css_text());
}

}  // namespace property_test
