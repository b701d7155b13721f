#pragma once
// The "virtual-list" behavior: a list of any length of which only a window
// of items exists as child elements. Scripts supply items on request (the
// "contentrequired" behavior event tells how many, from which logical index
// and on which side); the list counts the items before and after the
// window, trims the window to its size, and presents the whole list to its
// vertical scrollbar through an estimated height.

#include "html/behavior/behavior.h"
#include "html/view/scroll_animator.h"

namespace html::behavior {

class vlist_ctl;

// The list's momentum animator: its top and bottom edges ask for items.
class vlist_animator : public scroll_animator {
 public:
  explicit vlist_animator(vlist_ctl* owner) : owner_(owner) {}
  bool at_top_edge(view* v, element* el) override;
  bool at_bottom_edge(view* v, element* el) override;
  void on_scroll_event(view* v, element* el, int32_t moved_x, int32_t moved_y) override;
  void forget_owner() { owner_ = nullptr; }

 protected:
  ~vlist_animator() override = default;

 private:
  vlist_ctl* owner_;  // the behavior that embeds this animator
};

class vlist_ctl : public ctl {
 public:
  // The behavior event that asks scripts for items.
  static constexpr uint32_t content_required = 0xFE;
  static constexpr int32_t default_window = 160, default_batch = 80;
  // Element flag word 2: the element's own scrollbar update no longer runs
  // and its y offset is the stored one.
  static constexpr uint32_t list_manages_scrolling = 0x8000;

  vlist_ctl();

  tool::string name() const override { return tool::string("virtual-list"); }
  int32_t control_type() const override { return 19; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_kinetic_scroll(view* v, element* el, float vx, float vy, int32_t kind) override;
  bool adjust_scroll_flags(view* v, uint32_t& flags) override;
  void on_size(view* v, element* el) override;
  bool is_focusable(const element*) const override { return true; }
  bool on_gesture(view* v, element* el, event& evt) override;
  bool on_scroll(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // The script surface as calls: "navigate", "navigateTo", "advanceTo",
  // "scrollBy", and the properties ("itemsBefore", "itemsAfter" and
  // "slidingWindowSize" set with an argument).
  bool on_script_call(view* v, element* el, method_params& params) override;

  // Asks for `length` items (0: as many as the view needs); `where` 1
  // appends, -1 inserts before, 0 replaces with item `start` first (unset:
  // INT32_MIN). Answers how many children were added.
  int32_t request_content(view* v, int32_t length, int32_t where, int32_t start);
  // Loads items past the last (first) child; true when some arrived.
  bool fill_after(view* v);
  bool fill_before(view* v);
  // Shows the item at `index` first, scrolled by a fraction of its height.
  bool go_to_item(view* v, int32_t index, double fraction);
  // Shows the list's end at the bottom of the view.
  bool go_to_end(view* v);
  // Moves by pixels, loading items at the edges.
  bool scroll_by(view* v, int32_t delta);
  // The item element of a logical index after making it visible, or null.
  element* advance_to(view* v, int32_t index);
  bool set_items_before(view* v, int32_t n);
  bool set_items_after(view* v, int32_t n);
  void set_window_size(int32_t n);

  int32_t items_before() const { return items_before_; }
  int32_t items_after() const { return items_after_; }
  int32_t window_size() const { return window_; }
  int32_t batch_length() const { return batch_; }
  // itemsBefore + children + itemsAfter, saturated.
  int32_t items_total() const;
  int32_t child_count() const;
  // First and last children that show in the view, -1 when none.
  int32_t first_visible(view* v) const;
  int32_t last_visible(view* v) const;
  // Sets the window's scroll offset and presents the whole list to the
  // vertical scrollbar.
  void set_position(view* v, int32_t y);
  void report_position(view* v);

 protected:
  ~vlist_ctl() override;

 private:
  element* list() const { return element_.ptr(); }
  element* child_at(int32_t i) const;
  int32_t average_height(view* v) const;
  int32_t wanted_length(view* v, bool before) const;
  int32_t view_height(view* v) const;
  int32_t content_height(view* v) const;
  void relayout(view* v);
  // Removes `n` children from the start (or the end); answers their height.
  int32_t trim(view* v, int32_t n, bool from_start);
  bool handle_command(view* v, uint32_t cmd, int32_t position);
  void initial_fill(view* v);
  // Stores itemsBefore or itemsAfter and sets the bar in item units.
  bool set_count(view* v, int32_t& field, int32_t n);
  void reclamp(view* v);

  tool::handle<vlist_animator> animator_;
  tool::weak_handle<element> element_;
  int32_t window_ = default_window;
  int32_t batch_ = default_batch;
  uint32_t gesture_start_ = 0;
  int32_t items_before_ = 0;
  int32_t items_after_ = 0;
  bool filled_ = false;
  bool bottom_anchored_ = false;
  int32_t filling_ = 0;  // re-entry guard of the fills
  // The list's content size when last laid out.
  int32_t box_width_ = 0, box_height_ = 0;
};

}  // namespace html::behavior
