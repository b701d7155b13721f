/*
 * Opens a shared library and stores each requested function's address through its slot, stopping
 * at the first one missing.
 */
#include "tool/shared_library.h"

#include <dlfcn.h>

namespace tool {

bool load_library(const char* library, const symbol_slot* slots, int count, std::string& error) {
  // RTLD_NOW resolves undefined functions at once, so an unmet dependency fails here instead of at
  // a later call; RTLD_LOCAL keeps the symbols out of other libraries' lookups.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = std::string(library) + " could not be loaded: " + (why ? why : "not found");
    return false;
  }
  for (int i = 0; i < count; ++i) {
    void* address = ::dlsym(handle, slots[i].name);
    if (!address) {
      error = std::string(library) + " has no function " + slots[i].name;
      ::dlclose(handle);
      return false;
    }
    *slots[i].address = address;
  }
  return true;
}

}  // namespace tool
