#pragma once
// The layout record of an element as the document model uses it. The
// layout engine gives the fields their meaning; a block's record keeps its
// flow list (its children in layout order, inline runs wrapped).

#include <cstdint>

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

  tool::chars class_name() const override { return tool::chars("html::layout_data"); }

 protected:
  ~layout_data() override = default;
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
