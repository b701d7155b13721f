#pragma once
// Box shadows drawn from small premultiplied bitmaps, made once per
// parameter set and kept per view; drawn whole or in nine parts.

#include <cstdint>

#include "gool/argb.h"
#include "gool/bitmap.h"
#include "gool/graphics_types.h"

namespace html {

class view;

// The key of the shadow-bitmap cache.
struct box_shadow_params {
  bool inset = false;
  int32_t x = 0, y = 0;
  int32_t blur = 0;    // at least 0
  int32_t spread = 0;  // may be negative
  gool::argb color{};
  int32_t radii[8] = {};  // x, y of top-left, top-right, bottom-right, bottom-left
  int32_t width = 0, height = 0;
  // Border widths left, top, right, bottom (inset shadows only).
  int32_t borders[4] = {};

  bool operator==(const box_shadow_params& o) const;
  uint32_t hash() const;
};

// A shadow bitmap with its nine-part record and its placement: it is drawn
// at {box.left + offsets[0], box.top + offsets[1], box.right - offsets[2],
// box.bottom - offsets[3]}.
class shadow_bitmap : public gool::bitmap {
 public:
  shadow_bitmap(int32_t width, int32_t height) : gool::bitmap(width, height, true, true) {}
  gool::nine_grid slices;
  bool nine_part = false;
  int32_t offsets[4] = {};

 protected:
  ~shadow_bitmap() override = default;
};

// Shadows beyond this size are not made (a bitmap that cannot be made skips
// its layer).
constexpr int32_t max_shadow_side = 8192;

// Makes the bitmap of an outset or inset shadow; null when its size is
// empty or too large.
tool::handle<shadow_bitmap> make_shadow_bitmap(const box_shadow_params& p);

// The view's cached bitmap for `p`, made when missing. The cache is
// emptied first when it holds more than `limit` entries.
tool::handle<shadow_bitmap> cached_shadow_bitmap(view* v, const box_shadow_params& p, int32_t limit);
// Entries in the view's cache (tests and benchmarks).
int32_t shadow_cache_size(view* v);

}  // namespace html
