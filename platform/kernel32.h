#pragma once

// Process, module, environment and text services under the Windows names:
// the command line rebuilt from argv, modules (stand-ins for system DLLs,
// dlopen for other files), module resources linked into the program, code
// pages (the ANSI page is UTF-8), processes and their exit codes, the
// machine's architecture.

#include <string_view>

#include "platform/mul_div.h"
#include "platform/win32_types.h"

using FARPROC = void (*)();

inline constexpr UINT CP_ACP = 0, CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8, LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
inline constexpr DWORD ATTACH_PARENT_PROCESS = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr WORD IMAGE_FILE_MACHINE_UNKNOWN = 0, IMAGE_FILE_MACHINE_I386 = 0x14C,
                      IMAGE_FILE_MACHINE_AMD64 = 0x8664, IMAGE_FILE_MACHINE_ARM64 = 0xAA64;
inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0, PROCESSOR_ARCHITECTURE_ARM64 = 12,
                      PROCESSOR_ARCHITECTURE_AMD64 = 9, PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
inline constexpr DWORD TOKEN_QUERY = 0x8;
inline constexpr int TokenElevation = 20;
inline constexpr int CSIDL_APPDATA = 0x1A, CSIDL_LOCAL_APPDATA = 0x1C, CSIDL_SYSTEM = 0x25,
                     CSIDL_PROGRAM_FILES = 0x26;
inline constexpr int MAX_PATH = 260;

// Resource types and ids: small integers stand in for names.
inline LPCWSTR MAKEINTRESOURCEW(int id) { return reinterpret_cast<LPCWSTR>(uintptr_t(uint16_t(id))); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(10);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline LPCWSTR const RT_HTML = MAKEINTRESOURCEW(23);

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};

// Command line and environment.
LPWSTR GetCommandLineW();
// Splits a command line by the system's rules; one LocalAlloc block that
// LocalFree releases. An empty line gives the program's path.
LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// Code pages.
UINT GetACP();
UINT GetOEMCP();
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR out, int capacity);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR out, int capacity,
                        LPCSTR default_char, BOOL* used_default);

// Modules.
HMODULE LoadLibraryExW(LPCWSTR file, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryW(LPCWSTR file);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// System message texts: FORMAT_MESSAGE_FROM_SYSTEM (with or without
// FORMAT_MESSAGE_IGNORE_INSERTS; inserts are never expanded) into a caller
// buffer, in English whatever the language. The characters written (no
// terminator); 0 with ERROR_MR_MID_NOT_FOUND for a code without a text,
// ERROR_INSUFFICIENT_BUFFER when the text does not fit, and
// ERROR_INVALID_PARAMETER for other sources or an allocated buffer.
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100, FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
                       FORMAT_MESSAGE_FROM_STRING = 0x400, FORMAT_MESSAGE_FROM_HMODULE = 0x800,
                       FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr WORD LANG_NEUTRAL = 0, SUBLANG_DEFAULT = 1;
inline constexpr DWORD MAKELANGID(WORD primary, WORD sub) { return DWORD(sub) << 10 | primary; }
DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id, DWORD language_id, LPWSTR buffer,
                     DWORD size, void* arguments);

// Locales by language id. LCIDToLocaleName writes the locale's name ("en-US")
// and answers its length with the terminator, 0 with ERROR_INVALID_PARAMETER
// for an unknown id and ERROR_INSUFFICIENT_BUFFER when it does not fit (size
// 0 asks for the length). GetLocaleInfoW answers LOCALE_SNAME and
// LOCALE_IDEFAULTANSICODEPAGE, which is "65001" here: the system's narrow
// text is UTF-8.
inline constexpr DWORD LOCALE_SNAME = 0x5C, LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
int LCIDToLocaleName(DWORD lcid, LPWSTR name, int size, DWORD flags);
int GetLocaleInfoW(DWORD lcid, DWORD type, LPWSTR data, int size);

// Resources of the program (module null or the program's own handle).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Console.
BOOL AttachConsole(DWORD process_id);
BOOL FreeConsole();

// a * b / c rounded, with a 64-bit intermediate; -1 on overflow or c == 0.
inline int MulDiv(int a, int b, int c) { return platform::mul_div(a, b, c); }

// Time.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
uint64_t GetTickCount64();

// Processes.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);
BOOL CloseHandle(HANDLE handle);
BOOL IsWow64Process2(HANDLE process, WORD* process_machine, WORD* native_machine);
void GetNativeSystemInfo(SYSTEM_INFO* out);
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL GetTokenInformation(HANDLE token, int information_class, void* out, DWORD size, DWORD* needed);

namespace platform {

// The folder that stands for the system's DLL folder: LoadLibraryExW of a
// name in it gives a stand-in module.
inline constexpr std::u16string_view system_folder = u"C:\\Windows\\System32";

// Records the program's arguments for GetCommandLineW (call from main).
void set_command_line(int argc, char** argv);

// A resource linked into the program. Type and name are integer ids
// (MAKEINTRESOURCEW) or texts compared without case.
struct module_resource {
  LPCWSTR type;
  LPCWSTR name;
  const void* data;
  DWORD size;
};
// Adds resources to the program's table (the entries are not copied: they
// must live as long as the program, as tables linked in at build time do).
void add_module_resources(const module_resource* resources, size_t count);

// Exports of the stand-in system modules: hidden ones answer null, as on a
// system version without them; `provide` adds or replaces one (tests).
void hide_system_export(std::u16string_view module, std::string_view name);
void provide_system_export(std::u16string_view module, std::string_view name, FARPROC function);
void reset_system_exports();

// Elevation: true when the process runs as root or was started marked
// elevated by the "grant" policy of "runas" (VORLIX_ELEVATED=grant);
// VORLIX_ELEVATED=no answers false even as root (tests).
bool is_elevated();

}  // namespace platform
