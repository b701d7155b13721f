#pragma once
// Wrapping flows. `flow: horizontal-wrap` places children side by side in
// lines, a new line starting when the next child does not fit, when the
// flex weights of a line would pass one `1*`, or where `clear` asks; each
// line is then shared out like a row, and the lines share the height.
// `flow: vertical-wrap` is the same turned by a right angle: children
// stacked in columns of the element's height, columns side by side.
// Both answer the row and column queries: a line (column) is a row
// (column), the n-th child of every line (column) a column (row).

#include <cstdint>

#include "html/dom/layout_data.h"
#include "html/layout/block_items.h"
#include "tool/array.h"

namespace html {

class element;
class view;

class block_horizontal_wrap {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  struct line {
    int32_t first = 0, last = -1;  // flow indexes
    int32_t y = 0, height = 0;
    int32_t min_height = 0;
    int32_t max_height = unset;
    int32_t baseline = unset;  // from the line's top
    int32_t weight = unset;
  };

  class layout_data : public block_layout_data, public item_table {
   public:
    tool::array<line> lines;
    int32_t widest_min = unset, widest_max = unset;
    int32_t cached_width = unset, cached_height = unset;
    int32_t min_content_height = unset, max_content_height = unset;
    int32_t last_width = 0;

    void drop_intrinsics() override;
    tool::chars class_name() const override { return tool::chars("html::block_horizontal_wrap::layout_data"); }

    int32_t row_count() const override { return lines.length(); }
    int32_t column_count() const override;
    bool row_items(int32_t row, tool::array<element*>& out) const override;
    bool column_items(int32_t column, tool::array<element*>& out) const override;
    bool column_range(int32_t column, int32_t& start, int32_t& end) const override;
    bool row_range(int32_t row, int32_t& start, int32_t& end) const override;
    bool row_at(int32_t y, int32_t& row) const override;
    bool column_at(int32_t, int32_t&) const override { return false; }
    element* item_at(int32_t row, int32_t column) const override;

   protected:
    ~layout_data() override = default;
  };

  static layout_data* record_of(element* el);
  static void compute_intrinsic_widths(view* v, element* el);
  // Answers the min-content height.
  static int32_t layout_at_width(view* v, element* el, int32_t width);
  // Answers the width of the last layout at a width.
  static int32_t layout_at_height(view* v, element* el, int32_t height);
};

class block_vertical_wrap {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  // The height of a vertical wrap without a `height`.
  static constexpr int32_t default_height = 150;

  struct column {
    int32_t first = 0, last = -1;  // flow indexes
  };

  class layout_data : public block_layout_data, public item_table {
   public:
    tool::array<column> columns;
    int32_t min_content_height = unset, max_content_height = unset;

    tool::chars class_name() const override { return tool::chars("html::block_vertical_wrap::layout_data"); }

    int32_t row_count() const override;
    int32_t column_count() const override { return columns.length(); }
    bool row_items(int32_t row, tool::array<element*>& out) const override;
    bool column_items(int32_t column, tool::array<element*>& out) const override;
    bool column_range(int32_t column, int32_t& start, int32_t& end) const override;
    bool row_range(int32_t row, int32_t& start, int32_t& end) const override;
    bool row_at(int32_t, int32_t&) const override { return false; }
    bool column_at(int32_t x, int32_t& column) const override;
    element* item_at(int32_t row, int32_t column) const override;

   protected:
    ~layout_data() override = default;
  };

  static layout_data* record_of(element* el);
  // The height the element's columns fill: its `height`, else 150.
  static int32_t fixed_height(view* v, element* el);
  static void compute_intrinsic_widths(view* v, element* el);
  // Answers the content height.
  static int32_t layout_at_width(view* v, element* el, int32_t width);
  // Answers the min-content width.
  static int32_t layout_at_height(view* v, element* el, int32_t height);
};

}  // namespace html
