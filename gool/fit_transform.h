#pragma once

#include <cstdint>

#include "gool/affine_mtx.h"
#include "gool/geom.h"

namespace gool {

// How `fit_transform` places a view box: alignment per axis (centred when
// neither start nor end is given) and the scaling rule.
enum fit_flags : uint32_t {
  fit_x_start = 0x1,
  fit_x_end = 0x2,
  fit_y_start = 0x8,
  fit_y_end = 0x10,
  fit_no_uniform = 0x40,  // scale each axis on its own
  fit_slice = 0x80,       // cover the destination (larger factor) rather than meet it
  fit_no_enlarge = 0x100, // uniform factor at most 1
  fit_no_shrink = 0x200,  // uniform factor at least 1
};

// The transform that maps `view_box` into `destination` under `flags`: the
// view box origin to 0, the scale, then the destination origin plus the
// free space placed by the alignment. An empty view box gives the identity.
// SVG's viewBox with preserveAspectRatio uses the same function.
affine_mtx fit_transform(const rectf& view_box, const rectf& destination, uint32_t flags);

// The SVG name of the same operation.
inline affine_mtx viewbox_transform(const rectf& view_box, const rectf& destination, uint32_t flags) {
  return fit_transform(view_box, destination, flags);
}

}  // namespace gool
