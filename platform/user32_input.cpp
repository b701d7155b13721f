// Focus, activation, capture, the routing of mouse and keyboard input to
// windows, key state, cursors, hot keys and the caret.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/system_imaging.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// Raw mouse and key events enter through route_mouse and route_key, which update the shared key
// table and cursor position, choose a target window and push an input_record onto the queue of
// that window's thread. cook_input then turns a record into the MSG to deliver, or swallows it,
// using the current thread's queue for focus, active window and capture. Focus, activation and
// capture belong to each thread's queue, while key state, foreground window, drag, hot keys and
// caret sit in one process-wide input_state. Its mutex is not recursive, so helpers such as
// key_down must be called without it held, and messages are sent or posted only after it is
// released.
constexpr DWORD double_click_ms = 500;
// The limit applies to each axis on its own and includes the edge: a second press 4 pixels right
// and 4 down still pairs, one 5 pixels right does not.
constexpr int double_click_distance = 4;

struct input_state {
  std::mutex lock;
  // Indexed by virtual key code masked to 0..255. Mouse buttons live here too, under VK_LBUTTON
  // and its siblings.
  std::array<uint8_t, 256> keys{};  // 0x80 down, 0x01 toggled
  POINT cursor{0, 0};
  // Where route_key sends keys. It can belong to any thread, unlike the active window kept in each
  // queue.
  HWND foreground = nullptr;
  // One window at most is tracked at a time. The field is cleared when WM_MOUSELEAVE is posted, so
  // a window must ask again for the next leave.
  HWND mouse_tracked = nullptr;  // TrackMouseEvent(TME_LEAVE)
  // The last button press, for double clicks.
  UINT last_down_message = 0;
  HWND last_down_window = nullptr;
  DWORD last_down_time = 0;
  POINT last_down_point{};
  // A move or sizing drag driven by routed mouse input.
  HWND drag_window = nullptr;
  // This and the next two fields mean something only while drag_window is set.
  LRESULT drag_hit = 0;
  // Pointer position and window rectangle at the start of the drag. Each step is worked out from
  // these two, not from the previous step.
  POINT drag_start{};
  RECT drag_rect{};
  struct hot_key {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
  };
  std::vector<hot_key> hot_keys;
  HWND caret_window = nullptr;
  POINT caret{};
};

// The object is allocated on first use and never deleted, so it stays usable even while static
// destructors run at exit.
input_state& state() {
  static input_state* s = new input_state;
  return *s;
}

bool key_down(int vk) {
  std::lock_guard guard(state().lock);
  return (state().keys[size_t(vk & 0xFF)] & 0x80) != 0;
}

// Takes the state lock once per key, so the caller must not hold it.
WPARAM mouse_key_flags() {
  WPARAM f = 0;
  if (key_down(VK_LBUTTON)) f |= MK_LBUTTON;
  if (key_down(VK_RBUTTON)) f |= MK_RBUTTON;
  if (key_down(VK_MBUTTON)) f |= MK_MBUTTON;
  if (key_down(VK_SHIFT)) f |= MK_SHIFT;
  if (key_down(VK_CONTROL)) f |= MK_CONTROL;
  if (key_down(VK_XBUTTON1)) f |= MK_XBUTTON1;
  if (key_down(VK_XBUTTON2)) f |= MK_XBUTTON2;
  return f;
}

// The window holds its queue weakly; the result is null when either the window or its queue is
// gone.
std::shared_ptr<thread_queue> queue_of(HWND hwnd) {
  auto w = find_window(hwnd);
  return w ? w->queue.lock() : nullptr;
}

// Capture is kept per thread, so every queue is searched and the first live capture window wins,
// whichever thread owns it.
HWND capture_window() {
  for (auto& q : thread_queue::all())
    if (q->capture && IsWindow(q->capture)) return q->capture;
  return nullptr;
}

bool is_button_down(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN;
}

// Input for a window without a queue is dropped.
void push_input(HWND target, input_record record) {
  auto q = queue_of(target);
  if (!q) return;
  record.target = target;
  {
    std::lock_guard guard(q->lock);
    // Tested under the queue's lock, so a record is not added once the queue is marked as ended.
    if (q->ended) return;
    q->input.push_back(std::move(record));
  }
  // Called after the queue's lock is released, so the woken thread does not have to wait for it.
  q->wake();
}

