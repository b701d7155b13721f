/*
 * Lets native code run and read a document's scripts. An entry point finds the document's script
 * context, turns its arguments from tool::value into script values, runs the script and turns the
 * result back. Names of functions are evaluated as source text, while element methods and global
 * variables are looked up as properties. The calls share one path: resolve a callable, pass it to
 * call_with_values, and let store_result consume what comes back.
 */
#include "xdomjs/host/host_calls.h"

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

// Null also when the context object exists but its ctx is gone, so callers have a single pointer
// to test.
context* context_of(html::document* d) {
  context* c = script_context_of(d);
  return c && c->ctx ? c : nullptr;
}

// Evaluates `text` under "<eval>"; the result, or the exception marker with
// the exception left pending.
script_value eval_named(context* c, tool::chars text) {
  // The slice is copied because the compiler is handed a C string along with the length.
  const tool::string source(text.start, text.size());
  const script_value global = get_global_object(c->ctx);
  const script_value r = compile_and_run(c->ctx, global, source.c_str(), size_t(source.length()), "<eval>", 0x40, -1, 1);
  release_value(c->ctx, global);
  return r;
}

// Stores the result (an exception as its error text) in `out`.
void store_result(context* c, script_value r, tool::value* out) {
  // Consumes the reference in `r`. `out` may be null: the result is then dropped, but an exception
  // is still taken and reported.
  if (value_is_exception(r)) {
    // The caller gets the error's text; the exception is reported, not
    // left pending for an unrelated later call to trip over.
    hvalue e = hvalue::adopt(take_exception(c->ctx));
    if (out) *out = js_to_value(c->ctx, e.get());
    (void)c->report_exception(e.get());
    return;
  }
  if (out) *out = js_to_value(c->ctx, r);
  release_value(c->ctx, r);
}

// Borrows `fn` and `this_value`. The answer is true even if the function throws, since true means
// that a call was made; the error text is then in `out`.
bool call_with_values(context* c, script_value fn, script_value this_value, const tool::value* argv, int32_t argc,
                      tool::value* out) {
  if (argc < 0) argc = 0;
  hvalue_args args(argc);
  for (int32_t i = 0; i < argc; ++i) args[i] = hvalue::adopt(value_to_js(c->ctx, argv[i]));
  const script_value r = call_function(c->ctx, fn, this_value, argc, args.argv());
  // Requested before the result is examined, so jobs queued by a function that then threw get
  // their run too.
  c->request_job_run();
  store_result(c, r, out);
  return true;
}

}  // namespace

bool eval_in_view(html::view* v, tool::value* out, tool::chars expression) {
  context* c = context_of(v ? v->get_document() : nullptr);
  if (!c) return false;
  store_result(c, eval_named(c, expression), out);
  c->request_job_run();
  return true;
}

bool call_document_function(tool::chars name, const tool::value* argv, tool::value* out, html::document* d,
                            int32_t argc) {
  context* c = context_of(d);
  if (!c) return false;
  // Evaluating the name resolves a path such as "app.save" to its function, but the call below
  // still gets the global object as this, not "app".
  hvalue fn = hvalue::adopt(eval_named(c, name));
  if (value_is_exception(fn.get())) {
    // A name that fails to evaluate is dropped without a report and `out` stays untouched, unlike
    // an exception thrown by the function itself.
    release_value(c->ctx, take_exception(c->ctx));
    return false;
  }
  if (!is_callable(c->ctx, fn.get())) return false;
  return call_with_values(c, fn.get(), c->ctx->global_object, argv, argc, out);
}

bool call_global_function(html::view* v, int32_t argc, const tool::value* argv, tool::value* out, tool::chars name) {
  return call_document_function(name, argv, out, v ? v->get_document() : nullptr, argc);
}

bool call_element_method(tool::chars name, const tool::value* argv, tool::value* out, html::element* el,
                         int32_t argc) {
  context* c = context_of(el ? el->get_document() : nullptr);
  if (!c) return false;
  hvalue self = hvalue::adopt(element_to_js(c->ctx, el));
  if (!value_is_object(self.get())) return false;
  const tool::string method(name.start, name.size());
  // The read can run a getter, so it may throw; that counts as having no such method.
  hvalue fn = hvalue::adopt(c->get_property_named(self.get(), method.c_str()));
  if (value_is_exception(fn.get())) {
    release_value(c->ctx, take_exception(c->ctx));
    return false;
  }
  if (!is_callable(c->ctx, fn.get())) return false;
  return call_with_values(c, fn.get(), self.get(), argv, argc, out);
}

bool host_call_function(html::element* target, tool::chars name, const tool::value* argv, int32_t argc,
                        tool::value* out, bool method) {
  if (!target) return false;
  if (method) return call_element_method(name, argv, out, target, argc);
  // Without `method` the element only selects the document and is not passed to the function.
  html::document* d = target->get_document();
  return d && call_document_function(name, argv, out, d, argc);
}

bool get_global_variable(html::view* v, tool::chars name, tool::value& out) {
  context* c = context_of(v ? v->get_document() : nullptr);
  if (!c) return false;
  const tool::string key(name.start, name.size());
  // A variable that was never set reads as undefined and still counts as success; only a read that
  // throws gives false.
  const script_value r = get_property_named(c->ctx, c->ctx->global_object, key.c_str());
  if (value_is_exception(r)) {
    release_value(c->ctx, take_exception(c->ctx));
    return false;
  }
  out = js_to_value(c->ctx, r);
  release_value(c->ctx, r);
  return true;
}

bool set_global_variable(html::view* v, tool::chars name, const tool::value& value) {
  const tool::string key(name.start, name.size());
  context* c = context_of(v ? v->get_document() : nullptr);
  if (!c) {
    // Kept as a native value, because there is no context yet to convert it in.
    thread_runtime::current().set_global(key.c_str(), value);
    return true;
  }
  if (set_property_named(c->ctx, c->ctx->global_object, key.c_str(), value_to_js(c->ctx, value)) < 0)
    release_value(c->ctx, take_exception(c->ctx));
  return true;
}

}  // namespace vjs
