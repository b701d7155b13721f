#pragma once
// The script-enabled view. Every window of the engine is one: a document
// attached to it gets a script realm, its script elements run once the
// document is ready, its timers and animation frames call script functions,
// and window events reach the Window object's subscriptions and its
// "on <event>" methods.

#include <cstdint>
#include <vector>

#include "gool/bitmap.h"
#include "gool/geom.h"
#include "html/dom/view.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/string.h"
#include "xdomjs/host/hvalue.h"

namespace html {
class document;
class element;
class event;
class subscription;
}  // namespace html

namespace vjs {

class context;

class xview : public html::view {
 public:
  xview();

  // The view behind a Window object; om::type_error "Window was deleted"
  // when the value is no Window or its view is gone.
  static xview* window_from_value(script_value v);
  // As above, null instead of the error.
  static xview* window_from_value_or_null(script_value v);

  // Keeps the creation parameters and the network mark for the documents
  // the set-up loads.
  void setup(mswin::window_params& params) override;
  // Script content in the parameters ("html" that is a virtual node) is
  // rendered into a blank document; anything else loads as in a plain view.
  bool load_start_document(mswin::window_params& params) override;
  // A window made with script content ("html" that is a virtual node) and
  // no document: a blank document whose body (or, for an "html" node, the
  // document itself) the Reactor renders the content into.
  void render_content(const tool::value& content, const tool::string& base_url);

  // ---- document life ----
  void notify_new_document(html::element* el) override;
  void notify_document_ready(html::element* el, bool replaced) override;
  // A document's readiness as pages read it moves as its ready and complete
  // notifications arrive, each announced by a readystatechange first.
  void deliver_posted_event(tool::handle<html::posted_event> evt) override;
  bool notify_close(html::element* el) override;
  // Calls the "onrequest" handler of the element's script object (only
  // when it has one), else of the window, with a Request.
  void data_requested_hook(html::element* el, html::request* rq) override;
  // Calls the "onrequestresponse" handler of the element's script object
  // (only when it has one), else of the window, with a Response.
  void data_arrived_hook(html::element* el, html::request* rq) override;
  void shutdown() override;
  tool::value get_return_value() override;
  // Runs a script text in the document's realm; an exception is reported.
  void eval_in_document(html::document* d, tool::chars source, tool::chars name);

  // ---- script graphics: the "graphics" canvas and the paint functions ----
  tool::handle<html::ctl> create_behavior(html::element* el, tool::chars name) override;
  bool on_draw_hook(draw_hook which, gool::graphics* g, html::element* el, const gool::rect& clip,
                    gool::point offset) override;
  // The surface drawing goes to: the one a snapshot or a paint function
  // made current, else the window's own.
  gool::graphics* get_graphics() override { return current_surface_ ? current_surface_ : own_graphics(); }
  // Makes `g` the current surface (null: the window's own again) and
  // answers the previous one. The surface is borrowed: whoever sets it
  // puts the previous one back before `g` goes.
  gool::graphics* set_current_surface(gool::graphics* g) {
    gool::graphics* previous = current_surface_;
    current_surface_ = g;
    return previous;
  }

  // ---- script jobs: all of them after each task (a turn of the loop, a
  // timer, an event's handlers), before the next timer or message ----
  bool has_pending_calls() override;
  bool run_pending_calls() override;
  // Runs every pending promise job, those they queue included; true when
  // any ran.
  bool run_script_jobs();

  // ---- timers ----
  bool element_timer_default(html::element* el, const html::timer_record& t) override;

  // ---- element events: script handlers first, then the behaviors ----
  bool on_mouse_event(html::element* el, html::event& evt) override;
  bool on_key_event(html::element* el, html::event& evt) override;
  bool on_focus_event(html::element* el, html::event& evt) override;
  bool on_scroll_event(html::element* el, html::event& evt) override;
  bool on_behavior_event(html::element* el, html::event& evt) override;
  bool on_exchange_event(html::element* el, html::event& evt) override;
  bool on_gesture_event(html::element* el, html::event& evt) override;
  bool on_command_event(html::element* el, html::event& evt) override;
  // The script side of an element event; true when a script handled it.
  bool dispatch_to_script(html::element* el, html::event& evt);
  // Sends the default-action event (146) to `el` at once: true when a
  // behavior or a handler consumed it. A document's last-resort reaction
  // (scrolling the element into view) does not count.
  bool send_default_action(html::element* el);
  // Queues a call of `fn` with the element as this; with `unique`, not when
  // a call of the same function body waits for the element already. The
  // call waits in the posted-event queue and runs when delivered.
  void post_script_call(html::element* el, script_value fn, bool unique);
  // A posted script call runs its function; other events go the plain way.
  bool send_event_and_release(tool::handle<html::event_behavior> evt) override;
  // The element's script class answers its value first, and takes a value
  // first.
  bool get_value(html::element* el, tool::value& out, bool no_text) override;
  bool set_value(html::element* el, const tool::value& val, bool attribute_only) override;
  // A Signal given as the value binds the element to it (two-way); the
  // element gets the signal's current value.
  bool native_set_value(html::element* el, const tool::value& val, bool attribute_only) override;
  // The element's "onsizechanging" hears of a coming size.
  void size_changing_hook(html::element* el, bool width_axis, int32_t size) override;
  // Elements with "onsizechange" or a "sizechange" listener hear of their
  // size changes too: after the behaviors, through the script handlers.
  bool wants_size_events(html::element* el) override;
  void on_size_event(html::element* el) override;
  // A visibility change reaches the script handlers of an element marked
  // as listening ("onvisibilitychange" or a "visualstatechange" listener)
  // at once; others hear nothing (the plain view's posted notice is not
  // sent).
  void notify_visual_state(html::element* el, int32_t reason) override;
  // An unmounted element's global subscriptions go with it.
  void element_will_unmount(html::element* el) override;
  // Style-declared classes and aspects follow the element's new style.
  void on_style_applied(html::element* el, html::style* old_style) override;

