#pragma once
// The styles a custom window frame changes, kept so the standard frame can
// come back. A custom frame ("window-frame" transparent, solid,
// solid-with-shadow, extended) leaves caption and controls to the document.
//
// FIXME: derives from the "window-frame" behavior (the widget that maps
// document roles to frame hit codes) once it exists.

#include <cstdint>

#include "html/dom/ctl.h"

namespace mswin {

class window;

class window_controls : public html::ctl {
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

  tool::string name() const override { return tool::string("window-frame"); }
  tool::chars class_name() const override { return tool::chars("window-frame"); }

 protected:
  ~window_controls() override = default;
};

}  // namespace mswin
