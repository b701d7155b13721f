#pragma once
// Table rows placed late. A column resize of a long table places the rows
// in view at once and leaves the others until something reads their
// geometry; the layout installs the one function that places them, and
// the tree's geometry queries ask for it first.

#include <cstdint>

namespace html {

class element;

// How many row groups of this thread hold rows left unplaced.
extern thread_local constinit int32_t unsettled_row_groups;

// Places the rows `el` sits in (it or a layout ancestor being a row) that
// a column resize left unplaced.
using row_settler = void (*)(const element& el);
void set_row_settler(row_settler settler);
void settle_deferred_rows(const element& el);

// Cheap while no group holds unplaced rows: readers of an element's
// position or size outside layout call it before reading the record.
inline void settle_rows_of(const element& el) {
  if (unsettled_row_groups) settle_deferred_rows(el);
}

}  // namespace html
