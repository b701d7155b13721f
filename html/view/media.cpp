#include "html/dom/media.h"

#include <mutex>

#include "html/css/master_style.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "html/values/eval_vm.h"
#include "tool/system_info.h"

namespace html {

namespace {

constexpr int32_t engine_version_major = 1;
constexpr int32_t engine_version_minor = 0;
// Enclosing media conditions followed at most; a longer chain (or a cycle)
// is cut there.
constexpr int32_t max_media_nesting = 256;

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

namespace {

// The master document's media variables: the process-wide defaults.
class process_media_source final : public media_vars_source {
 public:
  const media_variables& media_vars() const override { return media_vars_provider(); }
};

}  // namespace

void install_process_media_source() {
  static process_media_source source;
  if (master_media_source() != &source) set_master_media_source(&source);
}

bool media_eval_env::get_prop(tool::wchars name, tool::value& out) {
  if (name.equals(tool::wchars(u"all"))) {
    out = tool::value::from_bool(true);
    return true;
  }
  out = tool::value();
  if (doc_ && doc_->get_media_var(name, out)) return true;
  if (!doc_ && view_ && view_->media_vars.get(tool::ustring(name), out)) return true;
  out = tool::value::from_bool(false);
  return true;
}

bool media_eval_env::call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) {
  out = tool::value::from_bool(false);
  if (!view_) return true;
  media_var_query q;
  int32_t n = 0;
  for (char16_t c : name) {
    if (n == media_var_query::max_name) break;
    q.name[n++] = char(c & 0xFF);
  }
  q.argc = argc;
  q.argv = argv;
  if (view_->behaviors_media_var(q)) out = q.result;
  return true;
}

bool media_eval_env::evaluate_rule(view* v, document* d, tool::eval::conduit* rule) {
  // Enclosing conditions are evaluated in a loop, innermost first, and
  // and-ed back in from the outermost: a deep nest of media blocks needs no
  // stack depth.
  if (!v || !d || !rule) return false;
  const int32_t generation = d->media_generation();
  const int32_t uid = d->uid();
  if (rule->media_generation == generation && rule->media_document == uid) return false;
  tool::array<tool::eval::conduit*> chain;
  for (tool::eval::conduit* c = rule; c && chain.length() < max_media_nesting; c = c->next.ptr()) chain.push(c);
  tool::handle<media_eval_env> env(new media_eval_env(v, d));
  int32_t evaluated = -1;  // the outermost link evaluated now
  for (int32_t i = 0; i < chain.length(); ++i) {
    tool::eval::conduit* c = chain[i];
    if (c->media_generation == generation && c->media_document == uid) break;
    c->media_generation = generation;
    c->media_document = uid;
    try {
      tool::eval::vm machine(c, env.ptr(), env.ptr());
      c->media_result = machine.run() && tool::eval::is_true(machine.result()) ? 1 : 0;
    } catch (const tool::eval::eval_runtime_error& e) {
      debug_printf(2, 2, "%s while media expression evaluation at (%s(%d))\n", e.message.c_str(), e.url.c_str(),
                   e.line);
      if (i == 0) return false;
      break;
    }
    evaluated = i;
    if (!c->media_result) break;  // an enclosing condition cannot make it true
  }
  // And each evaluated result with its enclosing condition's, outermost
  // first.
  for (int32_t i = evaluated; i >= 0; --i)
    if (i + 1 < chain.length() && !chain[i + 1]->media_result) chain[i]->media_result = 0;
  return true;
}

// ---- the view's media variables ----

void view::set_media_var(tool::wchars name, const tool::value& value) {
  tool::ustring key(name);
  tool::value old;
  if (media_vars.get(key, old) && old == value) return;
  media_vars.set(key, value);
  if (root) root->raise_media_generation();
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
  int32_t saved_suspended = layout_suspended;
  layout_suspended = 1;
  client_width = width;
  client_height = height;
  on_size_changed();
  // FIXME: view behaviors subscribed to sizes hear of it once behaviors
  // take size notifications.
  // A zero side (a minimised window) changes neither media nor layout.
  if (root && width > 0 && height > 0) {
    set_size_media_vars(width, height);
    if (uses_view_units != 0 && uses_view_units != tri_unset) root->drop_layout(this);
    layout_to_size(width, height);
    update_windowed_children();
    invalidate();
  }
  layout_suspended = saved_suspended;
}

void view::set_size_media_vars(int32_t width, int32_t height) {
  double w = width, h = height;
  if (device_pixel_coords) {
    gool::point dpi = get_resolution();
    if (dpi.x > 0) w = w * 96 / dpi.x;
    if (dpi.y > 0) h = h * 96 / dpi.y;
  }
  set_media_var(tool::wchars(u"width"), tool::value::from_length(w, tool::value::unit_px));
  set_media_var(tool::wchars(u"height"), tool::value::from_length(h, tool::value::unit_px));
}

void view::on_frame_params_changed() {
  if (!media_change_call)
    media_change_call = new tool::function_functor([this] {
      on_media_changed();
      return true;
    });
  post_functor(media_change_call, true);
}

bool view::on_media_changed() {
  current_view_scope scope(this);
  update_media_vars();
  if (root) {
    reevaluate_media(true);
    event_behavior evt(root.ptr(), root.ptr(), BEHAVIOR_MEDIA_CHANGED, 0);
    post_event(evt, false);
  }
  return true;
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
