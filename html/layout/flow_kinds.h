#pragma once
// The layout kinds with passes of their own beside the block flows: grids
// (kind 5), stacks (9) and horizontal (3) and vertical (4) wrapping flows.
// The block layout's set-up and entry points hand these kinds over here.

#include <cstdint>

namespace html {

class block_layout_data;
class element;
class view;

namespace flow_kinds {

// Whether the kind is one of these.
bool handles(int32_t kind);
// A fresh record for the kind; null for kinds the plain block record serves.
block_layout_data* new_record(int32_t kind);
// Whether `d` is the record the kind needs.
bool record_fits(const block_layout_data* d, int32_t kind);
void compute_intrinsic_widths(view* v, element* el, int32_t kind);
// Answer the content height (the content width) as the block passes do.
int32_t layout_at_width(view* v, element* el, int32_t kind, int32_t width);
int32_t layout_at_height(view* v, element* el, int32_t kind, int32_t height);

}  // namespace flow_kinds

}  // namespace html
