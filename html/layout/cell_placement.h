#pragma once
// Placing an element in a cell of fixed size (grids, stacks, table cells,
// rows): its margins, borders, paddings and content size become springs
// that share the cell, then the element is aligned in what is left.

#include <cstdint>

namespace html {

class element;
class view;

// The vertical cell: its height, the alignment asked for (unset, 0 or
// 0x80000001 for none; 2 middle, 3 bottom, 6 baseline) and the row's
// baseline from the cell top (unset when the row has none).
struct vertical_cell {
  int32_t height = 0;
  int32_t align = int32_t(0x80000000);
  int32_t baseline = int32_t(0x80000000);
};

// Horizontal: an element without `*` parts fills the cell (`1*` width)
// up to its specified width; `halign` 2 centres, 3 right-aligns.
void place_in_cell_x(element* el, view* v, int32_t cell_width, bool with_margins, int32_t halign);
// Vertical: an `auto` height fills the cell when no alignment is asked.
// Answers the content height given to the element (0 when it has no
// layout).
int32_t place_in_cell_y(element* el, view* v, const vertical_cell& cell, bool with_margins);

}  // namespace html
