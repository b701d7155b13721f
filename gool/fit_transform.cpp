/*
 * Computes the scale and offset that place one rectangle in another.
 */
#include "gool/fit_transform.h"

#include <algorithm>
#include <cmath>

namespace gool {

affine_mtx fit_transform(const rectf& view_box, const rectf& destination, uint32_t flags) {
  float box_width = std::fabs(view_box.right - view_box.left);
  float box_height = std::fabs(view_box.bottom - view_box.top);
  if (box_width == 0 || box_height == 0) return affine_mtx();
  float dest_width = std::fabs(destination.right - destination.left);
  float dest_height = std::fabs(destination.bottom - destination.top);
  float sx = dest_width / box_width, sy = dest_height / box_height;
  float ox = 0, oy = 0;
  if (!(flags & fit_no_uniform)) {
    float s = (flags & fit_slice) ? std::max(sx, sy) : std::min(sx, sy);
    // With both limits set the factor ends at exactly 1.
    if (flags & fit_no_enlarge) s = std::min(s, 1.0f);
    if (flags & fit_no_shrink) s = std::max(s, 1.0f);
    sx = sy = s;
    // A 100 x 50 box in a 200 x 200 destination has factors 2 and 4. Meeting takes 2 and leaves
    // 100 free in y, so centring shifts by 50; slicing takes 4, and the free x of -200 shifts by
    // -100.
    float free_x = dest_width - box_width * s, free_y = dest_height - box_height * s;
    ox = (flags & fit_x_start) ? 0 : (flags & fit_x_end) ? free_x : free_x / 2;
    oy = (flags & fit_y_start) ? 0 : (flags & fit_y_end) ? free_y : free_y / 2;
  }
  return affine_mtx(sx, 0, 0, sy, destination.left + ox - view_box.left * sx,
                    destination.top + oy - view_box.top * sy);
}

}  // namespace gool
