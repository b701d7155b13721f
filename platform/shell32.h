#pragma once

// Shell services under the Windows names: starting programs and opening
// documents (never through a shell command line), the tray icon record.

#include <functional>
#include <string_view>

#include "platform/com.h"
#include "platform/win32_types.h"

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40, SEE_MASK_NOASYNC = 0x100, SEE_MASK_FLAG_NO_UI = 0x400;
inline constexpr int SE_ERR_FNF = 2, SE_ERR_ACCESSDENIED = 5, SE_ERR_NOASSOC = 31;

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uVersion;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
inline constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;

// Runs the verb on the file: "open" (or none) of an executable starts it
// with its parameters split by the command-line rules; other files and URLs
// go to the desktop's opener as one argument; "runas" follows the policy.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
// There is no tray on this platform: the call is recorded (message, window,
// flags) and succeeds.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace platform {

// What "runas" does: deny answers ERROR_CANCELLED (the default: a child of
// pkexec loses the user's display); grant starts the program again marked
// elevated (tests); desktop asks through pkexec.
enum class runas_policy { deny, grant, desktop };
void set_runas_policy(runas_policy policy);

// Opens a document or URL with the desktop's program; tests replace it.
using shell_opener = std::function<bool(std::u16string_view target)>;
void set_shell_opener(shell_opener opener);  // null restores the desktop's

}  // namespace platform
