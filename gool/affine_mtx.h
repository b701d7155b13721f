#pragma once

namespace gool {

// A 2-D affine transform for row vectors: [x y 1] x M, with
// M = | m11 m12 0 |
//     | m21 m22 0 |
//     | dx  dy  1 |
struct affine_mtx {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  constexpr affine_mtx() = default;  // the identity
  constexpr affine_mtx(float a11, float a12, float a21, float a22, float tx, float ty)
      : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty) {}

  // this = this x other: the result applies this transform first, then `other`.
  affine_mtx& multiply(const affine_mtx& other);

  // True when every element is within `tolerance` of the identity's
  // (compared in double precision); a NaN element makes it false. Callers
  // pass 1e-7.
  bool is_identity(float tolerance) const;
};

}  // namespace gool
