/*
 * Supplies native functions behind the global names of a realm, and the tables that put them on
 * the global object. Set-up calls define_document_globals for a document's realm, or
 * define_bootstrap_globals and define_application_object for a start-up realm, after the classes
 * are registered. At call time the functions reach the document, view or full context through the
 * xcontext they are given. These can be null, and functions such as scroll_to then answer a fixed
 * value. Global listener calls are passed on to the Element functions with the document as
 * receiver.
 */
#include "xdomjs/host/global_functions.h"

#include <cstring>
#include <iterator>

#include "gool/application.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_events.h"
#include "xdomjs/event_class.h"
#include "xdomjs/fetch_classes.h"
#include "xdomjs/location_class.h"
#include "xdomjs/mutation_observer.h"
#include "xdomjs/web_globals.h"
#include "xdomjs/web_storage.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/text_functions.h"
#include "xdomjs/host/timers.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/style_class.h"

namespace vjs {

namespace {

// Missing coordinates count as 0. With a factor of 2, scrollTo(10, 50) scrolls to 20, 100, and
// products beyond the int32 range are clamped. Answers true even when there is no view or document
// to scroll.
script_value scroll_to(xcontext& c, script_value, int argc, script_value* argv) {
  const double x = argc > 0 ? js_to_double(c.ctx, argv[0]) : 0;
  const double y = argc > 1 ? js_to_double(c.ctx, argv[1]) : 0;
  html::view* v = c.get_view();
  html::document* d = c.get_document();
  if (!v || !d) return value_true;
  // The factor is truncated before it scales: 1.5 scrolls as 1.
  const gool::sizef factor = v->dips_to_pixels_f(1.0f, 1.0f);
  const int32_t fx = int32_t(factor.width), fy = int32_t(factor.height);
  (void)d->scroll_to(v, saturate_to_int32(x * fx), saturate_to_int32(y * fy), 0, 0);
  return value_true;
}

// Runs the source against the global object and hands its result to the caller. A failure is
// reported and answered as undefined, so the calling script cannot catch it. An absent or empty
// URL falls back to the document's; in a realm without a document it stays empty.
script_value eval_module(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string source = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  tool::string url = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  if (!url.length())
    if (html::document* d = c.get_document()) url = tool::to_utf8(d->url().chars());
  const script_value global = get_global_object(c.ctx);
  const script_value r =
      compile_and_run(c.ctx, global, source.c_str(), size_t(source.length()), url.c_str(), 0x40 | 1, -1, 1);
  release_value(c.ctx, global);
  // Asked for before the result is examined, so jobs queued by a script that then raised still get
  // their run.
  c.request_job_run();
  if (value_is_exception(r)) {
    (void)c.report_exception();
    return value_undefined;
  }
  return r;
}

// getComputedStyle(element, pseudo-element name).
script_value get_computed_style(xcontext& c, script_value, int argc, script_value* argv) {
  return computed_style_of(c, js_to_element(c.ctx, arg(argc, argv, 0)), arg(argc, argv, 1));
}

script_value test_hook(xcontext& c, script_value, int argc, script_value* argv) {
  (void)c.value_to_bool(arg(argc, argv, 0));
  return value_false;
}

// The realm keeps its own reference to the global object, while a getter has to hand back a new
// one; without the retain, the engine's release would take away the realm's.
script_value global_window(xcontext& c, script_value) { return retain_value(c.ctx->global_object); }

script_value global_document(xcontext& c, script_value) { return document_to_js(c.ctx, c.get_document()); }

// Without a view (a bootstrap realm, a closed window) the ratios are those
// of 96 pixels per inch.
script_value device_pixel_ratio(xcontext& c, script_value) {
  html::view* v = c.get_view();
  const double ppi = v ? double(v->pixels_per_inch().x) : 96.0;
  return double_to_js(ppi / 96.0);
}

// Answers the horizontal pixels per inch as an integer, not a quotient: 144 where devicePixelRatio
// gives 1.5.
script_value physical_device_pixel_ratio(xcontext& c, script_value) {
  html::view* v = c.get_view();
  return value_from_int32(v ? v->pixels_per_inch().x : 96);
}

// The document's listeners: the Element members run on the document, whose
// script object they answer, so that calls chain. Without a document they
// do nothing.
script_value global_add_event_listener(xcontext& c, script_value, int argc, script_value* argv) {
  html::document* d = c.get_document();
  if (!d) return value_undefined;
  // self holds the document's script object for the length of the call. The incoming this value is
  // not used, so a plain call and window.addEventListener act alike.
  const hvalue self = hvalue::adopt(checked(document_to_js(c.ctx, d)));
  return element_add_event_listener(c, self.get(), argc, argv);
}

script_value global_remove_event_listener(xcontext& c, script_value, int argc, script_value* argv) {
  html::document* d = c.get_document();
  if (!d) return value_undefined;
  const hvalue self = hvalue::adopt(checked(document_to_js(c.ctx, d)));
  return element_remove_event_listener(c, self.get(), argc, argv);
}

// dispatchEvent(target, event, post): the target element's dispatch;
// dispatchEvent(event) sends the event to the window's listeners, which
// the document keeps.
script_value global_dispatch_event(xcontext& c, script_value, int argc, script_value* argv) {
  // The first argument's type picks the form. For dispatchEvent(ev) the arguments go on unchanged
  // with the document as receiver; without a document the answer is true and nothing is sent.
  if (is_event_object(arg(argc, argv, 0))) {
    html::document* d = c.get_document();
    if (!d) return value_true;
    const hvalue self = hvalue::adopt(checked(document_to_js(c.ctx, d)));
    return element_dispatch_event(c, self.get(), argc, argv);
  }
  // The target becomes the receiver, so the arguments shift down by one: dispatchEvent(el, ev,
  // true) turns into a call on el with ev and true. The count is passed as 2 even when fewer were
  // given.
  script_value rest[2] = {arg(argc, argv, 1), arg(argc, argv, 2)};
  return element_dispatch_event(c, arg(argc, argv, 0), 2, rest);
}

script_value load_script(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_false;
  const tool::string url = js_to_string(c.ctx, arg(argc, argv, 0));
  // The call is virtual, so a bootstrap realm uses its own loader here. False also means that the
  // URL was loaded before.
  return value_from_bool(full->load_script_once(url.chars()));
}

script_value load_script_module(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_undefined;
  const tool::string url = js_to_string(c.ctx, arg(argc, argv, 0));
  hvalue ns = full->import_module_cached(url.chars());
  // Three outcomes are told apart: an empty holder answers undefined, a pending exception is
  // passed on as it stands, and an exception marker with nothing pending raises a new
  // ReferenceError.
  if (ns.is_empty()) return value_undefined;
  if (value_is_exception(ns.get())) {
    // A failed first import stays failed; later asks raise again.
    if (!has_exception(c.ctx)) return raise_reference_error(c.ctx, "could not load module '%s'", url.c_str());
    throw exec_exception();
  }
  return ns.retained();
}

// The document realm's list after the timers and "fetch", in its fixed
// order; accessors are getters without setters.
const function_list_entry document_functions[] = {
    list_entry_getset("window", getter_entry<global_window>, nullptr, 7),
    list_entry_getset("document", getter_entry<global_document>, nullptr, 7),
    list_entry_getset("devicePixelRatio", getter_entry<device_pixel_ratio>, nullptr, 7),
    list_entry_getset("physicalDevicePixelRatio", getter_entry<physical_device_pixel_ratio>, nullptr, 7),
    list_entry_getset("self", getter_entry<global_window>, nullptr, 7),
    list_entry_function("scrollTo", native_entry<scroll_to>, 2),
    list_entry_function("getComputedStyle", native_entry<get_computed_style>, 2),
    list_entry_function("printf", printf_function, 2),
    list_entry_function("scanf", scanf_function, 2),
    list_entry_function("addEventListener", native_entry<global_add_event_listener>, 3),
    list_entry_function("removeEventListener", native_entry<global_remove_event_listener>, 3),
    list_entry_function("dispatchEvent", native_entry<global_dispatch_event>, 3),
    list_entry_function("evalModule", native_entry<eval_module>, 2),
    list_entry_function("loadScript", native_entry<load_script>, 1),
    list_entry_function("loadScriptModule", native_entry<load_script_module>, 1),
    list_entry_function("test", native_entry<test_hook>, 1),
};

// A bootstrap realm has no document, so the window, document, scrolling and listener entries are
// absent. The two ratio getters work through their fallback and answer 1 and 96.
const function_list_entry bootstrap_functions[] = {
    list_entry_getset("devicePixelRatio", getter_entry<device_pixel_ratio>, nullptr, 7),
    list_entry_getset("physicalDevicePixelRatio", getter_entry<physical_device_pixel_ratio>, nullptr, 7),
    list_entry_function("printf", printf_function, 2),
    list_entry_function("scanf", scanf_function, 2),
    list_entry_function("evalModule", native_entry<eval_module>, 2),
    list_entry_function("loadScript", native_entry<load_script>, 1),
    list_entry_function("loadScriptModule", native_entry<load_script_module>, 1),
};

// ---- the application object ----

struct backend_name {
  const char* name;
  int32_t code;
};
constexpr backend_name backend_names[] = {
    {"raster", 1}, {"software", 1}, {"direct2d-warp", 2}, {"direct2d", 3}, {"opengl", 5}, {"vulkan", 5},
    {"metal", 7},  {"gpu", 9},
};

// Selects the graphics backend by exact, case-sensitive name and starts no loop. An unknown or
// missing name leaves the setting as it was and answers false.
script_value application_start(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  for (const auto& b : backend_names)
    if (std::strcmp(name.c_str(), b.name) == 0) {
      gool::gfx_backend = b.code;
      return value_true;
    }
  return value_false;
}

// Returns once the application's loop has ended and leaves its code in the bootstrap context's
// exit_code, where it outlasts the script call. Without an application the code is 0.
script_value application_run(xcontext& c, script_value, int, script_value*) {
  gool::application* app = gool::process_application();
  const int32_t code = app ? app->run_loop() : 0;
  if (auto* boot = dynamic_cast<bootstrap_context*>(c.full())) boot->exit_code = code;
  return value_from_int32(code);
}

script_value application_quit(xcontext& c, script_value, int argc, script_value* argv) {
  // The value 0x80000000 stands for no code given: quit() ends with 0, quit(3) with 3.
  const int32_t code = argc > 0 ? js_to_int_or_none(c.ctx, argv[0]) : int32_t(0x80000000);
  if (gool::application* app = gool::process_application()) app->quit(code == int32_t(0x80000000) ? 0 : code);
  return value_true;
}

const function_list_entry application_members[] = {
    list_entry_function("start", native_entry<application_start>, 1),
    list_entry_function("run", native_entry<application_run>, 0),
    list_entry_function("quit", native_entry<application_quit>, 1),
};

}  // namespace

void define_document_globals(JSContext* ctx) {
  define_timer_globals(ctx);
  define_fetch_global(ctx);
  define_navigation_globals(ctx);
  define_storage_globals(ctx);
  define_web_globals(ctx);
  define_mutation_observer(ctx);
  define_function_list(ctx, ctx->global_object, document_functions, int(std::size(document_functions)));
  // The window's handler properties exist, null until set: pages test for
  // them ("onhashchange" in window) before they use the events.
  for (const char* name : {"onhashchange", "onpopstate", "onstorage", "onload"}) {
    const script_value v = get_property_named(ctx, ctx->global_object, name);
    const bool absent = value_is_undefined(v);
    release_value(ctx, v);
    // The probe must follow the definitions above, since it adds a name only where none of them
    // did; a property already there, even one holding null, is kept.
    if (absent)
      (void)define_property_value_named(ctx, ctx->global_object, name, value_null,
                                        property_writable | property_configurable);
  }
}

void define_bootstrap_globals(JSContext* ctx) {
  define_function_list(ctx, ctx->global_object, bootstrap_functions, int(std::size(bootstrap_functions)));
}

// Fills the object before publishing it as a global. If it cannot be created, the exception is
// dropped and the realm goes without "application".
void define_application_object(JSContext* ctx) {
  const script_value app = create_plain_object(ctx);
  if (value_is_exception(app)) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  define_function_list(ctx, app, application_members, int(std::size(application_members)));
  (void)define_property_value_named(ctx, ctx->global_object, "application", app,
                                    property_writable | property_configurable);
}

}  // namespace vjs
