/*
 * Applies border-image declarations to a style and compares the resulting record, printed as one
 * line of text, with the expected one. The record hangs off box.border_image and is absent until a
 * declaration creates it or once none or border has removed it. The tests cover how shorthand and
 * longhands fill it, that invalid values leave it as it was, and that two styles compare it by
 * content.
 */
#include "html/css/border_image_properties.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "html/dom/style.h"
#include "html/values/gradient.h"
#include "tests/html/css/property_test_helpers.h"

namespace {

using property_test::apply;
using property_test::length_text;
using tool::handle;

// The record as text: source, slices (with "fill"), widths, outsets and
// the two repeat codes (numbers print with "#"); "none" without a record.
std::string record_text(const html::style& s) {
  // No record at all is the state for "no border image", so it is checked before anything is
  // dereferenced.
  const html::border_image_def* d = s.box.border_image.ptr();
  if (!d) return "none";
  // A gradient is named first, so a record that held both would print as a gradient.
  std::string out = d->source_gradient ? "gradient" : d->source.record ? d->source.record->url.c_str() : "(none)";
  // Sides print as top, right, bottom, left, separated by single spaces.
  auto sides = [&](const html::length_spec* l) {
    std::string t;
    for (int32_t k = 0; k < 4; ++k) t += (k ? " " : "") + length_text(l[k]);
    return t;
  };
  out += " | " + sides(d->slice) + (d->fill ? " fill" : "");
  out += " | " + sides(d->width) + " | " + sides(d->outset);
  out += " | " + std::to_string(d->repeat[0]) + " " + std::to_string(d->repeat[1]);
  return out;
}

struct declaration {
  const char* property;
  const char16_t* text;
};

TEST(border_image_properties, shorthand_and_longhands) {
  // Repeat codes: 0 stretch, 1 repeat, 2 round, 3 space.
  struct record_case {
    const char* name;
    std::vector<declaration> declarations;
    // Shows values after missing sides are filled in: 10 20% becomes 10# 20% 10# 20%, and 1 2px 3
    // takes its fourth side from the second, giving 1# 2px 3# 2px. A single repeat word counts for
    // both directions.
    const char* record;
  } cases[] = {
      {"source alone: the other parts initial",
       {{"border-image", u"url(a.png)"}},
       "a.png | 100% 100% 100% 100% | 1# 1# 1# 1# | 0# 0# 0# 0# | 0 0"},
      {"slice, width and outset after slashes, in any order with repeat",
       {{"border-image", u"round 10 20% fill / 2 4px / 3px url(a.png)"}},
       "a.png | 10# 20% 10# 20% fill | 2# 4px 2# 4px | 3px 3px 3px 3px | 2 2"},
      {"width and outset, two repeat words",
       {{"border-image", u"url(a.png) 10 / 1 / 5px space repeat"}},
       "a.png | 10# 10# 10# 10# | 1# 1# 1# 1# | 5px 5px 5px 5px | 3 1"},
      {"a gradient source", {{"border-image", u"linear-gradient(red, blue) 1"}},
       "gradient | 1# 1# 1# 1# | 1# 1# 1# 1# | 0# 0# 0# 0# | 0 0"},
      {"longhands build on one record",
       {{"border-image-source", u"url(a.png)"},
        {"border-image-slice", u"fill 1 2 3 4"},
        {"border-image-width", u"auto 10%"},
        {"border-image-outset", u"1 2px 3"},
        {"border-image-repeat", u"repeat"}},
       "a.png | 1# 2# 3# 4# fill | auto 10% auto 10% | 1# 2px 3# 2px | 1 1"},
      {"the shorthand resets what it does not name",
       {{"border-image-repeat", u"round"}, {"border-image-outset", u"4px"}, {"border-image", u"url(b.png) 7"}},
       "b.png | 7# 7# 7# 7# | 1# 1# 1# 1# | 0# 0# 0# 0# | 0 0"},
      {"border resets the border image",
       {{"border-image", u"url(a.png) 10"}, {"border", u"2px solid red"}},
       "none"},
      {"none", {{"border-image", u"url(a.png) 10"}, {"border-image", u"none"}}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::style> s(new html::style());
    // The property is added to the message because the trace names only the row, and a row may
    // hold several declarations.
    for (const declaration& d : c.declarations) EXPECT_TRUE(apply(*s, d.property, d.text)) << d.property;
    EXPECT_EQ(record_text(*s), c.record);
  }
}

TEST(border_image_properties, invalid_values_drop_the_declaration) {
  const declaration invalid[] = {
      {"border-image", u"url(a.png) 10 bogus"},
      {"border-image", u"url(a.png) url(b.png)"},
      {"border-image", u"url(a.png) 10 round round round"},
      {"border-image", u"url(a.png) -1"},
      {"border-image-slice", u"1 2 3 4 5"},
      {"border-image-slice", u"10px"},
      {"border-image-width", u"-2px"},
      {"border-image-outset", u"10%"},
      {"border-image-repeat", u"stretch fill"},
      {"border-image-source", u"12px"},
  };
  // Counts by index because several rows share a property; the number in the trace tells them
  // apart.
  for (size_t i = 0; i < std::size(invalid); ++i) {
    const declaration& d = invalid[i];
    SCOPED_TRACE(std::string(d.property) + " #" + std::to_string(i));
    handle<html::style> s(new html::style());
    // Starts from a valid record with a source, slice and repeat of its own, so that a reset or a
    // partly applied value would change the text.
    ASSERT_TRUE(apply(*s, "border-image", u"url(k.png) 5 round"));
    const std::string before = record_text(*s);
    (void)apply(*s, d.property, d.text);
    // The flag of the rejected call is not looked at; the unchanged record is the proof.
    EXPECT_EQ(record_text(*s), before);
  }
}

// The two records come from separate declarations, so they can be equal only by content, and equal
// styles must also hash alike.
TEST(border_image_properties, records_compare_by_value) {
  handle<html::style> s(new html::style()), t(new html::style());
  ASSERT_TRUE(apply(*s, "border-image", u"url(a.png) 10 round"));
  ASSERT_TRUE(apply(*t, "border-image", u"url(a.png) 10 round"));
  EXPECT_TRUE(s->equals(*t));
  EXPECT_EQ(s->hash(), t->hash());
  // Changes a single part of one record, enough to make the styles differ.
  ASSERT_TRUE(apply(*t, "border-image-outset", u"1px"));
  EXPECT_FALSE(s->equals(*t));
}

}  // namespace
