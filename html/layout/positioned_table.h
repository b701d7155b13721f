#pragma once
// Positioned descendants: boxes with `position` relative, absolute, fixed
// or popup register with their positioned ancestor (the element side's
// finder), whose layout record keeps them in one list ordered by effective
// z-index (ties in registration order). Once the ancestor is laid out the
// table places every entry against the ancestor's padding box, paints them
// in two layers around the flow content and hit-tests them from the top.
// The table is a view over the owner's record: element-side hit tests see
// exactly what layout placed.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/layout_data.h"
#include "html/layout/box_painter.h"
#include "tool/array.h"

namespace html {

class element;
class view;

class positioned_table {
 public:
  using entry = layout_data::positioned_entry;

  explicit positioned_table(element* owner);
  bool is_valid() const { return record_ != nullptr; }

  // Registers `el` anew (its flow position is the static position).
  entry* add(view* v, element* el);
  // Drops the element's entry and its link to the owner.
  void remove(element* el);
  // Drops every entry and their links.
  void clear();
  // Places every entry; entries that left the owner or changed ancestor
  // move out.
  void place_all(view* v);
  // The z-indexed descendants stacked in the owner's context, ascending
  // z-index; a nested context contributes its own members only when it is
  // the outermost call.
  void collect_stacked(view* v, tool::array<tool::handle<element>>& out, bool outermost = true);
  // One of the two layers; `origin` is the owner's content origin in the
  // painter's coordinates.
  void paint(view* v, box_painter& painter, bool above, gool::point origin);
  // The deepest element of an entry under `p` (owner content coordinates).
  element* hit_test(view* v, gool::point p);

  const tool::array<entry>& entries() const;
  uint8_t state() const { return record_ ? record_->positioned_state : uint8_t(layout_data::positioned_new); }

 private:
  void place(view* v, entry& e);

  element* owner_;
  layout_data* record_;  // null for an owner without a record of its own
};

// The z-index when set; 0 for a box that clips its overflow; else unset.
int32_t effective_z_index(view* v, element* el);
// Whether the element starts its own stacking context: a positioned box
// with a z-index, a transform, clipped overflow, a root or a view-owned box.
bool establishes_stacking_context(view* v, element* el);
// Registers a positioned flow child with its positioned ancestor.
void register_positioned(view* v, element* el);
// Places the element's positioned descendants after its layout.
void place_positioned(view* v, element* owner);
// The origin recorded for `child` in `owner`'s table; (0, 0) without one.
gool::point positioned_child_pos(element* owner, const element* child);

}  // namespace html
