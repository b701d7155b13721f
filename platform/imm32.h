#pragma once

// The input method manager under the Windows names. This platform has no
// input method context: ImmGetContext answers null, and callers skip their
// input-method work (composed text arrives as WM_CHAR instead).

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
inline constexpr DWORD GCS_COMPSTR = 0x8, GCS_CURSORPOS = 0x80, GCS_RESULTSTR = 0x800;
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
