// Table editing of the rich-text editor: deleting rows and columns,
// inserting them before or after the selection, merging a rectangle of
// cells into one and splitting spanning cells. The grid is read from the
// document itself (rows, cells and their spans, placed as layout places
// them), so it stays right between the changes of one step while the
// layout is not yet redone. Every change is a recorded action of the step.

#include <algorithm>
#include <string>

#include "html/behavior/richtext/actions.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/attribute_list.h"
#include "html/dom/caret_anchor.h"
#include "html/dom/event.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/table_cells.h"
#include "html/dom/view.h"
#include "tool/exception.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// A grid of more positions than this is refused: layout cuts such spans,
// and walking them would take long for nothing.
constexpr int64_t max_grid_positions = int64_t(1) << 20;

int32_t tr_tag() {
  static const int32_t id = tag_id(tool::string("tr"), true);
  return id;
}

bool is_row_element(const element* el) { return el->tag_id() == tr_tag() || el->is_table_row(); }
bool is_cell_element(const element* el) {
  const int32_t t = el->tag_id();
  return t == TAG_TD || t == TAG_TH || el->is_table_cell();
}
bool is_body_element(const element* el) {
  const int32_t t = el->tag_id();
  return t == TAG_TBODY || t == TAG_THEAD || t == TAG_TFOOT || el->is_table_body();
}

struct placed_cell {
  tool::handle<element> el;
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  bool inside(int32_t row0, int32_t row1, int32_t col0, int32_t col1) const {
    return r0 >= row0 && r1 <= row1 && c0 >= col0 && c1 <= col1;
  }
  bool overlaps(int32_t row0, int32_t row1, int32_t col0, int32_t col1) const {
    return r0 <= row1 && r1 >= row0 && c0 <= col1 && c1 >= col0;
  }
};

// The cells of one row group placed on their grid: each cell takes the
// first free slot of its row and covers its spans (rows cut at the last).
class cell_grid {
 public:
  explicit cell_grid(element* b) : body(b) { build(); }

  tool::handle<element> body;
  tool::array<element*> rows;
  tool::array<placed_cell> cells;
  int32_t columns = 0;

  int32_t row_count() const { return rows.length(); }
  // The cell covering a slot, or null.
  const placed_cell* covering(int32_t row, int32_t column) const {
    if (row < 0 || row >= rows.length() || column < 0 || column >= slots_[row].length()) return nullptr;
    const int32_t i = slots_[row][column];
    return i < 0 ? nullptr : &cells[i];
  }
  // The cell whose top-left corner is at the slot, or null.
  const placed_cell* origin(int32_t row, int32_t column) const {
    const placed_cell* c = covering(row, column);
    return c && c->r0 == row && c->c0 == column ? c : nullptr;
  }
  const placed_cell* find(const element* el) const {
    for (const auto& c : cells)
      if (c.el.ptr() == el) return &c;
    return nullptr;
  }
  // The child index in row `row` for a new cell of column `column`: right
  // after the last cell starting in that row at an earlier column, else 0.
  // Read from the live tree, so cells added or moved in by this step
  // (listed with `note`) count.
  int32_t insert_index(int32_t row, int32_t column) const {
    int32_t index = 0;
    for (const auto& c : cells)
      if (c.r0 == row && c.c0 < column && c.el->parent_element() == rows[row])
        index = std::max(index, c.el->node_index() + 1);
    return index;
  }
  void note(element* el, int32_t row, int32_t column) {
    placed_cell p;
    p.el = el;
    p.r0 = p.r1 = row;
    p.c0 = p.c1 = column;
    cells.push(p);
  }

 private:
  tool::array<tool::array<int32_t>> slots_;