  // ---- window events ----
  bool on_view_event(uint32_t group, html::event& evt) override;
  // The Window route: the subscriptions last to first, then the methods
  // named "on <event>[ at <selector>]" of the Window object's class.
  bool dispatch_to_window(html::event& evt);
  // Sends a behavior event through the view under the nesting guard
  // (om::range_error "cyclic event" beyond max_dispatch_depth).
  bool send_guarded(html::event_behavior& evt);
  static constexpr int32_t max_dispatch_depth = 32;
  // One synchronous dispatch made by a script: raises dispatch_depth while
  // it lives, after throwing om::range_error "cyclic event" when
  // max_dispatch_depth dispatches are nested already.
  class dispatch_nesting {
   public:
    explicit dispatch_nesting(xview& v);
    ~dispatch_nesting() { --view_.dispatch_depth; }
    dispatch_nesting(const dispatch_nesting&) = delete;
    dispatch_nesting& operator=(const dispatch_nesting&) = delete;

   private:
    xview& view_;
  };

  // ---- notifications turned into window events ----
  void on_size_changed() override;
  void on_state_changed() override;
  bool on_activate(bool active) override;
  bool on_media_changed() override;
  // Called by the platform window after it moved.
  void on_moved() override;
  // Called by the platform window when the active workspace (virtual
  // desktop) changed: media styles are evaluated again, then "spacechange".
  void on_workspace_changed() override;
  // The view-level notices of a document replacement.
  void begin_replacement() override;
  void end_replacement() override;
  bool replacing = false;

  // ---- window operations of the Window class ----
  // The platform window overrides these; the defaults keep values for a
  // headless view (its window is the client area at the screen origin).
  struct monitor_info {
    gool::rect monitor;
    gool::rect work_area;
    bool primary = false;
    tool::ustring device;
    int32_t dpi_x = 96, dpi_y = 96;
  };
  // False when there is no monitor `index` (-1: the virtual screen).
  virtual bool get_monitor_info(int32_t index, monitor_info& out);
  virtual int32_t monitor_count();
  // The monitor holding the window, -1 when none does.
  virtual int32_t window_monitor_index();
  virtual gool::point get_window_pos() const { return window_rect.origin(); }
  virtual gool::size get_window_size() const { return window_rect.size(); }
  virtual gool::point get_client_pos() const { return screen_origin(); }
  virtual tool::ustring get_caption() const { return caption_text; }
  virtual bool is_minimizable() const { return minimizable; }
  virtual bool is_maximizable() const { return maximizable; }
  virtual bool set_topmost(bool on) { return topmost = on, true; }
  virtual bool is_topmost() const { return topmost; }
  virtual bool get_min_size(gool::size& out) const { return out = min_size, min_size.width > 0; }
  virtual bool get_max_size(gool::size& out) const { return out = max_size, max_size.width > 0; }
  virtual bool activate(bool foreground) { return (void)foreground, true; }
  // 0 stops flashing, 1 the task bar button, 2 caption and button.
  virtual bool flash_window(int32_t mode) { return (void)mode, false; }
  // Asks the window to close (the document may refuse).
  virtual bool request_close(bool forced);
  // 255: the platform cannot tell.
  virtual int32_t is_on_active_space() const { return 255; }
  // A listener was added to the window's events under `name` (as the
  // script gave it): a platform window connects the services whose
  // notices only listeners need.
  virtual void note_listener(tool::wchars name) { (void)name; }
  // The window's icon; null when it has none.
  virtual gool::image* get_window_icon() const { return window_icon.ptr(); }
  void set_window_icon(gool::image* img) override { window_icon = img; }
  // A copy of the pixels of monitor `index`; null when they cannot be read
  // (a headless view shows on no screen).
  virtual tool::handle<gool::bitmap> snapshot_monitor(int32_t index) { return (void)index, nullptr; }

