#pragma once
// A block seen as a grid, for keyboard navigation and accessibility: a
// vertical block is one column with a row per flow child, a row (`flow:
// horizontal`) one row with a column per flow child. Indexes are positions
// in the flow list; ranges are in the block's content coordinates.

#include <cstdint>

#include "tool/array.h"

namespace html {

class element;
class view;

// Layout records whose kinds arrange children in rows and columns of their
// own (grids, wrapping flows) answer the queries below themselves, in the
// same coordinates.
class item_table {
 public:
  virtual int32_t row_count() const = 0;
  virtual int32_t column_count() const = 0;
  virtual bool row_items(int32_t row, tool::array<element*>& out) const = 0;
  virtual bool column_items(int32_t column, tool::array<element*>& out) const = 0;
  virtual bool column_range(int32_t column, int32_t& start, int32_t& end) const = 0;
  virtual bool row_range(int32_t row, int32_t& start, int32_t& end) const = 0;
  virtual bool row_at(int32_t y, int32_t& row) const = 0;
  virtual bool column_at(int32_t x, int32_t& column) const = 0;
  virtual element* item_at(int32_t row, int32_t column) const = 0;

 protected:
  ~item_table() = default;
};

// A child's margin box along one axis, in its parent's content coordinates.
void margin_extent(const element* child, bool horizontal, int32_t& start, int32_t& end);

// A table row group answers every query below from its grid: its
// children are its rows, its items the cells.
int32_t element_child_count(element* block);
element* nth_element_child(element* block, int32_t index);
// The children in item order.
void element_children(element* block, tool::array<element*>& out);
int32_t row_count(element* block);
int32_t column_count(element* block);
// The children of one row (column); false for an index out of range.
bool row_items(element* block, int32_t row, tool::array<element*>& out);
bool column_items(element* block, int32_t column, tool::array<element*>& out);
// The start and end of a column (row): a child's margin box across the
// flow, the whole content along it.
bool column_range(element* block, int32_t column, int32_t& start, int32_t& end);
bool row_range(element* block, int32_t row, int32_t& start, int32_t& end);
// The row (column) under a coordinate, found by hit-testing the block's
// middle line; false when no child is there.
bool row_at(view* v, element* block, int32_t y, int32_t& row);
bool column_at(view* v, element* block, int32_t x, int32_t& column);
element* item_at(element* block, int32_t row, int32_t column);

}  // namespace html
