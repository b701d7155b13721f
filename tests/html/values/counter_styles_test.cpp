/*
 * Turns list counter values into text, one style and value per row, and compares the result as
 * UTF-8. The rows sit at the edges of each style's range, where the output wraps to more letters
 * or falls back to decimal.
 */
#include "html/values/counter_styles.h"

#include <gtest/gtest.h>

#include "tool/utf8.h"

namespace {

struct counter_case {
  const char* name;
  int32_t type, value;
  const char* text;
};

TEST(counter_text, every_style_and_its_range) {
  // Alphabetic styles have no zero digit: 27 is 26 + 1, "aa", and 52 is 26 + 26, "AZ". Greek
  // counts 24 letters, without the final sigma, so 25 is already two alphas. Armenian and Georgian
  // add up signs, 11 being the sign for 10 and then the one for 1.
  const counter_case cases[] = {
      {"decimal negative", html::counter_decimal, -12, "-12"},
      {"decimal leading zero", html::counter_decimal_leading_zero, 7, "07"},
      {"decimal leading zero negative", html::counter_decimal_leading_zero, -7, "-07"},
      {"decimal leading zero wide", html::counter_decimal_leading_zero, 123, "123"},
      {"lower roman", html::counter_lower_roman, 1994, "mcmxciv"},
      {"upper roman past 3999 is decimal", html::counter_upper_roman, 4000, "4000"},
      {"roman 0 is decimal", html::counter_lower_roman, 0, "0"},
      {"lower alpha wraps", html::counter_lower_alpha, 27, "aa"},
      {"upper alpha", html::counter_upper_alpha, 52, "AZ"},
      {"alpha below 1 is decimal", html::counter_upper_alpha, -1, "-1"},
      {"lower greek", html::counter_lower_greek, 3, "\xCE\xB3"},
      {"lower greek skips final sigma", html::counter_lower_greek, 18, "\xCF\x83"},
      {"lower greek wraps", html::counter_lower_greek, 25, "\xCE\xB1\xCE\xB1"},
      {"armenian", html::counter_armenian, 1, "\xD4\xB1"},
      {"armenian places", html::counter_armenian, 11, "\xD4\xBA\xD4\xB1"},
      {"armenian past 9999 is decimal", html::counter_armenian, 10000, "10000"},
      {"georgian", html::counter_georgian, 10, "\xE1\x83\x98"},
      {"georgian ten thousand", html::counter_georgian, 10001, "\xE1\x83\xB5\xE1\x83\x90"},
      {"disc ignores the value", html::counter_disc, 5, "\xE2\x80\xA2"},
      {"square", html::counter_square, 5, "\xE2\x96\xAA"},
      {"none", html::counter_none, 5, ""},
      {"unknown code is decimal", 99, 5, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tool::ustring text = html::counter_text(c.type, c.value);
    // The counter text is wide, so it is converted before it meets the byte literals.
    EXPECT_STREQ(tool::to_utf8(text.c_str(), text.length()).c_str(), c.text);
  }
}

}  // namespace
