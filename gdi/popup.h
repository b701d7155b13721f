#pragma once
// The popup window of the alternative back-end: an ordinary popup draws
// its element straight onto the window's device context through a
// graphics over it, a layered one into a premultiplied bitmap handed to
// the layered-window update. Neither goes through an engine bitmap.

#include "gdi/graphics.h"
#include "mswin/popup.h"

namespace gdi {

class popup : public mswin::popup {
 public:
  static tool::handle<popup> create() { return tool::handle<popup>(new popup()); }

  // The popup's own graphics over its window, made on first use.
  gool::graphics* window_graphics();
  // Draws `area` (the whole client area when empty) onto the device
  // context; false without an element.
  bool paint_window(HDC dc, gool::rect area);
  // The whole window with its alpha through one layered-window update;
  // false without an element or when the window has no area.
  bool paint_layered();
  using mswin::popup::paint_layered;
  void paint(HDC dc, gool::rect area) override;

 protected:
  popup() = default;
  ~popup() override = default;

 private:
  tool::handle<graphics> graphics_;
};

}  // namespace gdi
