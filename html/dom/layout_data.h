#pragma once
// The layout record of an element: what the last layout pass measured (the
// content box, intrinsic sizes, pixel margins, borders and paddings) and
// handles to the pass's helpers (float context, positioned descendants,
// transform and scroll contexts). Layout classes derive their own records;
// a block's record keeps its flow list (its children in layout order,
// inline runs wrapped). Elements without layout share one empty record
// that is never written.

#include <cstdint>

#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class element;
class node;
class view;
struct bookmark;

// A width and height pair of layout sizes.
struct box_size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const box_size&) const = default;
};

class layout_data : public tool::resource {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  // A second special size value that every reader takes as 0.
  static constexpr int32_t unset_zero = int32_t(0x80000001);

  layout_data() = default;

  // The shared record of elements that have none of their own. The start-up
  // row makes it, so the read is inline; the first call makes it where
  // start-up has not run.
  static layout_data* empty_instance() {
    layout_data* d = empty_;
    return __builtin_expect(d != nullptr, 1) ? d : make_empty_instance();
  }

  // A per-thread count of changes that may move boxes or change their hit
  // areas: layout passes, new records, styles and positioned lists. Caches
  // of laid-out geometry (the children's hit index) compare it.
  static uint32_t geometry_generation() { return geometry_generation_; }
  static void geometry_changed() { ++geometry_generation_; }
  // Whether some block of this thread left flow children with estimated
  // heights: geometry queries then ask the layout to settle them first.
  static bool has_pending_layout() { return pending_flows_ > 0; }

  // Clears the measured mark, drops the intrinsic sizes and the cached object.
  virtual void reset();
  virtual void drop_intrinsics();
  // The element's layout was dropped: marks that last one layout generation
  // go (a text block's spell-checked mark).
  virtual void on_layout_dropped() {}
  // The four intrinsic values are known and the last layout was at the size
  // the box was last given.
  virtual bool is_valid() const;
  virtual bool append_flow_child(view* v, element* layout_parent, element* child);
  virtual element* next_in_flow(element* child);
  virtual element* prev_in_flow(element* child);
  // Text layout's answers for a text block: the caret rectangle of a
  // position (content coordinates) and the position under a point (own
  // space). False from records that lay out no text.
  virtual bool caret_rect(view* v, const element& block, const bookmark& bm, gool::rect& out) const;
  virtual bool position_at(view* v, element& block, gool::point p, bookmark& out) const;
  // The first or last line box of a text block: its top, bottom and
  // baseline in content coordinates. False from records without lines.
  virtual bool line_metrics(view* v, const element& block, bool last, int32_t& top, int32_t& bottom,
                            int32_t& baseline) const;
  // Whether the text layout has a caret stop at the position; records that
  // lay out no text accept any.
  virtual bool contains_bookmark(const bookmark& bm) const;
  // The element under `p` (content coordinates) among the text and in-line
  // boxes a text layout places itself; null from other records and off the
  // text.
  virtual element* inline_element_at(view* v, element& block, gool::point p);
  // Records that place their children themselves (tables, row groups):
  // the child under `p` (the owner's content coordinates) with the point
  // made relative to that child's content box, for the tree's hit walk to
  // go on with. True when the record answered (`hit` null: nothing there);
  // false leaves the walk over the document children in charge.
  virtual bool child_element_at(view* v, element& owner, gool::point p, element*& hit, gool::point& at);
  // A table row's answer for the cell whose style a new cell may share:
  // the cell in the same column of the row above; null from other records.
  virtual element* style_share_candidate(element& owner, element& child);
  // The grid of a table row group: its row and column counts, the cell at
  // a position (null when empty, spanned or out of range) and the grid
  // range of the cell holding `n`. False, null and false from other records.
  virtual bool grid_size(int32_t& rows, int32_t& columns) const;
  virtual element* cell_at(int32_t row, int32_t column) const;
  virtual bool cell_position(const element& owner, const node& n, int32_t& first_row, int32_t& last_row,
                             int32_t& first_column, int32_t& last_column) const;

