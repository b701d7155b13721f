#pragma once
// The grid (`flow: grid`, its row() and grid() forms): children placed in
// the cells of a table of column and row tracks, by cell numbers, by row
// patterns of accepted tags or by template areas. The tracks are sized from
// the cells' measures, declared `flow-columns` / `flow-rows` and the
// spacing between them; where weights or spanning cells ask for it the
// constraint solver shares the space out.
//
// Elements keep their C++ class: `block_grid` gathers the grid's records
// and passes; its layout record is `block_grid::layout_data`.

#include <climits>
#include <cstdint>

#include "html/dom/layout_data.h"
#include "html/layout/block_items.h"
#include "html/layout/twin_note.h"
#include "tool/array.h"
#include "tool/value.h"

namespace html {

class element;
class view;

class block_grid {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  // What one cell asks of one axis.
  struct item_size {
    int32_t min = 0;
    int32_t max = unset;  // unset: none
    int32_t flex = 0;     // thousandths of `1*`
    int32_t preferred = 0;
  };
  // The spacing a cell asks for at one side of its tracks.
  struct gap_spec {
    int32_t pixels = unset;
    int32_t flex = 0;
    // Field by field the larger; an unset field takes the other's.
    void merge(const gap_spec& other);
  };

  // Entry i of a track set: track i and the spacing before it. The last
  // entry carries only the spacing after the last track.
  struct track {
    int32_t min = 0;
    int32_t max = INT_MAX;  // INT_MAX: none
    int32_t preferred = 0;
    int32_t size = 0;
    int32_t flex = 0;
    int32_t gap = unset;
    int32_t gap_flex = 0;
    int32_t used_gap = 0;
    int32_t position = 0;  // from the content origin, before the alignment shift
  };
  // A cell spanning tracks first..last asks for at least min (at most max).
  struct span {
    int32_t min = 0, max = INT_MAX, first = 0, last = 0;
  };

  // The tracks of one axis.
  class track_set {
   public:
    tool::array<track> entries;
    tool::array<span> spans;
    int32_t last_available = unset;
    int32_t last_alignment = unset;
    int32_t shift = 0;

    int32_t count() const { return entries.length() > 0 ? entries.length() - 1 : 0; }
    // Entry i; a fresh record out of range.
    track entry(int32_t i) const { return i >= 0 && i < entries.length() ? entries[i] : track(); }
    // Entry i's position; 0 out of range, as a fresh record's.
    int32_t position_of(int32_t i) const { return i >= 0 && i < entries.length() ? entries[i].position : 0; }
    void ensure_track(int32_t n);
    void add_item(int32_t t, item_size item, const gap_spec& before, const gap_spec& after);
    void add_span_item(int32_t first, int32_t last, const item_size& item, const gap_spec& before,
                       const gap_spec& after);
    int32_t span_extent(int32_t first, int32_t last) const;
    int32_t min_sum() const;
    int32_t max_sum() const;
    // Back to fresh entries (the count stays), no spans; the next solve runs.
    void reset_measures();
    void clear();
    // Sizes and positions the tracks in `available` and answers the shift
    // alignment `alignment` (1 start, 2 centre, 3 end) gives them. Solver
    // errors never leave it: an unsatisfiable span is skipped, anything
    // else falls back to the tracks' minimums.
    int32_t solve(int32_t available, int32_t alignment);

   private:
    int32_t simple_sum();
    bool solve_with_solver(int32_t available, int32_t& total);
    int32_t share_by_weights(int32_t available);
    void share_room(int32_t room, int64_t weights);
  };

  struct cell {
    tool::handle<element> el;
    int32_t first_column = 0, last_column = -1, first_row = 0, last_row = -1;
    tool::value area;  // the template item of the area; undefined otherwise
    int32_t x = 0, y = 0;  // the element's content box inside its area
    twin_note note;        // found measuring like another cell
    // What the passes of one layout ask of the element, read once by the
    // first pass over the cells and kept for those after it.
    bool shown = false;         // displayed, not shown as a popup
    bool inline_level = false;  // placed by its content, never a twin
    bool positioned = false;    // placed by the positioned table of its owner
    // The column pass found it measuring like the cell last measured in full.
    bool twin = false;
  };

