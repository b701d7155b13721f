#pragma once
// Widget plug-in libraries: a behavior named "name:library" is made by the
// factory of a shared library next to the program, loaded once per process.

#include <cstdint>
#include <functional>

#include "html/dom/ctl.h"
#include "tool/string.h"
#include "tool/vom.h"

struct vorlix_engine_api;

namespace html {

class element;
class event;
class ext_ctl;
class request;

// One call of a host-driven behavior as the embedding layer sees it: the
// event group, a command (draw layer, attach or detach), and the engine
// object the group's record is made from. Fields a group does not use stay
// empty; the forwarder copies what the host changed back into them.
struct ext_call {
  uint32_t group = 0;
  uint32_t command = 0;
  view* v = nullptr;
  element* el = nullptr;
  event* evt = nullptr;                // mouse, key, focus, scroll, behavior, exchange, gesture
  gool::graphics* graphics = nullptr;  // draw
  gool::rect area;                     // draw: the element's content box where it is drawn
  method_params* params = nullptr;     // method and script calls
  request* rq = nullptr;               // data arrived
  uint64_t timer_id = 0;               // timer
  int32_t attribute = 0;               // attribute change
  tool::value* value = nullptr;        // set, get value
  uint32_t mask = 0;                   // subscription query: the host's answer
  bool flag = false;                   // is-empty answer
  void* asset = nullptr;               // object model: the host's asset record (vom_asset_t*)
};

// Builds the group's record, calls the behavior's procedure and copies the
// host's changes back; true when the host handled the call. Installed once
// by the embedding layer; without it host-driven behaviors hear nothing.
using ext_forwarder = bool (*)(ext_ctl& behavior, ext_call& call);
void set_ext_forwarder(ext_forwarder forwarder);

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
  int32_t control_type() const override { return 1; }  // host-defined

  // Asks the procedure for its subscription (a non-zero answer replaces
  // the mask), then tells it it is attached; detach tells it it is not.
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool is_focusable(const element*) const override { return (subscription & HANDLE_FOCUS) != 0; }
  // Mouse, key, focus and behavior events go to the procedure whatever
  // the mask; the other groups only when subscribed.
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_scroll(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_exchange(view* v, element* el, event& evt) override;
  bool on_gesture(view* v, element* el, event& evt) override;
  bool on_timer(view* v, element* el, uint64_t id, int32_t kind) override;
  void on_size(view* v, element* el) override;
  bool on_method_call(view* v, element* el, method_params& params) override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool on_data_arrived(view* v, element* el, request* rq) override;
  void on_attribute_change(view* v, element* el, int32_t attribute) override;
  bool draw_background(view* v, gool::graphics* g, element* el, const gool::rect& area, gool::point pos) override;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& area, gool::point pos) override;
  bool draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect& area, gool::point pos) override;
  bool draw_outline(view* v, gool::graphics* g, element* el, const gool::rect& area, gool::point pos) override;
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& value) override;
  bool is_empty(const element* el, bool& answer) const override;
  // The host's class description (not referenced), asked of the procedure
  // each time; null when it gives none.
  const vom_passport_t* om_describe(view* v, element* el) const;
  using ctl::om_describe;
  // The host's object-model asset (a vom_asset_t record, not referenced),
  // asked of the procedure each time; null when it offers none.
  void* object_model_asset(view* v, element* el) const;

 protected:
  ~ext_ctl() override = default;

 private:
  // Group 0x8000 with `command` (0 describe, 1 asset): the result the
  // procedure wrote when it handled the query, else null.
  void* object_model_query(view* v, element* el, uint32_t command) const;
  // Sends one call to the procedure, holding the element; false without
  // a procedure or a forwarder.
  bool forward(ext_call& call) const;
  bool draw(uint32_t layer, view* v, gool::graphics* g, element* el, gool::point pos);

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
