/*
 * Checks gradients and shadows as comparable style values. Small builders make objects that differ
 * in one chosen property, so each expectation shows whether that property counts for equality, for
 * shape or for the hash. Gradients are also tested for filling in missing stop positions and for
 * blending two of them into a third. Shadows form a chain through next, which is followed when
 * comparing, copying, converting to a value and freeing.
 */
#include "html/values/gradient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/values/shadow_def.h"
#include "tool/utf8.h"

namespace {

using html::color_stop;
using html::color_value;
using html::length_spec;
using tool::handle;

// Marks a stop whose position was not given; fix_stops replaces it with a number.
constexpr float none = color_stop::no_position;
// Literals hold red in the lowest byte and blue in the third. A top byte of zero means opaque
// here, as the transparency test shows.
const color_value red = color_value::literal(0x0000FF);
const color_value green = color_value::literal(0x008000);
const color_value blue = color_value::literal(0xFF0000);

length_spec px(double n) {
  length_spec l;
  l.set_number(html::LU_PX, n);
  return l;
}
length_spec pct(float p) {
  length_spec l;
  l.set_percentage(p);
  return l;
}

// Every stop is red, so two gradients from this builder differ only in their positions until a
// test changes something else.
handle<html::linear_gradient> linear(std::initializer_list<float> positions) {
  handle<html::linear_gradient> g(new html::linear_gradient());
  for (float p : positions) g->add_stop(p, red);
  return g;
}

std::vector<float> positions_after_fix(std::initializer_list<float> positions) {
  handle<html::linear_gradient> g = linear(positions);
  // Works in place on the stops, which is why the positions are copied out afterwards.
  g->fix_stops();
  std::vector<float> out;
  for (const color_stop& s : g->stops) out.push_back(s.position);
  return out;
}

TEST(gradient, fix_stops) {
  // Between 0.2 and 0.8 two open stops divide the gap of 0.6 into three steps, giving 0.4 and 0.6.
  // A position below an earlier one is raised to it: in {0.6, none, 0.2} the last stop becomes 0.6
  // and the open one between has no gap left to fill. A single open stop is both leading and
  // trailing, and ends at 1.
  const struct {
    const char* name;
    std::initializer_list<float> in;
    std::vector<float> out;
  } cases[] = {
      {"no positions spread over the line", {none, none, none}, {0, 0.5f, 1}},
      {"positions never go back", {0.5f, 0.2f}, {0.5f, 0.5f}},
      {"a run between two positions", {0.2f, none, none, 0.8f}, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"a trailing run ends at 1", {0.3f, none}, {0.3f, 1}},
      {"a leading run starts at 0", {none, 0.5f}, {0, 0.5f}},
      {"a run ends at a position below the last", {0.6f, none, 0.2f}, {0.6f, 0.6f, 0.6f}},
      {"one stop without position", {none}, {1}},
      {"no stops", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> got = positions_after_fix(c.in);
    // The loop below indexes c.out by the size of got, so a mismatch must end the test here.
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.out[i]) << i;
  }
}

TEST(gradient, transparency_equality_and_hash) {
  handle<html::linear_gradient> opaque = linear({0, 1});
  EXPECT_FALSE(opaque->has_transparency());
  // A gradient without stops counts as having transparency.
  EXPECT_TRUE(linear({})->has_transparency());
  handle<html::linear_gradient> translucent = linear({0});
  // The top byte 80 is a partial alpha, and one such stop is enough for the whole gradient.
  translucent->add_stop(1, color_value::literal(0x800000FF));
  EXPECT_TRUE(translucent->has_transparency());

  // An unset angle equals 0, and hashes alike.
  handle<html::linear_gradient> zero = linear({0, 1});
  zero->angle = 0;
  EXPECT_TRUE(zero->equals(*opaque));
  EXPECT_EQ(zero->hash(), opaque->hash());
  EXPECT_FALSE(zero->same_shape(*opaque));  // the angle is given on one side only
  zero->angle = 1;
  EXPECT_TRUE(zero->differs(*opaque));

  handle<html::linear_gradient> other_colour = linear({0, 1});
  other_colour->stops[1].color = blue;
  EXPECT_FALSE(other_colour->equals(*opaque));
  // Colours count for equality but not for shape.
  EXPECT_TRUE(other_colour->same_shape(*opaque));

  // Kinds never compare equal.
  handle<html::radial_gradient> radial(new html::radial_gradient());
  radial->add_stop(0, red);
  radial->add_stop(1, red);
  EXPECT_FALSE(radial->equals(*opaque));
  // Both directions are checked, because equals is called on a different kind each time.
  EXPECT_FALSE(opaque->equals(*radial));
  EXPECT_FALSE(radial->same_shape(*opaque));

  handle<html::gradient> copy = radial->clone();
  EXPECT_TRUE(copy->equals(*radial));
  EXPECT_EQ(copy->hash(), radial->hash());
  // If the clone shared its stop list with the original, this push would change both and they
  // would still compare equal.
  copy.ptr()->stops.push({green, none, {}, false});
  EXPECT_FALSE(copy->equals(*radial));

  html::null_gradient* nothing = html::null_gradient::shared();
  EXPECT_EQ(nothing, html::null_gradient::shared());
  EXPECT_TRUE(nothing->equals(*nothing->clone()));
  EXPECT_FALSE(nothing->equals(*opaque));
  EXPECT_TRUE(nothing->to_value().is_undefined());
  EXPECT_TRUE(opaque->to_value().is_function_named("linear-gradient"));
}

TEST(gradient, blending) {
  handle<html::linear_gradient> from = linear({0, 1}), to = linear({0.5f, 1});
  from->start.x = pct(0);
  to->start.x = pct(100);
  to->angle = 1;
  to->stops[0].color = blue;
  // The target needs its two stops beforehand. Its positions start at 0, so the 0.25 and 1
  // expected below can only come from the blend: halfway between 0 and 0.5, and between 1 and 1.
  handle<html::linear_gradient> work = linear({0, 0});
  ASSERT_TRUE(work->interpolate(nullptr, nullptr, *from, *to, 0.5));
  EXPECT_FLOAT_EQ(work->stops[0].position, 0.25f);
  EXPECT_FLOAT_EQ(work->stops[1].position, 1);
  EXPECT_EQ(work->stops[0].color, color_value::blend(red, blue, 0.5));
  EXPECT_EQ(work->start.x, pct(50));
  EXPECT_EQ(work->angle, html::linear_gradient::no_angle);  // the from angle is unset

  handle<html::radial_gradient> radial(new html::radial_gradient());
  // A linear target refuses radial sources by returning false.
  EXPECT_FALSE(work->interpolate(nullptr, nullptr, *radial, *radial, 0.5));
}

// y and blur are fixed, so two shadows differ only in what the caller passes. next is the shadow
// that follows in the chain.
handle<html::shadow_def> shadow(int32_t inset, double x, handle<html::shadow_def> next = nullptr) {
  handle<html::shadow_def> s(new html::shadow_def());
  s->inset = inset;
  s->x = px(x);
  s->y = px(2);
  s->blur = px(3);
  s->next = next;
  return s;
}

TEST(shadow_def, shape_equality_and_hash) {
  EXPECT_FALSE(shadow(1, 1)->same_shape(*shadow(255, 1)));
  // Offsets of 1 and 5 still have the same shape; the inset state and the length of the chain are
  // what separate shapes here.
  EXPECT_TRUE(shadow(255, 1)->same_shape(*shadow(0, 5)));
  EXPECT_TRUE(shadow(-1, 1)->same_shape(*shadow(255, 1)));
  EXPECT_FALSE(shadow(0, 1, shadow(0, 1))->same_shape(*shadow(0, 1)));

  // 0, 255 and -1 all mean outset: equal, and hashed alike.
  EXPECT_TRUE(shadow(0, 1)->equals(*shadow(255, 1)));
  EXPECT_EQ(shadow(0, 1)->hash(), shadow(-1, 1)->hash());
  EXPECT_FALSE(shadow(0, 1)->equals(*shadow(0, 2)));
  // The whole chain counts.
  EXPECT_TRUE(shadow(0, 1, shadow(1, 4))->equals(*shadow(0, 1, shadow(1, 4))));
  // The first shadows are equal, so only a comparison that follows next can find the difference
  // between 4 and 5.
  EXPECT_FALSE(shadow(0, 1, shadow(1, 4))->equals(*shadow(0, 1, shadow(1, 5))));
  EXPECT_FALSE(shadow(0, 1, shadow(1, 4))->equals(*shadow(0, 1)));
  handle<html::shadow_def> coloured = shadow(0, 1);
  coloured->color = red;
  EXPECT_FALSE(coloured->equals(*shadow(0, 1)));

  handle<html::shadow_def> copy(new html::shadow_def(*shadow(1, 1, shadow(0, 2))));
  EXPECT_TRUE(copy->equals(*shadow(1, 1, shadow(0, 2))));
}

TEST(shadow_def, value_forms) {
  tool::value one = shadow(1, 1)->to_value();
  ASSERT_TRUE(one.is_array());
  // The four elements are the inset symbol, x, y and blur. An outset shadow has no symbol, so
  // without a spread it gives three.
  ASSERT_EQ(one.size(), 4);
  EXPECT_TRUE(one.elements()[0].is_symbol());  // "inset" first
  EXPECT_EQ(tool::to_utf8(one.elements()[0].get_string().chars()), tool::string("inset"));

  handle<html::shadow_def> spread = shadow(0, 1);
  spread->spread = px(4);
  // A chain becomes an array with one inner array per shadow, whereas a single shadow is a flat
  // array.
  tool::value two = shadow(0, 1, spread)->to_value();
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two.elements()[0].size(), 3);
  EXPECT_EQ(two.elements()[1].size(), 4);  // with the spread
}

TEST(shadow_def, long_chains_free_without_recursion) {
  handle<html::shadow_def> chain;
  // Each new shadow takes the former head as its next, so the chain grows at the front and
  // building it needs no walk.
  for (int i = 0; i < 200000; ++i) chain = shadow(0, i, chain);
  EXPECT_TRUE(chain->equals(*chain));
  // Drops the last handle to the head, which frees all 200000 shadows. Freeing each one from
  // within the destructor of the one before would nest as many calls and could exhaust the stack.
  chain = nullptr;
}

}  // namespace
