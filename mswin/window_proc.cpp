// The window procedure: messages become view calls, and mouse, key and
// scroll-bar input the view's input entries.
#include <algorithm>

#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/view_table.h"
#include "mswin/application.h"
#include "mswin/key_table.h"
#include "mswin/popup.h"
#include "mswin/window.h"
#include "mswin/window_menus.h"

#include "mswin/system_theme.h"
#include "platform/gdi32.h"
#include "platform/imm32.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/user32.h"

namespace mswin {

namespace {

// Takes the messages of the engine's windows, turns them into calls on the view and paints the
// result. class_window_proc finds the view for a handle, or attaches the window being created, and
// passes the message to handle_message. A destroy that was put off is carried out after that, and
// an unhandled message ends in DefWindowProcW. Mouse, key and scroll messages are unpacked by
// small handlers that call on_mouse, on_key or on_scroll_event. Painting draws into an off-screen
// bitmap and then copies it to the window.
constexpr WPARAM WTS_SESSION_LOGON = 5, WTS_SESSION_UNLOCK = 8;
constexpr LRESULT DLGC_WANT_ALL = 6;  // DLGC_WANTTAB | DLGC_WANTALLKEYS
constexpr UINT UNICODE_NOCHAR = 0xFFFF;


// The WMSZ_* edges as keypad codes.
int32_t keypad_edge(WPARAM edge) {
  // The codes follow the places of the digits on a numeric keypad, so 7 is the top left corner and
  // 3 the bottom right. An unknown edge gives 0.
  switch (edge) {
    case 1: return 4;  // left
    case 2: return 6;  // right
    case 3: return 8;  // top
    case 4: return 7;  // top left
    case 5: return 9;  // top right
    case 6: return 2;  // bottom
    case 7: return 1;  // bottom left
    case 8: return 3;  // bottom right
    default: return 0;
  }
}

}  // namespace

// The code page of non-Unicode characters.
std::atomic<UINT> character_code_page{65001};

// Returned by reference so that the creating code can set and clear the slot that
// class_window_proc reads. Being per thread, it needs no lock.
window*& window::being_created() {
  // Windows are made on a thread one at a time: the first message of a new
  // handle attaches the window object create_native is making.
  thread_local window* made = nullptr;
  return made;
}

namespace {

// The thread's last lookup in the window table: a run of messages to one
// window finds its view once, while the table stays unchanged. A window's
// last message (WM_NCDESTROY) comes after its entry went, so the held view
// is let go then at the latest.
struct last_lookup {
  HWND hwnd = nullptr;
  uint64_t generation = 0;
  tool::handle<html::view> view;
  // A plain pointer into the object that view holds, so it is valid only as long as view isn't
  // replaced.
  window* as_window = nullptr;  // the view as an engine window, or null
};
thread_local last_lookup last_view_lookup;

// The result refers to the thread's single entry, which a nested message for another window
// overwrites. Callers must copy what they need before they dispatch anything.
const last_lookup& view_of(HWND hwnd) {
  last_lookup& last = last_view_lookup;
  // Read before the lookup: a change meanwhile only makes the next call
  // look again.
  const uint64_t generation = html::view_table_generation();
  // A failed lookup isn't reused: while view is null the table is asked again, so a window entered
  // in the meantime is found by its next message.
  if (!last.view || last.hwnd != hwnd || last.generation != generation) {
    last.view = html::from_hwnd(html::window_handle(hwnd));
    last.as_window = dynamic_cast<window*>(last.view.ptr());
    last.hwnd = hwnd;
    last.generation = generation;
  }
  return last;
}

}  // namespace

LRESULT window::class_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  LRESULT result = 0;
  const last_lookup& found = view_of(hwnd);
  // This handle keeps the view alive through the whole call, even if its handler drops the last
  // other reference or a nested message changes the cached entry.
  tool::handle<html::view> v = found.view;
  window* w = found.as_window;
  // A window that already has a handle isn't attached again, so a message for some other unknown
  // handle can't take it over.
  if (window* made = being_created(); !v && made && !made->hwnd) {
    made->set_hwnd(uintptr_t(hwnd));
    v = made;
    w = made;
  }
  if (w) {
    result = w->handle_message(hwnd, message, wparam, lparam, handled);
  } else if (message == WM_CREATE || message == WM_INITDIALOG) {
    if (!v) create_view_for(hwnd, wparam, lparam);
  }
  finish_pending_destroy(hwnd, v.ptr());
  // The handler's result counts only if it set handled; otherwise the default procedure's result
  // replaces it. A case that returns 0 without setting the flag therefore still gets the system's
  // default processing.
  if (!handled) result = DefWindowProcW(hwnd, message, wparam, lparam);
  return result;
}

