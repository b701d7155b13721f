/*
 * Maps points of a window whose frame is drawn by the document to the platform's hit codes, and
 * turns clicks on elements with window roles into window state changes. Mouse commands enter
 * through on_mouse, which asks hit_test. That checks the resize border first and then walks up
 * from the element under the point, comparing roles. Button events go through on_behavior_event,
 * which looks at the target's role alone. The view attaches the controller by name in
 * set_window_frame, and posts tray icon clicks to its root element as named events.
 */
#include "html/view/window_frame_ctl.h"

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/length_spec.h"
#include "html/view/popup.h"
#include "tool/system_info.h"

namespace html {

namespace {

enum : int32_t { state_shown = 1, state_minimized = 2, state_maximized = 3, state_full_screen = 5 };
constexpr int32_t metric_frame_width = 32;
constexpr int32_t metric_frame_height = 33;
// The first platform version whose snap layouts use the maximize button.
constexpr int32_t maximize_button_version = 339;
constexpr uint32_t hover_check = 4095;

// The length test comes first, so the slice taken from text never runs past its end.
// "window-minimize" has 15 characters and the prefix "window-min" has 10, so the first 10 are
// compared and match.
bool matches_wildcard(tool::wchars text, tool::wchars prefix) {
  return text.length >= prefix.length && tool::wchars(text.start, prefix.length) == prefix;
}

tool::wchars wide(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

}  // namespace

tool::ustring role_of(view* v, element* el) {
  tool::ustring out;
  if (el->attributes.try_get(attribute_id("role"), out)) return out;
  const style* s = el->used_style_of(v);
  if (s && !s->is_null()) out = s->box.role;
  return out;
}

bool has_mouse_behavior(const element* el) {
  for (ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
    if (b->subscription & ctl::HANDLE_MOUSE) return true;
  return false;
}

// The role is compared before the mouse check, so an element that has both the role and a mouse
// behavior still counts. A button with a mouse behavior inside a caption ends the walk at the
// button, so that spot is not caption and the button keeps its clicks.
bool has_role_up(view* v, element* el, tool::wchars role) {
  for (element* e = el; e; e = e->parent_element()) {
    if (role_of(v, e).chars() == role) return true;
    if (has_mouse_behavior(e)) return false;
  }
  return false;
}

bool is_window_caption(view* v, element* el) { return has_role_up(v, el, wide(u"window-caption")); }

namespace behavior {

gool::size window_frame_ctl::resize_border(view* v, element* doc) {
  tool::ustring text;
  if (doc && doc->attributes.try_get(attribute_id("window-resizable"), text)) {
    length_spec parsed;
    // Text that does not parse, and "auto", fall through to the system metrics.
    if (parsed.parse(text.chars(), bare_number::pixels) && !parsed.is_auto()) {
      const int32_t px = parsed.to_pixels(length_spec(), 0, 0, v);
      return gool::size(px, px);
    }
  }
  return gool::size(v->get_system_metric(metric_frame_width), v->get_system_metric(metric_frame_height));
}

// The resize border wins over any role, so a caption that reaches the window's edge can still be
// dragged to resize there. Full screen and non-resizable windows go straight to the role lookup.
int32_t window_frame_ctl::hit_test(view* v, int32_t x, int32_t y, element* el) {
  document* doc = v->get_document();
  if (!doc) return HIT_CLIENT;
  if (v->is_window_resizable() && v->get_window_state() != state_full_screen) {
    v->ensure_size(doc);
    const gool::size border = resize_border(v, doc);
    const gool::size client = v->get_client_size();
    const int32_t left = border.width, top = border.height;
    const int32_t right = client.width - border.width, bottom = client.height - border.height;
    if (x < left || x >= right || y < top || y >= bottom) {
      // Corners reach further along the edges than the border is thick. With an 8 pixel border and
      // corner_size 10, (3, 15) is top left because both values are below 18, while (3, 300) is
      // plain left. (15, 15) lies inside the border and never gets here.
      if (y < top + corner_size) {
        if (x < left + corner_size) return HIT_TOPLEFT;
        if (x >= right - corner_size) return HIT_TOPRIGHT;
      } else if (y >= bottom - corner_size) {
        if (x < left + corner_size) return HIT_BOTTOMLEFT;
        if (x >= right - corner_size) return HIT_BOTTOMRIGHT;
      }
      if (y < top) return HIT_TOP;
      if (y >= bottom) return HIT_BOTTOM;
      if (x < left) return HIT_LEFT;
      if (x >= right) return HIT_RIGHT;
    }
  }
  element* p = el ? el : v->element_at(gool::point(x, y));
  if (!p) return HIT_CLIENT;
  // The caption is tested last because the icon, the corner and the maximize button may sit inside
  // it; tested earlier, it would claim their points.
  if (has_role_up(v, p, wide(u"window-icon"))) return HIT_SYSMENU;
  if (has_role_up(v, p, wide(u"window-corner"))) return HIT_BOTTOMRIGHT;
  if (tool::os_version_code() >= maximize_button_version && has_role_up(v, p, wide(u"window-maximize")))
    return HIT_MAXBUTTON;
  if (has_role_up(v, p, wide(u"window-caption"))) return HIT_CAPTION;
  return HIT_CLIENT;
}

bool window_frame_ctl::on_mouse(view* v, element*, event& evt) {
  auto& mouse = static_cast<event_mouse&>(evt);
  const uint32_t cmd = evt.cmd();
  if (cmd != MOUSE_HIT_TEST && cmd != hover_check && cmd != MOUSE_DCLICK) return false;
  // While the event sinks, only the hit test is answered; the other two commands are left for the
  // later phase.
  if (evt.is_sinking() && cmd != MOUSE_HIT_TEST) return false;
  // A hit test passes null, so the element is looked up at the point; the other commands start
  // from the event's own target.
  const int32_t code = hit_test(v, mouse.view_pos.x, mouse.view_pos.y, cmd == MOUSE_HIT_TEST ? nullptr : mouse.target.ptr());
  switch (cmd) {
    case MOUSE_HIT_TEST: mouse.data = tool::value::from_int(code); return true;
    case hover_check:
      if (code == HIT_CLIENT) return false;
      mouse.cursor = nullptr;
      return true;
    default:
      // Only the caption reacts to a double click: a maximized window goes back to shown, and one
      // in any other state is maximized.
      if (code != HIT_CAPTION) return false;
      v->set_window_state(v->get_window_state() == state_maximized ? state_shown : state_maximized);
      return true;
  }
}

bool window_frame_ctl::on_behavior_event(view* v, element*, event& evt) {
  if (evt.type != 0 || !evt.target) return false;
  const tool::ustring role = role_of(v, evt.target.ptr());
  if (matches_wildcard(role.chars(), wide(u"window-min"))) {
    v->set_window_state(state_minimized);
    return true;
  }
  if (matches_wildcard(role.chars(), wide(u"window-max"))) {
    v->set_window_state(v->get_window_state() == state_maximized ? state_shown : state_maximized);
    return true;
  }
  if (role.chars() == wide(u"window-close")) {
    // The posted call holds the view weakly, since the view may be gone when it runs. The window
    // is destroyed only if ask_close agrees.
    tool::weak_handle<view> self(v);
    v->post_call([self] {
      view* w = self.ptr();
      if (w && w->ask_close(w->get_document(), 1)) w->destroy_window();
    });
    return true;
  }
  return false;
}

}  // namespace behavior

// The old controller is detached before a new one is attached, so repeated calls do not stack
// them. Kind 0 leaves the view without one.
void view::set_window_frame(int32_t kind) {
  window_frame = kind;
  (void)detach_behavior_named(tool::chars("window-frame"));
  if (kind != 0) attach_behavior(new behavior::window_frame_ctl());
}

// Commands other than a click or double click have no event name and are reported as not handled.
bool view::on_tray_icon_event(int32_t x, int32_t y, uint32_t buttons, uint32_t cmd) {
  const char16_t* name = cmd == MOUSE_DCLICK ? u"trayicondoubleclick" : cmd == MOUSE_CLICK ? u"trayiconclick" : nullptr;
  if (!name) return false;
  event_behavior evt(root.ptr(), wide(name));
  tool::value data = tool::value::from_map();
  data.set_item_by_name(tool::chars("screenX"), tool::value::from_int(x));
  data.set_item_by_name(tool::chars("screenY"), tool::value::from_int(y));
  data.set_item_by_name(tool::chars("buttons"), tool::value::from_int(int32_t(buttons)));
  evt.data = data;
  post_event(evt, true);
  return true;
}

}  // namespace html