  void build() {
    for (const auto& child : body->children)
      if (child->is_element() && is_row_element(static_cast<element*>(child.ptr())))
        rows.push(static_cast<element*>(child.ptr()));
    slots_.size(rows.length());
    int64_t positions = 0;
    for (int32_t r = 0; r < rows.length(); ++r) {
      int32_t c = 0;
      for (const auto& child : rows[r]->children) {
        if (!child->is_element() || !is_cell_element(static_cast<element*>(child.ptr()))) continue;
        auto* el = static_cast<element*>(child.ptr());
        while (c < slots_[r].length() && slots_[r][c] >= 0) ++c;
        placed_cell p;
        p.el = el;
        p.r0 = r;
        p.r1 = std::min(r + cell_rowspan(el->attributes) - 1, rows.length() - 1);
        p.c0 = c;
        p.c1 = c + cell_colspan(el->attributes) - 1;
        positions += int64_t(p.r1 - p.r0 + 1) * (p.c1 - p.c0 + 1);
        if (positions > max_grid_positions) throw tool::exception("table too large");
        const int32_t index = cells.length();
        cells.push(p);
        for (int32_t rr = p.r0; rr <= p.r1; ++rr) {
          tool::array<int32_t>& line = slots_[rr];
          while (line.length() <= p.c1) line.push(-1);
          for (int32_t cc = p.c0; cc <= p.c1; ++cc)
            if (line[cc] < 0) line[cc] = index;
        }
        c = p.c1 + 1;
      }
    }
    for (const auto& line : slots_) columns = std::max(columns, line.length());
  }
};

// The row groups of the body's table (the body alone outside a table).
tool::array<element*> table_bodies(element* body) {
  tool::array<element*> out;
  element* table = parent_table(body);
  if (!table) table = body->parent_element();
  if (table && table->tag_id() == TAG_TABLE) {
    for (const auto& child : table->children)
      if (child->is_element() && is_body_element(static_cast<element*>(child.ptr())))
        out.push(static_cast<element*>(child.ptr()));
  }
  if (out.is_empty()) out.push(body);
  return out;
}

element* table_of(element* body) {
  element* t = parent_table(body);
  if (!t && body->parent_element() && body->parent_element()->tag_id() == TAG_TABLE) t = body->parent_element();
  return t;
}

// The table cell holding the node (its nearest cell below `root`).
element* enclosing_cell(node* n, element* root) {
  for (node* at = n; at && at != root; at = at->parent_element())
    if (at->is_element()) {
      auto* el = static_cast<element*>(at);
      element* row = el->parent_element();
      if (is_cell_element(el) && row && is_row_element(row)) return el;
    }
  return nullptr;
}

// Writes a span; 1 removes the attribute unless `always` writes it.
void write_span(view* v, action& t, element* cell, const char* name, int64_t value, bool always) {
  if (value < 1) throw tool::exception("n > 0");
  const int32_t id = attribute_id(name);
  if (value == 1 && !always) {
    if (cell->attributes.contains(id)) (void)remove_attribute(t, cell, name, v);
    return;
  }
  const std::string digits = std::to_string(std::min<int64_t>(value, max_cell_span));
  const tool::ustring text = tool::from_utf8(tool::chars(digits.data(), int32_t(digits.size())));
  (void)set_attribute(t, cell, name, text.chars(), v);
}

void shrink_span(view* v, action& t, element* cell, bool rows, int32_t by) {
  const int32_t now = rows ? cell_rowspan(cell->attributes) : cell_colspan(cell->attributes);
  write_span(v, t, cell, rows ? "rowspan" : "colspan", int64_t(now) - by, false);
}

void grow_span(view* v, action& t, element* cell, bool rows) {
  const int32_t now = rows ? cell_rowspan(cell->attributes) : cell_colspan(cell->attributes);
  write_span(v, t, cell, rows ? "rowspan" : "colspan", int64_t(now) + 1, true);
}

// A new cell comes with the caret anchor it would lack, so a row of
// thousands of cells goes in as one recorded action, not one per anchor.
tool::handle<element> new_cell(int32_t tag) {
  tool::handle<element> cell = element::create(effective_name_id(tag) ? tag : TAG_TD);
  if (caret_anchor_for(cell.ptr()) == caret_anchor::empty_text)
    cell->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
  return cell;
}

}  // namespace

// ---- the selection ---------------------------------------------------------

