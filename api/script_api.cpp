#include "api/script_api.h"

#include <cstring>

#include "api/engine_api.h"
#include "d2d/window.h"
#include "gool/application.h"
#include "gool/argb.h"
#include "gool/graphics.h"
#include "html/css/element_style.h"
#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "mswin/window.h"
#include "tool/om_asset.h"
#include "tool/utf8.h"
#include "xdomjs/host/host_calls.h"
#include "xdomjs/host/thread_runtime.h"

namespace api {

namespace {

tool::value* value_of(vorlix_value* v) { return reinterpret_cast<tool::value*>(v); }
const tool::value* value_of(const vorlix_value* v) { return reinterpret_cast<const tool::value*>(v); }
html::node* node_of(vorlix_element e) { return reinterpret_cast<html::node*>(e); }

tool::wchars wide(const vorlix_wchar* text, uint32_t length) { return tool::wchars(text, int32_t(length)); }

// The engine's arguments: the host's records are the engine's values.
const tool::value* arguments(const vorlix_value* argv) { return reinterpret_cast<const tool::value*>(argv); }

// The class name of an asset's description, or empty.
tool::string asset_class_name(vom_asset_t* asset) {
  if (!asset || !asset->isa || !asset->isa->describe) return tool::string();
  const vom_passport_t* passport = asset->isa->describe(asset);
  if (!passport || !passport->name_atom) return tool::string();
  return vjs::thread_runtime::current().atom_name(vjs::atom(passport->name_atom));
}

}  // namespace

intptr_t window_proc(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return mswin::window::class_window_proc(reinterpret_cast<HWND>(w), message, wparam, lparam);
}

intptr_t window_proc_handled(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam, int32_t* handled) {
  if (!handled) return 0;
  *handled = 0;
  tool::handle<html::view> v = view_of(w);
  auto* win = dynamic_cast<mswin::window*>(v.ptr());
  if (!win) return 0;
  bool done = false;
  const intptr_t result = win->handle_message(reinterpret_cast<HWND>(w), message, wparam, lparam, done);
  *handled = done ? 1 : 0;
  return result;
}

int32_t set_master_css(const uint8_t* utf8, uint32_t length) {
  if (!utf8 || !length || length > uint32_t(INT32_MAX)) return 0;
  html::set_master_style_sheet(false, reinterpret_cast<const char*>(utf8), int32_t(length));
  return 1;
}

int32_t append_master_css(const uint8_t* utf8, uint32_t length) {
  if (!utf8 || !length || length > uint32_t(INT32_MAX)) return 0;
  html::set_master_style_sheet(true, reinterpret_cast<const char*>(utf8), int32_t(length));
  return 1;
}

int32_t set_css(vorlix_window w, const uint8_t* utf8, uint32_t length, const vorlix_wchar* base_url,
                const vorlix_wchar* media_type) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !utf8 || !length || length > uint32_t(INT32_MAX)) return 0;
  const tool::ustring text = tool::from_utf8(tool::slice<uint8_t>(utf8, int32_t(length)));
  const tool::ustring url(base_url ? tool::wchars::from_cstr(base_url) : tool::wchars());
  const tool::ustring media(media_type ? tool::wchars::from_cstr(media_type) : tool::wchars());
  (void)run_on_view_thread(v.ptr(), [&] {
    if (!media.is_empty()) v->set_media_vars_text(media.chars(), false, true);
    html::document* doc = v->get_document();
    if (!doc) return true;
    (void)html::parse_style_sheet(doc, tool::chars("z"), url.chars(), text.chars(), tool::wchars());
    doc->invalidate_layout(v.ptr(), false);
    html::refresh_style(*doc, v.ptr());
    v->invalidate();
    return true;
  });
  return 1;
}

uint32_t get_min_width(vorlix_window w) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  int32_t width = 0;
  (void)run_on_view_thread(v.ptr(), [&] {
    if (html::document* doc = v->get_document()) {
      html::refresh_style(*doc, v.ptr());
      (void)v->process_updates();
      width = doc->min_content_width(v.ptr());
    }
    return true;
  });
  return width > 0 ? uint32_t(width) : 0;
}

