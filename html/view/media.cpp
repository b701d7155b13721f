/*
 * Keeps the variables that media queries read: one process-wide set, filled once, and a set in
 * each view that follows its window type, backdrop and size. The view's changes here go through
 * set_media_var, which raises the root's media generation only when a value really differs.
 * on_size compares that generation before and after its work to decide whether to call the
 * installed hook. A change of frame parameters instead posts a call that refreshes the variables,
 * reevaluates media and then tells listeners.
 */
#include "html/dom/media.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "html/css/master_style.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "tool/engine_options.h"
#include "tool/system_info.h"

namespace html {

namespace {

constexpr int32_t engine_version_major = 1;
constexpr int32_t engine_version_minor = 0;

// Each byte becomes one UTF-16 unit, which suits ASCII names. The step through uint8_t stops sign
// extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. `s` must not be null.
tool::ustring widen(const char* s) {
  tool::ustring out;
  for (; *s; ++s) out += char16_t(uint8_t(*s));
  return out;
}

}  // namespace

// call_once fills the set before any caller gets the reference, even when threads race here. The
// values are a snapshot, so an option changed after the first call is not picked up.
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
    // The two theme flags are opposites split at one code: 287 sets old-themes, 288 sets
    // new-themes.
    vars.set(tool::ustring(u"old-themes"), tool::value::from_bool(code < 288));
    vars.set(tool::ustring(u"new-themes"), tool::value::from_bool(code >= 288));
    vars.set(tool::ustring(u"r-vanta"), tool::value::from_bool(true));
    vars.set(tool::ustring(u"os-vendor"), tool::value::from_string(tool::ustring(u"Microsoft")));
    vars.set(tool::ustring(u"Windows"), tool::value::from_bool(true));
    // Engine option 11 and the "ux-theming" switch clear it.
    vars.set(tool::ustring(u"uses-platform-themes"), tool::value::from_bool(vorlix::uses_platform_themes.load()));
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

// The source is static because the master document keeps being served by it after this returns.
// The comparison makes repeated calls harmless.
void install_process_media_source() {
  static process_media_source source;
  if (master_media_source() != &source) set_master_media_source(&source);
}

namespace {

std::atomic<media_change_hook> installed_media_hook{nullptr};

}  // namespace

void install_media_change_hook(media_change_hook hook) { installed_media_hook.store(hook); }

// Does nothing until a hook is installed; the single load keeps the tested and the called pointer
// the same.
void tell_media_changed(view* v) {
  if (media_change_hook hook = installed_media_hook.load()) hook(v);
}

// ---- the view's media variables ----

void view::set_media_var(tool::wchars name, const tool::value& value) {
  tool::ustring key(name);
  tool::value old;
  // An equal value returns before the generation is raised, so setting the same width twice does
  // not count as a media change.
  if (media_vars.get(key, old) && old == value) return;
  media_vars.set(key, value);
  // Without a document the variable is still stored; there is just no generation to raise.
  if (root) root->raise_media_generation();
}

void view::update_media_vars() {
  if (window_type == 7) {
    set_media_var(tool::wchars(u"print"), tool::value::from_bool(true));
  } else {
    set_media_var(tool::wchars(u"screen"), tool::value::from_bool(true));
  }
  set_media_var(tool::wchars(u"desktop"), tool::value::from_bool(true));
  // The desktop's theme names a dark variant ("Adwaita:dark"); a host may
  // set the variable itself afterwards.
  tool::value scheme;
  // Set only while absent, so a value chosen by the host survives later updates and GTK_THEME does
  // not override it.
  if (!media_vars.get(tool::ustring(u"prefers-color-scheme"), scheme)) {
    const char* theme = std::getenv("GTK_THEME");
    const bool dark = theme && (std::strstr(theme, ":dark") || std::strstr(theme, "-dark"));
    set_media_var(tool::wchars(u"prefers-color-scheme"),
                  tool::value::from_string(tool::ustring(dark ? u"dark" : u"light")));
  }
  set_media_var(tool::wchars(u"device"), tool::value::from_string(tool::ustring(u"desktop")));
  // These window types skip the backdrop variables, so blur-behind and on-glass are not set for
  // them here.
  if (window_type == 7 || window_type == 4) return;
  switch (get_backdrop()) {
    case 0: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_bool(false)); break;
    case 1: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"light"))); break;
    case 2: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"dark"))); break;
    case 17: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"ultra-light"))); break;
    case 18: set_media_var(tool::wchars(u"blur-behind"), tool::value::from_string(tool::ustring(u"ultra-dark"))); break;
    // Other backdrop codes leave blur-behind at its previous value.
    default: break;
  }
  set_media_var(tool::wchars(u"on-glass"), tool::value::from_bool(is_transparent()));
}