void richtext_ctl::classify_selection(view* v) {
  // The cell rectangle comes from the grid layout keeps: lay out first,
  // then classify again.
  settle(v);
  kind = selection_unset;
  (void)selection_kind(v);
  if (cell_table || !caret.valid() || !anchor.valid() || drop_caret.valid()) return;
  // Cells layout has not placed yet (made by the last step) are found in
  // the document's own grid: ends in two cells of one row group make a
  // block all the same.
  html::element* r = root_of();
  html::element* a = enclosing_cell(anchor.target.ptr(), r);
  html::element* c = enclosing_cell(caret.target.ptr(), r);
  if (!a || !c || a == c || a->parent_element()->parent_element() != c->parent_element()->parent_element()) return;
  html::element* body = c->parent_element()->parent_element();
  cell_grid g(body);
  const placed_cell* pa = g.find(a);
  const placed_cell* pc = g.find(c);
  if (!pa || !pc) return;
  kind = selection_cells;
  cell_table = body;
  first_row = std::min(pa->r0, pc->r0);
  last_row = std::max(pa->r1, pc->r1);
  first_col = std::min(pa->c0, pc->c0);
  last_col = std::max(pa->c1, pc->c1);
  for (const auto& p : g.cells)
    if (p.r0 >= first_row && p.r0 <= last_row && p.c0 >= first_col && p.c0 <= last_col) {
      selected_elements.push(p.el);
      (void)p.el->set_state(v, 0, STATE2_SELECTED);
    }
}

html::element* richtext_ctl::selected_cell(view* v) {
  if (!has_caret()) return nullptr;
  classify_selection(v);
  html::element* r = root_of();
  if (cell_table && last_row == first_row && last_col == first_col) {
    cell_grid g(cell_table.ptr());
    const placed_cell* c = g.origin(first_row, first_col);
    return c ? c->el.ptr() : nullptr;
  }
  html::element* cell = enclosing_cell(caret.target.ptr(), r);
  if (!cell) return nullptr;
  if (anchor.valid() && enclosing_cell(anchor.target.ptr(), r) != cell) return nullptr;
  return cell;
}

bool richtext_ctl::has_table_selection(view* v) {
  if (!has_caret()) return false;
  classify_selection(v);
  return bool(cell_table);
}

bool richtext_ctl::has_multi_cell_selection(view* v) {
  classify_selection(v);
  return has_cell_selection();
}

bool richtext_ctl::table_rectangle(view* v, html::element*& body, int32_t& r0, int32_t& r1, int32_t& c0, int32_t& c1) {
  classify_selection(v);
  if (has_cell_selection()) {
    body = cell_table.ptr();
    r0 = first_row, r1 = last_row, c0 = first_col, c1 = last_col;
    return true;
  }
  html::element* cell = selected_cell(v);
  if (!cell) return false;
  html::element* row = cell->parent_element();
  body = row ? row->parent_element() : nullptr;
  if (!body) throw tool::exception("table_body");
  cell_grid g(body);
  const placed_cell* p = g.find(cell);
  if (!p) throw tool::exception("table_cell");
  r0 = r1 = p->r0;
  c0 = c1 = p->c0;
  return true;
}

bool richtext_ctl::can_split_cells(view* v) {
  classify_selection(v);
  auto spans = [](html::element* cell) {
    return cell && (cell_colspan(cell->attributes) > 1 || cell_rowspan(cell->attributes) > 1);
  };
  if (has_cell_selection()) {
    for (int32_t i = selected_elements.length() - 1; i >= 0; --i)
      if (spans(selected_elements[i].ptr())) return true;
    return false;
  }
  return spans(selected_cell(v));
}

// ---- the operations --------------------------------------------------------

