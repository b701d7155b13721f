#pragma once
// The parameter block of one layered-window update: the window's pixels,
// with their own alpha, handed to the window system in one call per paint.

#include "platform/user32.h"

namespace mswin {

class layered_window_update {
 public:
  // Fills the block for a source bitmap of this size (source point 0, 0;
  // source-over with per-pixel alpha).
  void init(int width, int height);
  // Puts the source device context's pixels on the window at its current
  // screen position; nothing for a block of no area. False when the system
  // refused the update.
  bool update(HWND window, HDC source);

  POINT source_point{0, 0};
  POINT destination{0, 0};
  SIZE size{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC source_dc = nullptr;
};

}  // namespace mswin
