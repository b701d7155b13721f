#pragma once
// The view: the window-independent host of one document. It owns the queues
// through which work reaches the document (posted events, queued functors,
// the update queue), the interaction state (capture, focus scope, hover),
// the view-level behaviors and the media variables. The document model
// calls only its virtual and inline members, so the DOM library does not
// link the view layer; the bodies live in html/view/. Windows, the script
// view and the test view derive from it.

#include <cstdint>
#include <functional>

#include "gool/argb.h"
#include "gool/font.h"
#include "gool/geom.h"
#include "gool/resolution_provider.h"
#include "html/dom/ctl.h"
#include "tool/array.h"
#include "tool/dictionary.h"
#include "tool/functor.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/resource.h"
#include "tool/ring.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::async {
class dispatch;
}

namespace mswin {
struct window_params;
}
namespace tool {
class cabinet;
}
namespace gool {
class cursor;
class graphics;
class image;
class text_layout;
}

namespace html::tflow {
class text_flow;
}

namespace html {

class animation;
class ctl;
class document;
struct media_var_query;
class element;
class event;
class event_behavior;
class event_exchange;
class event_focus;
class event_key;
class event_mouse;
namespace clipboard {
class data;
}
class istream;
class node;
class iwindow;
class posted_event;
class request;
class style;
class selection_ctx;
struct first_text_block_probe;
class view;

// An unset tri-state word.
inline constexpr uint8_t tri_unset = 255;
// An unset resolution or resizable word.
inline constexpr int32_t int_unset = int32_t(0x80000000u);

// The part of the view that owns the in-flight requests and completes them
// on the view's thread.
class pump {
 public:
  // Queues `fn` as a functor on the view (also on the view's own thread);
  // with `wait`, waits up to 20 s for it to run. A functor whose wait ends
  // by the deadline still runs later: `fn` owns its captures.
  virtual void post_function(std::function<bool()> fn, bool wait) = 0;
  // Hands a finished request to its requester (document loading).
  virtual bool complete_request(request* rq);

  // Completes every live in-flight request that was not consumed as failed
  // (status 0) on its own view, then closes the pump.
  void clear();
  void for_each(const std::function<void(request*)>& fn);
  void add_request(request* rq);

  int32_t open = 1;
  tool::mutex pump_lock;  // also guards popup windows and the first system_language
  tool::array<tool::weak_handle<request>> in_flight;
  tool::handle<tool::resource> http_client;

 protected:
  pump();
  virtual ~pump();
};

// The measure and redraw requests of a view, coalesced per element (the
// largest mode wins), its relayout roots and its deferred scroll requests.
// Modes: 1 restyle, 2 repaint, 3 reposition, 4 resize, 5 content changed.
struct update_queue {
  struct qitem {
    tool::handle<element> el;
    int32_t mode = 0;
  };
  struct scroll_request {
    tool::weak_handle<element> el;
    int32_t kind = 255;  // 255: set a position; else scroll into view (to top)
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;  // scroll into view: the scroll mode
    uint8_t b = 0;
  };
  // Most relayout passes one run makes.
  static constexpr int max_passes = 10;

  int32_t depth = 0;
  int32_t hover_changes = 0;
  bool running = false;
  bool style_state_changed = false;
  bool rechecking_hover = false;
  tool::array<tool::handle<element>> pending;
  tool::array<tool::handle<element>> working;
  // More buckets than a small table: a batch may touch thousands of
  // elements, and each request looks its element up.
  static constexpr int32_t item_buckets = 1024;
  tool::hash_table<uintptr_t, qitem> items;
  tool::array<scroll_request> scroll_requests;

  update_queue();
  ~update_queue();
  update_queue(const update_queue&) = delete;
  update_queue& operator=(const update_queue&) = delete;

  // Adds a request or raises the mode of the element's request.
  void add(view* v, element* el, int32_t mode);
  // Drops the element's request and the reference it holds (an unloaded
  // element, or one laid out on the spot); a later add queues it anew.
  void forget(element* el);
  // Works off the requests, the relayout roots (at most 10 passes) and the
  // deferred scrolls; a nested call returns at once.
  void run(view* v);
  // The first pending relayout root that contains `el` (not counting it).
  bool pending_ancestor_of(element* el, tool::handle<element>& out);
  void set_scroll_request(element* el, int32_t x, int32_t y, int32_t z, uint8_t b);
  void add_scroll_into_view(element* el, uint8_t to_top, int32_t mode);

  void process_item(view* v, element* el, int32_t mode);
  void reflow_up(view* v, element* el);
  void reflow_content(view* v, element* el);
  void reflow_from_container(view* v, element* el);
  // Re-checks the hover (forced); the mouse event it sends closes batches
  // of its own, and none of them may start another check meanwhile.
  void recheck_hover(view* v);

  // An update batch: the view is the thread's current view; the outermost
  // (or a forced) batch runs the queue when it ends, unless deferred.
  class batch {
   public:
    batch(view* v, element* el, bool defer, bool force);
    ~batch();
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;

   private:
    view* view_;
    view* previous_view_;
    tool::handle<element> el_;
    int32_t saved_depth_;
    bool defer_;
    bool force_;
  };
};

// A listener of a view's diagnostics: a debugger or the host's handler.
class view_debug_output : public virtual tool::resource {
 public:
  virtual void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) = 0;

 protected:
  ~view_debug_output() override = default;
};

// One kept diagnostic (subsystem 0 document, 1 style scripts, 2 style sheets
// and media; severity 1 warning, 2 error).
struct debug_record {
  int32_t subsystem = 0;
  int32_t severity = 0;
  tool::ustring text;
};

// Formats one diagnostic and routes it to the calling thread's current view,
// or to the process-wide handler without one.
void debug_printf(int32_t subsystem, int32_t severity, const char* format, ...);

// Sets the process-wide timer id counter (the next id is one above it,
// wrapping to 1001); for tests of the wrap-around.
void set_timer_id_counter(uint32_t value);

// Kinds of timers: the engine's, the host's, a script's timeout and
// interval (the function in the record's attachment) and a script's
// element timer.
enum TIMER_KIND : int32_t {
  TIMER_ENGINE = 1,
  TIMER_HOST = 2,
  TIMER_SCRIPT_ONCE = 4,
  TIMER_SCRIPT_REPEAT = 5,
  TIMER_SCRIPT = 6
};

// One running timer of a view.
struct timer_record {
  tool::handle<element> el;  // empty for the view's own timers
  uint32_t id = 0;
  uint64_t key = 0;
  int32_t period = 0;
  uint32_t due = 0;
  int32_t kind = TIMER_ENGINE;
  int32_t platform_word = 0;
  tool::handle<tool::resource> attachment;
};

// What the host window answers for the view's requests: it may serve a
// request at once, keep it (setting its host_answer to 1 and delivering it
// later), or take over a finished one.
class view_callback : public tool::resource {
 public:
  // True when `rq` was served now (its data filled).
  virtual bool load_data(request* rq) = 0;
  // True when the host takes over the finished request.
  virtual bool data_loaded(request*) { return false; }
  // A behavior that no widget factory makes: the host may answer by
  // writing an event procedure (and a tag) for the element. `name` is
  // zero-terminated; the element is held for the call.
  virtual void attach_behavior(element* el, const char* name, void*& element_proc, void*& tag) {
    (void)el, (void)name, (void)element_proc, (void)tag;
  }
  // The view's graphics back-end failed; the host's answer.
  virtual uint32_t graphics_failure() { return 0; }

 protected:
  ~view_callback() override = default;
};

