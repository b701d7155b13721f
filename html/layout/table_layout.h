#pragma once
// Tables. A table (layout kind 7, or 8 for fixed column layout) stacks its
// row groups and captions like a vertical block but owns the columns every
// row group of it shares. A row group (kind 12: TBODY, THEAD, TFOOT or the
// anonymous TBODY a table makes for bare rows) keeps the grid of its rows:
// which cell holds which position, spans included; it measures its cells
// into the table's columns and its own rows, gives every cell its width
// and height and places rows and cells. A row (kind 11) has no flow of its
// own: its cells are placed by its row group, in the row's coordinates.
// Elements keep their C++ class; these records carry the table state.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/layout/block_layout.h"
#include "html/layout/text_block_ops.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace gool {
class graphics;
}

namespace html {

class box_painter;

// One grid column of a table; min, max and weight unset until measured.
struct table_column {
  int32_t min = layout_data::unset;
  int32_t max = layout_data::unset;
  // Percent widths give the percent x 10, `*` widths the flex value.
  int32_t weight = layout_data::unset;
  int32_t width = 0;  // from the last distribution
  int32_t x = 0;      // left edge, from the table's content left edge
};

// The table's record: its flow (row groups and captions) and its columns.
class table_layout_data : public block_layout_data {
 public:
  tool::array<table_column> columns;
  // The largest left / right insets among the table's flow children.
  int32_t left_inset = 0, right_inset = 0;

  // The column at `i`; a shared unset record out of range.
  const table_column& column(int32_t i) const;
  // Grows the column array to `count` columns, keeping the records.
  void ensure_columns(int32_t count);
  // Every column's min, max and weight become unset.
  void unset_column_measures();
  // No column holds a measure since they were last unset: dropping them
  // again costs nothing (edits of a wide table drop them once per cell).
  bool column_measures_unset = false;

  void reset() override;
  void drop_intrinsics() override;
  // Row groups in their order (the first header group first, the first
  // footer group last, the others between in source order), bare rows
  // into the last body or a new anonymous TBODY, captions as blocks,
  // anything else with a warning as a block.
  bool append_flow_child(view* v, element* table, element* child) override;
  // Puts a child into the flow at `at` (at the end from its length on).
  void insert_flow_child(view* v, element* table, element* child, int32_t at);
  bool child_element_at(view* v, element& owner, gool::point p, element*& hit, gool::point& at) override;
  // A point beside the content box counts as just inside it; a point over
  // a row group is answered by the group.
  bool position_at(view* v, element& table, gool::point p, bookmark& out) const override;

  tool::chars class_name() const override { return tool::chars("html::block_table::layout_data"); }

 protected:
  ~table_layout_data() override = default;
};

// A cell of a row group's grid: the origin position of a cell holds its
// element; positions a span covers hold no element and are marked
// spanned; empty positions hold neither.
// What an origin cell asked of its tracks at the last measure, kept so that
// a layout changing only column widths measures again only the cells it
// resizes. The measures hold while the cell keeps its record and that
// record its last layout: dropping a cell's layout (a change of its style
// or content) unsets the record's height for its width.
struct table_cell_measures {
  // Held, not only compared: a record replacing it cannot take its address.
  tool::handle<layout_data> record;
  bool collapsed = false;        // borders collapsed at the measure
  bool absolute_insets = false;  // insets independent of the group's width
  int32_t min_width = 0, max_width = 0, width_weight = 0;
  // The border-box width the cell was last laid out at, in a group of
  // `layout_group_width`; its heights when it was measured for them there.
  int32_t span_width = layout_data::unset;
  int32_t layout_group_width = layout_data::unset;
  bool heights_known = false;
  // Laid out at a width since its height was last given.
  bool height_due = false;
  int32_t min_height = 0, max_height = 0, height_weight = 0;
  // A cell aligned by its baseline: the depth of its first line's baseline
  // below its border-box top at the last full pass; unset for other cells
  // and for one without a line.
  int32_t baseline = layout_data::unset;
  // Learned when the cell was last resized in place; forgotten when it is
  // laid out again.
  text_resize_fit fit;
};

struct table_cell {
  tool::handle<element> el;
  int32_t first_column = 0, last_column = -1;
  int32_t first_row = 0, last_row = -1;
  bool spanned = false;
  table_cell_measures measures;  // on the origin position only
  bool is_origin() const { return el && !spanned; }
};

struct table_row {
  int32_t min = layout_data::unset;
  int32_t max = layout_data::unset;
  int32_t weight = layout_data::unset;
  int32_t height = 0;
  int32_t y = 0;
  // The depth of the row's baseline below its top: the lowest baseline of
  // its one-row cells aligned by their baselines; unset when none is.
  int32_t baseline = layout_data::unset;
  tool::handle<element> el;  // null for a row a span alone makes
  // The height the row's element covers: its own or, when larger, that of
  // the cells starting in it and spanning further rows.
  int32_t extent = 0;
  uint8_t placed = 0;
  // Left out of sizing (see `row_is_skipped`): set at the start of each
  // measuring or layout pass from the row's style, read for the rest of it.
  uint8_t skipped = 1;
  // The group's `columns_pass` the row's cells were last placed at.
  uint32_t columns_pass = 0;
  tool::array<table_cell> cells;
};

// A row group's record: the grid. It has no flow list; its rows are the
// grid's rows.
class table_body_data : public layout_data {
 public:
  // The table whose columns the group shares (watched: the table owns us).
  tool::weak_handle<element> table;
  tool::array<table_row> rows;

