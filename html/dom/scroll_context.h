#pragma once
// What the document model asks of an element's scroll context: the layout
// library keeps one per scrolling element in its layout record (as a bare
// resource handle) and implements this interface, so html_dom reaches the
// scrollbars without linking html_layout.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "tool/resource.h"

namespace html {

class event_mouse;
class view;

class scroll_context : public tool::resource {
 public:
  // The element's context; null when it has none.
  static scroll_context* of(const element& el) {
    return dynamic_cast<scroll_context*>(el.layout_record()->scroll_context.ptr());
  }

  // Moves the axis's position (clamped, or with elastic edges); false when
  // the element's scroll metrics cannot be read (nothing changes then).
  virtual bool scroll_to_x(view* v, element& el, int32_t value, bool elastic) = 0;
  virtual bool scroll_to_y(view* v, element& el, int32_t value, bool elastic) = 0;
  // Mouse input over the bars; true when a bar took it.
  virtual bool on_mouse(view* v, element& el, event_mouse& evt) = 0;
  // The bars' own timers (show, hide and fade of an indicator); true keeps
  // the timer running.
  virtual bool on_timer(view* v, element& el, uint64_t key) = 0;
  // The element's style went: the bars resolve their part styles again.
  virtual void release_parts() = 0;
  // Whether the point (element space) lies on a bar that takes room.
  virtual bool scrollbar_hit(gool::point p) const = 0;

 protected:
  ~scroll_context() override = default;
};

}  // namespace html
