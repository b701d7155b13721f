#include "html/layout/table_layout.h"

#include <algorithm>
#include <atomic>

#include "gool/graphics.h"
#include "html/dom/bookmark.h"
#include "html/dom/deferred_rows.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/subscription.h"
#include "html/dom/table_cells.h"
#include "html/dom/view.h"
#include "html/layout/block_paint.h"
#include "html/layout/box_metrics.h"
#include "html/layout/box_painter.h"
#include "html/layout/current_item_marker.h"
#include "html/layout/positioned_table.h"
#include "html/layout/prefetch_ahead.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/spring_list.h"
#include "html/layout/text_block_ops.h"
#include "html/layout/twin_run.h"
#include "html/values/border_style_codes.h"
#include "tool/format.h"

namespace html {

namespace {

constexpr int32_t unset = layout_data::unset;
constexpr int32_t display_table_row = 9;
constexpr int32_t display_table_cell = 10;
constexpr int32_t border_collapse_collapse = 1;

std::atomic<int64_t> position_limit{default_table_position_limit};
std::atomic<int64_t> height_measures{0};

int32_t value_or_zero(int32_t v) { return layout_value(v); }

style* style_of(view* v, element* el) { return el ? el->used_style_of(v) : nullptr; }

// The table a row group answers for; any other element answers for itself.
element* table_for(element* el) {
  if (!el || !el->is_table_body()) return el;
  const auto* d = dynamic_cast<const table_body_data*>(el->layout_record());
  if (d && d->table) return d->table.ptr();
  element* t = parent_table(el);
  return t ? t : el;
}

// The element whose style gives a table's border mode or spacing: the
// table itself or, when it sets neither, the nearest ancestor that does
// (both pass down to the tables inside).
template <typename Given>
element* deciding_element(view* v, element* table, Given given) {
  for (element* e = table; e; e = e->parent_element()) {
    const style* s = style_of(v, e);
    if (s && !s->is_null() && given(*s)) return e;
  }
  return table;
}

bool collapses(view* v, element* el) {
  element* table = deciding_element(v, table_for(el), [](const style& s) { return is_set(s.box.border_collapse); });
  const style* s = style_of(v, table);
  return s && !s->is_null() && s->box.border_collapse == border_collapse_collapse;
}

int32_t spacing(view* v, element* el, bool horizontal, bool even_collapsed) {
  el = table_for(el);
  if (!even_collapsed && collapses(v, el)) return 0;
  el = deciding_element(v, el, [horizontal](const style& s) {
    return (horizontal ? s.box.border_spacing_x : s.box.border_spacing_y).is_set();
  });
  const style* s = style_of(v, el);
  if (!s || s->is_null()) return 0;
  const length_spec& l = horizontal ? s->box.border_spacing_x : s->box.border_spacing_y;
  if (!l.is_set() || l.unit == LU_KEYWORD || l.unit == LU_FLEX) return 0;
  return std::max(0, length_pixels(v, el, l, 0, 0, horizontal));
}

// Half a collapsed border, the rounding chosen per side so the two halves
// of a border add up to it.
int32_t half_down(int32_t v) { return v / 2; }
int32_t half_up(int32_t v) { return v - v / 2; }

table_layout_data* table_data(element* el) { return el ? dynamic_cast<table_layout_data*>(el->layout_record()) : nullptr; }
table_body_data* body_data(element* el) { return el ? dynamic_cast<table_body_data*>(el->layout_record()) : nullptr; }

bool is_rtl(view* v, element* el) {
  const style* s = style_of(v, el);
  return s && !s->is_null() && effective(s->character.direction) == direction_rtl;
}

// A row takes no part in sizing: no element, not displayed, collapsed or
// out of flow.
bool row_is_skipped(view* v, const table_row& r) {
  element* el = r.el.ptr();
  if (!el) return true;
  const style* s = style_of(v, el);
  if (!s || s->is_null() || s->box.is_none_or_collapsed()) return true;
  return el->is_out_of_flow(v);
}

bool cell_is_hidden(view* v, element* cell) { return is_display_none(v, cell); }

// At row `r` of a pass over the cells: asks for the cells of the rows
// ahead (see prefetch_ahead), a step per row.
void prefetch_rows_ahead(const tool::array<table_row>& rows, int32_t r) {
  if (r + 5 < rows.length()) prefetch_lines(rows[r + 5].cells.data_block(), 2);
  prefetch_ahead(r, rows.length(), 1, [&](int32_t i, auto&& fetch) {
    for (const table_cell& c : rows[i].cells) fetch(c.el.ptr());
  });
}

// The horizontal / vertical borders and paddings of a cell outside its
// declared size; collapsed borders count half.
int32_t cell_extra_width(const element* cell, bool collapsed) {
  const layout_data* d = cell->layout_record();
  const int32_t left = collapsed ? half_down(d->border[side_left]) : d->border[side_left];
  const int32_t right = collapsed ? half_up(d->border[side_right]) : d->border[side_right];
  return layout_add(layout_add(left, right), d->padding_outside[side_left] + d->padding_outside[side_right]);
}

int32_t cell_extra_height(const element* cell, bool collapsed) {
  const layout_data* d = cell->layout_record();
  const int32_t top = collapsed ? half_down(d->border[side_top]) : d->border[side_top];
  const int32_t bottom = collapsed ? half_up(d->border[side_bottom]) : d->border[side_bottom];
  return layout_add(layout_add(top, bottom), d->padding_outside[side_top] + d->padding_outside[side_bottom]);
}

// The weight of a cell's width or height: percent x 10 (widths only) or
// the flex value.
int32_t cell_weight(const length_spec& l, bool percent) {
  if (l.unit == LU_FLEX) return std::max(0, l.value);
  if (percent && l.unit == LU_PERCENT) return std::max(0, l.value / 100);
  return 0;
}

// Each part becomes the larger of the two; an unset part takes the new one.
void merge(int32_t& into, int32_t value) {
  if (into == unset || value > into) into = value;
}

// What a spanning cell asks of its tracks, handed out in shares so that the
// spanned tracks together reach it: the excess over their sum goes to each
// track in proportion to max(1, basis), with a running remainder.
template <typename Get, typename Basis>
void spread_excess(int32_t value, int32_t first, int32_t last, Get get, Basis basis) {
  int64_t sum = 0, denominator = 0;
  for (int32_t i = first; i <= last; ++i) {
    sum += value_or_zero(*get(i));
    denominator += std::max<int64_t>(1, basis(i));
  }
  int64_t excess = int64_t(value) - sum;
  if (excess <= 0) return;
  for (int32_t i = first; i <= last && excess > 0 && denominator > 0; ++i) {
    const int64_t b = std::max<int64_t>(1, basis(i));
    const int64_t share = excess * b / denominator;
    int32_t* track = get(i);
    *track = int32_t(std::min<int64_t>(int64_t(value_or_zero(*track)) + share, layout_limit));
    excess -= share;
    denominator -= b;
  }
}

// What a cell asks of its tracks (columns or rows).
struct track_wants {
  int32_t min, max, weight;
};

// A spanning cell's wants, less the spacing inside its span, reach the
// tracks first..last together: min by their min + max, max and weight by
// their max. `at(i)` gives track i (anything with min, max and weight).
template <typename At>
void spread_span(At at, int32_t first, int32_t last, int32_t spacing, track_wants w) {
  const int32_t inner = int32_t(std::min<int64_t>(int64_t(last - first) * spacing, layout_limit));
  w.min = std::max(0, w.min - inner);
  w.max = std::max(0, w.max - inner);
  auto max_of = [&](int32_t i) { return int64_t(value_or_zero(at(i)->max)); };
  spread_excess(w.min, first, last, [&](int32_t i) { return &at(i)->min; },
                [&](int32_t i) { return int64_t(value_or_zero(at(i)->min)) + max_of(i); });
  spread_excess(w.max, first, last, [&](int32_t i) { return &at(i)->max; }, max_of);
  if (w.weight > 0) spread_excess(w.weight, first, last, [&](int32_t i) { return &at(i)->weight; }, max_of);
}

const table_column& shared_unset_column() {
  static const table_column none;
  return none;
}

}  // namespace

void set_table_position_limit(int64_t limit) { position_limit.store(std::max<int64_t>(limit, 1)); }
int64_t table_position_limit() { return position_limit.load(); }
int64_t table_cell_height_measures() { return height_measures.load(); }

int32_t border_spacing_x(view* v, element* el) { return spacing(v, el, true, false); }
int32_t border_spacing_y(view* v, element* el) { return spacing(v, el, false, false); }

// ---------------------------------------------------------------------------
// The table's record

const table_column& table_layout_data::column(int32_t i) const {
  return i >= 0 && i < columns.length() ? columns[i] : shared_unset_column();
}

void table_layout_data::ensure_columns(int32_t count) {
  if (count <= columns.length()) return;
  // Grow by the capacity, not the length: a row of one-column cells asks
  // for one more column per cell, and each request must not copy them all.
  if (count > columns.capacity())
    (void)columns.reserve(std::max(count, columns.capacity() + std::max(4, columns.capacity() / 2)));
  while (columns.length() < count) columns.push(table_column());
}

void table_layout_data::unset_column_measures() {
  if (column_measures_unset) return;
  for (table_column& c : columns) c.min = c.max = c.weight = unset;
  column_measures_unset = true;
}

void table_layout_data::reset() {
  block_layout_data::reset();
  columns.release();
  left_inset = right_inset = 0;
}

void table_layout_data::drop_intrinsics() {
  block_layout_data::drop_intrinsics();
  unset_column_measures();
  for (const auto& child : flow) {
    if (!child) continue;
    layout_data* d = child->layout_record();
    if (auto* b = dynamic_cast<table_body_data*>(d))
      b->layout_data::drop_intrinsics();  // its own measures; the columns are ours
    else
      d->drop_intrinsics();
  }
}

namespace {

bool is_row_group_child(view* v, element* child) {
  const style* s = style_of(v, child);
  return (s && !s->is_null() && is_row_group_display(s->box.display)) || child->is_table_body();
}

enum class group_kind { body, header, footer };

// A header group by display, or a THEAD left a plain row group; a footer
// likewise (TFOOT).
group_kind kind_of_group(view* v, element* group) {
  const style* s = style_of(v, group);
  const int32_t display = s && !s->is_null() ? s->box.display : display_table_row_group;
  if (display == display_table_header_group) return group_kind::header;
  if (display == display_table_footer_group) return group_kind::footer;
  if (display == display_table_row_group || !is_row_group_display(display)) {
    if (group->tag_id() == TAG_THEAD) return group_kind::header;
    if (group->tag_id() == TAG_TFOOT) return group_kind::footer;
  }
  return group_kind::body;
}

bool is_cell_child(view* v, element* child) {
  const style* s = style_of(v, child);
  return s && !s->is_null() && s->box.display == display_table_cell;
}

bool is_row_child(view* v, element* child) {
  const style* s = style_of(v, child);
  return (s && !s->is_null() && (s->box.display == display_table_row || effective(s->box.flow) == 11)) ||
         child->is_table_row();
}

// The table's footer: the first footer group it took, which stands last
// among its row groups; -1 when none. Footer groups after the first are
// laid out as bodies, before it.
int32_t footer_index(view* v, const table_layout_data& d) {
  for (int32_t i = d.flow.length() - 1; i >= 0; --i) {
    element* c = d.flow[i].ptr();
    if (!body_data(c)) continue;
    if (kind_of_group(v, c) == group_kind::footer) return i;
  }
  return -1;
}

// The table's header: the first header group it took, which stands first
// among its row groups; -1 when none.
int32_t header_index(view* v, const table_layout_data& d) {
  for (int32_t i = 0; i < d.flow.length(); ++i) {
    element* c = d.flow[i].ptr();
    if (body_data(c) && kind_of_group(v, c) == group_kind::header) return i;
  }
  return -1;
}

// Where a body goes: before the footer, else at the end.
int32_t body_insert_index(view* v, const table_layout_data& d) {
  const int32_t footer = footer_index(v, d);
  return footer >= 0 ? footer : d.flow.length();
}

// Where the first header goes: before the first row group.
int32_t header_insert_index(const table_layout_data& d) {
  for (int32_t i = 0; i < d.flow.length(); ++i)
    if (body_data(d.flow[i].ptr())) return i;
  return d.flow.length();
}

int32_t caption_tag() {
  static const int32_t id = tag_id("caption", 7);
  return id;
}

}  // namespace

void table_layout_data::insert_flow_child(view* v, element* table, element* child, int32_t at) {
  if (at >= flow.length()) {
    block_layout_data::append_flow_child(v, table, child);
    return;
  }
  flow.insert(at, tool::handle<element>(child));
  if (!child->parent_element()) child->node::set_parent(table, child->node_index());
  child->set_owner(table);
  // The children after it move one place: their stored indexes follow.
  for (int32_t i = at; i < flow.length(); ++i) flow[i]->flow_index = i;
  (void)child->used_style_of(v);
  drop_intrinsics();
}

bool table_layout_data::append_flow_child(view* v, element* table, element* child) {
  if (!child) return false;
  (void)child->used_style_of(v);
  if (is_row_group_child(v, child)) {
    // The first header group goes before the other row groups, the first
    // footer group after them; any other row group (later headers and
    // footers among them) before the footer.
    int32_t at = body_insert_index(v, *this);
    const group_kind kind = kind_of_group(v, child);
    if (kind == group_kind::header && header_index(v, *this) < 0)
      at = header_insert_index(*this);
    else if (kind == group_kind::footer && footer_index(v, *this) < 0)
      at = flow.length();
    insert_flow_child(v, table, child, at);
    html::ensure_layout(v, child);
    // A group kept from another table (the one the layout made around it
    // before its parent's flow was built again) takes this table's columns.
    // One bound to no table yet is still being set up (its setup laid this
    // table out): it binds to this table when its setup goes on.
    if (const table_body_data* b = body_data(child); b && b->table && b->table.ptr() != table)
      build_table_body(v, child);
    // A group set up before this record keeps its grid: the columns follow.
    if (const table_body_data* b = body_data(child))
      for (const table_row& r : b->rows) ensure_columns(r.cells.length());
    drop_intrinsics();
    return true;
  }
  const bool bare_row = is_row_child(v, child);
  if (bare_row || is_cell_child(v, child)) {
    // Rows and cells with no row group around them: a row joins the
    // table's last row group when that is the table's last child; else
    // both go into the anonymous row group that ends the flow, or a new
    // one (a cell in an anonymous row with the cells after it).
    // A footer stays last: they go before it.
    element* last = bare_row ? table->last_element_child() : nullptr;
    const int32_t at = body_insert_index(v, *this);
    element* before = at > 0 ? flow[at - 1].ptr() : nullptr;
    tool::handle<element> group;
    if (last && last != child && last->is_table_body() && body_data(last) &&
        kind_of_group(v, last) == group_kind::body) {
      group = last;
    } else if (before && (before->flags & EF_MANAGED_CHILDREN) && body_data(before)) {
      group = before;
    } else {
      group = element::create_synthetic(TAG_TBODY);
      insert_flow_child(v, table, group.ptr(), at);
      setup_table_body(v, group.ptr());
    }
    if (table_body_data* b = body_data(group.ptr())) {
      if (bare_row)
        b->append_flow_child(v, group.ptr(), child);
      else
        b->append_stray_cell(v, group.ptr(), child);
    }
    drop_intrinsics();
    return true;
  }
  if (child->tag_id() != caption_tag() && !is_anonymous_text_block(child)) {
    tool::string name = tag_name(child->tag_id());
    tool::string upper;
    for (char c : name) upper.append(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    tool::debug_printf(0, 1, "<%s> element is not expected in <table>\n", upper.is_empty() ? "_UNKNOWN" : upper.c_str());
  }
  return block_layout_data::append_flow_child(v, table, child);
}

bool table_layout_data::child_element_at(view* v, element& owner, gool::point p, element*& hit, gool::point& at) {
  (void)owner;
  hit = nullptr;
  // The flow stands in vertical order: the first child whose border box
  // ends below the point holds it, if any does.
  int32_t low = 0, high = flow.length();
  auto bottom_of = [&](element* c) {
    const layout_data* d = c->layout_record();
    return layout_add(layout_add(d->content_y, value_or_zero(d->content_height)),
                      d->padding_outside[side_bottom] + d->border[side_bottom]);
  };
  if (children_unordered) {
    low = 0;
  } else {
    while (low < high) {
      const int32_t mid = (low + high) / 2;
      if (bottom_of(flow[mid].ptr()) <= p.y)
        low = mid + 1;
      else
        high = mid;
    }
  }
  for (int32_t i = low; i < flow.length(); ++i) {
    element* c = flow[i].ptr();
    if (is_display_none(v, c) || !c->is_visible(v)) continue;
    const layout_data* d = c->layout_record();
    const gool::point local(p.x - d->content_x, p.y - d->content_y);
    if (!c->border_box(v, element::space_self).contains(local)) {
      if (!children_unordered && d->content_y > p.y) break;
      continue;
    }
    hit = c;
    at = local;
    return true;
  }
  return true;
}

bool table_layout_data::position_at(view* v, element& table, gool::point p, bookmark& out) const {
  const int32_t right = value_or_zero(content_width);
  if (right > 1) {
    const gool::point inside(std::clamp(p.x, 1, right - 1), p.y);
    if (inside.x != p.x) {
      // `p` is in content space; the walk takes the point as the box shows it.
      const gool::point scrolled = table.scroll_offset();
      out = table.bookmark_at(v, gool::point(inside.x - scrolled.x, inside.y - scrolled.y));
      return true;
    }
  }
  element* hit = nullptr;
  gool::point at;
  if (!const_cast<table_layout_data*>(this)->child_element_at(v, table, p, hit, at) || !hit || !hit->is_table_body())
    return false;
  const table_body_data* d = body_data(hit);
  return d && d->position_at(v, *hit, at, out);
}

// ---------------------------------------------------------------------------
// The row group's record

table_layout_data* table_body_data::table_record() const { return table_data(table.ptr()); }

int32_t table_body_data::column_count() const {
  const table_layout_data* t = table_record();
  return t ? t->columns.length() : 0;
}

const table_cell* table_body_data::origin_at(int32_t row, int32_t column) const {
  if (row < 0 || row >= rows.length() || column < 0 || column >= rows[row].cells.length()) return nullptr;
  const table_cell& c = rows[row].cells[column];
  return c.is_origin() ? &c : nullptr;
}

int32_t table_body_data::first_row_below(int32_t y) const {
  int32_t low = 0, high = rows.length();
  while (low < high) {
    const int32_t mid = (low + high) / 2;
    if (layout_add(rows[mid].y, rows[mid].extent) < y)
      low = mid + 1;
    else
      high = mid;
  }
  return low < rows.length() ? low : -1;
}

element* table_body_data::cell_covering(int32_t row, int32_t column, int32_t& first_row, int32_t& last_row,
                                        int32_t& first_column, int32_t& last_column) const {
  if (row < 0 || column < 0 || row >= rows.length()) return nullptr;
  for (int32_t r = row; r >= 0; --r) {
    const int32_t from = std::min(column, rows[r].cells.length() - 1);
    for (int32_t c = from; c >= 0; --c) {
      const table_cell* cell = origin_at(r, c);
      if (!cell) continue;
      const int64_t rs = cell_rowspan(cell->el->attributes), cs = cell_colspan(cell->el->attributes);
      if (r + rs - 1 >= row && c + cs - 1 >= column) {
        first_row = r;
        last_row = int32_t(std::min<int64_t>(r + rs - 1, rows.length() - 1));
        first_column = c;
        last_column = c + int32_t(cs) - 1;
        return cell->el.ptr();
      }
    }
  }
  return nullptr;
}

table_body_data::~table_body_data() { forget_unsettled_rows(); }

void table_body_data::forget_unsettled_rows() {
  deferral_ok = false;
  if (unsettled_rows <= 0) return;
  for (table_row& r : rows) r.columns_pass = columns_pass;
  unsettled_rows = 0;
  --unsettled_row_groups;
}

void table_body_data::reset() {
  forget_unsettled_rows();
  for (int32_t i = rows.length() - 1; i >= 0; --i)
    if (rows[i].el) rows[i].el->clear_owner();
  rows.release();
  // A reset record measures nothing more: the table's columns stay as they are.
  table = nullptr;
  layout_data::reset();
}

void table_body_data::drop_intrinsics() {
  wants_stale = cells_stale = true;
  forget_unsettled_rows();
  layout_data::drop_intrinsics();
  // The columns are the table's: measuring them again starts at the table.
  if (table_layout_data* t = table_record()) t->drop_intrinsics();
}

namespace {

// Places a cell at (n, column) with its spans, growing the columns and the
// rows; spans are cut so the group keeps within the position limit.
void place_cell(table_body_data& d, table_layout_data* t, int32_t n, int32_t column, element* cell, int32_t rowspan,
                int32_t colspan) {
  const int64_t limit = table_position_limit();
  const int64_t columns_now = t ? t->columns.length() : 0;
  // Columns first: no more than the limit allows with the rows there are.
  // A span that keeps the product within the limit is left as it is, with
  // no division (the usual cell).
  const int64_t rows_at_least = std::max<int64_t>(d.rows.length(), int64_t(n) + 1);
  if ((int64_t(column) + colspan) * rows_at_least > limit) {
    const int64_t column_room = std::max<int64_t>(limit / rows_at_least - column, 1);
    colspan = int32_t(std::min<int64_t>(colspan, column_room));
  }
  const int64_t columns_needed = std::max<int64_t>(columns_now, int64_t(column) + colspan);
  if (std::max<int64_t>(columns_needed, 1) * (int64_t(n) + rowspan) > limit) {
    const int64_t row_room = std::max<int64_t>(limit / std::max<int64_t>(columns_needed, 1) - n, 1);
    rowspan = int32_t(std::min<int64_t>(rowspan, row_room));
  }
  if (t) t->ensure_columns(int32_t(columns_needed));
  const int32_t width = int32_t(column) + colspan;
  while (d.rows.length() < n + rowspan) d.rows.push(table_row());
  for (int32_t r = n; r < n + rowspan; ++r) {
    tool::array<table_cell>& cells = d.rows[r].cells;
    while (cells.length() < column) cells.push(table_cell());
    for (int32_t c = column; c < width; ++c) {
      // Positions past the row's end are appended (the usual cell) and
      // filled in place; others start afresh.
      if (c < cells.length())
        cells[c] = table_cell();
      else if (!cells.size(c + 1))
        break;
      table_cell& slot = cells[c];
      slot.first_column = column;
      slot.last_column = width - 1;
      slot.first_row = n;
      slot.last_row = n + rowspan - 1;
      slot.spanned = r != n || c != column;
      slot.el = cell;
    }
  }
  cell->flow_index = column;
}

bool position_is_free(const table_row& r, int32_t column) {
  return column >= r.cells.length() || (!r.cells[column].el && !r.cells[column].spanned);
}

void build_row_cells(view* v, table_body_data& d, element* row, int32_t n) {
  table_layout_data* t = d.table_record();
  if (const auto* rd = dynamic_cast<const table_row_data*>(row->layout_record()); rd && !rd->cells.is_empty()) {
    int32_t column = 0;
    for (const auto& cell : rd->cells) {
      (void)cell->used_style_of(v);
      while (!position_is_free(d.rows[n], column)) ++column;
      place_cell(d, t, n, column, cell.ptr(), cell_rowspan(cell->attributes), cell_colspan(cell->attributes));
      column = cell->flow_index + 1;
    }
    return;
  }
  // Room for one position per cell element at once rather than growing
  // cell by cell (spans add positions beyond it as they need). The row's
  // children are walked as they stand: a cell's next element sibling would
  // be looked up through its index each time.
  int32_t cells = 0;
  for (const auto& child : row->children) cells += child->is_element() ? 1 : 0;
  (void)d.rows[n].cells.reserve(cells);
  int32_t column = 0;
  for (const auto& child : row->children) {
    if (!child->is_element()) continue;
    element* cell = static_cast<element*>(child.ptr());
    (void)cell->used_style_of(v);
    while (!position_is_free(d.rows[n], column)) ++column;
    // Most cells carry no attribute: no span to look up.
    const bool plain = cell->attributes.is_empty();
    place_cell(d, t, n, column, cell, plain ? 1 : cell_rowspan(cell->attributes),
               plain ? 1 : cell_colspan(cell->attributes));
    column = cell->flow_index + 1;
  }
}

// A cell already in an anonymous row of the group `d` (a row it took
// when it gathered the cells before this one).
bool in_anonymous_row(const table_body_data& d, element* cell) {
  element* row = cell->layout_parent();
  if (!row || row == cell->parent_element() || !(row->flags & EF_MANAGED_CHILDREN)) return false;
  const int32_t at = row->flow_index;
  if (at < 0 || at >= d.rows.length() || d.rows[at].el.ptr() != row) return false;
  const auto* rd = dynamic_cast<const table_row_data*>(row->layout_record());
  if (!rd) return false;
  for (const auto& c : rd->cells)
    if (c.ptr() == cell) return true;
  return false;
}

// An anonymous row around `cell` and the cells that follow it among its
// siblings (white space and hidden elements between them left out), up to
// the first sibling that is no cell.
tool::handle<element> anonymous_row_from(view* v, element* cell) {
  static const int32_t row_tag = tag_id("tr", 2);
  tool::handle<element> row = element::create_synthetic(row_tag);
  setup_table_row(row.ptr());
  auto* rd = static_cast<table_row_data*>(row->layout_record());
  for (node* n = cell; n; n = n->next_sibling()) {
    if (!n->is_element()) {
      if (n->is_blank() || n->is_comment()) continue;
      break;
    }
    element* e = static_cast<element*>(n);
    if (is_display_none(v, e)) continue;
    if (!is_cell_child(v, e)) break;
    rd->cells.push(tool::handle<element>(e));
    e->set_owner(row.ptr());
  }
  return row;
}

}  // namespace

bool table_body_data::append_stray_cell(view* v, element* body, element* cell) {
  if (in_anonymous_row(*this, cell)) return true;
  tool::handle<element> row = anonymous_row_from(v, cell);
  return append_flow_child(v, body, row.ptr());
}

bool table_body_data::append_flow_child(view* v, element* body, element* row) {
  if (!row) return false;
  (void)row->used_style_of(v);
  int32_t n = rows.length();
  while (n > 0 && !rows[n - 1].el) --n;
  forget_unsettled_rows();
  if (n == rows.length()) rows.push(table_row());
  table_row& r = rows[n];
  r.columns_pass = columns_pass;
  r.el = row;
  if (!row->parent_element()) row->node::set_parent(body, row->node_index());
  row->set_owner(body);
  row->flow_index = n;
  html::ensure_layout(v, row);
  build_row_cells(v, *this, row, n);
  wants_stale = cells_stale = true;
  layout_data::drop_intrinsics();
  return true;
}

element* table_body_data::next_in_flow(element* child) {
  if (!child) return nullptr;
  for (int32_t i = child->flow_index + 1; i >= 1 && i < rows.length(); ++i)
    if (rows[i].el) return rows[i].el.ptr();
  return nullptr;
}

element* table_body_data::prev_in_flow(element* child) {
  if (!child) return nullptr;
  for (int32_t i = std::min(child->flow_index, rows.length()) - 1; i >= 0; --i)
    if (rows[i].el) return rows[i].el.ptr();
  return nullptr;
}

bool table_body_data::child_element_at(view* v, element& owner, gool::point p, element*& hit, gool::point& at) {
  hit = table_body_element_at(v, &owner, p, table_hit::exact);
  if (!hit) return true;
  // The point in the hit element's own space: a cell counts from its row.
  int32_t x = p.x, y = p.y;
  for (element* e = hit; e && e != &owner; e = e->layout_parent()) {
    x -= e->layout_record()->content_x;
    y -= e->layout_record()->content_y;
  }
  at = gool::point(x, y);
  return true;
}

bool table_body_data::position_at(view* v, element& body, gool::point p, bookmark& out) const {
  element* cell = table_body_element_at(v, &body, p, table_hit::nearest);
  if (!cell) return false;
  int32_t x = p.x, y = p.y;
  for (element* e = cell; e && e != &body; e = e->layout_parent()) {
    x -= e->layout_record()->content_x;
    y -= e->layout_record()->content_y;
  }
  const gool::point scrolled = cell->scroll_offset();
  out = cell->bookmark_at(v, gool::point(x - scrolled.x, y - scrolled.y));
  return true;
}

bool table_body_data::grid_size(int32_t& row_count, int32_t& columns) const {
  row_count = rows.length();
  columns = column_count();
  return true;
}

element* table_body_data::cell_at(int32_t row, int32_t column) const {
  const table_cell* c = origin_at(row, column);
  return c ? c->el.ptr() : nullptr;
}

bool table_body_data::cell_position(const element& owner, const node& n, int32_t& first_row, int32_t& last_row,
                                    int32_t& first_column, int32_t& last_column) const {
  const node* at = &n;
  const element* cell = nullptr;
  // The nearest element whose layout parent's layout parent is the group.
  for (; at; at = at->layout_parent()) {
    if (!at->is_element()) continue;
    const element* row = at->layout_parent();
    if (row && row->layout_parent() == &owner && row->is_table_row()) {
      cell = static_cast<const element*>(at);
      break;
    }
  }
  if (!cell) return false;
  const element* row = cell->layout_parent();
  const int32_t r = row->flow_index, c = cell->flow_index;
  if (cell_at(r, c) != cell) return false;
  first_row = r;
  last_row = r + cell_rowspan(cell->attributes) - 1;
  first_column = c;
  last_column = c + cell_colspan(cell->attributes) - 1;
  return true;
}

// ---------------------------------------------------------------------------
// The row's record

element* table_row_data::style_share_candidate(element& row, element& cell) {
  element* group = row.layout_parent();
  table_body_data* d = body_data(group);
  if (!d || row.flow_index <= 0) return nullptr;
  element* above = row.prev_element_sibling();
  if (!above || above->tag_id() != row.tag_id() || above->layout_kind() != row.layout_kind()) return nullptr;
  if (above->used_style.is_null() || above->used_style.ptr() == style::null_style() ||
      above->used_style->private_flag)
    return nullptr;
  for (const element* e : {static_cast<const element*>(&row), static_cast<const element*>(above)})
    if (e->rare().runtime_style || e->rare().animations || e->behaviors) return nullptr;
  if (!(above->state == row.state) || (above->flags & EF_NO_STYLE_SHARING) || above->attributes.differs(row.attributes)) return nullptr;
  // A rule that tested the row's place among its siblings (`tr:first-child
  // td`, `tr + tr td`) marked it while matching the cells above: equal rows
  // may still style their cells apart.
  if ((above->restyle_flags | row.restyle_flags) & RF_STRUCTURE_DEPENDENT) return nullptr;
  return d->cell_at(row.flow_index - 1, cell.flow_index >= 0 ? cell.flow_index : cell.element_index());
}

// ---------------------------------------------------------------------------
// Set-up

void setup_table(element* el, bool fixed) {
  const element::layout_class to = fixed ? element::layout_class::table_fixed : element::layout_class::table;
  if (el->get_layout_class() == to && table_data(el)) return;
  el->flags |= EF_LAYOUT_VALID;
  if (!el->is_document() && el->get_layout_class() != to) el->retype(to);
  el->set_new_layout_record(new table_layout_data());
}

void setup_table_row(element* el) {
  if (el->get_layout_class() == element::layout_class::table_row &&
      dynamic_cast<table_row_data*>(el->layout_record()))
    return;
  el->flags |= EF_LAYOUT_VALID;
  if (el->get_layout_class() != element::layout_class::table_row) el->retype(element::layout_class::table_row);
  el->set_new_layout_record(new table_row_data());
  el->layout_record()->measured = 1;
}

void setup_table_body(view* v, element* el) {
  if (el->get_layout_class() == element::layout_class::table_body && body_data(el)) return;
  el->flags |= EF_LAYOUT_VALID;
  if (el->get_layout_class() != element::layout_class::table_body) el->retype(element::layout_class::table_body);
  table_body_data* d = new table_body_data();
  el->set_new_layout_record(d);
  // The columns are those of the table up the layout parents; the first
  // ancestor with a layout of its own decides (set up first when it is not).
  for (element* up = el->layout_parent(); up; up = up->layout_parent()) {
    if (!up->is_table() && (up->flags & EF_IN_LAYOUT_SETUP) == 0 &&
        (up->layout_record() == layout_data::empty_instance() || !up->layout_record()->measured))
      html::ensure_layout(v, up);
    if (up->is_table()) d->table = up;
    if (up->is_table() || up->has_own_layout()) break;
  }
}

namespace {

// Rows at the end that only spans made go; spans are cut to the last row.
void trim_span_rows(table_body_data& d) {
  int32_t n = d.rows.length();
  while (n > 0 && !d.rows[n - 1].el) --n;
  if (n == d.rows.length()) return;
  d.rows.size(n);
  for (table_row& r : d.rows)
    for (table_cell& c : r.cells)
      if (c.el) {
        c.last_row = std::min(c.last_row, n - 1);
        c.first_row = std::max(c.first_row, 0);
      }
}

}  // namespace

void build_table_body(view* v, element* el) {
  // An anonymous group holds rows that are not its children: its grid is
  // built by its table and kept.
  if ((el->flags & EF_MANAGED_CHILDREN) && el->children.is_empty() && body_data(el)) return;
  // Bare rows of the table that joined this group stay in it.
  tool::array<tool::handle<element>> adopted;
  if (table_body_data* old = body_data(el)) {
    for (const table_row& r : old->rows)
      if (r.el && r.el->parent_element() != el) adopted.push(r.el);
    old->reset();
  }
  el->set_layout_record(nullptr);
  setup_table_body(v, el);
  table_body_data* d = body_data(el);
  if (!d) return;
  tool::array<tool::handle<node>> nodes;
  el->collect_layout_children(v, nodes);
  for (const auto& n : nodes) {
    if (!n->is_element()) continue;
    element* row = static_cast<element*>(n.ptr());
    if (is_display_none(v, row) && !row->is_table_row()) continue;
    if (is_cell_child(v, row))
      d->append_stray_cell(v, el, row);
    else
      d->append_flow_child(v, el, row);
  }
  for (const auto& row : adopted)
    if (row->parent_element() && row->parent_element() == d->table.ptr()) d->append_flow_child(v, el, row.ptr());
  trim_span_rows(*d);
  d->measured = 1;
}

element* table_of_body(const element* body) {
  const auto* d = body ? dynamic_cast<const table_body_data*>(body->layout_record()) : nullptr;
  if (d && d->table) return d->table.ptr();
  // A group whose layout was dropped stands in its parent table still.
  return parent_table(body);
}

void table_body_scrollbar_changed(view* v, element* body) {
  element* table = table_of_body(body);
  if (!table || !v) return;
  v->invalidate_intrinsics(table);
  table->request_update(v, UPDATE_RELAYOUT);
}

bool is_fixed_table(const element* el) {
  if (!el) return false;
  if (el->is_table_body()) {
    const table_body_data* d = dynamic_cast<const table_body_data*>(el->layout_record());
    el = d ? d->table.ptr() : nullptr;
    if (!el) return false;
  }
  return el->get_layout_class() == element::layout_class::table_fixed;
}

// ---------------------------------------------------------------------------
// Collapsed borders

namespace {

// How a border style fares against another of the same width: the higher
// rank wins. Styles of the engine's own (glow, hatches) rank lowest.
int32_t border_style_rank(int32_t code) {
  switch (code) {
    case 4: return 8;  // double
    case 1: return 7;  // solid
    case 3: return 6;  // dashed
    case 2: return 5;  // dotted
    case 6: return 4;  // ridge
    case 8: return 3;  // outset
    case 5: return 2;  // groove
    case 7: return 1;  // inset
    default: return 0;
  }
}

// The borders meeting on one edge, offered in the order that breaks the
// last ties: cells before rows, row groups and the table, and of two of a
// kind the one to the left or above first.
struct border_contest {
  collapsed_border best;
  bool hidden = false;

  void offer(view* v, element* el, int32_t side) {
    if (!el || hidden) return;
    const style* s = style_of(v, el);
    if (!s || s->is_null()) return;
    const int32_t code = s->box.border_style[side];
    if (code == border_style_hidden) {
      hidden = true;
      best = collapsed_border();
      best.style = border_style_hidden;
      return;
    }
    if (code == style_unset || code == border_style_none) return;
    const length_spec& l = s->box.border_width[side];
    const bool horizontal = side == side_left || side == side_right;
    const int32_t width = std::max(
        0, length_pixels(v, el, l.is_set() ? l : length_spec(LU_KEYWORD, LK_MEDIUM), 0, 0, horizontal));
    if (width == 0) return;
    if (best.style != border_style_none &&
        (width < best.width || (width == best.width && border_style_rank(code) <= border_style_rank(best.style))))
      return;
    best.width = width;
    best.style = code;
    const color_value& c = s->box.border_color[side];
    const color_value& text = s->character.color;
    if (!c.is_undefined() && !c.is_inherit())
      best.color = c.to_argb();
    else if (!text.is_undefined() && !text.is_inherit())
      best.color = text.to_argb();
    else
      best.color = gool::argb(0, 0, 0, 255);
  }
};

// A COL or COLGROUP of a table and the grid columns it covers.
struct column_box {
  element* el = nullptr;
  int32_t first = 0, last = -1;
  bool group = false;
};

// The table's columns and column groups in document order: its COL
// children and its COLGROUPs with the COLs inside them (a COLGROUP without
// COLs covers its own span). They stand before the rows, so the walk stops
// at the first child of another kind; columns past the grid's are left out.
void column_boxes(element* table, int32_t columns, tool::array<column_box>& out) {
  static const int32_t col_tag = tag_id("col", 3), colgroup_tag = tag_id("colgroup", 8);
  int32_t next = 0;
  for (element* c = table->first_element_child(); c && next < columns; c = c->next_element_sibling()) {
    const int32_t tag = c->tag_id();
    if (tag == caption_tag()) continue;
    if (tag == col_tag) {
      const int32_t span = std::min(column_span(c->attributes), columns - next);
      out.push(column_box{c, next, next + span - 1, false});
      next += span;
    } else if (tag == colgroup_tag) {
      const int32_t group = out.length();
      out.push(column_box{c, next, next, true});
      bool has_cols = false;
      for (element* k = c->first_element_child(); k && next < columns; k = k->next_element_sibling()) {
        if (k->tag_id() != col_tag) continue;
        const int32_t span = std::min(column_span(k->attributes), columns - next);
        out.push(column_box{k, next, next + span - 1, false});
        next += span;
        has_cols = true;
      }
      if (!has_cols) next += std::min(column_span(c->attributes), columns - next);
      out[group].last = next - 1;
    } else {
      break;
    }
  }
}

// The column (or column group) covering grid column `column`; null when none.
element* column_at(const tool::array<column_box>& boxes, int32_t column, bool group) {
  for (const column_box& b : boxes)
    if (b.group == group && b.first <= column && column <= b.last) return b.el;
  return nullptr;
}

element* covering(const table_body_data& d, int32_t row, int32_t column) {
  if (row < 0 || row >= d.rows.length() || column < 0 || column >= d.rows[row].cells.length()) return nullptr;
  return d.rows[row].cells[column].el.ptr();
}

element* row_el(const table_body_data& d, int32_t row) {
  return row >= 0 && row < d.rows.length() ? d.rows[row].el.ptr() : nullptr;
}

// The row group beside `body` in the table's flow (`step` -1 above, +1
// below) that holds rows; null at the table's edge.
element* neighbour_group(const table_layout_data& t, element* body, int32_t step) {
  int32_t at = -1;
  for (int32_t i = 0; i < t.flow.length(); ++i)
    if (t.flow[i].ptr() == body) at = i;
  if (at < 0) return nullptr;
  for (int32_t i = at + step; i >= 0 && i < t.flow.length(); i += step) {
    element* g = t.flow[i].ptr();
    const table_body_data* gd = g && g->is_table_body() ? body_data(g) : nullptr;
    if (gd && !gd->rows.is_empty()) return g;
  }
  return nullptr;
}

// The grid a cell stands in: its row group's record, its table and its
// first row and column.
struct cell_place {
  element* body = nullptr;
  table_body_data* grid = nullptr;
  element* table = nullptr;
  table_layout_data* table_record = nullptr;
  const table_cell* slot = nullptr;
};

bool place_of_cell(view* v, element* cell, cell_place& out) {
  element* row = cell->layout_parent();
  if (!row || !row->is_table_row()) return false;
  out.body = row->layout_parent();
  out.grid = out.body && out.body->is_table_body() ? body_data(out.body) : nullptr;
  if (!out.grid) return false;
  out.table = out.grid->table.ptr();
  out.table_record = table_data(out.table);
  if (!out.table_record || !collapses(v, out.table)) return false;
  out.slot = out.grid->origin_at(row->flow_index, cell->flow_index);
  return out.slot && out.slot->el.ptr() == cell;
}

// Columns, then column groups, offer their sides on the vertical grid line
// between columns `before` and `before + 1` (-1 and the column count at the
// table's edges); an element spanning both columns has no side there.
void offer_columns(view* v, border_contest& k, const tool::array<column_box>& boxes, int32_t before) {
  for (bool group : {false, true}) {
    element* left = column_at(boxes, before, group);
    element* right = column_at(boxes, before + 1, group);
    if (left == right) continue;
    k.offer(v, left, side_right);
    k.offer(v, right, side_left);
  }
}

collapsed_border resolve_side(view* v, const cell_place& p, element* cell, int32_t side) {
  const table_body_data& d = *p.grid;
  const table_cell& c = *p.slot;
  border_contest k;
  const int32_t columns = p.table_record->columns.length();
  tool::array<column_box> boxes;
  column_boxes(p.table, columns, boxes);
  if (side == side_left || side == side_right) {
    const bool left = side == side_left;
    const int32_t beside = left ? c.first_column - 1 : c.last_column + 1;
    element* other = covering(d, c.first_row, beside);
    const int32_t facing = left ? side_right : side_left;
    if (left) k.offer(v, other, facing);
    k.offer(v, cell, side);
    if (!left) k.offer(v, other, facing);
    const bool table_edge = !other && (left ? beside < 0 : beside >= columns);
    if (table_edge) {
      for (int32_t r = c.first_row; r <= c.last_row; ++r) k.offer(v, row_el(d, r), side);
      k.offer(v, p.body, side);
    }
    offer_columns(v, k, boxes, left ? beside : c.last_column);
    if (table_edge) k.offer(v, p.table, side);
    return k.best;
  }
  const bool top = side == side_top;
  const int32_t facing = top ? side_bottom : side_top;
  // The row across the edge: in this group, else in the group beside.
  element* group = p.body;
  const table_body_data* gd = &d;
  int32_t across = top ? c.first_row - 1 : c.last_row + 1;
  if (across < 0 || across >= d.rows.length()) {
    group = neighbour_group(*p.table_record, p.body, top ? -1 : 1);
    gd = group ? body_data(group) : nullptr;
    across = gd ? (top ? gd->rows.length() - 1 : 0) : -1;
  }
  element* other = gd ? covering(*gd, across, c.first_column) : nullptr;
  element* own_row = row_el(d, top ? c.first_row : c.last_row);
  element* other_row = gd ? row_el(*gd, across) : nullptr;
  if (top) {
    k.offer(v, other, facing);
    k.offer(v, cell, side);
    k.offer(v, other_row, facing);
    k.offer(v, own_row, side);
  } else {
    k.offer(v, cell, side);
    k.offer(v, other, facing);
    k.offer(v, own_row, side);
    k.offer(v, other_row, facing);
  }
  if (group != p.body) {
    if (top) k.offer(v, group, facing);
    k.offer(v, p.body, side);
    if (!top) k.offer(v, group, facing);
  }
  if (!gd) {
    // The table's top or bottom edge: the column and its group meet it.
    k.offer(v, column_at(boxes, c.first_column, false), side);
    k.offer(v, column_at(boxes, c.first_column, true), side);
    k.offer(v, p.table, side);
  }
  return k.best;
}

}  // namespace

bool collapsed_cell_borders(view* v, element* cell, collapsed_border out[4]) {
  cell_place p;
  if (!cell || !place_of_cell(v, cell, p)) return false;
  for (int32_t side = 0; side < 4; ++side) {
    out[side] = resolve_side(v, p, cell, side);
    // A collapsed inset border is drawn as a ridge and an outset one as a
    // groove: the bevel of one box would shade across its neighbour's.
    // The style's rank in the contest stays its own.
    if (out[side].style == 7) out[side].style = 6;
    else if (out[side].style == 8) out[side].style = 5;
  }
  return true;
}

bool borders_drawn_by_cells(view* v, element* el) {
  if (!el) return false;
  if (el->is_table()) return collapses(v, el);
  element* body = el->is_table_row() ? el->layout_parent() : el;
  if (!body || !body->is_table_body()) return false;
  element* table = table_of_body(body);
  return table && collapses(v, table);
}

// ---------------------------------------------------------------------------
// Measurement and column distribution

void collapse_table_paddings(view* v, element* table, bool horizontal) {
  if (!collapses(v, table)) return;
  layout_data* d = table->layout_record();
  if (d == layout_data::empty_instance()) return;
  const int32_t first = horizontal ? side_left : side_top, second = horizontal ? side_right : side_bottom;
  // The table's border is the widest collapsed border along each edge of
  // its cells (its own among the candidates); a table without cells keeps
  // its own.
  if (const table_layout_data* t = table_data(table)) {
    int32_t widths[2] = {0, 0};
    bool any = false;
    const int32_t sides[2] = {first, second};
    auto edge = [&](element* cell, int32_t i) {
      collapsed_border b[4];
      if (!cell || !collapsed_cell_borders(v, cell, b)) return;
      any = true;
      widths[i] = std::max(widths[i], b[sides[i]].width);
    };
    element* first_group = nullptr;
    element* last_group = nullptr;
    for (const auto& child : t->flow) {
      const table_body_data* g = child->is_table_body() ? body_data(child.ptr()) : nullptr;
      if (!g || g->rows.is_empty()) continue;
      if (!first_group) first_group = child.ptr();
      last_group = child.ptr();
      if (!horizontal) continue;
      for (const table_row& r : g->rows) {
        if (r.cells.is_empty()) continue;
        edge(r.cells[0].el.ptr(), 0);
        edge(r.cells.last().el.ptr(), 1);
      }
    }
    if (!horizontal && first_group) {
      for (const table_cell& c : body_data(first_group)->rows[0].cells) edge(c.el.ptr(), 0);
      for (const table_cell& c : body_data(last_group)->rows.last().cells) edge(c.el.ptr(), 1);
    }
    if (any) {
      for (int32_t i = 0; i < 2; ++i) {
        d->border[sides[i]] = int16_t(std::min(widths[i], 32767));
        d->inner_border[sides[i]] = 0;
      }
    }
  }
  // The cells' borders stand half outside the grid: a border of 5 gives
  // -2 before the content and -3 after it.
  d->padding_outside[first] = int16_t(-half_down(d->border[first]));
  d->padding_outside[second] = int16_t(-half_up(d->border[second]));
}

void collapse_cell_borders(view* v, element* cell, bool horizontal) {
  layout_data* d = cell->layout_record();
  collapsed_border b[4];
  if (d == layout_data::empty_instance() || !collapsed_cell_borders(v, cell, b)) return;
  const int32_t first = horizontal ? side_left : side_top, second = horizontal ? side_right : side_bottom;
  for (int32_t side : {first, second}) {
    d->border[side] = int16_t(std::min(b[side].width, 32767));
    d->inner_border[side] = 0;
  }
}

void table_intrinsic_widths(view* v, element* table) {
  table_layout_data* d = table_data(table);
  if (!d) return;
  d->left_inset = d->right_inset = 0;
  int32_t widest_min = 0, widest_max = 0;
  for (const auto& child : d->flow) {
    const layout_data* cd = child->layout_record();
    auto inset = [&](int32_t side) {
      return layout_add(layout_value(cd->margin[side]),
                        cd->border[side] + cd->inner_border[side] + cd->padding_outside[side] + cd->padding_inside[side]);
    };
    // A row group's vertical bar takes room beside its columns.
    int32_t bar = 0;
    if (scroll_ctx* sc = scroll_ctx::of(child.ptr(), false); sc && sc->vscrollbar()) bar = sc->room(v, *child).width;
    const bool bar_left = bar && is_rtl(v, child.ptr());
    d->left_inset = std::max(d->left_inset, layout_add(inset(side_left), bar_left ? bar : 0));
    d->right_inset = std::max(d->right_inset, layout_add(inset(side_right), bar_left ? 0 : bar));
    if (child->is_table_body()) {
      widest_min = std::max(widest_min, value_or_zero(cd->min_content_width));
      widest_max = std::max(widest_max, value_or_zero(cd->max_content_width));
    }
  }
  // Every group reports the columns of the whole table; the last measured
  // saw them all.
  d->min_content_width = std::max(value_or_zero(d->min_content_width), widest_min);
  d->max_content_width = std::max({value_or_zero(d->max_content_width), widest_max, d->min_content_width});
}

void share_table_height(view* v, element* table, int32_t area) {
  table_layout_data* d = table_data(table);
  if (!d) return;
  tool::handle<layout_data> hold(d);
  // The row groups, each with the height the table stacked it at (its
  // rows', or its own when larger) and how much it was grown beyond that.
  struct group {
    element* el;
    int32_t rows, grown;
  };
  tool::array<group> groups;
  int64_t rows_sum = 0, grown_sum = 0;
  const int32_t width = std::max(0, value_or_zero(d->content_width) - inner_width_extras(d));
  for (const auto& handle : d->flow) {
    element* c = handle.ptr();
    if (c->layout_kind() != 12 || is_display_none(v, c) || is_out_of_flow(v, c)) continue;
    const layout_data* cd = c->layout_record();
    const int32_t own = specified_height(v, c, width, 0);
    const int32_t rows = std::max(value_or_zero(cd->height_for_last_width), own == unset ? 0 : own);
    const int32_t grown = std::max(0, value_or_zero(cd->content_height) - rows);
    groups.push(group{c, rows, grown});
    rows_sum += rows;
    grown_sum += grown;
  }
  if (groups.is_empty()) return;
  // The content as the width pass stacked it, less what earlier calls grew.
  const int64_t laid = int64_t(value_or_zero(d->height_for_last_width)) - inner_height_extras(d);
  const int64_t extra = std::clamp<int64_t>(int64_t(area) - laid, 0, layout_limit);
  if (extra == 0 && grown_sum == 0) return;
  // Each group takes its part in proportion to its rows' height (equal
  // parts when all are empty), the last what is left; the children after
  // a group move down by what it grew since the last call.
  int64_t left = extra;
  int32_t moved = 0;
  int32_t next = 0;
  for (int32_t i = 0; i < groups.length(); ++i) {
    const group& g = groups[i];
    int64_t share = rows_sum > 0 ? extra * g.rows / rows_sum : extra / groups.length();
    if (i == groups.length() - 1) share = left;
    left -= share;
    // Everything in the flow before this group moves by what came before.
    for (; next < d->flow.length() && d->flow[next].ptr() != g.el; ++next)
      if (moved) d->flow[next]->layout_record()->content_y += moved;
    layout_data* cd = g.el->layout_record();
    if (moved) cd->content_y += moved;
    ++next;
    if (share != g.grown) (void)set_height(v, g.el, g.rows + int32_t(share));
    moved += int32_t(share) - g.grown;
  }
  for (; moved && next < d->flow.length(); ++next) d->flow[next]->layout_record()->content_y += moved;
}

void distribute_table_columns(view* v, element* table, int32_t width) {
  table_layout_data* d = table_data(table);
  if (!d) return;
  if (d->min_content_width == unset) compute_intrinsic_widths(v, table);
  const int32_t count = d->columns.length();
  if (count == 0) return;
  const style* s = style_of(v, table);
  const bool auto_width = !s || s->is_null() || s->box.width.is_auto();
  const int32_t content = std::max(0, width - inner_width_extras(d));
  const bool fits = auto_width && content >= value_or_zero(d->max_content_width);
  const int32_t sx = border_spacing_x(v, table);
  int64_t sum_max = 0;
  for (const table_column& c : d->columns) sum_max += value_or_zero(c.max);
  if (sum_max == 0) sum_max = 1;
  const bool fixed = table->get_layout_class() == element::layout_class::table_fixed;
  spring_list solver;
  solver.init(count);
  for (table_column& c : d->columns) {
    c.width = c.x = 0;
    if (fixed) {
      solver.add(value_or_zero(c.min), unset, value_or_zero(c.weight));
    } else {
      const int32_t base = value_or_zero(fits ? c.max : c.min);
      const int32_t weight = value_or_zero(c.weight) != 0
                                 ? int32_t(std::min<int64_t>(int64_t(c.weight) * 100, INT32_MAX / 2))
                                 : int32_t(int64_t(value_or_zero(c.max)) * 100 / sum_max);
      solver.add(base, unset, weight);
    }
  }
  const int64_t space = int64_t(std::max(content, value_or_zero(d->min_content_width))) - int64_t(count - 1) * sx -
                        d->left_inset - d->right_inset;
  solver.distribute(int32_t(std::clamp<int64_t>(space, 0, layout_limit)), spring_list::star_mode::off);
  const bool rtl = is_rtl(v, table);
  int32_t x = rtl ? content : 0;
  for (int32_t i = 0; i < count; ++i) {
    table_column& c = d->columns[i];
    c.width = solver.value(i);
    if (rtl) {
      x = layout_add(x, -c.width);
      c.x = x;
      x = layout_add(x, -sx);
    } else {
      c.x = x;
      x = layout_add(x, layout_add(c.width, sx));
    }
  }
}

namespace {

// Which rows a group measures for its columns: all from the first shown,
// or in a fixed table's TBODY only that one.
bool measures_first_row_only(element* body) { return is_fixed_table(body) && body->tag_id() == TAG_TBODY; }

// Marks which rows a pass leaves out, each row's style read once: styles
// do not change during a pass, and the pass asks per row and per spanned
// row several times. Answers the first shown row (-1 when none) and the
// count of shown rows.
int32_t mark_skipped_rows(view* v, table_body_data& d, int32_t* shown = nullptr) {
  int32_t first = -1, count = 0;
  for (int32_t i = 0; i < d.rows.length(); ++i) {
    table_row& r = d.rows[i];
    r.skipped = row_is_skipped(v, r) ? 1 : 0;
    if (r.skipped) continue;
    if (first < 0) first = i;
    ++count;
  }
  if (shown) *shown = count;
  return first;
}

// Whether a length converts without the size of the box it sits in.
bool is_absolute_unit(int32_t unit) {
  constexpr uint32_t absolute = 1u << LU_NONE | 1u << LU_EM | 1u << LU_EX | 1u << LU_KEYWORD | 1u << LU_PX |
                                1u << LU_IN | 1u << LU_CM | 1u << LU_MM | 1u << LU_PT | 1u << LU_PC | 1u << LU_DIP |
                                1u << LU_NUMBER | 1u << LU_REM | 1u << LU_PPX | 1u << LU_CH;
  return uint32_t(unit) < 32 && (absolute >> unit & 1u);
}

bool is_absolute(const length_spec& l) {
  return is_absolute_unit(l.unit) && is_absolute_unit(l.min_unit) && is_absolute_unit(l.max_unit);
}

// Whether a cell's margins, paddings and borders are the same in a row
// group of any width (no percent, flex or expression among them).
bool has_absolute_insets(const style* s) {
  if (!s || s->is_null()) return false;
  for (int32_t side = 0; side < 4; ++side)
    if (!is_absolute(s->box.margin[side]) || !is_absolute(s->box.padding[side]) ||
        !is_absolute(s->box.border_width[side]))
      return false;
  return true;
}

// Writes a cell's margins, borders and paddings into its record for a
// group `base_width` wide. The cells of one pass mostly share a style whose
// sides are plain lengths: those take the last measured cell's sides,
// unless borders collapse (each cell's borders then depend on what meets
// them).
class cell_sides {
 public:
  explicit cell_sides(bool collapsed) : collapsed_(collapsed) {}

  void measure(view* v, element* cell, int32_t base_width) {
    box_metrics m;
    if (!collapsed_ && horizontal_.matches(v, cell)) {
      horizontal_.copy_sides(cell);
    } else {
      compute_h_metrics(v, cell, m, base_width, 0);
      horizontal_.remember(v, cell);
    }
    if (!collapsed_ && vertical_.matches(v, cell)) {
      vertical_.copy_sides(cell);
    } else {
      compute_v_metrics(v, cell, m, base_width, 0);
      vertical_.remember(v, cell);
    }
  }

 private:
  bool collapsed_;
  twin_run horizontal_{twin_axis::horizontal, twin_scope::sides};
  twin_run vertical_{twin_axis::vertical, twin_scope::sides};
};

// The same for the cells of one pass, which share a few styles: each style
// is looked at once. The style is held, so no other can take its address.
class absolute_insets_memo {
 public:
  bool of(view* v, element* cell) {
    style* s = style_of(v, cell);
    if (s != last_.ptr() || !s) {
      last_ = s;
      absolute_ = has_absolute_insets(s);
    }
    return absolute_;
  }

 private:
  tool::handle<style> last_;
  bool absolute_ = false;
};

// Whether a cell's kept measures still describe it: same record, laid out
// since its layout was last dropped.
// Loops over many cells pass the shared empty record in.
[[gnu::always_inline]] inline bool measures_hold(element* cell, const table_cell_measures& m,
                                                 const layout_data* empty = layout_data::empty_instance()) {
  const layout_data* d = cell->layout_record();
  return d == m.record.ptr() && d != empty && d->min_content_width != unset && d->height_for_last_width != unset;
}

// Whether the insets the cell's record holds are still those of its last
// measure and hold at any group width: the record was not dropped since,
// borders collapse as they did and no inset is relative.
bool insets_hold(element* cell, const table_cell_measures& m, bool collapsed) {
  const layout_data* d = cell->layout_record();
  return m.absolute_insets && m.collapsed == collapsed && d == m.record.ptr() && d != layout_data::empty_instance() &&
         d->min_content_width != unset;
}

// Whether the group's kept column wants describe its cells: no change
// reached the group since they were collected, with the same borders, and
// every one-column cell of the measured rows keeps its measures.
bool column_wants_hold(const table_body_data& d, bool collapsed, int32_t count) {
  if (d.wants_stale || !d.columns_only_ok || d.full_collapsed != collapsed || d.column_wants.length() != count)
    return false;
  // Since the last columns-only pass checked every cell, no change reached
  // the group (a cell's change drops the group's layout).
  if (d.deferral_ok && !d.cells_stale) return true;
  const layout_data* empty = layout_data::empty_instance();
  for (const table_row& r : d.rows)
    for (const table_cell& c : r.cells)
      if (c.is_origin() && (!measures_hold(c.el.ptr(), c.measures, empty) || c.measures.collapsed != collapsed))
        return false;
  return true;
}

struct measuring_scope {
  element* el;
  bool was;
  explicit measuring_scope(element* e) : el(e), was(e->flags & EF_IN_LAYOUT_SETUP) { e->flags |= EF_IN_LAYOUT_SETUP; }
  ~measuring_scope() {
    if (!was) el->flags &= ~EF_IN_LAYOUT_SETUP;
  }
};

}  // namespace

void table_body_intrinsic_widths(view* v, element* body) {
  table_body_data* d = body_data(body);
  if (!d) return;
  table_layout_data* t = d->table_record();
  const int32_t extras = inner_width_extras(d);
  const int32_t count = t ? t->columns.length() : 0;
  if (d->rows.is_empty() || count == 0) {
    d->min_content_width = d->max_content_width = extras;
    return;
  }
  measuring_scope measuring(body);
  (void)body->used_style_of(v);
  const bool collapsed = collapses(v, body);
  const int32_t sx = border_spacing_x(v, body);
  const bool kept = column_wants_hold(*d, collapsed, count);
  const int32_t first = kept ? -1 : mark_skipped_rows(v, *d);
  const int32_t last = first < 0 ? -1 : measures_first_row_only(body) ? first : d->rows.length() - 1;
  absolute_insets_memo absolute_insets;
  cell_sides sides(collapsed);
  auto measure = [&](table_cell& c) {
    element* cell = c.el.ptr();
    table_cell_measures& m = c.measures;
    if (measures_hold(cell, m) && m.collapsed == collapsed)
      return track_wants{m.min_width, m.max_width, m.width_weight};
    ensure_layout(v, cell);
    // Percent insets count 0 here: the group's width comes from these
    // measures, so whatever width it had before must not reach them.
    sides.measure(v, cell, 0);
    const int32_t extra = cell_extra_width(cell, collapsed);
    track_wants w;
    // The specified width serves both measures: asked once.
    const int32_t specified = specified_width(v, cell, 0);
    // A cell is never narrower than its min-content, whatever its width
    // says: a narrower one would draw its words over its neighbour's.
    const int32_t least = std::max(used_width_from_specified(v, cell, 0, specified), min_content_width(v, cell));
    // Negative paddings take back at most the content: no column below 0.
    w.min = std::max(0, layout_add(extra, least));
    w.max = std::max(w.min, layout_add(extra, specified != unset ? specified : max_content_width(v, cell)));
    const style* cs = style_of(v, cell);
    w.weight = cs && !cs->is_null() ? cell_weight(cs->box.width, true) : 0;
    m = table_cell_measures();
    m.record = cell->layout_record();
    m.collapsed = collapsed;
    m.absolute_insets = absolute_insets.of(v, cell);
    m.min_width = w.min;
    m.max_width = w.max;
    m.width_weight = w.weight;
    return w;
  };
  bool spanning = false;
  t->column_measures_unset = false;
  if (kept) {
    // Nothing in the group changed since its cells were asked: the table
    // measures again for another group's change.
    for (int32_t i = 0; i < count; ++i) {
      table_column& col = t->columns[i];
      merge(col.min, d->column_wants[i].min);
      merge(col.max, d->column_wants[i].max);
      merge(col.weight, d->column_wants[i].weight);
    }
  } else {
    d->wants_stale = false;
    d->column_wants.size(0);
    for (int32_t i = 0; i < count; ++i) d->column_wants.push(table_column());
    for (int32_t r = std::max(first, 0); r <= last; ++r) {
      prefetch_rows_ahead(d->rows, r);
      for (table_cell& c : d->rows[r].cells) {
        if (!c.is_origin() || cell_is_hidden(v, c.el.ptr())) continue;
        if (c.first_column != c.last_column) {
          spanning = true;
          continue;
        }
        const track_wants w = measure(c);
        table_column& want = d->column_wants[c.first_column];
        merge(want.min, w.min);
        merge(want.max, w.max);
        merge(want.weight, w.weight);
        table_column& col = t->columns[c.first_column];
        merge(col.min, w.min);
        merge(col.max, w.max);
        merge(col.weight, w.weight);
      }
    }
    // Spanning cells are spread over the columns every time.
    if (spanning) d->wants_stale = true;
  }
  for (int32_t r = std::max(first, 0); spanning && r <= last; ++r) {
    for (table_cell& c : d->rows[r].cells) {
      if (!c.is_origin() || c.first_column == c.last_column || cell_is_hidden(v, c.el.ptr())) continue;
      spread_span([&](int32_t i) { return &t->columns[i]; }, c.first_column, std::min(c.last_column, count - 1), sx,
                  measure(c));
    }
  }
  int64_t min = extras + int64_t(count - 1) * sx, max = min;
  for (const table_column& c : t->columns) {
    min += value_or_zero(c.min);
    max += value_or_zero(std::max(value_or_zero(c.max), value_or_zero(c.min)));
  }
  d->min_content_width = int32_t(std::min<int64_t>(min, layout_limit));
  d->max_content_width = std::max(d->min_content_width, int32_t(std::min<int64_t>(max, layout_limit)));
}

// ---------------------------------------------------------------------------
// Row heights and placement

namespace {

// The spanned width of a cell: its columns and the spacing between them.
[[gnu::always_inline]] inline int32_t cell_span_width(const table_layout_data* t, const table_cell& c, int32_t sx) {
  int64_t w = -int64_t(sx);
  // Read straight from the array: a column out of range counts 0 wide, as
  // column() answers.
  for (int32_t i = c.first_column; i <= c.last_column; ++i) w += int64_t(sx) + t->columns[i].width;
  return int32_t(std::clamp<int64_t>(w, 0, layout_limit));
}

// Lays a cell out at a border-box width; answers its content height.
int32_t set_cell_width(view* v, element* cell, int32_t width, bool collapsed) {
  return set_width(v, cell, std::max(0, width - cell_extra_width(cell, collapsed)));
}

// Gives the rows their heights from the height and places rows and cells.
// `rows_marked`: the width pass just before marked the skipped rows.
int32_t place_rows(view* v, element* body, int32_t height, bool rows_marked);

// What placing a row at the current column widths needs of its pass.
struct columns_step {
  const table_layout_data& t;
  int32_t w;          // the group's width
  int32_t row_width;  // a row's content width in it
  int32_t sx;
  bool collapsed, rtl;
};

// Where a single-column cell's lines stay as they are, folded into its
// column's `keep_from`: from its max-content width up when it wraps, at
// any width when it does not, only at its own width when unknown. A cell
// whose size a script listens to hears of every resize at once: only its
// own width lets it wait.
void fold_keep_from(int32_t& keep_from, const element* cell, const table_cell_measures& m, bool collapsed) {
  if (!m.fit.known || (cell->flags & EF_SIZE_LISTENER))
    keep_from = INT32_MAX;
  else if (m.fit.wraps && keep_from != INT32_MAX)
    keep_from = std::max(keep_from, layout_add(m.fit.max_content_width, cell_extra_width(cell, collapsed)));
}

// Row `r` of a columns-only pass: each cell whose span changed takes its
// new width in place, its lines staying as they are; every cell moves
// with its column and keeps its height. False as soon as a cell would lay
// out differently (the cells before it stay resized). With `keep_from`,
// folds each cell's widths of keeping its lines in.
bool place_row_at_columns(view* v, table_row& r, const columns_step& s, int32_t* keep_from) {
  const layout_data* empty = layout_data::empty_instance();
  const bool collapsed = s.collapsed;
  for (table_cell& c : r.cells) {
    if (!c.is_origin()) continue;
    element* cell = c.el.ptr();
    table_cell_measures& m = c.measures;
    if (!measures_hold(cell, m, empty) || m.collapsed != collapsed || m.height_due || !m.heights_known) return false;
    const int32_t span_width = cell_span_width(&s.t, c, s.sx);
    if (m.span_width != span_width || (!m.absolute_insets && m.layout_group_width != s.w)) {
      if (!insets_hold(cell, m, collapsed)) return false;
      const int32_t width = std::max(0, span_width - cell_extra_width(cell, collapsed));
      if (!text_block_resize_by_fit(v, cell, width, m.fit) && !text_block_resize_in_place(v, cell, width, &m.fit))
        return false;
      m.span_width = span_width;
      m.layout_group_width = s.w;
    }
    if (keep_from) fold_keep_from(keep_from[c.first_column], cell, m, collapsed);
    // Every cell keeps its height: the rows stand as they were placed and
    // the cells move with their columns.
    layout_data* cd = cell->layout_record();
    const int32_t border_left = collapsed ? half_down(cd->border[side_left]) : cd->border[side_left];
    cd->content_x = layout_add(s.t.columns[s.rtl ? c.last_column : c.first_column].x,
                               border_left + cd->padding_outside[side_left]);
  }
  layout_data* rd = r.el->layout_record();
  rd->content_width = s.row_width;
  rd->last_size = rd->given_size = {rd->content_width, rd->content_height};
  return true;
}

// A row that can no longer wait as it was told: a cell changed without
// its group hearing of it. Its cells are laid out at their widths keeping
// their heights, and the next layout of the table is a full one.
void place_row_anyway(view* v, table_body_data& d, table_row& r, const columns_step& s) {
  for (table_cell& c : r.cells) {
    if (!c.is_origin()) continue;
    element* cell = c.el.ptr();
    table_cell_measures& m = c.measures;
    const int32_t span_width = cell_span_width(&s.t, c, s.sx);
    layout_data* cd = cell->layout_record();
    if (v && m.span_width != span_width) {
      const int32_t height = cd->content_height;
      (void)set_cell_width(v, cell, span_width, s.collapsed);
      (void)set_height(v, cell, height);
      cd = cell->layout_record();
      m.span_width = span_width;
      m.fit = text_resize_fit();
    }
    const int32_t border_left = s.collapsed ? half_down(cd->border[side_left]) : cd->border[side_left];
    cd->content_x = layout_add(s.t.columns[s.rtl ? c.last_column : c.first_column].x,
                               border_left + cd->padding_outside[side_left]);
  }
  layout_data* rd = r.el->layout_record();
  rd->content_width = s.row_width;
  rd->last_size = rd->given_size = {rd->content_width, rd->content_height};
  d.cells_stale = d.wants_stale = true;
  if (element* table = d.table.ptr(); table && v) {
    v->invalidate_intrinsics(table);
    table->request_update(v, UPDATE_RELAYOUT);
  }
}

// Places waiting row `i` of a group at the current column widths.
void place_waiting_row(view* v, table_body_data& d, int32_t i) {
  table_row& r = d.rows[i];
  if (r.columns_pass == d.columns_pass) return;
  // Marked first: what placing it reads must not place it again.
  r.columns_pass = d.columns_pass;
  if (--d.unsettled_rows == 0) --unsettled_row_groups;
  const table_layout_data* t = d.table_record();
  if (r.skipped || !r.el || !t) return;
  layout_data::geometry_changed();
  const columns_step s{*t, d.deferred_width, std::max(0, d.deferred_width - inner_width_extras(&d)), d.full_sx,
                       d.full_collapsed, d.deferred_rtl};
  tool::handle<layout_data> hold(&d);
  if (!place_row_at_columns(v, r, s, nullptr)) place_row_anyway(v, d, r, s);
}

// The same, cheap when no row waits: hit tests and painting ask per row.
inline void settle_row_at(view* v, table_body_data& d, int32_t i) {
  if (d.unsettled_rows > 0) place_waiting_row(v, d, i);
}

// What every columns-only pass leaves of the group: the heights of its
// last full pass.
void keep_full_heights(table_body_data& d) {
  d.height_for_last_width = d.full_height;
  d.laid_out_height = d.full_laid_out_height;
  d.content_height = d.last_size.height = d.full_height;
  d.given_size = d.last_size;
}

// A width pass of a group none of whose cells or rows changed since its
// last full pass (no hidden, positioned or spanning cell then), asked only
// for other column widths: every row is placed at the new widths (see
// place_row_at_columns). False as soon as a cell would lay out
// differently: the full pass runs then (cells resized here count as laid
// out at their new widths).
bool resize_columns_only(view* v, table_body_data& d, const table_layout_data& t, int32_t w, bool collapsed,
                         int32_t sx, int32_t sy) {
  if (d.cells_stale || !d.columns_only_ok || d.full_collapsed != collapsed || d.full_sx != sx || d.full_sy != sy ||
      d.full_height == unset || d.placed_height != d.full_height)
    return false;
  // Every row is placed here: none waits any more.
  d.forget_unsettled_rows();
  const int32_t count = t.columns.length();
  d.keep_from.size(0);
  for (int32_t i = 0; i < count; ++i) d.keep_from.push(0);
  const columns_step s{t, w, std::max(0, w - inner_width_extras(&d)), sx, collapsed, is_rtl(v, d.table.ptr())};
  bool insets_absolute = true;
  for (table_row& r : d.rows) {
    if (r.skipped) continue;
    if (!place_row_at_columns(v, r, s, d.keep_from.begin())) return false;
    for (const table_cell& c : r.cells) insets_absolute = insets_absolute && (!c.is_origin() || c.measures.absolute_insets);
  }
  d.settled_widths.size(0);
  for (int32_t i = 0; i < count; ++i) d.settled_widths.push(t.columns[i].width);
  d.deferral_ok = insets_absolute;
  keep_full_heights(d);
  return true;
}

// A columns-only pass every cell is known to take in place (see
// table_body_data::columns_pass): the rows in or near the view are placed
// now, the others when reached. False when some column's new width is one
// its cells were not seen to keep their lines at.
bool defer_columns_only(view* v, element* body, table_body_data& d, const table_layout_data& t, int32_t w,
                        bool collapsed, int32_t sx, int32_t sy) {
  const int32_t count = t.columns.length();
  if (!d.deferral_ok || d.cells_stale || !d.columns_only_ok || d.full_collapsed != collapsed || d.full_sx != sx ||
      d.full_sy != sy || d.full_height == unset || d.placed_height != d.full_height ||
      d.keep_from.length() != count || d.settled_widths.length() != count)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t width = std::max(0, t.columns[i].width);
    if (width != d.settled_widths[i] && width < d.keep_from[i]) return false;
  }
  for (int32_t i = 0; i < count; ++i) d.settled_widths[i] = std::max(0, t.columns[i].width);
  if (d.unsettled_rows <= 0) ++unsettled_row_groups;
  ++d.columns_pass;
  d.unsettled_rows = d.rows.length();
  d.deferred_width = w;
  d.deferred_rtl = is_rtl(v, d.table.ptr());
  // The rows the view shows, and half a view's height of rows on either
  // side, where they stood before this pass (a columns-only pass moves no
  // row). Scrolling containers between only narrow what shows.
  const int32_t view_height = v ? std::max(0, v->get_client_size().height) : 0;
  if (view_height > 0) {
    const int32_t origin = layout_add(body->view_pos(v).y, -d.content_shift_y);
    const int32_t top = layout_add(-origin, -view_height / 2);
    const int32_t bottom = layout_add(layout_add(-origin, view_height), view_height / 2);
    for (int32_t i = std::max(d.first_row_below(top), 0);
         i < d.rows.length() && d.rows[i].y < bottom && d.unsettled_rows > 0; ++i)
      settle_row_at(v, d, i);
  }
  keep_full_heights(d);
  return true;
}

track_wants measure_cell_height(view* v, element* cell, bool collapsed) {
  height_measures.fetch_add(1, std::memory_order_relaxed);
  const int32_t extra = cell_extra_height(cell, collapsed);
  track_wants w;
  w.min = layout_add(extra, flow_height(v, cell, 0, 0));
  const int32_t specified = specified_height(v, cell, 0, 0);
  w.max = layout_add(extra, specified == unset ? 0 : specified);
  const style* cs = style_of(v, cell);
  w.weight = cs && !cs->is_null() ? cell_weight(cs->box.height, false) : 0;
  return w;
}

// Whether a cell aligns its content by its first line's baseline: every
// vertical-align other than top, middle and bottom does (sub, super,
// text-top and the like count as baseline in a cell).
bool aligns_by_baseline(view* v, element* cell) {
  const style* s = style_of(v, cell);
  if (!s || s->is_null()) return false;
  const int32_t content = s->box.content_vertical_align;
  if (content == vertical_align_top || content == vertical_align_middle || content == vertical_align_bottom)
    return false;
  const int32_t align = s->box.vertical_align;
  return align != vertical_align_top && align != vertical_align_middle && align != vertical_align_bottom;
}

// The depth of a laid-out cell's first baseline below its border-box top;
// unset without a line.
int32_t cell_baseline(view* v, element* cell, bool collapsed) {
  int32_t top = 0, bottom = 0, baseline = 0;
  if (!cell->first_line_metrics(v, top, bottom, baseline)) return unset;
  const layout_data* d = cell->layout_record();
  const int32_t border = collapsed ? half_down(d->border[side_top]) : d->border[side_top];
  return border + d->padding_outside[side_top] + d->inner_border[side_top] + d->padding_inside[side_top] + baseline;
}

// Row `r`'s own height and its cells' baselines: a row is at least as tall
// as its specified height, and as its baseline-aligned cells once they
// stand with their baselines on the row's.
void finish_row_measure(view* v, table_row& r, bool collapsed) {
  r.baseline = unset;
  if (element* row = r.el.ptr()) {
    const int32_t specified = specified_height(v, row, 0, 0);
    if (specified != unset && specified > 0) merge(r.min, specified);
  }
  for (table_cell& c : r.cells) {
    if (!c.is_origin() || c.first_row != c.last_row) continue;
    table_cell_measures& m = c.measures;
    m.baseline = aligns_by_baseline(v, c.el.ptr()) ? cell_baseline(v, c.el.ptr(), collapsed) : unset;
    if (m.baseline != unset) r.baseline = r.baseline == unset ? m.baseline : std::max(r.baseline, m.baseline);
  }
  if (r.baseline == unset) return;
  for (const table_cell& c : r.cells)
    if (c.is_origin() && c.first_row == c.last_row && c.measures.baseline != unset)
      merge(r.min, layout_add(r.baseline - c.measures.baseline, c.measures.min_height));
}

}  // namespace

int32_t table_body_layout_at_width(view* v, element* body, int32_t width) {
  table_body_data* d = body_data(body);
  if (!d) return 0;
  tool::handle<layout_data> hold(d);
  d->content_width = width;
  const int32_t w = width;
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == w)
    return d->height_for_last_width;
  d->last_size = {w, 0};
  d->content_height = 0;
  d->height_for_last_width = d->laid_out_height = unset;
  if (d->min_content_width == unset) compute_intrinsic_widths(v, body);
  table_layout_data* t = d->table_record();
  if (!t || t->columns.is_empty() || d->rows.is_empty()) {
    d->height_for_last_width = d->laid_out_height = 0;
    return 0;
  }
  const bool collapsed = collapses(v, body);
  const int32_t sx = border_spacing_x(v, body), sy = border_spacing_y(v, body);
  if (defer_columns_only(v, body, *d, *t, w, collapsed, sx, sy) || resize_columns_only(v, *d, *t, w, collapsed, sx, sy))
    return d->height_for_last_width;
  // This pass places every row. Changes made while it runs (a
  // size-changing listener's) mark the group again.
  d->forget_unsettled_rows();
  d->cells_stale = false;
  const bool first_only = measures_first_row_only(body);
  const int32_t first = mark_skipped_rows(v, *d);
  for (table_row& r : d->rows) {
    r.min = r.max = r.weight = r.baseline = unset;
  }
  absolute_insets_memo absolute_insets;
  cell_sides sides(collapsed);
  bool spanning = false, unusual = first_only;
  for (int32_t i = 0; i < d->rows.length(); ++i) {
    table_row& r = d->rows[i];
    if (r.skipped) continue;
    prefetch_rows_ahead(d->rows, i);
    // A fixed table's TBODY measures the first shown row alone; the
    // others take its measures.
    const bool measuring = !first_only || i == first;
    for (table_cell& c : r.cells) {
      if (!c.is_origin()) continue;
      if (cell_is_hidden(v, c.el.ptr())) {
        unusual = true;
        continue;
      }
      element* cell = c.el.ptr();
      table_cell_measures& m = c.measures;
      const bool positioned = is_out_of_flow(v, cell) || cell->is_positioned(v);
      if (positioned) register_positioned(v, cell);
      if (positioned || c.first_column != c.last_column) unusual = true;
      const int32_t span_width = cell_span_width(t, c, sx);
      // A cell still laid out at this width keeps its layout and heights:
      // only the cells whose columns changed are laid out again.
      const bool kept = !positioned && measures_hold(cell, m) && m.collapsed == collapsed && m.span_width == span_width &&
                        (m.absolute_insets || m.layout_group_width == w) && (m.heights_known || !measuring);
      if (!kept) {
        // Insets that hold at any group width need no new metrics while the
        // cell keeps its style.
        const bool holds = measures_hold(cell, m) && m.collapsed == collapsed;
        const bool insets = insets_hold(cell, m, collapsed);
        // A cell whose lines come out the same at its new width keeps its
        // layout and heights: only its width changes (a column resized by
        // dragging leaves most cells so).
        if (holds && insets && !positioned && m.heights_known && !m.height_due &&
            text_block_resize_in_place(v, cell, std::max(0, span_width - cell_extra_width(cell, collapsed)), &m.fit)) {
          m.span_width = span_width;
          m.layout_group_width = w;
        } else {
          if (!insets) {
            // A cell no measure reached (a fixed table's later rows) has no
            // record yet to take its metrics.
            ensure_layout(v, cell);
            sides.measure(v, cell, w);
          }
          (void)set_cell_width(v, cell, span_width, collapsed);
          if (m.record.ptr() != cell->layout_record() || m.collapsed != collapsed) m = table_cell_measures();
          m.fit = text_resize_fit();
          m.record = cell->layout_record();
          m.collapsed = collapsed;
          if (!holds && !insets) m.absolute_insets = absolute_insets.of(v, cell);
          m.span_width = span_width;
          m.layout_group_width = w;
          m.heights_known = measuring;
          m.height_due = true;
          if (measuring) {
            const track_wants rw = measure_cell_height(v, cell, collapsed);
            m.min_height = rw.min;
            m.max_height = rw.max;
            m.height_weight = rw.weight;
          }
        }
      }
      if (!measuring) continue;
      if (c.first_row != c.last_row) {
        spanning = true;
        continue;
      }
      merge(r.min, m.min_height);
      merge(r.max, m.max_height);
      merge(r.weight, m.height_weight);
    }
    if (measuring) finish_row_measure(v, r, collapsed);
  }
  if (first_only && first >= 0) {
    for (int32_t i = first + 1; i < d->rows.length(); ++i) {
      if (d->rows[i].skipped) continue;
      d->rows[i].min = d->rows[first].min;
      d->rows[i].max = d->rows[first].max;
      d->rows[i].weight = d->rows[first].weight;
    }
  }
  for (int32_t i = 0; spanning && i < d->rows.length(); ++i) {
    if (d->rows[i].skipped || (first_only && i != first)) continue;
    for (const table_cell& c : d->rows[i].cells) {
      if (!c.is_origin() || c.first_row == c.last_row || cell_is_hidden(v, c.el.ptr())) continue;
      spread_span([&](int32_t k) { return &d->rows[k]; }, c.first_row, std::min(c.last_row, d->rows.length() - 1), sy,
                  track_wants{c.measures.min_height, c.measures.max_height, c.measures.height_weight});
    }
  }
  // Spacing counts between shown rows only.
  int64_t min_h = inner_height_extras(d), max_h = min_h;
  int32_t shown = 0;
  for (const table_row& r : d->rows) {
    if (r.skipped) continue;
    if (shown++ > 0) min_h += sy, max_h += sy;
    min_h += value_or_zero(r.min);
    max_h += std::max(value_or_zero(r.max), value_or_zero(r.min));
  }
  d->height_for_last_width = int32_t(std::min<int64_t>(min_h, layout_limit));
  d->laid_out_height = std::max(d->height_for_last_width, int32_t(std::min<int64_t>(max_h, layout_limit)));
  d->columns_only_ok = !unusual && !spanning;
  d->full_collapsed = collapsed;
  d->full_sx = sx;
  d->full_sy = sy;
  d->full_height = d->height_for_last_width;
  d->full_laid_out_height = d->laid_out_height;
  d->content_height = unset;
  place_rows(v, body, d->height_for_last_width, true);
  return d->height_for_last_width;
}

