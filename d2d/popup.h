#pragma once
// The popup window of the 2-D back-end: the platform layer's popup with a
// drawing surface it keeps from paint to paint (a layered surface for
// layered popups), so that showing a popup makes no new bitmap or
// graphics per paint. A failed drawing drops the surface; the next paint
// makes a new one.

#include "d2d/window_graphics.h"
#include "mswin/popup.h"

namespace d2d {

class popup : public mswin::popup {
 public:
  static tool::handle<popup> create() { return tool::handle<popup>(new popup()); }

  // The surface for the window's current kind (layered or not), made on
  // first use; null without a window or when none can be made.
  window_graphics* ensure_surface();
  window_graphics* surface() const { return surface_.ptr(); }
  // Draws `area` (the whole client area when empty; always the whole one
  // for a layered popup) on the surface, cleared first, and shows it.
  void paint(HDC dc, gool::rect area) override;

 protected:
  popup() = default;
  ~popup() override = default;

 private:
  tool::handle<window_graphics> surface_;
};

}  // namespace d2d
