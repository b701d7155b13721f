#pragma once
// Writing DOM nodes back as markup: outer and inner HTML, the markup of a
// selected range or of selected table cells for the clipboard (with the
// StartFragment/EndFragment markers), and their plain text.

#include <cstdint>
#include <functional>

#include "html/dom/bookmark.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class document;
class element;
class node;
class ostream;
class view;

// A selection to mark while writing: the writers are called where the
// start and end positions fall.
struct emit_range {
  bookmark start;
  bookmark end;
  std::function<void(ostream&)> start_marker;
  std::function<void(ostream&)> end_marker;
};

// The node's markup (an implied element or a detached root writes only its
// children). The tree is walked with an explicit stack.
void emit_html(ostream& out, const node* n, const emit_range* range = nullptr);
// "<tag attributes>" ("/>" for void elements); false for void elements.
bool emit_start_tag(ostream& out, const element* el);
void emit_end_tag(ostream& out, const element* el);
void emit_children(ostream& out, const element* el, const emit_range* range = nullptr);

// The markup of [start, end); the fragment markers are written only when a
// document is given.
void write_range_fragment(ostream& out, const bookmark& start, const bookmark& end, const document* doc);
// "<table>" and one <tr> per run of cells of the same row.
void write_cells_fragment(tool::slice<tool::handle<element>> cells, ostream& out);
// Plain text with "\r\n" line ends.
void write_range_text(view* v, ostream& out, const bookmark& start, const bookmark& end);
void write_cells_text(tool::slice<tool::handle<element>> cells, view* v, ostream& out);

}  // namespace html