int32_t table_body_layout_at_height(view* v, element* body, int32_t height) {
  return place_rows(v, body, height, false);
}

namespace {

int32_t place_rows(view* v, element* body, int32_t height, bool rows_marked) {
  table_body_data* d = body_data(body);
  if (!d) return 0;
  const bool same = d->content_height == height && d->last_size.height == height && d->given_size == d->last_size;
  d->content_height = height;
  table_layout_data* t = d->table_record();
  const int32_t w = value_or_zero(d->content_width);
  if (!t || t->columns.is_empty() || d->rows.is_empty() || same) {
    d->last_size.height = height;
    return w;
  }
  d->last_size.height = height;
  const bool collapsed = collapses(v, body);
  const int32_t sy = border_spacing_y(v, body);
  const bool fixed_rows = measures_first_row_only(body);
  int32_t shown = 0;
  if (rows_marked) {
    for (const table_row& r : d->rows) shown += r.skipped ? 0 : 1;
  } else {
    (void)mark_skipped_rows(v, *d, &shown);
  }
  const int64_t space = int64_t(std::max(height, value_or_zero(d->height_for_last_width))) - inner_height_extras(d) -
                        int64_t(std::max(shown - 1, 0)) * sy;
  // Height beyond the rows' own goes to the rows that weigh; when none
  // does, to every row in proportion to its height (equally when all are
  // empty).
  int64_t min_sum = 0, weight_sum = 0;
  for (const table_row& r : d->rows) {
    if (r.skipped) continue;
    min_sum += value_or_zero(r.min);
    weight_sum += value_or_zero(r.weight);
  }
  const bool share_by_height = !fixed_rows && weight_sum == 0 && space > min_sum && shown > 0;
  spring_list solver;
  solver.init(d->rows.length());
  int32_t share_left = 1000, shares_left = shown;
  for (const table_row& r : d->rows) {
    if (r.skipped) {
      solver.add(0, unset, 0);
    } else if (share_by_height) {
      // Thousandths of the extra height, the last row taking what is left.
      int32_t share = min_sum > 0 ? int32_t(int64_t(value_or_zero(r.min)) * 1000 / min_sum) : 1000 / shown;
      if (--shares_left == 0) share = share_left;
      share_left -= share;
      solver.add(value_or_zero(r.min), unset, std::max(share, 1));
    } else {
      solver.add(value_or_zero(r.min), unset, fixed_rows ? 0 : value_or_zero(r.weight));
    }
  }
  solver.distribute(int32_t(std::clamp<int64_t>(space, 0, layout_limit)), spring_list::star_mode::at_least_one);
  const int32_t left = d->inner_border[side_left] + d->padding_inside[side_left];
  int32_t y = d->inner_border[side_top] + d->padding_inside[side_top];
  bool any = false;
  for (int32_t i = 0; i < d->rows.length(); ++i) {
    table_row& r = d->rows[i];
    r.y = y;
    if (r.skipped) continue;
    if (any) {
      r.y = y = layout_add(y, sy);
    }
    any = true;
    r.height = r.extent = solver.value(i);
    y = layout_add(y, r.height);
  }
  const int32_t sx = border_spacing_x(v, body);
  (void)sx;
  const bool rtl = is_rtl(v, t->columns.is_empty() ? body : d->table.ptr());
  for (int32_t i = 0; i < d->rows.length(); ++i) {
    table_row& r = d->rows[i];
    prefetch_rows_ahead(d->rows, i);
    for (table_cell& c : r.cells) {
      if (!c.is_origin() || cell_is_hidden(v, c.el.ptr())) continue;
      element* cell = c.el.ptr();
      const int32_t last_row = std::min(c.last_row, d->rows.length() - 1);
      int64_t span = 0;
      bool counted = false;
      for (int32_t k = c.first_row; k <= last_row; ++k) {
        // Collapsed rows are skipped rows: they add no height.
        const table_row& spanned = d->rows[k];
        if (spanned.skipped) continue;
        if (counted) span += sy;
        span += spanned.height;
        counted = true;
      }
      const int32_t span_height = int32_t(std::clamp<int64_t>(span, 0, layout_limit));
      r.extent = std::max(r.extent, span_height);
      const int32_t cell_height = std::max(0, span_height - cell_extra_height(cell, collapsed));
      // A cell neither laid out again nor given another height since it was
      // last given this one stays as it is.
      const layout_data* kept = cell->layout_record();
      if (c.measures.height_due || !measures_hold(cell, c.measures) || kept->content_height != cell_height ||
          !(kept->given_size == kept->last_size)) {
        (void)set_height(v, cell, cell_height);
        c.measures.height_due = false;
      }
      const table_column& col = t->column(rtl ? c.last_column : c.first_column);
      layout_data* cd = cell->layout_record();
      // A baseline-aligned cell's content moves down to the row's baseline.
      if (c.measures.baseline != unset && r.baseline != unset && c.first_row == c.last_row)
        cd->content_shift_y = -std::max(0, r.baseline - c.measures.baseline);
      const int32_t border_left = collapsed ? half_down(cd->border[side_left]) : cd->border[side_left];
      const int32_t border_top = collapsed ? half_down(cd->border[side_top]) : cd->border[side_top];
      // Cells count from their row's content box.
      cd->content_x = layout_add(col.x, border_left + cd->padding_outside[side_left]);
      cd->content_y = border_top + cd->padding_outside[side_top];
    }
    if (element* row = r.el.ptr()) {
      layout_data* rd = row->layout_record();
      rd->content_x = left;
      rd->content_y = r.y;
      rd->content_width = std::max(0, w - inner_width_extras(d));
      rd->content_height = r.extent;
      rd->last_size = rd->given_size = {rd->content_width, rd->content_height};
      rd->min_content_width = rd->max_content_width = 0;
      rd->height_for_last_width = rd->laid_out_height = r.extent;
      r.placed = 1;
    }
  }
  d->given_size = d->last_size;
  d->placed_height = height;
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Waiting rows

void settle_table_rows_of(const element& el) {
  for (const element* e = &el; e; e = e->layout_parent()) {
    if (!e->is_table_row()) continue;
    element* body = e->layout_parent();
    table_body_data* d = body_data(body);
    const int32_t i = e->flow_index;
    if (d && d->unsettled_rows > 0 && i >= 0 && i < d->rows.length() && d->rows[i].el.ptr() == e)
      settle_row_at(body->get_view(), *d, i);
  }
}

void settle_table_rows(element* body) {
  table_body_data* d = body_data(body);
  if (!d) return;
  view* v = body->get_view();
  for (int32_t i = 0; i < d->rows.length() && d->unsettled_rows > 0; ++i) settle_row_at(v, *d, i);
}

// ---------------------------------------------------------------------------
// Grid queries

int32_t table_row_count(element* body) {
  table_body_data* d = body_data(body);
  return d ? d->rows.length() : 0;
}

element* table_row_element(element* body, int32_t row) {
  const table_body_data* d = body_data(body);
  return d && row >= 0 && row < d->rows.length() ? d->rows[row].el.ptr() : nullptr;
}

void table_row_elements(element* body, tool::array<element*>& out) {
  if (const table_body_data* d = body_data(body))
    for (const table_row& r : d->rows)
      if (r.el) out.push(r.el.ptr());
}

int32_t table_column_count(element* body) {
  table_body_data* d = body_data(body);
  return d ? d->column_count() : 0;
}

bool table_column_range(element* body, int32_t column, int32_t& from, int32_t& to) {
  table_body_data* d = body_data(body);
  table_layout_data* t = d ? d->table_record() : nullptr;
  if (!t || column < 0 || column >= t->columns.length()) return false;
  from = t->columns[column].x;
  to = layout_add(from, t->columns[column].width);
  return true;
}

bool table_row_range(element* body, int32_t row, int32_t& from, int32_t& to) {
  table_body_data* d = body_data(body);
  if (!d || row < 0 || row >= d->rows.length()) return false;
  from = d->rows[row].y;
  to = layout_add(from, d->rows[row].height);
  return true;
}

bool table_row_at(view* v, element* body, int32_t y, int32_t& out) {
  table_body_data* d = body_data(body);
  if (!d || d->rows.is_empty()) return false;
  if (y < 0) {
    out = 0;
    return true;
  }
  out = d->rows.length() - 1;
  const gool::point p(value_or_zero(d->content_width) / 2, y);
  for (element* e = table_body_element_at(v, body, p, table_hit::nearest); e; e = e->layout_parent()) {
    if (e->layout_parent() == body) {
      out = std::clamp(e->flow_index, 0, d->rows.length() - 1);
      break;
    }
  }
  return true;
}

bool table_column_at(element* body, int32_t x, int32_t& out) {
  table_body_data* d = body_data(body);
  table_layout_data* t = d ? d->table_record() : nullptr;
  if (!t) return false;
  for (int32_t i = 0; i < t->columns.length(); ++i)
    if (x < layout_add(t->columns[i].x, t->columns[i].width)) {
      out = i;
      return true;
    }
  return false;
}

void table_row_items(element* body, int32_t row, tool::array<tool::handle<element>>& out) {
  table_body_data* d = body_data(body);
  if (!d || row < 0 || row >= d->rows.length()) return;
  for (const table_cell& c : d->rows[row].cells)
    if (!c.spanned) out.push(c.el);
}

void table_column_items(element* body, int32_t column, tool::array<tool::handle<element>>& out) {
  table_body_data* d = body_data(body);
  if (!d || column < 0) return;
  for (const table_row& r : d->rows)
    if (column < r.cells.length() && !r.cells[column].spanned) out.push(r.cells[column].el);
}

// ---------------------------------------------------------------------------
// Hit testing

namespace {

// A cell's border box in the row group's coordinates.
gool::rect cell_box(view* v, const table_row& r, element* cell) {
  const layout_data* rd = r.el ? r.el->layout_record() : nullptr;
  const layout_data* cd = cell->layout_record();
  const int32_t ox = layout_add(rd ? rd->content_x : 0, cd->content_x);
  const int32_t oy = layout_add(rd ? rd->content_y : r.y, cd->content_y);
  return cell->border_box(v, element::space_self).moved(ox, oy);
}

bool takes_hit(view* v, element* cell) {
  return cell->is_visible(v) && !cell_is_hidden(v, cell) && !cell->is_view_owned();
}

}  // namespace

element* table_body_element_at(view* v, element* body, gool::point p, table_hit mode) {
  table_body_data* d = body_data(body);
  if (!d || d->rows.is_empty() || d->column_count() == 0) return nullptr;
  const int32_t start = std::max(d->first_row_below(p.y), 0);
  int32_t viewport = v ? v->get_client_size().height : 0;
  if (viewport <= 0) viewport = value_or_zero(d->content_height);
  const int32_t limit = layout_add(p.y, std::min(value_or_zero(d->content_height), viewport));
  if (mode == table_hit::exact) {
    for (int32_t i = start; i < d->rows.length() && d->rows[i].y <= limit; ++i) {
      settle_row_at(v, *d, i);
      const table_row& r = d->rows[i];
      if (row_is_skipped(v, r)) continue;
      for (int32_t column = 0; column < r.cells.length(); ++column) {
        // Cells reaching down from rows above are asked at their first
        // column here too, in the row they start in.
        const table_cell& c = r.cells[column];
        if (!c.el || column != c.first_column || !takes_hit(v, c.el.ptr())) continue;
        const int32_t from = c.spanned ? c.first_row : i;
        if (from < 0 || from >= d->rows.length()) continue;
        if (cell_box(v, d->rows[from], c.el.ptr()).contains(p)) return c.el.ptr();
      }
      if (p.y >= r.y && p.y < layout_add(r.y, r.height)) return r.el.ptr();
    }
    return nullptr;
  }
  // Nearest: the sx / sy of the style, whatever the border mode, plus an
  // allowance of 10 pixels (more past the last column and row).
  const int32_t sx = spacing(v, body, true, false), sy = spacing(v, body, false, false);
  const int32_t last_row = d->rows.length() - 1;
  for (int32_t i = start; i < d->rows.length(); ++i) {
    settle_row_at(v, *d, i);
    const table_row& r = d->rows[i];
    if (row_is_skipped(v, r)) continue;
    // The cell holding the point, or the spacing after it, first: the
    // allowance must not hand the start of a cell to its left neighbour.
    for (int32_t allowance = 0; allowance <= 10; allowance += 10) {
      for (const table_cell& c : r.cells) {
        if (!c.is_origin() || !takes_hit(v, c.el.ptr())) continue;
        const gool::rect box = cell_box(v, r, c.el.ptr());
        const int32_t reach_x = sx + allowance + (allowance && c.last_column >= d->column_count() - 1 ? 10000 : 0);
        const int32_t reach_y = sy + allowance + (allowance && c.last_row >= last_row ? 10000 : 0);
        if (p.x < layout_add(box.right, reach_x) && p.y < layout_add(box.bottom, reach_y)) return c.el.ptr();
      }
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Painting

namespace {

bool has_outline(view* v, element* el) {
  const style* s = style_of(v, el);
  return s && !s->is_null() && s->box.outline_style != style_unset && s->box.outline_style != 0;
}

// Rows and cells the painting and outline passes take: displayed, visible,
// in flow and not shown in a popup of their own.
bool is_painted(view* v, element* el) {
  const style* s = style_of(v, el);
  return s && !s->is_null() && !s->box.is_display_none() && s->box.is_visible() && !el->is_positioned(v) &&
         !el->is_view_owned();
}

// The rows' walk narrowed to the graphics' own clip (a scrolling ancestor's
// box, the window's dirty area) where its coordinates are the painter's, so
// rows out of sight are neither painted nor placed. `origin` is where the
// rows' coordinates start on the graphics.
gool::rect narrowed_to_graphics(gool::graphics* g, gool::point origin, gool::rect clip) {
  if (!g || g->clip_rect().is_empty() || !g->get_transform().is_identity(1e-7f)) return clip;
  const gool::rect shown = g->clip_rect().moved(-origin.x, -origin.y);
  clip.top = std::max(clip.top, shown.top);
  clip.bottom = std::min(clip.bottom, shown.bottom);
  return clip;
}

}  // namespace

namespace {

// The horizontal extent of grid columns `first` to `last` from the rows'
// left edge (either order of columns: right-to-left tables count from the
// right).
void columns_extent(const table_layout_data& t, int32_t first, int32_t last, int32_t& left, int32_t& right) {
  const table_column& a = t.column(first);
  const table_column& b = t.column(last);
  left = std::min(a.x, b.x);
  right = std::max(a.x + a.width, b.x + b.width);
}

// Column groups, then columns, paint their backgrounds into the cells that
// start in row `row`: each over its whole extent (so an image lines up
// across its cells), clipped to the cell's place in the grid.
void draw_column_backgrounds(view* v, const table_body_data& d, const table_layout_data& t,
                             const tool::array<column_box>& columns, int32_t row, int32_t left, int32_t top,
                             box_painter& painter) {
  const table_row& r = d.rows[row];
  const int32_t rows_top = top + d.rows[0].y;
  const int32_t rows_bottom = top + d.rows.last().y + d.rows.last().height;
  for (const table_cell& c : r.cells) {
    if (!c.is_origin() || c.first_row != row) continue;
    const int32_t last_row = std::clamp(c.last_row, row, d.rows.length() - 1);
    gool::rect cell;
    columns_extent(t, c.first_column, c.last_column, cell.left, cell.right);
    cell.left += left, cell.right += left;
    cell.top = top + r.y;
    cell.bottom = top + d.rows[last_row].y + d.rows[last_row].height;
    for (bool group : {true, false}) {
      for (const column_box& b : columns) {
        if (b.group != group || b.last < c.first_column || b.first > c.last_column) continue;
        gool::rect box(0, rows_top, 0, rows_bottom);
        columns_extent(t, b.first, b.last, box.left, box.right);
        box.left += left, box.right += left;
        gool::rect shown = box;
        shown &= cell;
        painter.paint_background(v, b.el, box, shown);
      }
    }
  }
}

}  // namespace

namespace {

// Calls `f(index, row element, origin)` for each shown row of a group that
// meets the graphics' clip, settled first; `origin` is the rows' origin.
// False when no row reaches down to the clip.
template <typename F>
bool for_each_painted_row(view* v, gool::graphics* g, element& body, table_body_data& d, gool::point at, F&& f) {
  const gool::point origin(at.x - d.content_shift_x, at.y - d.content_shift_y);
  const gool::rect clip = narrowed_to_graphics(g, origin, clip_rect(v, body));
  const int32_t first = d.first_row_below(clip.top);
  if (first < 0) return false;
  for (int32_t i = first; i < d.rows.length(); ++i) {
    const table_row& r = d.rows[i];
    if (r.y >= clip.bottom) break;
    settle_row_at(v, d, i);
    element* row = r.el.ptr();
    if (!row || row_is_skipped(v, r) || !row->is_visible(v)) continue;
    f(i, row, origin);
  }
  return true;
}

}  // namespace

void draw_table_column_backgrounds(view* v, gool::graphics* g, element& body, gool::point at, box_painter& painter) {
  table_body_data* d = body_data(&body);
  if (!d || d->rows.is_empty()) return;
  const table_layout_data* t = d->table_record();
  if (!t || !d->table) return;
  tool::array<column_box> columns;
  column_boxes(d->table.ptr(), t->columns.length(), columns);
  if (columns.is_empty()) return;
  for_each_painted_row(v, g, body, *d, at, [&](int32_t i, element* row, gool::point origin) {
    draw_column_backgrounds(v, *d, *t, columns, i, origin.x + row->layout_record()->content_x, origin.y, painter);
  });
}

void draw_table_rows(view* v, gool::graphics* g, element& body, gool::point at, box_painter& painter) {
  table_body_data* d = body_data(&body);
  if (!d || d->rows.is_empty()) return;
  bool marker_shown = false;
  const bool reached = for_each_painted_row(v, g, body, *d, at, [&](int32_t, element* row, gool::point origin) {
    const layout_data* rd = row->layout_record();
    painter.paint(v, row, gool::point(origin.x + rd->content_x, origin.y + rd->content_y), box_painter::op::paint);
    marker_shown = marker_shown || active_marker_on(v, row, current_item_marker::mode_row);
  });
  if (!reached) return;
  painter.paint(v, &body, at, marker_shown ? box_painter::op::outline_pass : box_painter::op::draw_content);
}

void draw_table_outlines(view* v, gool::graphics* g, element& body, gool::point at, bool own, box_painter& painter) {
  if (own && has_outline(v, &body)) painter.paint(v, &body, at, box_painter::op::own_outline);
  table_body_data* d = body_data(&body);
  if (!d || d->rows.is_empty()) return;
  const gool::point origin(at.x - d->content_shift_x, at.y - d->content_shift_y);
  // Outlines reach past their rows: rows up to a view's height above and
  // below what the graphics shows are still walked.
  const gool::rect box_clip = clip_rect(v, body);
  const gool::rect shown = narrowed_to_graphics(g, origin, box_clip);
  const int32_t reach = v ? std::max(0, v->get_client_size().height) : 0;
  const int32_t top = shown.top != box_clip.top ? std::max(box_clip.top, layout_add(shown.top, -reach)) : box_clip.top;
  const int32_t first = std::max(d->first_row_below(top), 0);
  int32_t bottom = layout_add(body.content_extent(v).height(), d->content_shift_y);
  if (shown.bottom != box_clip.bottom) bottom = std::min(bottom, layout_add(shown.bottom, reach));
  for (int32_t i = first; i < d->rows.length(); ++i) {
    const table_row& r = d->rows[i];
    if (r.y >= bottom) break;
    settle_row_at(v, *d, i);
    element* row = r.el.ptr();
    if (!row || !is_painted(v, row)) continue;
    const layout_data* rd = row->layout_record();
    const gool::point row_at(origin.x + rd->content_x, origin.y + rd->content_y);
    if (has_outline(v, row)) painter.paint(v, row, row_at, box_painter::op::own_outline);
    for (const table_cell& c : r.cells) {
      element* cell = c.el.ptr();
      if (!c.is_origin() || !is_painted(v, cell)) continue;
      const style* cs = style_of(v, cell);
      int32_t overflow = style_unset;
      cs->box.overflow_max(overflow);
      const bool inside = overflow == style_unset || overflow < 1;
      const layout_data* cd = cell->layout_record();
      painter.paint(v, cell, gool::point(row_at.x + cd->content_x, row_at.y + cd->content_y),
                    inside ? box_painter::op::draw_outline : box_painter::op::own_outline);
    }
    if (current_item_marker* m = active_marker_on(v, row, current_item_marker::mode_row)) {
      const style* rs = style_of(v, row);
      const int32_t size = rs->character.font_size.is_set() ? length_pixels(v, row, rs->character.font_size, 0, 0, false)
                                                            : 0;
      m->paint(v, g, gool::rect(row_at.x, row_at.y, row_at.x + value_or_zero(rd->content_width),
                                row_at.y + r.height),
               size);
    }
  }
}

}  // namespace html
