/*
 * Supplies fixed-width types, distinct handle types, plain records and error codes, with constexpr
 * helpers that pack two 16-bit halves into a message parameter and take them apart again. Packing
 * drops the bits above 16 and the coordinate readers restore the sign, so coordinates from -32768
 * to 32767 survive the round trip.
 */
#pragma once

// The basic types, handles and records of the Windows programming interface
// that the engine's platform layer calls, declared for this platform. Handles
// are opaque pointer-sized values; the stand-ins map them to their objects.
// Records keep natural widths (64-bit pointers and WPARAM/LPARAM), so callers
// fill size fields with sizeof.

#include <cstddef>
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using COLORREF = uint32_t;
using LCID = uint32_t;

// BOOL is a plain 32-bit integer, so a true result may be any nonzero value; test against FALSE
// rather than for equality with TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Each name gets its own incomplete struct, so passing an HDC where an HWND is expected does not
// compile. Names declared as plain aliases, such as HCURSOR for HICON, stay interchangeable.
#define VORLIX_DECLARE_HANDLE(name) \
  struct name##__;                  \
  using name = name##__*
VORLIX_DECLARE_HANDLE(HWND);
VORLIX_DECLARE_HANDLE(HINSTANCE);
VORLIX_DECLARE_HANDLE(HDC);
VORLIX_DECLARE_HANDLE(HBITMAP);
VORLIX_DECLARE_HANDLE(HBRUSH);
VORLIX_DECLARE_HANDLE(HICON);
VORLIX_DECLARE_HANDLE(HMONITOR);
VORLIX_DECLARE_HANDLE(HHOOK);
VORLIX_DECLARE_HANDLE(HKEY);
VORLIX_DECLARE_HANDLE(HRSRC);
VORLIX_DECLARE_HANDLE(HMENU);
VORLIX_DECLARE_HANDLE(HFONT);
#undef VORLIX_DECLARE_HANDLE
using HANDLE = void*;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;

// A handle value that is never valid for any kind.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// By Windows convention right and bottom lie just outside the area, so the width is right - left
// with no added 1.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

inline constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// The int16_t step restores the sign: a low word of 0xFFF6 is -10, where LOWORD alone would give
// 65526. Screen points can be negative with several monitors.
inline constexpr int GET_X_LPARAM(LPARAM lp) { return int(int16_t(LOWORD(uintptr_t(lp)))); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return int(int16_t(HIWORD(uintptr_t(lp)))); }
// Each half is cut to 16 bits before joining, or a negative low value would overwrite the high
// half: MAKELPARAM(-1, 2) is 0x0002FFFF.
inline constexpr LPARAM MAKELPARAM(int low, int high) {
  return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) { return WPARAM(MAKELPARAM(low, high)) & 0xFFFFFFFFu; }
// Red is the lowest byte: RGB(255, 128, 0) is 0x000080FF. Components wrap at 256 instead of
// clamping.
inline constexpr COLORREF RGB(int r, int g, int b) { return COLORREF(uint8_t(r) | (uint8_t(g) << 8) | (uint8_t(b) << 16)); }
// Signed, since the wheel turns both ways: a high word of 0xFF88 is -120.
inline constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return int16_t(HIWORD(wp)); }

// Thread-local error code of the last failing call.
DWORD GetLastError();
void SetLastError(DWORD code);

// The values are those Windows uses, so comparisons with raw numbers hold.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
