#include "html/css/style_utilities.h"

#include <gtest/gtest.h>

namespace {

using tool::handle;

TEST(color_stops, growth_equality_and_translucency) {
  handle<html::color_stops> a(new html::color_stops()), b(new html::color_stops());
  a->resize(1);
  EXPECT_EQ(a->capacity(), 4);
  EXPECT_TRUE(a->operator[](0).color.is_undefined());
  a->resize(5);
  EXPECT_EQ(a->capacity(), 6);
  a->resize(20);
  EXPECT_EQ(a->capacity(), 20);
  a->resize(2);
  (*a)[0].color = html::color_value::literal(0x00FF0000);  // opaque
  (*a)[1].color = html::color_value::literal(0x80FF0000);  // half transparent
  *b = *a;
  EXPECT_TRUE(a->equals(*b));
  (*b)[1].position = 0;  // an unset position counts as 0
  EXPECT_TRUE(a->equals(*b));
  (*b)[1].position = 0.5f;
  EXPECT_FALSE(a->equals(*b));
  tool::slice<html::color_stop> t = a->first_translucent();
  EXPECT_EQ(t.size(), 1);
  (*a)[1].color = html::color_value::literal(0x00000000);
  EXPECT_EQ(a->first_translucent().size(), 0);
}

TEST(style_utilities, value_range_and_numbers) {
  tool::value items[] = {tool::value::from_int(1), tool::value::from_int(2), tool::value::from_int(3)};
  html::value_range r(items, 3);
  EXPECT_EQ(r.front().payload_int64(), 1);
  EXPECT_EQ(r.next().payload_int64(), 2);
  r.skip(10);  // clamped
  EXPECT_TRUE(r.front().is_undefined());
  EXPECT_TRUE(r.next().is_undefined());

  struct number_case {
    const char16_t* text;
    int32_t integer;
    double number;
  };
  const number_case cases[] = {
      {u"42px", 42, -1},
      {u"-7", -7, -7},
      {u"x", 0, -1},
      {u"2.5", 2, 2.5},
      {u"", 0, -1},
      {u"99999999999", INT32_MAX, 99999999999.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.integer);
    tool::wchars text = tool::wchars::from_cstr(c.text);
    EXPECT_EQ(html::integer_from_text(text), c.integer);
    EXPECT_EQ(html::number_from_text(text, -1), c.number);
  }
}

}  // namespace

namespace {

struct radii_case {
  const char* name;
  int32_t width, height;
  int32_t in[8], out[8];
};
const radii_case radii_cases[] = {
    {"fits: unchanged", 100, 100, {10, 10, 20, 20, 30, 30, 40, 40}, {10, 10, 20, 20, 30, 30, 40, 40}},
    {"exactly fits", 100, 100, {50, 50, 50, 50, 50, 50, 50, 50}, {50, 50, 50, 50, 50, 50, 50, 50}},
    {"top too long", 100, 400, {100, 10, 100, 10, 0, 0, 0, 0}, {50, 5, 50, 5, 0, 0, 0, 0}},
    {"left side decides", 400, 100, {10, 150, 0, 0, 0, 0, 10, 50}, {5, 75, 0, 0, 0, 0, 5, 25}},
    {"empty box", 0, 0, {8, 8, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"negative radius", 100, 100, {-5, 10, 0, 0, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0, 0, 0}},
};

TEST(fit_corner_radii, cases) {
  for (const radii_case& c : radii_cases) {
    SCOPED_TRACE(c.name);
    int32_t r[8];
    std::copy(std::begin(c.in), std::end(c.in), r);
    html::fit_corner_radii(r, c.width, c.height);
    EXPECT_TRUE(std::equal(std::begin(c.out), std::end(c.out), r));
  }
}

}  // namespace
