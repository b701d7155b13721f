#pragma once
// The styles a custom window frame changes, kept so the standard frame can
// come back. A custom frame ("window-frame" transparent, solid,
// solid-with-shadow, extended) leaves caption and controls to the document:
// as the "window-frame" behavior it answers the window's non-client hit test
// from the elements' roles (caption, icon, resize borders, buttons).

#include <cstdint>

#include "html/view/window_frame_ctl.h"

namespace mswin {

class window;

class window_controls : public html::behavior::window_frame_ctl {
 public:
  explicit window_controls(int32_t type) : frame_type(type) {}

  // Switches the window to the custom frame; nothing for child windows or
  // the extended type, which keeps the window's styles.
  void apply(window* w, int32_t type);
  // Gives the window its saved styles back, keeping its visibility.
  void restore(window* w);

  uint32_t saved_style = 0;
  uint32_t saved_ex_style = 0;
  bool saved_layered = false;
  int32_t frame_type = 0;

  tool::chars class_name() const override { return tool::chars("window-frame"); }

 protected:
  ~window_controls() override = default;
};

}  // namespace mswin
