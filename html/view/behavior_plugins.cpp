/*
 * Turns a behavior name into a procedure-driven ext_ctl by one of two routes. A plain name goes to
 * the host's callback. A "name:library" name goes through a process-wide registry, which loads the
 * library on first use and keeps the factory its init export stored. The registry hands out
 * pointers to its entries, and a null entry records a library that gave no factory.
 */
#include "html/view/behavior_plugins.h"

#include <deque>
#include <mutex>

#include "html/dom/element.h"
#include "html/dom/view.h"
#include "platform/kernel32.h"
#include "tool/engine_api.h"
#include "tool/hash_table.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Library names to factory entries; entries never move once made.
struct plugin_registry {
  tool::hash_table<tool::string, int32_t> index{32};
  // A deque's push_back leaves references to existing elements valid, so plugin_entry can return
  // pointers that are used after the lock is released.
  std::deque<behavior_factory> entries;
  std::mutex lock;
};

plugin_registry& registry() {
  static plugin_registry* made = new plugin_registry();  // lives until exit
  return *made;
}

}  // namespace

behavior_factory* behavior_plugins::plugin_entry(tool::chars library, const loader& load) {
  plugin_registry& r = registry();
  behavior_factory* entry = nullptr;
  bool added = false;
  {
    std::lock_guard guard(r.lock);
    tool::string key(library);
    int32_t slot = r.index.find(key, true);
    if (slot < 0) return nullptr;
    int32_t& at = r.index.value_at(slot);
    // A slot number not yet covered by `entries` means a new library: with two entries, slot 2 is
    // new and slot 1 is known. This relies on the table numbering its keys in order and on no key
    // being removed.
    if (slot >= int32_t(r.entries.size())) {
      r.entries.push_back(nullptr);
      at = slot;
      added = true;
    }
    entry = &r.entries[size_t(at)];
  }
  // Runs after the lock is released, because the mutex is not recursive and a library's init code
  // may come back here for another library.
  if (added && load) load(library, entry);
  return entry;
}

bool behavior_plugins::is_bare_file_name(tool::chars library) {
  if (library.size() == 0) return false;
  for (char c : library)
    if (c == '/' || c == '\\' || c == ':' || c == 0) return false;
  // Two dots in a row are refused anywhere, so "a..b" fails as well, while "my.lib" passes.
  for (int32_t i = 0; i + 1 < library.size(); ++i)
    if (library[i] == '.' && library[i + 1] == '.') return false;
  return library[0] != '.';
}

void behavior_plugins::load_library(tool::chars library, behavior_factory* entry) {
  if (!entry || !is_bare_file_name(library)) return;
  tool::string file(library);
  tool::chars ext = file.length() >= 4 ? file.chars().substr(file.length() - 4) : tool::chars();
  if (!(ext == tool::chars(".dll"))) file += tool::chars(".dll");
  tool::ustring wide = tool::from_utf8(file.chars());
  tool::ustring path = tool::module_relative_path(reinterpret_cast<const void*>(&registry), wide.chars());
  // With a full path, this flag makes the platform look for the library's own dependencies in the
  // library's folder first.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return;
  auto init = reinterpret_cast<behavior_factory_init>(GetProcAddress(module, behavior_factory_init_name));
  if (!init) {
    FreeLibrary(module);
    return;
  }
  init(vorlix::registered_engine_api(), entry);  // the library stays loaded
}

tool::handle<ctl> view::create_behavior(element* el, tool::chars name) {
  int32_t colon = name.index_of(':');
  if (colon < 0) {
    // A plain name is the host's to answer.
    if (!callback) return nullptr;
    // Keeps the element alive while host code runs, whatever the host does to the document.
    tool::handle<element> hold(el);
    tool::string text(name);
    void* event_proc = nullptr;
    void* tag = nullptr;
    callback->attach_behavior(el, text.c_str(), event_proc, tag);
    if (!event_proc) return nullptr;
    return tool::handle<ctl>(new ext_ctl(name, event_proc, tag, ext_ctl::host_subscription));
  }
  // "chart:widgets" splits at 5 into behavior "chart" and library "widgets".
  tool::chars behavior = name.substr(0, colon);
  tool::chars library = name.substr(colon + 1);
  // Checked before the registry is touched, so a refused name never takes up an entry.
  if (!behavior_plugins::is_bare_file_name(library)) return nullptr;
  behavior_factory* entry = behavior_plugins::plugin_entry(library, &behavior_plugins::load_library);
  if (!entry || !*entry) return nullptr;
  tool::string text(behavior);
  void* event_proc = nullptr;
  void* tag = nullptr;
  // Success needs both a non-zero answer and a procedure; a factory that reports success but
  // leaves event_proc null makes no behavior.
  if (!(*entry)(text.c_str(), el, &event_proc, &tag) || !event_proc) return nullptr;
  return tool::handle<ctl>(new ext_ctl(behavior, event_proc, tag));
}

}  // namespace html
