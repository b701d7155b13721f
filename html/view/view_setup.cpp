// A view takes the parameters its window was created with.
#include "html/dom/view.h"
#include "html/dom/window_params.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"

namespace html {

void view::setup(mswin::window_params& params) {
  if (params.rtl != mswin::window_params::tri_unset && params.rtl != 0) rtl = 1;
  if (params.parent_view) set_parent_view(params.parent_view.ptr());
  survives_parent = params.survives_parent;
  close_all_children = params.closes_all_children;
  if (params.window_type) window_type = params.window_type;
  if (params.debug_mode != mswin::window_params::tri_unset) {
    set_debug_mode(params.debug_mode ? 1 : 0);
  } else if (view* parent = get_parent_view()) {
    set_debug_mode(parent->is_debug_mode() ? 1 : 0);
  } else {
    set_debug_mode(tri_unset);  // the process default (engine option 10)
  }
  device_pixel_coords = vorlix::engine_option_value(vorlix::OPTION_PX_AS_DIP) ? 1 : 0;
  if (params.layered) layered = 1;
  update_media_vars();
  (void)load_start_document(params);
}

bool view::load_start_document(mswin::window_params& params) {
  // Script content (the "html" value that is not text) is rendered by the
  // script view.
  const tool::ustring url = tool::from_utf8(params.url.chars());
  if (params.pushed)
    return load_pushed(url.chars(), tool::bytes(params.pushed_data.begin(), params.pushed_data.length()));
  if (!url.is_empty()) return load_url(url.chars());
  return false;
}

}  // namespace html
