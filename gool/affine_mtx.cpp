/*
 * Composes 2-D affine transforms in place and tests them against the identity.
 */
#include "gool/affine_mtx.h"

#include <cmath>

namespace gool {

affine_mtx& affine_mtx::multiply(const affine_mtx& o) {
  // The products go to locals first because later ones still read the old elements, and `o` may be
  // this very matrix. Moving by 5 and then scaling by 2 gives dx = 5 x 2 = 10.
  float a11 = m11 * o.m11 + m12 * o.m21;
  float a12 = m11 * o.m12 + m12 * o.m22;
  float a21 = m21 * o.m11 + m22 * o.m21;
  float a22 = m21 * o.m12 + m22 * o.m22;
  float tx = dx * o.m11 + dy * o.m21 + o.dx;
  float ty = dx * o.m12 + dy * o.m22 + o.dy;
  m11 = a11;
  m12 = a12;
  m21 = a21;
  m22 = a22;
  dx = tx;
  dy = ty;
  return *this;
}

bool affine_mtx::is_identity(float tolerance) const {
  double t = tolerance;
  // Written as "<= t" so that a NaN element fails every comparison.
  auto near = [t](double v, double target) { return std::fabs(v - target) <= t; };
  return near(m11, 1) && near(m12, 0) && near(m21, 0) && near(m22, 1) && near(dx, 0) && near(dy, 0);
}

}  // namespace gool