uint32_t get_min_height(vorlix_window w, uint32_t width) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  int32_t height = 0;
  (void)run_on_view_thread(v.ptr(), [&] {
    html::document* doc = v->get_document();
    if (!doc) return true;
    // Laid out at that width first when it differs.
    if (width <= uint32_t(INT32_MAX)) v->layout_to_size(int32_t(width), v->get_client_size().height);
    (void)v->process_updates();
    height = doc->min_content_height(v.ptr());
    return true;
  });
  return height > 0 ? uint32_t(height) : 0;
}

int32_t call_function(vorlix_window w, const char* name, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !name || (argc && !argv) || argc > 65536) return 0;
  bool called = false;
  (void)run_on_view_thread(v.ptr(), [&] {
    called = vjs::call_global_function(v.ptr(), int32_t(argc), arguments(argv), result ? value_of(result) : nullptr,
                                       tool::chars::from_cstr(name));
    return true;
  });
  return called ? 1 : 0;
}

int32_t eval_script(vorlix_window w, const vorlix_wchar* script, uint32_t length, vorlix_value* result) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !script || length > uint32_t(INT32_MAX)) return 0;
  const tool::string text = tool::to_utf8(wide(script, length));
  bool evaluated = false;
  (void)run_on_view_thread(v.ptr(), [&] {
    evaluated = vjs::eval_in_view(v.ptr(), result ? value_of(result) : nullptr, text.chars());
    return true;
  });
  return evaluated ? 1 : 0;
}

void get_ppi(vorlix_window w, uint32_t* x, uint32_t* y) {
  if (!x || !y) return;  // both or nothing
  tool::handle<html::view> v = view_of(w);
  gool::point dpi(96, 96);
  if (v) dpi = v->get_resolution();
  *x = uint32_t(dpi.x > 0 ? dpi.x : 96);
  *y = uint32_t(dpi.y > 0 ? dpi.y : 96);
}

// There is no Direct2D or DirectWrite factory on this platform: the
// outputs stay null, as under the GDI back-end.
int32_t d2d_factory(void** out) { return out && !*out ? 1 : 0; }
int32_t directwrite_factory(void** out) { return out && !*out ? 1 : 0; }

int32_t graphics_caps(uint32_t* out) {
  if (!out) return 0;
  *out = uint32_t(gool::gfx_backend);
  return 1;
}

int32_t set_global_asset(vom_asset_t* asset) {
  const tool::string name = asset_class_name(asset);
  if (name.is_empty()) return 0;
  vjs::thread_runtime::current().set_global(name.c_str(), tool::value::from_asset(asset));
  return 1;
}

int32_t release_global_asset(vom_asset_t* asset) {
  const tool::string name = asset_class_name(asset);
  if (name.is_empty()) return 0;
  return vjs::thread_runtime::current().remove_global(name.c_str()) ? 1 : 0;
}

int32_t set_variable(vorlix_window w, const char* name, const vorlix_value* value) {
  if (!name || !value) return VORLIX_INVALID_PARAMETER;
  if (!w) {
    vjs::thread_runtime::current().set_global(name, *value_of(value));
    return VORLIX_OK;
  }
  tool::handle<html::view> v = view_of(w);
  if (!v) return VORLIX_INVALID_WINDOW;
  bool set = false;
  (void)run_on_view_thread(v.ptr(), [&] {
    set = vjs::set_global_variable(v.ptr(), tool::chars::from_cstr(name), *value_of(value));
    return true;
  });
  return set ? VORLIX_OK : VORLIX_INVALID_PARAMETER;
}

int32_t get_variable(vorlix_window w, const char* name, vorlix_value* out) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return VORLIX_INVALID_WINDOW;
  if (!name || !out) return VORLIX_INVALID_PARAMETER;
  bool got = false;
  (void)run_on_view_thread(v.ptr(), [&] {
    got = vjs::get_global_variable(v.ptr(), tool::chars::from_cstr(name), *value_of(out));
    return true;
  });
  return got ? VORLIX_OK : VORLIX_INVALID_PARAMETER;
}