class view : public tool::resource, public tool::weakable, public gool::resolution_provider, public pump {
 public:
  // Longest wait of a cross-thread call.
  static constexpr int64_t call_timeout_ms = 20000;
  // Most drain passes of one process_posted.
  static constexpr int max_drain_passes = 32;
  // How long call_in_ui_thread and a waiting post_function wait (ms).
  int64_t call_timeout = call_timeout_ms;

  // ---- what the document model asks (update queue, lifecycle hooks) ----

  // Update kinds of add_to_update: 0 reports whether the element is
  // attached, 1 refreshes it at once, 2 repaints the nearest block,
  // 3 repaints the positioned ancestor and re-lays it out, 4 re-layout,
  // 5 re-measure up the container chain and re-layout.
  virtual bool add_to_update(element* el, int32_t kind);
  // True when the caller should update now: no update scope is open, or
  // the element is attached and outside the innermost scope. Otherwise the
  // scope takes the flags and the answer is false.
  virtual bool defer_update(element* el, uint32_t flags);
  // ORs the low four bits into the element's change flags; the element
  // becomes the content-change root unless it lies in the current one.
  virtual bool request_relayout(element* el, uint32_t flags);
  // Whether an update scope is open.
  virtual bool in_update_scope() const;
  virtual void refresh_element(element* el);
  // The element is re-styled at the next update.
  virtual void queue_restyle(element* el);

  virtual void close_if_popup_shown(bool removed, element* el);
  virtual void on_element_removed(element* el);
  virtual void element_will_unmount(element* el);
  virtual void element_unloaded(element* el);
  virtual void remove_animation(element* el, int32_t which);

  // The hover element, and the synthetic mouse event (sinking 0x8001 then
  // bubbling 1) sent to the parent when the hovered element leaves.
  virtual void set_hover_element(element* el);
  virtual void send_mouse_event(element* target, uint32_t code);
  // The last pending request of the document finished: posts "complete"
  // and "load" to it.
  virtual void notify_document_complete(element* el);
  // The element that owns a view-owned (popup) element, or null.
  virtual element* owner_of(element* el);
  virtual tool::ustring language() const { return get_language(); }
  virtual tool::ustring theme() const { return tool::ustring(); }

  // ---- the view object ----

  virtual document* get_document() const { return root.ptr(); }
  void set_document(document* doc);
  // A text layout holding `text`, attached to the root so that it takes the
  // document's styles. Never called from the document model.
  tool::handle<gool::text_layout> create_text_layout(tool::wchars text);
  virtual bool is_print_view() const { return false; }
  // 1 screen; the print view answers 0, a dialog 2.
  virtual int32_t get_media_kind() const { return 1; }
  // Fills a text block's flow from its inline nodes (text, runs, break
  // flags, glyphs); false leaves the flow to layout's own fixed-metric
  // analysis. Graphics back-ends shape with real fonts here.
  virtual bool analyse_text_flow(element* /*block*/, tflow::text_flow& /*flow*/,
                                 tool::slice<tool::handle<node>> /*nodes*/) {
    return false;
  }

  // Languages: "language-country" of the user, lower case, made once per
  // process; the view's own language, else the system's.
  virtual tool::ustring system_language();
  virtual tool::ustring get_language() const;
  virtual tool::ustring parent_language();
  // Stores the language and posts "inputlangchange" to the focus element
  // (the root without one).
  virtual void set_input_language(tool::wchars lang);

  virtual bool is_debug_mode() const;
  virtual void set_debug_mode(uint8_t mode) { debug_mode = mode; }
  virtual int32_t multi_click_interval() const { return 400; }
  virtual tool::ustring get_gfx_backend_name() const { return tool::ustring(u"{unknown}"); }
  virtual void set_parent_view(view* parent);
  virtual view* get_parent_view() const { return parent_view.ptr(); }

  // Capture and focus scope.
  virtual void set_capture(element* el);
  virtual void set_capture_strict(element* el);
  virtual element* get_capture() const;
  // Clears the capture only when `el` holds it.
  virtual void release_capture(element* el);
  // The root counts as none.
  virtual void set_focus_scope(element* el);
  virtual element* get_focus_scope() const;
  virtual element* get_focus() const;
  virtual element* get_hover() const;

  // Animation frames: true when newly requested.
  virtual bool request_animation_frame();
  // Clears the request and steps the animations; answers whether a step
  // asked for another frame.
  virtual bool animation_tick();
  // The timer entry: at most one pass per 8 ms tick of the animation clock;
  // answers whether another frame was asked for.
  virtual bool animation_step();
  virtual bool has_animations() const { return !animating.is_empty(); }
  // Whether the view has a native window (a view without one runs one
  // animation pass and then finishes all animations).
  virtual bool has_native_window() const { return false; }
  // The window's animation switch: enabling runs an animation step,
  // disabling stops every animation that can stop.
  virtual void enable_animations(bool enable);

  // The animation list. Starting answers whether the animation runs (a
  // start answering 0 ends it at once, posting only its end event).
  virtual bool start_animation(element* el, animation* anim, tool::resource* p1 = nullptr,
                               tool::resource* p2 = nullptr);
  // Ends one animation of the element, or all of them for null.
  virtual void remove_animation_of(element* el, animation* anim);
  virtual void stop_animations_if(element* el, const std::function<bool(animation*)>& filter);
  virtual void finish_all_animations();
  // Ends every animation that can stop; the others run on.
  virtual void stop_all_animations();
  // Steps the animations due within 8 ms; answers 16 with a native window,
  // else 0.
  virtual int32_t run_animations(uint32_t time);

  // ---- what style resolution and style change ask ----

  // A new behavior of that name for the element: the widget factories,
  // then the view's own hook, then the parent view. Null when none makes it.
  virtual tool::handle<ctl> behavior_for(element* el, tool::chars name) {
    if (ctl_factory* factory = ctl_factory::find(name))
      if (tool::handle<ctl> made = factory->create(el)) return made;
    if (tool::handle<ctl> made = create_behavior(el, name)) return made;
    view* parent = get_parent_view();
    return parent ? parent->behavior_for(el, name) : tool::handle<ctl>();
  }
  // A behavior no factory knows: "name:library" comes from a plug-in
  // library (a bare file name next to the program), other names from the
  // host. Null when none makes it.
  virtual tool::handle<ctl> create_behavior(element* el, tool::chars name);
  // The element's behaviors were brought in line with a new behavior list.
  virtual void behaviors_updated(element* el, tool::chars old_list, tool::chars new_list) {
    (void)old_list, (void)new_list;
    notify_behaviors_attached(el);
  }
  // Tells every behavior of the element, in chain order, that the list is
  // complete.
  virtual void notify_behaviors_attached(element* el);
  // Offer a request to the element's behaviors of the data group, in chain
  // order: as it arrives and as it starts. True when one took it.
  virtual bool deliver_data_arrived(element* el, request* rq);
  virtual bool deliver_data_request(element* el, request* rq);
  // A new style was applied to the element (a script view binds the
  // style's prototype here).
  virtual void on_style_applied(element*, style* old_style) { (void)old_style; }
  // The element's visibility state changed.
  virtual void on_visibility_changed(element*) {}
  // The element's value: with its style and layout brought up to date, the
  // first behavior that answers, else the element's own (its "value"
  // attribute or key, else, unless `no_text`, its text).
  virtual bool native_get_value(element* el, tool::value& out, bool no_text);
  // Sets the element's value, prepared the same way: the first behavior
  // that takes it, else the element itself (with `attribute_only`, only
  // elements whose value is an attribute).
  virtual bool native_set_value(element* el, const tool::value& val, bool attribute_only);
  // The element's value as seen from outside; a script view asks the
  // element's script class first.
  virtual bool get_value(element* el, tool::value& out, bool no_text) { return native_get_value(el, out, no_text); }
  virtual bool set_value(element* el, const tool::value& val, bool attribute_only) {
    return native_set_value(el, val, attribute_only);
  }
  // Layout is about to give a listening element a new width (`width_axis`)
  // or height of `size` device pixels; a script view tells its script.
  virtual void size_changing_hook(element* el, bool width_axis, int32_t size) {
    (void)el, (void)width_axis, (void)size;
  }
  // Whether the element hears of its size changes: a behavior subscribed
  // to sizes (a script view adds the element's own listeners).
  virtual bool wants_size_events(element* el);
  // The element's size changed (the queued notice): every behavior
  // subscribed to sizes is told.
  virtual void on_size_event(element* el);
  // Whether animations are held back (0, 255 or -1 let them run).
  virtual int32_t animation_suppression() const { return 0; }