void richtext_ctl::split_cell(view* v, action& t, html::element* cell) {
  html::element* row = cell->parent_element();
  html::element* body = row ? row->parent_element() : nullptr;
  if (!body) throw tool::exception("table_body");
  cell_grid g(body);
  const placed_cell* found = g.find(cell);
  if (!found) throw tool::exception("cell");
  const placed_cell p = *found;
  // A row's new cells stand side by side: they go in together.
  for (int32_t r = p.r0; r <= p.r1; ++r) {
    if (r >= g.row_count()) throw tool::exception("row");
    const int32_t from = r == p.r0 ? p.c0 + 1 : p.c0;
    tool::array<tool::handle<node>> made;
    for (int32_t c = from; c <= p.c1; ++c)
      made.push(tool::handle<node>(new_cell(r == 0 || c == 0 ? cell->tag_id() : TAG_TD).ptr()));
    if (!made.is_empty()) (void)insert_nodes(t, g.rows[r], g.insert_index(r, from), made.as_slice(), v, this);
  }
  if (cell->attributes.contains(attribute_id("colspan"))) (void)remove_attribute(t, cell, "colspan", v);
  if (cell->attributes.contains(attribute_id("rowspan"))) (void)remove_attribute(t, cell, "rowspan", v);
}

html::element* richtext_ctl::merge_rectangle(view* v, action& t, html::element* body, int32_t r0, int32_t r1,
                                             int32_t c0, int32_t c1) {
  // Cells reaching out of the rectangle are split first, so their parts
  // outside stay cells of their own.
  for (;;) {
    cell_grid g(body);
    const placed_cell* straddling = nullptr;
    for (const auto& c : g.cells)
      if (c.overlaps(r0, r1, c0, c1) && !c.inside(r0, r1, c0, c1)) straddling = &c;
    if (!straddling) break;
    split_cell(v, t, straddling->el.ptr());
  }
  cell_grid g(body);
  tool::array<tool::handle<element>> merged;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      if (const placed_cell* p = g.origin(r, c)) merged.push(p->el);
  if (merged.is_empty()) throw tool::exception("cell");
  element* first = merged[0].ptr();
  for (int32_t i = 1; i < merged.length(); ++i) {
    element* cell = merged[i].ptr();
    // A cell holding nothing but blanks or a line break brings nothing.
    if (!cell->children.is_empty() && !is_empty_of_content(cell)) {
      tool::array<tool::handle<node>> kids(cell->children);
      (void)delete_nodes_range(this, v, t, cell, 0, cell->children.length());
      if (is_empty_of_content(first) && !first->children.is_empty())
        (void)delete_nodes_range(this, v, t, first, 0, first->children.length());
      (void)insert_nodes(t, first, first->children.length(), kids.as_slice(), v, this);
    }
    (void)delete_node(v, this, t, cell);
  }
  write_span(v, t, first, "colspan", int64_t(c1) - c0 + 1, true);
  write_span(v, t, first, "rowspan", int64_t(r1) - r0 + 1, true);
  return first;
}

bookmark richtext_ctl::delete_table_of(view* v, action& t, html::element* body) {
  html::element* table = table_of(body);
  // A table keeps its other row groups: only this one goes then.
  html::element* gone = table ? table : body;
  if (table)
    for (element* other : table_bodies(body))
      if (other != body && !cell_grid(other).rows.is_empty()) gone = body;
  html::element* parent = gone->parent_element();
  if (!parent) throw tool::exception("table_body");
  const int32_t index = gone->node_index();
  (void)delete_node(v, this, t, gone);
  html::element* r = root_of();
  if (parent == r && r && r->children.is_empty()) {
    tool::handle<element> p = element::create(tag_id(tool::string("p"), true));
    p->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
    (void)insert_node(this, v, t, r, 0, p.ptr());
    return p->first_caret_position();
  }
  if (gone == body) return table->first_caret_position(v);
  const int32_t at = std::min(index, parent->children.length() - 1);
  if (at < 0) return parent->start_position();
  node* near = parent->children[at].ptr();
  if (near->is_element()) return at < index ? static_cast<element*>(near)->last_caret_position(v)
                                            : static_cast<element*>(near)->first_caret_position(v);
  return at < index ? near->last_caret_position() : near->first_caret_position();
}

