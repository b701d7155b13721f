#pragma once
// The per-thread script runtime: one engine runtime per thread that runs
// scripts, with the host hooks installed, the names the bindings use most
// interned, the globals every new context of the thread receives, and the
// script module-URL resolver.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/forward.h"
#include "tool/value.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

// The interned names, in their fixed order ("Symbol." ones are symbols).
#define VJS_INTERNED_NAMES(X)                                                                                  \
  X(constructor, "constructor") X(prototype, "prototype") X(stack, "stack") X(message, "message")              \
  X(component_did_mount, "componentDidMount") X(component_will_unmount, "componentWillUnmount")                \
  X(component_did_catch, "componentDidCatch") X(component_did_update, "componentDidUpdate") X(once, "once")    \
  X(capture, "capture") X(passive, "passive") X(style, "style") X(states, "states")                            \
  X(maximum_fraction_digits, "maximumFractionDigits") X(currency, "currency") X(handle_event, "handleEvent")   \
  X(render, "render") X(name, "name") X(type, "type") X(init, "init") X(document, "document")                  \
  X(window, "window") X(console, "console") X(id, "id") X(key, "key") X(tag, "tag") X(value, "value")         \
  X(length, "length") X(class_list, "classList") X(done, "done") X(accept_node, "acceptNode")                  \
  X(class_name, "class") X(detached, "detached") X(paint_background, "paintBackground")                       \
  X(paint_foreground, "paintForeground") X(paint_content, "paintContent") X(paint_outline, "paintOutline")     \
  X(onsizechange, "onsizechange") X(onsizechanging, "onsizechanging") X(onvisibilitychange, "onvisibilitychange") \
  X(oncontentchange, "oncontentchange") X(is_point_inside, "isPointInside") X(onrequest, "onrequest")         \
  X(onrequestresponse, "onrequestresponse") X(fill, "fill") X(stroke, "stroke") X(x, "x") X(y, "y")            \
  X(width, "width") X(height, "height") X(data, "data") X(src_x, "srcX") X(src_y, "srcY")                     \
  X(src_width, "srcWidth") X(src_height, "srcHeight") X(opacity, "opacity") X(alignment, "alignment")          \
  X(inner, "inner") X(border, "border") X(padding, "padding") X(margin, "margin") X(client, "client")          \
  X(clip, "clip") X(caret, "caret") X(selection, "selection") X(icon, "icon") X(parent, "parent")              \
  X(screen, "screen") X(content, "content") X(container, "container") X(error, "error")                       \
  X(tag_start, "tag-start") X(tag_end, "tag-end") X(tag_head_end, "tag-head-end")                             \
  X(tag_empty_end, "tag-empty-end") X(tag_attr, "tag-attr") X(text, "text") X(comment, "comment")             \
  X(cdata, "cdata") X(pi, "pi") X(entity, "entity") X(doc_type, "doc-type") X(number, "number")               \
  X(number_unit, "number-unit") X(color, "color") X(string, "string") X(operator_, "operator")                \
  X(opening_paren, "opening-paren") X(closing_paren, "closing-paren") X(island_end, "island-end")             \
  X(unknown, "unknown") X(symbol_states, "Symbol.states") X(symbol_props, "Symbol.props")                      \
  X(symbol_kids, "Symbol.kids") X(symbol_factory, "Symbol.factory") X(symbol_signals, "Symbol.signals")

enum class name : int32_t {
#define VJS_NAME_ENUM(id, text) id,
  VJS_INTERNED_NAMES(VJS_NAME_ENUM)
#undef VJS_NAME_ENUM
  count
};
static_assert(int32_t(name::count) == 96, "96 interned names");

class thread_runtime {
 public:
  // The calling thread's record, made on first use (which creates the
  // runtime; std::runtime_error "vjs: Cannot create runtime" on failure).
  static thread_runtime& current();
  // The record when the thread has one, else null.
  static thread_runtime* current_if_any();

  thread_runtime(const thread_runtime&) = delete;
  thread_runtime& operator=(const thread_runtime&) = delete;
  ~thread_runtime();

  void init_runtime();
  // A symbol atom for "Symbol.*" names, else a string atom (counted).
  atom intern(const char* text, size_t length);
  // The atom of an interned name (owned by the record).
  atom name_atom(vjs::name n) const { return names_[int32_t(n)]; }
  // The atom of a registered name: the same atom for the same name on this
  // thread (owned by the record).
  atom name_atom(const char* text);
  // The atom's UTF-8 text (at most 64 bytes).
  tool::string atom_name(atom a);
  // A global every context made later on this thread defines.
  void set_global(const char* name, const tool::value& v);
  // Removes a global set_global made; false when there was none.
  bool remove_global(const char* name);
  const std::vector<std::pair<held_atom, tool::value>>& globals() const { return globals_; }

  // Hands `work` to the thread of `rt` from any thread; it runs there at the
  // next job drain, or when that runtime ends. False, and `work` dropped,
  // when that runtime has ended already.
  static bool post(JSRuntime* rt, std::function<void()> work);
  // Runs what other threads posted for this runtime; true when any ran.
  bool run_posted_work();

  // Script jobs: runs what other threads posted and every pending job
  // (reporting their exceptions), then reports the rejections still
  // unhandled. True when any job ran.
  bool run_pending_jobs();
  // The same without the posted work: every pending job, those they queue
  // included, then the rejections still unhandled.
  bool run_all_jobs();
  bool has_pending_jobs() const;
  // Whether a script function is running on this thread (a native call
  // from script is under way).
  bool is_running_script() const;
  // The rejection tracker's records (promise kept until handled or reported).
  void track_rejection(JSContext* ctx, script_value promise, script_value reason, bool handled);
  void report_unhandled_rejections();

  int32_t view_count = 0;
  JSRuntime* runtime = nullptr;
  // The plain object all windows of the thread share.
  hvalue shared_object;
  // The function set by "setModuleUrlResolver".
  hvalue module_url_resolver;

 private:
  thread_runtime() = default;
  struct rejection {
    JSContext* ctx;  // counted
    hvalue promise;
    hvalue reason;
  };
  atom names_[int32_t(name::count)] = {};
  std::unordered_map<std::string, int32_t> name_table_;
  std::vector<atom> registered_atoms_;
  std::vector<std::pair<held_atom, tool::value>> globals_;
  std::vector<rejection> rejections_;
};

// The number-literal unit hook: "10px", "1.5s", "90deg".
bool parse_unit_literal(JSContext* ctx, double number, const char** end, script_value* out);

}  // namespace vjs
