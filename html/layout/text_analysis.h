#pragma once
// The text-gathering and run-keeping layer under the back-ends' text
// analyzers: collects the text of an inline flow (text-transform, trimmed
// ends, inline boxes as U+0000), cuts it into pieces with white space
// collapsed or preserved, and keeps the analysis runs the back-end fills.

#include <cstdint>
#include <functional>

#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace html {
class element;
class node;
class view;
}  // namespace html

namespace html::tflow {

// Character classes of the analyzers: 0 space and controls, 1 other,
// 2 digit, 3 quote and bracket, 4 punctuation, 5 CR, 6 LF, 7 soft hyphen,
// 8 wide (CJK), 9 Hebrew / Arabic, 10 narrow space, 11 no-break space,
// 12 LRM, 13 RLM, 14 Hangul, 15 surrogate.
int32_t char_class(char16_t c);
// Upper-cases the first character of every word in place; spaces, quotes,
// brackets, punctuation and line ends start a word.
void capitalize(tool::tslice<char16_t> text);
// White space below U+0100 other than U+00A0: collapses in normal flow.
bool is_collapsible_space(char16_t c);
// U+00A0 and white space from U+0100: kept as written.
bool is_kept_space(char16_t c);
// The backslash as yen sign for "ja…" and won sign for "ko…" languages.
char16_t localize_backslash(char16_t c, tool::wchars language);

// One analysis run; the result words are the back-end's.
struct analysis_run {
  int32_t source_pos = 0;  // in the back-end's source coordinates
  uint32_t start = 0;      // in the analysed text
  uint32_t length = 0;
  uint32_t results[9] = {};
  int32_t next = -1;  // index of the next run in text order
  uint32_t extra = 0;
};

class text_analysis : public tool::resource {
 public:
  // A gathered text: its characters, their marks (empty for a transformed
  // copy or a placeholder) and the node it came from.
  using text_sink = std::function<void(tool::wchars text, tool::slice<mark_set> marks, node* source)>;
  // A piece of segmented text: where it lies in the output array, where it
  // started in the source, and the marks it carries.
  using piece_sink = std::function<void(text_analysis& analysis, int32_t output_start, int32_t output_length,
                                        int32_t source_offset, mark_set marks)>;

  text_analysis() = default;

  // Walks `nodes` (the inline content of `el`) and reports their text.
  // Inline elements are entered; other displayed elements are reported as
  // one U+0000 and take `el` as owner. An empty sink reports nothing.
  void collect_runs(view* v, element* el, tool::slice<tool::handle<node>> nodes, const text_sink& sink);

  // Cut `text` into pieces appended to `out`: runs of collapsible space
  // become one U+0020 (none at the start of the output or after a U+0020
  // that ends it, so spaces collapse across nodes), kept spaces and
  // words are their own pieces. Pieces never span a change of marks. With
  // `keep_breaks` (pre-line) a line end stays as one LF piece and the
  // spaces around it go.
  void segment_collapsed(tool::wchars text, tool::slice<mark_set> marks, tool::array<char16_t>& out,
                         tool::wchars language, const piece_sink& sink, bool keep_breaks = false);
  // The same with white space kept: a piece ends after a line end, and a
  // CR LF pair, a lone CR or a lone LF each become one LF.
  void segment_preserved(tool::wchars text, tool::slice<mark_set> marks, tool::array<char16_t>& out,
                         tool::wchars language, const piece_sink& sink);

  // Makes the run holding `p` current (the first in array order), or run 0.
  void seek_run(uint32_t p);
  // Splits the current run at `p` when `p` lies beyond its start; the
  // second half becomes current. Nothing changes when the array cannot grow.
  void split_run(uint32_t p);
  // The current run cut to at most `n` characters; steps on and reduces
  // `n`. Null when no run is left.
  analysis_run* take_run(uint32_t& n);

  uint32_t backend_words[4] = {};
  int32_t current = 0;
  tool::array<analysis_run> runs;

 protected:
  ~text_analysis() override = default;
};

}  // namespace html::tflow