  // Behaviors attached to the view itself, in attachment order.
  void attach_behavior(ctl* behavior);
  void detach_behavior(ctl* behavior);
  bool detach_behavior_named(tool::chars name);

  // Archives mounted under URL prefixes (a trailing "/" is added).
  void mount(tool::wchars prefix, tool::cabinet* archive);
  // The first mount (in mount order) whose prefix starts `url` serves the
  // rest of the URL: true, with the file's bytes in `out` (empty when the
  // archive has no such file). Without a matching prefix the parent view
  // is asked; false when none matches.
  bool serve_mounted(tool::wchars url, tool::array<uint8_t>& out);

  // The computed style of text outside any document style, which an element
  // without a parent inherits from: Verdana 10pt, black, right-to-left in a
  // right-to-left view. Made once.
  virtual style* default_style();

  // The native window handle. Setting one registers the view in the
  // process-wide window table (on_hwnd_attached); setting null removes it
  // (on_hwnd_detached) and then clears the handle.
  void set_hwnd(uintptr_t handle);
  uintptr_t get_hwnd() const { return hwnd; }
  virtual void on_hwnd_attached();
  virtual void on_hwnd_detached();
  // The surface the view paints into; null without one.
  virtual gool::graphics* get_graphics() { return nullptr; }

  // Popup windows this view opened, newest last (guarded by pump_lock).
  // Of the shown popup and secondary windows (newest first) owned by `el`,
  // the anchor of the first.
  element* popup_anchor_of(element* el);
  // The owner of the first shown popup window anchored at `el` (above).
  // Whether `el` is in popup state and a shown popup or secondary window
  // shows it.
  bool has_shown_popup(element* el);

  // resolution provider
  void set_resolution(int dpi_x, int dpi_y) override;
  gool::point get_resolution() override;
  void refresh_resolution() override;
  bool option_flag() const override { return device_pixel_coords != 0; }
  gool::size viewport_size() override { return get_client_size(); }
  // What length conversion asks: the layout depends on the viewport size,
  // and the work area of the view's monitor.
  virtual void set_viewport_dependent() { uses_view_units = 1; }
  virtual gool::rect monitor_rect() { return gool::rect(); }

  // The window side: sizes and cursor.
  virtual gool::size get_client_size() const { return gool::size(client_width, client_height); }
  virtual gool::point get_cursor_pos() const { return last_mouse_pos; }
  // Loads the URL into a frame element, or as the view's new document when
  // `frame` is null (posted: the caller may be running inside the document
  // being replaced); false when nothing will load.
  virtual bool load_url_into(element* frame, tool::wchars url);
  // Where the view's client area starts on the screen.
  virtual gool::point screen_origin() const { return gool::point(); }
  // Stores the client size; with a root and both sides positive, sets the
  // "width" and "height" media variables and lays the root out.
  virtual void on_size(int32_t width, int32_t height);
  void set_size_media_vars(int32_t width, int32_t height);

  // ---- loading ----

  // Where a request's bytes come from, in order: the view's mounts, the
  // host's callback, the document's aliases and mounts, the parent view,
  // the process loader, the network, then the local schemes ("vorlix",
  // "res", "data", "home") and files. True when dealt with here (served,
  // failed or left as not found); false when the request stays
  // outstanding with the host or the network.
  virtual bool load_by_scheme(request* rq);
  // Mounts a ZIP answer to a document or style-sheet request under its URL
  // plus "/" and puts the named (or default) entry in its data. False only
  // for other kinds or an archive that cannot be opened.
  bool mount_zip_request(request* rq);
  // An archive over the request's data (taken over), named by its URL; null
  // when it holds neither the named entry nor a default document.
  tool::handle<tool::cabinet> cabinet_from_request(request* rq);
  // The request stays outstanding: its requester shows "incomplete" and
  // "busy", and its document (else the root) counts it.
  void note_pending_request(request* rq);
  // Hands a network request to the loader; the default has none and fails
  // the request (status -1), completing it on the view's thread.
  virtual void send_network_request(request* rq);

  // Starts a request: the requester chain may serve it, then the scheme
  // chain. A synchronous request waits up to 60 s for its done flag. True
  // when the data is there or the request was taken.
  virtual bool request_data(request* rq, bool synchronous);
  // request_data, completing the request at once when it was served.
  bool request_data_queued(request* rq);
  // Delivers a finished request on the view's thread (another view's
  // request goes through that view).
  bool complete_request(request* rq) override;
  // Marks the request done and offers it to the host, then to its
  // callbacks; true when one consumed it.
  virtual bool on_request_done(request* rq);
  // Lists `el` (null: the window) once among the request's requesters and
  // tells it, through the hook, that the request starts for it.
  void report_data_requested(element* el, request* rq);
  virtual void data_requested_hook(element*, request*) {}
  // Tells `el` (null: the window) once that the request's data arrived.
  void report_data_arrived(element* el, request* rq);
  virtual void data_arrived_hook(element*, request*) {}

  // ---- document life cycle ----

