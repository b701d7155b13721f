#pragma once

// The input method manager under the Windows names. Every window has one
// default input context; its composition comes from the test driver (the
// X11 input method gives committed text only, as WM_CHAR).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_types.h"

struct HIMC__;
using HIMC = HIMC__*;

struct COMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
};
struct CANDIDATEFORM {
  DWORD dwIndex;
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
};
inline constexpr DWORD GCS_COMPATTR = 0x10, GCS_COMPSTR = 0x8, GCS_CURSORPOS = 0x80, GCS_RESULTSTR = 0x800;
inline constexpr DWORD CFS_CANDIDATEPOS = 0x40, CFS_EXCLUDE = 0x80;
inline constexpr BYTE ATTR_INPUT = 0, ATTR_TARGET_CONVERTED = 1, ATTR_CONVERTED = 2, ATTR_TARGET_NOTCONVERTED = 3;
inline constexpr LONG IMM_ERROR_NODATA = -1, IMM_ERROR_GENERAL = -2;
inline constexpr LPARAM ISC_SHOWUICOMPOSITIONWINDOW = LPARAM(0x80000000u);
inline constexpr DWORD IACE_CHILDREN = 0x1, IACE_DEFAULT = 0x10, IACE_IGNORENOCONTEXT = 0x20;
inline constexpr DWORD NI_COMPOSITIONSTR = 0x15, CPS_CANCEL = 0x4, CPS_COMPLETE = 0x1;

HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
BOOL ImmAssociateContextEx(HWND hwnd, HIMC context, DWORD flags);
LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD size);
BOOL ImmSetCandidateWindow(HIMC context, CANDIDATEFORM* form);
BOOL ImmSetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
BOOL ImmIsIME(void* keyboard_layout);

namespace platform {

// What an input method built in a window's context: the composition, its
// clause attributes and cursor, and a finished result.
struct ime_composition {
  std::u16string text;
  int32_t cursor = 0;
  std::vector<uint8_t> attributes;
  std::u16string result;
};
void set_ime_composition(HWND hwnd, const ime_composition& composition);
// Whether the keyboard layout is an input method (ImmIsIME).
void set_ime_layout(bool is_ime);
// The candidate form the window last set at an index; false when none.
bool candidate_window_of(HWND hwnd, DWORD index, CANDIDATEFORM& out);

}  // namespace platform