// Layout is suspended while the size, the behaviors and the media variables change, then done once
// by layout_to_size. The behavior loop fetches the next handle before each call, so a behavior
// that detaches itself does not cut the walk short.
void view::on_size(int32_t width, int32_t height) {
  int32_t saved_suspended = layout_suspended;
  layout_suspended = 1;
  bool media_changed = false;
  client_width = width;
  client_height = height;
  on_size_changed();
  // View behaviors subscribed to sizes hear of it (with no element).
  for (tool::handle<ctl> b = view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->subscription & ctl::HANDLE_SIZE) b->on_size(this, nullptr);
  // A zero side (a minimised window) changes neither media nor layout.
  if (root && width > 0 && height > 0) {
    // Taken before the size variables are set, so that the comparison after layout sees their
    // change.
    const int32_t generation = root->media_generation();
    set_size_media_vars(width, height);
    // The old layout is dropped before layout_to_size, and only when the flag is neither 0 nor
    // unset, which spares other documents the full rebuild.
    if (uses_view_units != 0 && uses_view_units != tri_unset) root->drop_layout(this);
    layout_to_size(width, height);
    update_windowed_children();
    invalidate();
    // `root` is tested again because the calls above may have replaced or cleared it.
    media_changed = root && root->media_generation() != generation;
  }
  // The saved value goes back rather than 0, so a resize inside an outer suspension leaves that
  // one in force.
  layout_suspended = saved_suspended;
  // Scripts hear of it once the view is whole again.
  if (media_changed) tell_media_changed(this);
}

void view::set_size_media_vars(int32_t width, int32_t height) {
  double w = width, h = height;
  // Media lengths are in CSS pixels, 96 to the inch: 1920 device pixels at 192 dpi give a width of
  // 960. A resolution of 0 skips the division.
  if (device_pixel_coords) {
    gool::point dpi = get_resolution();
    if (dpi.x > 0) w = w * 96 / dpi.x;
    if (dpi.y > 0) h = h * 96 / dpi.y;
  }
  set_media_var(tool::wchars(u"width"), tool::value::from_length(w, tool::value::unit_px));
  set_media_var(tool::wchars(u"height"), tool::value::from_length(h, tool::value::unit_px));
}

void view::on_frame_params_changed() {
  // The functor is made once and reused for later posts. It captures `this` as a plain pointer, so
  // it must not run after the view is gone.
  if (!media_change_call)
    media_change_call = new tool::function_functor([this] {
      on_media_changed();
      return true;
    });
  post_functor(media_change_call, true);
}

// The variables are refreshed before reevaluate_media so that queries see the new values. Unlike
// on_size, this calls the hook whenever there is a document, without comparing generations.
bool view::on_media_changed() {
  current_view_scope scope(this);
  update_media_vars();
  if (root) {
    reevaluate_media(true);
    event_behavior evt(root.ptr(), root.ptr(), BEHAVIOR_MEDIA_CHANGED, 0);
    post_event(evt, false);
    tell_media_changed(this);
  }
  return true;
}

// Asks the behaviors in order, and the first that handles the call supplies the result. When none
// does, q.result is left as it was.
bool view::behaviors_media_var(media_var_query& q) {
  method_params params;
  params.id = method_params::script_call;
  params.name = tool::string(q.name);
  for (int32_t i = 0; i < q.argc; ++i) params.arguments.push(q.argv[i]);
  for (tool::handle<ctl> b = view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & ctl::HANDLE_METHOD_CALL) && b->dispatch_method(this, nullptr, params)) {
      q.result = params.result;
      return true;
    }
  return false;
}

}  // namespace html
