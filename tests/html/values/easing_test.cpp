/*
 * Checks easing curves from the style value that names them to the numbers they produce. Values
 * are built by hand, either as a word or as a cubic-bezier call, and from_value turns them into an
 * easing that is then called with time, start, change and duration. A value that cannot be read
 * gives an easing without a function, which callers pass through or_default before use. The last
 * test covers equality and hashing, which take in both the function and its parameters.
 */
#include "html/values/easing.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tool/value.h"

namespace {

using html::ease::easing;
using html::ease::from_value;
using tool::value;

value word(const char16_t* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return value::from_chars(tool::wchars(text, n));
}

// Neither the number nor the type of the arguments is checked, so the tests can also build calls
// that from_value must refuse.
value bezier(std::initializer_list<value> args) {
  auto* f = new tool::function_value(tool::ustring(u"cubic-bezier"));
  for (const value& a : args) f->params.push(a);
  return value::from_function(f);
}

const char16_t* const curve_names[] = {
    u"none",         u"inherit",        u"linear",        u"ease",          u"quad-in-out",   u"ease-in",
    u"cubic-in",     u"ease-out",       u"cubic-out",     u"ease-in-out",   u"cubic-in-out",  u"quad-in",
    u"quad-out",     u"quart-in",       u"quart-out",     u"quart-in-out",  u"quint-in",      u"quint-out",
    u"quint-in-out", u"sine-in",        u"sine-out",      u"sine-in-out",   u"expo-in",       u"expo-out",
    u"expo-in-out",  u"circ-in",        u"circ-out",      u"circ-in-out",   u"elastic-in",    u"elastic-out",
    u"elastic-in-out", u"back-in",      u"back-out",      u"back-in-out",   u"x-back-in",     u"x-back-out",
    u"x-back-in-out", u"xx-back-in",    u"xx-back-out",   u"xx-back-in-out", u"bounce-in",    u"bounce-out",
    u"bounce-in-out",
};

TEST(easing, every_named_curve_ends_at_the_target) {
  // The count is tied to the list above: a name added there stops the build until this number is
  // raised too.
  static_assert(sizeof(curve_names) / sizeof(curve_names[0]) == 43);
  for (const char16_t* name : curve_names) {
    std::string trace;
    for (const char16_t* c = name; *c; ++c) trace += char(*c);
    SCOPED_TRACE(trace);
    easing e = from_value(word(name));
    ASSERT_TRUE(e.has_function());
    // Start 10 and change 50 make the target 60, not 50, since the third argument is a distance.
    EXPECT_NEAR(e(400.f, 10.f, 50.f, 400.f), 60.f, 1e-3f);  // t = d: b + c
    // The jump has already arrived at time 0, so the starting point cannot be checked for it; it
    // gets its own check below.
    if (e.fn != html::ease::jump()) {
      EXPECT_NEAR(e(0.f, 10.f, 50.f, 400.f), 10.f, 1e-3f);  // t = 0: b
    }
  }
  easing jump = from_value(word(u"none"));
  EXPECT_EQ(jump(0.f, 10.f, 50.f, 400.f), 60.f);  // the jump is there at once
}

TEST(easing, named_shapes) {
  EXPECT_EQ(from_value(word(u"ease")).fn, from_value(word(u"quad-in-out")).fn);  // not the Bezier "ease"
  EXPECT_STREQ(html::ease::name_of(from_value(word(u"quad-in-out")).fn), "ease");
  EXPECT_STREQ(html::ease::name_of(from_value(word(u"cubic-in")).fn), "ease-in");
  EXPECT_STREQ(html::ease::name_of(html::ease::cubic_bezier()), "cubic-bezier");
  EXPECT_EQ(html::ease::name_of(nullptr), nullptr);
  // Halfway curves square the doubled time: 2 * 0.25 * 0.25 = 0.125.
  EXPECT_NEAR(from_value(word(u"ease"))(0.25f, 0.f, 1.f, 1.f), 0.125f, 1e-6f);
  EXPECT_NEAR(from_value(word(u"bounce-out"))(0.5f, 0.f, 1.f, 1.f), 0.765625f, 1e-4f);
  // The "in" curve mirrors the "out" curve, so this is 1 - 0.765625.
  EXPECT_NEAR(from_value(word(u"bounce-in"))(0.5f, 0.f, 1.f, 1.f), 0.234375f, 1e-4f);
  EXPECT_NEAR(from_value(word(u"back-in"))(0.5f, 0.f, 1.f, 1.f), -0.0876975f, 1e-5f);  // overshoots below b
  EXPECT_NEAR(from_value(word(u"ease-in"))(0.5f, 0.f, 1.f, 1.f), 0.125f, 1e-6f);
  EXPECT_NEAR(from_value(word(u"sine-in-out"))(0.5f, 0.f, 1.f, 1.f), 0.5f, 1e-6f);
}

TEST(easing, reading_values) {
  EXPECT_FALSE(from_value(word(u"wobble")).has_function());
  EXPECT_FALSE(from_value(word(u"EASE")).has_function());  // exact case
  EXPECT_FALSE(from_value(value::make_null(value::null_none)).has_function());
  EXPECT_TRUE(from_value(word(u"none")).has_function());
  EXPECT_FALSE(from_value(value::from_int(3)).has_function());

  // Both control points lie on the diagonal, so the curve is a straight line and returns the time
  // it is given.
  easing straight = from_value(bezier({value::from_float(0.3), value::from_float(0.3), value::from_float(0.7),
                                       value::from_float(0.7)}));
  ASSERT_TRUE(straight.has_function());
  EXPECT_NEAR(straight(0.3f, 0.f, 1.f, 1.f), 0.3f, 1e-6f);
  // The control points mirror each other around the middle, so the curve must pass through 0.5 at
  // 0.5. The integers 0 and 1 show that whole numbers are accepted next to reals.
  easing symmetric = from_value(bezier({value::from_float(0.42), value::from_int(0), value::from_float(0.58),
                                        value::from_int(1)}));
  EXPECT_NEAR(symmetric(0.5f, 0.f, 1.f, 1.f), 0.5f, 1e-4f);
  EXPECT_LT(symmetric(0.2f, 0.f, 1.f, 1.f), 0.2f);

  easing three = from_value(bezier({value::from_float(0.1), value::from_float(0.2), value::from_float(0.3)}));
  EXPECT_FALSE(three.has_function());
  easing text_argument = from_value(bezier({word(u"a"), value::from_int(0), value::from_int(1), value::from_int(1)}));
  EXPECT_FALSE(text_argument.has_function());
  EXPECT_EQ(html::ease::or_default(three).fn, html::ease::ease_default());
  // "inherit" does have a function of its own, as the first test requires, and still ends at the
  // default here.
  EXPECT_EQ(html::ease::or_default(from_value(word(u"inherit"))).fn, html::ease::ease_default());
  // A readable easing passes through with its parameters intact.
  EXPECT_EQ(html::ease::or_default(symmetric), symmetric);
}

TEST(easing, equality_and_hash) {
  easing a = from_value(bezier({value::from_float(0.1), value::from_float(0.2), value::from_float(0.3),
                                value::from_float(0.4)}));
  easing b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // One parameter is changed and the function kept, then below the function is changed and the
  // parameters kept, so each part must count on its own in both the comparison and the hash.
  b.params.x2 = 0.5f;
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
  easing c = a;
  c.fn = html::ease::ease_default();
  EXPECT_NE(a, c);
  EXPECT_NE(a.hash(), c.hash());
  EXPECT_EQ(easing().hash(), easing().hash());
}

}  // namespace
