/*
 * Sends the layout kinds 3, 4, 5 and 9 to the class that implements each, by a switch on the kind
 * number. The same number has to be used throughout for an element: it picks the record that is
 * created, the check that an existing record matches, and the passes that then work on it. Other
 * kinds fall through to neutral answers.
 */
#include "html/layout/flow_kinds.h"

#include "html/dom/element.h"
#include "html/layout/block_grid.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_stack.h"
#include "html/layout/wrap_flow.h"

namespace html::flow_kinds {

// Must list the same kinds as the switches below: one accepted here but missing there would get a
// null record and a size of 0.
bool handles(int32_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 9; }

block_layout_data* new_record(int32_t kind) {
  switch (kind) {
    case 3: return new block_horizontal_wrap::layout_data();
    case 4: return new block_vertical_wrap::layout_data();
    case 5: return new block_grid::layout_data();
    case 9: return new block_stack::layout_data();
    default: return nullptr;
  }
}

bool record_fits(const block_layout_data* d, int32_t kind) {
  switch (kind) {
    // The cast also gives null for a null `d`, so a missing record does not fit and the answer is
    // false.
    case 3: return dynamic_cast<const block_horizontal_wrap::layout_data*>(d) != nullptr;
    case 4: return dynamic_cast<const block_vertical_wrap::layout_data*>(d) != nullptr;
    case 5: return dynamic_cast<const block_grid::layout_data*>(d) != nullptr;
    case 9: return dynamic_cast<const block_stack::layout_data*>(d) != nullptr;
    default: return true;
  }
}

void compute_intrinsic_widths(view* v, element* el, int32_t kind) {
  switch (kind) {
    case 3: block_horizontal_wrap::compute_intrinsic_widths(v, el); break;
    case 4: block_vertical_wrap::compute_intrinsic_widths(v, el); break;
    case 5: block_grid::compute_intrinsic_widths(v, el); break;
    case 9: block_stack::compute_intrinsic_widths(v, el); break;
    default: break;
  }
}

int32_t layout_at_width(view* v, element* el, int32_t kind, int32_t width) {
  switch (kind) {
    case 3: return block_horizontal_wrap::layout_at_width(v, el, width);
    case 4: return block_vertical_wrap::layout_at_width(v, el, width);
    case 5: return block_grid::layout_at_width(v, el, width);
    case 9: return block_stack::layout_at_width(v, el, width);
    default: return 0;
  }
}

int32_t layout_at_height(view* v, element* el, int32_t kind, int32_t height) {
  int32_t width = 0;
  switch (kind) {
    case 3: width = block_horizontal_wrap::layout_at_height(v, el, height); break;
    case 4: width = block_vertical_wrap::layout_at_height(v, el, height); break;
    case 5: return block_grid::layout_at_height(v, el, height);
    case 9: width = block_stack::layout_at_height(v, el, height); break;
    // An unknown kind leaves before the baseline step, so its record is not touched.
    default: return 0;
  }
  // Wraps and stacks stand on a block's baseline: that of their first
  // in-flow text child where it now sits (the grid keeps its own).
  if (auto* d = dynamic_cast<block_layout_data*>(el->layout_record())) d->baseline = first_text_baseline(v, d->flow);
  return width;
}

}  // namespace html::flow_kinds