  // Loads the URL as the new document; true when one was loaded now.
  bool load_url(tool::wchars url);
  // Loads pushed bytes as the new document; the request's second URL is
  // "-push-".
  bool load_pushed(tool::wchars url, tool::bytes data);
  // The request's data becomes the new document (none: nothing is loaded,
  // still true).
  bool load_from_request(request* rq);
  // Parses `in` into a new root, replacing the current one unless it
  // refuses to close. False when no document was made.
  bool load_document(istream& in);
  // Closes the root: unless forced it may refuse ("closerequest"); true
  // when closed (also without a root).
  bool close_document(bool forced);
  // Sends "closerequest"; false when a handler refused.
  virtual bool ask_close(element* el, int32_t reason);
  virtual bool notify_before_unload(element* el);
  virtual bool notify_close(element* el);
  virtual void notify_new_document(element* el);
  virtual void notify_document_ready(element* el, bool replaced);
  virtual void notify_document_parsed(element* el);
  virtual tool::value get_return_value() { return tool::value(); }
  virtual void layout_document();
  // Popup, tool, frame and dialog windows take the root's window
  // parameters and its "head>title" text as caption.
  virtual void update_caption_and_icon(element* root_el);
  // A non-empty "window-state" attribute sets the window state ("hidden" 4,
  // "shown" 1, "maximized" 3, "minimized" 2, "full-screen" 5, other text 1).
  virtual void apply_window_state_attr(element* root_el);
  // Mirrors the window's state into the root's "window-state" attribute;
  // a hidden or minimised window ends the hover states.
  virtual void on_state_changed();
  // Mirrors activation into the root's focus-owner state bit; false.
  virtual bool on_activate(bool active);
  // The window moved (after the move); a user move or resize of it starts
  // and ends; the active workspace (virtual desktop) changed. A script view
  // tells the window's handlers.
  virtual void on_moved() {}
  virtual void begin_replacement() {}
  virtual void end_replacement() {}
  virtual void on_workspace_changed() {}
  // Loads the image at the URL (against the root's) as the window icon.
  virtual void load_window_icon(tool::wchars url);
  // Keeps an interactive resize (edge: a keypad code) to the aspect ratio
  // or the root's size limits; true when `r` (the window rectangle) was
  // adjusted.
  virtual bool on_sizing(int32_t edge, gool::rect& r);
  // Keeps an interactive resize (edge: keypad code) within the root's
  // min/max sizes, when its style sets "min-width" and "width".
  bool limit_to_root_sizes(int32_t edge, gool::rect& r);
  // A frame-parameter scope: when the outermost ends, the window's
  // transparency follows its frame kind, backdrop and the root's
  // background, and the frame is updated.
  void begin_frame_update() { ++frame_update_depth; }
  void end_frame_update();
  // Where a new frame window goes on the screen.
  struct creation_params {
    static constexpr int32_t unset = int32_t(0x80000000u);
    view* parent = nullptr;
    int32_t x = unset, y = unset, width = unset, height = unset;
    int32_t alignment = 0;            // 1-9 the screen, -1 to -9 the parent window
    int32_t screen = unset;           // monitor index; negative: the whole virtual screen
  };
  gool::rect initial_window_rect(const creation_params& params);
  // The monitors' work areas (index order) and the virtual screen.
  virtual tool::array<gool::rect> monitor_list() {
    tool::array<gool::rect> out;
    out.push(monitor_rect());
    return out;
  }
  // The window operations these use; the platform window implements them
  // (these defaults keep the values, for headless views).
  virtual void set_window_state(int32_t state) { window_state = state; }
  virtual int32_t get_window_state() const { return window_state; }
  // Stores the frame kind; a non-zero kind attaches the view's own
  // "window-frame" behavior (replacing an earlier one), which answers the
  // frame areas of a custom-drawn frame.
  virtual void set_window_frame(int32_t kind);
  virtual int32_t get_window_frame() const { return window_frame; }
  virtual void set_transparent(bool on) { transparent = on; }
  virtual void update_frame() {}
  virtual bool is_child_window() const { return window_type == 4; }
  virtual double get_aspect_ratio() const { return aspect_ratio; }
  virtual bool is_window_resizable() const { return resizable != int_unset && resizable != 0; }
  virtual bool set_min_size(gool::size s) { return (void)s, false; }
  virtual bool set_max_size(gool::size s) { return (void)s, false; }
  // Moves the window; a client rectangle is grown by the frame margins.
  virtual void move_window(gool::rect r, bool client) {
    window_rect = client ? grow(r, get_frame_margins()) : r;
    moved = 1;
  }
  virtual gool::rect get_window_rect() const { return window_rect; }
  virtual gool::rect get_frame_margins() const { return gool::rect(); }
  virtual void set_window_icon(gool::image*) {}
  static gool::rect grow(gool::rect r, gool::rect by) {
    return gool::rect(r.left - by.left, r.top - by.top, r.right + by.right, r.bottom + by.bottom);
  }
  int32_t window_state = 0;
  int32_t window_frame = 0;
  int32_t frame_update_depth = 0;
  int32_t moved = 255;
  bool transparent = false;
  double aspect_ratio = 0;  // none
  gool::rect window_rect;
  virtual void set_window_resizable(bool) {}
  virtual void set_minimizable(bool) {}
  virtual void set_maximizable(bool) {}
  virtual void set_window_backdrop(int32_t) {}
  virtual void set_window_corners(int32_t) {}
  virtual void set_caption(tool::wchars) {}
  // Destroys the view's native window; a view without one shuts down.
  virtual void destroy_window();
  // Stops the view: child views close, the document closes without
  // asking, and the view's queues and references are emptied.
  virtual void shutdown();
  // Takes the creation parameters of its window (direction, parent view,
  // window type, debug mode, layering, media variables), then loads the
  // start document: the pushed data, else the URL.
  virtual void setup(mswin::window_params& params);
  // Loads the start document of the creation parameters: the pushed data,
  // else the URL. True when a document was loaded.
  virtual bool load_start_document(mswin::window_params& params);
  // How long a synchronous request waits for its data (ms).
  int64_t sync_request_timeout = 60000;
  // What the host callback answers; null without one.
  tool::handle<view_callback> callback;
  // Tells the host that the graphics back-end failed: through the callback,
  // else the parent view; the answer, 0 without either.
  uint32_t report_graphics_failure();
  // The request of the document being loaded; the document takes it.
  tool::handle<request> document_request;

  // ---- hit testing and resizing ----

  // The element at a point in view coordinates: shown popup windows
  // (newest first; those whose owner is gone are dropped), then the layers
  // (top-most first; a point inside a layer's box that hits nothing there
  // answers null), then the capture element, then the root.
  virtual element* element_at(gool::point p);
  // A layer's position in view coordinates; (0, 0) for an element that is
  // not a layer.
  gool::point layer_position(element* el);
  // Called by on_size after the size is stored.
  virtual void on_size_changed() {}
  // Lays the root out to the given size.
  virtual void layout_to_size(int32_t, int32_t) { layout_document(); }
  // The element geometry hit testing asks (the element's own answers).
  // The element under `p`, given in the element's own space (its content
  // box's origin is 0, 0).
  virtual element* element_hit(element* el, gool::point p);
  // Where the element's own space starts in view coordinates.
  virtual gool::point element_view_pos(element* el);
  // The area that takes hits, in the element's own space (the border box
  // grown by outlines, hit margins and generated content).
  virtual gool::rect element_hit_box(element* el);
  virtual bool element_shown(element* el);
  // Elements shown above the document in the same window, in painting
  // order (the last is the top-most).
  tool::array<tool::handle<element>> layers;

  // ---- scrolling elements into view ----

  // Scrolls the scroll container `el` so that `area` (view coordinates)
  // shows, then its scroll containers up the chain unless
  // `no_propagation`. False when no scroll container holds the element.
  virtual bool scroll_to_view(element* el, gool::rect area, bool to_top, int32_t mode, bool no_propagation);
  // Scrolls the element's content to `to`: mode 0 is 3 (animated) when the
  // element allows scroll animation, else 2 (at once); animated scrolls go
  // to the element's scroll animator when the view scrolls smoothly.
  // Each changed axis raises a scroll event (command 13, source 2).
  virtual bool scroll_element_to(element* el, gool::point to, int32_t mode, bool close_popups, int32_t options);
  // Starts the element's scroll animator towards `to`; false when none
  // runs (the scroll then happens at once).
  virtual bool start_scroll_animation(element* el, gool::point to);
  // Sets the element's scroll offset through the element's scroll_to
  // (options as both axes' modes).
  virtual void apply_element_scroll(element* el, gool::point to, int32_t options);

  // ---- popups ----

