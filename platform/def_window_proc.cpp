// The default window procedure: what the engine's windows leave to the
// system.

#include <algorithm>

#include "platform/gdi_internal.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

using namespace platform;

namespace {

// Width of the sizing band inside a WS_THICKFRAME window: the non-client area
// is empty here, so undecorated sizable windows are sized from this band.
int sizing_band() { return GetSystemMetrics(SM_CXFRAME); }

// Classifies a screen point against the window's rectangle, whose right and bottom edges lie
// outside it. Only a sizable top-level window that is neither maximised nor minimised has sizing
// bands; elsewhere inside, the answer is HTCLIENT.
LRESULT hit_test(HWND hwnd, POINT screen) {
  auto w = find_window(hwnd);
  if (!w) return HTNOWHERE;
  RECT r;
  GetWindowRect(hwnd, &r);
  if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) return HTNOWHERE;
  if (w->is_top_level() && (w->style & WS_THICKFRAME) && !(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) {
    int band = sizing_band();
    bool left = screen.x < r.left + band, right = screen.x >= r.right - band;
    bool top = screen.y < r.top + band, bottom = screen.y >= r.bottom - band;
    // Corners are tested before edges, since a corner point satisfies both edge tests. With a band
    // of 4 in a window at (0, 0), the point (2, 3) is HTTOPLEFT, while (2, 50) is HTLEFT if the
    // window is tall enough.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  return HTCLIENT;
}

// The drag applies to the top-level window even when a child received the command. A maximised
// window refuses to be moved by its caption.
void begin_drag(HWND hwnd, LRESULT hit) {
  auto w = find_window(hwnd);
  auto top = top_level_of(w);
  if (!top || (top->style & WS_MAXIMIZE && hit == HTCAPTION)) return;
  // Sent before the backend takes over, so the window knows of the drag before its first change.
  // The native window is checked afterwards, because the handler runs the window's own code.
  SendMessageW(top->hwnd(), WM_ENTERSIZEMOVE, 0, 0);
  if (top->native) backend().begin_drag(*top, hit, cursor_position());
}

// Opposite edges and opposite corners share a cursor, as they size along the same line; any other
// hit gets 32512.
int system_cursor_for_hit(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return 32644;
    case HTTOP:
    case HTBOTTOM: return 32645;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return 32642;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return 32643;
  }
  return 32512;
}

}  // namespace

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

