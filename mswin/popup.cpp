// Popup windows: their two classes, creation and closing for a view, the
// window procedure, and the thread's message hook that closes popups on
// clicks elsewhere and hands mouse input over popups to the owner view.

#include "mswin/popup.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/view/accessible.h"
#include "html/view/view_table.h"
#include "mswin/window.h"
#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/oleacc.h"
#include "platform/ole32.h"
#include "platform/uiautomation.h"
#include "tool/format.h"
#include "tool/system_info.h"

namespace mswin {

namespace {

std::atomic<bool> classes_registered{false};
// True while a popup is inside a menu loop. window::close_popup_of refuses to close anything
// during that time.
std::atomic<bool> menu_loop{false};
// The foreground window when the latest popup was opened, shared by the whole process. The watch
// timer compares against it to notice that the user went to another window.
std::atomic<HWND> foreground_at_creation{nullptr};
// One hook per thread, since a WH_GETMESSAGE hook installed this way sees only its own thread's
// queue.
thread_local HHOOK popup_hook = nullptr;

constexpr LONG objid_client = -4;

LPARAM pack_point(POINT p) { return LPARAM((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)); }
// The halves are sign-extended, because screen points left of or above the primary monitor are
// negative: 0xFFF6 must come back as -10, not 65526.
POINT unpack_point(LPARAM l) { return POINT{int16_t(uint16_t(l & 0xFFFF)), int16_t(uint16_t((l >> 16) & 0xFFFF))}; }

// The object a popup window keeps in its user data, held for the caller.
tool::handle<popup> popup_of(HWND hwnd) {
  // User data is empty until open_popup fills it and again after detach_from_owner, so the result
  // can be null.
  return tool::handle<popup>(reinterpret_cast<popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

// Outline and shadow room around the element's border box: how far its
// window reaches past the box on each side (left, top, right, bottom).
gool::rect window_insets(html::element* el, html::view* v) {
  // With a border box from 10 to 110 and an ink box from 4 to 122, the left inset is 6 and the
  // right one 12.
  const gool::rect bb = el->border_box(v, html::element::space_self), ink = el->ink_box(v);
  return gool::rect(bb.left - ink.left, bb.top - ink.top, ink.right - bb.right, ink.bottom - bb.bottom);
}

// The view's popup windows that have a native window (child windows never
// count), newest last.
tool::array<tool::handle<popup>> native_popups(html::view* v) {
  // Returns a snapshot that holds its popups, so callers can close windows while going through it,
  // without the lock and without the list changing under them.
  tool::array<tool::handle<popup>> out;
  tool::cs_guard g(v->pump_lock);
  for (const auto& w : v->popup_windows)
    if (auto* p = dynamic_cast<popup*>(w.ptr()); p && p->get_window_type() != html::iwindow::CHILD && p->handle())
      out.push(tool::handle<popup>(p));
  return out;
}

tool::handle<popup> find_native(const tool::array<tool::handle<popup>>& list, HWND h) {
  // A null handle matches nothing.
  for (const auto& p : list)
    if (h && p->handle() == h) return p;
  return nullptr;
}

// A message addressed to a popup goes to the view's window with its point
// mapped there; one already addressed to the view's window is left alone.
bool retarget(MSG* msg, HWND view_window) {
  if (msg->hwnd == view_window) return false;
  POINT p = unpack_point(msg->lParam);
  MapWindowPoints(msg->hwnd, view_window, &p, 1);
  msg->lParam = pack_point(p);
  msg->hwnd = view_window;
  return true;
}

void close_for_owner(popup& p) {
  html::element* owner = p.owner_element();
  if (!owner) return;
  if (html::view* v = owner->get_view()) (void)v->close_popup_of(owner, false);
}

// Acts only on messages being removed from the queue, so one that is first peeked at and then
// fetched is not handled twice. The message is changed in place, and the thread then dispatches it
// with its new window and point. The first view that redirects it ends the search.
LRESULT hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code >= 0 && wparam == PM_REMOVE && popup_hook && lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    // The views are taken under the views lock and offered the message
    // outside it: closing a popup runs document code that may register or
    // destroy windows. Only this thread's windows see this thread's input.
    tool::array<tool::handle<html::view>> views;
    {
      tool::cs_guard guard(html::views_lock());
      const auto& items = html::view_table().values();
      for (int32_t i = items.length() - 1; i >= 0; --i)
        if (items[i] && items[i]->get_hwnd() &&
            GetWindowThreadProcessId(reinterpret_cast<HWND>(items[i]->get_hwnd()), nullptr) == GetCurrentThreadId())
          views.push(items[i]);
    }
    for (const auto& v : views)
      if (popup::filter_message(v.ptr(), msg)) return 1;
  }
  return CallNextHookEx(popup_hook, code, wparam, lparam);
}

}  // namespace

// ---- classes and process state ----

bool popup::register_classes(bool do_register) {
  if (!do_register) return true;
  // Only the first call registers; the exchange also settles a race between threads.
  if (classes_registered.exchange(true)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  // Drop shadows arrived with the system version after code 274.
  if (tool::os_version_code() > 274) wc.style |= CS_DROPSHADOW;
  wc.lpfnWndProc = &popup::wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = popup_class_name;
  bool ok = RegisterClassExW(&wc) != 0;
  // The transparent class has no drop shadow and no background brush, because its windows supply
  // their own alpha and a filled background would show through.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  wc.lpszClassName = transparent_popup_class_name;
  // The registration stands left of `&&` so that the second class is still tried when the first
  // one failed.
  ok = RegisterClassExW(&wc) != 0 && ok;
  return ok;
}

bool popup::in_menu_loop() { return menu_loop.load(); }
HWND popup::remembered_foreground() { return foreground_at_creation.load(); }
void popup::remember_foreground(HWND h) { foreground_at_creation.store(h); }

// True only if the element surely covers its whole window: full opacity, an opaque literal
// background, square corners, and no outline or shadow reaching past the box. In any other case, a
// missing style included, the popup gets the transparent class and a layered window.
bool popup::is_opaque_style(const html::style* s) {
  if (!s) return false;
  const html::rect_style& box = s->box;
  if (box.opacity != html::opacity_unset && box.opacity != html::opacity_inherit && box.opacity < 255) return false;
  // A literal colour whose transparency byte is 0 is fully opaque.
  const html::color_value& bg = box.background_color;
  if (!bg.is_literal() || (bg.word >> 24) != 0) return false;
  for (const html::length_spec& r : box.border_radius)
    if (r.is_set() && r.value != 0) return false;
  if (box.outline_style != html::style_unset || box.box_shadow) return false;
  return true;
}

// ---- the hook ----

bool popup::has_hook() { return popup_hook != nullptr; }

// Can be called for each popup; the thread's existing hook is kept.
void popup::install_hook() {
  if (popup_hook) return;
  popup_hook = SetWindowsHookExW(WH_GETMESSAGE, &hook_proc, nullptr, GetCurrentThreadId());
}

void popup::remove_hook_if_idle() {
  if (!popup_hook) return;
  {
    tool::cs_guard guard(html::views_lock());
    // A live view on any thread keeps this thread's hook in place.
    for (const auto& v : html::view_table().values())
      if (v) return;
  }
  (void)UnhookWindowsHookEx(popup_hook);
  popup_hook = nullptr;
}

// True means the message was redirected to the view's window. False leaves it addressed as it was,
// though popups may have been closed on the way.
bool popup::filter_message(html::view* v, MSG* msg) {
  if (!v || !msg) return false;
  tool::array<tool::handle<popup>> popups = native_popups(v);
  if (popups.length() == 0) return false;
  HWND view_window = reinterpret_cast<HWND>(v->get_hwnd());
  // The view's window is gone, so its popups have nothing left to belong to.
  if (!IsWindow(view_window)) {
    (void)v->close_root_popup();
    return false;
  }
  switch (msg->message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCXBUTTONDOWN:
      // Non-client messages carry screen coordinates, so the point can be used without conversion.
      // Pressing a title bar or frame closes the popups, and the press still reaches its window.
      if (!find_native(popups, WindowFromPoint(unpack_point(msg->lParam)))) (void)v->close_root_popup();
      return false;
    // Moves, releases and double clicks over a popup are handed to the view; elsewhere they pass
    // untouched and close nothing.
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONUP:
      return find_native(popups, msg->hwnd) && retarget(msg, view_window);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      // Still a client point of the message's window here; it becomes a screen point only after
      // ClientToScreen below.
      POINT screen = unpack_point(msg->lParam);
      // A right-to-left view's client x runs from the right edge.
      if (auto* w = dynamic_cast<window*>(v); w && msg->hwnd == view_window) screen.x = w->mirror_x(screen.x);
      ClientToScreen(msg->hwnd, &screen);
      tool::handle<popup> hit = find_native(popups, WindowFromPoint(screen));
      // A press outside the popups closes them from the root and then goes on to the window it was
      // meant for.
      if (!hit) {
        (void)v->close_root_popup();
        return false;
      }
      const int32_t type = hit->get_window_type();
      // Popup windows do not activate on a click, so a press on a tool window has to bring the
      // view forward here.
      if (type == html::iwindow::TOOL &&
          (GetWindowThreadProcessId(view_window, nullptr) != GetCurrentThreadId() || !v->is_active()))
        (void)SetForegroundWindow(view_window);
      if (html::element* owner = hit->owner_element()) {
        // Closing popups can run document code that drops the element, so it is held during the
        // call.
        tool::handle<html::element> hold(owner);
        v->close_popups_of(owner);
      }
      // Raises the clicked window in two places: in the view's list, whose last entry is the
      // newest, and in the system's stacking order. With popups A, B, C, a click on A leaves B, C,
      // A.
      if ((type == html::iwindow::POPUP || type == html::iwindow::TOOL) && hit->placement_mode > 2) {
        {
          tool::cs_guard g(v->pump_lock);
          for (int32_t i = 0; i < v->popup_windows.length(); ++i)
            if (v->popup_windows[i].ptr() == hit.ptr()) {
              v->popup_windows.remove(i);
              v->popup_windows.push(tool::handle<html::iwindow>(hit.ptr()));
              break;
            }
        }
        // Called after the lock is released, because it can send messages straight into the window
        // procedure.
        SetWindowPos(hit->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      }
      // Closing other popups may have closed the clicked one's window.
      return IsWindow(msg->hwnd) && retarget(msg, view_window);
    }
    case WM_MOUSEWHEEL:
      // The point is on the screen already.
      if (!find_native(popups, msg->hwnd)) return false;
      msg->hwnd = view_window;
      return true;
    default: return false;
  }
}

// ---- the window object ----

window* popup::owner_window() const {
  // Null when the owner element is gone, has no view, or its view is not a native window.
  html::element* el = owner_element();
  return el ? dynamic_cast<window*>(el->get_view()) : nullptr;
}

void popup::invalidate_all() {
  const size s = client_size();
  invalidate(rect(0, 0, s.width, s.height));
}

void popup::do_invalidate(rect area) {
  if (!hwnd_) return;
  RECT r{area.left, area.top, area.right, area.bottom};
  // An empty area invalidates the whole client area, not nothing.
  InvalidateRect(hwnd_, area.is_empty() ? nullptr : &r, FALSE);
}

void popup::update_window() {
  if (hwnd_) UpdateWindow(hwnd_);
}

void popup::set_window_rect(gool::rect r) {
  // The rectangle is recorded before the move, as MoveWindow sends WM_MOVE and WM_SIZE before it
  // returns.
  html::popup::set_window_rect(r);
  if (hwnd_) MoveWindow(hwnd_, r.left, r.top, r.width(), r.height(), TRUE);
}

// Copies the system's rectangle back after a move or resize. It calls the base version by name,
// because the override would move the window again from inside its own move message.
void popup::sync_rect() {
  RECT r{};
  if (hwnd_ && GetWindowRect(hwnd_, &r)) html::popup::set_window_rect(gool::rect(r.left, r.top, r.right, r.bottom));
}

bool popup::is_window_shown() const { return shown && hwnd_ && IsWindowVisible(hwnd_); }

// DestroyWindow sends WM_DESTROY before it returns, so detach_from_owner has already run and
// cleared hwnd_ by then.
void popup::destroy_window() {
  shown = false;
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool popup::perform_move() {
  if (!hwnd_) return false;
  replacement_state = 2;
  in_replacement = true;
  hit_code = html::HIT_CAPTION;
  ReleaseCapture();
  // Starts the system's own move loop and returns only when the drag ends, so the replacement
  // state set above covers the whole drag. The capture is released first, or the loop would not
  // get the mouse.
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  replacement_state = 0;
  in_replacement = false;
  return true;
}

// Runs on WM_DESTROY and undoes what open_popup set up: the view is told, the window forgets the
// object, and the window's reference is given up.
void popup::detach_from_owner() {
  // The release at the end may drop the last other reference, so the object is held until this
  // method returns.
  tool::handle<popup> hold(this);
  if (html::element* el = owner_element())
    if (html::view* v = el->get_view()) {
      tool::cs_guard g(v->pump_lock);
      (void)v->on_popup_closed(this);
    }
  // Messages that arrive after WM_DESTROY, such as WM_NCDESTROY, then find no object and get
  // default handling.
  if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  shown = false;
  owner = nullptr;
  hwnd_ = nullptr;
  // The reference the window held.
  release();
}

void popup::on_paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc) {
    // The document mirrors its own right-to-left content.
    if (DWORD(GetWindowLongW(hwnd_, GWL_EXSTYLE)) & WS_EX_LAYOUTRTL) SetLayout(dc, 0);
    paint(dc, gool::rect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
  }
  // Called even without a device context, to pair with BeginPaint.
  EndPaint(hwnd_, &ps);
}

namespace {

// The element's position in the window's pixels: its view position moved
// so that the window's corner is 0, 0.
gool::point position_in_window(popup& p, window* w, html::element* el) {
  // An element at 40 in a view whose origin is 300 on the screen, in a window whose corner is at
  // 330, is drawn at 40 + 300 - 330 = 10. That leaves room for a shadow or outline on its left.
  const gool::point origin = w->screen_origin(), at = el->view_pos(w), corner = p.window_pos();
  return gool::point(at.x + origin.x - corner.x, at.y + origin.y - corner.y);
}

void paint_into(window* w, gool::graphics* g, html::element* el, gool::point pos) {
  html::begin_paint_frame(w, g, el);
  html::paint_element(w, g, *el, pos, true);
}

}  // namespace

void popup::render_to_dc(HDC dc, gool::rect area) {
  html::element* el = owner_element();
  window* w = owner_window();
  if (!el || !w) return;
  tool::handle<html::element> hold(el);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const gool::size sz(client.right, client.bottom);
  const gool::point pos = position_in_window(*this, w, el);
  const bool opaque = is_opaque_style(el->used_style_of(w));
  // An opaque popup is drawn over white. Others start from fully transparent pixels, so that
  // rounded corners and shadows keep their own alpha.
  w->render_into_dc(dc, sz, area, opaque ? gool::argb(255, 255, 255, 255) : gool::argb(0, 0, 0, 0), [&] {
    if (gool::graphics* g = w->get_graphics()) paint_into(w, g, el, pos);
  });
}

// Draws into the caller's graphics instead of a device context. False means there was nothing to
// draw with: no owner, no native view, or no graphics.
bool popup::draw_element(gool::graphics* g) {
  html::element* el = owner_element();
  window* w = owner_window();
  if (!el || !w || !g) return false;
  tool::handle<html::element> hold(el);
  const gool::point pos = position_in_window(*this, w, el);
  w->render_with(g, [&] { paint_into(w, g, el, pos); });
  return true;
}

// ---- the window procedure ----

LRESULT popup::wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Held for the whole message, so the popup outlives a handler that closes it. Messages sent
  // while the window is being created find no object yet and get default handling.
  tool::handle<popup> p = popup_of(hwnd);
  html::element* el = p ? p->owner_element() : nullptr;
  if (!el) return DefWindowProcW(hwnd, message, wparam, lparam);
  tool::handle<html::element> hold(el);
  html::view* v = el->get_view();
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (!info || !v) return 0;
      const gool::rect in = window_insets(el, v);
      // Element sizes are for the border box, while the system wants window sizes. A minimum width
      // of 100 with insets of 6 and 12 gives 118.
      const int32_t dx = in.left + in.right, dy = in.top + in.bottom;
      info->ptMinTrackSize = POINT{el->min_width(v, 0) + dx, el->min_height(v, 0) + dy};
      const int32_t mw = el->max_width(v, 0), mh = el->max_height(v, 0);
      // 0x7FFFFFFF means no limit; adding the insets to it would overflow into a negative size.
      info->ptMaxTrackSize = POINT{mw < 0x7FFFFFFF ? mw + dx : mw, mh < 0x7FFFFFFF ? mh + dy : mh};
      return 0;
    }
    case WM_PAINT: p->on_paint(); return 0;
    case WM_DESTROY: p->detach_from_owner(); return 0;
    case WM_MOVE:
      // The stored rectangle is refreshed first, so that on_moved sees the new position.
      p->sync_rect();
      p->on_moved();
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_SIZE:
      p->sync_rect();
      p->on_sized();
      return DefWindowProcW(hwnd, message, wparam, lparam);
    // Default handling would give the popup the keyboard focus, which belongs with the view.
    case WM_ACTIVATE: return 0;
    // Reports the background as erased, which avoids a flash before painting.
    case WM_ERASEBKGND: return 1;
    case WM_ACTIVATEAPP:
      // Zero means the application is losing activation. Tool windows stay open.
      if (wparam == 0 && !p->is_tool_window()) close_for_owner(*p);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return DefWindowProcW(hwnd, message, wparam, lparam);
      if (v) v->recheck_hover(true);
      return 1;
    // The click is still delivered, but activation stays where it was.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_GETOBJECT: {
      // UI Automation and the older accessibility interface share this message and are told apart
      // by the object id.
      if (LONG(lparam) == UiaRootObjectId) return return_uia_root(hwnd, wparam, lparam, el);
      if (LONG(lparam) != objid_client) return DefWindowProcW(hwnd, message, wparam, lparam);
      html::accessible* object = html::accessible::create(el);
      LRESULT result = LresultFromObject(IID_IAccessible, wparam, object);
      // LresultFromObject takes its own reference, so the one from create is given back here.
      object->Release();
      return result;
    }
    case WM_NCHITTEST: {
      POINT at = unpack_point(lparam);
      // The point arrives in screen coordinates, but hit_test works in the window's. A result of 0
      // leaves the decision to the system.
      MapWindowPoints(nullptr, hwnd, &at, 1);
      const int32_t code = v ? p->hit_test(v, gool::point(at.x, at.y)) : 0;
      return code ? LRESULT(code) : DefWindowProcW(hwnd, message, wparam, lparam);
    }
    case WM_TIMER:
      if (wparam != foreground_watch_timer) return DefWindowProcW(hwnd, message, wparam, lparam);
      {
        HWND now = GetForegroundWindow();
        HWND view_window = v ? reinterpret_cast<HWND>(v->get_hwnd()) : nullptr;
        // Closes the popup once the foreground is neither the window remembered at opening nor the
        // view's own, which catches switches that send this window no message.
        if (now != remembered_foreground() && now != view_window && !p->is_tool_window()) close_for_owner(*p);
      }
      return 0;
    // For a popup window GetParent returns its owner, so wheel input goes to the view or to the
    // popup this one was opened from.
    case WM_MOUSEWHEEL: SendMessageW(GetParent(hwnd), message, wparam, lparam); return 0;
    case WM_ENTERMENULOOP: menu_loop = true; return 0;
    case WM_EXITMENULOOP: menu_loop = false; return 0;
    case WM_ENTERSIZEMOVE: p->on_replacement_start(); return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_EXITSIZEMOVE: p->on_replacement_end(); return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_PRINTCLIENT: {
      RECT r{};
      GetClientRect(hwnd, &r);
      p->render_to_dc(reinterpret_cast<HDC>(wparam), gool::rect(r.left, r.top, r.right, r.bottom));
      return 0;
    }
    default: break;
  }
  // The message number may be 0, which is also WM_NULL; the second test keeps that from being
  // taken for a query. The caller receives a plain pointer, with no reference added.
  if (message == whois_message() && message) {
    if (lparam) *reinterpret_cast<html::element**>(lparam) = el;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- the view's side ----

tool::handle<html::iwindow> window::create_popup_window(html::element* p, html::element* anchor,
                                                         std::function<gool::rect()> placer, int32_t flags) {
  // A view without a native window keeps headless popups.
  if (!hwnd) return html::view::create_popup_window(p, anchor, std::move(placer), flags);
  return open_popup(p, anchor, html::iwindow::POPUP, std::move(placer), flags);
}

// Creates the hidden window, fills in the popup object, links the two, then places and shows the
// window. The order matters: from the moment they are linked, the window procedure relies on the
// owner and the other fields.
tool::handle<html::iwindow> window::open_popup(html::element* p, html::element* anchor, int32_t type,
                                               std::function<gool::rect()> placer, int32_t mode) {
  if (!p) return nullptr;
  (void)popup::register_classes(true);
  const bool opaque = popup::is_opaque_style(p->used_style_of(this));
  DWORD ex_style = WS_EX_NOACTIVATE;
  if (type == html::iwindow::POPUP || mode == 4) ex_style |= WS_EX_TOPMOST;
  // A popup anchored in another popup is owned by that one's window, so it stays above it and is
  // destroyed along with it.
  HWND owner_hwnd = handle();
  if (anchor)
    if (auto* own = dynamic_cast<popup*>(anchor->owned_window(this)); own && own->handle()) owner_hwnd = own->handle();
  // Recorded before the window exists, so that the watch timer has a value to compare with.
  popup::remember_foreground(GetForegroundWindow());
  // The size is a placeholder; the window is not visible until it has been placed below.
  HWND h = CreateWindowExW(ex_style, opaque ? popup_class_name : transparent_popup_class_name, u"", WS_POPUP, 0, 0,
                           100, 60, owner_hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!h) {
    tool::debug_printf(0, 2, "unable to create popup window.\n");
    return nullptr;
  }
  SetTimer(h, foreground_watch_timer, foreground_watch_ms, nullptr);
  tool::handle<popup> w = create_popup();
  if (!w) return nullptr;  // the window stays without an object
  w->set_hwnd(h);
  w->placement_mode = mode;
  w->set_window_type(type);
  w->owner = p;
  w->anchor_element = anchor;
  w->parent = anchor;
  w->flags = mode;
  w->placer = std::move(placer);
  {
    tool::cs_guard g(pump_lock);
    popup_windows.push(tool::handle<html::iwindow>(w.ptr()));
  }
  // The window holds one reference until WM_DESTROY.
  w->add_ref();
  // From here on messages reach the popup object.
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.ptr()));
  gool::rect r = w->placer ? w->placer() : gool::rect(0, 0, 100, 60);
  if (opaque) {
    if (get_window_corners() != 1) set_hwnd_corners(h, 2);
  } else {
    w->set_layered(1);
    SetWindowLongW(h, GWL_EXSTYLE, LONG(DWORD(GetWindowLongW(h, GWL_EXSTYLE)) | WS_EX_LAYERED));
  }
  // The placer's rectangle is the element's window box on the screen.
  const gool::rect box(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
  // Only records the rectangle; the window itself is moved once, by the next call.
  w->html::popup::set_window_rect(box);
  MoveWindow(h, box.left, box.top, box.width(), box.height(), FALSE);
  popup::install_hook();
  // Keeps the view active, so the keyboard stays with it while the popup is open.
  if (type != html::iwindow::TYPE_1) SetActiveWindow(handle());
  update_windowed_children();
  w->shown = true;
  ShowWindow(h, SW_SHOWNOACTIVATE);
  if (!opaque) InvalidateRect(h, nullptr, TRUE);
  // Paints now instead of waiting for the message queue to run empty.
  UpdateWindow(h);
  return tool::handle<html::iwindow>(w.ptr());
}

tool::handle<popup> window::create_popup() { return popup::create(); }

// False when nothing was closed by this call, which includes any request made during a menu loop.
bool window::close_popup_of(html::element* el, bool keep_parent) {
  if (popup::in_menu_loop() || !el) return false;
  tool::handle<html::element> hold(el);
  tool::handle<html::iwindow> found(el->owned_window(this));
  if (!found) return false;
  auto* native = dynamic_cast<popup*>(found.ptr());
  // Read before the base class closes the popup, because WM_DESTROY clears the handle in the
  // object and the check below still needs it.
  HWND h = native ? native->handle() : nullptr;
  (void)vjs::xview::close_popup_of(el, keep_parent);
  if (!native) return true;  // a headless popup closes with the view
  // The view's close destroys the window through the popup; one its
  // handlers kept alive goes here.
  if (!h) return false;
  // Usually the window is already gone by now, hence the test.
  if (IsWindow(h)) DestroyWindow(h);
  recheck_hover(true);
  return true;
}

void window::invalidate_popups() {
  for (const auto& p : native_popups(this)) p->invalidate_all();
}

}  // namespace mswin
