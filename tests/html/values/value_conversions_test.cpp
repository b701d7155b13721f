/*
 * Checks how script values are classified, how they turn into plain numbers and back, and how
 * number text is parsed. Several conversions use reserved results, such as -1, -2, -3 or infinity,
 * for inputs that are not ordinary numbers, so the tests pin down which input gives which code.
 * The last test covers the handler list, whose copies share one item store until one of them
 * changes. The inputs come from the short builders in the test_values namespace.
 */
#include "html/values/value_conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "html/values/handler_list.h"
#include "tests/html/values/value_helpers.h"

using namespace test_values;
using tool::value;

TEST(value_conversions, tests) {
  // The unit tag makes the selector, not the characters: the same text as a plain string is
  // refused on the next line.
  EXPECT_TRUE(html::value::is_selector(value::from_chars(tool::wchars(u"a > b"), value::string_selector)));
  EXPECT_FALSE(html::value::is_selector(text(u"a > b")));
  // A bare zero passes as a length without a unit; a bare 1 does not.
  EXPECT_TRUE(html::value::is_length_like(number(0)));
  EXPECT_FALSE(html::value::is_length_like(number(1)));
  EXPECT_TRUE(html::value::is_length_like(percent(3)));
  EXPECT_TRUE(html::value::is_length_like(function(u"length")));
  EXPECT_TRUE(html::value::is_percentage(percent(3)));
  EXPECT_TRUE(html::value::is_symbol(symbol("auto"), u"auto"));
  EXPECT_FALSE(html::value::is_symbol(text(u"auto"), u"auto"));
  // The answer is the one-based position among the listed names, and 0 means no match. Case
  // counts, so AUTO finds nothing.
  EXPECT_EQ(html::value::which_of(text(u"auto"), "none", "auto"), 2);
  EXPECT_EQ(html::value::which_of(text(u"AUTO"), "none", "auto"), 0);
  EXPECT_EQ(html::value::path_text(value::from_chars(tool::wchars(u"M0 0"), 6)), tool::ustring(u"M0 0"));
  // Without the path unit the same characters give an empty string, so plain text is never taken
  // for a path.
  EXPECT_TRUE(html::value::path_text(text(u"M0 0")).is_empty());
  tool::ustring name;
  value fallback;
  // The two leading dashes are dropped from the name, so --gap comes back as gap. The second
  // positional parameter becomes the fallback.
  ASSERT_TRUE(html::value::css_variable_reference(function(u"var", {{nullptr, text(u"--gap")},
                                                                    {nullptr, number(4)}}),
                                                  name, fallback));
  EXPECT_EQ(name, tool::ustring(u"gap"));
  EXPECT_EQ(fallback, number(4));
  EXPECT_FALSE(html::value::css_variable_reference(function(u"calc"), name, fallback));
}

TEST(value_conversions, encodings) {
  // Opacity is clamped to 0..1 and scaled to 0..255. The fraction is cut, not rounded: 0.5 * 255 =
  // 127.5 gives 127.
  EXPECT_EQ(html::opacity_from_value(real(1.5)), 255);
  EXPECT_EQ(html::opacity_from_value(real(-0.2)), 0);
  EXPECT_EQ(html::opacity_from_value(real(0.5)), 127);
  EXPECT_EQ(html::opacity_from_value(text(u"0.5")), 127);
  // Two codes lie outside the 0..255 range: -2 for inherit and -1 for a value that is no opacity.
  // They must stay negative so that they can't meet a real opacity.
  EXPECT_EQ(html::opacity_from_value(value::make_null(value::null_inherit)), -2);
  EXPECT_EQ(html::opacity_from_value(symbol("x")), -1);
  EXPECT_EQ(html::opacity_to_value(-2), value::make_null(value::null_inherit));
  EXPECT_TRUE(html::opacity_to_value(-1).is_undefined());
  // 51 / 255 = 0.2.
  EXPECT_DOUBLE_EQ(html::opacity_to_value(51).get_double(0), 0.2);
  // Seconds become whole milliseconds. Only the duration kind counts here: the bare real 0.25 on
  // the next line gives -1.
  EXPECT_EQ(html::duration_ms(value::from_duration(0.25)), 250);
  EXPECT_EQ(html::duration_ms(real(0.25)), -1);
  EXPECT_EQ(html::iteration_count(text(u"infinite")), -3);
  EXPECT_EQ(html::iteration_count(number(4)), 4);
  // The float 4.0 is not taken as a count, although the integer 4 is.
  EXPECT_EQ(html::iteration_count(real(4)), 0);
  EXPECT_DOUBLE_EQ(html::percent_to_fraction(percent(25), 9), 0.25);
  EXPECT_DOUBLE_EQ(html::percent_to_fraction(real(0.7), 9), 0.7);
  // A percentage is divided by 100 and a real passes through unchanged, but the integer 1 comes
  // out as 9, the second argument.
  EXPECT_DOUBLE_EQ(html::percent_to_fraction(number(1), 9), 9);
  // Infinity is the float code for an undefined value, in both directions.
  EXPECT_TRUE(std::isinf(html::float_from_value(value())));
  EXPECT_TRUE(html::float_to_value(INFINITY).is_undefined());
  EXPECT_FLOAT_EQ(html::float_from_value(real(2.5)), 2.5f);
}

