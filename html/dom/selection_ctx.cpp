/*
 * Works out what an anchor and a caret bookmark select (a caret, text, one element or a rectangle
 * of table cells) and reads or changes the character marks along a range. set_caret moves the ends
 * and drops the cached kind; selection_kind derives it again and, with it, the cell rectangle, the
 * list of selected elements and their STATE2_SELECTED. range_count and range_at only read what
 * that run left, so selection_kind must run after a move before they are asked. The mark functions
 * use none of this state: they walk from bookmark to bookmark and have each changed text block
 * measured again.
 */
#include "html/dom/selection_ctx.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/element_iterator.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/tree_helpers.h"

namespace html {

namespace {

bool is_row(view* v, const element* el) { return el->is_table_row() || el->is_table_row_display(v); }
bool is_body(const element* el) { return el->is_table_body() || el->tag_id() == TAG_TBODY; }

// The cell of `body` that holds `n`, with its row and column; false when
// `n` is in none.
bool cell_of(view* v, node* n, element* body, int32_t& row, int32_t& column) {
  // Climbs until an element's parent is a row directly under `body`. A cell of a nested table
  // fails that test, as its row hangs under another group, so the climb goes on to the outer cell
  // that holds the nested table.
  for (node* at = n; at; at = at->parent_element()) {
    element* parent = at->parent_element();
    if (!at->is_element() || !parent || !is_row(v, parent) || parent->parent_element() != body) continue;
    // Both numbers are places among sibling elements, so row and column spans do not count here.
    row = parent->element_index();
    column = static_cast<element*>(at)->element_index();
    return row >= 0 && column >= 0;
  }
  return false;
}

bool in_document(const element* el) { return el && el->is_attached() && el->get_document(); }

}  // namespace

selection_ctx::~selection_ctx() = default;

// An invalid `pos` returns false: with `keep_anchor` both old ends stay, without it both are
// cleared. The cached kind is dropped in every case, so the next selection_kind call computes
// afresh.
bool selection_ctx::set_caret(view* v, const bookmark& pos, bool keep_anchor) {
  kind = selection_unset;
  if (pos.valid()) {
    caret = pos;
    caret_rect_at_set = pos.caret_rect(v);
    // The middle of the caret's box: left 10 and right 13 give 11 by integer division.
    caret_x = (caret_rect_at_set.left + caret_rect_at_set.right) / 2;
    caret_y = (caret_rect_at_set.top + caret_rect_at_set.bottom) / 2;
    if (!keep_anchor) anchor = caret;
    return true;
  }
  if (!keep_anchor) {
    caret = bookmark();
    anchor = bookmark();
  }
  return false;
}

// Puts the earlier end first, whichever way the selection was made. When either end is invalid no
// order can be told, and the pair comes back as caret, anchor.
range selection_ctx::ordered_range() const {
  if (anchor.valid() && caret.valid() && !caret.is_before(anchor)) return range{anchor, caret};
  return range{caret, anchor};
}

bool selection_ctx::has_cell_selection() const {
  // One cell alone is no cell selection: rows 2 to 2 with columns 1 to 1 give false, columns 1 to
  // 2 give true.
  return has_caret() && cell_table && (last_row - first_row > 0 || last_col - first_col + 1 > 1);
}

bool selection_ctx::is_selected(view* v, const bookmark& pos) {
  if (!caret.valid() || !anchor.valid()) return false;
  if (has_cell_selection()) {
    (void)selection_kind(v);
    for (const auto& cell : selected_elements)
      if (pos.valid() && pos.is_inside(cell.ptr())) return true;
    return false;
  }
  const range r = ordered_range();
  // Half open: the start counts as selected and the end does not, so two ranges that touch never
  // share a position.
  return pos.valid() && pos.is_at_or_after(r.start) && pos.is_before(r.end);
}

// True only when the whole element lies in the range; unlike is_selected, an element that finishes
// exactly at the range's end still counts.
bool selection_ctx::covers_element(view*, element* el) {
  if (!el || !caret.valid() || !anchor.valid()) return false;
  const range r = ordered_range();
  return el->start_position().is_at_or_after(r.start) && el->end_position().is_not_after(r.end);
}

bool selection_ctx::paints_in(element* el) {
  element* root = root_element();
  // Without a root element the selection paints everywhere.
  return !root || (el && el->is_descendant_of(root, true));
}

int32_t selection_ctx::selection_kind(view* v) {
  // The cached kind holds until set_caret resets it or a listed element leaves its document. Code
  // that changes the ends or drop_caret by another way has to reset `kind` itself, or the old
  // answer stays.
  if (kind != selection_unset) {
    bool stale = false;
    for (const auto& el : selected_elements)
      if (!in_document(el.ptr())) stale = true;
    if (!stale) return kind;
  }
  cell_table = nullptr;
  first_row = first_col = 0;
  // A last index below the first marks the empty rectangle, so the cells of an earlier selection
  // cannot show through when this run finds another kind.
  last_row = last_col = -1;
  int32_t found = selection_none;
  tool::array<tool::handle<element>> now;
  // While drop_caret is valid the kind is selection_none, and the empty list below takes the
  // selected state off the old elements.
  if (caret.valid() && anchor.valid() && !drop_caret.valid()) {
    const range r = ordered_range();
    node* start_node = r.start.target.ptr();
    node* end_node = r.end.target.ptr();
    node* common = nullptr;
    if (start_node == end_node) {
      // Both ends on one element, at least one on its edge: the element.
      if (start_node->is_element() && !r.start.equals_exact(r.end) &&
          (r.start.at_element_start() || r.end.at_element_end())) {
        auto* el = static_cast<element*>(start_node);
        // A table cell is not selected as an element here: it goes on to the grid test below as
        // the common ancestor.
        if (!el->is_br() && el->is_table_cell()) {
          common = el;
        } else {
          found = selection_element;
          now.push(tool::handle<element>(el));
        }
      }
    } else {
      common = common_ancestor_element(start_node, end_node);
    }
    if (found == selection_none && common && common->is_element()) {
      auto* c = static_cast<element*>(common);
      // Two cells of one row meet in that row, but the rectangle is counted in the row group, so
      // step up to it. Ends that meet inside a single cell reach no row group and stay a text
      // selection.
      if (is_row(v, c) && c->parent_element()) c = c->parent_element();
      // The grid ranges of both ends' cells: a laid-out row group knows its
      // grid, so spans count; otherwise the element indexes stand in.
      int32_t row0 = 0, col0 = 0, row1 = 0, col1 = 0, last0 = 0, last1 = 0, right0 = 0, right1 = 0;
      int32_t grid_rows = 0, grid_columns = 0;
      const layout_data* grid = c->layout_record();
      const bool laid_out = is_body(c) && grid->grid_size(grid_rows, grid_columns);
      bool ends = false;
      if (laid_out) {
        ends = grid->cell_position(*c, *start_node, row0, last0, col0, right0) &&
               grid->cell_position(*c, *end_node, row1, last1, col1, right1);
      } else if (is_body(c) && cell_of(v, start_node, c, row0, col0) && cell_of(v, end_node, c, row1, col1)) {
        ends = true;
        last0 = row0, last1 = row1, right0 = col0, right1 = col1;
      }
      if (ends) {
        found = selection_cells;
        cell_table = c;
        // The smallest rectangle around both end cells, whichever came first. A cell at row 0,
        // column 2 that spans two rows (0 to 1) and one at row 1, column 0 give rows 0 to 1 and
        // columns 0 to 2.
        first_row = std::min(row0, row1);
        last_row = std::max(last0, last1);
        first_col = std::min(col0, col1);
        last_col = std::max(right0, right1);
        for (int32_t row = first_row; row <= last_row; ++row) {
          element* tr = laid_out ? nullptr : c->nth_element_child(row);
          if (!laid_out && !tr) continue;
          for (int32_t column = first_col; column <= last_col; ++column)
            // A grid not yet laid out again may still list a removed cell.
            if (element* cell = laid_out ? grid->cell_at(row, column) : tr->nth_element_child(column))
              if (in_document(cell)) now.push(tool::handle<element>(cell));
        }
      }
    }
    if (found == selection_none) found = r.start.equals_exact(r.end) ? selection_caret : selection_text;
  }
  // The selected state follows the list; an element that left its
  // document keeps no state worth clearing.
  auto listed = [](const tool::array<tool::handle<element>>& list, const element* el) {
    for (const auto& e : list)
      if (e.ptr() == el) return true;
    return false;
  };
  // Only the difference is touched: going from cells A, B to B, C clears A and sets C, while B is
  // left alone. Both loops need the old list, so it is replaced after them.
  for (const auto& el : selected_elements)
    if (!listed(now, el.ptr()) && in_document(el.ptr())) el->clear_state(v, 0, STATE2_SELECTED);
  for (const auto& el : now)
    if (!listed(selected_elements, el.ptr())) el->set_state(v, 0, STATE2_SELECTED);
  selected_elements = std::move(now);
  return kind = found;
}

// Picks an opaque caret colour that stands out from the background. A fully transparent background
// gives black; an unset one counts as white, whose inverse is black too.
gool::argb contrast_caret_color(gool::argb background, bool background_set) {
  const uint32_t word = background_set ? background.word() : 0xFFFFFFFFu;
  if (word < 0x01000000u) return gool::argb::from_word(0xFF000000u);
  const uint32_t red = (word >> 16) & 0xFF, green = (word >> 8) & 0xFF, blue = word & 0xFF;
  const uint32_t luminance = (28 * blue + 151 * green + 77 * red) >> 8;
  // Dark and light backgrounds get their inverse: 0xFF000080 has luminance 14 and gives
  // 0xFFFFFF7F. In the middle the inverse would nearly match (0x808080 against 0x7F7F7F), so black
  // or white is taken there.
  if (luminance < 64 || luminance > 196) return gool::argb::from_word(0xFF000000u | (~word & 0x00FFFFFFu));
  return gool::argb::from_word(luminance >= 128 ? 0xFF000000u : 0xFFFFFFFFu);
}

int32_t selection_ctx::range_count() const {
  switch (kind) {
    case selection_caret:
    case selection_text:
    case selection_element: return 1;
    case selection_cells: return selected_elements.length();
    // An unset kind lands here as well and counts no ranges.
    default: return 0;
  }
}

range selection_ctx::range_at(view*, int32_t i) const {
  if (i < 0 || i >= range_count()) return range{};
  switch (kind) {
    case selection_caret: return range{caret, caret};
    // Anchor first, not sorted, unlike the text case: the start may lie after the end.
    case selection_element: return range{anchor, caret};
    case selection_text: return ordered_range();
    case selection_cells: {
      element* cell = selected_elements[i].ptr();
      return range{cell->start_position(), cell->end_position()};
    }
    default: return range{};
  }
}

tool::ustring selection_ctx::selected_text(view* v) const {
  tool::ustring out;
  if (!anchor.valid() || !caret.valid() || !caret.target->get_view()) return out;
  bookmark_iterator walk(anchor, caret);
  bookmark bm;
  char16_t passed = 0;
  while (walk.next(bm, passed)) {
    // An after-position stands behind a character, so taking it too could add that character
    // twice.
    if (bm.after || !bm.is_position_valid(v)) continue;
    // A valid position that is no caret stop adds a zero character, so the text may hold zeros and
    // must be handled by its length.
    const char16_t c = bm.is_caret_stop(v) ? bm.target->char_at(bm) : char16_t(0);
    out.append(tool::wchars(&c, 1));
  }
  return out;
}

void element::draw_caret(view* v, gool::graphics* g, int32_t x, int32_t y, selection_ctx& selection) {
  // Reads the cached kind without working it out, so selection_kind must have run since the caret
  // last moved.
  if (selection.caret.target.ptr() != this || selection.kind != selection_element) return;
  const gool::rect box = border_box(v, space_view);
  const int32_t side = element_caret_width;
  // The mark is a square at the box's left edge: at the bottom when the caret is after the
  // element, else at the top.
  const int32_t top = selection.caret.after ? box.bottom - side : box.top;
  (void)selection.draw_caret(v, g, gool::rect(box.left + x, top + y, box.left + side + x, top + side + y));
}

// ---- character marks --------------------------------------------------------------------

mark_set bookmark::get_marks() const {
  if (!valid()) return mark_set();
  return target->get_char_mark(effective_pos());
}

bool bookmark::set_marks(view* v, mark_set marks) const {
  if (!valid()) return false;
  return target->set_char_mark(v, effective_pos(), marks);
}

namespace {

// Walks the characters of [start, end): a position before a character
// stands for it; the end (in either of its forms: after the last character
// or before the next) and after-positions stand for none.
template <typename F>
int32_t walk_characters(const bookmark& start, const bookmark& end, F&& visit) {
  // Returns the number of positions walked, including those skipped without a visit, so it can
  // exceed the number of characters visited. An invalid end gives 0.
  if (!start.valid() || !end.valid()) return 0;
  bookmark_iterator walk(start, end);
  // The later of the two ends, so a range given backwards leaves out the right position.
  const bookmark& last = end.is_before(start) ? start : end;
  bookmark bm;
  char16_t passed = 0;
  int32_t visited = 0;
  while (walk.next(bm, passed)) {
    ++visited;
    if (bm.after || bm.equals_exact(last) || bookmark::same_place(bm, last) || !bm.target->is_text()) continue;
    visit(bm);
  }
  return visited;
}

int32_t change_marks(view* v, const bookmark& start, const bookmark& end, tool::slice<tool::chars> names,
                     bool add) {
  tool::array<uint8_t> ids;
  for (const auto& name : names)
    if (uint8_t id = mark_set::id_of(name)) ids.push(id);
  element* last_block = nullptr;
  bool have_previous = false;
  mark_set previous, previous_result;
  return walk_characters(start, end, [&](const bookmark& bm) {
    const mark_set before = bm.get_marks();
    // Neighbouring characters mostly share their marks, so the result is worked out once per run
    // of equal marks and reused until they differ.
    if (!have_previous || !(before == previous)) {
      mark_set result = before;
      for (uint8_t id : ids) add ? (void)result.add(id) : (void)result.remove(id);
      previous = before;
      previous_result = result;
      have_previous = true;
    }
    if (!bm.set_marks(v, previous_result)) return;
    // The block paints its marks from its analysed text, whose runs end
    // where marks change (a mark may change the weight): measure it again
    // and lay it out (its layout stays, and what was checked with it).
    element* block = bm.target->text_block_container();
    // Remembers just the last block, so a run of characters in one block asks for a single update.
    if (block && block != last_block) {
      last_block = block;
      block->layout_record()->drop_intrinsics();
      block->request_update(v, UPDATE_REMEASURE);
    }
  });
}

}  // namespace

int32_t set_char_marks(view* v, const bookmark& start, const bookmark& end, tool::slice<tool::chars> names) {
  return change_marks(v, start, end, names, true);
}

int32_t clear_char_marks(view* v, const bookmark& start, const bookmark& end, tool::slice<tool::chars> names) {
  return change_marks(v, start, end, names, false);
}

// Gathers the marks found on any character of the range, not just those common to all. Equal ends
// give the marks at that position.
mark_set char_marks_of_range(view*, const bookmark& start, const bookmark& end) {
  mark_set out;
  if (!start.valid() || !end.valid()) return out;
  if (start.equals_exact(end)) return start.get_marks();
  walk_characters(start, end, [&](const bookmark& bm) { out.merge(bm.get_marks()); });
  return out;
}

// Grows both ways from `p` over characters that carry the mark. With the mark on characters 2 to
// 4, a position at 3, or at 5 just behind them, gives 2 to 5; with no marked neighbour the range
// is empty.
range extend_to_mark(const bookmark& p, tool::chars name) {
  if (!p.valid()) return range{p, p};
  const uint8_t id = mark_set::id_of(name);
  node* n = p.target.ptr();
  const int32_t length = n->text_chars().size();
  // Held within the text, since the loops read the characters at first - 1 and at last.
  int32_t first = std::clamp(p.linear_pos(), 0, length);
  int32_t last = first;
  while (first > 0 && n->get_char_mark(first - 1).contains(id)) --first;
  while (last < length && n->get_char_mark(last).contains(id)) ++last;
  return range{bookmark(n, first, false), bookmark(n, last, false)};
}

}  // namespace html
