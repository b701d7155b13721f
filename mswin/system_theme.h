#pragma once
// The user's theme as the registry holds it, and the accent colour.

#include <cstdint>

#include "gool/argb.h"
#include "platform/win32_types.h"

namespace mswin {

struct theme_settings {
  bool blur_behind = false;
  bool dark = false;
  bool accented_decoration = false;
  bool has_accented_decoration = false;  // the DWM key opened
};

// The theme variables from the window colour (a COLORREF) and the
// Personalize and DWM keys; before Windows 10 only light, no blur.
theme_settings read_theme_settings(int32_t version_code, uint32_t window_color, bool composition);
// Luminance of the COLORREF below 128.
bool is_dark_window_color(uint32_t colorref);
// Dots per centimetre of a screen axis; without a physical size, from the dpi.
int32_t dots_per_cm(int32_t pixels, int32_t millimetres, int32_t dpi);
// A REG_DWORD value; false (out untouched) when missing or of another size.
bool read_dword(HKEY key, const char16_t* name, uint32_t& out);

// The system-colour resolver with the accent colour (code 0xFF000026):
// the DWM key's AccentColor (0xAABBGGRR), else its ColorizationColor
// (0xAARRGGBB), else the highlight colour; always opaque, cached.
gool::argb system_color_with_accent(uint32_t code);
// Forgets the cached accent (after system changes).
void clear_accent_color_cache();

}  // namespace mswin