  // Shows `p` in a popup window placed against `anchor` (null: against
  // itself). Fit modes 1 and 2 keep it on the monitor (1 also leaves the
  // anchor's other popups open). Placement: bits 0-15 the anchor point
  // code or a named placement, bits 16-19 the popup point code. Flags
  // below 2 close the anchor's other popups; 3 keeps the popup's size.
  virtual bool show_popup(element* p, element* anchor, int32_t fit_mode, uint32_t placement, int32_t x, int32_t y,
                          int32_t flags);
  // The popup's window rectangle on the screen (also what its window runs
  // again when it needs the rectangle).
  gool::rect place_popup(element* p, element* anchor, int32_t fit_mode, uint32_t placement, int32_t x, int32_t y,
                         int32_t flags, bool was_popup);
  // Makes the window for a new popup (the platform's; a headless one here).
  virtual tool::handle<iwindow> create_popup_window(element* p, element* anchor, std::function<gool::rect()> placer,
                                                    int32_t flags);
  // The popup window's monitor work area for a screen rectangle.
  virtual gool::rect monitor_rect_of(gool::rect screen) { return (void)screen, monitor_rect(); }
  // A popup window closed: false when it is not one of this view's.
  virtual bool on_popup_closed(iwindow* w);
  // The window showing `el`, else null.
  tool::handle<iwindow> find_popup(element* el);
  // Closes every shown popup whose owner does not contain `el`.
  void close_popups_of(element* el);
  // Closes every shown popup not containing `el` and anchored inside it.
  void close_popups_anchored_in(element* el);
  // close_popups_anchored_in, then the popup `el` shows in, if any.
  bool close_popup_if_shown(element* el);
  bool close_root_popup();
  void post_close_root_popup() {
    post_call([this] { (void)close_root_popup(); });
  }
  // The context-menu request (x, y negative: from the keyboard); true when
  // a menu was shown.
  virtual bool exec_command(int32_t x, int32_t y);
  // The menu's "[command]" items take their disabled and checked states
  // from the command queries of `target`.
  void refresh_command_items(element* menu, element* target);
  // The element that takes the focus for `el` (null: the focus element):
  // null after 32 steps without one.
  element* focusable_for(element* el);
  // The view's element filters: the element that takes the focus in place
  // of `el`, or null when `el` takes it itself.
  virtual element* focus_redirect(element*) { return nullptr; }

  // ---- airborne elements ----

  // Lifts the element out of the flow: drawn in the view's layers (mode 1,
  // while it needs no window of its own) or in a popup window (modes 2-5:
  // attached, detached, popup, attached with unset options). `size` may be
  // null; `point_code` 0 or a keypad code of the element's margin box to
  // put on (x, y).
  virtual void take_off(element* el, int32_t x, int32_t y, const gool::size* size, int32_t mode, int32_t point_code);
  // Puts the element back into the flow.
  virtual void land(element* el);
  // Whether the element leaves its window's box or lies under a popup.
  bool needs_own_window(element* el);

  // ---- view services: refresh, media, markup insertion, fonts ----

  // Repaints `area` of the element, given in its own space (empty: its ink
  // and border boxes). Nothing while the view closes, for an element hidden
  // along its layout chain, or for an area that clipping ancestors empty.
  // An element inside a popup repaints that popup's window.
  virtual void refresh_element_area(element* el, gool::rect area);
  // Adds an area of the client (empty: all of it) to the dirty rectangle;
  // the platform window invalidates it natively.
  virtual void invalidate_area(gool::rect area);
  virtual bool is_window_shown() const { return has_native_window(); }
  // Whether the whole window repaints on every refresh.
  virtual bool is_direct2d() const { return false; }
  // Runs the update queue, then repaints the element's window at once.
  virtual void refresh_now(element* el);
  // Runs the update queue and sizes the root; with `repaint_now` the
  // window is updated at once.
  virtual void update(bool repaint_now);
  // Brings styles and layout up to date before a script reads geometry:
  // the pending restyle, the queued updates and the document's layout at
  // the viewport. Posted events and calls keep their turn; a read made
  // while the queue runs reads what is laid out so far.
  void update_layout_now();
  virtual void update_window() {}

  // Stores each entry of `vars` as a media variable (after clearing them
  // all, with `clear`) and evaluates the media rules again.
  void set_media_vars(const tool::value& vars, bool clear, bool force);
  // The same for a comma-separated list of names, each set to true.
  void set_media_vars_text(tool::wchars names, bool clear, bool force);
  // Counts a media change on the root; unless forced, re-lays the root out
  // only when a media condition of its sheets changed its answer.
  void reevaluate_media(bool force);
  // True when a named (comma-separated) media variable of the view is true.
  bool media_test(tool::wchars names) const;
  // The process-wide media variables; "lang" and "country" become the
  // global language only when both are given at once.
  static void set_global_media_vars(const tool::value& vars, bool clear);
  static tool::ustring global_language();
  static tool::ustring global_country();
  static bool global_media_var(tool::wchars name, tool::value& out);

  // Parses bytes as markup at `target` (its document, else the root) with
  // an insertion mode of parse_html_at. UTF-8 unless the first byte is 0
  // and the second is not (16-bit text, read as the input stream reads
  // it). False when nothing was inserted.
  bool insert_html(element* target, int32_t mode, tool::wchars base_url, tool::bytes data);
  bool insert_html_text(element* target, int32_t mode, tool::wchars text);
  // Parses into a new fragment: its only node when it holds exactly one,
  // else the fragment.
  tool::handle<node> parse_fragment(tool::bytes data, element* el);

  // Sends a composition key event (code 0 start, 1 end: commands 3 and 4)
  // to the focus element, else the root. The selection is the part of the
  // text [start, end) the input method marks; a range that is not inside
  // the text or is empty arrives as none (0, 0).
  virtual bool on_composition(int32_t code, tool::wchars text, int32_t selection_start, int32_t selection_end,
                              int32_t cursor);

  // The style's font: its cached one, else made for its family, size,
  // weight and italic, and cached in the style.
  tool::handle<gool::font> get_font(style* s);
  // What get_font asks for: the family (the default style's without one),
  // size in pixels from thousandths of a point at the view's resolution
  // (96 dpi for rendering mode 2), weight 400 by default and 0 for inherit.
  gool::font_description font_request(const style* s);
  // The three-dot image text overflow draws; made once per process.
  tool::handle<gool::image> ellipsis_image();

  // Clears the checked state of the element's nodes (an exclusive group).
  void uncheck_children(element* parent);
  // Destroys every registered view whose parent is `parent`, newest first;
  // without `all` those that survive their parent stay.
  static void close_child_views(view* parent, bool all);

  // The element whose float context the float helpers of the current layout
  // pass use; set by the first element that asks.
  tool::weak_handle<element> float_owner;
  // Union of the areas invalidated since the last paint.
  gool::rect dirty_rect;
  tool::handle<gool::image> ellipsis;

  // ---- posting and cross-thread calls ----

  // Queues a functor to run on the view's thread. With `once`, a functor
  // already queued is not queued again: the answer is false, and updates
  // are scheduled all the same.
  virtual bool post_functor(tool::handle<tool::functor> f, bool once);
  // On the view's thread runs `fn` at once and answers its result.
  // Elsewhere queues it and waits: true once it has run (whatever it
  // answered); false when it did not start within 20 s, in which case it
  // is withdrawn and never runs. It never runs after this returns.
  virtual bool call_in_ui_thread(std::function<bool()> fn);
  void post_function(std::function<bool()> fn, bool wait) override;

  // Queues a copy of `evt` for later delivery. Input changes first send a
  // "change" copy at once (a refused copy drops the event); with `once` an
  // equal waiting event is removed first.
  virtual void post_event(const event_behavior& evt, bool once);
  // Delivers at once through the view's handlers, its behaviors and the
  // element chain; answers whether it was handled.
  virtual bool send_event(event_behavior& evt);
  // Sends `evt` and drops the caller's reference; the posted-event queue
  // delivers through it.
  virtual bool send_event_and_release(tool::handle<event_behavior> evt);
  virtual void deliver_posted_event(tool::handle<posted_event> evt);
  // Posts "visualstatechange" to the element, replacing an equal one.
  virtual void notify_visual_state(element* el, int32_t reason);

  // The pending-work step: the content-change flush, then at most 32 passes
  // over the posted events and functors. With `requeue`, functors that
  // answer false run again at a later drain.
  void process_posted(bool requeue);
  int32_t pending_work_count();
  // Calls queued for the view's thread; a script view adds its script jobs.
  virtual bool has_pending_calls();
  virtual bool run_pending_calls();