// Only layered windows with their own content can be see-through to the mouse. Points outside the
// surface count as opaque, and the bounds test must come first because it guards the index into
// the pixels.
bool pixel_is_transparent(const window_object& w, POINT client) {
  if (!w.layered_content || client.x < 0 || client.y < 0 || client.x >= w.surface_width ||
      client.y >= w.surface_height)
    return false;
  // Until a surface has been set the whole window lets the mouse through, and the pixels are not
  // read.
  if (w.surface_unset) return true;
  return (w.surface[size_t(client.y) * size_t(w.surface_width) + size_t(client.x)] >> 24) == 0;
}

// Applies a drag step on the window's own thread.
void apply_drag(const input_record& in) {
  // The offset is the full distance from the start of the drag, so skipped moves do no harm and
  // rounding or clamping in one step does not carry over to the next.
  int dx = in.screen.x - in.drag_start.x, dy = in.screen.y - in.drag_start.y;
  RECT r = in.drag_rect;
  LRESULT hit = in.drag_hit;
  if (hit == HTCAPTION) {
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  } else {
    // The min and max keep a dragged edge from crossing the opposite one. With left 100 and right
    // 300, a move of +250 on the left edge stops at 300, giving width 0 for the track limits below
    // to correct.
    if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) r.left = std::min(r.left + dx, r.right);
    if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) r.right = std::max(r.right + dx, r.left);
    if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) r.top = std::min(r.top + dy, r.bottom);
    if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) r.bottom = std::max(r.bottom + dy, r.top);
  }
  if (in.message == WM_MOUSEMOVE) {
    if (hit != HTCAPTION) {
      // Sizing keeps to the window's track limits, moving the dragged edges.
      MINMAXINFO limits = query_min_max(in.target);
      // Clamps the size along one axis by moving one edge and leaving the other in place.
      // Continuing with left and right both 300 and a minimum width of 120, the left edge goes
      // back to 180. std::clamp requires low not to exceed high.
      auto fit = [](LONG& moving, LONG fixed, int low, int high, bool moving_is_low) {
        int size = moving_is_low ? fixed - moving : moving - fixed;
        int clamped = std::clamp(size, low, high);
        moving = moving_is_low ? fixed - clamped : fixed + clamped;
      };
      bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
      bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
      // Both axes are fitted even when only one is dragged. An axis whose low edge is not being
      // dragged keeps that edge and adjusts the right or bottom one.
      if (left) fit(r.left, r.right, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x, true);
      else fit(r.right, r.left, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x, false);
      if (top) fit(r.top, r.bottom, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y, true);
      else fit(r.bottom, r.top, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y, false);
    }
    // The handler gets a pointer to the rectangle and may change it, so this has to come before
    // SetWindowPos applies the result. For a caption drag SWP_NOSIZE means only a changed position
    // takes effect.
    SendMessageW(in.target, hit == HTCAPTION ? WM_MOVING : WM_SIZING, WPARAM(hit), reinterpret_cast<LPARAM>(&r));
    SetWindowPos(in.target, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (hit == HTCAPTION ? SWP_NOSIZE : 0));
  } else if (in.message == WM_LBUTTONUP) {
    // The release does not move the window again; the position from the last move step stands.
    SendMessageW(in.target, WM_EXITSIZEMOVE, 0, 0);
  }
}

}  // namespace

