#pragma once
// Script contexts. A binding builds a two-word `xcontext` on its stack from
// the JSContext it was called with and reaches the realm's document, view
// and services through it; the full `context` of a document (or the
// `bootstrap_context` of start-up scripts) is registered in the JSContext's
// host pointer and does the work.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/dom/context.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"
#include "xdomjs/host/hvalue.h"

namespace html {
class document;
class document_fragment;
class element;
class node;
class request;
struct length_spec;
}  // namespace html

namespace tool::async {
class dispatch;
}

namespace vjs {

class context;
class object_proxy;

class xcontext {
 public:
  explicit xcontext(JSContext* c) : ctx(c) {}
  xcontext(const xcontext&) = default;
  virtual ~xcontext() = default;

  // ---- forwarded to the full context ----
  virtual html::document* get_document();
  virtual html::view* get_view();
  tool::async::dispatch* get_view_dispatcher();
  virtual uint64_t next_unique_id();
  // Keeps a node that belongs to no document alive until the context ends.
  virtual void adopt_detached_node(html::node* n);
  // The script resolver's answer for a module name; false when it gave none.
  bool resolve_module_url(const char* base_name, const char* module_name, tool::string& out);
  virtual script_value make_uint8_clamped_array(tool::bytes data);
  virtual script_value make_uint8_array(tool::bytes data);
  virtual int32_t get_state_word();
  virtual int32_t exchange_state_word(int32_t word);
  virtual tool::handle<tool::resource> get_held_resource();
  virtual tool::handle<tool::resource> exchange_held_resource(tool::handle<tool::resource> r);
  virtual tool::array<tool::handle<tool::resource>>* held_list();

  // The full context registered in the JSContext (null without one).
  context* full() const;

  // ---- script calls from native code (throw exec_exception) ----
  // Evaluates global code (with JSX) and answers its result, held.
  hvalue eval(script_value this_value, tool::chars source, const char* file_name);
  bool call_output_handler(script_value fn, int32_t subsystem, int32_t severity, tool::wchars text);
  hvalue call_module_resolver(script_value fn, tool::chars name, tool::chars document_dir, tool::chars base_dir);
  bool call_error_handler(script_value fn, script_value exception);
  bool call_rejection_handler(script_value fn, script_value reason);
  // Calls `fn` with `this_value` and the arguments; the result, held.
  hvalue call(script_value fn, script_value this_value, int argc, script_value* argv);
  // After every script call from native code: has the view run the jobs.
  void request_job_run();

  // ---- property reads ----
  bool get_bool_property(script_value object, atom name);
  tool::ustring get_wstring_property(script_value object, atom name);
  tool::string get_string_property(script_value object, atom name);
  // A new value (the exception marker after a raised error).
  script_value get_property_named(script_value object, const char* name);

  // ---- errors and reporting ----
  // Reports `exception` (uninitialized: the pending one, taken out) to the
  // handler or the view's debug output; answers its text.
  tool::ustring report_exception(script_value exception = value_uninitialized);
  void report_unhandled_rejection(script_value reason);
  // A line to the view's debug output (subsystem 3, severity 2).
  void print_error_line(tool::chars utf8);

  // ---- console ----
  bool console_write(int32_t severity, int argc, script_value* argv);

  // ---- conversions ----
  bool value_to_bool(script_value v);
  bool get_int_if_int(script_value v, int32_t& out);
  bool get_float_if_number(script_value v, float& out);
  bool get_string_if_string(script_value v, tool::string& out);
  bool is_tuple(script_value v);
  tool::string to_string(script_value v);
  tool::ustring to_wstring(script_value v);
  script_value tool_value_to_js(tool::value v);
  bool get_length_if_length(script_value v, html::length_spec& out);

  // ---- geometry answers ----
  script_value box_to_js(html::view* v, const char* kind, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         bool device_pixels);
  script_value box_to_js_in_view(const char* kind, gool::rect r, bool device_pixels);
  script_value floats_to_js_array(const float* values, int32_t count);
  // A new Point object.
  script_value point_to_js(float x, float y);

  JSContext* ctx;
};

// Device pixels to dips (96 per inch) by the view's resolution; 96 per inch
// without a view.
gool::rectf to_dips(html::view* v, float left, float top, float right, float bottom);

// What a context's script table keeps per URL.
struct script_def : tool::resource {
  hvalue value;
  tool::handle<html::request> request;
};

// The intrusive list links of the proxies of a context.
struct proxy_link {
  proxy_link* next = this;
  proxy_link* prev = this;
  void unlink() {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
  }
  void insert_after(proxy_link* head) {
    next = head->next;
    prev = head;
    head->next->prev = this;
    head->next = this;
  }
  bool is_linked() const { return next != this; }
};

class context : public xcontext, public html::context, public html::view_debug_output {
 public:
  // Builds the realm of a document shown in a view (std::runtime_error
  // "cannot create context" when the runtime makes none). `startup_data`,
  // the view's data block moved out of it, becomes the global "data" (an
  // empty object when there is none or it does not decode). The caller
  // stores the context in the document (html::document::set_script_context).
  static tool::handle<context> set_up_for_document(html::view* v, html::document* d,
                                                   tool::array<uint8_t> startup_data = {});