  // The grid's record.
  class layout_data : public block_layout_data, public item_table {
   public:
    track_set columns, rows;
    struct baseline_pair {
      int32_t ascent = 0, descent = 0;
    };
    tool::array<baseline_pair> row_baselines;
    tool::array<cell> cells;
    int32_t last_width = 0, last_height = 0;
    int32_t extent_width = unset, extent_height = unset;
    int32_t min_content_height = unset, max_content_height = unset;
    int32_t grid_baseline = unset;
    // The content origin (inner border and padding) the tracks start at.
    int32_t origin_x = 0, origin_y = 0;
    // The paint walk's index: the painted children's ink bottoms in
    // ascending order, each with the smallest flow index among it and the
    // entries after it; rebuilt when the geometry generation moves on.
    struct paint_entry {
      int32_t bottom = 0, first_index = 0;
    };
    tool::array<paint_entry> paint_index;
    uint32_t paint_generation = 0;
    bool paint_index_valid = false;
    // The column items of the last intrinsic measure, before declared
    // track sizes, kept when no cell's horizontal lengths depend on the
    // container width: the layout at a width that follows takes them
    // instead of measuring every cell again. Used once, dropped with the
    // intrinsic widths.
    track_set width_free_columns;
    bool width_free_columns_valid = false;
    // The cells' verdicts (twins included) of the last column pass, kept
    // for the layout at a width that follows when its walk meets the cells
    // as the column pass did (no cell spans columns, every cell measured by
    // its outer box is inline-level). Used once, dropped with the intrinsic
    // widths.
    bool column_verdicts_valid = false;

    void reset() override;
    void drop_intrinsics() override;
    tool::chars class_name() const override { return tool::chars("html::block_grid::layout_data"); }

    int32_t row_count() const override { return rows.count(); }
    int32_t column_count() const override { return columns.count(); }
    bool row_items(int32_t row, tool::array<element*>& out) const override;
    bool column_items(int32_t column, tool::array<element*>& out) const override;
    bool column_range(int32_t column, int32_t& start, int32_t& end) const override;
    bool row_range(int32_t row, int32_t& start, int32_t& end) const override;
    bool row_at(int32_t y, int32_t& row) const override;
    bool column_at(int32_t x, int32_t& column) const override;
    element* item_at(int32_t row, int32_t column) const override;

   protected:
    ~layout_data() override = default;
  };

  static layout_data* record_of(element* el);
  // Rebuilds the cells and the track counts from the children.
  static void collect_cells(view* v, element* grid);
  static void measure_columns(view* v, element* grid, int32_t container_width);
  // The cells' items of the column tracks (measure_columns without the
  // declared track sizes).
  static void measure_column_items(view* v, element* grid, int32_t container_width);
  static void compute_intrinsic_widths(view* v, element* grid);
  // Answers the min-content height.
  static int32_t layout_at_width(view* v, element* grid, int32_t width);
  // Answers the width of the last layout at a width.
  static int32_t layout_at_height(view* v, element* grid, int32_t height);
  // The flow index the paint walk starts at for a clip whose top is `y`
  // (content coordinates): every child before it ends above `y`. Cells do
  // not follow the flow order, so the answer comes from the children's
  // bottoms rather than from a search of the flow list.
  static int32_t first_child_to_paint(view* v, element* grid, int32_t y);
  // Applies one declared track size to entry `track` of `set`.
  static void apply_track_size(view* v, element* grid, track_set& set, int32_t track, const tool::value& size,
                               bool vertical);
  // Applies a declared list of track sizes to the tracks of `set`.
  static void apply_track_sizes(view* v, element* grid, track_set& set, const tool::value& list, bool vertical);
  // Expands repeat(n, x) items of a declared list, as far as `limit` items.
  static tool::array<tool::value> expand_track_list(const tool::value& list, int32_t limit);
};

}  // namespace html
