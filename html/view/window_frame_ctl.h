#pragma once
// The frame areas of a window whose frame the document draws: which parts
// of the client act as caption, resize borders, corners and caption
// buttons, read from the elements' roles. The view attaches it to itself
// (set_window_frame); the platform's window controls derive from it.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/ctl.h"

namespace html {

class element;
class view;

// The element's "role" attribute, else the role its style gives.
tool::ustring role_of(view* v, element* el);
// From `el` up: true at an element with the role; false at one whose
// behaviors take mouse events (it keeps its clicks) and at the root.
bool has_role_up(view* v, element* el, tool::wchars role);
bool is_window_caption(view* v, element* el);
// Some behavior of the element subscribes to mouse events.
bool has_mouse_behavior(const element* el);

namespace behavior {

class window_frame_ctl : public ctl {
 public:
  // Corners take this many pixels along each edge.
  static constexpr int32_t corner_size = 10;

  window_frame_ctl() : ctl(HANDLE_MOUSE | HANDLE_BEHAVIOR_EVENT) {}

  tool::string name() const override { return tool::string("window-frame"); }
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;

  // The platform's non-client hit code at (x, y), view coordinates; `el`
  // (null: the element at the point) is where role lookup starts.
  virtual int32_t hit_test(view* v, int32_t x, int32_t y, element* el);
  // The resize border: the root's "window-resizable" length, else the
  // system's size-frame metrics (32, 33).
  virtual gool::size resize_border(view* v, element* doc);

 protected:
  ~window_frame_ctl() override = default;
};

}  // namespace behavior

}  // namespace html
