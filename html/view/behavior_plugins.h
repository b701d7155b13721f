#pragma once
// Widget plug-in libraries: a behavior named "name:library" is made by the
// factory of a shared library next to the program, loaded once per process.

#include <cstdint>
#include <functional>

#include "html/dom/ctl.h"
#include "tool/string.h"

struct vorlix_engine_api;

namespace html {

class element;

// A library's factory: fills the event procedure (and a tag) for a
// behavior name; non-zero on success.
using behavior_factory = int32_t (*)(const char* name, element* el, void** event_proc, void** tag);
// The export every plug-in library provides: stores its factory in `entry`.
// `api` is the registered engine API table (null while no host registered one).
using behavior_factory_init = void (*)(const vorlix_engine_api* api, behavior_factory* entry);
inline constexpr const char* behavior_factory_init_name = "VorlixBehaviorFactoryInit";

// A behavior driven by the host or a plug-in through an event procedure.
class ext_ctl : public ctl {
 public:
  ext_ctl(tool::chars name, void* event_proc, void* tag, uint32_t mask = default_subscription)
      : ctl(mask), name_(name), event_proc_(event_proc), tag_(tag) {}
  // The host's own behaviors hear every event group.
  static constexpr uint32_t host_subscription = 0xFFFF;
  tool::string name() const override { return name_; }
  void* event_proc() const { return event_proc_; }
  void* tag() const { return tag_; }
  // FIXME: events reach the procedure once the embedding API's behavior
  // protocol exists.

 protected:
  ~ext_ctl() override = default;

 private:
  tool::string name_;
  void* event_proc_;
  void* tag_;
};

// The process-wide table of plug-in libraries and their factories.
class behavior_plugins {
 public:
  using loader = std::function<void(tool::chars library, behavior_factory* entry)>;

  // The library's factory entry. A library seen for the first time gets a
  // new (null) entry and `load` runs once with it; a library that failed to
  // load keeps its null entry and is not tried again.
  static behavior_factory* plugin_entry(tool::chars library, const loader& load);
  // Loads "<program folder>/<library>" (".dll" appended unless present; the
  // platform looks a ".dll" name up as ".so") and lets its init export fill
  // the entry. A library without the export is unloaded.
  static void load_library(tool::chars library, behavior_factory* entry);
  // Whether a library name is a bare file name: no folder separators, no
  // "..", no drive and not absolute. Documents choose these names, so no
  // other path is ever loaded.
  static bool is_bare_file_name(tool::chars library);
};

}  // namespace html