int32_t element_unwrap(const vorlix_value* v, vorlix_element* out) {
  if (!v || !out) return VORLIX_INVALID_PARAMETER;
  html::node* n = value_of(v)->get_object<html::node>();
  if (!n || !n->is_element()) return VORLIX_OPERATION_FAILED;
  *out = reinterpret_cast<vorlix_element>(n);
  return VORLIX_OK;
}

int32_t element_wrap(vorlix_value* v, vorlix_element e) {
  if (!v || !e) return VORLIX_INVALID_PARAMETER;
  value_of(v)->set_object(node_of(e), 0);
  return VORLIX_OK;
}

int32_t node_unwrap(const vorlix_value* v, vorlix_node* out) {
  if (!v || !out) return VORLIX_INVALID_PARAMETER;
  html::node* n = value_of(v)->get_object<html::node>();
  if (!n) return VORLIX_OPERATION_FAILED;
  *out = reinterpret_cast<vorlix_node>(n);
  return VORLIX_OK;
}

int32_t paint_now(vorlix_window w, vorlix_element e, int32_t flag) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  html::element* el = e ? static_cast<html::element*>(node_of(e)) : nullptr;
  if (el && el->get_view() != v.ptr()) return 0;
  tool::handle<html::node> hold(el);
  bool painted = false;
  (void)run_on_view_thread(v.ptr(), [&] {
    auto* win = dynamic_cast<d2d::window*>(v.ptr());
    if (el) {
      // A non-zero flag steps the animations first.
      if (win) painted = win->paint_element_now(el, flag == 0);
      return true;
    }
    if (v->has_animations()) (void)v->animation_step();
    (void)v->process_updates();
    if (win) painted = win->paint_window(nullptr, gool::rect());
    return true;
  });
  return painted ? 1 : 0;
}

uint32_t* system_color(uint32_t* result, uint32_t code) {
  if (result) *result = gool::argb::from_system_color(code).word();
  return result;
}

namespace {

template <typename F>
int32_t element_script_call(vorlix_element e, F&& call) {
  if (!e) return VORLIX_INVALID_HANDLE;
  tool::handle<html::node> n(node_of(e));
  html::element* el = static_cast<html::element*>(n.ptr());
  html::view* v = el->get_view();
  if (!v || !el->get_document()) return VORLIX_PASSIVE_HANDLE;
  tool::handle<html::view> hold(v);
  bool done = false;
  (void)run_on_view_thread(v, [&] {
    done = call(el);
    return true;
  });
  return done ? VORLIX_OK : VORLIX_OPERATION_FAILED;
}

}  // namespace

namespace {

// The document's function `name`, or with `method` the element's method.
int32_t call_for_element(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                         vorlix_value* result, bool method) {
  if (e && (!name || (argc && !argv) || argc > 65536)) return VORLIX_INVALID_PARAMETER;
  return element_script_call(e, [&](html::element* el) {
    return vjs::host_call_function(el, tool::chars::from_cstr(name), arguments(argv), int32_t(argc),
                                   result ? value_of(result) : nullptr, method);
  });
}

}  // namespace

int32_t element_call_function(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                              vorlix_value* result) {
  return call_for_element(e, name, argv, argc, result, false);
}

int32_t element_call_script_method(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                                   vorlix_value* result) {
  return call_for_element(e, name, argv, argc, result, true);
}

int32_t element_eval(vorlix_element e, const vorlix_wchar* script, uint32_t length, vorlix_value* result) {
  if (e && (!script || length > uint32_t(INT32_MAX))) return VORLIX_INVALID_PARAMETER;
  const tool::string text = script ? tool::to_utf8(wide(script, length)) : tool::string();
  return element_script_call(e, [&](html::element* el) {
    return vjs::eval_in_view(el->get_view(), result ? value_of(result) : nullptr, text.chars());
  });
}

}  // namespace api