  int32_t content_width = 0, content_height = 0;
  int32_t content_x = 0, content_y = 0;
  // Subtracted from the content when drawn and hit-tested (scroll origin).
  int32_t content_shift_x = 0, content_shift_y = 0;
  int32_t min_content_width = unset;
  int32_t height_for_last_width = unset;
  int32_t max_content_width = unset;
  int32_t laid_out_height = unset;
  int32_t intrinsic_extra[2] = {unset, unset};  // used by derived layouts
  int32_t baseline = unset;                     // from the content top
  box_size last_size;
  box_size given_size;
  // Sides: left, top, right, bottom. Outer parts lie outside the declared
  // size, inner parts inside it (box-sizing).
  int16_t border[4] = {};
  int16_t inner_border[4] = {};
  int16_t padding_outside[4] = {};
  int16_t padding_inside[4] = {};
  int32_t margin[4] = {};
  int32_t reserved[4] = {};
  tool::handle<tool::resource> float_context;
  tool::handle<tool::resource> transform_context;
  tool::handle<tool::resource> helper_context;
  tool::handle<tool::resource> scroll_context;
  tool::handle<tool::resource> cached;  // released by reset
  // The children's hit-test index (html::child_hit_index), built on demand.
  tool::handle<tool::resource> hit_index;
  uint8_t measured = 0;
  uint8_t in_layout = 0;  // re-entry guard of the record's own layout code
  int16_t page_marks[2] = {};
  uint32_t flags = 0;
  // float_listed: the element stands in a float context's list (set and
  // cleared by the context, so placing a float searches only when set).
  // layout_pending: a flow child placed with an estimated height and not
  // laid out; cleared by its next layout and by reset.
  enum : uint32_t { flow_built = 0x2, float_listed = 0x4, layout_pending = 0x8 };

  // What element-side queries read of a box that scrolls its content;
  // the layout's scroll context keeps it current.
  struct scroll_state {
    bool exists = false;
    bool has_hscrollbar = false, has_vscrollbar = false;
    // Scrollbar positions, and the offsets kept when no scrollbar rules them.
    int32_t hscrollbar_pos = 0, vscrollbar_pos = 0;
    int32_t stored_x = 0, stored_y = 0;
    int32_t origin_x = 0, origin_y = 0;
    // The scrollable area, in content coordinates.
    gool::rect extent;
  };
  scroll_state scroll;
  // The list marker's area and the inner rectangle kept for widgets, in
  // content coordinates.
  gool::rect marker_area;
  gool::rect inner_rect;
  // A positioned descendant placed against this box. The origin is the
  // content position its last placement gave it, in this box's content
  // coordinates; layout keeps the static position (the flow's content
  // position for it, in its layout parent) and the relative shift too.
  struct positioned_entry {
    tool::handle<element> el;
    int32_t x = 0, y = 0;
    int32_t static_x = 0, static_y = 0;
    int32_t shift_x = 0, shift_y = 0;
  };
  enum : uint8_t { positioned_changed = 0, positioned_placed = 1, positioned_new = 255 };
  // The one list of positioned descendants, ascending effective z-index
  // (unset counts 0), equal ones in registration order: the paint order,
  // which hit tests walk backward. Layout places the entries; the element
  // side's finder registers with it.
  tool::array<positioned_entry> positioned;
  uint8_t positioned_state = positioned_new;

  // The topmost positioned descendant under the point (in content
  // coordinates); null when none.
  element* positioned_element_at(view* v, gool::point p) const;
  positioned_entry* find_positioned(const element* el);
  bool has_positioned(const element* el) const { return const_cast<layout_data*>(this)->find_positioned(el); }
  // Registers `el` anew in z order (an existing entry is moved), dropping
  // entries no longer in a document on the way; null on the shared record.
  positioned_entry* add_positioned(view* v, element* el);
  void remove_positioned(const element* el);

  tool::chars class_name() const override { return tool::chars("layout_data"); }

  // Records come from the small-block pools: a first layout makes one per
  // element, and the C heap made that the largest cost of the pass.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

 protected:
  static layout_data* make_empty_instance();
  static inline layout_data* empty_ = nullptr;
  static thread_local uint32_t geometry_generation_;
  static thread_local int32_t pending_flows_;
  // Releases the cached object, the scroll context, the two contexts, the
  // positioned list and the float context, in that order.
  ~layout_data() override;
};

// A block's record: the flow list and the layout engine's words.
class block_layout_data : public layout_data {
 public:
  // Clears every former flow child's layout owner, empties the list, then
  // runs the base reset.
  void reset() override;
  bool append_flow_child(view* v, element* layout_parent, element* child) override;
  element* next_in_flow(element* child) override;
  element* prev_in_flow(element* child) override;

  tool::array<tool::handle<element>> flow;
  int32_t flow_extent = unset;
  int32_t flow_counter = 0;
  // Set by the width pass when a flow child has a transform or starts above
  // the previous child's bottom: painting and hit tests then visit all.
  uint8_t children_unordered = 0;
  // Some flow child has a vertical `*` length and no float context is in
  // play: the height pass distributes the block's height over springs.
  uint8_t vertical_springs = 0;
  // A row's baseline from its cell top; unset when no child aligns on it.
  int32_t row_baseline = unset;

  // The last width pass left some flow children pending (estimated, not
  // laid out); its intrinsic widths count only the children laid out.
  bool has_pending_children() const { return pending_children_; }
  void set_pending_children(bool pending);

  tool::chars class_name() const override { return tool::chars("html::block::layout_data"); }

 protected:
  ~block_layout_data() override;

 private:
  bool pending_children_ = false;
};

}  // namespace html
