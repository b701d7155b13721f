#pragma once
// Declared values of property text, applied through the dispatcher as the
// declared-property list applies them.

#include <gtest/gtest.h>

#include <string>

#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "tool/utf8.h"

namespace property_test {

// One array value is passed as its items, as the declared-property list
// does.
inline tool::array<tool::value> declared(const char16_t* text) {
  std::u16string t = text;
  html::css_scanner s(t.data(), int32_t(t.size()), tool::string("x"), 1);
  tool::array<tool::value> values;
  bool important = false;
  EXPECT_TRUE(html::parse_property_value(nullptr, tool::string(), s, values, important));
  if (values.length() == 1 && values[0].is_array()) {
    tool::array<tool::value> items;
    for (const tool::value& v : values[0].elements()) items.push(v);
    return items;
  }
  return values;
}

// Applies `property: text` to `target`; the dispatcher's answer.
inline bool apply(html::style& target, const char* property, const char16_t* text) {
  tool::array<tool::value> values = declared(text);
  const int32_t id = html::css_property_find(tool::chars::from_cstr(property));
  EXPECT_GE(id, 0) << property;
  return html::apply_style_property(nullptr, target, id, nullptr, values.begin(), values.length());
}

inline std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }
inline std::string length_text(const html::length_spec& l) { return narrow(l.to_css_text()); }

}  // namespace property_test