  // A change of the group or of what it holds reached it (its layout was
  // dropped by anything but its table measuring again): the next column
  // measure, and the next width pass, look at every cell. Each clears its
  // own flag as it starts.
  bool wants_stale = true;
  bool cells_stale = true;
  // What the group's one-column cells asked of each column at the last
  // full measure, given again while nothing changed.
  tool::array<table_column> column_wants;
  // The last full width pass found no hidden, positioned or spanning cell
  // and laid out every row itself (no fixed table): a later pass that
  // only changes column widths may resize cells in place. It ran with
  // these spacings and borders and summed the rows to these heights.
  bool columns_only_ok = false;
  bool full_collapsed = false;
  int32_t full_sx = 0, full_sy = 0;
  int32_t full_height = unset, full_laid_out_height = unset;
  // The height the rows were last placed in.
  int32_t placed_height = unset;

  // A columns-only pass whose new widths every cell is known to take in
  // place places only the rows in or near the view; the others wait
  // until something reads them (painting, hit tests, the tree's geometry
  // queries) or the next pass. Each such pass counts `columns_pass` up; a
  // row whose own count lags waits. `unsettled_rows` bounds the waiting
  // rows: while above 0 the group counts in `unsettled_row_groups`.
  uint32_t columns_pass = 0;
  int32_t unsettled_rows = 0;
  // The last columns-only pass visited every row and left each cell
  // knowing at which widths it keeps its lines: the cells of column i do
  // so from `keep_from[i]` up (INT32_MAX: only at `settled_widths[i]`, the
  // width they have or wait for).
  bool deferral_ok = false;
  tool::array<int32_t> keep_from, settled_widths;
  // The group's width and direction at the pass the waiting rows wait for.
  int32_t deferred_width = 0;
  bool deferred_rtl = false;

  // The table's record, null outside a table.
  table_layout_data* table_record() const;
  int32_t column_count() const;
  // The cell at a position; null when empty, spanned or out of range.
  const table_cell* origin_at(int32_t row, int32_t column) const;
  // The first row whose bottom (y + extent) is not above `y`; -1 when none.
  int32_t first_row_below(int32_t y) const;
  // The cell covering a position, searched back over earlier rows and
  // columns by the cells' spans; null when none covers it.
  element* cell_covering(int32_t row, int32_t column, int32_t& first_row, int32_t& last_row, int32_t& first_column,
                         int32_t& last_column) const;

  void reset() override;
  void drop_intrinsics() override;
  // Appends a row and places its cells.
  bool append_flow_child(view* v, element* body, element* row) override;
  // A cell of the group (or of the table, in an anonymous group) with no
  // row around it: it and the cells right after it among its siblings go
  // into one anonymous row, which the later ones find already made.
  bool append_stray_cell(view* v, element* body, element* cell);
  element* next_in_flow(element* child) override;
  element* prev_in_flow(element* child) override;
  bool child_element_at(view* v, element& owner, gool::point p, element*& hit, gool::point& at) override;
  // The position in the nearest cell (as a nearest-mode hit test finds it);
  // false when no cell is near.
  bool position_at(view* v, element& body, gool::point p, bookmark& out) const override;
  bool grid_size(int32_t& row_count, int32_t& columns) const override;
  element* cell_at(int32_t row, int32_t column) const override;
  bool cell_position(const element& owner, const node& n, int32_t& first_row, int32_t& last_row,
                     int32_t& first_column, int32_t& last_column) const override;

  tool::chars class_name() const override { return tool::chars("html::block_table_body::layout_data"); }

  // Every row counts as placed: a full pass is about to place them, or a
  // change makes the next layout one.
  void forget_unsettled_rows();

 protected:
  ~table_body_data() override;
};

// A row's record: a plain record that knows the cell above for style sharing.
class table_row_data : public layout_data {
 public:
  // The cells of an anonymous row: consecutive cells of a table or row
  // group with no row around them. A row of the markup takes its element
  // children and keeps this empty.
  tool::array<tool::handle<element>> cells;
  element* style_share_candidate(element& row, element& cell) override;
  tool::chars class_name() const override { return tool::chars("html::block_table_row::layout_data"); }