// Turns raw messages into higher-level ones and sends those back to the window, which can
// therefore intercept a step: a press on the caption becomes WM_SYSCOMMAND, and SC_CLOSE becomes
// WM_CLOSE before anything is destroyed. A handle that no longer names a window gets 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The most frequent message has no default action: answer it without
  // looking the window up.
  if (message == WM_MOUSEMOVE) return 0;
  auto w = find_window(hwnd);
  if (!w) return 0;
  switch (message) {
    // TRUE lets creation go on; 0 would abort it.
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      if (cs && cs->lpszName) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: return 0;  // the non-client area is empty
    case WM_NCACTIVATE: return TRUE;
    case WM_NCHITTEST: return hit_test(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
      // A null pointer clears the text.
      w->text = lparam ? std::u16string(reinterpret_cast<LPCWSTR>(lparam)) : std::u16string();
      if (w->native) backend().set_title(*w);
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lparam);
      if (!out || wparam == 0) return 0;
      // The capacity in wparam includes the terminator: with "Hello" and a capacity of 4, three
      // characters and a NUL are written and 3 is returned.
      size_t n = std::min(w->text.size(), size_t(wparam - 1));
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    // The empty paint validates the update region; without it the system would keep generating
    // WM_PAINT.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      // Without a class brush the answer 0 says that the background was not erased.
      HBRUSH brush = w->cls->info.hbrBackground;
      if (!brush) return 0;
      RECT r{0, 0, w->width(), w->client_height()};
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
      return 1;
    }
    // WM_SIZE and WM_MOVE come from here, so a window that handles this message without passing it
    // on does not get them from this procedure.
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (pos && !(pos->flags & SWP_NOSIZE)) {
        // The minimised bit is tested first, because a window minimised from the maximised state
        // can carry both.
        WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                                                            : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(w->width(), w->client_height()));
      }
      if (pos && !(pos->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // The parent chain answers first, and a nonzero answer overrides the child's own style.
      if (w->is_child()) {
        LRESULT parent_answer = SendMessageW(w->parent, WM_MOUSEACTIVATE, wparam, lparam);
        if (parent_answer) return parent_answer;
      }
      return (w->ex_style & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_ACTIVATE:
      // A window activated while minimised does not take the focus.
      if (LOWORD(wparam) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) SetFocus(hwnd);
      return 0;
    case WM_SETCURSOR: {
      // The hit code is a signed 16-bit value, since some codes are negative.
      LRESULT hit = LRESULT(int16_t(LOWORD(uintptr_t(lparam))));
      // The parent may set the cursor first; a nonzero answer means it did, and the child must not
      // replace it.
      if (w->is_child() && SendMessageW(w->parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
      if (hit == HTCLIENT) {
        SetCursor(w->cls->info.hCursor);
        return w->cls->info.hCursor ? TRUE : FALSE;
      }
      SetCursor(system_cursor(system_cursor_for_hit(hit)));
      return TRUE;
    }
    case WM_NCLBUTTONDOWN:
      if (wparam == WPARAM(HTCAPTION)) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lparam);
      } else if (wparam >= WPARAM(HTLEFT) && wparam <= WPARAM(HTBOTTOMRIGHT)) {
        // The hit codes from HTLEFT to HTBOTTOMRIGHT, 10 to 17, become edges 1 to 8 in the low
        // four bits of the command.
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | (wparam - HTLEFT + 1), lparam);
      } else if (wparam == WPARAM(HTCLOSE)) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lparam);
      }
      return 0;
    case WM_RBUTTONUP: {
      // A secondary click that the window left alone asks for the context
      // menu at the pointer, in screen coordinates.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(hwnd, &at);
      SendMessageW(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), MAKELPARAM(at.x, at.y));
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (wparam == WPARAM(HTCAPTION) && (w->style & WS_MAXIMIZEBOX))
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lparam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits carry the edge or hit code, so they are masked off before comparing
      // commands.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MOVE: begin_drag(hwnd, HTCAPTION); return 0;
        case SC_SIZE: {
          WPARAM edge = wparam & 0xF;
          // Reverses the mapping made for WM_NCLBUTTONDOWN: edge 8 gives 8 + 10 - 1 = 17,
          // HTBOTTOMRIGHT. A size command without an edge is ignored.
          if (edge >= 1 && edge <= 8) begin_drag(hwnd, LRESULT(edge) + HTLEFT - 1);
          return 0;
        }
      }
      return 0;
    case WM_SYSKEYDOWN: {
      // Bit 29 is the context code, set while Alt is down. F10 also arrives as a system key
      // without it.
      const bool alt = (uintptr_t(lparam) & (1u << 29)) != 0;
      // Alt+F4 closes the top-level window.
      if (wparam == WPARAM(VK_F4) && alt) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        // Posted rather than sent, so the key message finishes before closing begins.
        if (top) PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      // F10, or Alt with a menu bar item's mnemonic, that the window left
      // alone opens its menu bar.
      const bool letter = (wparam >= 'A' && wparam <= 'Z') || (wparam >= '0' && wparam <= '9');
      if (wparam == WPARAM(VK_F10) && !alt) (void)start_menu_from_key(hwnd, 0);
      else if (letter && alt) (void)start_menu_from_key(hwnd, char16_t(wparam));
      return 0;
    }
    // These carry screen coordinates, so lparam can go to the parent unconverted.
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // Passed up the parent chain until someone handles it.
      if (w->is_child()) return SendMessageW(w->parent, message, wparam, lparam);
      return 0;
    case WM_GETICON: return reinterpret_cast<LRESULT>(wparam == ICON_SMALL ? w->icon_small : w->icon_big);
    case WM_SETICON: {
      HICON& slot = wparam == ICON_SMALL ? w->icon_small : w->icon_big;
      // The previous icon is handed back, not destroyed; it remains the sender's to manage.
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lparam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETMINMAXINFO:
    case WM_SHOWWINDOW:
    case WM_DESTROY:
    case WM_NCDESTROY:
    default: return 0;
  }
}
