/*
 * Checks the transform functions singly and in lists: their text and value forms, equality and
 * hashing, blending, and the matrix they add up to for a box. The small builders below return
 * counted handles with only the named fields set, so whatever a test doesn't mention keeps its
 * constructor default. Blending tests hand a working copy the two end states and read the result
 * from that copy, while application tests pass in an affine matrix and read its fields.
 */
#include "html/values/transform_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tool/utf8.h"

namespace {

using html::length_spec;
using tool::handle;

// The returned std::string is a copy, so it outlives the UTF-8 temporary whose c_str() it was
// built from.
std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

length_spec px(double n) {
  length_spec l;
  l.set_number(html::LU_PX, n);
  return l;
}
// Takes percent, not a fraction: 50 prints as 50%.
length_spec pct(float p) {
  length_spec l;
  l.set_percentage(p);
  return l;
}

handle<html::x_translation> translation(length_spec x, length_spec y) {
  handle<html::x_translation> t(new html::x_translation());
  t->x = x;
  t->y = y;
  return t;
}
handle<html::x_scaling> scaling(float sx, float sy) {
  handle<html::x_scaling> s(new html::x_scaling());
  s->sx = sx;
  s->sy = sy;
  return s;
}
// The angle is in radians; only the printed text uses degrees.
handle<html::x_rotation> rotation(float angle) {
  handle<html::x_rotation> r(new html::x_rotation());
  r->angle = angle;
  return r;
}
// Sets the horizontal offset alone. The other five numbers stay at the identity, as the matrix row
// in css_texts shows with 1, 0, 1 and 0 around its b and e.
handle<html::x_matrix> matrix(float e) {
  handle<html::x_matrix> m(new html::x_matrix());
  m->e = e;
  return m;
}

TEST(transform_functions, css_texts) {
  handle<html::x_skew> skew(new html::x_skew());
  skew->ax = float(M_PI / 2);
  handle<html::x_matrix> m = matrix(5);
  m->b = 0.5f;
  // Each row stores a base class handle made from a raw pointer. That handle must hold its own
  // reference, because the builder's temporary handle is gone once the table is built.
  const struct {
    const char* name;
    handle<html::transform_t> f;
    const char* text;
  } cases[] = {
      {"translation without spaces", translation(pct(50), px(10)).ptr(), "translate(50%,10px)"},
      {"scale with six decimals", scaling(2, 0.5f).ptr(), "scale(2.000000,0.500000)"},
      // Angles print whole degrees, read back as degrees.
      {"rotation", rotation(float(M_PI / 2)).ptr(), "rotate(90)"},
      {"huge rotation saturates", rotation(1e30f).ptr(), "rotate(2147483647)"},
      {"skew", skew.ptr(), "skew(90,0)"},
      {"matrix", m.ptr(), "matrix(1.000000,0.500000,0.000000,1.000000,5.000000,0.000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // pi/2 radians becomes 90 degrees. 1e30 radians is far outside the 32-bit range, so the text
    // shows 2147483647, the largest int32, instead of a wrapped number.
    EXPECT_EQ(narrow(c.f->to_css_text()), c.text);
    // The hash of a huge angle saturates as well (no overflow).
    (void)c.f->hash();
  }
}

TEST(transform_functions, value_forms) {
  tool::value v = scaling(2, 0.5f)->to_value();
  ASSERT_TRUE(v.is_function_named("scale"));
  ASSERT_EQ(v.get_function()->params.size(), 2);
  // Exact comparison is fine here, since 2 and 0.5 have exact binary forms in both float and
  // double.
  EXPECT_EQ(v.get_function()->params.item_at(0).val.get_double(), 2.0);
  EXPECT_EQ(v.get_function()->params.item_at(1).val.get_double(), 0.5);

  tool::value r = rotation(1.25f)->to_value();
  ASSERT_TRUE(r.is_function_named("rotate"));
  // The value form keeps radians and marks them as an angle: 1.25 goes in and 1.25 comes out,
  // where the text form would give whole degrees.
  EXPECT_TRUE(r.get_function()->params.item_at(0).val.is_angle());
  EXPECT_FLOAT_EQ(float(r.get_function()->params.item_at(0).val.get_double()), 1.25f);

  handle<html::transforms> list(new html::transforms());
  list->items.push(translation(px(1), px(2)).ptr());
  list->items.push(matrix(0).ptr());
  // A list turns into an array with one function value per item, in list order. A matrix always
  // writes six parameters, even when it is the identity as here.
  tool::value all = list->to_value();
  ASSERT_TRUE(all.is_array());
  EXPECT_TRUE(all.elements()[0].is_function_named("translate"));
  EXPECT_EQ(all.elements()[1].get_function()->params.size(), 6);
}

TEST(transform_functions, equality_clones_and_hashes) {
  // Matrices are equal within 1e-7.
  EXPECT_TRUE(matrix(0)->equals(*matrix(5e-8f)));
  EXPECT_FALSE(matrix(0)->equals(*matrix(1e-6f)));
  // Kinds differ: a scaling is never a matrix.
  EXPECT_FALSE(scaling(1, 1)->equals(*matrix(0)));
  EXPECT_FALSE(matrix(0)->equals(*scaling(1, 1)));

  handle<html::x_rotation> r = rotation(0.5f);
  r->origin_x = px(10);
  r->origin_y = pct(50);
  // The clone has to carry the origin as well as the angle, or the equality below would fail.
  // Objects that compare equal must also hash equal.
  handle<html::transform_t> copy = r->clone();
  EXPECT_TRUE(copy->equals(*r));
  EXPECT_EQ(copy->hash(), r->hash());
  EXPECT_FALSE(rotation(0.5f)->equals(*r));  // the origin counts

  // -0 and 0 compare equal, so they hash alike.
  EXPECT_TRUE(scaling(0, 1)->equals(*scaling(-0.0f, 1)));
  // The two zeros differ in their sign bit, so a hash taken over the raw float bits would tell
  // them apart and break the rule that equal functions share a hash.
  EXPECT_EQ(scaling(0, 1)->hash(), scaling(-0.0f, 1)->hash());
}

TEST(transform_functions, interpolation) {
  handle<html::x_translation> work = translation(px(0), px(0));
  // Halfway between the ends, x goes from 0% to 50% and gives 25%, and y goes from 0px to 10px and
  // gives 5px.
  work->interpolate(nullptr, nullptr, *translation(px(0), px(0)), *translation(pct(50), px(10)), 0.5);
  // The zero pixel side is taken as 0%.
  EXPECT_EQ(narrow(work->to_css_text()), "translate(25%,5px)");

  handle<html::x_scaling> s = scaling(1, 1);
  // A quarter of the way: 1 + (3 - 1) * 0.25 = 1.5 and 2 + (4 - 2) * 0.25 = 2.5. The working
  // copy's own starting values play no part.
  s->interpolate(nullptr, nullptr, *scaling(1, 2), *scaling(3, 4), 0.25);
  EXPECT_FLOAT_EQ(s->sx, 1.5f);
  EXPECT_FLOAT_EQ(s->sy, 2.5f);

  // Matrices do not blend: the working copy stays as it was.
  handle<html::x_matrix> m = matrix(7);
  m->interpolate(nullptr, nullptr, *matrix(0), *matrix(100), 0.5);
  EXPECT_EQ(m->e, 7.0f);

  // The list blends item by item and skips items of another kind.
  handle<html::transforms> from(new html::transforms()), to(new html::transforms()), list(new html::transforms());
  from->items.push(rotation(0).ptr());
  to->items.push(rotation(2).ptr());
  // The 9 must vanish: the blend of 0 and 2 at one half is 1, whatever the working item held
  // before.
  list->items.push(rotation(9).ptr());
  list->interpolate(nullptr, nullptr, *from, *to, 0.5);
  EXPECT_FLOAT_EQ(static_cast<html::x_rotation&>(*list->items[0]).angle, 1.0f);
  // Now the target item is a scaling while the source and working items are rotations. The item is
  // skipped, so it still holds the 1 from the previous blend and remains a rotation, which the
  // cast below relies on.
  to->items[0] = scaling(2, 2).ptr();
  list->interpolate(nullptr, nullptr, *from, *to, 0.5);
  EXPECT_FLOAT_EQ(static_cast<html::x_rotation&>(*list->items[0]).angle, 1.0f);
}

TEST(transform_functions, list_comparison) {
  handle<html::transforms> empty(new html::transforms());
  // A null list stands for no transform, and an empty list equals it.
  EXPECT_TRUE(empty->equals(nullptr));

  handle<html::transforms> identity(new html::transforms());
  identity->items.push(scaling(1, 1).ptr());
  identity->items.push(translation(px(0), px(0)).ptr());
  // Equality with null goes by effect, not by length: scaling by 1 and moving by 0 change nothing.
  EXPECT_TRUE(identity->equals(nullptr));

  handle<html::transforms> moved(new html::transforms());
  moved->items.push(translation(px(10), px(0)).ptr());
  moved->items.push(rotation(1).ptr());
  EXPECT_FALSE(moved->equals(nullptr));
  EXPECT_TRUE(moved->equals(moved->clone().ptr()));
  EXPECT_EQ(moved->hash(), moved->clone()->hash());
  // A neutral copy keeps the kinds and their order but has no effect. It therefore equals null
  // here and still passes same_kinds against its source further down, which is what blending item
  // by item needs.
  EXPECT_TRUE(moved->neutral_copy()->equals(nullptr));

  // translate() rotate() and translate() scale() are not of the same kinds.
  handle<html::transforms> scaled(new html::transforms());
  scaled->items.push(translation(px(10), px(0)).ptr());
  scaled->items.push(scaling(2, 2).ptr());
  // Both lists start with a translation, so the second item alone decides.
  EXPECT_FALSE(moved->same_kinds(*scaled));
  EXPECT_TRUE(moved->same_kinds(*moved->neutral_copy()));
  EXPECT_FALSE(moved->equals(*scaled));
}

TEST(transform_functions, application_to_a_box) {
  html::transform_target box;
  box.border_box = gool::size(200, 100);

  gool::affine_mtx m;
  translation(pct(50), px(0))->apply_to(box, m);
  // Percentages resolve against the border box: 50% of the width 200 is 100.
  EXPECT_FLOAT_EQ(m.dx, 100);
  EXPECT_FLOAT_EQ(m.dy, 0);

  // A quarter turn about the centre keeps the centre in place.
  handle<html::x_rotation> r = rotation(float(M_PI / 2));
  // The origin resolves to (100, 50), the centre of the 200 by 100 box.
  r->origin_x = pct(50);
  r->origin_y = pct(50);
  gool::affine_mtx turn;
  r->apply_to(box, turn);
  // A point maps as x' = x * m11 + y * m21 + dx and y' = x * m12 + y * m22 + dy.
  const float cx = 100 * turn.m11 + 50 * turn.m21 + turn.dx;
  const float cy = 100 * turn.m12 + 50 * turn.m22 + turn.dy;
  // The tolerance is needed because pi/2 rounded to float doesn't give an exact quarter turn.
  EXPECT_NEAR(cx, 100, 1e-3);
  EXPECT_NEAR(cy, 50, 1e-3);
  // (200, 50), the right middle, goes to the bottom middle (100, 150).
  EXPECT_NEAR(200 * turn.m11 + 50 * turn.m21 + turn.dx, 100, 1e-3);
  // Relative to the centre, (100, 0) turns into (0, 100), so a positive angle turns the x axis
  // towards the y axis.
  EXPECT_NEAR(200 * turn.m12 + 50 * turn.m22 + turn.dy, 150, 1e-3);

  // The list applies its functions in order: scale, then move.
  handle<html::transforms> list(new html::transforms());
  list->items.push(scaling(2, 2).ptr());
  list->items.push(translation(px(10), px(0)).ptr());
  gool::affine_mtx both;
  list->apply_to(box, both);
  EXPECT_FLOAT_EQ(both.m11, 2);
  // A point goes to 2x + 10. In the other order it would go to 2(x + 10), and dx would be 20.
  EXPECT_FLOAT_EQ(both.dx, 10);
}

}  // namespace