TEST(value_conversions, number_text) {
  EXPECT_EQ(html::value_from_number_text(u"42"), number(42));
  EXPECT_EQ(html::value_from_number_text(u"12px"), value::from_length(12, value::unit_px));
  // A unit must follow the digits directly and end the text; a space before it or a letter after
  // it makes the whole text undefined.
  EXPECT_TRUE(html::value_from_number_text(u"12 px").is_undefined());
  EXPECT_TRUE(html::value_from_number_text(u"12pxa").is_undefined());
  EXPECT_TRUE(html::value_from_number_text(u"").is_undefined());
  EXPECT_EQ(html::value_from_number_text(u"1.5").tag(), value::t_float);
  // 9000000000 doesn't fit an int32, whose largest value is 2147483647, so the big integer kind
  // takes it.
  EXPECT_EQ(html::value_from_number_text(u"9000000000").tag(), value::t_big_int);
  // This getter falls back to 0 where the value holds no number. Otherwise a duration gives its
  // seconds, text is parsed, and true counts as 1.
  EXPECT_FLOAT_EQ(html::value_get_float(value()), 0);
  EXPECT_FLOAT_EQ(html::value_get_float(value::make_array(2)), 0);
  EXPECT_FLOAT_EQ(html::value_get_float(value::from_duration(1.5)), 1.5f);
  EXPECT_FLOAT_EQ(html::value_get_float(text(u"2.25")), 2.25f);
  EXPECT_FLOAT_EQ(html::value_get_float(value::from_bool(true)), 1);
}

TEST(handler_list, copies_share_until_changed) {
  html::handler_list_v a;
  a.add_item(tool::string("drag"), tool::string("drag.js"), number(1));
  a.add_item(tool::string("tip"), tool::string("tip.js"), number(2));
  // The address of the shared store serves as the test's witness: it stays the same as long as
  // nothing was copied.
  const auto* shared = a.shared_items();
  a.add_item(tool::string("drag"), tool::string("drag.js"), number(1));  // equal: nothing changes
  EXPECT_EQ(a.shared_items(), shared);
  html::handler_list_v b = a;
  EXPECT_EQ(b.shared_items(), shared);
  EXPECT_TRUE(a == b);
  b.add_item(tool::string("drag"), tool::string("drag2.js"), number(5));  // replaces in place
  EXPECT_NE(b.shared_items(), shared);
  // The size stays 2 because an item with the same first argument is replaced in its place, not
  // appended.
  ASSERT_EQ(b.size(), 2);
  EXPECT_EQ(b.at(0)->params, number(5));
  EXPECT_EQ(a.at(0)->params, number(1));  // the original keeps its item
  EXPECT_FALSE(a == b);
  // The original, which owned its copy, must not change the one it shared.
  html::handler_list_v d = a;
  a.add_item(tool::string("more"), tool::string("more.js"), number(3));
  EXPECT_EQ(a.size(), 3);
  EXPECT_EQ(d.size(), 2);
  html::handler_list_v c;
  c = b;
  c.add_item(tool::string("x"), tool::string("x.js"), value());
  EXPECT_EQ(b.size(), 2);
  value listed = c.to_value();
  // Items are drag, tip and x, in the order they were added. Each is listed as an array that
  // begins with a symbol and then the URL string.
  ASSERT_EQ(listed.elements().size(), 3);
  EXPECT_TRUE(listed.elements()[0].elements()[0].is_symbol());
  EXPECT_EQ(listed.elements()[0].elements()[1].units(), value::string_url);
}
