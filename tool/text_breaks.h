#pragma once
// Line-break opportunities and grapheme-cluster boundaries of UTF-16 text,
// found with ICU's break iterators.

#include <cstdint>

#include "tool/array.h"
#include "tool/slice.h"

namespace tool {

// The break opportunity after a code unit.
enum class line_break : uint8_t { none = 0, allowed = 1, required = 2 };

// Fills `out` with one `line_break` per code unit of `text` (the first unit
// of a surrogate pair gets none). `language` is a BCP 47 tag or empty for
// the default rules. The last unit always allows a break (required after a
// line feed). Leaves `out` empty when `text` is.
void find_line_breaks(wchars text, wchars language, array<line_break>& out);
// True for text of ASCII letters, digits, spaces and the separators
// . , : ; (none after a space or before a digit): it breaks only after a
// run of spaces, whatever the language.
bool has_plain_line_breaks(wchars text);
// Fills `out` as `find_line_breaks` does for text that
// `has_plain_line_breaks` accepts (the caller checked it): allowed after
// a run of spaces and after the last unit, none elsewhere.
void find_plain_line_breaks(wchars text, array<line_break>& out);
// The rule of find_plain_line_breaks for unit `i` of `text`, for callers
// that fill their own per-unit records in one pass.
inline bool plain_break_after(wchars text, int32_t i) {
  return i + 1 >= text.length || (text.start[i] == u' ' && text.start[i + 1] != u' ');
}
// Fills `out` as `find_line_breaks` does for text whose lines never wrap:
// required after a mandatory break (LF, VT, FF, NEL, LS, PS, and CR unless
// an LF follows), allowed after the last unit, none elsewhere. Needs no
// break iterator.
void find_forced_line_breaks(wchars text, array<line_break>& out);

// The grapheme-cluster boundary after / before `pos` (clamped to the text):
// `text.length` at or past the end, 0 at or before the start.
int32_t next_grapheme_boundary(wchars text, int32_t pos);
int32_t prev_grapheme_boundary(wchars text, int32_t pos);
// True when a cluster starts at `pos` (both ends of the text count).
bool is_grapheme_boundary(wchars text, int32_t pos);

}  // namespace tool

namespace tool {

// Fills `out` with the resolved bidi embedding level (0-125, odd = right to
// left) of every code unit of `text`, for a paragraph of base direction
// `rtl`. Leaves `out` empty when `text` is; all units get the base level
// when the analysis fails.
void find_bidi_levels(wchars text, bool rtl, array<uint8_t>& out);

// As above, with the units at `paragraph_ends` ending a paragraph:
// embeddings and overrides stop there and the next paragraph starts at the
// base level again.
void find_bidi_levels(wchars text, bool rtl, slice<int32_t> paragraph_ends, array<uint8_t>& out);

}  // namespace tool