void richtext_ctl::delete_grid_rows(view* v, action& t, html::element* body, int32_t r0, int32_t r1) {
  cell_grid g(body);
  r1 = std::min(r1, g.row_count() - 1);
  for (int32_t r = g.row_count() - 1; r >= 0; --r)
    for (int32_t c = g.columns - 1; c >= 0; --c) {
      const placed_cell* found = g.origin(r, c);
      if (!found || found->r1 < r0 || found->r0 > r1) continue;
      placed_cell& p = const_cast<placed_cell&>(*found);
      const int32_t k = std::min(p.r1, r1) - std::max(p.r0, r0) + 1;
      if (p.r0 < r0) {
        shrink_span(v, t, p.el.ptr(), true, k);
      } else if (p.r1 > r1) {
        shrink_span(v, t, p.el.ptr(), true, k);
        if (r1 + 1 >= g.row_count()) throw tool::exception("nextrow");
        tool::handle<element> cell = p.el;
        (void)delete_node(v, this, t, cell.ptr());
        p.r0 = r1 + 1;
        p.r1 = std::max(p.r1, p.r0);
        (void)insert_node(this, v, t, g.rows[r1 + 1], g.insert_index(r1 + 1, p.c0), cell.ptr());
      }
    }
  for (int32_t r = r1; r >= r0; --r) (void)delete_node(v, this, t, g.rows[r]);
}

void richtext_ctl::delete_grid_columns(view* v, action& t, html::element* body, int32_t c0, int32_t c1) {
  for (element* each : table_bodies(body)) {
    cell_grid g(each);
    tool::array<tool::handle<element>> doomed;
    for (const auto& p : g.cells) {
      if (p.c1 < c0 || p.c0 > c1) continue;
      const int32_t k = std::min(p.c1, c1) - std::max(p.c0, c0) + 1;
      // A cell reaching out on either side keeps its place in the row.
      if (p.c0 < c0 || p.c1 > c1)
        shrink_span(v, t, p.el.ptr(), false, k);
      else
        doomed.push(p.el);
    }
    for (int32_t i = doomed.length() - 1; i >= 0; --i) (void)delete_node(v, this, t, doomed[i].ptr());
  }
}

// After rows, columns or cells went: the caret at the start of the cell
// nearest the slot, in the body when it still has rows.
bookmark richtext_ctl::caret_near_slot(view* v, html::element* body, int32_t row, int32_t column) {
  if (!body || !body->parent_element()) return bookmark();
  cell_grid g(body);
  if (g.row_count() == 0) return body->position_in_parent(false);
  row = std::clamp(row, 0, g.row_count() - 1);
  for (int32_t r = row; r >= 0; --r)
    for (int32_t c = std::min(column, g.columns - 1); c >= 0; --c)
      if (const placed_cell* p = g.covering(r, c)) return p->el->first_caret_position(v);
  return g.rows[row]->first_caret_position(v);
}

// Rows (or columns) go whole: the rectangle's other axis does not narrow
// them; columns go through every row group of the table. All of them
// deletes the table.
bool richtext_ctl::delete_grid_lines(view* v, action& t, bool rows) {
  html::element* body = nullptr;
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  if (!table_rectangle(v, body, r0, r1, c0, c1)) return false;
  tool::handle<html::element> keep(body);
  cell_grid g(body);
  bookmark where;
  if (rows ? r0 <= 0 && r1 >= g.row_count() - 1 : c0 <= 0 && c1 >= g.columns - 1) {
    where = delete_table_of(v, t, body);
  } else {
    if (rows)
      delete_grid_rows(v, t, body, r0, r1);
    else
      delete_grid_columns(v, t, body, c0, c1);
    where = caret_near_slot(v, body, r0, c0);
  }
  (void)select_range(v, where, bookmark());
  return true;
}

bool richtext_ctl::delete_selected_rows(view* v, action& t) { return delete_grid_lines(v, t, true); }

bool richtext_ctl::delete_selected_columns(view* v, action& t) { return delete_grid_lines(v, t, false); }

