#pragma once
// The lines of a text block as last laid out, for the element-side text
// layout's metrics.
// Character positions are indices of the block's flow text.

#include <cstdint>

#include "html/dom/layout_engine.h"

namespace html {

class element;
class node;

int32_t text_line_count(element* el);
// False when the element is not a laid-out text block or has no line `n`.
bool text_line_at(element* el, int32_t n, layout_engine::text_line& out);
// The union of the placed glyph runs of a text node, or of everything an
// inline element holds, in its text block's content coordinates; false
// when none is on a laid-out line.
bool line_runs_box(node& n, element*& block, gool::rect& out);

}  // namespace html
