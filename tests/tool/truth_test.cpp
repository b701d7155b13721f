/*
 * Pins down which values read as true and which attribute words mean false. A table runs values of
 * many tags with false as the default, and an undefined value is then read with both defaults to
 * show that it takes whichever is given.
 */
#include "tool/truth.h"

#include <gtest/gtest.h>

#include "tool/value.h"

namespace {

using tool::value;

TEST(get_bool, by_tag) {
  struct bool_case {
    const char* name;
    value v;
    bool expected;  // with default false
  };
  value filled = value::make_array(1);
  // Floats behave as if the fraction were dropped first: 0.5 gives 0 and is false, -1.5 gives -1
  // and is true.
  const bool_case cases[] = {
      {"true", value::from_bool(true), true},
      {"false", value::from_bool(false), false},
      {"int", value::from_int(3), true},
      {"zero", value::from_int(0), false},
      {"half is false", value::from_float(0.5), false},
      {"minus one and a half", value::from_float(-1.5), true},
      {"duration", value::from_duration(2.0), true},
      {"string False is true", value::from_string(tool::ustring(u"False")), true},
      {"string false", value::from_string(tool::ustring(u"false")), false},
      {"empty string", value::from_string(tool::ustring()), false},
      {"empty array", value::make_array(0), false},
      {"array", filled, true},
      {"empty map", value::from_map(), false},
      {"length", value::from_length(1, value::unit_px), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool::get_bool(c.v, false), c.expected);
  }
  EXPECT_TRUE(tool::get_bool(value(), true));  // undefined: the default
  EXPECT_FALSE(tool::get_bool(value(), false));
  value null_value = value::make_null();
  EXPECT_TRUE(tool::get_bool(null_value, true));
}

TEST(attr_bool_value, words) {
  // Matching is case-sensitive: Off and FALSE count as true, as do the empty text and 0.
  for (const char16_t* t : {u"false", u"no", u"off"}) EXPECT_FALSE(tool::attr_bool_value(tool::wchars::from_cstr(t)));
  for (const char16_t* t : {u"Off", u"", u"true", u"0", u"FALSE"}) EXPECT_TRUE(tool::attr_bool_value(tool::wchars::from_cstr(t)));
}

}  // namespace
