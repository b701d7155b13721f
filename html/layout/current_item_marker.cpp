/*
 * Keeps a per-thread list that pairs a view with its marker: setting replaces or removes the
 * view's entry, and lookups scan the list for the view's pointer.
 */
#include "html/layout/current_item_marker.h"

#include <vector>

#include "html/dom/view.h"

namespace html {

namespace {

struct view_marker {
  tool::weak_handle<view> owner;
  tool::handle<current_item_marker> marker;
};

// Few views live at once; entries of views that are gone are dropped on
// the next change.
thread_local std::vector<view_marker> markers_;

}  // namespace

current_item_marker* current_item_marker_of(view* v) {
  if (!v) return nullptr;
  for (const view_marker& m : markers_)
    if (m.owner.ptr() == v) return m.marker.ptr();
  return nullptr;
}

void set_current_item_marker(view* v, current_item_marker* marker) {
  if (!v) return;
  // The view's own entry goes along with the dead ones, so a view has at most one entry and a
  // lookup can stop at the first match.
  std::erase_if(markers_, [v](const view_marker& m) { return !m.owner.ptr() || m.owner.ptr() == v; });
  if (marker) markers_.push_back(view_marker{tool::weak_handle<view>(v), tool::handle<current_item_marker>(marker)});
}

current_item_marker* active_marker_on(view* v, const element* el, int32_t mode) {
  current_item_marker* m = current_item_marker_of(v);
  return m && el && m->is_active() && m->marked() == el && m->mode() == mode ? m : nullptr;
}

}  // namespace html
