#include "html/dom/media.h"

#include <mutex>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/view.h"
#include "tool/system_info.h"

namespace html {

namespace {

constexpr int32_t engine_version_major = 1;
constexpr int32_t engine_version_minor = 0;

tool::ustring widen(const char* s) {
  tool::ustring out;
  for (; *s; ++s) out += char16_t(uint8_t(*s));
  return out;
}

}  // namespace

const media_variables& media_vars_provider() {
  static media_variables vars(11);
  static std::once_flag once;
  std::call_once(once, [] {
    const int32_t code = tool::os_version_code();
    vars.set(tool::ustring(u"engine"), tool::value::from_string(tool::ustring(u"vorlix")));
    vars.set(tool::ustring(u"engine-version-minor"), tool::value::from_int(engine_version_minor));
    vars.set(tool::ustring(u"engine-version-major"), tool::value::from_int(engine_version_major));
    vars.set(tool::ustring(u"vorlix"), tool::value::from_bool(true));
    vars.set(tool::ustring(u"os"), tool::value::from_string(widen(tool::os_name_of_code(code))));
    vars.set(tool::ustring(u"old-themes"), tool::value::from_bool(code < 288));
    vars.set(tool::ustring(u"new-themes"), tool::value::from_bool(code >= 288));
    vars.set(tool::ustring(u"r-vanta"), tool::value::from_bool(true));
    vars.set(tool::ustring(u"os-vendor"), tool::value::from_string(tool::ustring(u"Microsoft")));
    vars.set(tool::ustring(u"Windows"), tool::value::from_bool(true));
    // FIXME: the engine option and the command-line switch of platform
    // theming set this once the embedding options exist.
    vars.set(tool::ustring(u"uses-platform-themes"), tool::value::from_bool(true));
  });
  return vars;
}

tool::value media_eval_env::get_prop(tool::wchars name) const {
  if (name.equals(tool::wchars(u"all"))) return tool::value::from_bool(true);
  // FIXME: document variables take precedence once documents keep them.
  if (view_) {
    tool::value v;
    if (view_->media_vars.get(tool::ustring(name), v)) return v;
  }
  (void)doc_;
  return tool::value::from_bool(false);
}

tool::value media_eval_env::call_method(tool::wchars name, int32_t argc, const tool::value* argv) const {
  if (!view_) return tool::value::from_bool(false);
  media_var_query q;
  int32_t n = 0;
  for (char16_t c : name) {
    if (n == media_var_query::max_name) break;
    q.name[n++] = char(c & 0xFF);
  }
  q.argc = argc;
  q.argv = argv;
  if (view_->behaviors_media_var(q)) return q.result;
  return tool::value::from_bool(false);
}

bool media_eval_env::evaluate_rule(view* v, document* d, media_rule* rule) {
  if (!v || !d || !rule) return false;
  // FIXME: the document's own change counter (and its outer documents')
  // joins the view's once documents count media changes.
  const uint32_t generation = v->media_generation;
  if (rule->generation == generation) return false;
  rule->generation = generation;
  if (!rule->expression) return false;
  tool::handle<media_eval_env> env(new media_eval_env(v, d));
  tool::value result;
  tool::ustring error;
  if (!rule->expression->evaluate(*env, result, error)) {
    tool::string message;
    for (char16_t c : error) message += char(c < 0x80 ? c : '?');
    debug_printf(2, 2, "%s while media expression evaluation at (%s(%d))\n", message.c_str(), rule->source_url.c_str(),
                 rule->line);
    return false;
  }
  rule->result = result == tool::value::from_bool(true);
  if (rule->result && rule->parent) {
    evaluate_rule(v, d, rule->parent.ptr());
    if (!rule->parent->result) rule->result = false;
  }
  return true;
}

// ---- the view's media variables ----

void view::set_media_var(tool::wchars name, const tool::value& value) {
  tool::ustring key(name);
  tool::value old;
  if (media_vars.get(key, old) && old == value) return;
  media_vars.set(key, value);
  ++media_generation;
}

void view::update_media_vars() {
  if (window_type == 7) {
    set_media_var(tool::wchars(u"print"), tool::value::from_bool(true));
  } else {
    set_media_var(tool::wchars(u"screen"), tool::value::from_bool(true));
  }
  set_media_var(tool::wchars(u"desktop"), tool::value::from_bool(true));
  set_media_var(tool::wchars(u"device"), tool::value::from_string(tool::ustring(u"desktop")));
  if (window_type == 7 || window_type == 4) return;
  switch (get_backdrop()) {
    case 0: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_bool(false)); break;
    case 1: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"light"))); break;
    case 2: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"dark"))); break;
    case 17: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"ultra-light"))); break;
    case 18: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"ultra-dark"))); break;
    default: break;
  }
  set_media_var(tool::wchars(u"on-glass"), tool::value::from_bool(is_transparent()));
}

void view::on_size(int32_t width, int32_t height) {
  client_width = width;
  client_height = height;
  if (!root || width <= 0 || height <= 0) return;
  double w = width, h = height;
  if (device_pixel_coords) {
    gool::point dpi = get_resolution();
    if (dpi.x > 0) w = w * 96 / dpi.x;
    if (dpi.y > 0) h = h * 96 / dpi.y;
  }
  set_media_var(tool::wchars(u"width"), tool::value::from_length(w, tool::value::unit_px));
  set_media_var(tool::wchars(u"height"), tool::value::from_length(h, tool::value::unit_px));
}

bool view::behaviors_media_var(media_var_query& q) {
  method_params params;
  params.id = method_params::script_call;
  params.name = tool::string(q.name);
  for (int32_t i = 0; i < q.argc; ++i) params.arguments.push(q.argv[i]);
  for (tool::handle<ctl> b = view_behaviors; b; b = b->next)
    if ((b->subscription & ctl::HANDLE_METHOD_CALL) && b->dispatch_method(this, nullptr, params)) {
      q.result = params.result;
      return true;
    }
  return false;
}

}  // namespace html
