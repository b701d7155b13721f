/*
 * Paints a popup's element by one of two routes. paint reads the window's extended style and sends
 * a layered window to paint_layered, any other to paint_window. Both draw the element through a
 * temporary graphics and unwind its state before dropping it.
 */
#include "gdi/popup.h"

#include <cstdlib>

#include "gdi/window.h"
#include "platform/user32.h"

namespace gdi {

gool::graphics* popup::window_graphics() {
  if (!graphics_ && handle()) graphics_ = new graphics(handle());
  return graphics_.ptr();
}

bool popup::paint_window(HDC dc, gool::rect area) {
  if (!owner_element() || !dc) return false;
  // Holds a reference until the method returns, so the popup outlives whatever the element's
  // drawing releases.
  tool::handle<popup> hold(this);
  tool::handle<graphics> g(new graphics(dc));
  if (!g->is_valid()) return false;
  if (area.is_empty()) {
    RECT client{};
    GetClientRect(handle(), &client);
    area = gool::rect(0, 0, client.right, client.bottom);
  }
  (void)GdipSetClipRectI(g->native(), area.left, area.top, std::abs(area.width()), std::abs(area.height()),
                         CombineModeReplace);
  // The graphics object is given the same rectangle that was just set on the native GDI+ clip, so
  // the two agree.
  g->set_clip_rect(area);
  (void)draw_element(g.ptr());
  g->unwind_all();
  return true;
}

bool popup::paint_layered() {
  RECT client{};
  if (!owner_element() || !handle() || !GetClientRect(handle(), &client)) return false;
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return false;
  tool::handle<popup> hold(this);
  GpBitmap* b = nullptr;
  if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &b) != Ok) return false;
  {
    // Starts fully transparent, so pixels the element leaves alone stay see-through. The enclosing
    // scope drops the graphics before the bitmap is handed on.
    tool::handle<graphics> g(new graphics(b, gool::argb(0, 0, 0, 0)));
    (void)draw_element(g.ptr());
    g->unwind_all();
  }
  update_layered_window(handle(), b, width, height);
  (void)GdipDisposeImage(b);
  return true;
}

void popup::paint(HDC dc, gool::rect area) {
  if (handle() && (DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & WS_EX_LAYERED)) (void)paint_layered();
  else (void)paint_window(dc, area);
}

}  // namespace gdi
