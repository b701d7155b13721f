#pragma once
// The order in which a transform list acts on points.

#include "gool/affine_mtx.h"
#include "html/values/transform_functions.h"

namespace html {

// m = m x the list's functions from the last to the first: with matrices
// that act on row vectors, the last function moves a point first, as the
// list `translate(..) scale(..)` scales before it moves.
void apply_transform_list(const transforms& list, const transform_target& target, gool::affine_mtx& m);

}  // namespace html
