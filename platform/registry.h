#pragma once

// The registry under the Windows names, over an in-memory store that the
// program (or the test driver) fills: this platform has no registry, so
// every key is absent until someone adds it.

#include <string_view>
#include <vector>

#include "platform/win32_types.h"

using LSTATUS = LONG;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002));
inline constexpr DWORD REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_QWORD = 11;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x1, KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_WOW64_64KEY = 0x100;
inline constexpr DWORD RRF_RT_REG_SZ = 0x2, RRF_RT_REG_DWORD = 0x10, RRF_RT_REG_QWORD = 0x40, RRF_RT_ANY = 0xFFFF;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, HKEY* out);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                        void* security, HKEY* out, DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegGetValueW(HKEY key, LPCWSTR sub_key, LPCWSTR name, DWORD flags, DWORD* type, void* data, DWORD* size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);

namespace platform {

// Sets a value under a root key and path ("Software\\...", any case),
// creating the keys on the way.
void registry_set(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                  const std::vector<uint8_t>& data);
void registry_set_dword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value);
void registry_set_string(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view value);
// Empties the store.
void registry_clear();

}  // namespace platform