  // ---- the delivery to one element's behaviors, per event group ----

  // Every subscribed behavior sees the event, also after one handled it;
  // the walk stops when the element leaves this view. Disabled elements get
  // no mouse, key, focus, scroll or command events.
  virtual bool on_mouse_event(element* el, event& evt);
  virtual bool on_key_event(element* el, event& evt);
  virtual bool on_focus_event(element* el, event& evt);
  virtual bool on_scroll_event(element* el, event& evt);
  virtual bool on_behavior_event(element* el, event& evt);
  virtual bool on_exchange_event(element* el, event& evt);
  virtual bool on_gesture_event(element* el, event& evt);
  virtual bool on_command_event(element* el, event& evt);
  // The element's own behavior-event handling in a dispatch: its behaviors,
  // then its default handling.
  virtual bool element_behavior_event(element* el, event_behavior& evt);
  // The element's default handling of a behavior event (the element
  // defaults arrive with the input layer).
  virtual bool on_behavior_event_default(element* el, event_behavior& evt);
  // The target-only delivery of a posted event (the focus defaults).
  virtual bool focus_on_event(element* el, event_behavior& evt);
  // The element default handlers of keys and the mouse (the input layer's
  // defaults replace these): the element's behaviors.
  virtual bool element_key_default(element* el, event_key& evt);
  virtual bool element_mouse_default(element* el, event_mouse& evt);
  // A mouse event through the view: its handler and mouse behaviors, the
  // sinking pass from the outermost ancestor down to the first enabled
  // element of the target's chain, the bubbling pass back up, and the
  // view-level handlers again. A target outside the focus scope gives way to
  // the scope. Answers the handled bit.
  bool send_mouse_event(element* target, event_mouse& evt);
  bool sink_mouse_event(element* el, element* stop, event_mouse& evt);
  bool bubble_mouse_event(element* el, element* stop, event_mouse& evt);

  // Tells assistive technology about a change of `el` (the platform window
  // raises its accessibility notification).
  virtual void on_accessibility_event(element*) {}

  // The view's own handler, asked first and last in every dispatch.
  virtual bool on_view_event(uint32_t group, event& evt);

  // ---- what element state changes ask (focus and popups arrive later) ----

  // Moves the focus to `el` (null clears it); answers whether it changed.
  virtual bool set_focus(element* el, int32_t cause, bool request);
  // Moves the focus later, once the current call returns (the element is
  // held until then); true.
  bool post_focus_change(element* el, int32_t cause, bool request);
  // Moves the focus out of `el` after the current call returns.
  virtual void move_focus_out_of(element* el);
  // Closes the popup shown for `el`: popups anchored inside it first;
  // "popupdismissing" is sent. Without `keep_parent` the window forgets its
  // parent element.
  virtual void close_popup(element* el) { (void)close_popup_of(el, false); }
  virtual bool close_popup_of(element* el, bool keep_parent);
  virtual element* popup_of_anchor(element* el);
  virtual bool is_active() const { return false; }
  virtual void request_restyle(element* el) { queue_restyle(el); }
  // Runs `call` on the view's thread after the current call returns. Inline,
  // so the tree below the view reaches it through `post_functor` alone.
  void post_call(std::function<void()> call) {
    post_functor(tool::handle<tool::functor>(new tool::function_functor([call = std::move(call)] {
                   call();
                   return true;
                 })),
                 false);
  }

  // ---- the update queue and its layout steps ----

  // Restyles `el`'s subtree at the next update; the restyle root widens to
  // hold it. Answers whether styles were dropped.
  virtual bool request_restyle_root(element* el);
  // Opens a deferred-update scope on `el`: false when it is already the
  // innermost one. end_update applies the collected flags.
  bool begin_update(element* el);
  void end_update();
  // Queues a scroll-into-view of `el` for after the next layout.
  virtual void queue_update(element* el, uint8_t to_top, int32_t mode);
  // What the queue asks of layout. Dropping an element's cached measures
  // (intrinsic widths, the height at the last width) makes the next pass
  // over it measure its children again.
  virtual void invalidate_intrinsics(element* el);
  virtual element* containing_block_of(element* el);
  virtual bool clips_content(element*) { return false; }
  // Lays the element out at its size when its layout is missing or stale
  // (painting's rule, reached through the installed element painter).
  virtual void ensure_size(element* el);
  virtual void refresh_style(element*) {}
  // Measures an out-of-flow or popup element again as a popup of its
  // anchor (else the view's root) within the monitor, keeping its place.
  virtual void relayout_popup(element* el);
  virtual void invalidate() {}
  // Runs the hover check (command 4095) at the last mouse position: not
  // after a touch release or during a replacement, and unless `force` not
  // right after a move.
  virtual void recheck_hover(bool force);
  virtual void update_windowed_children() {}
  // Carries out a deferred scroll request: a stored position goes to the
  // element's do_scroll.
  virtual bool do_scroll(element* el, const update_queue::scroll_request& r);
  // Layout's classification of boxes (the defaults read the element's
  // style; layout overrides them): inline-level boxes continue at their
  // nearest sized block, and table cells and rows are sized through their
  // table.
  virtual bool is_inline_level(element* el);
  virtual element* nearest_sized_block(element* el);
  virtual bool is_table_row(element* el);
  virtual bool is_table_body(element* el);

  // ---- what element drawing, scrolling and tooltips ask ----

  // The host's or script's drawing hooks, asked only for an element whose
  // matching hook bit is set; true when the hook drew the layer.
  enum class draw_hook { background, foreground, content, outline };
  virtual bool on_draw_hook(draw_hook, gool::graphics*, element*, const gool::rect& clip, gool::point offset) {
    return (void)clip, (void)offset, false;
  }
  // Paints `el` (the root when null) into the window's graphics at its view
  // position after running the update queue and layout; with `with_layers`
  // the view's layer elements follow.
  void render_document(element* el, bool with_layers);
  // Draws glyph run `run` of `flow` with its baseline origin at `at` in
  // `color`; the windows' back-ends shape and draw, the test view records.
  virtual void shape_text(gool::graphics*, tflow::text_flow&, int32_t /*run*/, gool::pointf /*at*/,
                          gool::argb /*color*/, const style*) {}
  // The selection text painting highlights, and the probe recording the
  // first text block painted in a band: set by the editing code for the
  // span of a paint, none otherwise (borrowed, never owned).
  selection_ctx* paint_selection = nullptr;
  first_text_block_probe* paint_probe = nullptr;
  // Painting's per-view caches (shadow bitmaps); made by painting.
  tool::handle<tool::resource> paint_caches;

  // Whether `el` lies inside an element that waits in the update queue.
  virtual bool waits_for_update(element* el);
  // Stores a scroll of `el` to (x, y) for after the pending update,
  // replacing an earlier one of the same element.
  virtual void defer_scroll(element* el, int32_t x, int32_t y, int32_t mode, int32_t extra);
  // The popup window showing `el`; null when none does.
  virtual iwindow* owned_window_of(element* el);
  // Closes every shown popup window whose element is a tooltip, newest
  // first.
  virtual void close_tooltips();
  // The element whose tooltip is shown; empty when none is.
  tool::weak_handle<element> tooltip_owner;

  // ---- timers ----

