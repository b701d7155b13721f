/*
 * Ties a script realm to its host: xcontext is the thin face that host code calls, and context
 * holds the document, view, handlers and caches behind it. xcontext methods find the context
 * through the realm's host_opaque and answer with null, 0 or nothing once it is gone. Script calls
 * turn script exceptions into exec_exception, leaving the exception pending for report_exception,
 * which offers it to a script handler before printing it. create_js_context must come before any
 * script use; shut_down drops the script values and then the realm, whose free hook decides when
 * the context is deleted.
 */
#include "xdomjs/host/context.h"

#include <cstring>
#include <stdexcept>

#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "tool/async_dispatch.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/thread_runtime.h"

namespace vjs {

// ---- xcontext: forwarding to the full context ----

context* xcontext::full() const {
  // The pointer was stored as xcontext*, so it must be cast back to that type before the step down
  // to context. A direct cast from void* to context* could give a wrong address, as context has
  // more than one base.
  return ctx && ctx->host_opaque ? static_cast<context*>(static_cast<xcontext*>(ctx->host_opaque)) : nullptr;
}

html::document* xcontext::get_document() {
  context* c = full();
  return c ? c->get_document() : nullptr;
}

html::view* xcontext::get_view() {
  context* c = full();
  return c ? c->get_view() : nullptr;
}

tool::async::dispatch* xcontext::get_view_dispatcher() {
  html::view* v = get_view();
  return v ? v->dispatcher.ptr() : nullptr;
}

uint64_t xcontext::next_unique_id() {
  context* c = full();
  return c ? c->next_unique_id() : 0;
}

void xcontext::adopt_detached_node(html::node* n) {
  if (context* c = full()) c->adopt_detached_node(n);
}

script_value xcontext::make_uint8_clamped_array(tool::bytes data) {
  context* c = full();
  return c ? c->make_uint8_clamped_array(data) : value_null;
}

script_value xcontext::make_uint8_array(tool::bytes data) {
  context* c = full();
  return c ? c->make_uint8_array(data) : value_null;
}

int32_t xcontext::get_state_word() {
  context* c = full();
  return c ? c->get_state_word() : 0;
}

int32_t xcontext::exchange_state_word(int32_t word) {
  context* c = full();
  return c ? c->exchange_state_word(word) : 0;
}

tool::handle<tool::resource> xcontext::get_held_resource() {
  context* c = full();
  return c ? c->get_held_resource() : nullptr;
}

tool::handle<tool::resource> xcontext::exchange_held_resource(tool::handle<tool::resource> r) {
  context* c = full();
  return c ? c->exchange_held_resource(std::move(r)) : nullptr;
}

tool::array<tool::handle<tool::resource>>* xcontext::held_list() {
  context* c = full();
  return c ? c->held_list() : nullptr;
}

// ---- script calls ----

void xcontext::request_job_run() {
  // Jobs queued by script, such as promise reactions, do not run here; the view is asked for an
  // update when some are waiting. Without a view or a thread runtime the call does nothing.
  html::view* v = get_view();
  thread_runtime* tr = thread_runtime::current_if_any();
  if (v && tr && tr->has_pending_jobs()) v->schedule_updates_locked();
}

hvalue xcontext::call(script_value fn, script_value this_value, int argc, script_value* argv) {
  const script_value r = call_function(ctx, fn, this_value, argc, argv);
  // Comes before the exception check, so that jobs queued by a script that then threw still get
  // their run.
  request_job_run();
  // The C++ exception carries no value: the script exception stays pending in `ctx`, and the
  // catcher has to take it, as report_exception does.
  if (value_is_exception(r)) throw exec_exception();
  return hvalue::adopt(r);
}

hvalue xcontext::eval(script_value this_value, tool::chars source, const char* file_name) {
  // The source must end with a NUL for the tokenizer.
  const tool::string text(source.start, source.size());
  const script_value r =
      compile_and_run(ctx, this_value, text.c_str(), size_t(text.length()), file_name, 0x40, -1, 1);
  request_job_run();
  if (value_is_exception(r)) throw exec_exception();
  return hvalue::adopt(r);
}

bool xcontext::call_output_handler(script_value fn, int32_t subsystem, int32_t severity, tool::wchars text) {
  hvalue_args args(3);
  args[0] = hvalue::adopt(value_from_int32(subsystem));
  args[1] = hvalue::adopt(value_from_int32(severity));
  args[2] = hvalue::adopt(wstring_to_js(ctx, text));
  // A true answer means that the handler dealt with the line, and output() then writes it nowhere
  // else.
  return value_to_bool(call(fn, value_undefined, 3, args.argv()).get());
}

hvalue xcontext::call_module_resolver(script_value fn, tool::chars name, tool::chars document_dir,
                                      tool::chars base_dir) {
  hvalue_args args(3);
  args[0] = hvalue::adopt(string_to_js(ctx, name));
  args[1] = hvalue::adopt(string_to_js(ctx, document_dir));
  args[2] = hvalue::adopt(string_to_js(ctx, base_dir));
  return call(fn, value_undefined, 3, args.argv());
}

bool xcontext::call_error_handler(script_value fn, script_value exception) {
  script_value argv[1] = {exception};
  return value_to_bool(call(fn, value_undefined, 1, argv).get());
}

bool xcontext::call_rejection_handler(script_value fn, script_value reason) {
  // The second argument tells a handler that this is a rejection: call_error_handler uses the same
  // script function with the exception alone.
  script_value argv[2] = {reason, value_true};
  return value_to_bool(call(fn, value_undefined, 2, argv).get());
}

// ---- properties ----

bool xcontext::get_bool_property(script_value object, atom name) {
  return to_boolean_free(ctx, get_property(ctx, object, name)) > 0;
}

tool::ustring xcontext::get_wstring_property(script_value object, atom name) {
  hvalue v = hvalue::adopt(get_property(ctx, object, name));
  return js_to_wstring(ctx, v.get());
}

tool::string xcontext::get_string_property(script_value object, atom name) {
  hvalue v = hvalue::adopt(get_property(ctx, object, name));
  return js_to_string(ctx, v.get());
}

script_value xcontext::get_property_named(script_value object, const char* name) {
  return vjs::get_property_named(ctx, object, name);
}

// ---- errors and reporting ----

namespace {

// Sends a text to the view's debug output, or to the process's without one.
void emit_error_text(html::view* v, tool::wchars text) {
  // Severity 2 is the level of console.error.
  if (v) v->emit_debug_output(3, 2, text.start, text.size());
  else tool::debug_output(3, 2, text.start, text.size());
}

// The text of an exception, with its stack when that is truthy.
tool::ustring exception_text(JSContext* ctx, script_value exception) {
  tool::ustring text = js_to_wstring(ctx, exception);
  if (value_is_object(exception)) {
    hvalue stack = hvalue::adopt(vjs::get_property_named(ctx, exception, "stack"));
    if (value_is_exception(stack.get())) {
      // Reading "stack" can run a getter that throws. That second exception is dropped so that the
      // first one still gets reported.
      release_value(ctx, take_exception(ctx));
    } else if (to_boolean(ctx, stack.get()) > 0) {
      text += u'\n';
      text += js_to_wstring(ctx, stack.get()).chars();
    }
  }
  return text;
}

}  // namespace

// Reports the given exception, or the pending one when the argument is uninitialized, and returns
// its text. The script handler is asked first; a true answer suppresses the debug output. If the
// handler itself throws, its exception replaces the original in the output.
tool::ustring xcontext::report_exception(script_value exception) {
  context* c = full();
  // After shut_down there is no realm to convert values with, so a fixed text is returned and
  // nothing is written.
  if (!ctx || (c && !c->ctx)) return tool::ustring(u"opeartion on already closed window");
  // A pending exception is taken over together with its reference, while one passed in gets an
  // additional reference and stays the caller's.
  hvalue e = value_is_uninitialized(exception) ? hvalue::adopt(take_exception(ctx)) : hvalue(exception);
  hvalue handler;
  // The handler is moved out of its slot while it runs. An error reported from inside it then
  // finds no handler and is printed, instead of calling it again without end.
  if (c) handler = std::move(c->unhandled_exception_handler);
  if (c && is_callable(ctx, handler.get())) {
    try {
      if (call_error_handler(handler.get(), e.get())) {
        tool::ustring text = js_to_wstring(ctx, e.get());
        c->unhandled_exception_handler = std::move(handler);
        return text;
      }
    } catch (const exec_exception&) {
      e = hvalue::adopt(take_exception(ctx));
    }
  }
  const tool::ustring text = exception_text(ctx, e.get());
  emit_error_text(get_view(), text.chars());
  // An occupied slot means that the handler installed a successor while it ran; the successor is
  // kept and the old one dropped.
  if (c && c->unhandled_exception_handler.is_empty()) c->unhandled_exception_handler = std::move(handler);
  return text;
}

// Follows the pattern of report_exception with the same handler, but a handler that throws leaves
// `handled` false: its own exception is reported first, and the rejection is printed after it.
void xcontext::report_unhandled_rejection(script_value reason) {
  context* c = full();
  if (!ctx || (c && !c->ctx)) return;
  hvalue handler;
  if (c) handler = std::move(c->unhandled_exception_handler);
  bool handled = false;
  if (c && is_callable(ctx, handler.get())) {
    try {
      handled = call_rejection_handler(handler.get(), reason);
    } catch (const exec_exception&) {
      // Empties the slot even if the handler filled it before throwing, so that report_exception
      // prints the error rather than calling script again. It also lets the old handler return to
      // the slot at the end.
      c->unhandled_exception_handler.clear();
      report_exception();
    }
  }
  if (!handled) {
    tool::string line("Unhandled rejection:");
    line += js_to_string(ctx, reason).chars();
    print_error_line(line.chars());
    if (value_is_object(reason)) {
      hvalue stack = hvalue::adopt(vjs::get_property_named(ctx, reason, "stack"));
      if (value_is_exception(stack.get())) release_value(ctx, take_exception(ctx));
      else if (to_boolean(ctx, stack.get()) > 0) print_error_line(js_to_string(ctx, stack.get()).chars());
    }
  }
  if (c && c->unhandled_exception_handler.is_empty()) c->unhandled_exception_handler = std::move(handler);
}

// Writes nothing without a view, unlike emit_error_text, which falls back to the process output. A
// newline is added only when the text does not end in one, as a stack may.
void xcontext::print_error_line(tool::chars utf8) {
  html::view* v = get_view();
  if (!v) return;
  tool::ustring text = tool::from_utf8(utf8);
  if (text.length() == 0 || text[text.length() - 1] != u'\n') text += u'\n';
  v->output_debug(3, 2, text.c_str(), text.length());
}

// ---- small conversions ----

bool xcontext::value_to_bool(script_value v) { return to_boolean(ctx, v) > 0; }

// Like the two getters after it, tests the type without converting: the string "5" gives false,
// and `out` is then left untouched.
bool xcontext::get_int_if_int(script_value v, int32_t& out) {
  if (!value_is_int(v)) return false;
  out = js_to_int(ctx, v);
  return true;
}

bool xcontext::get_float_if_number(script_value v, float& out) {
  if (!value_is_number(v)) return false;
  out = float(js_to_double(ctx, v));
  return true;
}

bool xcontext::get_string_if_string(script_value v, tool::string& out) {
  if (!value_is_string(v)) return false;
  out = js_to_string(ctx, v);
  return true;
}

bool xcontext::is_tuple(script_value v) { return vjs::is_tuple(ctx, v) > 0; }

tool::string xcontext::to_string(script_value v) { return js_to_string(ctx, v); }

tool::ustring xcontext::to_wstring(script_value v) { return js_to_wstring(ctx, v); }

// ---- context ----

context::context(html::view* v, html::document* d) : xcontext(nullptr), document_link(d), view_link(v) {}

// Runs only after the free hook has set js_freed_. Proxies still in the list are unlinked one by
// one, because their links would otherwise point at a list head that is about to disappear.
context::~context() {
  // Reverse order of the fields; the realm is already gone.
  entity_text = tool::ustring();
  debugger.clear();
  while (proxies.is_linked()) proxies.next->unlink();
  held.release();
  held_resource = nullptr;
  uint8_array_constructor.clear();
  uint8_clamped_array_constructor.clear();
  resource_arrival_handler.clear();
  media_change_handler.clear();
  console_output_handler.clear();
  unhandled_exception_handler.clear();
  script_table.clear();
  detached_fragment = nullptr;
}

// Shared by shut_down, which needs the script references gone while the realm lives, and the
// destructor, where a repeated clear does no harm.
void context::debugger_state::clear() {
  breakpoints.clear();
  last_stop_file.clear();
  last_stop_line = 0;
  current_pc = nullptr;
  current_line = 0;
  current_depth = 0;
  breakpoint_handler.clear();
  stop_depth = 0;
  step_mode = 0;
  peer_file.clear();
  references.clear();
}

// The realm is created in the runtime of the calling thread. On failure `ctx` stays null, and the
// other methods that test it treat the context as closed.
void context::create_js_context() {
  thread_runtime& tr = thread_runtime::current();
  JSContext* js_ctx = vjs::create_context(tr.runtime);
  if (!js_ctx) throw std::runtime_error("cannot create context");
  ctx = js_ctx;
  // Stored as xcontext*, the type that full() and on_js_context_freed cast back to; the two sides
  // have to change together.
  js_ctx->host_opaque = static_cast<xcontext*>(this);
  js_ctx->free_hook = on_js_context_freed;
}

// Called when the realm ends, which may be well after shut_down if something still holds it.
// Clearing host_opaque first makes full() find nothing from then on.
void context::on_js_context_freed(JSRuntime*, JSContext* js_ctx) {
  auto* c = static_cast<context*>(static_cast<xcontext*>(js_ctx->host_opaque));
  js_ctx->host_opaque = nullptr;
  if (!c) return;
  c->ctx = nullptr;
  // Deletion needs two things, the end of the realm and a reference count of 0. Whichever comes
  // last deletes: this hook if no handle is left, otherwise final_release.
  c->js_freed_ = true;
  // Handles on the resource part keep the object until they go.
  if (c->ref_count() == 0) delete c;
}

void context::final_release() {
  // Only the end of the realm ends the context.
  if (js_freed_) delete this;
}

html::document* context::get_document() { return document_link.ptr(); }

html::view* context::get_view() { return view_link.ptr(); }

uint64_t context::next_unique_id() { return ++unique_id; }

// Parks a node that has no parent in a fragment made on first use and tied to the document if
// there is one. shut_down later unloads the whole fragment, so such nodes do not miss their
// unloading.
void context::adopt_detached_node(html::node* n) {
  if (!n) return;
  if (!detached_fragment) {
    tool::handle<html::document_fragment> f = html::document_fragment::create();
    if (html::document* d = get_document()) f->set_parent(d, -1);
    detached_fragment = f.ptr();
  }
  detached_fragment->append_child(n);
}

namespace {

script_value make_typed_array(JSContext* ctx, hvalue& cache, const char* name, tool::bytes data) {
  // The constructor is looked up by its global name once and then kept, so a script that replaces
  // the global afterwards does not affect later arrays.
  if (cache.is_empty()) {
    const script_value global = get_global_object(ctx);
    cache = hvalue::adopt(vjs::get_property_named(ctx, global, name));
    release_value(ctx, global);
    if (value_is_exception(cache.get())) {
      // An exception marker must not stay in the cache: it would pass for a constructor next time,
      // while an empty cache leads to a new lookup.
      cache.clear();
      return value_exception;
    }
  }
  // The bytes are copied, so `data` may go away after the call.
  const script_value buffer = create_array_buffer_copy(ctx, data.start, size_t(data.size()));
  if (value_is_exception(buffer)) return buffer;
  script_value argv[1] = {buffer};
  const script_value r = call_constructor(ctx, cache.get(), cache.get(), 1, argv);
  // The reference from creating the buffer is given back whether or not the construction
  // succeeded; `r` is the array or the exception value.
  release_value(ctx, buffer);
  return r;
}

}  // namespace

script_value context::make_uint8_clamped_array(tool::bytes data) {
  return make_typed_array(ctx, uint8_clamped_array_constructor, "Uint8ClampedArray", data);
}

script_value context::make_uint8_array(tool::bytes data) {
  return make_typed_array(ctx, uint8_array_constructor, "Uint8Array", data);
}

// The old resource goes to the caller, so it is not released inside this call unless the caller
// lets it go.
tool::handle<tool::resource> context::exchange_held_resource(tool::handle<tool::resource> r) {
  tool::handle<tool::resource> old = std::move(held_resource);
  held_resource = std::move(r);
  return old;
}

// Ends the script side in a fixed order: host nodes, handlers, proxies and caches first, while the
// realm can still free their values, then the realm itself. A second call returns at once because
// `ctx` is null by then.
void context::shut_down() {
  if (!ctx) return;
  html::view* v = get_view();
  if (detached_fragment) {
    // Moved to a local first, so the member is already empty while unload runs.
    tool::handle<html::document_fragment> f = std::move(detached_fragment);
    f->unload(v);
  }
  unhandled_exception_handler.clear();
  console_output_handler.clear();
  resource_arrival_handler.clear();
  media_change_handler.clear();
  debugger.clear();
  frame_animator = nullptr;
  // The view may have been given another sink since, and that one must stay. The cast makes both
  // sides the same base type before the addresses are compared.
  if (v && v->debug_sink.ptr() == static_cast<html::view_debug_output*>(this)) v->set_debug_sink(nullptr);
  // Proxies let their values go and live on, detached.
  while (proxies.is_linked()) {
    proxy_link* p = proxies.next;
    // Unlinked before its value is let go: the loop always takes the first entry and ends only
    // when the list is empty.
    p->unlink();
    object_proxy::from_link(p)->detach_value();
  }
  script_table.clear();
  failed_modules.clear();
  held.release();
  uint8_array_constructor.clear();
  uint8_clamped_array_constructor.clear();
  JSContext* js_ctx = ctx;
  // Read now, because js_ctx may no longer exist after release_context and the collection below
  // still needs the runtime.
  JSRuntime* rt = js_ctx->rt;
  // From here on full() finds no context, so code that runs while the realm is being torn down
  // gets no document or view from an xcontext.
  ctx = nullptr;
  release_default_jsx_driver(js_ctx);
  // Pending jobs of the realm hold it until they ran; the realm's last
  // reference frees this object through the free hook.
  tool::handle<context> hold(this);
  // If this ends the realm, the free hook runs inside the call. `hold` keeps the count above 0, so
  // the hook only marks the context, and the deletion happens when `hold` goes at the end of this
  // method.
  release_context(js_ctx);
  // The realm's objects reference each other (functions their realm):
  // collecting now gives its memory back when it ends, not at some later
  // allocation. A collection under way will find it by itself.
  if (rt->gc_phase == gc_phase_idle) run_gc(rt);
}

// Offers a line to the script's output handler first. A false answer, a handler that throws or a
// closed context lets it go on to the context's view, the current view or the process output, in
// that order.
void context::output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) {
  if (ctx && is_callable(ctx, console_output_handler.get())) {
    try {
      // A second reference for the time of the call: the handler may replace or clear
      // console_output_handler, which could otherwise free the function while it runs.
      hvalue handler = console_output_handler;
      if (call_output_handler(handler.get(), subsystem, severity, tool::wchars(text, length))) return;
    } catch (const exec_exception&) {
      report_exception();
    }
  }
  html::view* v = get_view();
  if (!v) v = html::current_view_scope::current();
  if (v) v->output_debug(subsystem, severity, text, length);
  else tool::debug_output(subsystem, severity, text, length);
}

}  // namespace vjs
