// The output element: formatters by "type" in the element's language, the
// :invalid and "negative" marks, and the value kept as given.
#include <gtest/gtest.h>

#include "html/dom/names.h"
#include "tool/date_time.h"
#include "html/dom/ui_state.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

// Reads just the first child and requires a text node, so an output with no child, or with an
// element first, compares as an empty string.
std::string shown(html::element* el) {
  html::node* t = el->first_child();
  return t && t->is_text() ? widget_test::narrow(t->text_chars()) : "";
}

// One row of the table: the attributes are pasted as written into the tag, the value goes through
// the setter, and the rest is what must be seen afterwards. The two marks are independent: the
// string "-12" is negative and valid, while "abc" is invalid and not negative.
struct output_case {
  const char* name;
  const char* attributes;
  tool::value value;
  const char* text;
  bool invalid, negative;
};

TEST(output, formatters_by_type) {
  // The late hour makes the zone visible: 22:30 on March 5 plus the two hours of +02:00 is 00:30
  // on Wednesday, March 6, while the UTC rows stay on March 5 at 22:30.
  const tool::value date = tool::value::from_date(tool::date_time(2024, 3, 5, 22, 30, 15).ticks, 0x10);
  // Where a row has both novalue and placeholder, the refused value shows novalue ("none");
  // placeholder ("ph") appears when novalue is absent.
  const output_case cases[] = {
      {"plain text", "", tool::value::from_float(1234.5), "1234.5", false, false},
      {"integer truncates", "type=integer", tool::value::from_float(3.9), "3", false, false},
      // Floats beyond the 32-bit range saturate (a plain cast gave the lowest integer for both).
      {"integer of a huge float", "type=integer", tool::value::from_float(1e20), "2147483647", false, false},
      {"integer of a huge negative float", "type=integer", tool::value::from_float(-1e20), "-2147483648", false, true},
      {"integer of a string", "type=integer novalue=none", tool::value::from_string(u"-12"), "-12", false, true},
      {"integer refuses text", "type=integer novalue=none placeholder=ph", tool::value::from_string(u"abc"), "none", true,
       false},
      {"placeholder without novalue", "type=integer placeholder=ph", tool::value::from_string(u"abc"), "ph", true, false},
      {"capital Integer is text", "type=Integer", tool::value::from_float(3.9), "3.9", false, false},
      {"decimal in the locale", "type=decimal lang=de-DE", tool::value::from_string(u"1234.5"), "1.234,50", false, false},
      {"decimal with precision only", "type=decimal lang=de-DE format='precision:1'", tool::value::from_float(1234.56),
       "1,234.6", false, false},
      {"decimal of a bool", "type=decimal novalue=-", tool::value::from_bool(true), "-", true, false},
      {"decimal of undefined", "type=decimal novalue=-", tool::value(), "-", true, false},
      {"number format that is not a map", "type=number lang=en-US format=short", tool::value::from_int(-1234),
       "-1,234.00", false, true},
      {"currency in the locale", "type=currency lang=en-US", tool::value::from_int(-5), "-$5.00", false, true},
      {"currency with a map", "type=currency lang=en-US format='currency:\"EUR \"; precision:0'",
       tool::value::from_int(1234), "EUR 1,234", false, false},
      {"date long in a zone", "type=date lang=en-US format=long timezone=+02:00", date, "Wednesday, March 6, 2024",
       false, false},
      {"date picture in UTC", "type=date timezone=utc format=yyyy-MM-dd", date, "2024-03-05", false, false},
      {"time short", "type=time lang=de-DE timezone=utc", date, "22:30", false, false},
      {"time of a number", "type=time novalue=?", tool::value::from_int(5), "?", true, false},
      {"enum is text", "type=enum", tool::value::from_int(5), "5", false, false},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a page of its own, so a mark set by one value cannot leak into the next row.
    widget_page page(std::string("<output id=o ") + c.attributes + "></output>");
    html::element* o = page.find("#o");
    ASSERT_TRUE(o && o->find_behavior(tool::chars("output")));
    // The setter reports success even for the values the type refuses; the refusal shows in the
    // invalid state and the substitute text instead.
    ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), c.value, false));
    EXPECT_EQ(shown(o), c.text);
    EXPECT_EQ(o->state.has_high(html::STATE2_INVALID), c.invalid);
    EXPECT_EQ(o->attributes.contains(html::attribute_id("negative")), c.negative);
  }
}

// One element goes through a chain of values here, so each check depends on the marks the step
// before left behind.
TEST(output, marks_follow_the_values) {
  widget_page page("<output id=o type=currency lang=en-US novalue=none value=-5></output>");
  html::element* o = page.find("#o");
  ASSERT_TRUE(o);
  const int32_t negative = html::attribute_id("negative");
  // This first text comes from the value attribute in the markup, before any setter call.
  EXPECT_EQ(shown(o), "-$5.00");
  EXPECT_TRUE(o->attributes.contains(negative));
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_int(5), false));
  EXPECT_FALSE(o->attributes.contains(negative));
  // Puts the negative mark back after the 5 cleared it; without this step the next check could not
  // tell a kept mark from one never set.
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_int(-5), false));
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_string(u"abc"), false));
  EXPECT_TRUE(o->attributes.contains(negative));  // kept by a value it cannot show
  EXPECT_TRUE(o->state.has_high(html::STATE2_INVALID));
  EXPECT_EQ(shown(o), "none");
  // A value that can be shown clears the invalid state again, and being positive it would carry no
  // negative mark.
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_int(7), false));
  EXPECT_FALSE(o->state.has_high(html::STATE2_INVALID));
  // The value comes back as given.
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_string(u"12"), false));
  // The quotes show that a string went in and a string comes out, although the type is currency.
  EXPECT_EQ(page.value(o), "\"12\"");
  // The same text again changes nothing.
  html::node* text = o->first_child();
  // The integer 12 formats to the same currency text as the string "12" before it, so the text
  // node must be the same object and not a replacement.
  ASSERT_TRUE(o->set_value_via_view(page.view.ptr(), tool::value::from_int(12), false));
  EXPECT_EQ(o->first_child(), text);
}

}  // namespace
