/*
 * Applies transform and transform-origin declarations to style records and checks what is stored.
 * The list cases go through a helper that turns the outcome into one string, so a refused
 * declaration, a missing list and an empty list stay distinguishable. The other tests apply
 * several declarations to one record, because they are about what a later declaration replaces or
 * leaves in place.
 */
#include "html/css/transform_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/html/css/property_test_helpers.h"

namespace {

using property_test::apply;
using property_test::length_text;
using property_test::narrow;

// The transform of a fresh record after `transform: text`: "dropped" when
// the declaration is refused, else the items' texts joined by spaces (""
// for the empty list).
std::string transform_after(const char16_t* text) {
  tool::handle<html::style> s(new html::style());
  // No case expects "refused but set" or "null", so a refused declaration that still stored a
  // list, or an accepted one that stored none, fails with a telling message.
  if (!apply(*s, "transform", text)) return s->transform ? "refused but set" : "dropped";
  if (!s->transform) return "null";
  std::string out;
  for (const auto& item : s->transform->items) out += (out.empty() ? "" : " ") + narrow(item->to_css_text());
  return out;
}

TEST(transform_properties, lists) {
  const struct {
    const char* name;
    const char16_t* text;
    // The stored form, not the input: one-axis functions become two-axis items, with 0 filling the
    // other axis of a translation or skew and 1 that of a scale. Angles print as whole degrees, so
    // 0.5turn gives 180, 100grad gives 90 and 1rad, about 57.3 degrees, gives 57. One unknown
    // function drops the valid ones beside it too.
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
      {"translateX moves x only", u"translateX(10px) rotate(45deg)", "translate(10px,0px) rotate(45)"},
      {"translateY moves y only", u"translateY(50%)", "translate(0px,50%)"},
      {"scaleX and scaleY", u"scaleX(2) scaleY(3)", "scale(2.000000,1.000000) scale(1.000000,3.000000)"},
      {"skew with one angle skews both axes", u"skew(0.5turn)", "skew(180,180)"},
      {"skew with a zero y skews x only", u"skew(0.5turn, 0)", "skew(180,0)"},
      {"skewX and skewY", u"skewX(0.5turn) skewY(0.5turn)", "skew(180,0) skew(0,180)"},
      {"rotate in every angle unit", u"rotate(100grad) rotate(0.25turn) rotate(1rad)", "rotate(90) rotate(90) rotate(57)"},
      {"matrix with five numbers", u"matrix(1, 0, 0, 1, 5)", "dropped"},
      {"unknown function drops the declaration", u"translate(10px) foo(1)", "dropped"},
      {"one-axis form with two arguments", u"translateX(1px, 2px)", "dropped"},
      {"a scale that is no number", u"scale(red)", "dropped"},
      {"a value that is no function", u"translate(10px) 5px", "dropped"},
      {"wrong rotate count", u"rotate(1deg, 2px)", "dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transform_after(c.text), c.expected);
  }
}

TEST(transform_properties, rotations_and_replacement) {
  tool::handle<html::style> s(new html::style());
  // Both spellings give the same angle: a bare number counts as degrees, and the item stores
  // radians. The record is reused, so a length of 1 on the second pass also shows that the list is
  // replaced, not extended.
  for (const char16_t* text : {u"rotate(90deg)", u"rotate(90)"}) {
    SCOPED_TRACE(narrow(tool::ustring(text)));
    ASSERT_TRUE(apply(*s, "transform", text));
    ASSERT_TRUE(s->transform && s->transform->items.length() == 1);
    // The cast is unchecked; it relies on rotate() producing an x_rotation.
    auto& r = static_cast<html::x_rotation&>(*s->transform->items[0]);
    EXPECT_NEAR(r.angle, M_PI / 2, 1e-4);
    EXPECT_TRUE(r.origin_x.is_empty());
  }
  // Three arguments are an angle and the point to rotate about; with the angle alone, the origin
  // stays empty.
  ASSERT_TRUE(apply(*s, "transform", u"rotate(45deg, 10px, 10px)"));
  auto& about = static_cast<html::x_rotation&>(*s->transform->items[0]);
  EXPECT_EQ(length_text(about.origin_x), "10px");
  EXPECT_EQ(length_text(about.origin_y), "10px");
  // A bad declaration is dropped: the earlier list stays.
  EXPECT_FALSE(apply(*s, "transform", u"bogus(1)"));
  ASSERT_TRUE(s->transform && s->transform->items.length() == 1);
  // Comparing addresses shows that the very same item survived, not an equal one built anew.
  EXPECT_EQ(s->transform->items[0].ptr(), &about);
}

TEST(transform_properties, origin) {
  // One record serves the whole test, so each step starts from the values the previous one left.
  tool::handle<html::style> s(new html::style());
  EXPECT_TRUE(apply(*s, "transform-origin", u"10px"));
  EXPECT_EQ(length_text(s->box.transform_origin_x), "10px");
  // A single value is used for both axes.
  EXPECT_EQ(length_text(s->box.transform_origin_y), "10px");
  EXPECT_TRUE(apply(*s, "transform-origin", u"10px 20px"));
  EXPECT_EQ(length_text(s->box.transform_origin_y), "20px");
  // A y that does not read clears x as well.
  EXPECT_TRUE(apply(*s, "transform-origin", u"30px red"));
  // Unlike a bad transform, this declaration is reported as applied: x is cleared instead of
  // becoming 30px, while y keeps its earlier 20px.
  EXPECT_TRUE(s->box.transform_origin_x.is_empty());
  EXPECT_EQ(length_text(s->box.transform_origin_y), "20px");
  // Other counts change nothing.
  EXPECT_TRUE(apply(*s, "transform-origin", u"1px 2px 3px"));
  // x is still empty from the step before; had the three values been read, it would be 1px.
  EXPECT_TRUE(s->box.transform_origin_x.is_empty());
}

}  // namespace
