#pragma once
// What a flow keeps per child of twin_run's alike checks, apart from
// twin_run itself so that the flow's record can hold it without the
// style's definition.

#include <cstdint>

namespace html {

// A child's record of its last positive alike check (twin_styles::alike_cells):
// the edit stamps of its style and of the style it was found alike to.
// While both records show those stamps the answer stands, so a later pass
// (or layout) over the same children skips comparing them field by field.
struct twin_note {
  uint64_t style_stamp = 0, leader_stamp = 0;
};

}  // namespace html