  html::document* get_document() override;
  html::view* get_view() override;
  uint64_t next_unique_id() override;
  void adopt_detached_node(html::node* n) override;
  script_value make_uint8_clamped_array(tool::bytes data) override;
  script_value make_uint8_array(tool::bytes data) override;
  int32_t get_state_word() override { return state_word; }
  int32_t exchange_state_word(int32_t word) override { return std::exchange(state_word, word); }
  tool::handle<tool::resource> get_held_resource() override { return held_resource; }
  tool::handle<tool::resource> exchange_held_resource(tool::handle<tool::resource> r) override;
  tool::array<tool::handle<tool::resource>>* held_list() override { return &held; }

  virtual bool reserved() { return false; }
  virtual bool is_bootstrap() const { return false; }
  // Runs a <script> element of the document.
  virtual void run_script_element(html::element* el);
  // Loads and runs a script URL once per context; false when it ran before.
  // Throws om::type_error "script file not found".
  virtual bool load_script_once(tool::chars url);
  // The namespace of a module URL, imported once per context.
  virtual hvalue import_module_cached(tool::chars url);
  // The bytes of a module file fetched through the view; empty on failure.
  virtual tool::array<uint8_t> load_module_source(tool::chars url);

  // Evaluates source text of the document (a classic script or a module).
  // Exceptions are reported; false when it raised.
  bool eval_source(tool::chars source, tool::chars file_name, bool is_module, int32_t line);

  // Detaches the proxies, empties the tables and lets the realm go.
  void shut_down() override;
  // The debug-output sink: the console output handler first.
  void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override;
  void final_release() override;

  // Fields, in order.
  tool::weak_handle<html::document> document_link;
  tool::weak_handle<html::view> view_link;
  uint64_t unique_id = 0;
  tool::handle<html::document_fragment> detached_fragment;
  std::unordered_map<std::string, tool::handle<script_def>> script_table;
  // The error of each module (by its full name) that failed to load.
  std::unordered_map<std::string, hvalue> failed_modules;
  hvalue unhandled_exception_handler;
  hvalue console_output_handler;
  hvalue resource_arrival_handler;
  // Tells the realm's media query lists that the medium changed.
  hvalue media_change_handler;
  hvalue uint8_clamped_array_constructor;
  hvalue uint8_array_constructor;
  int32_t state_word = 0;
  tool::handle<tool::resource> held_resource;
  tool::array<tool::handle<tool::resource>> held;
  proxy_link proxies;
  // Owned by the debug module ("@debug"); the context only clears it.
  struct debugger_state {
    std::vector<std::pair<held_atom, int32_t>> breakpoints;  // file, line
    held_atom last_stop_file;  // of the last stop that went on stepping
    int32_t last_stop_line = 0;
    const uint8_t* current_pc = nullptr;  // of the current stop, null between stops
    int32_t current_line = 0;             // the current stop's line
    int32_t current_depth = 0;            // and the paused frame's stack depth
    hvalue breakpoint_handler;
    int32_t stop_depth = 0;
    int32_t step_mode = 0;  // 0 continue, 1 step in, 2 step out, 3 step over
    held_atom peer_file;    // code of this file never stops
    // Objects handed out by reference, oldest first; keys from the counter.
    std::vector<std::pair<uint64_t, hvalue>> references;
    uint64_t last_reference = 0;
    void clear();
  } debugger;
  tool::ustring entity_text;
  // The realm's frame animator (a script_frame_animator) while frames are
  // requested.
  tool::handle<tool::resource> frame_animator;
  // The network mark: the document came from the network, or was loaded at
  // a marked context's request; "@sys" and native libraries are limited.
  bool network_marked = false;

  // Frees the host object when the JSContext goes.
  static void on_js_context_freed(JSRuntime* rt, JSContext* js_ctx);

 protected:
  context(html::view* v, html::document* d);
  ~context() override;
  // Creates the JSContext and binds it to this object.
  void create_js_context();

 private:
  bool js_freed_ = false;
};

// The context of start-up scripts: no document, no view.
class bootstrap_context : public context {
 public:
  using loader = std::function<tool::array<uint8_t>(tool::chars url)>;
  static tool::handle<bootstrap_context> create(loader l = nullptr);

  html::document* get_document() override { return nullptr; }
  html::view* get_view() override { return nullptr; }
  bool is_bootstrap() const override { return true; }
  bool load_script_once(tool::chars url) override;
  // Loads a script and runs it as a module; true when one was found and ran.
  bool load_script_file(tool::chars url);
  int32_t exit_code = 0;

 protected:
  explicit bootstrap_context(loader l);
  ~bootstrap_context() override = default;

 private:
  loader loader_;
};

}  // namespace vjs
