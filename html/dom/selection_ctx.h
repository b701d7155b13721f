#pragma once
// The text selection of an editing behavior: anchor and caret positions,
// the kind of selection they make (nothing, a caret, a text range, one
// element, a rectangle of table cells) with the selected elements marked,
// the ranges and text they cover; and named character marks (spelling,
// search hits) laid over ranges of positions.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/bookmark.h"
#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class view;

// A pair of positions.
struct range {
  bookmark start;
  bookmark end;
};

// The side of the square caret drawn for a selected element: neither the
// style nor the view gives a caret width.
constexpr int32_t element_caret_width = 2;

enum selection_kind : int32_t {
  selection_unset = -1,
  selection_none = 0,
  selection_caret = 1,
  selection_text = 2,
  selection_element = 3,
  selection_cells = 4,
};

// Editing behaviors derive from this and paint the caret; the base keeps
// the rectangles it was asked to paint.
class selection_ctx : public tool::resource {
 public:
  bookmark anchor;
  bookmark caret;
  // While valid the selection stays a caret whatever the anchor.
  bookmark caret_keeper;
  // The centre of the caret rectangle, view coordinates.
  gool::point caret_point;
  int32_t kind = selection_unset;
  // The table whose cells are selected, rows and columns inclusive.
  tool::weak_handle<element> table;
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  tool::array<tool::handle<element>> selected;
  tool::array<gool::rect> painted_carets;

  // Paints a caret rectangle (view coordinates).
  virtual void draw_caret(view* v, gool::graphics* g, const gool::rect& r);

  // Moves the caret to `pos`; without `keep_anchor` the anchor follows and
  // the selection collapses. An invalid position without `keep_anchor`
  // empties both.
  void set_caret(view* v, const bookmark& pos, bool keep_anchor);
  // The selection's kind, computed once until the caret moves; the
  // selected elements gain the selected state and former ones lose it.
  int32_t update_selection(view* v);
  // Anchor and caret in document order.
  range ordered_range() const;
  int32_t range_count() const;
  // Range i: the caret twice, the ordered ends, or cell i's start and end;
  // empty positions past the count.
  range range_at(view* v, int32_t i) const;
  // One character per position from the anchor to the caret (after-
  // positions skipped); 0 for a position that is no caret stop.
  tool::ustring selected_text(view* v) const;

  tool::chars class_name() const override { return tool::chars("html::selection_ctx"); }

 protected:
  ~selection_ctx() override = default;
};

// Character marks over the positions [start, end): each adds (removes) the
// named marks and answers how many positions it visited; text blocks whose
// characters changed are measured again.
int32_t set_char_marks(view* v, const bookmark& start, const bookmark& end, tool::slice<tool::chars> names);
int32_t clear_char_marks(view* v, const bookmark& start, const bookmark& end, tool::slice<tool::chars> names);
// The union of the marks of the range's positions (one position when the
// ends are equal); empty when an end is missing.
mark_set char_marks_of_range(view* v, const bookmark& start, const bookmark& end);
// The run of positions of p's node around p whose marks hold `name`.
range extend_to_mark(const bookmark& p, tool::chars name);

}  // namespace html