 protected:
  ~table_row_data() override = default;
};

// A row group holds at most this many grid positions (rows x columns);
// spans are cut to fit. Settable for tests.
constexpr int64_t default_table_position_limit = int64_t(1) << 20;
void set_table_position_limit(int64_t limit);
int64_t table_position_limit();

// Display codes of the row-group kinds. A header group stands first in its
// table and a footer group last, whatever their tags and source order.
constexpr int32_t display_table_row_group = 8;
constexpr int32_t display_table_header_group = 11;
constexpr int32_t display_table_footer_group = 12;
inline bool is_row_group_display(int32_t display) {
  return display == display_table_row_group || display == display_table_header_group ||
         display == display_table_footer_group;
}

// Set-up in place: each turns the element into its class with a new,
// empty record unless it has that class and record already.
void setup_table(element* el, bool fixed);
void setup_table_row(element* el);
void setup_table_body(view* v, element* el);
// Builds a row group's grid from its element children (rows) and trims
// rows that only spans made.
void build_table_body(view* v, element* el);

// The table whose columns a row group shares (its parent table when the
// group's layout was dropped); null outside a table.
element* table_of_body(const element* body);
// A row group's vertical bar came or went: the table measures and lays out
// again, its columns making room for the bar.
void table_body_scrollbar_changed(view* v, element* body);

// Whether the table lays its columns out fixed (a row group answers for
// its table).
bool is_fixed_table(const element* el);
// One side of a cell's border once collapsed against what meets it there:
// the neighbouring cell, the rows, row groups and the table.
struct collapsed_border {
  int32_t width = 0;
  int32_t style = 0;  // a border-style code; none and hidden draw nothing
  gool::argb color;
};
// Whether `cell` is a cell of a table whose borders collapse; if so fills
// its four sides (left, top, right, bottom) as it draws and sizes them.
bool collapsed_cell_borders(view* v, element* cell, collapsed_border out[4]);
// A table, row group or row of a table whose borders collapse: its cells
// draw its borders where they win, so it draws none of its own.
bool borders_drawn_by_cells(view* v, element* el);

// Border spacing of the element in pixels, 0 when borders collapse.
int32_t border_spacing_x(view* v, element* el);
int32_t border_spacing_y(view* v, element* el);

// Measurement and layout of the table kinds, reached from the block
// layout's entry points by layout kind.
void table_intrinsic_widths(view* v, element* table);
void distribute_table_columns(view* v, element* table, int32_t width);
// A table given a content height `area` beyond its rows' shares the rest out
// to its row groups (and so to their rows), moving what follows them.
void share_table_height(view* v, element* table, int32_t area);
void table_body_intrinsic_widths(view* v, element* body);
int32_t table_body_layout_at_width(view* v, element* body, int32_t width);
int32_t table_body_layout_at_height(view* v, element* body, int32_t height);
// With collapsed borders a table's content box starts in the middle of its
// border: its outer paddings of one axis become minus half the border.
void collapse_table_paddings(view* v, element* table, bool horizontal);
// A cell of a table whose borders collapse takes the collapsed widths of
// its sides of one axis.
void collapse_cell_borders(view* v, element* cell, bool horizontal);

// Places the waiting rows (see table_body_data::columns_pass) that `el`
// sits in: it or its layout ancestors being rows. Installed as the tree's
// row settler.
void settle_table_rows_of(const element& el);
// Places every waiting row of a row group.
void settle_table_rows(element* body);

// Grid queries of a row group.
int32_t table_row_count(element* body);
// The element of row `row` (null for a row only a span made, or out of
// range), and the elements of all rows in order.
element* table_row_element(element* body, int32_t row);
void table_row_elements(element* body, tool::array<element*>& out);
int32_t table_column_count(element* body);
bool table_column_range(element* body, int32_t column, int32_t& from, int32_t& to);
bool table_row_range(element* body, int32_t row, int32_t& from, int32_t& to);
bool table_row_at(view* v, element* body, int32_t y, int32_t& out);
bool table_column_at(element* body, int32_t x, int32_t& out);
void table_row_items(element* body, int32_t row, tool::array<tool::handle<element>>& out);
void table_column_items(element* body, int32_t column, tool::array<tool::handle<element>>& out);

// The cell (or row) under `p` in the row group's content coordinates:
// exact mode asks only cells holding the point (a row's band answers the
// row); nearest mode takes the nearest cell before the point.
enum class table_hit { exact, nearest };
element* table_body_element_at(view* v, element* body, gool::point p, table_hit mode);

// Paints the rows of a row group that meet the clip: each row's background,
// its cells, its foreground; with its content origin at `at`. Then the
// outline pass over the rows, when outlines are pending (the painter
// decides) or the view's current-item marker rests on a painted row.
// The backgrounds of the table's columns and column groups under the cells
// of a row group's rows that meet the clip: painted before the row group's
// own background, as they lie beneath it.
void draw_table_column_backgrounds(view* v, gool::graphics* g, element& body, gool::point at, box_painter& painter);
void draw_table_rows(view* v, gool::graphics* g, element& body, gool::point at, box_painter& painter);
// The outline pass of a row group: its own outline when `own`, then, for
// the rows that meet the clip, each row's outline, its cells' outlines and
// the current-item marker on the row.
void draw_table_outlines(view* v, gool::graphics* g, element& body, gool::point at, bool own, box_painter& painter);

// How many cells had their heights measured (fixed layout measures the
// first displayed row of a TBODY only); for benchmarks and tests.
int64_t table_cell_height_measures();

}  // namespace html
