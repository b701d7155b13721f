/*
 * Finds system functions at run time in two steps: a process-wide table maps a DLL name to its
 * module, and each proxy looks up its function in that module. Both steps remember their outcome,
 * including a failed one.
 */
#include "mswin/func_proxy.h"

#include <mutex>
#include <unordered_map>

#include "platform/kernel32.h"

namespace mswin {

namespace {

inline constexpr int CSIDL_SYSTEM_FOLDER = 0x25;
inline constexpr DWORD LOAD_ALTERED_SEARCH_PATH = 0x8;
inline constexpr size_t max_path = 260;

// DLL file name to module; made once, then used from the UI thread.
std::unordered_map<std::u16string, HMODULE>& loaded_modules() {
  // The table is on the heap and never deleted, so it stays usable while static objects are
  // destroyed at exit.
  static std::unordered_map<std::u16string, HMODULE>* table = [] {
    auto* t = new std::unordered_map<std::u16string, HMODULE>();
    t->reserve(32);
    return t;
  }();
  return *table;
}

}  // namespace

bool load_system_module(const char16_t* dll, HMODULE& out) {
  auto& table = loaded_modules();
  std::u16string name(dll);
  if (auto it = table.find(name); it != table.end()) {
    out = it->second;
    return true;
  }
  char16_t folder[max_path + 1] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_SYSTEM_FOLDER, FALSE)) return false;
  std::u16string path(folder);
  // The 1 counts the backslash: a folder of 19 units and a name of 10 make 30, well under 260.
  if (path.size() + 1 + name.size() > max_path) return false;
  path += u'\\';
  path += name;
  // With a full path, this flag makes the loader look for the DLL's own dependencies in the DLL's
  // folder first.
  out = LoadLibraryExW(path.c_str(), nullptr, LOAD_ALTERED_SEARCH_PATH);
  // A null module is stored too; later calls then answer true with a null module, which callers
  // must check.
  table.emplace(std::move(name), out);
  return true;
}

bool func_proxy_base::load() {
  if (bound_) return function_ != nullptr;
  bound_ = true;
  HMODULE module = nullptr;
  if (!load_system_module(dll_.c_str(), module)) return false;
  module_ = module;
  if (module) function_ = reinterpret_cast<void*>(GetProcAddress(module, name_.c_str()));
  if (!function_) module_ = nullptr;
  return function_ != nullptr;
}

}  // namespace mswin
