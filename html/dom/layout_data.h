#pragma once
// The layout record of an element as the document model uses it. The
// layout engine gives the fields their meaning; a block's record keeps its
// flow list (its children in layout order, inline runs wrapped).

#include <cstdint>

#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class element;
class view;

class layout_data : public tool::resource {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  layout_data() = default;

  // The shared record of elements that have none of their own.
  static layout_data* empty_instance();

  virtual void reset();
  virtual void drop_intrinsics();
  virtual bool is_valid() const;
  virtual bool append_flow_child(view* v, element* layout_parent, element* child);
  virtual element* next_in_flow(element* child);
  virtual element* prev_in_flow(element* child);

  int32_t content_x = 0, content_y = 0, content_width = 0, content_height = 0;
  int32_t min_content_width = unset, max_content_width = unset;
  int32_t min_content_height = unset, max_content_height = unset;
  int32_t intrinsic_extra[3] = {unset, unset, unset};
  // Sides: left, top, right, bottom.
  int16_t border[4] = {};
  int16_t padding_outside[4] = {};
  int16_t padding_inside[4] = {};
  int32_t margin[4] = {};
  uint32_t flags = 0;
  enum : uint32_t { measured = 0x1, flow_built = 0x2 };
  tool::handle<tool::resource> cached;  // released by reset

  // The scrolling state of a box that scrolls its content.
  struct scroll_context {
    bool exists = false;
    bool has_hscrollbar = false, has_vscrollbar = false;
    // Scrollbar positions, and the offsets kept when no scrollbar rules them.
    int32_t hscrollbar_pos = 0, vscrollbar_pos = 0;
    int32_t stored_x = 0, stored_y = 0;
    int32_t origin_x = 0, origin_y = 0;
  };
  // Offsets of the content position that add to the scroll offsets.
  int32_t content_offset_x = 0, content_offset_y = 0;
  scroll_context scroll;
  // The list marker's area and the inner rectangle kept for widgets, in
  // content coordinates.
  gool::rect marker_area;
  gool::rect inner_rect;
  // Borders inside the declared size (box-sizing border-box).
  int16_t border_inside[4] = {};
  // Positioned descendants placed against this box, bottom-most first.
  tool::array<tool::handle<element>> positioned;

  // The topmost positioned descendant whose border box holds the point (in
  // content coordinates); null when none.
  element* positioned_element_at(view* v, gool::point p) const;
  bool has_positioned(const element* el) const;
  void add_positioned(element* el);
  void remove_positioned(const element* el);

  tool::chars class_name() const override { return tool::chars("html::layout_data"); }

 protected:
  ~layout_data() override;
};

// A block's record: the flow list and the layout engine's two words.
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

  tool::chars class_name() const override { return tool::chars("html::block::layout_data"); }

 protected:
  ~block_layout_data() override;
};

}  // namespace html