// Returns true when out holds a message to deliver and false when the record was consumed or
// dropped. Handlers run by SendMessageW in here can destroy the target, hence the repeated
// IsWindow tests.
bool cook_input(const input_record& in, MSG& out) {
  auto q = thread_queue::current();
  HWND target = in.target;
  if (!IsWindow(target)) return false;
  out = MSG{target, in.message, in.wparam, in.lparam, in.time, in.screen};
  if (in.drag) {
    apply_drag(in);
    return false;
  }
  if (menu_takes_input(in)) {
    // The pointer left the client area for the menu bar or an open menu.
    if (in.kind == input_record::mouse && in.message == WM_MOUSEMOVE) {
      bool left = false;
      {
        std::lock_guard guard(state().lock);
        // Test and clear happen under one lock, so a tracking request yields a single leave
        // message; the post itself waits until the lock is released.
        left = state().mouse_tracked == target;
        if (left) state().mouse_tracked = nullptr;
      }
      if (left) PostMessageW(target, WM_MOUSELEAVE, 0, 0);
    }
    return false;
  }
  if (in.kind == input_record::key) {
    // The focus is looked up now rather than when the key was routed, so keys already queued
    // follow a focus change. With no live focus window the active window gets them.
    HWND to = q->focus && IsWindow(q->focus) ? q->focus : q->active;
    if (!to || !IsWindow(to)) return false;
    // The modifier state of the moment the key was pressed.
    bool alt = (uintptr_t(in.lparam) & (1u << 29)) != 0, ctrl = in.control;
    UINT m = in.message;
    // Alt without Ctrl, F10, or no focus at all make system keys.
    if ((alt && !ctrl) || in.wparam == WPARAM(VK_F10) || !q->focus)
      m = (m == WM_KEYDOWN) ? WM_SYSKEYDOWN : (m == WM_KEYUP ? WM_SYSKEYUP : m);
    out.hwnd = to;
    out.message = m;
    return true;
  }
  if (in.kind == input_record::wheel) {
    // Disabled windows pass the wheel to an enabled ancestor.
    while (target && !IsWindowEnabled(target)) target = GetAncestor(target, GA_PARENT) == GetDesktopWindow()
                                                                ? nullptr
                                                                : GetParent(target);
    if (!target) return false;
    out.hwnd = target;
    return true;
  }
  POINT client = in.screen;
  ScreenToClient(target, &client);
  // Capture may have been released or moved since the record was queued. Only if the target still
  // holds it are hit testing and the enabled check skipped; otherwise the record is treated like
  // any other mouse input.
  if (in.captured && q->capture == target) {
    // Coordinates may be negative with capture, when the pointer is left of or above the client
    // area. Each is packed into 16 bits, so -5 travels as 0xFFFB and must be read back as signed.
    out.lParam = MAKELPARAM(client.x, client.y);
    return true;
  }
  if (!IsWindowEnabled(target)) return false;
  LRESULT hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(in.screen.x, in.screen.y));
  if (!IsWindow(target) || hit == HTNOWHERE || hit == HTTRANSPARENT || hit == HTERROR) return false;
  if (in.message == WM_MOUSEMOVE || is_button_down(in.message))
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(int(hit), int(in.message)));
  if (!IsWindow(target)) return false;
  if (is_button_down(in.message)) {
    // Clicking an inactive top-level activates it unless it declines.
    auto w = find_window(target);
    auto top = top_level_of(w);
    // The active window is compared by top level, so a click on a child of the active window sends
    // no WM_MOUSEACTIVATE.
    if (top && q->active != top->hwnd() && !(top->ex_style & WS_EX_NOACTIVATE)) {
      LRESULT answer = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->hwnd()),
                                    MAKELPARAM(int(hit), int(in.message)));
      if (answer == MA_ACTIVATE || answer == 2) SetActiveWindow(top->hwnd());
      // An eaten press returns before it is recorded below, so it cannot serve as the first half
      // of a double click.
      if (answer == 2 || answer == 4) return false;  // ...AND EAT
      if (!IsWindow(target)) return false;
    }
    // A second press soon enough and near enough is a double click.
    input_state& s = state();
    std::lock_guard guard(s.lock);
    bool dblclk_class = w && (w->cls->info.style & CS_DBLCLKS);
    if (dblclk_class && s.last_down_message == in.message && s.last_down_window == target &&
        in.time - s.last_down_time <= double_click_ms &&
        std::abs(in.screen.x - s.last_down_point.x) <= double_click_distance &&
        std::abs(in.screen.y - s.last_down_point.y) <= double_click_distance) {
      // Each button's double-click message is its press message plus 2, for example WM_LBUTTONDOWN
      // 0x0201 and WM_LBUTTONDBLCLK 0x0203.
      out.message = in.message + 2;
      // Forgetting the press makes a third quick one start over: presses at 0, 200 and 400 ms give
      // press, double click, press.
      s.last_down_message = 0;
    } else {
      s.last_down_message = in.message;
      s.last_down_window = target;
      s.last_down_time = in.time;
      s.last_down_point = in.screen;
    }
  }
  if (hit == HTCLIENT) {
    out.lParam = MAKELPARAM(client.x, client.y);
    return true;
  }
  // Non-client form: WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, ... with the hit code.
  out.message = out.message - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
  // The hit code takes the low word. For the X buttons the high word still has to say which button
  // it was.
  out.wParam = WPARAM(hit) | (in.message == WM_XBUTTONDOWN || in.message == WM_XBUTTONUP ? in.wparam & 0xFFFF0000u : 0);
  out.lParam = MAKELPARAM(in.screen.x, in.screen.y);
  return true;
}

