#pragma once
// The view's current-item marker: the mark a view shows on the item the
// keyboard rests on. A view holds at most one; layout asks it whether it
// marks an element and lets it paint itself over that element's box.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class view;

class current_item_marker : public tool::resource {
 public:
  // Drawn over a whole table row, after the row's outlines.
  static constexpr int32_t mode_row = 3;

  virtual bool is_active() const = 0;
  virtual element* marked() const = 0;
  virtual int32_t mode() const = 0;
  // Paints over `area` (graphics coordinates); `size` is the marked
  // element's font size in pixels.
  virtual void paint(view* v, gool::graphics* g, const gool::rect& area, int32_t size) = 0;

  tool::chars class_name() const override { return tool::chars("html::current_item_marker"); }

 protected:
  ~current_item_marker() override = default;
};

// The view's marker; null when it has none. Setting null removes it.
current_item_marker* current_item_marker_of(view* v);
void set_current_item_marker(view* v, current_item_marker* marker);

// The view's active marker when it marks `el` in `mode`, else null.
current_item_marker* active_marker_on(view* v, const element* el, int32_t mode);

}  // namespace html
