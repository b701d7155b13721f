#pragma once

// The texts of menu bars and menus. The window stand-ins draw the menus
// themselves but hold no fonts: a library that has them installs a painter
// at start-up. Without one, texts are measured by a fixed advance and not
// drawn.

#include <cstdint>
#include <string_view>

#include "platform/win32_types.h"

namespace platform {

class menu_text_painter {
 public:
  virtual ~menu_text_painter() = default;
  // The size in pixels of `text` set in the menu font, for a menu of the
  // window `owner`.
  virtual SIZE measure(HWND owner, std::u16string_view text) = 0;
  // Draws `text` with the top-left corner of its box at `at`, in `color`
  // (0xAARRGGBB, straight), over premultiplied BGRA pixels of `width` ×
  // `height`, changing none outside `clip`.
  virtual void draw(HWND owner, std::u16string_view text, POINT at, uint32_t color, uint32_t* pixels, int width,
                    int height, const RECT& clip) = 0;
};

// Installs the painter (null: back to none). It must outlive every window.
void set_menu_text_painter(menu_text_painter* painter);

}  // namespace platform