void set_key_state(int vk, bool down) {
  input_state& s = state();
  std::lock_guard guard(s.lock);
  auto set = [&](int k) {
    uint8_t& v = s.keys[size_t(k & 0xFF)];
    // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
    // Two full strokes take a key through 0x81, 0x01, 0x80 and 0x00.
    if (down && !(v & 0x80)) v ^= 0x01;
    v = uint8_t(down ? (v | 0x80) : (v & ~0x80));
  };
  set(vk);
  // Sided keys also move the generic one.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
}

void reset_input_state() {
  input_state& s = state();
  std::lock_guard guard(s.lock);
  s.keys.fill(0);
  s.cursor = POINT{0, 0};
  s.foreground = nullptr;
  s.mouse_tracked = nullptr;
  // Zero matches no button message, so the other last_down fields need no reset. In the same way,
  // clearing drag_window makes the remaining drag fields irrelevant.
  s.last_down_message = 0;
  s.drag_window = nullptr;
  s.hot_keys.clear();
  s.caret_window = nullptr;
}

POINT cursor_position() {
  std::lock_guard guard(state().lock);
  return state().cursor;
}

void set_cursor_position(POINT p) {
  std::lock_guard guard(state().lock);
  state().cursor = p;
}

// Returns the deepest visible window under a screen point, or null. Both the top-level list and
// each child list are walked from the back, so the last entry counts as topmost. Disabled windows
// are found too; cook_input deals with those.
HWND hit_window(POINT p) {
  std::lock_guard guard(window_lock());
  auto order = top_level_order();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto w = find_window(*it);
    if (!w || !(w->style & WS_VISIBLE) || w->native == 0) continue;
    // Both styles are needed for a window to be passed over entirely; a window that is only
    // layered is judged by its pixels below.
    if ((w->ex_style & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT)) continue;
    if (p.x < w->rect.left || p.x >= w->rect.right || p.y < w->rect.top || p.y >= w->rect.bottom) continue;
    if (pixel_is_transparent(*w, POINT{p.x - w->rect.left, p.y - w->rect.top})) continue;  // alpha 0 takes no mouse input
    // A point on the menu bar band is the top-level's own (no child lies there).
    POINT client{p.x - w->rect.left, p.y - w->rect.top - w->menu_band};
    // The deepest visible child under the point.
    for (int depth = 0; depth < 4096; ++depth) {
      std::shared_ptr<window_object> next;
      for (auto c = w->children.rbegin(); c != w->children.rend() && !next; ++c) {
        auto child = find_window(*c);
        if (child && (child->style & WS_VISIBLE) && client.x >= child->rect.left && client.x < child->rect.right &&
            client.y >= child->rect.top && client.y < child->rect.bottom)
          next = child;
      }
      if (!next) break;
      // Child rectangles are relative to the parent, so the point is moved into the child's space
      // before its own children are searched. A point at (30, 20) inside a child placed at (10, 5)
      // becomes (20, 15).
      client.x -= next->rect.left;
      client.y -= next->rect.top;
      w = next;
    }
    return w->hwnd();
  }
  return nullptr;
}