void window::finish_pending_destroy(HWND hwnd, html::view* known) {
  const bool is_known = known && known->get_hwnd() == uintptr_t(hwnd);
  // The common case: the window's own view with nothing pending.
  if (is_known && !known->destroy_pending) return;
  tool::handle<html::view> after(is_known ? known : nullptr);
  // The known view no longer matches once WM_DESTROY has cleared its handle, so the table is asked
  // instead.
  if (!after) after = html::from_hwnd(html::window_handle(hwnd));
  if (!after) return;
  // The flag is set and read on the window's own thread only.
  if (after->destroy_pending) {
    // Cleared before the destroy, because destroying a window sends messages that come back
    // through this function; the nested call must not start a second destroy.
    after->destroy_pending = 0;
    after->destroy_window();
  }
}

LRESULT window::handle_message(HWND h, UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (message == WM_CREATE || message == WM_INITDIALOG) return 0;
  // Handlers can run document code that releases the window, so a reference is held until the
  // message is done.
  tool::handle<window> hold(this);
  html::current_view_scope scope(this);
  last_message_time_ = GetMessageTime();
  (void)touch_.on_message(*this, message, wparam, lparam);
  switch (message) {
    case WM_DESTROY: {
      tool::handle<gool::application> keep_app(gool::process_application());
      // Set before the shutdown so that a paint arriving during it draws nothing.
      closing_ = true;
      shutdown();
      // The handle is dropped after shutdown, which can therefore still use it.
      set_hwnd(0);
      // The popup hook goes with the thread's last view.
      popup::remove_hook_if_idle();
      if (ole_initialized) {
        // The flag is cleared first, so the matching OleUninitialize runs once even if that call
        // leads to further messages.
        ole_initialized = false;
        OleUninitialize();
      }
      return 0;
    }
    case WM_MOVE:
      on_moved();
      return 0;
    case WM_SIZE: {
      client_w_ = client_h_ = 0;
      if (wparam == SIZE_MINIMIZED) {
        on_size(0, 0);
      } else if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
        int32_t w = LOWORD(uintptr_t(lparam)), hgt = HIWORD(uintptr_t(lparam));
        // A zero in the packed size may not be the real one, so the client area is measured. If it
        // is still empty the layout is left alone; only minimizing reports 0 by 0.
        if (w == 0 || hgt == 0) {
          const gool::size s = get_client_size();
          w = s.width;
          hgt = s.height;
        }
        if (w > 0 && hgt > 0) on_size(w, hgt);
      }
      return 0;
    }
    case WM_ACTIVATE: {
      // The whole wparam is compared, so a value with the minimized flag in its high word counts
      // as inactive.
      const int32_t state = wparam == 1 ? 1 : wparam == 2 ? 2 : 0;
      (void)on_activate(state != 0);
      invalidate();
      return 0;
    }
    case WM_SETFOCUS: on_set_focus(reinterpret_cast<HWND>(wparam)); handled = true; return 0;
    case WM_KILLFOCUS: on_kill_focus(reinterpret_cast<HWND>(wparam)); handled = true; return 0;
    case WM_ENABLE: enabled_state = wparam ? 1 : 0; return 0;
    case WM_PAINT: on_paint(); handled = true; return 0;
    case WM_CLOSE:
      // A refusal marks the message handled, which keeps DefWindowProcW from destroying the
      // window. The second argument is 1 only when the sender put the window's own handle in
      // wparam.
      if (root && !ask_close(root.ptr(), wparam == WPARAM(h) ? 1 : 0)) handled = true;
      return 0;
    // Claiming the background is erased avoids a flash, since painting fills in the background
    // itself.
    case WM_ERASEBKGND: handled = true; return 1;
    case WM_SHOWWINDOW: return 0;
    case WM_WTSSESSION_CHANGE:
      if (wparam != WTS_SESSION_LOGON && wparam != WTS_SESSION_UNLOCK) return 0;
      [[fallthrough]];
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_DWMCOMPOSITIONCHANGED:
    case WM_DWMCOLORIZATIONCOLORCHANGED: {
      // Anything derived from the old display settings goes first; then the resolution is read
      // again, and only after that is the layout run at its unchanged size.
      close_transient_children();
      clear_accent_color_cache();
      refresh_resolution();
      invalidate();
      on_size(client_width, client_height);
      on_frame_params_changed();
      return 0;
    }
    case WM_THEMECHANGED: on_frame_params_changed(); return 0;
    case WM_SETCURSOR:
      // The cursor is set only over this window's own client area. Over borders or a child window
      // the default processing picks it.
      if (LOWORD(uintptr_t(lparam)) == HTCLIENT && reinterpret_cast<HWND>(wparam) == h && cursor_) {
        set_cursor(cursor_.ptr());
        handled = true;
        return TRUE;
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (!info) return 0;
      const gool::point dpi = get_resolution();
      gool::rect margins;
      bool margins_read = false;
      auto to_device = [&](gool::size s) {
        // Limits are in 96-per-inch units: a width of 300 at 144 dpi becomes 450 device pixels.
        // With the standard frame the margins are added, because the track size covers the whole
        // window.
        POINT p{MulDiv(s.width, dpi.x, 96), MulDiv(s.height, dpi.y, 96)};
        if (get_window_frame() == 0) {
          if (!margins_read) margins = get_frame_margins(), margins_read = true;
          p.x += margins.left + margins.right;
          p.y += margins.top + margins.bottom;
        }
        return p;
      };
      gool::size limit;
      if (get_min_size(limit)) {
        info->ptMinTrackSize = to_device(limit);
        handled = true;
      }
      if (get_max_size(limit)) info->ptMaxTrackSize = to_device(limit);
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      WINDOWPLACEMENT wp{};
      wp.length = sizeof wp;
      UINT command = 0;
      if (IsWindowVisible(h) || closing_) {
        GetWindowPlacement(h, &wp);
        command = wp.showCmd;
      }
      // Moves and changes of stacking order arrive here too, so only a changed show command goes
      // on. The message stays unhandled on purpose of the flow: DefWindowProcW is what turns it
      // into WM_SIZE and WM_MOVE.
      if (command == show_command_) return 0;
      show_command_ = command;
      if (command == 1 || command == 3 || command == 9) {
        // Leaving full screen for any state but maximized (3) brings the normal styles back.
        if (full_screen_ && command != 3) restore_normal_styles();
        minimized_itself_ = 0;
        (void)animation_step();
      }
      apply_frame_extension();
      on_state_changed();
      return 0;
    }
    case WM_GETOBJECT: return on_get_object(wparam, lparam, handled);
    case WM_INPUTLANGCHANGE:
    case WM_IME_SETCONTEXT:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION: return on_ime_message(message, wparam, lparam, handled);
    case WM_CONTEXTMENU: {
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(h, &p);
      handled = exec_command(p.x, p.y);
      return 0;
    }
    case WM_STYLECHANGED: {
      // A window that becomes layered or stops being so needs a surface of
      // the other kind.
      struct style_change {
        DWORD old_style;
        DWORD new_style;
      };
      const auto* change = reinterpret_cast<const style_change*>(lparam);
      // The exclusive-or leaves the layered bit set only if it differs between the old and the new
      // style.
      if (int(wparam) == GWL_EXSTYLE && change && ((change->old_style ^ change->new_style) & WS_EX_LAYERED))
        drop_graphics();
      return 0;
    }
    // Inside a dialog this keeps the dialog manager from using up Tab, Enter and the other keys.
    case WM_GETDLGCODE: handled = true; return DLGC_WANT_ALL;
    case WM_TIMER: handled = on_timer(uint32_t(wparam)); return 0;
    case WM_COMMAND: handled = on_menu_command(this, wparam, lparam); return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: handled = on_scroll_message(message, wparam); return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window that gains the capture. The view's capture is kept if that is this
      // same window, and cleared for another window or none.
      if (reinterpret_cast<HWND>(lparam) != h) html::view::set_capture(nullptr);
      handled = true;
      return 0;
    case WM_SIZING: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (!r) return 0;
      gool::rect proposed(r->left, r->top, r->right, r->bottom);
      // on_sizing may adjust the proposed rectangle. Copying it back and answering TRUE makes the
      // system use the new edges.
      if (on_sizing(keypad_edge(wparam), proposed)) {
        *r = RECT{proposed.left, proposed.top, proposed.right, proposed.bottom};
        handled = true;
        return TRUE;
      }
      return 0;
    }
    case WM_MOVING: return 0;  // the view keeps moves as proposed
    case WM_ENTERSIZEMOVE: in_replacement = 1; return 0;
    case WM_EXITSIZEMOVE: in_replacement = 0; return 0;
    case WM_DPICHANGED: {
      // The resolution is stored before MoveWindow, which sends its size messages at once; the
      // layout they cause must already see the new values.
      set_resolution(LOWORD(wparam), HIWORD(wparam));
      dpi_x_ = LOWORD(wparam);
      dpi_y_ = HIWORD(wparam);
      if (const auto* r = reinterpret_cast<const RECT*>(lparam))
        MoveWindow(h, r->left, r->top, r->right - r->left, r->bottom - r->top, FALSE);
      return 0;
    }
    case WM_HOTKEY: on_hotkey(wparam); return 0;
    case WM_NCCALCSIZE:
      if (child_window_) return 0;
      return on_nc_calc_size(wparam != 0, lparam, handled);
    case WM_NCHITTEST: return hit_test_frame(wparam, lparam, handled);
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK: {
      // With the standard frame, or on a resize border, the message goes to the system, which runs
      // the sizing itself.
      if (get_window_frame() == 0 || (LRESULT(wparam) >= HTLEFT && LRESULT(wparam) <= HTBOTTOMRIGHT)) return 0;
      // A press on the maximize button toggles the window state here and isn't passed to the
      // document as a mouse press.
      if (message == WM_NCLBUTTONDOWN && os_version >= 339 && LRESULT(wparam) == HTMAXBUTTON) {
        ShowWindow(h, IsZoomed(h) ? SW_RESTORE : SW_MAXIMIZE);
        return 0;
      }
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (message == WM_NCMOUSEMOVE) {
        const gool::point q = map_screen_to_window(gool::point(p.x, p.y), get_window_frame() == 0);
        p = POINT{q.x, q.y};
      } else {
        ScreenToClient(h, &p);
      }
      // Packed the way client mouse messages are, so the same handlers can unpack it. The point
      // (-5, 10) becomes 0x000AFFFB, and the sign of x returns when the low half is read as 16
      // bits.
      const LPARAM client = LPARAM((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x));
      // The earlier value is put back afterwards, so a message nested inside another non-client
      // one doesn't clear the flag too soon.
      const bool saved = non_client_;
      non_client_ = true;
      switch (message) {
        case WM_NCMOUSEMOVE: handled = on_mouse_move(wparam & 3, client); break;
        case WM_NCLBUTTONDOWN: handled = on_mouse_down(1, client); break;
        case WM_NCLBUTTONUP: handled = on_mouse_up(1, client); break;
        default: handled = on_mouse_dblclick(1, client); break;
      }
      non_client_ = saved;
      return 0;
    }
    case WM_MOUSEMOVE: handled = on_mouse_move(wparam, lparam); return 0;
    case WM_LBUTTONDOWN: handled = on_mouse_down(1, lparam); return 0;
    case WM_RBUTTONDOWN: handled = on_mouse_down(2, lparam); return 0;
    case WM_MBUTTONDOWN: handled = on_mouse_down(4, lparam); return 0;
    // Buttons are bits: 1 left, 2 right, 4 middle. The extra buttons arrive as 1 and 2 and become
    // 8 and 16.
    case WM_XBUTTONDOWN: handled = on_mouse_down(uint32_t(HIWORD(wparam)) * 8, lparam); return 0;
    case WM_LBUTTONUP: handled = on_mouse_up(1, lparam); return 0;
    case WM_RBUTTONUP: handled = on_mouse_up(2, lparam); return 0;
    case WM_MBUTTONUP: handled = on_mouse_up(4, lparam); return 0;
    case WM_XBUTTONUP: handled = on_mouse_up(uint32_t(HIWORD(wparam)) * 8, lparam); return 0;
    case WM_LBUTTONDBLCLK: handled = on_mouse_dblclick(1, lparam); return 0;
    case WM_RBUTTONDBLCLK: handled = on_mouse_dblclick(2, lparam); return 0;
    case WM_MBUTTONDBLCLK: handled = on_mouse_dblclick(4, lparam); return 0;
    case WM_XBUTTONDBLCLK: handled = on_mouse_dblclick(uint32_t(HIWORD(wparam)) * 8, lparam); return 0;
    case WM_MOUSEWHEEL: handled = on_mouse_wheel(wparam, lparam, false); return 0;
    case WM_MOUSEHWHEEL: handled = on_mouse_wheel(wparam, lparam, true); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      const int32_t key = key_code_of(wparam, lparam);
      if (!key) return 0;
      // The key entry takes 0 for a press, 1 for a release and 2 for a typed character; characters
      // carry -1 in place of a virtual key.
      const uint32_t event = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? 0 : 1;
      // Bit 24 of lparam marks an extended key, such as the right Ctrl or the arrows beside the
      // keypad.
      uint32_t flags = key_flags_async() | (((lparam >> 24) & 1) ? KEY_EXTENDED : 0);
      const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
      // F10 arrives as a system key but is no alt combination.
      if (system && wparam != WPARAM(VK_F10)) flags |= KEY_ALT;
      handled = on_key_input(event, uint32_t(key), flags, int32_t(wparam));
      return 0;
    }
    case WM_CHAR: {
      uint32_t ch = uint32_t(wparam);
      // A non-Unicode window receives a byte in a code page, which is converted here; if the
      // conversion fails the raw value is used.
      if (!IsWindowUnicode(h)) {
        char byte = char(wparam & 0xFF);
        char16_t wide = 0;
        if (MultiByteToWideChar(character_code_page.load(), 0, &byte, 1, &wide, 1) == 1) ch = wide;
      }
      handled = on_key_input(2, ch, key_flags_async(), -1);
      return 0;
    }
    case WM_SYSCHAR: handled = on_key_input(2, uint32_t(wparam), key_flags_async() | KEY_ALT, -1); return 0;
    case WM_UNICHAR:
      // U+FFFF is the system's probe: answering TRUE says the window takes
      // these characters; nothing is typed.
      if (wparam == UNICODE_NOCHAR) {
        handled = true;
        return TRUE;
      }
      handled = on_key_input(2, uint32_t(wparam), key_flags_async(), -1);
      return 0;
    default: break;
  }
  // The test for a nonzero message keeps WM_NULL, which is 0, from matching an id that is 0. The
  // tray and idle messages are tested in the same way.
  if (message == whois_message() && message) {
    // The lock is held while the root pointer is read.
    tool::cs_guard guard(lock);
    if (lparam) *reinterpret_cast<html::document**>(lparam) = root.ptr();
    handled = true;
    return whois_answer;
  }
  if (message == tray_message() && message) {
    on_tray_callback(wparam, lparam, handled);
    handled = true;
    return 0;
  }
  // The shell broadcasts this when it makes its taskbar anew, and by then the old icons are gone.
  // It stays unhandled, so the default processing runs too.
  if (message == taskbar_created_message() && message != UINT(-1)) {
    (void)update_tray_icon();
    return 0;
  }
  if (message == idle_message() && message) {
    (void)flush_updates();
    handled = true;
    return 0;
  }
  return 0;
}

