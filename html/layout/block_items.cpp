/*
 * Answers grid-style queries about a block by trying its sources in a fixed order. A table row
 * group goes to the table functions, and a record that implements item_table answers for itself.
 * Otherwise the flow list is read directly, with one axis indexed by flow position and the other
 * having the single index 0. A block without a flow list gives zero, false or null. Ranges come
 * from sizes stored in the layout records, while the lookups by coordinate run the block's own hit
 * test and map the element found back to a flow index.
 */
#include "html/layout/block_items.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"

namespace html {

namespace {

// The list is borrowed from the record, not copied, so the pointer is good only while that record
// lives. Null means there is no block or its record keeps no flow, which callers use as their test
// for "no items".
const tool::array<tool::handle<element>>* flow_of(element* block) {
  const block_layout_data* d = block ? dynamic_cast<const block_layout_data*>(block->layout_record()) : nullptr;
  return d ? &d->flow : nullptr;
}

// A row lays its items across; every other block down.
bool is_row(element* block) { return !block->is_document() && block->layout_kind() == 2; }

bool is_row_group(element* block) { return block && block->is_table_body(); }

// A row's or a column's cells, spanned positions left out; false for an
// index out of range.
bool grid_items(element* body, int32_t index, bool row, tool::array<element*>& out) {
  // The index is checked before anything is collected, so a false answer leaves `out` untouched.
  if (index < 0 || index >= (row ? table_row_count(body) : table_column_count(body))) return false;
  tool::array<tool::handle<element>> cells;
  if (row)
    table_row_items(body, index, cells);
  else
    table_column_items(body, index, cells);
  // `out` is appended to, not cleared, and receives bare pointers; the handles in `cells` are
  // released on return.
  for (const auto& c : cells) out.push(c.ptr());
  return true;
}

element* child(element* block, int32_t index) {
  const auto* flow = flow_of(block);
  if (!flow || index < 0 || index >= flow->length()) return nullptr;
  return (*flow)[index].ptr();
}

// The flow index of the child holding the element the block's hit test
// finds at `p`; -1 when none.
int32_t index_at(view* v, element* block, gool::point p) {
  const auto* flow = flow_of(block);
  if (!flow || flow->is_empty()) return -1;
  // The hit may lie deep inside a child, so the walk climbs layout parents until it stands
  // directly under the block. Layout parents are used because the flow can hold wrappers that the
  // layout made. Ending at the block itself means no child was hit.
  element* hit = block->element_at(v, p, 0);
  while (hit && hit != block && hit->layout_parent() != block) hit = hit->layout_parent();
  if (!hit || hit == block) return -1;
  for (int32_t i = 0; i < flow->length(); ++i)
    if ((*flow)[i].ptr() == hit) return i;
  return -1;
}

// This casts across to an interface, so it succeeds only for record kinds that also derive from
// item_table.
const item_table* table_of(element* block) {
  return block ? dynamic_cast<const item_table*>(block->layout_record()) : nullptr;
}

// Content that overflows still counts: size 300 with intrinsic 420 gives 420, while an unset
// intrinsic leaves 300.
int32_t whole_extent(int32_t size, int32_t intrinsic) {
  return std::max(layout_value(size), intrinsic == layout_data::unset ? 0 : layout_value(intrinsic));
}

}  // namespace

void margin_extent(const element* c, bool horizontal, int32_t& start, int32_t& end) {
  const layout_data* d = const_cast<element*>(c)->layout_record();
  const int32_t first = horizontal ? side_left : side_top, second = horizontal ? side_right : side_bottom;
  const int32_t pos = horizontal ? d->content_x : d->content_y;
  const int32_t size = layout_value(horizontal ? d->content_width : d->content_height);
  // With position 20, size 100 and, on both sides, margin 5, border 1 and outer padding 4, the
  // range is 10 to 130.
  start = layout_add(pos, -(layout_value(d->margin[first]) + d->border[first] + d->padding_outside[first]));
  end = layout_add(layout_add(pos, size), layout_value(d->margin[second]) + d->border[second] + d->padding_outside[second]);
}

int32_t element_child_count(element* block) {
  if (is_row_group(block)) return table_row_count(block);
  const auto* flow = flow_of(block);
  // An item_table record is not consulted: its children are counted by flow length, however they
  // are arranged.
  return flow ? flow->length() : 0;
}

element* nth_element_child(element* block, int32_t index) {
  return is_row_group(block) ? table_row_element(block, index) : child(block, index);
}

void element_children(element* block, tool::array<element*>& out) {
  if (is_row_group(block)) return table_row_elements(block, out);
  if (const auto* flow = flow_of(block))
    for (const auto& h : *flow) out.push(h.ptr());
}

int32_t row_count(element* block) {
  if (is_row_group(block)) return table_row_count(block);
  if (const item_table* t = table_of(block)) return t->row_count();
  if (!flow_of(block)) return 0;
  // A horizontal block counts one row even when its flow is empty; a vertical one then has no
  // rows.
  return is_row(block) ? 1 : element_child_count(block);
}

int32_t column_count(element* block) {
  if (is_row_group(block)) return table_column_count(block);
  if (const item_table* t = table_of(block)) return t->column_count();
  if (!flow_of(block)) return 0;
  return is_row(block) ? element_child_count(block) : 1;
}

bool row_items(element* block, int32_t row, tool::array<element*>& out) {
  if (is_row_group(block)) return grid_items(block, row, true, out);
  if (const item_table* t = table_of(block)) return t->row_items(row, out);
  if (!flow_of(block)) return false;
  if (is_row(block)) {
    // Row 0 succeeds even with no children, leaving `out` as it was.
    if (row != 0) return false;
    for (const auto& h : *flow_of(block)) out.push(h.ptr());
    return true;
  }
  element* c = child(block, row);
  if (c) out.push(c);
  return c != nullptr;
}

bool column_items(element* block, int32_t column, tool::array<element*>& out) {
  if (is_row_group(block)) return grid_items(block, column, false, out);
  if (const item_table* t = table_of(block)) return t->column_items(column, out);
  if (!flow_of(block)) return false;
  if (!is_row(block)) {
    if (column != 0) return false;
    for (const auto& h : *flow_of(block)) out.push(h.ptr());
    return true;
  }
  element* c = child(block, column);
  if (c) out.push(c);
  return c != nullptr;
}

bool column_range(element* block, int32_t column, int32_t& start, int32_t& end) {
  if (is_row_group(block)) return table_column_range(block, column, start, end);
  if (const item_table* t = table_of(block)) return t->column_range(column, start, end);
  if (!flow_of(block)) return false;
  if (!is_row(block)) {
    if (column != 0) return false;
    const layout_data* d = block->layout_record();
    start = 0;
    // Along the single column the range starts at the content origin and widens to the minimum
    // content width if that is larger.
    end = whole_extent(d->content_width, d->min_content_width);
    return true;
  }
  element* c = child(block, column);
  if (!c) return false;
  margin_extent(c, true, start, end);
  return true;
}

bool row_range(element* block, int32_t row, int32_t& start, int32_t& end) {
  if (is_row_group(block)) return table_row_range(block, row, start, end);
  if (const item_table* t = table_of(block)) return t->row_range(row, start, end);
  if (!flow_of(block)) return false;
  if (is_row(block)) {
    if (row != 0) return false;
    const layout_data* d = block->layout_record();
    start = 0;
    // The height found by the last width pass stands in as the intrinsic size here.
    end = whole_extent(d->content_height, d->height_for_last_width);
    return true;
  }
  element* c = child(block, row);
  if (!c) return false;
  margin_extent(c, false, start, end);
  return true;
}

bool row_at(view* v, element* block, int32_t y, int32_t& row) {
  if (is_row_group(block)) return table_row_at(v, block, y, row);
  if (const item_table* t = table_of(block)) return t->row_at(y, row);
  if (!flow_of(block)) return false;
  if (is_row(block)) {
    // Any `y` answers row 0, without a check against the block's height.
    row = 0;
    return true;
  }
  // For a content width of 400 and `y` 50 the point tested is (200, 50); the flow index found is
  // the row.
  const int32_t i = index_at(v, block, gool::point(layout_value(block->layout_record()->content_width) / 2, y));
  if (i < 0) return false;
  row = i;
  return true;
}

bool column_at(view* v, element* block, int32_t x, int32_t& column) {
  if (is_row_group(block)) return table_column_at(block, x, column);
  if (const item_table* t = table_of(block)) return t->column_at(x, column);
  const auto* flow = flow_of(block);
  // Unlike in row_at, an empty flow answers false before the direction is looked at.
  if (!flow || flow->is_empty()) return false;
  if (!is_row(block)) {
    column = 0;
    return true;
  }
  const int32_t i = index_at(v, block, gool::point(x, layout_value(block->layout_record()->content_height) / 2));
  if (i < 0) return false;
  column = i;
  return true;
}

element* item_at(element* block, int32_t row, int32_t column) {
  if (is_row_group(block)) return block->layout_record()->cell_at(row, column);
  if (const item_table* t = table_of(block)) return t->item_at(row, column);
  // The index across the single row or column must be 0; child() checks the other one and gives
  // null when it is out of range.
  if (is_row(block)) return row == 0 ? child(block, column) : nullptr;
  return column == 0 ? child(block, row) : nullptr;
}

}  // namespace html