bool richtext_ctl::perform_merge_cells(view* v, action& t) {
  if (!has_multi_cell_selection(v)) return false;
  tool::handle<html::element> body(cell_table.ptr());
  html::element* cell = merge_rectangle(v, t, body.ptr(), first_row, last_row, first_col, last_col);
  if (v) v->update(false);
  settle(v);
  const bookmark end = cell->last_caret_position(v);
  if (end.valid() && end.target->is_attached()) (void)select_range(v, end, cell->first_caret_position(v));
  return true;
}

bool richtext_ctl::split_selected_cells(view* v, action& t) {
  html::element* body = nullptr;
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  if (!table_rectangle(v, body, r0, r1, c0, c1)) return false;
  tool::handle<html::element> keep(body);
  bool changed = false;
  // A split fills only slots the walk has passed: the grid read first
  // still holds the cells to come.
  const cell_grid g(body);
  for (int32_t r = r1; r >= r0; --r)
    for (int32_t c = c1; c >= c0; --c) {
      const placed_cell* p = g.origin(r, c);
      if (!p || (p->r0 == p->r1 && p->c0 == p->c1)) continue;
      split_cell(v, t, p->el.ptr());
      changed = true;
    }
  if (changed) (void)select_range(v, caret_near_slot(v, body, r0, c0), bookmark());
  return changed;
}

bool richtext_ctl::perform_insert_column(view* v, action& t, bool after) {
  html::element* body = nullptr;
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  if (!table_rectangle(v, body, r0, r1, c0, c1)) return false;
  tool::handle<html::element> keep(body);
  const bool multi = has_multi_cell_selection(v);
  int32_t x = c0;
  if (after) {
    if (multi) {
      x = c1 + 1;
    } else {
      // The selected cell's first column + 1: a cell spanning it grows.
      x = c0 + 1;
    }
  }
  const tool::array<element*> bodies = table_bodies(body);
  int32_t count = 0;
  for (element* each : bodies) count = std::max(count, cell_grid(each).columns);
  bookmark first_new, last_new;
  for (element* each : bodies) {
    cell_grid g(each);
    bookmark top, bottom;
    for (int32_t e = g.row_count() - 1; e >= 0; --e) {
      const bool beyond = x >= count;
      const placed_cell* p = g.covering(e, beyond ? count - 1 : x);
      // A row short of the column stays short.
      if (!p) continue;
      if (!beyond) {
        if (p->r0 < e) continue;
        if (p->c0 < x) {
          grow_span(v, t, p->el.ptr(), false);
          continue;
        }
      }
      tool::handle<element> made = new_cell(p->el->tag_id());
      (void)insert_node(this, v, t, g.rows[e], g.insert_index(e, x), made.ptr());
      g.note(made.ptr(), e, x);
      if (!bottom.valid()) bottom = made->end_position();
      top = made->start_position();
    }
    if (top.valid()) {
      first_new = top;
      last_new = bottom;
    }
  }
  if (v) v->update(false);
  settle(v);
  if (last_new.valid())
    (void)select_range(v, last_new, first_new);
  else
    (void)select_range(v, caret_near_slot(v, body, r0, c0), bookmark());
  return true;
}

bool richtext_ctl::perform_insert_row(view* v, action& t, bool after) {
  html::element* body = nullptr;
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  if (!table_rectangle(v, body, r0, r1, c0, c1)) return false;
  tool::handle<html::element> keep(body);
  const int32_t at = after ? (has_multi_cell_selection(v) ? r1 + 1 : r0 + 1) : r0;
  cell_grid g(body);
  if (g.row_count() == 0) throw tool::exception("row");
  tool::handle<element> row = element::create(tr_tag());
  const bool beyond = at >= g.row_count();
  const int32_t index = beyond ? body->children.length() : g.rows[at]->node_index();
  tool::array<tool::handle<element>> made;
  tool::array<element*> grown;
  for (int32_t n = g.columns - 1; n >= 0; --n) {
    const placed_cell* p = g.covering(beyond ? g.row_count() - 1 : at, n);
    // Columns the row beside it leaves empty stay empty in the new one.
    if (!p) continue;
    if (!beyond && p->r0 < at) {
      // A cell spanning across the new row grows once, however wide.
      if (std::find(grown.begin(), grown.end(), p->el.ptr()) == grown.end()) {
        grow_span(v, t, p->el.ptr(), true);
        grown.push(p->el.ptr());
      }
      continue;
    }
    made.push(new_cell(p->el->tag_id()));
  }
  for (int32_t i = made.length() - 1; i >= 0; --i) row->append_child(made[i].ptr(), nullptr);
  (void)insert_node(this, v, t, body, index, row.ptr());
  if (v) v->update(false);
  settle(v);
  if (!made.is_empty())
    (void)select_range(v, made[0]->end_position(), made.last()->start_position());
  else
    (void)select_range(v, caret_near_slot(v, body, at, c0), bookmark());
  return true;
}

