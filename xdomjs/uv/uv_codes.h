#pragma once
// The numbers scripts see. "@sys" keeps one numbering on every platform: the
// libuv error codes, address families, look-up flags and file-open flags of
// the Windows build. Every value that crosses between a script and libuv
// goes through this unit.

#include <cstdint>

namespace vjs::sys {

// One libuv error name with its script number ("E2BIG", -4093).
struct error_code_row {
  const char* name;  // without the "UV_" prefix
  int32_t script_code;
  int native_code;
};
// The 82 rows in libuv's list order.
const error_code_row* error_code_rows(int& count);

// A negative libuv code of this platform as scripts number it; codes libuv
// does not list pass unchanged.
int32_t script_error_code(int native_code);
// The reverse, for messages of script-given codes.
int native_error_code(int32_t script_code);

// Script address families: 2 and 23 (and 0 for either).
constexpr int32_t script_af_inet = 2;
constexpr int32_t script_af_inet6 = 23;
int native_family(int32_t script_family);
int32_t script_family(int native_family);

// The look-up flags of dns.getaddrinfo hints ("AI_V4MAPPED" 0x800, ...).
int native_addrinfo_flags(int32_t script_flags);

// C-runtime open flags from a flags text ("w+" gives 0x302), and the
// system's open flags for them.
int32_t open_flags_from_text(const char* text);
int native_open_flags(int32_t crt_flags);

}  // namespace vjs::sys
