#pragma once
// The "column-resizer" behavior: the vertical borders between a table's
// header cells ("thead>tr>th,thead>tr>td") can be dragged to change the
// columns' widths. Each drag step writes the new width into a cell's
// runtime style, lays the table out again and posts "statechange" to that
// cell; double and triple clicks on a border raise named events.

#include "html/behavior/behavior.h"

namespace html::behavior {

class column_resizer_ctl : public ctl {
 public:
  // Half the width of the drag zone at a border, at least.
  static constexpr int32_t min_half_zone = 3;
  // The stock west-east sizing cursor.
  static constexpr int32_t sizing_cursor = 7;
  static constexpr uint32_t statechange_event = 149;

  tool::string name() const override { return tool::string("column-resizer"); }
  void detach(view* v, element* el) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  // The mouse while a drag runs.
  virtual bool on_drag_mouse(view* v, element* el, event_mouse& evt);

  // The header cell whose border lies under the pointer (the behavior
  // element's scrolled coordinates), or null; sets `cell` and the grab
  // offset when found.
  element* gap_at(view* v, element* el, element* target, int32_t x, int32_t y);
  static bool has_flex_at_or_before(view* v, element* cell);
  static bool has_flex_at_or_after(view* v, element* cell);
  static bool is_fixed_width(view* v, element* cell);

  bool is_dragging() const { return dragging_; }
  element* cell() const { return cell_.ptr(); }

 protected:
  ~column_resizer_ctl() override = default;

 private:
  void resize_step(view* v, element* el, event_mouse& evt);

  bool dragging_ = false;
  tool::handle<element> cell_;
  int32_t grab_offset_ = 0;
};

}  // namespace html::behavior
