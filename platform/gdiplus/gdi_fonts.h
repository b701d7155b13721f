#pragma once
// GDI fonts over the font layer of the graphics stand-ins (fontconfig's
// collection, FreeType faces, the table of common Windows family names):
// logical fonts, glyph indices, Unicode coverage, the family list and
// fonts installed from memory. A font is a GDI object: SelectObject puts it
// into a device context, DeleteObject ends it.

#include <cstdint>

#include "platform/d2d/dwrite.h"
#include "platform/gdi32.h"
#include "platform/win32_types.h"

inline constexpr int DEFAULT_CHARSET = 1, CLEARTYPE_QUALITY = 5;
inline constexpr DWORD TRUETYPE_FONTTYPE = 4;
inline constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 1;

struct WCRANGE {
  WCHAR wcLow;
  uint16_t cGlyphs;
};
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};

using FONTENUMPROCW = int (*)(const LOGFONTW* font, const void* metrics, DWORD type, LPARAM data);

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// The font's LOGFONTW; 0 when `font` is not a font.
int GetFontLogfont(HFONT font, LOGFONTW* out);
// Glyph indices of the font selected into `dc`; with
// GGI_MARK_NONEXISTING_GLYPHS missing ones are 0xFFFF, else 0.
DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, uint16_t* out, DWORD flags);
// The ranges of UTF-16 units the selected font covers; the size needed
// when `out` is null, 0 on failure.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* out);
// Every family once (charset DEFAULT_CHARSET and an empty face name).
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* filter, FONTENUMPROCW callback, LPARAM data, DWORD flags);
// Installs the fonts of a file in memory for this process; null when the
// bytes hold no font. `count` gets the number of faces.
HANDLE AddFontMemResourceEx(const void* bytes, DWORD size, void* reserved, DWORD* count);
BOOL RemoveFontMemResourceEx(HANDLE fonts);

// The face a logical font resolves to: the memory fonts first, then the
// system collection; the default family when the name is not found. Null
// only when there is no font at all.
tool::handle<dwrite::font_face> face_of_logfont(const LOGFONTW& font);
// The face of the font selected into `dc`; null without one.
tool::handle<dwrite::font_face> face_of_dc(HDC dc, float* em_size = nullptr);
