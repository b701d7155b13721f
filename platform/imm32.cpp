#include "platform/imm32.h"

#include "platform/user32.h"

HIMC ImmGetContext(HWND) { return nullptr; }
BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }
BOOL ImmAssociateContextEx(HWND hwnd, HIMC, DWORD) { return IsWindow(hwnd); }
LONG ImmGetCompositionStringW(HIMC, DWORD, void*, DWORD) { return -1; }  // IMM_ERROR_NODATA: no context
BOOL ImmSetCandidateWindow(HIMC, CANDIDATEFORM*) { return FALSE; }
BOOL ImmSetCompositionWindow(HIMC, COMPOSITIONFORM*) { return FALSE; }
BOOL ImmNotifyIME(HIMC, DWORD, DWORD, DWORD) { return FALSE; }
BOOL ImmIsIME(void*) { return FALSE; }
