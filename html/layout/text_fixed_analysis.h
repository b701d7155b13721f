#pragma once
// Layout's own text analysis, deterministic and font-free: the flow text
// comes from collection and segmentation, line breaks and bidi levels from
// ICU, and every code point is one glyph one em wide in the run's
// fixed-metric font. Exceptions (advance 0): inline-box placeholders, line
// ends (LF, CR) and the empty block's U+2009. Used when the view has no
// analysis of its own: in tests and the developer tool's fixed-font mode.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace gool {
class font;
}

namespace html {
class element;
class node;
class view;
}  // namespace html

namespace html::tflow {

class text_flow;
struct text_run;

// The cluster map is 16-bit per run: the back-ends' analyses cut longer
// runs (at a code point boundary) so that no run can reach 65536 glyphs.
constexpr uint32_t max_run_length = 16000;
// Appends [start, end) of `r` as runs of `font`, each at most
// max_run_length units, a surrogate pair never split.
void push_run_piece(tool::array<text_run>& out, const text_run& r, uint32_t start, uint32_t end, gool::font* font,
                    const char16_t* text);
// The code point at i (a lone surrogate stands for itself) and its length.
uint32_t code_point_at(const char16_t* text, uint32_t i, uint32_t end, uint32_t& length);

// How the analysis treats a block whose only node is plain text (one run
// at level 0, nothing collapsed or transformed): filled straight from the
// text, or collected like any other flow. Both make the same flow.
enum class simple_text { direct, collected };

// Whether simple text taken directly fills its glyph arrays at once or
// leaves them to text_flow::ensure_glyphs: laying it out on one line needs
// only their sum, which its one font size gives. With when_read, break
// flags that follow from the text alone (plain text, or lines that do not
// wrap) wait for text_flow::ensure_break_flags as well.
enum class glyph_fill { now, when_read };

// Replaces the text, runs, break flags and glyph arrays of `flow`. Answers
// the text's one-line width (text_flow::one_line_width without a block
// style) where the analysis knows it without a walk, else
// text_flow::one_line_unknown.
float analyse_fixed(view* v, element* block, text_flow& flow, tool::slice<tool::handle<node>> nodes,
                   simple_text simple = simple_text::direct, glyph_fill fill = glyph_fill::now);

// Fills the glyph arrays of simple text (one run, one glyph per character,
// each as wide as the run font's size) from its text and font. Answers
// false, leaving the arrays empty and the run without glyphs, when they
// cannot be allocated.
bool fill_uniform_glyphs(text_flow& flow);

// Fills the break flags simple text left pending, as the analysis makes
// them for a block whose lines wrap or not. A failed allocation leaves
// them empty.
void fill_text_break_flags(text_flow& flow, bool wraps);

}  // namespace html::tflow