// ---- input ----

namespace {

LPARAM with_x(LPARAM lparam, int32_t x) {
  // The casts to 16 bits keep a negative coordinate from spreading into the other half: y 10 with
  // x -5 gives 0x000AFFFB.
  return LPARAM((uint32_t(uint16_t(GET_Y_LPARAM(lparam))) << 16) | uint16_t(int16_t(x)));
}

}  // namespace

bool window::on_mouse_move(WPARAM wparam, LPARAM lparam) {
  const gool::point p(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  last_mouse_ = p;
  const uint32_t buttons = ((wparam & MK_LBUTTON) ? 1 : 0) | ((wparam & MK_RBUTTON) ? 2 : 0);
  uint32_t flags = key_flags() | (is_gesture_active() ? KEY_TOUCH : 0);
  return on_mouse(html::MOUSE_MOVE, buttons, flags, p, 4);
}

bool window::on_mouse_down(uint32_t button, LPARAM lparam) {
  // An unfinished input-method composition is completed first, before the click can move the focus
  // or caret away from it.
  ime_.complete_composition(handle());
  lparam = with_x(lparam, mirror_x(GET_X_LPARAM(lparam)));
  const gool::point p(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  last_mouse_ = p;
  if (hwnd && GetFocus() != handle()) {
    const bool saved = focus_by_click_;
    // SetFocus sends WM_SETFOCUS before it returns, so the focus handler sees this flag set; the
    // old value is put back right after.
    focus_by_click_ = true;
    SetFocus(handle());
    focus_by_click_ = saved;
  }
  return on_mouse(html::MOUSE_DOWN, button, key_flags() | (is_gesture_active() ? KEY_TOUCH : 0), p, 4);
}

bool window::on_mouse_up(uint32_t button, LPARAM lparam) {
  const gool::point p(mirror_x(GET_X_LPARAM(lparam)), GET_Y_LPARAM(lparam));
  last_mouse_ = p;
  return on_mouse(html::MOUSE_UP, button, key_flags() | (is_gesture_active() ? KEY_TOUCH : 0), p, 4);
}

bool window::on_mouse_dblclick(uint32_t button, LPARAM lparam) {
  const gool::point p(mirror_x(GET_X_LPARAM(lparam)), GET_Y_LPARAM(lparam));
  last_mouse_ = p;
  return on_mouse(html::MOUSE_DCLICK, button, key_flags() | (is_gesture_active() ? KEY_TOUCH : 0), p, 4);
}

bool window::on_mouse_wheel(WPARAM wparam, LPARAM lparam, bool horizontal) {
  // While a touch gesture is active the wheel message is left unhandled.
  if (is_gesture_active()) return false;
  // Unlike the other client mouse messages, the wheel's carry screen coordinates, so they are
  // mapped to the window first.
  const gool::point p =
      map_screen_to_window(gool::point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)), get_window_frame() == 0);
  const int16_t delta = int16_t(HIWORD(wparam));
  // The vertical delta in the low half; the horizontal one, negated, in
  // the high half.
  const uint32_t word = horizontal ? uint32_t(uint16_t(int16_t(-delta))) << 16 : uint32_t(uint16_t(delta));
  return on_mouse(html::MOUSE_WHEEL, word, key_flags(), p, 4);
}