bool richtext_ctl::insert_row_at_position(view* v, const bookmark& pos) {
  (void)remove_composition(v);
  if (!pos.valid() || !pos.target->is_attached() || !pos.target->is_element()) return false;
  auto* row = static_cast<html::element*>(pos.target.ptr());
  html::element* body = row->parent_element();
  if (!is_row_element(row) || !body || !is_body_element(body)) return false;
  tool::handle<html::element> keep(body);
  cell_grid g(body);
  int32_t grid_row = -1;
  for (int32_t r = 0; r < g.row_count(); ++r)
    if (g.rows[r] == row) grid_row = r;
  if (grid_row < 0) return false;
  const bool after = pos.at_element_end();
  const int32_t at = grid_row + (after ? 1 : 0);
  const int32_t index = row->node_index() + (after ? 1 : 0);
  tool::handle<range_action> step(new range_action(this, tool::wchars(u"insert row", 10)));
  action& t = open_transaction ? static_cast<action&>(*open_transaction) : static_cast<action&>(*step);
  try {
    tool::handle<element> made = element::create(tr_tag());
    for (const placed_cell& p : g.cells) {
      if (p.r0 < at && p.r1 >= at) {
        // Spanning across the new row: it grows over it.
        grow_span(v, t, p.el.ptr(), true);
      } else if (p.el->parent_element() == row) {
        tool::handle<element> copy = p.el->clone_element(false, true);
        (void)copy->attributes.remove(attribute_id("rowspan"));
        made->append_child(copy.ptr(), nullptr);
      }
    }
    (void)insert_node(this, v, t, body, index, made.ptr());
    if (v) v->update(false);
    settle(v);
    html::element* first = made->first_element_child();
    (void)select_range(v, first ? first->first_caret_position(v) : pos, bookmark());
  } catch (const tool::exception&) {
    if (open_transaction) throw;
    step->undo(v, this);
    return false;
  }
  if (!open_transaction) commit_action(v, step.ptr());
  return true;
}

// ---- the named steps -------------------------------------------------------

bool richtext_ctl::delete_rows(view* v) {
  return run_action(v, tool::wchars(u"delete rows", 11), [&](action& t) { return delete_selected_rows(v, t); });
}

bool richtext_ctl::delete_columns(view* v) {
  return run_action(v, tool::wchars(u"delete cols", 11), [&](action& t) { return delete_selected_columns(v, t); });
}

bool richtext_ctl::insert_row(view* v, bool after) {
  return run_action(v, tool::wchars(u"insert row", 10), [&](action& t) { return perform_insert_row(v, t, after); });
}

bool richtext_ctl::insert_column(view* v, bool after) {
  return run_action(v, tool::wchars(u"insert column", 13),
                    [&](action& t) { return perform_insert_column(v, t, after); });
}

bool richtext_ctl::merge_cells(view* v) {
  return run_action(v, tool::wchars(u"merge cells", 11), [&](action& t) { return perform_merge_cells(v, t); });
}

bool richtext_ctl::split_cells(view* v) {
  return run_action(v, tool::wchars(u"split cells", 11), [&](action& t) { return split_selected_cells(v, t); });
}

}  // namespace html::behavior
