/*
 * Checks how far a matrix may stray from identity and in which order products take effect.
 * multiply changes its receiver, so the cases copy a matrix first.
 */
#include "gool/affine_mtx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gool::affine_mtx;

TEST(affine_mtx, identity_tolerance) {
  EXPECT_TRUE(affine_mtx().is_identity(1e-7f));
  EXPECT_TRUE(affine_mtx(1, 0, 0, 1, 0, 1e-8f).is_identity(1e-7f));
  EXPECT_FALSE(affine_mtx(1, 0, 0, 1, 0, 1e-6f).is_identity(1e-7f));
  float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN fails every comparison, so the test must accept values proven close, not reject values
  // proven far.
  EXPECT_FALSE(affine_mtx(1, 0, 0, 1, nan, 0).is_identity(1e-7f));
}

TEST(affine_mtx, multiply_applies_this_first) {
  affine_mtx scale(2, 0, 0, 3, 0, 0);
  affine_mtx translate(1, 0, 0, 1, 10, 20);
  affine_mtx m = scale;
  m.multiply(translate);  // scale, then translate
  EXPECT_FLOAT_EQ(m.m11, 2);
  EXPECT_FLOAT_EQ(m.m22, 3);
  EXPECT_FLOAT_EQ(m.dx, 10);
  EXPECT_FLOAT_EQ(m.dy, 20);
  affine_mtx n = translate;
  n.multiply(scale);  // translate, then scale: the offset is scaled too
  EXPECT_FLOAT_EQ(n.dx, 20);
  EXPECT_FLOAT_EQ(n.dy, 60);
  // A quarter turn applied twice is a half turn.
  affine_mtx q(0, 1, -1, 0, 0, 0);
  affine_mtx h = q;
  h.multiply(q);
  EXPECT_FLOAT_EQ(h.m11, -1);
  EXPECT_FLOAT_EQ(h.m22, -1);
  EXPECT_NEAR(h.m12, 0, 1e-7);
  // h is receiver and argument at once, so the product must use the old fields before overwriting
  // them.
  EXPECT_TRUE(h.multiply(h).is_identity(1e-7f));
}