// The key table is updated before the flags are built, so a press reports its own button as down
// and a release reports it as up.
void route_mouse(UINT message, POINT screen, WPARAM wparam_high, LPARAM extra_info) {
  input_state& s = state();
  if (message == WM_MOUSEMOVE) set_cursor_position(screen);
  switch (message) {
    case WM_LBUTTONDOWN: set_key_state(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set_key_state(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: set_key_state(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set_key_state(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: set_key_state(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set_key_state(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      set_key_state(HIWORD(wparam_high) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, message == WM_XBUTTONDOWN);
      break;
  }
  input_record record;
  record.kind = (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) ? input_record::wheel : input_record::mouse;
  record.message = message;
  record.screen = screen;
  record.time = DWORD(clock_ms());
  record.extra_info = extra_info;
  HWND drag_target = nullptr;
  {
    std::lock_guard guard(s.lock);
    // While a drag runs, moves and the left release go to the dragged window and skip capture, hit
    // testing and leave tracking. Other buttons and the wheel take the normal path.
    if (s.drag_window && (message == WM_MOUSEMOVE || message == WM_LBUTTONUP)) {
      record.drag = true;
      record.drag_hit = s.drag_hit;
      record.drag_start = s.drag_start;
      record.drag_rect = s.drag_rect;
      drag_target = s.drag_window;
      // The drag ends here, but this record keeps the copied drag data, so apply_drag still gets
      // to send WM_EXITSIZEMOVE.
      if (message == WM_LBUTTONUP) s.drag_window = nullptr;
    }
  }
  if (drag_target) {
    push_input(drag_target, std::move(record));
    return;
  }
  record.wparam = mouse_key_flags() | (wparam_high & 0xFFFF0000u);
  HWND target = capture_window();
  // Capture does not apply to the wheel, which goes to the window under the pointer.
  if (target && record.kind == input_record::mouse) {
    record.captured = true;
  } else {
    target = hit_window(screen);
  }
  if (record.kind == input_record::wheel) record.lparam = MAKELPARAM(screen.x, screen.y);
  HWND left = nullptr;
  {
    std::lock_guard guard(s.lock);
    // A null target counts as a different window, so leaving all windows also ends tracking.
    if (s.mouse_tracked && s.mouse_tracked != target) {
      left = s.mouse_tracked;
      s.mouse_tracked = nullptr;
    }
  }
  if (left) PostMessageW(left, WM_MOUSELEAVE, 0, 0);
  if (target) push_input(target, std::move(record));
}

void route_key(int vk, bool down, int scan_code, bool extended, std::u16string_view text) {
  input_state& s = state();
  // Must be read before set_key_state, which overwrites it. It tells a first press from
  // auto-repeat, for MOD_NOREPEAT and for bit 30 of lparam.
  bool was_down = key_down(vk);
  set_key_state(vk, down);
  HWND foreground;
  UINT modifiers = (key_down(VK_MENU) ? MOD_ALT : 0) | (key_down(VK_CONTROL) ? MOD_CONTROL : 0) |
                   (key_down(VK_SHIFT) ? MOD_SHIFT : 0) | (key_down(VK_LWIN) || key_down(VK_RWIN) ? MOD_WIN : 0);
  bool hot = false;
  HWND hot_window = nullptr;
  int hot_id = 0;
  {
    std::lock_guard guard(s.lock);
    foreground = s.foreground;
    for (const auto& h : s.hot_keys) {
      if (down && h.vk == UINT(vk) && (h.modifiers & ~MOD_NOREPEAT) == modifiers &&
          !(was_down && (h.modifiers & MOD_NOREPEAT))) {
        hot = true;
        hot_window = h.hwnd;
        hot_id = h.id;
        break;
      }
    }
  }
  if (hot) {
    // A hot key goes to its window (or the registering thread) instead of the focus.
    PostMessageW(hot_window, WM_HOTKEY, WPARAM(hot_id), MAKELPARAM(int(modifiers), vk));
    return;
  }
  if (!foreground || !IsWindow(foreground)) return;
  input_record record;
  record.kind = input_record::key;
  record.message = down ? WM_KEYDOWN : WM_KEYUP;
  record.wparam = WPARAM(vk);
  // Layout: repeat count 1, scan code in bits 16-23, extended flag 24, Alt 29, previous state 30,
  // release 31. For scan code 0x1E without Alt, a first press is 0x001E0001, a repeat 0x401E0001
  // and the release 0xC01E0001.
  uint32_t lp = 1u | (uint32_t(scan_code & 0xFF) << 16) | (extended ? 1u << 24 : 0) |
                (key_down(VK_MENU) ? 1u << 29 : 0) | ((down ? was_down : true) ? 1u << 30 : 0) |
                (down ? 0 : 1u << 31);
  record.lparam = LPARAM(lp);
  record.time = DWORD(clock_ms());
  record.screen = cursor_position();
  record.control = key_down(VK_CONTROL);
  if (down) record.text = std::u16string(text);
  push_input(foreground, std::move(record));
}

void start_pointer_drag(HWND hwnd, LRESULT hit, POINT screen) {
  auto w = find_window(hwnd);
  // If the button is already up, its release has been routed and nothing would end the drag, so
  // none is started.
  if (!w || !key_down(VK_LBUTTON)) return;
  input_state& s = state();
  std::lock_guard guard(s.lock);
  s.drag_window = hwnd;
  s.drag_hit = hit;
  s.drag_start = screen;
  s.drag_rect = w->rect;
}

bool is_pointer_dragging() {
  std::lock_guard guard(state().lock);
  return state().drag_window != nullptr;
}

void native_window_moved(HWND hwnd, const RECT& r) {
  auto w = find_window(hwnd);
  if (!w) return;
  // The flag is set just for the duration of SetWindowPos, marking the change as one that came
  // from the window system.
  w->native_change = true;
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  w->native_change = false;
}

void native_window_close_request(HWND hwnd) { PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

void native_window_exposed(HWND hwnd, const RECT& r) { present_surface(hwnd, r); }

void native_window_activated(HWND hwnd, bool active) {
  auto w = find_window(hwnd);
  // SetActiveWindow works on the calling thread's queue, so a notice for another thread's window
  // is ignored.
  if (!w || w->thread_id != GetCurrentThreadId()) return;
  if (active)
    SetActiveWindow(hwnd);
  else if (thread_queue::current()->active == hwnd)
    SetActiveWindow(nullptr);
}

void native_connection_lost() {
  for (auto& q : thread_queue::all()) {
    {
      std::lock_guard guard(q->lock);
      // Every thread's queue is told to quit with exit code 1, then woken so that a waiting thread
      // notices.
      q->quit_pending = true;
      q->quit_code = 1;
    }
    q->wake();
  }
}

}  // namespace platform

using namespace platform;

// ---- focus and activation ----

HWND SetActiveWindow(HWND hwnd) {
  // Returns the previously active window, or null if there was none or on failure. A child handle
  // stands for its top-level window.
  auto q = thread_queue::current();
  if (hwnd) {
    auto w = find_window(hwnd);
    if (!w || w->thread_id != q->thread_id) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    hwnd = top_level_of(w)->hwnd();
  }
  HWND old = q->active && IsWindow(q->active) ? q->active : nullptr;
  if (old == hwnd) return old;
  if (old) {
    // The old window hears of its deactivation before the queue's active field changes, so a
    // handler calling GetActiveWindow still sees itself.
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  q->active = hwnd;
  {
    std::lock_guard guard(state().lock);
    state().foreground = hwnd;
  }
  if (!hwnd) {
    // WM_ACTIVATEAPP goes out only when the thread goes from some active window to none, or the
    // reverse further down, not on a switch between two of its windows.
    if (old) SendMessageW(old, WM_ACTIVATEAPP, FALSE, 0);
    if (q->focus) SetFocus(nullptr);
    return old;
  }
  raise_top_level(hwnd);
  if (auto w = find_window(hwnd); w && w->native) backend().raise(*w);
  if (!old) SendMessageW(hwnd, WM_ACTIVATEAPP, TRUE, 0);
  SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
  SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  // Focus left in the window just deactivated goes away with it.
  if (q->focus && q->focus != hwnd && !IsChild(hwnd, q->focus)) SetFocus(nullptr);
  return old;
}

HWND GetActiveWindow() {
  auto q = thread_queue::current();
  return IsWindow(q->active) ? q->active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  auto w = find_window(hwnd);
  if (!w) return FALSE;
  if (w->thread_id == GetCurrentThreadId()) {
    SetActiveWindow(hwnd);
  } else {
    // For another thread's window only the keyboard target changes; no activation messages are
    // sent from here.
    std::lock_guard guard(state().lock);
    state().foreground = hwnd;
  }
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard guard(state().lock);
  return IsWindow(state().foreground) ? state().foreground : nullptr;
}

HWND SetFocus(HWND hwnd) {
  auto q = thread_queue::current();
  HWND old = q->focus && IsWindow(q->focus) ? q->focus : nullptr;
  if (hwnd) {
    auto w = find_window(hwnd);
    if (!w || w->thread_id != q->thread_id) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (!IsWindowEnabled(hwnd)) return nullptr;
    HWND top = top_level_of(w)->hwnd();
    if (q->active != top) {
      // Activation runs handlers that can destroy hwnd or move the focus, so both are looked up
      // again afterwards. The two functions cannot recurse endlessly, since SetActiveWindow only
      // ever calls SetFocus with null.
      SetActiveWindow(top);
      if (!IsWindow(hwnd)) return nullptr;
      old = q->focus && IsWindow(q->focus) ? q->focus : nullptr;
    }
  }
  if (old == hwnd) return old;
  q->focus = hwnd;
  if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have destroyed the window or set the focus elsewhere; in that
  // case WM_SETFOCUS would be out of date and is skipped.
  if (hwnd && IsWindow(hwnd) && q->focus == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto q = thread_queue::current();
  return IsWindow(q->focus) ? q->focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
  auto q = thread_queue::current();
  HWND old = IsWindow(q->capture) ? q->capture : nullptr;
  if (!IsWindow(hwnd)) return old;
  // Stored before WM_CAPTURECHANGED is sent, so the window losing capture already sees the new
  // owner in GetCapture.
  q->capture = hwnd;
  if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  auto q = thread_queue::current();
  HWND old = IsWindow(q->capture) ? q->capture : nullptr;
  q->capture = nullptr;
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  auto q = thread_queue::current();
  return IsWindow(q->capture) ? q->capture : nullptr;
}

// ---- key state, cursor ----

int16_t GetKeyState(int vk) {
  std::lock_guard guard(state().lock);
  uint8_t v = state().keys[size_t(vk & 0xFF)];
  // The down bit lands in the sign bit, so a held key reads as negative. A table value of 0x81
  // gives 0x8001.
  return int16_t(((v & 0x80) ? 0x8000 : 0) | (v & 0x01));
}

int16_t GetAsyncKeyState(int vk) {
  std::lock_guard guard(state().lock);
  return int16_t((state().keys[size_t(vk & 0xFF)] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* out) {
  if (!out) return FALSE;
  std::lock_guard guard(state().lock);
  // Writes 256 bytes, so the caller's buffer must be at least that large.
  std::copy(state().keys.begin(), state().keys.end(), out);
  return TRUE;
}

BOOL GetCursorPos(POINT* out) {
  if (!out) return FALSE;
  *out = cursor_position();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  set_cursor_position(POINT{x, y});
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto q = thread_queue::current();
  HCURSOR old = q->cursor;
  q->cursor = cursor;
  auto icon = find_as<icon_object>(cursor);
  if (HWND under = hit_window(cursor_position())) {
    auto top = top_level_of(find_window(under));
    // The backend is called only when the shape changes, and only for a window of the calling
    // thread. An id of -1 stands for a null cursor or a handle that is not an icon object.
    if (top && top->native && top->thread_id == q->thread_id && top->cursor_id != (icon ? icon->system_id : -1)) {
      top->cursor_id = icon ? icon->system_id : -1;
      backend().set_cursor(*top, top->cursor_id);
    }
  }
  return old;
}

HCURSOR GetCursor() { return thread_queue::current()->cursor; }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Values below 0x10000 are integer ids passed in the pointer, so only larger ones may be read as
  // a string.
  if (instance && id >= 0x10000) {
    // The engine module's drag cursors stand for the window system's own.
    std::u16string_view n(name);
    if (n == u"DRAG-COPY") return system_cursor(drag_copy_cursor_id);
    if (n == u"DRAG-MOVE") return system_cursor(drag_move_cursor_id);
  }
  if (instance || id >= 0x10000) {
    // FIXME: cursors from module resources are not supported yet.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return system_cursor(int(id));
}

HCURSOR LoadCursorFromFileA(LPCSTR path) {
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Cursor files are small: a 256 x 256 cursor with its headers fits well
  // under this, and a longer file is refused rather than read whole.
  constexpr size_t max_cursor_file = 4u << 20;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  // Reading stops once the limit has been passed, so the buffer holds at most one chunk more than
  // the limit and the size test below can tell that the file was too long.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= max_cursor_file)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  // A CUR file: reserved 0, type 2, at least one image.
  if (bytes.size() > max_cursor_file || bytes.size() < 6 || bytes[0] || bytes[1] || bytes[2] != 2 || bytes[3] ||
      (!bytes[4] && !bytes[5])) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  decoded_image image;
  if (!decode_system_image(bytes.data(), bytes.size(), 1024 * 1024, image)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return make_icon(image.width, image.height, image.pixels.data(), false, image.hotspot_x, image.hotspot_y);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (instance || id != 32512) {
    // FIXME: icons from module resources are not supported yet.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return system_cursor(-int(id));  // negative ids name system icons
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  std::lock_guard guard(state().lock);
  // Cancel is tested first, so it wins when both flags are given, and it has no effect unless the
  // caller's window is the tracked one.
  if (track->dwFlags & TME_CANCEL) {
    if (state().mouse_tracked == track->hwndTrack) state().mouse_tracked = nullptr;
  } else if (track->dwFlags & TME_LEAVE) {
    state().mouse_tracked = track->hwndTrack;
  }
  return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT map_type) {
  struct pair {
    UINT vk, scan;
  };
  static constexpr pair table[] = {{VK_ESCAPE, 0x01}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F},     {VK_RETURN, 0x1C},
                                   {VK_LCONTROL, 0x1D}, {VK_LSHIFT, 0x2A}, {VK_RSHIFT, 0x36}, {VK_LMENU, 0x38},
                                   {VK_SPACE, 0x39},  {VK_CAPITAL, 0x3A}, {VK_F1, 0x3B},      {VK_NUMLOCK, 0x45},
                                   {VK_SCROLL, 0x46}, {VK_LWIN, 0x5B}};
  // Letters and digits by their place on the standard keyboard.
  static constexpr struct {
    const char* keys;
    // Keys in a row have consecutive scan codes, so a key's code is the row's first plus its
    // index: E is third in the row starting at 0x10, giving 0x12.
    UINT first_scan;
  } rows[] = {{"1234567890", 0x02}, {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
  switch (map_type) {
    case MAPVK_VK_TO_CHAR:
      if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return code;
      if (code == VK_SPACE) return ' ';
      return 0;
    case MAPVK_VK_TO_VSC:
      for (const auto& row : rows)
        for (UINT i = 0; row.keys[i]; ++i)
          if (UINT(row.keys[i]) == code) return row.first_scan + i;
      // The table lists sided keys only, so the generic modifiers are looked up as their left
      // versions.
      if (code == VK_SHIFT) code = VK_LSHIFT;
      if (code == VK_CONTROL) code = VK_LCONTROL;
      if (code == VK_MENU) code = VK_LMENU;
      for (const auto& p : table)
        if (p.vk == code) return p.scan;
      return 0;
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX:
      for (const auto& row : rows)
        for (UINT i = 0; row.keys[i]; ++i)
          if (row.first_scan + i == (code & 0xFF)) return UINT(row.keys[i]);
      for (const auto& p : table)
        if (p.scan == (code & 0xFF)) {
          // Only the EX form tells the sides apart: scan code 0x36 gives VK_RSHIFT here and
          // VK_SHIFT below.
          if (map_type == MAPVK_VSC_TO_VK_EX) return p.vk;
          if (p.vk == VK_LSHIFT || p.vk == VK_RSHIFT) return VK_SHIFT;
          if (p.vk == VK_LCONTROL) return VK_CONTROL;
          if (p.vk == VK_LMENU) return VK_MENU;
          return p.vk;
        }
      return 0;
  }
  return 0;
}

void* GetKeyboardLayout(DWORD) { return reinterpret_cast<void*>(uintptr_t(0x04090409)); }

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  std::lock_guard guard(state().lock);
  // A combination may be registered once, whatever its MOD_NOREPEAT flag, because route_key stops
  // at the first match. A window and id pair must be unique as well, since UnregisterHotKey finds
  // entries by it.
  for (const auto& h : state().hot_keys)
    if ((h.vk == vk && (h.modifiers & ~MOD_NOREPEAT) == (modifiers & ~MOD_NOREPEAT)) || (h.hwnd == hwnd && h.id == id))
      return FALSE;  // already taken
  state().hot_keys.push_back({hwnd, id, modifiers, vk});
  backend().grab_hot_key(vk, modifiers, true);
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  std::lock_guard guard(state().lock);
  auto& keys = state().hot_keys;
  // The grabs are released before the entries are erased, as the key and modifiers are known only
  // from the entries.
  for (const auto& h : keys)
    if (h.hwnd == hwnd && h.id == id) backend().grab_hot_key(h.vk, h.modifiers, false);
  auto n = keys.size();
  std::erase_if(keys, [&](const auto& h) { return h.hwnd == hwnd && h.id == id; });
  return keys.size() != n ? TRUE : FALSE;
}

UINT GetDoubleClickTime() { return double_click_ms; }

BOOL CreateCaret(HWND hwnd, HBITMAP, int, int) {
  if (!IsWindow(hwnd)) return FALSE;
  std::lock_guard guard(state().lock);
  // One caret serves the whole process; a new one takes over from any earlier window. The bitmap
  // and size arguments are not used.
  state().caret_window = hwnd;
  return TRUE;
}

BOOL DestroyCaret() {
  std::lock_guard guard(state().lock);
  bool had = state().caret_window != nullptr;
  state().caret_window = nullptr;
  return had ? TRUE : FALSE;
}

BOOL SetCaretPos(int x, int y) {
  std::lock_guard guard(state().lock);
  // A position can be set only while a caret exists, whereas GetCaretPos returns the last stored
  // one either way.
  if (!state().caret_window) return FALSE;
  state().caret = POINT{x, y};
  return TRUE;
}

BOOL GetCaretPos(POINT* out) {
  if (!out) return FALSE;
  std::lock_guard guard(state().lock);
  *out = state().caret;
  return TRUE;
}

void NotifyWinEvent(DWORD event, HWND hwnd, LONG object_id, LONG child_id) {
  // The object id fills the upper 32 bits and the child id the lower, which needs a 64-bit
  // uintptr_t. Going through uint32_t stops a negative child id from spreading ones over the
  // object id.
  record_call("NotifyWinEvent", event, reinterpret_cast<uintptr_t>(hwnd),
              (uintptr_t(uint32_t(object_id)) << 32) | uint32_t(child_id));
}