  // ---- modal loops, dialogs, tray icon and hot keys ----
  // The platform window overrides these; a headless view has none of them
  // (no dialog, no icon, every hot key refused).
  // Shows the window and runs a nested loop until it closes; true when it
  // closed with a return value.
  virtual bool show_modal() { return false; }
  // One turn of a nested loop in doEvent's modes 0-4; false ends the loop.
  // `go_on` false: an "untilMouseUp" loop was cancelled. The headless view
  // knows only mode 4 (its pending calls).
  virtual bool track_modal_loop(int32_t mode, bool& go_on);
  // The file dialog of a kind (0 open, 1 several, 2 save): the chosen local
  // paths, none when cancelled.
  virtual tool::array<tool::ustring> file_dialog(int32_t kind, tool::wchars caption, tool::wchars initial_path,
                                                 tool::wchars default_extension, tool::wchars filter);
  // False when cancelled; `path` holds the chosen folder otherwise.
  virtual bool folder_dialog(tool::wchars caption, tool::ustring& path);
  virtual bool add_tray_icon(gool::image* img, tool::wchars tip) { return (void)img, (void)tip, false; }
  virtual bool remove_tray_icon() { return false; }
  virtual bool get_tray_icon_rect(gool::rect& out) { return (void)out, false; }
  // The window's hot keys by id: ids 1, 2, 3 ... per window, never given
  // twice (a refused registration uses its id up too).
  struct hot_key {
    int32_t id = 0;
    int32_t key = 0;        // engine key code
    int32_t modifiers = 0;  // 1 Control, 2 Shift, 4 Alt, 0x10 Command, 0x20 AltGr
    hvalue handler;
  };
  std::vector<hot_key> hot_keys;
  int32_t last_hot_key_id = 0;
  // Registers a hot key calling `handler`; its id, or 0 when the platform
  // refused it.
  int32_t add_hot_key(int32_t key, int32_t modifiers, script_value handler);
  // Removes and unregisters a hot key; false for an unknown id.
  bool remove_hot_key(int32_t id);
  // A registered hot key fired: its handler runs in the document's realm.
  bool on_hot_key(int32_t id) override;
  // Removes every hot key (at shutdown).
  void release_hot_keys() override;
  // Whether the window was closed with a value (close(value) of its Window).
  bool has_modal_result() const { return return_value.is_defined(); }

  // The Window-level subscriptions, in the order they were made.
  tool::array<tool::handle<html::subscription>> subscriptions;
  // The modal result, the Window object and the creation parameters.
  hvalue return_value;
  hvalue window_object;
  hvalue parameters;
  // The creation record's parameters, made the Window's on first demand
  // (the window's own scripts read them before the creator gets control).
  tool::value creation_parameters;
  bool network_marked_documents = false;
  int32_t dispatch_depth = 0;
  // The script timer whose function runs now, and whether the function
  // cleared its own interval.
  const html::timer_record* current_timer = nullptr;
  bool current_timer_cleared = false;
  // What the headless window operations keep.
  tool::ustring caption_text;
  bool minimizable = true, maximizable = true, topmost = false;
  gool::size min_size, max_size;
  tool::handle<gool::image> window_icon;

 protected:
  ~xview() override;
  // The window's own surface; null without one.
  virtual gool::graphics* own_graphics() { return nullptr; }

 private:
  // The "on <event>" methods of one prototype of the Window object, kept
  // while the prototype's shape (its own keys) stays the same.
  struct method_entry {
    held_atom name;
    tool::handle<html::subscription> pattern;
  };
  struct prototype_methods {
    hvalue prototype;
    JSShape* shape = nullptr;  // retained
    std::vector<method_entry> methods;
  };
  std::vector<prototype_methods> method_cache_;
  struct posted_script_call {
    uint64_t id;
    tool::weak_handle<html::element> el;
    hvalue fn;
  };
  std::vector<posted_script_call> posted_calls_;
  uint64_t next_posted_call_ = 0;
  // The cached methods of `proto` (refreshed when its keys changed); null
  // when its keys could not be listed.
  const prototype_methods* methods_of(JSContext* ctx, script_value proto, size_t index);
  void clear_method_cache();
  bool counted_ = false;
  void post_named(const char16_t* name, int32_t reason);
  gool::graphics* current_surface_ = nullptr;
  // The default-action event send_default_action has under way, and
  // whether it reached a document with nothing having consumed it.
  const html::event* default_action_ = nullptr;
  bool default_action_unclaimed_ = false;
};


// The Window object of a view (a new reference): null for a null view or
// one that runs no scripts; made on first demand in `ctx`.
script_value view_to_window_object(JSContext* ctx, html::view* v);

}  // namespace vjs