  // Starts (or restarts) the timer of an element or of the view itself
  // (null): same element, key and kind replace the running one.
  uint32_t start_timer(element* el, int32_t period, uint64_t key, int32_t kind);
  void stop_timer(element* el, uint64_t key, int32_t kind);
  // The element's engine timer, reachable through the class's table so the
  // document model can start one.
  virtual uint32_t start_element_timer(element* el, int32_t period, uint64_t key);
  void stop_timers_if(element* el, const std::function<bool(uint64_t, int32_t)>& pred);
  void stop_all_timers();
  // A platform timer tick; false for ids that are not the view's.
  virtual bool on_timer(uint32_t id);
  // The view's own timers (keys 11-15, kind 1).
  virtual bool on_view_timer(uint64_t key, int32_t kind);
  void run_due_timers();
  // Called by the platform window while it paints, so that element timers
  // run when timer messages are starved: every 16th call on a thread runs
  // the due timers of every registered view of that thread.
  static void run_due_timers_of_thread();
  // Starts or stops the platform timer `id` (period 0 stops it).
  virtual void set_system_timer(uint32_t, int32_t, int32_t) {}
  // Starts or extends the element's smooth scrolling on an axis (0 x, 1 y)
  // by a delta; false when the view does not animate scrolling.
  virtual bool smooth_scroll_by(element* el, int32_t axis, float delta);
  // The element's timer default (the element defaults replace it): its
  // behaviors subscribed to timers; the first that answers true keeps the
  // timer running.
  virtual bool element_timer_default(element* el, const timer_record& t);
  // The input layer's mouse routine and the gesture layer, for the view's
  // own timers.
  // The platform window's mouse entry: command, buttons, key state (the
  // modifier bits; 0x40 touch input), position in view coordinates, device
  // kind. Answers whether an element handled it.
  virtual bool on_mouse(uint32_t cmd, uint32_t buttons, uint32_t key_state, gool::point at, int32_t device_kind);
  virtual void on_gesture_press() {}
  // process_updates when not closing, with the view current.
  bool flush_updates();
  void schedule_updates_locked();

  // ---- media variables ----

  // Sets a media variable; a change raises the root document's media
  // generation, so its media conditions evaluate again.
  void set_media_var(tool::wchars name, const tool::value& value);
  // The view's own variables: print or screen, desktop, device, and the
  // window's backdrop and transparency.
  virtual void update_media_vars();
  // Offers a media-expression function to the view-level behaviors that
  // take method calls; the first answer wins.
  virtual bool behaviors_media_var(media_var_query& q);
  // The window's frame parameters (backdrop, transparency) changed: the
  // media variables are refreshed once the current call returns (once,
  // however often it is called before).
  virtual void on_frame_params_changed();
  // Refreshes the view's media variables, makes the document's media
  // conditions evaluate again and posts "mediachange" to the root.
  virtual bool on_media_changed();
  virtual int32_t get_backdrop() const { return backdrop; }
  virtual bool is_transparent() const { return transparent; }

  // ---- debug output ----