// The key state bits are the view's modifier bits (control 1, shift 2,
// alt 4, windows 0x10), so input goes to the view's key entry as it is.
bool window::on_key_input(uint32_t event, uint32_t code, uint32_t flags, int32_t virtual_key) {
  return on_key(event, int32_t(code), flags, virtual_key);
}

bool window::on_scroll_message(UINT message, WPARAM wparam) {
  int32_t command = -1;
  int32_t pos = HIWORD(wparam);
  const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
  switch (LOWORD(wparam)) {
    case SB_LINEUP: command = 3; break;
    case SB_LINEDOWN: command = 2; break;
    case SB_PAGEUP: command = 5; break;
    case SB_PAGEDOWN: command = 4; break;
    case SB_THUMBTRACK: {
      command = 13;
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS;
      // The message holds just 16 bits of the position: 70000 would arrive as 4464. The full value
      // comes from GetScrollInfo, and the short one is used only if that call fails.
      if (GetScrollInfo(handle(), bar, &si)) pos = si.nTrackPos;
      break;
    }
    case SB_TOP: command = 0; break;
    case SB_BOTTOM: command = 1; break;
    // Other codes, such as the end of a scroll, are left to the default processing.
    default: return false;
  }
  if (!root) return false;
  html::event_scroll evt(root.ptr(), uint32_t(command));
  evt.vertical = message == WM_VSCROLL;
  evt.pos = pos;
  evt.source_kind = 2;
  return on_scroll_event(root.ptr(), evt);
}

