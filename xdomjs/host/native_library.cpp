/*
 * Loads a native library from the program's folder, calls its exported init function with the
 * engine API table and converts the root value it fills in for scripts. The result separates two
 * failures: an empty holder when nothing was loaded, a script null when the library loaded but
 * offered no value.
 */
#include "xdomjs/host/native_library.h"

#include "html/view/behavior_plugins.h"
#include "platform/kernel32.h"
#include "tool/engine_api.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

using library_init = void (*)(const vorlix_engine_api* api, tool::value* root);
constexpr char library_init_name[] = "VorlixLibraryInit";

}  // namespace

hvalue load_native_library(xcontext& c, tool::chars name) {
  context* full = c.full();
  // Network content never loads code onto the machine.
  if (!full || full->network_marked) return hvalue();
  if (!html::behavior_plugins::is_bare_file_name(name)) return hvalue();
  tool::string file(name);
  // Names shorter than four characters get an empty extension, which keeps substr in range.
  // "codec" becomes "codec.dll".
  const tool::chars ext = file.length() >= 4 ? file.chars().substr(file.length() - 4) : tool::chars();
  if (!(ext == tool::chars(".dll"))) file += tool::chars(".dll");
  const tool::ustring wide = tool::from_utf8(file.chars());
  // The address of this very function tells which module's folder to use.
  const tool::ustring path = tool::module_relative_path(reinterpret_cast<const void*>(&load_native_library), wide.chars());
  // With this flag and a full path, Windows looks for the library's own dependencies in the
  // library's folder.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return hvalue();
  auto init = reinterpret_cast<library_init>(GetProcAddress(module, library_init_name));
  if (!init) {
    FreeLibrary(module);
    return hvalue::adopt(value_null);
  }
  tool::value root;
  init(vorlix::registered_engine_api(), &root);
  if (root.is_undefined()) {
    FreeLibrary(module);
    return hvalue::adopt(value_null);
  }
  // The module is not freed on this path, because the root value may hold functions whose code
  // lives in it.
  return hvalue::adopt(value_to_js(c.ctx, std::move(root)));
}

}  // namespace vjs
