#pragma once
// An element's scroll context: its vertical and horizontal scrollbars (bars
// that take room, indicators laid over the content, or the bar of a
// "scroll-bar" widget that drives this element), the positions callers
// asked for and the ones in use, and the room the bars leave for the
// content. Kept in the element's layout record; it keeps the record's
// scroll state (what element-side queries read) current, the bars owning
// the positions.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/scroll_context.h"
#include "html/layout/scrollbar.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class view;

class scroll_ctx : public scroll_context {
 public:
  // Modes of the update operations: as needed, always, an indicator, or
  // taken from the element's `overflow-x`/`overflow-y`.
  enum mode : int32_t { as_needed = 1, always = 2, indicator = 3, from_style = 4 };
  // The element's context, made on first request when `create`; null for
  // an element without a layout record of its own.
  static scroll_ctx* of(element* el, bool create);

  // The bars that are not a widget's (null otherwise), and the widget bars.
  scrollbar* vscrollbar() const { return v_ && !v_->is_behavior() ? v_.ptr() : nullptr; }
  scrollbar* hscrollbar() const { return h_ && !h_->is_behavior() ? h_.ptr() : nullptr; }
  scrollbar* behavior_vscrollbar() const { return v_ && v_->is_behavior() ? v_.ptr() : nullptr; }
  scrollbar* behavior_hscrollbar() const { return h_ && h_->is_behavior() ? h_.ptr() : nullptr; }
  bool has_native_scrollbar() const { return vscrollbar() || hscrollbar(); }
  bool has_behavior_scrollbar() const { return behavior_vscrollbar() || behavior_hscrollbar(); }

  // Create, re-range or remove a bar for the range [min, max) with a page;
  // true only when a new bar that takes room was made (the caller lays the
  // content out again). A widget's bar is re-ranged, never removed.
  bool update_vscrollbar(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t mode);
  bool update_hscrollbar(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t mode);
  // Drops the bar and resets the axis's positions; false when there was none.
  bool remove_vscrollbar(view* v, element& el);
  bool remove_hscrollbar(view* v, element& el);
  // Ranges the vertical bar (mode from the style) and sets its position
  // unclamped; false when no bar results.
  bool set_vscroll(view* v, element& el, int32_t page, int32_t position, int32_t min, int32_t max);
  // A widget's bar takes the axis's link; detach empties the link that
  // holds it.
  void attach_vscrollbar(element& el, scrollbar* bar);
  void attach_hscrollbar(element& el, scrollbar* bar);
  void detach_scrollbar(element& el, scrollbar* bar);

  bool scroll_to_x(view* v, element& el, int32_t value, bool elastic) override;
  bool scroll_to_y(view* v, element& el, int32_t value, bool elastic) override;
  // Places the bar boxes along the edges of the element's padding area.
  void layout_scrollbars(view* v, element& el);
  // The content box less the room bars take.
  gool::rect client_area(view* v, element& el);
  // Writes the bars, their positions and the client area into the layout
  // record again (after a layout that kept the bars as they were).
  void sync_record(view* v, element& el) { publish(v, el); }
  // The width and height the bars take from the content box.
  gool::size room(view* v, element& el);
  // Paints the bars offset by (dx, dy).
  void paint_scrollbars(view* v, gool::graphics* g, element& el, int32_t dx, int32_t dy);
  bool on_mouse(view* v, element& el, event_mouse& evt) override;
  bool on_timer(view* v, element& el, uint64_t key) override;
  void release_parts() override;
  bool scrollbar_hit(gool::point p) const override;

  // Set when a layout pass gave the element its vertical bar ahead of
  // update_scrollbars, which tells the element and clears it.
  bool vbar_taken_in_layout = false;

  int32_t requested_x() const { return requested_x_; }
  int32_t requested_y() const { return requested_y_; }
  int32_t effective_x() const { return effective_x_; }
  int32_t effective_y() const { return effective_y_; }

  // The position an elastic edge gives: past the content's start or end by
  // at most an eighth of the view size.
  static int32_t elastic_position(int32_t value, int32_t start, int32_t end, int32_t view_size);

  tool::chars class_name() const override { return tool::chars("html::scroll_ctx"); }

 protected:
  ~scroll_ctx() override = default;

 private:
  bool update_bar(view* v, element& el, bool vertical, int32_t min, int32_t max, int32_t page, int32_t mode);
  bool remove_bar(view* v, element& el, bool vertical);
  bool scroll_axis(view* v, element& el, bool vertical, int32_t value, bool elastic);
  // Writes the bars, their positions and the client area into the record.
  void publish(view* v, element& el);
  bool is_placed(const element& el) const;

  tool::handle<scrollbar> v_, h_;
  bool placed_ = false;
  // The content size the boxes were placed for.
  gool::size placed_for_;
  int32_t requested_x_ = 0, requested_y_ = 0;
  int32_t effective_x_ = 0, effective_y_ = 0;
};

}  // namespace html
