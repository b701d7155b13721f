#include "mswin/layered_window_update.h"

namespace mswin {

void layered_window_update::init(int width, int height) {
  source_point = POINT{0, 0};
  destination = POINT{0, 0};
  size = SIZE{width, height};
  blend = BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  source_dc = nullptr;
}

bool layered_window_update::update(HWND window, HDC source) {
  if (size.cx <= 0 || size.cy <= 0) return false;
  source_dc = source;
  // Read at every update: the window may have moved since the last one.
  RECT r{};
  if (GetWindowRect(window, &r)) destination = POINT{r.left, r.top};
  return UpdateLayeredWindow(window, nullptr, &destination, &size, source_dc, &source_point, 0, &blend,
                             ULW_ALPHA) != FALSE;
}

}  // namespace mswin
