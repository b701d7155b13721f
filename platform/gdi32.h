/*
 * Declares the Win32 GDI types, constants and functions that portable code calls, so Windows
 * drawing code builds against this layer without the system headers. Bitmaps are described by a
 * BITMAPINFO and made by CreateDIBSection or the other bitmap creators, then selected into a
 * device context and drawn through the block transfer and fill calls. Objects are passed as opaque
 * handles, and pens, fonts and text output are left to other headers. The structures keep the
 * Windows field order, because callers fill them in by field and pass their size.
 */
#pragma once

// GDI core under the Windows names: memory, window and screen device
// contexts, 32-bit DIB sections, block transfers, solid fills, layout and
// device capabilities, icons and cursors from bitmaps.

#include "platform/win32_types.h"

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom to top
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// Blue comes first in memory, so on a little-endian machine a pixel reads as 0x00RRGGBB. A
// COLORREF has the opposite order: pure red is 0x00FF0000 as a pixel but 0x000000FF as a COLORREF.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // One element stands for a table of variable length; an index above 0 is valid when the caller
  // allocated room behind the structure.
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
struct DIBSECTION {
  // The first member, so the address of a DIBSECTION is also the address of a valid BITMAP.
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};

struct LOGFONTW {
  // The font code takes the absolute value as the em size, so -16 and 16 both give 16.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Room for 31 units and the closing zero; CreateFontIndirectW forces the last unit to zero.
  WCHAR lfFaceName[32];
};

inline constexpr DWORD BI_RGB = 0, BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
                       PATCOPY = 0x00F00021;
// Separate bits, so both together are 0x9.
inline constexpr DWORD LAYOUT_RTL = 0x1, LAYOUT_BITMAPORIENTATIONPRESERVED = 0x8;
// Differs from a count of zero: GetGlyphIndicesW answers 0 for an empty text and this value on
// failure.
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
inline constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
                     NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, PHYSICALWIDTH = 110,
                     PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113, VREFRESH = 116,
                     DESKTOPVERTRES = 117, DESKTOPHORZRES = 118, SHADEBLENDCAPS = 120;
// The RC_ values are bits to test in the answer for RASTERCAPS; SIZEPALETTE is itself an index for
// GetDeviceCaps.
inline constexpr int RC_BITBLT = 1, RC_STRETCHBLT = 0x800, RC_DI_BITMAP = 0x80, RC_PALETTE = 0x100, SIZEPALETTE = 104;
inline constexpr int NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_BRUSH = 0, BLACK_BRUSH = 4, DC_BRUSH = 18;
inline constexpr int OBJ_BITMAP = 7, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_MEMDC = 10;
// The same value as the initial map_mode of a dc_object.
inline constexpr int MM_TEXT = 1;
inline constexpr int COLOR_WINDOW = 5, COLOR_BTNFACE = 15, COLOR_WINDOWTEXT = 8, COLOR_HIGHLIGHT = 13;

HDC CreateCompatibleDC(HDC dc);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* devmode);
BOOL DeleteDC(HDC dc);
// A negative biHeight asks for rows top to bottom. The memory returned through `bits` belongs to
// the bitmap and must not be used after DeleteObject.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void* out);
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                int source_width, int source_height, DWORD rop);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Copies `lines` scan lines of a bitmap from `start` into 32-bit BI_RGB
// `bits` (top-down when the header's height is negative); the bitmap's width
// and height must match the header. Without `bits`, fills the header in.
// Answers the lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int source_x, int source_y, UINT start_scan,
                      UINT scan_lines, const void* bits, const BITMAPINFO* info, UINT usage);
BOOL GdiFlush();
DWORD SetLayout(HDC dc, DWORD layout);
DWORD GetLayout(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// Documents and pages of a printer device context (the printer driver's).
int StartDocW(HDC dc, const DOCINFOW* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int SetMapMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
int GetClipBox(HDC dc, RECT* out);
// A forward declaration is enough, since the functions below take pointers to it.
struct ICONINFO;
HICON CreateIconIndirect(ICONINFO* info);
BOOL GetIconInfo(HICON icon, ICONINFO* out);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
HICON CopyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker_free, UINT flags);
inline constexpr UINT DI_NORMAL = 3;
