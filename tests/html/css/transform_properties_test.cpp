#include "html/css/transform_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/html/css/property_test_helpers.h"

namespace {

using property_test::apply;
using property_test::length_text;
using property_test::narrow;

// The transform of a fresh record after `transform: text`: "null", or the
// items' texts joined by spaces ("" for the empty list).
std::string transform_after(const char16_t* text) {
  tool::handle<html::style> s(new html::style());
  EXPECT_TRUE(apply(*s, "transform", text));
  if (!s->transform) return "null";
  std::string out;
  for (const auto& item : s->transform->items) out += (out.empty() ? "" : " ") + narrow(item->to_css_text());
  return out;
}

TEST(transform_properties, lists) {
  const struct {
    const char* name;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {"none is an empty list, not null", u"none", ""},
      {"one translation argument", u"translate(10px)", "translate(10px,0px)"},
      {"space-separated arguments spread", u"translate(10px 20px)", "translate(10px,20px)"},
      {"plain numbers stay numbers", u"translate(10, 20)", "translate(10#,20#)"},
      {"one scale factor for both", u"scale(2)", "scale(2.000000,2.000000)"},
      {"two scale factors", u"scale(2, 0.5)", "scale(2.000000,0.500000)"},
      {"matrix", u"matrix(1, 0, 0, 1, 5, 5)", "matrix(1.000000,0.000000,0.000000,1.000000,5.000000,5.000000)"},
      {"several functions in order", u"scale(2) skew(0)", "scale(2.000000,2.000000) skew(0,0)"},
      {"matrix with five numbers", u"matrix(1, 0, 0, 1, 5)", "null"},
      {"unknown function removes all", u"translate(10px) foo(1)", "null"},
      {"a scale that is no number", u"scale(red)", "null"},
      {"a value that is no function", u"translate(10px) 5px", "null"},
      {"wrong rotate count", u"rotate(1deg, 2px)", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transform_after(c.text), c.expected);
  }
}

TEST(transform_properties, rotations_and_replacement) {
  tool::handle<html::style> s(new html::style());
  for (const char16_t* text : {u"rotate(90deg)", u"rotate(90)"}) {
    SCOPED_TRACE(narrow(tool::ustring(text)));
    ASSERT_TRUE(apply(*s, "transform", text));
    ASSERT_TRUE(s->transform && s->transform->items.length() == 1);
    auto& r = static_cast<html::x_rotation&>(*s->transform->items[0]);
    EXPECT_NEAR(r.angle, M_PI / 2, 1e-4);
    EXPECT_TRUE(r.origin_x.is_empty());
  }
  ASSERT_TRUE(apply(*s, "transform", u"rotate(45deg, 10px, 10px)"));
  auto& about = static_cast<html::x_rotation&>(*s->transform->items[0]);
  EXPECT_EQ(length_text(about.origin_x), "10px");
  EXPECT_EQ(length_text(about.origin_y), "10px");
  // A bad declaration replaces the old list with nothing.
  ASSERT_TRUE(apply(*s, "transform", u"bogus(1)"));
  EXPECT_FALSE(s->transform);
}

TEST(transform_properties, origin) {
  tool::handle<html::style> s(new html::style());
  EXPECT_TRUE(apply(*s, "transform-origin", u"10px"));
  EXPECT_EQ(length_text(s->box.transform_origin_x), "10px");
  EXPECT_EQ(length_text(s->box.transform_origin_y), "10px");
  EXPECT_TRUE(apply(*s, "transform-origin", u"10px 20px"));
  EXPECT_EQ(length_text(s->box.transform_origin_y), "20px");
  // A y that does not read clears x as well.
  EXPECT_TRUE(apply(*s, "transform-origin", u"30px red"));
  EXPECT_TRUE(s->box.transform_origin_x.is_empty());
  EXPECT_EQ(length_text(s->box.transform_origin_y), "20px");
  // Other counts change nothing.
  EXPECT_TRUE(apply(*s, "transform-origin", u"1px 2px 3px"));
  EXPECT_TRUE(s->box.transform_origin_x.is_empty());
}

}  // namespace
