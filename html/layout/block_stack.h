#pragma once
// The stack (`flow: stack`): all children share the content area, one over
// the other. A child is aligned in the area by the stack's content
// alignment, or placed at its "x" / "y" attributes (bare numbers are dips)
// with the size of its "width" / "height" attributes. Children paint and
// answer hit tests in the order of their `z-index`, equal ones in flow
// order.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/layout_data.h"

namespace html {

class element;
class view;

class block_stack {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  // The stack's record: the block's, with the extents and content heights
  // of the last layouts (cache keys).
  class layout_data : public block_layout_data {
   public:
    int32_t extent_width = unset, extent_height = unset;
    int32_t min_content_height = unset, max_content_height = unset;
    int32_t last_width = 0;

    void drop_intrinsics() override;
    tool::chars class_name() const override { return tool::chars("html::block_stack::layout_data"); }

   protected:
    ~layout_data() override = default;
  };

  static layout_data* record_of(element* el);
  // Orders the flow list by (z-index, flow index).
  static void sort_by_z(view* v, element* stack);
  static void compute_intrinsic_widths(view* v, element* stack);
  // Answers the min-content height.
  static int32_t layout_at_width(view* v, element* stack, int32_t width);
  // Answers the width of the last layout at a width.
  static int32_t layout_at_height(view* v, element* stack, int32_t height);
  // The element under `p` (the stack's own space), topmost child first;
  // null when no child is hit.
  static element* element_at(view* v, element* stack, gool::point p);
  // The union of the children's border boxes and (0, 0, 1, 1).
  static gool::rect content_min_box(view* v, element* stack);
};

}  // namespace html
