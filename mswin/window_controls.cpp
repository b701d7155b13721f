// Custom window frames: the styles they change and the hit test that lets
// the document answer for its caption, borders and buttons.
#include "mswin/window_controls.h"

#include "gool/graphics.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "mswin/application.h"
#include "mswin/func_proxy.h"
#include "mswin/window.h"
#include "platform/com.h"
#include "platform/user32.h"

namespace mswin {

namespace {

// Swaps a window's standard frame for one the document provides, and back again. change_frame is
// the entry: it detaches the old controls object, which puts back the styles it saved, then makes
// a new one, applies it and lays the client area out again. Afterwards the size and hit-test
// handlers read the frame type through get_window_frame, where 0 means the standard frame. The
// compositor's functions are looked up at run time and may be null; the frame extension is then
// left out.
constexpr uint32_t frame_mask = 0xFF30FFFFu;          // keeps all but caption, sysmenu, frame, boxes
constexpr uint32_t kept_ex_styles = 0x34003Cu;        // parent-notify ... no-redirection
constexpr uint32_t restored_ex_styles = 0x4003Cu;
constexpr UINT frame_changed_flags = 0x237;

// The compositor's frame extension and window attributes, where a
// compositor exists.
struct frame_margins {
  // Both widths come before both heights because the compositor reads the struct as raw memory in
  // that order.
  int left, right, top, bottom;
};
func_proxy<HRESULT(HWND, const frame_margins*)> dwm_extend_frame(u"dwmapi.dll", "DwmExtendFrameIntoClientArea");
func_proxy<HRESULT(HWND, DWORD, const void*, DWORD)> dwm_attribute(u"dwmapi.dll", "DwmSetWindowAttribute");
constexpr DWORD DWMWA_NCRENDERING_POLICY = 2, DWMNCRP_ENABLED = 2;

bool has_match(window* w, const char16_t* selector) {
  return w->root && html::find_first_element(w, w->root.ptr(), false, false, tool::wchars::from_cstr(selector));
}

}  // namespace

void window_controls::apply(window* w, int32_t type) {
  frame_type = type;
  HWND h = w->handle();
  // The type is recorded even when nothing else happens here, so restore can tell that type 4 has
  // no saved styles to put back.
  if (!h || w->is_child() || type == 4) return;
  saved_style = uint32_t(GetWindowLongW(h, GWL_STYLE));
  saved_ex_style = uint32_t(GetWindowLongW(h, GWL_EXSTYLE));
  saved_layered = w->layered == 1;
  // For example 0x14CF0000, a visible overlapped window, loses the 0x00CF0000 bits and gains the
  // popup bit, which gives 0x94000000. The two boxes come back below only if the document has an
  // element with the matching role.
  uint32_t style = (saved_style & frame_mask) | WS_POPUP;
  if (has_match(w, u"[role='window-max'],[role='window-maximize']")) style |= WS_MAXIMIZEBOX;
  if (has_match(w, u"[role='window-min'],[role='window-minimize']")) style |= WS_MINIMIZEBOX;
  w->set_layered(type == 1);
  uint32_t ex_style;
  if (w->window_type == window_params::FRAME_WINDOW || w->window_type == window_params::DIALOG_WINDOW)
    ex_style = type == 1 ? WS_EX_LAYERED : 0;
  else
    ex_style = type == 1 ? (WS_EX_LAYERED | WS_EX_TOOLWINDOW) : WS_EX_TOOLWINDOW;
  // The style is read again because set_layered ran in between; a kept bit has to be set both
  // before and after that call to survive.
  ex_style |= uint32_t(GetWindowLongW(h, GWL_EXSTYLE)) & saved_ex_style & kept_ex_styles;
  if (style != saved_style) SetWindowLongW(h, GWL_STYLE, LONG(style));
  if (ex_style != saved_ex_style) SetWindowLongW(h, GWL_EXSTYLE, LONG(ex_style));
}

void window_controls::restore(window* w) {
  HWND h = w->handle();
  if (!h || w->is_child() || frame_type == 4) return;
  // The visible bit comes from the current style, so a window first shown under its custom frame
  // doesn't vanish when the saved style returns.
  SetWindowLongW(h, GWL_STYLE, LONG(saved_style | (uint32_t(GetWindowLongW(h, GWL_STYLE)) & WS_VISIBLE)));
  SetWindowLongW(h, GWL_EXSTYLE,
                 LONG(saved_ex_style | (uint32_t(GetWindowLongW(h, GWL_EXSTYLE)) & restored_ex_styles)));
  // Windows caches frame metrics, so changed styles take effect on the frame only after this call.
  // The zero position and size are ignored under these flags.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, frame_changed_flags);
  w->set_layered(saved_layered);
}

// ---- the window's side ----

int32_t window::get_window_frame() const { return controls_ ? controls_->frame_type : 0; }

bool window::change_frame(int32_t kind) {
  tool::handle<window> hold(this);
  if (controls_) {
    // The local handle keeps the old controls alive after the member is cleared, since restore
    // still needs their saved styles. With the member null, get_window_frame already reports 0
    // during the detach.
    tool::handle<window_controls> old = controls_;
    controls_ = nullptr;
    detach_behavior(old.ptr());
    old->restore(this);
  }
  window_frame = 0;
  // Without a document the old frame is still removed, but no new one is put on.
  if (!root) return false;
  if (kind >= 1 && kind <= 4) {
    controls_ = tool::handle<window_controls>(new window_controls(kind));
    attach_behavior(controls_.ptr());
    controls_->apply(this, kind);
    window_frame = kind;
  }
  (void)set_glass_frame(kind, false);
  // A new frame can change the client area, so the layout is run again with the size measured now.
  const gool::size client = get_client_size();
  on_size(client.width, client.height);
  return true;
}

void window::extend_frame_into_client(bool on) {
  auto* extend = dwm_extend_frame.get();
  if (!extend || !handle()) return;
  // Margins of -1 extend the frame over the whole client area; zeros take the extension away.
  const frame_margins m = on ? frame_margins{-1, -1, -1, -1} : frame_margins{0, 0, 0, 0};
  (void)extend(handle(), &m);
}

bool window::set_glass_frame(int32_t frame_type, bool flag) {
  auto* extend = dwm_extend_frame.get();
  if (!extend) return false;
  switch (frame_type) {
    case 4: extend_frame_into_client(true); return true;
    case 2:
      if (flag) extend_frame_into_client(false);
      return true;
    case 3: {
      if (auto* attribute = dwm_attribute.get()) {
        const DWORD policy = DWMNCRP_ENABLED;
        (void)attribute(handle(), DWMWA_NCRENDERING_POLICY, &policy, sizeof policy);
      }
      // One pixel of extended frame, with non-client rendering enabled, is enough for the
      // compositor to draw its shadow round a window without a caption.
      const frame_margins m{1, 0, 0, 0};
      return extend(handle(), &m) >= 0;
    }
    default: return true;
  }
}

void window::apply_frame_extension() {
  if (os_version < 336 || get_window_frame() != 4) return;
  const int32_t state = get_window_state();
  if (state == STATE_SHOWN) extend_frame_into_client(true);
  else if (state == STATE_MAXIMIZED) extend_frame_into_client(false);
}

LRESULT window::on_nc_calc_size(bool calc, LPARAM, bool& handled) {
  // Answering 0 while calc is true makes the client area fill the whole window. Marking it handled
  // keeps DefWindowProcW from cutting out the standard borders.
  if (get_window_frame() == 4 && calc) handled = true;
  return 0;
}

LRESULT window::hit_test_frame(WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (get_window_frame() == 0) return 0;
  handled = true;
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(handle(), &p);
  LRESULT result = 0;
  bool answered = false;
  if (root) {
    html::element* target = element_at(gool::point(p.x, p.y));
    html::element* to = target ? target : root.ptr();
    html::event_mouse evt(to, html::MOUSE_HIT_TEST);
    evt.pos = evt.view_pos = gool::point(p.x, p.y);
    answered = send_mouse_event(to, evt);
    // An answer that isn't an integer becomes 0, which is HTNOWHERE.
    if (answered) result = evt.data.is_int() ? LRESULT(evt.data.get_int()) : 0;
  }
  if (!answered) {
    result = DefWindowProcW(handle(), WM_NCHITTEST, wparam, lparam);
    // The resize codes run from HTLEFT (10) to HTBOTTOMRIGHT (17). On a fixed-size window HTRIGHT
    // (11), say, turns into HTBORDER (18), which shows no sizing cursor and starts no resize.
    if (!is_window_resizable() && result >= HTLEFT && result <= HTBOTTOMRIGHT) result = HTBORDER;
  }
  return result;
}

}  // namespace mswin
