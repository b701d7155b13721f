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
#include "xdomjs/host/context.h"
#include "xdomjs/style_class.h"

namespace vjs {

namespace {

script_value scroll_to(xcontext& c, script_value, int argc, script_value* argv) {
  const double x = argc > 0 ? js_to_double(c.ctx, argv[0]) : 0;
  const double y = argc > 1 ? js_to_double(c.ctx, argv[1]) : 0;
  html::view* v = c.get_view();
  html::document* d = c.get_document();
  if (!v || !d) return value_true;
  // The factor is truncated before it scales: 1.5 scrolls as 1.
  const gool::sizef factor = v->dips_to_pixels_f(1.0f, 1.0f);
  const int32_t fx = int32_t(factor.width), fy = int32_t(factor.height);
  (void)d->scroll_to(v, int32_t(x * fx), int32_t(y * fy), 0, 0);
  return value_true;
}

script_value eval_module(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string source = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  tool::string url = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  if (!url.length())
    if (html::document* d = c.get_document()) url = tool::to_utf8(d->url().chars());
  const script_value global = get_global_object(c.ctx);
  const script_value r =
      compile_and_run(c.ctx, global, source.c_str(), size_t(source.length()), url.c_str(), 0x40 | 1, -1, 1);
  release_value(c.ctx, global);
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

script_value add_event_listener(xcontext& c, script_value, int argc, script_value* argv) {
  return document_add_event_listener(c, argc, argv);
}

script_value remove_event_listener(xcontext& c, script_value, int argc, script_value* argv) {
  return document_remove_event_listener(c, argc, argv);
}

script_value dispatch_event(xcontext& c, script_value, int argc, script_value* argv) {
  return dispatch_event_to(c, arg(argc, argv, 0), argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0));
}

const function_list_entry document_functions[] = {
    list_entry_function("scrollTo", native_entry<scroll_to>, 2),
    list_entry_function("getComputedStyle", native_entry<get_computed_style>, 2),
    list_entry_function("addEventListener", native_entry<add_event_listener>, 3),
    list_entry_function("removeEventListener", native_entry<remove_event_listener>, 3),
    list_entry_function("dispatchEvent", native_entry<dispatch_event>, 3),
    list_entry_function("evalModule", native_entry<eval_module>, 2),
    list_entry_function("test", native_entry<test_hook>, 1),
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

script_value application_start(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  for (const auto& b : backend_names)
    if (std::strcmp(name.c_str(), b.name) == 0) {
      gool::gfx_backend = b.code;
      return value_true;
    }
  return value_false;
}

script_value application_run(xcontext& c, script_value, int, script_value*) {
  gool::application* app = gool::process_application();
  const int32_t code = app ? app->run_loop() : 0;
  if (auto* boot = dynamic_cast<bootstrap_context*>(c.full())) boot->exit_code = code;
  return value_from_int32(code);
}

script_value application_quit(xcontext& c, script_value, int argc, script_value* argv) {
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

void define_document_functions(JSContext* ctx) {
  define_function_list(ctx, ctx->global_object, document_functions, int(std::size(document_functions)));
}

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
