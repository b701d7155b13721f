#pragma once

// Common dialogs under the Windows names. This platform shows no dialog of
// its own: each call takes the next answer queued for its kind (tests, or a
// host that asks the user another way) and is cancelled without one.

#include <optional>
#include <string>

#include "platform/win32_types.h"

using LPOFNHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                       OFN_ALLOWMULTISELECT = 0x200, OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;

struct PRINTDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  void* lpfnPrintHook;
  void* lpfnSetupHook;
  LPCWSTR lpPrintTemplateName;
  LPCWSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
inline constexpr DWORD PD_PRINTSETUP = 0x40, PD_RETURNIC = 0x200, PD_RETURNDEFAULT = 0x400;

struct BROWSEINFOW {
  HWND hwndOwner;
  const void* pidlRoot;
  LPWSTR pszDisplayName;
  LPCWSTR lpszTitle;
  UINT ulFlags;
  void* lpfn;
  LPARAM lParam;
  int iImage;
};
using PIDLIST_ABSOLUTE = void*;

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
BOOL PrintDlgW(PRINTDLGW* pd);
DWORD CommDlgExtendedError();
// The chosen folder as an item list that SHGetPathFromIDListW reads;
// CoTaskMemFree releases it.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE list, LPWSTR path);

namespace platform {

enum class dialog_kind { open_file, save_file, folder, print };
// Queues the answer of the next dialog of that kind: the chosen path (for
// several files, "folder\0name\0name") or nullopt for a cancel.
void push_dialog_answer(dialog_kind kind, std::optional<std::u16string> answer);
void clear_dialog_answers();

// What the last dialog was asked with.
struct dialog_request {
  dialog_kind kind{};
  std::u16string title;
  std::u16string initial_folder;
  std::u16string file_name;
  std::u16string default_extension;
  DWORD flags = 0;
};
dialog_request last_dialog_request();

}  // namespace platform
