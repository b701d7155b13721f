#include "html/layout/block_grid.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "html/css/element_context.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_paint.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/positioned_table.h"
#include "html/layout/prefetch_ahead.h"
#include "html/layout/spring_list.h"
#include "html/layout/twin_run.h"
#include "html/values/grid_track.h"

namespace html {

namespace {

constexpr int32_t inherit_marker = int32_t(0x80000001);
// Cell numbers: 1..9999.
constexpr int32_t max_cell_number = 9999;

int32_t num(int32_t v) { return layout_value(v); }

style* style_of(view* v, element* el) { return el->used_style_of(v); }
const rect_style* box_of(view* v, element* el) {
  style* s = style_of(v, el);
  return s && !is_anonymous_text_block(el) ? &s->box : nullptr;
}

// The cell number of a `#` length (2# is held as 2000); absent (-1) for
// other units and numbers outside 1..9999.
int32_t cell_number(const length_spec& l) {
  if (l.unit != LU_NUMBER) return -1;
  const int32_t n = l.value / 1000;
  return n >= 1 && n <= max_cell_number ? n : -1;
}

// One axis's range from its start and end numbers; false for none.
inline bool cell_range(const length_spec& start, const length_spec& end, int32_t& first, int32_t& last) {
  const int32_t s = cell_number(start), e = cell_number(end);
  if (s < 0 && e < 0) return false;
  first = (s >= 0 ? s : e) - 1;
  last = (e >= 0 ? e : s) - 1;
  return true;
}

block_grid::gap_spec gap_of(view* v, element* el, const length_spec& l, int32_t base, bool horizontal) {
  block_grid::gap_spec g;
  if (!l.is_set()) return g;
  if (l.unit == LU_FLEX)
    g.flex = flex_of(l);
  else if (l.unit != LU_KEYWORD)
    g.pixels = length_pixels(v, el, l, horizontal ? base : 0, horizontal ? 0 : base, horizontal);
  return g;
}

bool shows(view* v, element* c) { return !is_display_none(v, c) && !is_shown_as_popup(c); }

// Whether a length (or its minimum or maximum part) resolves against the
// container width.
bool follows_width(const length_spec& l) {
  auto relative = [](int32_t unit) { return unit == LU_PERCENT || unit == LU_EXPRESSION; };
  return relative(l.unit) || relative(l.min_unit) || relative(l.max_unit);
}

// Whether a cell's column measure is the same at every container width.
bool measures_free_of_width(const rect_style* b) {
  if (!b) return true;
  for (const length_spec* l : {&b->width, &b->min_width, &b->max_width, &b->margin[side_left], &b->margin[side_right],
                               &b->padding[side_left], &b->padding[side_right], &b->border_width[side_left],
                               &b->border_width[side_right]})
    if (follows_width(*l)) return false;
  return true;
}

bool is_inline_level_box(const rect_style* b) {
  return b && (b->display == display_inline || b->display == display_inline_block || b->display == display_inline_table);
}

// The extent of tracks first..last of `set`: one track's size read in
// place, as most cells take one.
inline int32_t cell_extent(const block_grid::track_set& set, int32_t first, int32_t last) {
  if (first == last && first >= 0 && first < set.entries.length()) return num(set.entries[first].size);
  return set.span_extent(first, last);
}

// layout_add(a, layout_add(b, c)): where a, b, c and b + c are plain (none
// special, all within the layout limit) nothing is clamped or saturated.
inline int32_t add_three(int32_t a, int32_t b, int32_t c) {
  const auto plain = [](int32_t x) { return x >= -layout_limit && x <= layout_limit; };
  if (plain(a) && plain(b) && plain(c) && plain(b + c)) return a + b + c;
  return layout_add(a, layout_add(b, c));
}

// The function form of the grid's `flow`: its name and arguments.
struct flow_function {
  tool::ustring name;
  tool::array<tool::value> arguments;
};

bool read_flow_function(view* v, element* grid, flow_function& out) {
  style* s = style_of(v, grid);
  if (!s || !s->box.flow_function) return false;
  tool::value f = s->box.flow_function->to_value();
  tool::function_value* fn = f.get_function();
  if (!fn) return false;
  out.name = fn->name;
  for (int32_t i = 0; i < fn->params.size(); ++i) out.arguments.push(fn->params.item_at(i).val);
  return true;
}

tool::array<tool::value> items_of(const tool::value& v) {
  tool::array<tool::value> out;
  if (tool::array_value* a = v.get_array())
    for (int32_t i = 0; i < a->items.length(); ++i) out.push(a->items[i]);
  return out;
}

int32_t tag_of_name(const tool::value& v) {
  tool::ustring text = v.get_string();
  tool::string name;
  for (char16_t c : text.chars()) name.append(char(c < 128 ? c : '?'));
  return tag_id(name, true);
}

// Twins that take a run's shared item add the same item to their track
// again and again (the cells of a column, row after row, or of one row).
// Adding an item again changes nothing, every field merging by maximum or
// minimum, so each track takes a run's item once.
class shared_item_adds {
 public:
  explicit shared_item_adds(int32_t tracks) : run_of_track_(size_t(std::max(tracks, 0)), 0) {}
  // A new shared item: every track takes it again.
  void new_run() { ++run_; }
  // Whether track `t` has yet to take the current run's item; from now on it has.
  bool first_for(int32_t t) {
    if (t < 0 || t >= int32_t(run_of_track_.size())) return true;
    if (run_of_track_[size_t(t)] == run_) return false;
    run_of_track_[size_t(t)] = run_;
    return true;
  }