  void output_debug_text(int32_t subsystem, int32_t severity, tool::chars text);
  // To the attached sink (never re-entered by what the sink itself writes),
  // else to the handler or the process, kept in the ring in debug mode.
  virtual void output_debug(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length);
  virtual void emit_debug_output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length);
  // Attaches a sink and hands it the kept messages, oldest first.
  void set_debug_sink(view_debug_output* sink);

  // ---- platform services ----

  // Makes the platform run process_updates soon. Called under `lock`.
  virtual void schedule_updates() {}
  // The restyle root, then the posted work and cross-thread calls inside a
  // forced batch (the update queue runs at its end). True when nothing is
  // left pending.
  virtual bool process_updates();
  // Milliseconds of the monotonic clock since the process started.
  virtual int64_t tick_count() const;
  virtual int64_t animation_clock() const { return tick_count(); }
  virtual bool is_closing() const { return closing != 0 && closing != -1 && closing != 255; }

  // ---- input: mouse, keys, focus, drag and drop, frame areas ----

  // The mouse routine: hover transitions, then the command to the hover
  // element; answers the handled bit.
  virtual bool dispatch_mouse(uint32_t cmd, uint32_t buttons, uint32_t key_state, int32_t device_kind, gool::point at);
  // The element that takes a mouse event for `el`: null while the window is
  // disabled; else the lowest element whose chain (from a scroll-animating
  // ancestor) is neither disabled nor "pointer-events: none".
  element* effective_mouse_target(element* el);
  // recheck_hover later, through the posted functors, while the mouse is in.
  virtual void post_recheck_hover(bool force);
  // The window side of mouse input (the platform window overrides them).
  virtual bool is_iconic() const { return false; }
  // Shows the cursor (the default keeps it in shown_cursor).
  virtual void set_cursor(gool::cursor* c);
  virtual void set_ime_enabled(bool on) { ime_enabled = on; }
  // Whether the cursor (screen coordinates) is over the window's client.
  virtual bool is_point_in_window(gool::point screen) const;
  // A platform metric by its system index (GetSystemMetrics codes); the
  // style sheets' metric kinds are the resolution provider's `system_metric`.
  virtual int32_t get_system_metric(int32_t index) const;
  virtual int32_t double_click_time() const;

  // The platform window's key entry: command 0 keydown, 1 keyup, 2 keypress
  // (the code is the character), engine key code, key state, native code.
  virtual bool on_key(uint32_t cmd, int32_t code, uint32_t key_state, int32_t native_code);
  // Enter, Escape, Tab and access keys of an unhandled keydown.
  virtual bool on_key_default(uint32_t cmd, int32_t code, uint32_t key_state);

  // Focus causes: 0 program, 1 mouse, 2 Tab, 3 Shift+Tab, 4 access key.
  // The focus change with its events (set_focus guards it).
  virtual bool change_focus(element* el, int32_t cause, bool request);
  virtual void close_popup_on_blur(element* el, bool keep);
  // The window gained or lost the input focus.
  virtual bool on_view_focus(bool gained);
  virtual bool focus_leaves_view(bool forward) { return (void)forward, false; }
  virtual bool focus_wraps() const { return true; }
  // A disabled window remembers focus requests and restores the last one.
  virtual void enable_window(bool enable);
  virtual bool is_window_enabled() const;
  // Navigation commands: 0 next, 1 prior, 2 and 8 first, 3 and 9 last.
  bool focus_navigate(int32_t command);
  element* next_in_tab_order(int32_t command, element* from, bool& wrapped);
  // The element a "for" (within "at") attribute hands the focus to.
  element* focus_target_for(element* el);
  // Tells the host whether the new focus element edits text.
  virtual void notify_host_text(element* el, const tool::value& editing) { (void)el, (void)editing; }
  // The focus dispatcher: the view handler and behaviors around the
  // sinking and bubbling passes; the scope element first for a target
  // outside the focus scope.
  bool send_focus_event(element* target, event_focus& evt, bool first_enabled);
  bool send_focus_in_scope(element* target, event_focus& evt);
  // The element defaults of the focus and scroll groups.
  virtual bool element_focus_default(element* el, event_focus& evt);
  virtual bool element_scroll_default(element* el, event& evt);

  // Drag and drop: the platform drop target's calls (view coordinates).
  virtual bool on_drop(int32_t effect, clipboard::data* data, gool::point at, element* source);
  virtual bool on_drag_enter(int32_t effect, clipboard::data* data, gool::point at, element* source);
  virtual bool on_drag_over(int32_t effect, clipboard::data* data, gool::point at, element* source);
  virtual void on_drag_leave(element* source);
  virtual void on_drag_cancel(element* source);
  // Commands: 0 enter, 1 leave, 2 over, 3 drop, 6 cancel.
  virtual bool dispatch_exchange(uint32_t cmd, int32_t effect, clipboard::data* data, element* el, gool::point at,
                                 element* source);
  // The element that accepts the drag at `el` ("willacceptdrop"); null when
  // none does or one rejected it.
  element* drop_acceptor(element* el, int32_t effect, clipboard::data* data, gool::point at, element* source);
  bool send_exchange(element* target, event_exchange& evt);
  // The view as drag source: the platform runs the drag (the default has
  // no drag and answers false).
  virtual bool start_drag(clipboard::data* data, int32_t effects, element* el, gool::image* img, gool::point offset) {
    return (void)data, (void)effects, (void)el, (void)img, (void)offset, false;
  }
  bool start_drag_guarded(clipboard::data* data, int32_t effects, element* el, gool::image* img, gool::point offset);
  bool start_element_drag(element* el, clipboard::data* data, int32_t effects);
  bool start_image_drag(gool::image* img, clipboard::data* data, int32_t effects, gool::point offset);
  // The effect the last drag from this view ended with: 1 copy, 2 move,
  // 0 none (cancelled, refused or never started).
  virtual int32_t last_drag_effect() const { return 0; }

  // ---- hot keys ----
  // Registers a system-wide hot key with the platform (engine key code,
  // modifier bits 1 Control, 2 Shift, 4 Alt, 0x10 Command): the id, or 0
  // when refused. A view without a window refuses every one.
  virtual int32_t register_hot_key(int32_t id, int32_t key_code, uint32_t modifiers) {
    return (void)id, (void)key_code, (void)modifiers, 0;
  }
  virtual bool unregister_hot_key(int32_t id) { return (void)id, false; }
  // The hot key `id` fired: true when its handler took it.
  virtual bool on_hot_key(int32_t id) { return (void)id, false; }
  // Unregisters every hot key of the view's table and empties it; called
  // by shutdown (hot keys are system-wide: they go with the window).
  virtual void release_hot_keys() {}

  // A tray icon's click (255) or double click (5): posts "trayiconclick" or
  // "trayicondoubleclick" with the screen position and buttons.
  virtual bool on_tray_icon_event(int32_t x, int32_t y, uint32_t buttons, uint32_t cmd);

  // ---- fields ----

  // Mouse input state.
  uint32_t last_buttons = 0;
  uint32_t last_command = 0;
  int64_t last_dblclick_time = 0;
  int64_t last_wheel_time = 0;
  gool::point last_press_pos;
  int32_t drag_request_sent = 0;
  int32_t focus_redirected = 0;
  tool::handle<gool::cursor> shown_cursor;
  bool ime_enabled = false;
  // Focus and keys: the last completed focus (also the one a disabled
  // window was asked for) and whether the last Alt keydown was handled.
  tool::weak_handle<element> last_focus;
  int32_t window_disabled = 0;
  bool alt_press_result = false;
  // The element that accepted the current drag.
  tool::weak_handle<element> drop_target;


  int32_t window_type = 0;
  int32_t backdrop = 0;
  uint8_t layered = tri_unset;
  uint8_t animations_enabled = tri_unset;
  int32_t resizable = int_unset;
  int32_t client_width = 0;
  int32_t client_height = 0;

  int32_t pointer_tracking = tri_unset;
  uint8_t drag_in_progress = 0;
  tool::weak_handle<element> restyle_root;
  uint8_t animation_frame_pending = 0;
  uint8_t rtl = 0;
  tool::handle<document> root;
  tool::array<tool::handle<posted_event>> posted_events;  // guarded by lock
  tool::array<tool::handle<tool::functor>> queued_functors;  // guarded by lock
  uint8_t in_replacement = 0;
  tool::mutex lock;
  uint8_t smooth_scrolling = 1;
  // Scrollbars take no room and draw nothing; their boxes still scroll (a
  // render option, for pictures taken without bars).
  uint8_t hides_scrollbars = 0;
  tool::handle<ctl> view_behaviors;
  int32_t animations_running = tri_unset;
  int32_t ppi_x = int_unset;
  int32_t ppi_y = int_unset;
  gool::point last_mouse_pos;
  tool::weak_handle<element> hover_element;
  tool::weak_handle<element> pressed_element;
  tool::weak_handle<element> drag_element;
  tool::weak_handle<element> capture;
  uint8_t capture_strict = 0;
  tool::weak_handle<element> content_change_root;
  int32_t mouse_inside = tri_unset;
  int32_t in_set_focus = tri_unset;
  int32_t closing = tri_unset;
  int32_t layout_suspended = tri_unset;
  int32_t enabled_state = tri_unset;
  int32_t uses_view_units = tri_unset;
  // Painting switch: a value other than 255, 0 or -1 makes the text
  // painter draw selected text only (drag images of a selection).
  int32_t switch_word = tri_unset;
  bool paints_selected_text_only() const { return switch_word != tri_unset && switch_word != 0 && switch_word != -1; }
  tool::weak_handle<element> focus;
  tool::weak_handle<element> default_button;
  tool::weak_handle<element> focus_scope;
  tool::handle<ctl> highlighted;
  tool::dictionary<tool::ustring, tool::value> media_vars;
  // The call on_frame_params_changed queues; one, so a queued one is not
  // queued again.
  tool::handle<tool::functor> media_change_call;
  tool::ustring language_;
  tool::weak_handle<view> parent_view;
  uint8_t survives_parent = 0;
  uint8_t close_all_children = 0;
  uint8_t destroy_pending = 0;
  uint8_t debug_mode = tri_unset;  // until set: the process default (engine option 10)
  tool::dictionary<tool::ustring, tool::handle<tool::cabinet>> mounts;
  uintptr_t hwnd = 0;
  tool::array<tool::handle<iwindow>> popup_windows;  // guarded by pump_lock
  // Host child windows bound to elements; the window moves and clips them
  // with their elements (update_windowed_children).
  tool::array<tool::handle<iwindow>> windowed_children;
  tool::handle<style> default_style_cache;
  tool::handle<tool::async::dispatch> dispatcher;
  uint8_t device_pixel_coords = 0;
  // Element change flags waiting for their "contentchange" events, keyed by
  // element address and checked through the weak handle.
  struct content_change {
    tool::weak_handle<element> el;
    uint32_t flags = 0;
  };
  tool::dictionary<uintptr_t, content_change> content_changes;
  update_queue updates;
  struct deferred_scope {
    tool::handle<element> el;
    uint32_t flags = 0;
  };
  tool::array<deferred_scope> deferred_updates;
  tool::array<timer_record> timers;
  // Elements with running animations, one listing each, in order of
  // starting.
  tool::array<tool::handle<element>> animating;
  int64_t last_animation_tick = -1;
  // The element whose style animations are being started (guards nesting).
  tool::weak_handle<element> element_being_animated;
  // The last 200 messages kept for a debugger that attaches later.
  tool::ring<debug_record, 200> debug_ring;
  tool::handle<view_debug_output> debug_sink;
  tool::handle<view_debug_output> debug_handler;

  tool::chars class_name() const override { return tool::chars("html::view"); }

 protected:
  view();
  ~view() override;

  // Offers a behavior event to the view handler and behaviors, then the
  // element chain; `first_enabled` moves a disabled target to its first
  // enabled ancestor.
  bool dispatch_behavior_event(element* target, event_behavior& evt, bool first_enabled);
  bool dispatch_to(element* target, event_behavior& evt, bool first_enabled);
  // Offers `evt` to the view's own behaviors subscribed to `group`.
  void offer_to_view_behaviors(uint32_t group, event& evt);
  void flush_content_changes(element* el, uint32_t& accumulated);
  uint32_t take_change_flags(element* el);
};

// Makes a view the calling thread's current view for its lifetime.
class current_view_scope {
 public:
  explicit current_view_scope(view* v);
  ~current_view_scope();
  current_view_scope(const current_view_scope&) = delete;
  current_view_scope& operator=(const current_view_scope&) = delete;
  static view* current();
  static void set_current(view* v);

 private:
  view* previous_;
};

}  // namespace html
