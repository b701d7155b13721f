#pragma once
// What table cells say of their place in a table, read from attributes
// alone: their column and row spans, and the table a row group stands in.
// Layout and cell selection share these.

#include <cstdint>

namespace html {

class attribute_list;
class element;

// Spans are at least 1 and at most this many rows or columns.
constexpr int32_t max_cell_span = 20000;

// The "colspan" / "rowspan" attribute as an integer: 1 when absent or not a
// number, values of 0 or less give 1, values above max_cell_span give it.
int32_t cell_colspan(const attribute_list& attributes);
int32_t cell_rowspan(const attribute_list& attributes);
// The "span" attribute of a COL or COLGROUP, read as "colspan" is.
int32_t column_span(const attribute_list& attributes);

// The parent element when it is a table, else null.
element* parent_table(const element* el);

}  // namespace html