 private:
  std::vector<int32_t> run_of_track_;
  int32_t run_ = 1;
};

// The record of `el` when it has one of its own.
[[gnu::always_inline]] inline void prefetch_record(const element* el) {
  if (const layout_data* d = el->layout_record(); d != layout_data::empty_instance()) prefetch_range(d, d + 1);
}

// At cell `i` of the grid's cells: the cells' records, and what
// `style_lines(s)` asks of their styles (s not null).
// `style_lines` must be inlined at once as well (the lambdas say so).
template <class StyleLines>
[[gnu::always_inline]] inline void prefetch_grid_cells_ahead(const block_grid::layout_data* d, int32_t i,
                                                             StyleLines&& style_lines) {
  prefetch_cells_ahead(
      i, d->cells.length(), [d](int32_t j) { return d->cells[j].el.ptr(); },
      [&](const element* e, const style* s) {
        prefetch_record(e);
        if (s) style_lines(s);
      });
}

// Reads what a layout's passes ask of a cell's element (shown,
// inline_level, positioned); clears the column pass's verdicts.
inline void read_cell(view* v, block_grid::cell& c) {
  element* el = c.el.ptr();
  c.twin = false;
  c.shown = c.inline_level = c.positioned = false;
  if (!el) return;
  // shows(), its style read once: a wrapper displays as a block.
  const style* s = style_of(v, el);
  const bool wrapper = is_anonymous_text_block(el);
  if (!wrapper && (!s || s->box.is_display_none())) return;
  if (is_shown_as_popup(el)) return;
  c.shown = true;
  c.inline_level = !wrapper && is_inline_level_box(&s->box);
  c.positioned = el->is_out_of_flow(v) || effective(s->box.position) > position_relative;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

block_grid::layout_data* block_grid::record_of(element* el) {
  return el ? dynamic_cast<layout_data*>(el->layout_record()) : nullptr;
}

int32_t block_grid::first_child_to_paint(view* v, element* grid, int32_t y) {
  layout_data* d = record_of(grid);
  if (!d) return 0;
  if (!d->paint_index_valid || d->paint_generation != html::layout_data::geometry_generation()) {
    d->paint_index.size(0);
    for (int32_t i = 0; i < d->flow.length(); ++i) {
      element* c = d->flow[i].ptr();
      if (!c || !is_flow_paint_candidate(v, *c)) continue;
      layout_data::paint_entry e;
      // A transformed child may paint away from its box: it is never passed over.
      gool::affine_mtx m;
      e.bottom = c->own_transform(v, m) ? INT32_MAX : layout_add(c->ink_box(v).bottom, c->layout_pos().y);
      e.first_index = i;
      d->paint_index.push(e);
    }
    std::stable_sort(d->paint_index.begin(), d->paint_index.end(),
                     [](const layout_data::paint_entry& a, const layout_data::paint_entry& b) { return a.bottom < b.bottom; });
    for (int32_t k = d->paint_index.length() - 2; k >= 0; --k)
      d->paint_index[k].first_index = std::min(d->paint_index[k].first_index, d->paint_index[k + 1].first_index);
    d->paint_generation = html::layout_data::geometry_generation();
    d->paint_index_valid = true;
  }
  const auto it = std::upper_bound(d->paint_index.begin(), d->paint_index.end(), y,
                                   [](int32_t top, const layout_data::paint_entry& e) { return top < e.bottom; });
  return it == d->paint_index.end() ? d->flow.length() : it->first_index;
}

void block_grid::layout_data::reset() {
  // The cells' elements are flow children: the block's reset clears their
  // owner links.
  cells.size(0);
  columns.clear();
  rows.clear();
  row_baselines.size(0);
  paint_index.size(0);
  paint_index_valid = false;
  width_free_columns_valid = false;
  column_verdicts_valid = false;
  extent_width = extent_height = unset;
  min_content_height = max_content_height = unset;
  block_layout_data::reset();
}

void block_grid::layout_data::drop_intrinsics() {
  block_layout_data::drop_intrinsics();
  width_free_columns_valid = false;
  column_verdicts_valid = false;
  extent_width = extent_height = unset;
  min_content_height = max_content_height = unset;
}

bool block_grid::layout_data::row_items(int32_t row, tool::array<element*>& out) const {
  if (row < 0 || row >= rows.count()) return false;
  for (const cell& c : cells)
    if (c.first_row == row) out.push(c.el.ptr());
  return true;
}

bool block_grid::layout_data::column_items(int32_t column, tool::array<element*>& out) const {
  if (column < 0 || column >= columns.count()) return false;
  for (const cell& c : cells)
    if (c.first_column == column) out.push(c.el.ptr());
  return true;
}

bool block_grid::layout_data::column_range(int32_t column, int32_t& start, int32_t& end) const {
  if (column < 0 || column >= columns.count()) return false;
  const track t = columns.entry(column);
  start = layout_add(origin_x, layout_add(t.position, columns.shift));
  end = layout_add(start, t.size);
  return true;
}

bool block_grid::layout_data::row_range(int32_t row, int32_t& start, int32_t& end) const {
  if (row < 0 || row >= rows.count()) return false;
  const track t = rows.entry(row);
  start = layout_add(origin_y, layout_add(t.position, rows.shift));
  end = layout_add(start, t.size);
  return true;
}

// A point in the spacing between two rows belongs to the lower row: the
// first row whose end lies below it.
bool block_grid::layout_data::row_at(int32_t y, int32_t& row) const {
  y -= layout_add(origin_y, rows.shift);
  const int32_t n = rows.count();
  // Track ends grow with the index: a binary search finds the first.
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const track t = rows.entry(mid);
    if (layout_add(t.position, t.size) > y)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo >= n) return false;
  row = lo;
  return true;
}

// A point in the spacing between two columns belongs to the left column:
// the first column whose next track starts beyond it.
bool block_grid::layout_data::column_at(int32_t x, int32_t& column) const {
  x -= layout_add(origin_x, columns.shift);
  const int32_t n = columns.count();
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (x < columns.entry(mid + 1).position)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo >= n) return false;
  column = lo;
  return true;
}

element* block_grid::layout_data::item_at(int32_t row, int32_t column) const {
  for (const cell& c : cells)
    if (row >= c.first_row && row <= c.last_row && column >= c.first_column && column <= c.last_column)
      return c.el.ptr();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Placement

void block_grid::collect_cells(view* v, element* grid) {
  layout_data* d = record_of(grid);
  if (!d) return;
  d->columns.clear();
  d->rows.clear();
  d->column_verdicts_valid = false;
  if (d->flow.is_empty()) return;
  d->cells.size(0);
  d->cells.reserve(d->flow.length());
  flow_function fn;
  const bool has_function = read_flow_function(v, grid, fn);

  if (has_function && fn.name == tool::ustring(u"row")) {
    // Read in place, as below: placing reads tags and styles only.
    const tool::array<tool::handle<element>>& flow = d->flow;
    // Row flow: each argument lists the tags one column accepts; a child
    // its column refuses starts a row of its own across all columns.
    tool::array<tool::array<int32_t>> accepted;
    for (const tool::value& a : fn.arguments) {
      tool::array<int32_t> tags;
      if (a.is_string()) {
        tags.push(tag_of_name(a));
      } else if (a.is_array()) {
        for (const tool::value& item : items_of(a)) tags.push(tag_of_name(item));
      }
      accepted.push(std::move(tags));
    }
    if (accepted.is_empty()) accepted.push(tool::array<int32_t>());
    const int32_t columns = accepted.length();
    d->columns.ensure_track(columns - 1);
    style* s = style_of(v, grid);
    const bool mirrored = s && effective(s->character.direction) == direction_rtl;
    int32_t c = columns;
    for (const auto& h : flow) {
      element* child = h.ptr();
      if (c >= columns) {
        d->rows.ensure_track(d->rows.count());
        c = 0;
      }
      cell out;
      out.el = child;
      out.first_row = out.last_row = d->rows.count() - 1;
      const int32_t tag = is_anonymous_text_block(child) ? -100 : child->tag_id();
      bool ok = false;
      const tool::array<int32_t>& list = accepted[c];
      for (int32_t i = list.length() - 1; i >= 0 && !ok; --i) {
        int32_t t = list[i];
        if (t == -1 || t == -2) t = 0;
        ok = t == 0 || t == tag;
      }
      if (ok) {
        out.first_column = out.last_column = mirrored ? columns - c - 1 : c;
        ++c;
      } else {
        if (c != 0) {
          d->rows.ensure_track(d->rows.count());
          out.first_row = out.last_row = d->rows.count() - 1;
        }
        out.first_column = 0;
        out.last_column = columns - 1;
        c = columns;
      }
      d->cells.push(std::move(out));
    }
    return;
  }

  if (has_function && fn.name == tool::ustring(u"grid")) {
    const tool::array<tool::handle<element>>& flow = d->flow;
    // Template: rows of items; equal items grow into areas, down first,
    // then right, and swallow whatever they cover.
    tool::array<tool::array<tool::value>> rows;
    int32_t width = 0;
    for (const tool::value& a : fn.arguments) {
      tool::array<tool::value> row;
      if (a.is_array())
        row = items_of(a);
      else if (a.is_int())
        row.push(a);
      width = std::max(width, row.length());
      rows.push(std::move(row));
    }
    for (auto& row : rows)
      while (row.length() < width) row.push(tool::value());
    for (int32_t r = 0; r < rows.length(); ++r) {
      for (int32_t col = 0; col < width; ++col) {
        const tool::value item = rows[r][col];
        if (item.is_undefined()) continue;
        int32_t down = 1;
        while (r + down < rows.length() && rows[r + down][col].equals(item)) ++down;
        int32_t across = 1;
        while (col + across < width && rows[r][col + across].equals(item)) ++across;
        for (int32_t i = r; i < r + down; ++i)
          for (int32_t k = col; k < col + across; ++k) rows[i][k] = tool::value();
        cell area;
        area.first_row = r;
        area.last_row = r + down - 1;
        area.first_column = col;
        area.last_column = col + across - 1;
        area.area = item;
        d->cells.push(std::move(area));
      }
    }
    if (width > 0) d->columns.ensure_track(width - 1);
    if (!rows.is_empty()) d->rows.ensure_track(rows.length() - 1);
    int32_t next_row = rows.length();
    const int32_t areas = d->cells.length();
    for (const auto& h : flow) {
      element* child = h.ptr();
      int32_t target = -1;
      const rect_style* b = box_of(v, child);
      if (b && b->float_value.is_string()) {
        for (int32_t i = 0; i < areas && target < 0; ++i)
          if (d->cells[i].area.is_string() && d->cells[i].area.get_string() == b->float_value.get_string()) target = i;
      } else if (!is_anonymous_text_block(child)) {
        const int32_t index = child->element_index();
        for (int32_t i = 0; i < areas && target < 0; ++i)
          if (d->cells[i].area.is_int() && d->cells[i].area.get_int() - 1 == index) target = i;
      }
      if (target >= 0) {
        d->cells[target].el = child;
        continue;
      }
      cell out;
      out.el = child;
      out.first_column = 0;
      out.last_column = std::max(width, 1) - 1;
      out.first_row = out.last_row = next_row++;
      d->columns.ensure_track(out.last_column);
      d->rows.ensure_track(out.last_row);
      d->cells.push(std::move(out));
    }
    return;
  }

  // Explicit placement by cell numbers: `left`/`right` for columns,
  // `top`/`bottom` for rows. The track counts grow once, at the end.
  int32_t column_count = 0, row_count = 0;
  // Read in place: placing by numbers reads styles only.
  const tool::array<tool::handle<element>>& flow = d->flow;
  d->cells.size(flow.length());
  // Walked by pointer: one cell per child, as many as the array could take.
  const int32_t count = std::min(flow.length(), d->cells.length());
  const tool::handle<element>* children = flow.begin();
  cell* cells = d->cells.begin();
  const auto child_at = [children](int32_t j) { return children[j].ptr(); };
  for (int32_t i = 0; i < count; ++i) {
    // Placing reads the insets.
    prefetch_cells_ahead(i, count, child_at, [](const element*, const style* s) {
      if (s) prefetch_range(&s->box.left, &s->box.bottom + 1);
    });
    element* child = children[i].ptr();
    cell& out = cells[i];
    out.el = child;
    const rect_style* b = box_of(v, child);
    bool has_columns = false, has_rows = false;
    if (b) {
      has_columns = cell_range(b->left, b->right, out.first_column, out.last_column);
      has_rows = cell_range(b->top, b->bottom, out.first_row, out.last_row);
    }
    if (!has_columns || out.last_column < out.first_column) out.first_column = out.last_column = 0;
    if (!has_rows || out.last_row < out.first_row) out.first_row = out.last_row = row_count;
    column_count = std::max(column_count, out.last_column + 1);
    row_count = std::max(row_count, out.last_row + 1);
  }
  d->columns.ensure_track(column_count - 1);
  d->rows.ensure_track(row_count - 1);
}

// ---------------------------------------------------------------------------
// Declared track sizes

tool::array<tool::value> block_grid::expand_track_list(const tool::value& list, int32_t limit) {
  tool::array<tool::value> out;
  tool::array<tool::value> items;
  if (list.is_array())
    items = items_of(list);
  else if (!list.is_undefined())
    items.push(list);
  for (const tool::value& item : items) {
    if (out.length() >= limit) break;
    tool::function_value* f = item.is_function_named("repeat") ? item.get_function() : nullptr;
    if (f && f->params.size() == 2 && f->params.item_at(0).val.is_int()) {
      // Only as many copies as there are tracks left to size.
      const int32_t n = std::min(f->params.item_at(0).val.get_int(), limit - out.length());
      for (int32_t i = 0; i < n; ++i) out.push(f->params.item_at(1).val);
    } else {
      out.push(item);
    }
  }
  return out;
}

void block_grid::apply_track_size(view* v, element* grid, track_set& set, int32_t index, const tool::value& size,
                                  bool vertical) {
  if (index < 0 || index >= set.count()) return;
  track& t = set.entries[index];
  grid_track g;
  g.min = t.min;
  g.max = t.max == INT_MAX ? 0 : t.max;
  g.content = t.preferred;
  g.base = t.size;
  g.flex = t.flex;
  view_pixels pixels(v);
  element_context context(grid);
  g.from_value(&pixels, &context, vertical, size);
  t.min = g.min;
  t.max = g.max == 0 ? INT_MAX : g.max;
  t.size = g.base;
  t.flex = std::max(0, g.flex);
}

void block_grid::apply_track_sizes(view* v, element* grid, track_set& set, const tool::value& list, bool vertical) {
  const tool::array<tool::value> sizes = expand_track_list(list, set.count());
  // The fields a declared size reads of a track and writes to it.
  struct fields {
    int32_t min, max, preferred, size, flex;
    bool operator==(const fields& o) const {
      return min == o.min && max == o.max && preferred == o.preferred && size == o.size && flex == o.flex;
    }
  };
  const auto read = [](const track& t) { return fields{t.min, t.max, t.preferred, t.size, t.flex}; };
  // A repeated size applied to a track that measured like the last one
  // gives what it gave that one.
  fields last_in{}, last_out{};
  for (int32_t i = 0; i < sizes.length() && i < set.count(); ++i) {
    track& t = set.entries[i];
    const fields in = read(t);
    if (i > 0 && in == last_in && sizes[i].equals(sizes[i - 1])) {
      t.min = last_out.min;
      t.max = last_out.max;
      t.size = last_out.size;
      t.flex = last_out.flex;
      continue;
    }
    apply_track_size(v, grid, set, i, sizes[i], vertical);
    last_in = in;
    last_out = read(t);
  }
}

// ---------------------------------------------------------------------------
// Measuring and layout

void block_grid::measure_columns(view* v, element* grid, int32_t container_width) {
  layout_data* d = record_of(grid);
  if (!d) return;
  if (d->columns.count() > 0 && d->rows.count() > 0) {
    d->columns.reset_measures();
    d->rows.reset_measures();
  } else {
    collect_cells(v, grid);
  }
  if (d->cells.is_empty() || d->columns.count() == 0 || d->rows.count() == 0) {
    d->min_content_width = d->max_content_width = 0;
    d->width_free_columns_valid = false;
    return;
  }
  style* s = style_of(v, grid);
  const bool reuse = d->width_free_columns_valid && d->width_free_columns.count() == d->columns.count();
  d->width_free_columns_valid = false;
  if (reuse) {
    d->columns.entries = d->width_free_columns.entries;
    d->columns.spans = d->width_free_columns.spans;
  } else {
    measure_column_items(v, grid, container_width);
  }
  if (s && !s->box.flow_columns.is_undefined()) {
    apply_track_sizes(v, grid, d->columns, s->box.flow_columns, false);
  }
}

void block_grid::measure_column_items(view* v, element* grid, int32_t container_width) {
  layout_data* d = record_of(grid);
  style* s = style_of(v, grid);
  gap_spec spacing;
  if (s) spacing = gap_of(v, grid, s->box.border_spacing_x, d->last_width, true);
  bool width_free = !s || !follows_width(s->box.border_spacing_x);
  const int32_t last = d->columns.count() - 1;
  bool spanning = false;
  // Answers whether the cell was asked for its intrinsic widths.
  auto measure = [&](const cell& c, bool outer_sized, item_size& item, gap_spec& before, gap_spec& after) {
    element* el = c.el.ptr();
    bool asked = true;
    ensure_layout(v, el);
    box_metrics m;
    compute_h_metrics(v, el, m, container_width, 0);
    const rect_style* b = box_of(v, el);
    const html::layout_data* cd = el->layout_record();
    int32_t extra;
    if (outer_sized) {
      extra = html::outer_extra_width(el);
      item.min = layout_add(used_width(v, el, container_width), extra);
    } else {
      extra = cd->border[side_left] + cd->border[side_right] + cd->padding_outside[side_left] +
              cd->padding_outside[side_right];
      const int32_t specified = specified_width(v, el, container_width);
      item.min = layout_add(used_width_from_specified(v, el, container_width, specified), extra);
      if (specified != unset) item.max = layout_add(specified, extra);
      asked = specified == unset;
      if (b) {
        before = gap_of(v, el, b->margin[side_left], container_width, true);
        after = gap_of(v, el, b->margin[side_right], container_width, true);
      }
    }
    item.flex = b && b->width.unit == LU_FLEX ? flex_of(b->width) : 0;
    const int32_t overflow = b ? b->overflow_x : unset;
    if (overflow == unset || overflow == inherit_marker || overflow < 1) {
      item.preferred = layout_add(max_content_width(v, el), extra);
      asked = true;
    }
    width_free = width_free && measures_free_of_width(b);
    return asked;
  };
  // Cells measuring like the last one measured in full (twin_run: alike
  // but for their cell numbers) take its sides, intrinsic widths and what
  // the columns ask of it.
  twin_run twins(twin_axis::horizontal, twin_scope::leaf, twin_styles::alike_cells);
  struct {
    item_size item;
    gap_spec before, after;
    bool asked = false;
  } shared;
  shared_item_adds shared_adds(d->columns.count());
  // Whether the layout at a width walks the cells as this pass does: it
  // measures every cell and sizes only inline-level ones by their outer box.
  bool verdicts_carry = true;
  for (int32_t i = 0; i < d->cells.length(); ++i) {
    cell& c = d->cells[i];
    // The cell's display, float and position, and what the twin check
    // compares: the style's measures key and its stamps.
    prefetch_grid_cells_ahead(d, i, [](const style* s) __attribute__((always_inline)) {
      const rect_style& b = s->box;
      prefetch_range(&b.display, &b.float_value + 1);
      prefetch_range(&b.position, &b.position + 1);
      prefetch_range(&s->edit_stamp, &s->measures_key_stamp + 1);
    });
    read_cell(v, c);
    if (!c.shown) continue;
    if (c.last_column > c.first_column) {
      spanning = true;
      continue;
    }
    element* el = c.el.ptr();
    item_size item;
    gap_spec before, after;
    ensure_layout(v, el);
    // A twin measures exactly like the cell remembered, one not sized by
    // its outer box: so is the twin. Only other cells are asked.
    if (!c.inline_level && twins.matches(v, el, c.note)) {
      c.twin = true;
      twins.copy_sides(el);
      if (shared.asked) twins.copy_intrinsic_widths(v, el);
      if (!shared_adds.first_for(c.first_column)) continue;
      item = shared.item;
      before = shared.before;
      after = shared.after;
    } else {
      const bool outer_sized = c.inline_level || el->is_inline_block(v);
      if (outer_sized != c.inline_level) verdicts_carry = false;
      const bool asked = measure(c, outer_sized, item, before, after);
      // An inline-level cell is sized by its content: it is never a twin.
      if (!outer_sized && twins.remember(v, el)) {
        shared = {item, before, after, asked};
        shared_adds.new_run();
        (void)shared_adds.first_for(c.first_column);
      }
    }
    if (c.first_column > 0) before.merge(spacing);
    if (c.first_column < last) after.merge(spacing);
    d->columns.add_item(c.first_column, item, before, after);
  }
  d->column_verdicts_valid = verdicts_carry && !spanning;
  if (spanning) {
    for (const cell& c : d->cells) {
      if (!c.shown || c.last_column <= c.first_column) continue;
      item_size item;
      gap_spec before, after;
      (void)measure(c, c.el->is_inline_block(v), item, before, after);
      d->columns.add_span_item(c.first_column, c.last_column, item, before, after);
    }
  }
  // Kept for the layout at a width that follows the intrinsic measure.
  if (width_free && container_width == 0) {
    d->width_free_columns.entries = d->columns.entries;
    d->width_free_columns.spans = d->columns.spans;
    d->width_free_columns_valid = true;
  }
}

void block_grid::compute_intrinsic_widths(view* v, element* grid) {
  layout_data* d = record_of(grid);
  if (!d) return;
  measure_columns(v, grid, 0);
  const int32_t e = d->inner_border[side_left] + d->inner_border[side_right] + d->padding_inside[side_left] +
                    d->padding_inside[side_right];
  if (d->cells.is_empty() || d->columns.count() == 0 || d->rows.count() == 0) {
    d->min_content_width = d->max_content_width = e;
    return;
  }
  const int32_t min = d->columns.min_sum();
  d->min_content_width = layout_add(e, min);
  d->max_content_width = layout_add(e, std::max(min, d->columns.max_sum()));
}

int32_t block_grid::layout_at_width(view* v, element* grid, int32_t width) {
  layout_data* d = record_of(grid);
  if (!d) return 0;
  tool::handle<html::layout_data> hold(d);
  d->content_width = width;
  d->last_width = width;
  const int32_t inner_w = d->inner_border[side_left] + d->inner_border[side_right] + d->padding_inside[side_left] +
                          d->padding_inside[side_right];
  const int32_t inner_h = d->inner_border[side_top] + d->inner_border[side_bottom] + d->padding_inside[side_top] +
                          d->padding_inside[side_bottom];
  const int32_t ew = std::max(0, layout_value(width) - inner_w);
  if (d->min_content_width != unset && d->min_content_height != unset && d->extent_width == ew &&
      d->height_for_last_width != unset)
    return num(d->min_content_height);
  d->extent_width = ew;
  d->extent_height = unset;
  d->min_content_height = d->max_content_height = unset;
  d->height_for_last_width = d->laid_out_height = unset;
  d->origin_x = d->inner_border[side_left] + d->padding_inside[side_left];
  d->origin_y = d->inner_border[side_top] + d->padding_inside[side_top];
  if (d->min_content_width == unset || (grid->flags2 & EF2_WIDTH_BASE)) compute_intrinsic_widths(v, grid);
  measure_columns(v, grid, ew);
  if (d->cells.is_empty() || d->columns.count() == 0 || d->rows.count() == 0) {
    d->min_content_height = d->max_content_height = inner_h;
    d->height_for_last_width = d->laid_out_height = inner_h;
    return inner_h;
  }
  style* s = style_of(v, grid);
  d->columns.solve(ew, s ? s->content_halign() : 1);
  d->rows.reset_measures();
  d->row_baselines.size(0);
  gap_spec spacing;
  if (s) spacing = gap_of(v, grid, s->box.border_spacing_y, ew, false);
  const int32_t last = d->rows.count() - 1;
  bool spanning = false;
  // What the rows ask of a cell laid out at its columns' width `cw`; `b`
  // and `cd` are the element's box style and record.
  auto measure = [&](cell& c, const rect_style* b, html::layout_data* cd, int32_t cw, bool outer_sized, item_size& item,
                     gap_spec& before, gap_spec& after) {
    element* el = c.el.ptr();
    int32_t extra;
    if (outer_sized) {
      extra = html::outer_extra_height(el);
      item.min = layout_add(flow_height(v, el, cw, 0), extra);
    } else {
      extra = cd->border[side_top] + cd->border[side_bottom] + cd->padding_outside[side_top] +
              cd->padding_outside[side_bottom];
      item.min = layout_add(flow_height(v, el, cw, 0), extra);
      const int32_t specified = specified_height(v, el, cw, 0);
      if (specified != unset) item.max = layout_add(specified, extra);
      if (b) {
        before = gap_of(v, el, b->margin[side_top], ew, false);
        after = gap_of(v, el, b->margin[side_bottom], ew, false);
      }
    }
    item.flex = b && b->height.unit == LU_FLEX ? flex_of(b->height) : 0;
    const int32_t overflow = b ? b->overflow_y : unset;
    if (overflow == unset || overflow == inherit_marker || overflow < 1)
      item.preferred = std::max(el->max_content_height(v), item.min);
  };
  // The column pass just before met the cells in this order: its verdicts
  // stand, twins included, while the runs it found start at the same cells.
  const bool carried = d->column_verdicts_valid;
  d->column_verdicts_valid = false;
  if (!carried)
    for (cell& c : d->cells) read_cell(v, c);
  // Cells measuring like the last one measured in full (twin_run: alike
  // but for their cell numbers) take its sides, and what the rows ask of
  // it when their laid-out heights are its. Twins of the column pass hold
  // their horizontal sides already: those of a plain style, whatever the
  // width, so only the vertical ones are copied.
  twin_run twins(carried ? twin_axis::vertical : twin_axis::both, twin_scope::leaf, twin_styles::alike_cells);
  struct {
    bool valid = false;
    int32_t laid_out_for_width = unset, laid_out = unset;
    item_size item;
    gap_spec before, after;
  } shared;
  shared_item_adds shared_adds(d->rows.count());
  leaf_width_memo widths;
  for (int32_t i = 0; i < d->cells.length(); ++i) {
    cell& c = d->cells[i];
    // The record, and the style's fields the width layout of a leaf reads:
    // box sizing, overflow and the alignment with its direction.
    prefetch_grid_cells_ahead(d, i, [](const style* s) __attribute__((always_inline)) {
      prefetch_range(&s->character.direction, &s->character.direction + 1);
      prefetch_range(&s->character.mapping, &s->character.mapping + 1);
      prefetch_range(&s->box.box_sizing, &s->box.box_sizing + 1);
      prefetch_range(&s->box.display, &s->box.overflow_y + 1);
    });
    if (!c.shown) continue;
    element* el = c.el.ptr();
    ensure_layout(v, el);
    style* cs = style_of(v, el);
    const rect_style* b = cs && !is_anonymous_text_block(el) ? &cs->box : nullptr;
    const bool inline_level = c.inline_level;
    // shared.valid: the run's first cell was remembered, as in the column pass.
    const bool twin = !inline_level && (carried ? c.twin && shared.valid : twins.matches(v, el, c.note));
    if (twin) {
      twins.copy_sides(el);
    } else {
      box_metrics m;
      compute_h_metrics(v, el, m, ew, 0);
      compute_v_metrics(v, el, m, ew, 0);
      // An inline-level cell is placed by its content: it is never a twin.
      if (!inline_level) {
        shared.valid = twins.remember(v, el);
        shared.laid_out_for_width = shared.laid_out = unset;
        shared_adds.new_run();
      }
    }
    const int32_t cw = cell_extent(d->columns, c.first_column, c.last_column);
    if (c.positioned) register_positioned(v, el);
    html::layout_data* cd = el->layout_record();
    if (inline_level) {
      place_in_cell_x(el, v, cw, true, cs->content_halign());
    } else {
      cd->content_x = cd->padding_outside[side_left] + cd->border[side_left];
      widths.set_width(v, el, std::max(0, cw - cd->padding_outside[side_left] - cd->border[side_left] -
                                             cd->padding_outside[side_right] - cd->border[side_right]));
    }
    c.x = cd->content_x;
    if (c.last_row > c.first_row) {
      spanning = true;
      continue;
    }
    item_size item;
    gap_spec before, after;
    // Sizing may have set the element's layout up anew: its record is read again.
    cd = el->layout_record();
    if (twin && shared.valid && cd->height_for_last_width != unset &&
        cd->height_for_last_width == shared.laid_out_for_width && cd->laid_out_height == shared.laid_out) {
      if (!shared_adds.first_for(c.first_row)) continue;
      item = shared.item;
      before = shared.before;
      after = shared.after;
    } else {
      measure(c, b, cd, cw, inline_level, item, before, after);
      if (!inline_level && shared.valid) {
        shared = {true, cd->height_for_last_width, cd->laid_out_height, item, before, after};
        shared_adds.new_run();
        (void)shared_adds.first_for(c.first_row);
      }
    }
    if (c.first_row > 0) before.merge(spacing);
    if (c.first_row < last) after.merge(spacing);
    d->rows.add_item(c.first_row, item, before, after);
    if (inline_level && b && (b->vertical_align == unset || b->vertical_align == vertical_align_baseline)) {
      int32_t ascent = 0, descent = 0, height = 0;
      el->baseline_metrics(v, ascent, descent, height);
      if (ascent != 0) {
        while (d->row_baselines.length() <= c.first_row) d->row_baselines.push(layout_data::baseline_pair());
        auto& pair = d->row_baselines[c.first_row];
        pair.ascent = std::max(pair.ascent, ascent);
        pair.descent = std::max(pair.descent, descent);
      }
    }
  }
  if (spanning) {
    for (cell& c : d->cells) {
      if (!c.shown || c.last_row <= c.first_row) continue;
      item_size item;
      gap_spec before, after;
      measure(c, box_of(v, c.el.ptr()), c.el->layout_record(), d->columns.span_extent(c.first_column, c.last_column),
              c.el->is_inline_block(v), item, before, after);
      // A row-spanning cell always leaves its span for the solver.
      item.flex = std::max(item.flex, 1);
      d->rows.add_span_item(c.first_row, c.last_row, item, before, after);
    }
  }
  if (s && !s->box.flow_rows.is_undefined()) {
    apply_track_sizes(v, grid, d->rows, s->box.flow_rows, true);
  }
  const int32_t min = d->rows.min_sum();
  d->min_content_height = layout_add(inner_h, min);
  d->max_content_height = layout_add(inner_h, std::max(min, d->rows.max_sum()));
  d->height_for_last_width = d->laid_out_height = d->min_content_height;
  return d->min_content_height;
}

int32_t block_grid::layout_at_height(view* v, element* grid, int32_t height) {
  layout_data* d = record_of(grid);
  if (!d) return 0;
  d->last_height = height;
  const int32_t inner_h = d->inner_border[side_top] + d->inner_border[side_bottom] + d->padding_inside[side_top] +
                          d->padding_inside[side_bottom];
  const int32_t eh = std::max(0, layout_value(height) - inner_h);
  if (d->cells.is_empty()) {
    d->extent_height = eh;
    return num(d->last_width);
  }
  if (d->min_content_height != unset && d->max_content_height != unset && d->extent_height == eh)
    return num(d->last_width);
  d->extent_height = eh;
  if (d->columns.count() == 0 || d->rows.count() == 0) return num(d->last_width);
  style* s = style_of(v, grid);
  d->rows.solve(eh, s ? s->content_valign(1) : 1);
  // Where the tracks start, alignment shift included.
  const int32_t columns_x = layout_add(d->origin_x, d->columns.shift);
  const int32_t rows_y = layout_add(d->origin_y, d->rows.shift);
  leaf_height_memo heights;
  // The cells' verdicts are those of the layout at a width before.
  for (int32_t i = 0; i < d->cells.length(); ++i) {
    cell& c = d->cells[i];
    // The record, and the style's alignment and overflow.
    prefetch_grid_cells_ahead(d, i, [](const style* s) __attribute__((always_inline)) {
      prefetch_range(&s->box.display, &s->box.overflow_y + 1);
    });
    if (!c.shown) continue;
    element* el = c.el.ptr();
    const int32_t ch = cell_extent(d->rows, c.first_row, c.last_row);
    html::layout_data* cd = el->layout_record();
    if (c.inline_level) {
      vertical_cell vc;
      vc.height = ch;
      const rect_style* b = box_of(v, el);
      vc.align = b ? b->vertical_align : unset;
      if (vc.align == unset || vc.align == inherit_marker) vc.align = vertical_align_baseline;
      if (c.first_row == c.last_row && c.first_row < d->row_baselines.length() &&
          d->row_baselines[c.first_row].ascent != 0)
        vc.baseline = d->row_baselines[c.first_row].ascent;
      place_in_cell_y(el, v, vc, true);
    } else {
      cd->content_y = cd->padding_outside[side_top] + cd->border[side_top];
      heights.set_height(v, el, std::max(0, ch - cd->padding_outside[side_top] - cd->border[side_top] -
                                        cd->padding_outside[side_bottom] - cd->border[side_bottom]));
    }
    c.y = cd->content_y;
    cd->content_x = add_three(columns_x, c.x, d->columns.position_of(c.first_column));
    cd->content_y = add_three(rows_y, c.y, d->rows.position_of(c.first_row));
  }
  // The grid's baseline: that of its first child in flow, where that child
  // stands (the stored value is kept when no child qualifies).
  for (const auto& h : d->flow) {
    element* c = h.ptr();
    if (!shows(v, c) || float_side(v, c)) continue;
    if (!is_anonymous_text_block(c) && effective(style_of(v, c)->box.position) > position_relative) continue;
    const html::layout_data* cd = c->layout_record();
    const int32_t lead = num(cd->margin[side_top]) + cd->border[side_top] + cd->padding_outside[side_top];
    d->baseline = layout_add(cd->content_y, int32_t(baseline(v, c)) - lead);
    break;
  }
  return num(d->last_width);
}

}  // namespace html
