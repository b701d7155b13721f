#pragma once
// Porter-Duff composition of one bitmap's rectangle onto another, and
// rectangle copies, over premultiplied pixels.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace gool {

class bitmap;

enum class compose_op : int32_t {
  src_over, dst_over, src_in, dst_in, src_out, dst_out, src_atop, dst_atop, xor_op, copy
};
// "src-over" and the nine other operator names (exact); false for others.
bool compose_op_from_name(const char* name, compose_op& out);

// Composes `source` of `src` onto `dst` with its top-left at `at`. The
// source rectangle is clipped to `src`; parts of the destination outside
// `dst` are cut off, and where the destination starts left of or above
// `dst` the source start moves along. Every X x Y / 255 term is integer
// arithmetic, truncated. Bumps the destination's generation.
void compose(bitmap& dst, const bitmap& src, point at, rect source, compose_op op);

// A new bitmap (cleared, the source's alpha flag) holding a copy of the
// rectangle clipped to `src`; null when the clipped rectangle is empty.
tool::handle<bitmap> copy_rect(const bitmap& src, rect r);

}  // namespace gool
