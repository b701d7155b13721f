#pragma once
// The text selection of an editing behavior: anchor and caret positions,
// the insertion mark of a drag, the range of an input-method composition,
// the kind of selection they make (nothing, a caret, a text range, one
// element, a rectangle of table cells) with the selected elements marked;
// the colours the painter uses for it and how its caret is drawn. And named
// character marks (spelling, search hits) laid over ranges of positions.

#include <cstdint>
#include <functional>

#include "gool/argb.h"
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
  selection_unset = int32_t(0x80000000),
  selection_none = 0,
  selection_caret = 1,
  selection_text = 2,
  selection_element = 3,
  selection_cells = 4,
};

// Caret visibility the text boxes keep: hidden, blink phase off, on.
enum caret_visibility : int32_t { caret_unset = int32_t(0x80000000), caret_hidden = 0, caret_off = 1, caret_on = 2 };

// The selection every editor carries as a second base. It holds no view:
// operations that take one use it for styles, layout and refresh only.
class selection_ctx : public virtual tool::resource {
 public:
  bookmark anchor;
  bookmark caret;
  // Where a drag hovering over the editor would drop; while valid the
  // selection counts as none.
  bookmark drop_caret;
  bookmark composition_start;
  bookmark composition_end;
  // The centre of the caret rectangle (view coordinates) at the last
  // set_caret; vertical moves aim at it.
  int32_t caret_x = 0, caret_y = 0;
  // That rectangle: good until the layout or a scroll position changes, so
  // an editor may reuse it within the operation that set the caret.
  gool::rect caret_rect_at_set;
  int32_t kind = selection_unset;
  int32_t caret_state = caret_unset;
  // The table body whose cells are selected as a block, rows and columns
  // inclusive.
  tool::handle<element> cell_table;
  int32_t first_row = 0, last_row = -1;
  int32_t first_col = 0, last_col = -1;
  // The elements the selection covers whole (kinds 3 and 4).
  tool::array<tool::handle<element>> selected_elements;

  // Input-method composition: deletes (ends) the composed text; false when
  // there is none or the editor refuses.
  virtual bool remove_composition(view*) { return false; }
  virtual bool end_composition(view*) { return false; }
  // The colours the painter uses.
  virtual gool::argb selection_back_color(view*) { return gool::argb::from_word(0xFF000000); }
  virtual gool::argb selection_back_color_inactive(view*) { return gool::argb::from_word(0xFFFFFFFF); }
  virtual gool::argb selection_text_color(view*) { return gool::argb::from_word(0xFF000000); }
  virtual gool::argb caret_color(view*) { return gool::argb::from_word(0xFF000000); }
  virtual gool::argb caret_hook(view*) { return gool::argb::from_word(0); }
  // Whether the node lies in the editable part of the editor: false at an
  // element of the button family on the way up, true at the root.
  virtual bool editable_root_test(node*) { return false; }
  // Paints the caret rectangle (graphics coordinates); false when nothing
  // was drawn.
  virtual bool draw_caret(view*, gool::graphics*, const gool::rect&) { return false; }
  // Moves the caret to `pos`; without `keep_anchor` the anchor follows and
  // the selection collapses. An invalid position without `keep_anchor`
  // empties both; with it, changes nothing.
  virtual bool set_caret(view* v, const bookmark& pos, bool keep_anchor);
  // The selection's kind, computed again when unset or when a selected
  // element left its document; the selected elements gain the selected
  // state and former ones lose it.
  virtual int32_t selection_kind(view* v);
  // Selects from anchor_pos to caret_pos (a caret at caret_pos when the
  // anchor is invalid or the same).
  virtual bool select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) = 0;
  // Visits the selected cells; false when the editor keeps none.
  virtual bool each_selected(view*, const std::function<bool(element*)>&) { return false; }
  // Whether the position lies in the selection, half-open [start, end).
  virtual bool is_selected(view* v, const bookmark& pos);
  virtual element* root_element() = 0;
  virtual bool covers_element(view* v, element* el);

  // The caret or the drop caret is valid.
  bool has_caret() const { return caret.valid() || drop_caret.valid(); }
  // A block of more than one cell.
  bool has_cell_selection() const;
  // Anchor and caret in document order.
  range ordered_range() const;
  // Whether the painter shows this selection inside `el`: inside the
  // editor's root (anywhere when it has none).
  bool paints_in(element* el);
  int32_t range_count() const;
  // Range i: the caret twice, the ordered ends, or cell i's start and end;
  // empty positions past the count.
  range range_at(view* v, int32_t i) const;
  // One character per position from the anchor to the caret (after-
  // positions skipped); 0 for a position that is no caret stop.
  tool::ustring selected_text(view* v) const;

  tool::chars class_name() const override { return tool::chars("html::selection_ctx"); }

 protected:
  ~selection_ctx() override;
};

// The caret colour of a text box without its own: a colour that stands out
// on `background` (an unset background counts as opaque white).
gool::argb contrast_caret_color(gool::argb background, bool background_set);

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