// ---- painting ----

void window::on_paint() {
  (void)animation_tick();
  // Animations and timers run before BeginPaint, so what they invalidate is part of the area
  // painted now.
  html::view::run_due_timers_of_thread();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(handle(), &ps);
  // Nothing is drawn while closing or inside another paint. BeginPaint and EndPaint still run as a
  // pair, which marks the area as valid; otherwise the system would keep sending WM_PAINT.
  if (dc && !is_closing() && !closing_ && !painting_) {
    painting_ = true;
    // The view mirrors right-to-left windows itself.
    if (DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & WS_EX_LAYOUTRTL) SetLayout(dc, 0);
    paint(dc, gool::rect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
    painting_ = false;
  }
  EndPaint(handle(), &ps);
}

void window::paint(HDC dc, gool::rect area) {
  render_into_dc(dc, get_client_size(), area, gool::argb(255, 255, 255, 255), [this] { render_document(nullptr, true); });
}

void window::render_with(gool::graphics* g, const std::function<void()>& draw) {
  // draw may run code that releases the window, and its members are written again afterwards.
  tool::handle<window> hold(this);
  gool::graphics* saved = paint_graphics_;
  const bool was_painting = painting_;
  // The previous graphics and flag are saved and put back, so this can be called from within
  // another paint.
  paint_graphics_ = g;
  painting_ = true;
  draw();
  paint_graphics_ = saved;
  painting_ = was_painting;
}

void window::render_into_dc(HDC dc, gool::size client, gool::rect area, gool::argb background,
                            const std::function<void()>& draw) {
  // The whole client area is drawn whatever the size of the update area, which is used only by the
  // plain fill below. During WM_PAINT the device context clips the final copy.
  if (client.width <= 0 || client.height <= 0) return;
  gool::application* graphics_app = gool::process_application();
  tool::handle<gool::bitmap> surface =
      graphics_app ? graphics_app->create_bitmap(client.width, client.height) : nullptr;
  tool::handle<gool::graphics> g;
  if (surface) {
    surface->fill_region(gool::rect(0, 0, client.width, client.height), background);
    g = graphics_app->create_bitmap_graphics(surface.ptr(), background);
  }
  if (!g) {
    // No graphics back-end: the background shows.
    HBRUSH brush = CreateSolidBrush(background.to_colorref() & 0xFFFFFF);
    RECT r{area.left, area.top, area.right, area.bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return;
  }
  gool::graphics* saved = paint_graphics_;
  paint_graphics_ = g.ptr();
  draw();
  paint_graphics_ = saved;
  // Releasing the graphics ends the drawing before the surface's pixels are read.
  g = nullptr;
  const gool::pixel_view pixels = surface->pixels();
  if (pixels.is_empty()) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = pixels.width;
  // A negative height marks the rows as running from top to bottom; a positive one would show the
  // picture upside down.
  bi.bmiHeader.biHeight = -pixels.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  SetDIBitsToDevice(dc, 0, 0, DWORD(pixels.width), DWORD(pixels.height), 0, 0, 0, UINT(pixels.height),
                    pixels.pixels, &bi, 0);
}

}  // namespace mswin
