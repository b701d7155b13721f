#pragma once
// Layout's own text analysis, deterministic and font-free: the flow text
// comes from collection and segmentation, line breaks and bidi levels from
// ICU, and every code point is one glyph one em wide in the run's
// fixed-metric font. Exceptions (advance 0): inline-box placeholders, line
// ends (LF, CR) and the empty block's U+2009. Used when the view has no
// analysis of its own: in tests and the developer tool's fixed-font mode.

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace html {
class element;
class node;
class view;
}  // namespace html

namespace html::tflow {

class text_flow;

// Replaces the text, runs, break flags and glyph arrays of `flow`.
void analyse_fixed(view* v, element* block, text_flow& flow, tool::slice<tool::handle<node>> nodes);

}  // namespace html::tflow
