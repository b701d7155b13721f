#pragma once
// Loading an optional system library on first use (dlopen) and filling a
// table of its functions, so that programs which never need it do not map
// it, and a machine without it gets a clear error instead of a program
// that does not start.

#include <string>

namespace tool {

// One function of a shared library, looked up by name.
struct symbol_slot {
  const char* name;
  void** address;
};

// Opens `library` (a file name such as "libfoo.so.1") and fills every slot.
// On failure nothing stays open and `error` names the library, or the
// library and the function that was missing. A loaded library stays open
// for the life of the process.
bool load_library(const char* library, const symbol_slot* slots, int count, std::string& error);

}  // namespace tool
