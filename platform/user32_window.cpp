// Window classes, the window tree, window lifecycle, geometry and painting.

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <unistd.h>

#include "platform/drag_drop.h"
#include "platform/gdi_internal.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// Widest or tallest a window may be, and the most surface pixels a top-level
// gets; beyond that the window exists but has nothing to paint into.
constexpr int max_window_side = 32767;
// This is 134,217,728 pixels, or 512 MiB at four bytes each. A window of 32767 by 32767 is allowed
// by its sides yet exceeds this, so it gets no surface.
constexpr int64_t max_surface_pixels = int64_t(16384) * 8192;

// The shared state of the window functions, used under window_lock(). The lists hold handles, not
// pointers, so a reader looks each one up again and copes with one that no longer resolves.
struct window_tables {
  std::unordered_map<std::u16string, std::shared_ptr<window_class>> classes;  // lower-case names
  std::unordered_map<ATOM, std::shared_ptr<window_class>> classes_by_atom;
  ATOM next_atom = 0xC000;
  std::unordered_map<std::u16string, UINT> registered_messages;
  UINT next_message = 0xC000;
  std::vector<HWND> z_order;  // top-levels, bottom to top
  std::vector<HWND> all;      // creation order
};

// Not freed, so windows can still be torn down while static objects are being destroyed.
window_tables& tables() {
  static window_tables* t = new window_tables;
  return *t;
}

// Folds A to Z only. Two names that differ in the case of an accented letter remain different
// names.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return out;
}

// A value below 0x10000 is an atom carried in the pointer, so this test must come before any read
// through the name.
bool is_atom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Accepts a name or an atom. The caller holds window_lock(), and also decides which error to
// report, because a miss just returns null.
std::shared_ptr<window_class> find_class(LPCWSTR name) {
  if (!name) return nullptr;
  auto& t = tables();
  if (is_atom(name)) {
    auto it = t.classes_by_atom.find(ATOM(reinterpret_cast<uintptr_t>(name)));
    return it == t.classes_by_atom.end() ? nullptr : it->second;
  }
  auto it = t.classes.find(lower(name));
  return it == t.classes.end() ? nullptr : it->second;
}

// Rectangles that do not overlap give all zeros, so callers never receive an inverted rectangle.
RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}
bool is_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// An empty side is ignored instead of stretching the result: {0,0,0,0} with {50,50,60,60} gives
// {50,50,60,60}, not {0,0,60,60}.
RECT unite(const RECT& a, const RECT& b) {
  if (is_empty(a)) return b;
  if (is_empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

int clamp_side(int v) { return std::clamp(v, 0, max_window_side); }

// The lookup for functions that must report a bad handle; find_window is for callers that treat a
// missing window as an ordinary case.
std::shared_ptr<window_object> checked(HWND hwnd) {
  auto w = find_window(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Takes the handle out of the creation list and out of the one list that orders it: z_order for a
// top-level, the parent's children otherwise. A parent that is already gone has no list left to
// correct.
void unlink(const std::shared_ptr<window_object>& w) {
  std::lock_guard guard(window_lock());
  auto& t = tables();
  std::erase(t.all, w->hwnd());
  if (w->is_top_level()) {
    std::erase(t.z_order, w->hwnd());
  } else if (auto p = find_window(w->parent)) {
    std::erase(p->children, w->hwnd());
  }
}

void forget_window_state(HWND hwnd) {
  for (auto& q : thread_queue::all()) {
    // Focus, active and capture are cleared just in the calling thread's queue; those of other
    // threads are left to them.
    if (q->thread_id != GetCurrentThreadId()) continue;
    if (q->focus == hwnd) q->focus = nullptr;
    if (q->active == hwnd) q->active = nullptr;
    if (q->capture == hwnd) q->capture = nullptr;
  }
  auto w = find_window(hwnd);
  if (!w) return;
  // The window holds its queue weakly, so a finished thread yields null here. Timers, posted
  // messages and input for the window are dropped under the queue's lock, so none is delivered to
  // a dead handle.
  if (auto q = w->queue.lock()) {
    std::lock_guard guard(q->lock);
    std::erase_if(q->timers, [&](const timer_record& t) { return t.hwnd == hwnd; });
    std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(q->input, [&](const input_record& r) { return r.target == hwnd; });
  }
}

// WM_DESTROY parent first, then the children, then WM_NCDESTROY children first.
void destroy_tree(HWND hwnd) {
  // This reference keeps the object alive to the end of the function, past the removal of its
  // handle.
  auto w = find_window(hwnd);
  if (!w) return;
  w->destroying = true;
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  // Copied after WM_DESTROY, whose handler may add or remove children. The copy is also needed
  // because each recursive call erases its child from the real list.
  std::vector<HWND> children;
  {
    std::lock_guard guard(window_lock());
    if (auto again = find_window(hwnd)) children = again->children;
  }
  for (HWND child : children) destroy_tree(child);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  forget_window_state(hwnd);
  forget_drop_target(hwnd);
  if (w->is_top_level() && w->native) backend().destroy_window(*w);
  // A top-level window's menu bar goes with it.
  if (w->is_top_level() && w->id) (void)DestroyMenu(reinterpret_cast<HMENU>(w->id));
  // The lists give up the handle before it stops resolving, so later walks do not meet it.
  unlink(w);
  remove_handle(reinterpret_cast<uintptr_t>(hwnd));
}

void send_size_move(const std::shared_ptr<window_object>& w) {
  HWND h = w->hwnd();
  // Minimized is tested first, so a window carrying both bits reports SIZE_MINIMIZED.
  WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // MAKELPARAM keeps 16 bits of each value; a side limited to 32767 fits in its half.
  SendMessageW(h, WM_SIZE, kind, MAKELPARAM(w->width(), w->client_height()));
  SendMessageW(h, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
}

// What ShowWindow reports when the window's place stays: the change of its
// visibility or state, as the system reports every ShowWindow.
void send_shown_change(const std::shared_ptr<window_object>& w, UINT flags) {
  // The four added flags tell the receiver that position, size, order and activation are
  // unchanged, though the fields still carry the current place.
  WINDOWPOS pos{w->hwnd(), nullptr, w->rect.left, w->rect.top, w->width(), w->height(),
                flags | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE};
  SendMessageW(w->hwnd(), WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
}

}  // namespace

// Recursive, so a thread that already holds it can call functions that take it again, such as
// IsChild or top_level_order.
std::recursive_mutex& window_lock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

std::shared_ptr<window_object> find_window(HWND hwnd) { return find_as<window_object>(hwnd); }

// Returns a copy, so callers can run callbacks and destroy windows while they walk it.
std::vector<HWND> top_level_order() {
  std::lock_guard guard(window_lock());
  return tables().z_order;
}

// Moves the window to the top of its group. With [A, B, T] and T topmost, raising A gives [B, A,
// T]; raising T leaves it last. A child or unknown handle is not in the list and changes nothing.
void raise_top_level(HWND hwnd) {
  std::lock_guard guard(window_lock());
  auto& z = tables().z_order;
  auto it = std::find(z.begin(), z.end(), hwnd);
  if (it == z.end()) return;
  z.erase(it);
  // Topmost windows stay above the others.
  auto w = find_window(hwnd);
  bool topmost = w && (w->ex_style & WS_EX_TOPMOST);
  // Taken after the erase, which invalidates earlier iterators. A topmost window keeps this
  // position at the very end.
  auto pos = z.end();
  if (!topmost) {
    pos = std::find_if(z.begin(), z.end(), [](HWND h) {
      auto o = find_window(h);
      return o && (o->ex_style & WS_EX_TOPMOST);
    });
  }
  z.insert(pos, hwnd);
}

// Follows parent links until a window that is not a child. The result is null when an ancestor no
// longer exists, and the depth limit ends the walk should the links ever form a loop.
std::shared_ptr<window_object> top_level_of(const std::shared_ptr<window_object>& window) {
  std::shared_ptr<window_object> w = window;
  for (int depth = 0; w && w->is_child() && depth < 4096; ++depth) w = find_window(w->parent);
  return w;
}

// Adds up the positions along the parent chain, then the top-level's menu band once. A button at
// (10,5) in a panel at (20,30) under a 19 pixel band lies at (30,54) in the shared surface.
POINT offset_in_top_level(const std::shared_ptr<window_object>& window) {
  POINT p{0, 0};
  std::shared_ptr<window_object> w = window;
  for (int depth = 0; w && w->is_child() && depth < 4096; ++depth) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    w = find_window(w->parent);
  }
  if (w) p.y += w->menu_band;
  return p;
}

// A child's rect is relative to its parent, so its place is built from the top-level's. With the
// top-level at (100,100), an offset of (30,54) becomes (130,154). A null or orphaned window gives
// an empty rectangle.
RECT screen_rect_of(const std::shared_ptr<window_object>& window) {
  auto top = top_level_of(window);
  if (!top) return RECT{};
  if (top == window) return top->rect;
  POINT o = offset_in_top_level(window);
  int x = top->rect.left + o.x, y = top->rect.top + o.y;
  return RECT{x, y, x + window->width(), y + window->height()};
}

RECT client_screen_rect_of(const std::shared_ptr<window_object>& window) {
  RECT r = screen_rect_of(window);
  // Limited to the bottom edge, so a band taller than the window leaves an empty client area
  // rather than an inverted one.
  if (window && window->is_top_level()) r.top = std::min(r.top + window->menu_band, r.bottom);
  return r;
}

void window_object::fit_surface() {
  int w = width(), h = height();
  // Keeps the pixels when the size is unchanged. A window that got no surface has 0 by 0 recorded,
  // so a later call tries again.
  if (w == surface_width && h == surface_height) return;
  // Must come before the reset, while the old pixels still exist for the back-end to keep.
  before_surface_change();
  // A new block each time: the old one goes back whole, and the new one is
  // cleared when first read or partly written (settle_surface).
  surface.reset();
  // Zeroed before the checks, so that both early returns leave a consistent state: no block, no
  // size and nothing to clear.
  surface_width = surface_height = 0;
  surface_unset = false;
  if (w <= 0 || h <= 0 || int64_t(w) * h > max_surface_pixels) return;
  if (!surface.assign(size_t(w) * size_t(h), false)) return;
  surface_width = w;
  surface_height = h;
  surface_unset = true;
  // A new block has no menu bar drawn in it, so the band is marked for painting at the next
  // present.
  menu_band_dirty = menu_band > 0;
}

// To be called before the pixels are overwritten or released. A pending snapshot is then handed to
// the back-end to keep, so the change does not reach it.
void window_object::before_surface_change() {
  if (snapshot_pending.load(std::memory_order_acquire)) backend().keep_snapshot(*this);
}

void window_object::settle_surface() {
  if (!surface_unset) return;
  // The fill below is itself a change of the pixels, so a pending snapshot is dealt with first.
  before_surface_change();
  surface_unset = false;
  std::fill(surface.begin(), surface.end(), 0u);
}

// Fills in defaults from the screen, lets the window edit them in WM_GETMINMAXINFO, then forces
// the track sizes into range. The handler runs synchronously and may do anything, even destroy the
// window.
MINMAXINFO query_min_max(HWND hwnd) {
  screen_info screen = backend().screen();
  RECT work = screen.work_area;
  MINMAXINFO info{};
  info.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  info.ptMaxPosition = POINT{work.left, work.top};
  info.ptMinTrackSize = POINT{1, 1};
  info.ptMaxTrackSize = POINT{(screen.bounds.right - screen.bounds.left) * 2, (screen.bounds.bottom - screen.bounds.top) * 2};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The minimum is settled first because it is the lower bound for the maximum, and std::clamp
  // needs ordered bounds. A handler answering minimum 500 and maximum 300 ends with 500 for both.
  info.ptMinTrackSize.x = std::clamp(int(info.ptMinTrackSize.x), 0, max_window_side);
  info.ptMinTrackSize.y = std::clamp(int(info.ptMinTrackSize.y), 0, max_window_side);
  info.ptMaxTrackSize.x = std::clamp(int(info.ptMaxTrackSize.x), int(info.ptMinTrackSize.x), max_window_side);
  info.ptMaxTrackSize.y = std::clamp(int(info.ptMaxTrackSize.y), int(info.ptMinTrackSize.y), max_window_side);
  return info;
}

void destroy_thread_windows(DWORD thread_id) {
  // Gathered first because unlink erases from the list being walked. The shared pointers keep the
  // objects alive until their native windows are gone.
  std::vector<std::shared_ptr<window_object>> doomed;
  {
    std::lock_guard guard(window_lock());
    for (HWND h : tables().all)
      if (auto w = find_window(h); w && w->thread_id == thread_id) doomed.push_back(w);
  }
  // The thread is gone: no messages, just the handles and native windows.
  for (auto& w : doomed) {
    if (w->is_top_level() && w->native) backend().destroy_window(*w);
    unlink(w);
    remove_handle(w->handle_value());
  }
}

// Takes a rectangle in the window's own client coordinates, or null for the entire top-level, and
// turns it into surface coordinates. An area {0,0,10,10} in a child at offset (30,54) becomes
// {30,54,40,64}.
void present_window(HWND hwnd, const RECT* dirty) {
  auto w = find_window(hwnd);
  auto top = top_level_of(w);
  if (!top || !top->native) return;
  RECT area{0, 0, top->width(), top->height()};
  if (dirty) {
    POINT o = offset_in_top_level(w);
    RECT d{dirty->left + o.x, dirty->top + o.y, dirty->right + o.x, dirty->bottom + o.y};
    area = intersect(area, d);
  }
  present_surface(top->hwnd(), area);
}

// Takes surface coordinates and a top-level handle; present_window does that conversion for other
// callers. Windows without a native counterpart, such as message-only ones, return here.
void present_surface(HWND hwnd, const RECT& dirty) {
  auto top = find_window(hwnd);
  if (!top || !top->native || !top->is_top_level()) return;
  // A hidden window's band is drawn when it shows.
  if (!(top->style & WS_VISIBLE)) return;
  // Clipped to the window, so the back-end is not asked for pixels outside it.
  RECT area = intersect(dirty, RECT{0, 0, top->width(), top->height()});
  if (top->menu_band_dirty && top->menu_band > 0) {
    // The band was cleared with the surface or its menu changed: it shows
    // again with whatever part of the window is presented.
    paint_menu_bar(*top);
    area = unite(area, RECT{0, 0, top->width(), std::min(top->menu_band, top->height())});
  }
  if (!is_empty(area) && (top->style & WS_VISIBLE)) backend().present(*top, area);
}

}  // namespace platform

using namespace platform;

// ---- classes and registered messages ----

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // Checks the structure before any name is read. Extra bytes are limited to 0 to 40 for the
  // window and for the class.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc ||
      wc->cbWndExtra < 0 || wc->cbWndExtra > 40 || wc->cbClsExtra < 0 || wc->cbClsExtra > 40) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(window_lock());
  auto& t = tables();
  // An atom cannot name a new class, so it leaves the key empty and is refused in the same way as
  // an empty name.
  std::u16string key = is_atom(wc->lpszClassName) ? std::u16string() : lower(wc->lpszClassName);
  if (key.empty() || t.classes.count(key)) {
    SetLastError(key.empty() ? ERROR_INVALID_PARAMETER : ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<window_class>();
  // Keeps the caller's spelling for GetClassNameW; the lower-case key is used for lookup.
  cls->name = wc->lpszClassName;
  cls->info = *wc;
  cls->info.lpszClassName = nullptr;  // the caller's text is not kept
  cls->info.lpszMenuName = nullptr;
  cls->atom = t.next_atom++;
  // Both maps share one object, so a lookup by name and one by atom see the same class data.
  t.classes[key] = cls;
  t.classes_by_atom[cls->atom] = cls;
  return cls->atom;
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  std::lock_guard guard(window_lock());
  auto cls = find_class(name);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  auto& t = tables();
  // The scan and the erase happen under one lock, so the list of windows cannot change between
  // them.
  for (HWND h : t.all)
    if (auto w = find_window(h); w && w->cls == cls) {
      SetLastError(ERROR_ACCESS_DENIED);  // windows of the class still exist
      return FALSE;
    }
  // The stored name is folded again to find the key, since the caller may have passed the atom.
  t.classes.erase(lower(cls->name));
  t.classes_by_atom.erase(cls->atom);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR name, WNDCLASSEXW* out) {
  std::lock_guard guard(window_lock());
  auto cls = find_class(name);
  if (!cls || !out) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  *out = cls->info;
  out->cbSize = sizeof(WNDCLASSEXW);
  // The stored class has no name pointer, so the caller gets back the one it passed in. The atom
  // serves as the non-zero result.
  out->lpszClassName = name;
  return cls->atom;
}

// The style belongs to the class, so a change shows in its other windows too. A result of 0 may be
// an old style of 0, not just a failure.
uint32_t SetClassLongW(HWND hwnd, int index, LONG value) {
  auto w = checked(hwnd);
  if (!w) return 0;
  std::lock_guard guard(window_lock());
  if (index == GCL_STYLE) {
    uint32_t old = w->cls->info.style;
    w->cls->info.style = UINT(value);
    return old;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  auto w = checked(hwnd);
  if (!w) return 0;
  std::lock_guard guard(window_lock());
  switch (index) {
    case GCL_STYLE: return w->cls->info.style;
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->info.hCursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->info.hIcon);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->info.hbrBackground);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// The same name in any ASCII case gives the same number, so separate components can agree on a
// message by its text.
UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(window_lock());
  auto& t = tables();
  auto key = lower(name);
  auto it = t.registered_messages.find(key);
  if (it != t.registered_messages.end()) return it->second;
  // Numbers run from 0xC000 to 0xFFFF, room for 16384 names. The counter is wider than 16 bits, so
  // it can pass the end and be caught here.
  if (t.next_message > 0xFFFF) return 0;
  return t.registered_messages[key] = t.next_message++;
}

// ---- lifecycle ----

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // A shared reference, so the class data stays valid for the window once the lock is released.
  std::shared_ptr<window_class> cls;
  {
    std::lock_guard guard(window_lock());
    cls = find_class(class_name);
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // HWND_MESSAGE is a marker, not a window, so it becomes a flag before the parent lookup. What
  // follows has no parent and, with WS_CHILD, is refused.
  bool message_only = parent == HWND_MESSAGE;
  if (message_only) parent = nullptr;
  std::shared_ptr<window_object> parent_window;
  if (parent) {
    parent_window = find_window(parent);
    if (!parent_window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a child needs its parent
    return nullptr;
  }
  auto queue = thread_queue::current();
  auto w = std::make_shared<window_object>();
  w->cls = cls;
  w->queue = queue;
  w->thread_id = queue->thread_id;
  w->proc = cls->info.lpfnWndProc;
  // These bits are held back and applied by ShowWindow at the end, so that showing goes through
  // one path with its messages and back-end calls.
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w->ex_style = ex_style;
  w->instance = instance;
  // One zeroed byte for each extra byte the class asked for, read and written through the
  // non-negative indices of GetWindowLongPtrW and SetWindowLongPtrW.
  w->extra.assign(size_t(cls->info.cbWndExtra), 0);
  w->text = window_name ? std::u16string(window_name) : std::u16string();
  if (w->is_child()) {
    w->parent = parent;
    // For a child the menu argument carries its identifier, not a menu handle.
    w->id = LONG_PTR(reinterpret_cast<intptr_t>(menu));
  } else if (parent_window) {
    // The owner of a top-level is always a top-level.
    w->owner = top_level_of(parent_window)->hwnd();
  }
  screen_info screen = backend().screen();
  // A default x also replaces y, and a default width also replaces the height. With a work area of
  // 1920 by 1040 the default size is 1280 by 693; a child gets zeros instead.
  if (x == CW_USEDEFAULT) {
    x = w->is_child() ? 0 : screen.work_area.left + 64;
    y = w->is_child() ? 0 : screen.work_area.top + 64;
  }
  if (width == CW_USEDEFAULT) {
    width = w->is_child() ? 0 : (screen.work_area.right - screen.work_area.left) * 2 / 3;
    height = w->is_child() ? 0 : (screen.work_area.bottom - screen.work_area.top) * 2 / 3;
  }
  width = clamp_side(width);
  height = clamp_side(height);
  // The sum is made in 64 bits and capped, so a far position cannot overflow: x = 2147483000 with
  // width 1000 gives a right edge of 2147483647 and a real width of 647.
  w->rect = RECT{x, y, int(std::min<int64_t>(int64_t(x) + width, INT32_MAX)),
                 int(std::min<int64_t>(int64_t(y) + height, INT32_MAX))};
  w->normal_rect = w->rect;
  // From here the window can be found by handle, which the lists and the messages below depend on.
  HWND hwnd = reinterpret_cast<HWND>(add_handle(w));
  {
    std::lock_guard guard(window_lock());
    auto& t = tables();
    t.all.push_back(hwnd);
    if (w->is_child())
      parent_window->children.push_back(hwnd);
    else
      t.z_order.push_back(hwnd);
  }
  if (w->is_top_level()) {
    // The handle was just put at the very top; this moves it below the topmost windows unless it
    // is one itself.
    raise_top_level(hwnd);
    // The surface is sized before the back-end gets the window, so create_window receives an
    // object that already has its pixels.
    w->fit_surface();
    if (!message_only) {
      claim_backend_thread();
      backend().create_window(*w);
    }
  }
  // The structure lists height before width and y before x. It carries the caller's full style,
  // with the held-back bits, and the resolved position and size.
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, LONG(style), window_name, class_name, ex_style};
  // A zero answer refuses the window. The handler may also have destroyed it, hence the check
  // before DestroyWindow and the one after each later message.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !IsWindow(hwnd)) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  // WM_CREATE refuses with -1 rather than zero, so a handler that returns 0 goes on.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !IsWindow(hwnd)) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  w->created = true;
  send_size_move(w);
  if (!IsWindow(hwnd)) return nullptr;
  // Tests the caller's style, since the bits were removed from the window's own.
  if (style & WS_MAXIMIZE)
    ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
  else if (style & WS_VISIBLE)
    ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  // A window is destroyed by the thread that made it, whose queue and handlers the steps below
  // use.
  if (w->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (w->destroying) return TRUE;  // called again from its own handlers
  // Set before any message goes out, so a nested call from a handler returns at the check above
  // instead of starting again.
  w->destroying = true;
  if (w->is_top_level()) {
    // Owned windows go first.
    std::vector<HWND> owned;
    {
      std::lock_guard guard(window_lock());
      // Collected under the lock and destroyed after it is released, because each destruction
      // edits the list. Owned windows of those windows go in the recursive calls.
      for (HWND h : tables().all)
        if (auto o = find_window(h); o && o->owner == hwnd && !o->destroying) owned.push_back(h);
    }
    for (HWND h : owned) DestroyWindow(h);
  }
  if (w->style & WS_VISIBLE) {
    // Hidden first, so the window does not stay on screen while its handlers run.
    w->style &= ~WS_VISIBLE;
    if (w->native) backend().show_window(*w, false);
  }
  auto q = thread_queue::current();
  // Must precede destroy_tree: IsChild follows parent links, which are gone once the children are
  // removed.
  if (q->capture == hwnd || (q->capture && IsChild(hwnd, q->capture))) ReleaseCapture();
  if (q->focus == hwnd || (q->focus && IsChild(hwnd, q->focus))) q->focus = nullptr;
  // Remembered now because destroy_tree clears the queue's active window when it matches.
  bool was_active = q->active == hwnd;
  destroy_tree(hwnd);
  if (was_active) {
    q->active = nullptr;
    // Activation passes to the owner, or to the topmost remaining window of the thread.
    HWND next = IsWindow(w->owner) && IsWindowVisible(w->owner) ? w->owner : nullptr;
    if (!next) {
      auto order = top_level_order();
      // The order runs bottom to top, so the reverse walk meets the uppermost candidate first.
      // Hidden, disabled and no-activate windows are passed over, as are those of other threads.
      for (auto it = order.rbegin(); it != order.rend() && !next; ++it)
        if (auto o = find_window(*it); o && o->thread_id == w->thread_id && (o->style & WS_VISIBLE) &&
                                       !(o->style & WS_DISABLED) && !(o->ex_style & WS_EX_NOACTIVATE))
          next = *it;
    }
    if (next) SetActiveWindow(next);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find_window(hwnd) ? TRUE : FALSE; }

// Each ancestor up to the top-level must be visible as well; a child whose parent is gone counts
// as hidden.
BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard guard(window_lock());
  auto w = find_window(hwnd);
  for (int depth = 0; w && depth < 4096; ++depth) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (w->is_top_level()) return TRUE;
    w = find_window(w->parent);
  }
  return FALSE;
}

// Looks at the window's own bit. A child of a disabled parent still reports enabled.
BOOL IsWindowEnabled(HWND hwnd) {
  auto w = find_window(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}
// Text is held as UTF-16 for every window, so any existing window qualifies.
BOOL IsWindowUnicode(HWND hwnd) { return IsWindow(hwnd); }
BOOL IsIconic(HWND hwnd) {
  auto w = find_window(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
  auto w = find_window(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Finds descendants at any depth. A window is not its own child, and ownership between top-levels
// does not count.
BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard guard(window_lock());
  auto w = find_window(hwnd);
  for (int depth = 0; w && w->is_child() && depth < 4096; ++depth) {
    if (w->parent == parent) return TRUE;
    w = find_window(w->parent);
  }
  return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  // No state change means no WM_ENABLE. The result tells whether the window was disabled before,
  // not whether the call worked.
  if (bool(enable) == !was_disabled) return was_disabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    auto q = thread_queue::current();
    // A disabled window must not go on receiving keys, so focus leaves it or its descendant;
    // capture is released when this very window holds it.
    if (q->focus == hwnd || (q->focus && IsChild(hwnd, q->focus))) SetFocus(nullptr);
    if (q->capture == hwnd) ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

// ---- geometry ----

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  // Starts from the current place, so a part excluded by SWP_NOMOVE or SWP_NOSIZE keeps its value
  // unless the handler changes it.
  WINDOWPOS pos{hwnd, insert_after, w->rect.left, w->rect.top, w->width(), w->height(), flags};
  if (!(flags & SWP_NOMOVE)) {
    pos.x = x;
    pos.y = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    pos.cx = clamp_side(cx);
    pos.cy = clamp_side(cy);
  }
  SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  if (!IsWindow(hwnd)) return FALSE;
  // Limited a second time because WM_WINDOWPOSCHANGING may have written any size into the
  // structure.
  pos.cx = clamp_side(pos.cx);
  pos.cy = clamp_side(pos.cy);
  // Needed after the assignment below, to tell what changed and to repaint the parent where a
  // child used to be.
  RECT old = w->rect;
  RECT now{pos.x, pos.y, int(std::min<int64_t>(int64_t(pos.x) + pos.cx, INT32_MAX)),
           int(std::min<int64_t>(int64_t(pos.y) + pos.cy, INT32_MAX))};
  bool moved = now.left != old.left || now.top != old.top;
  bool sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
  w->rect = now;
  // The normal place follows the window only while it is neither minimized nor maximized, so a
  // restore can return to it.
  if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal_rect = now;
  if (w->is_top_level()) {
    if (!(flags & SWP_NOZORDER)) {
      // The topmost bit is updated before raise_top_level, which reads it to choose the group.
      if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
      if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
      if (insert_after != HWND_BOTTOM) raise_top_level(hwnd);
      if (w->native) backend().raise(*w);
    }
    // The surface is resized before the native window and before invalidation, so new painting
    // goes into a block of the right size.
    if (sized) w->fit_surface();
    if ((moved || sized) && w->native && !w->native_change) backend().place_window(*w);
  }
  if (flags & SWP_SHOWWINDOW) {
    if (!(w->style & WS_VISIBLE)) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  } else if (flags & SWP_HIDEWINDOW) {
    ShowWindow(hwnd, SW_HIDE);
  }
  if (sized && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
  if (w->is_child() && (moved || sized) && (w->style & WS_VISIBLE) && !(flags & SWP_NOREDRAW)) {
    // The parent shows again where the child was, and the child where it is.
    InvalidateRect(w->parent, &old, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  if (moved || sized || (flags & SWP_FRAMECHANGED)) {
    // Reports what really changed: a call that gives a new size but the same position carries
    // SWP_NOMOVE even if the caller did not pass it.
    pos.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  return TRUE;
}

// Activation and z-order stay as they are; a false repaint becomes SWP_NOREDRAW.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int command) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  // This is the result on the normal paths: the earlier visibility, not success.
  BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (command == SW_HIDE) {
    if (!was_visible) return FALSE;
    // Sent while the visible bit is still set, so the handler sees the window as it was.
    SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    w->style &= ~WS_VISIBLE;
    if (w->native) backend().show_window(*w, false);
    send_shown_change(w, SWP_HIDEWINDOW);
    if (!IsWindow(hwnd)) return was_visible;
    auto q = thread_queue::current();
    if (q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus))) SetFocus(nullptr);
    if (q->active == hwnd) {
      // Cleared before the messages, so a handler that asks finds this window no longer active.
      q->active = nullptr;
      SendMessageW(hwnd, WM_NCACTIVATE, FALSE, 0);
      SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
      if (IsWindow(w->owner) && IsWindowVisible(w->owner)) SetActiveWindow(w->owner);
    }
    if (w->is_child() && w->parent) {
      // A child's rect is already in its parent's client coordinates, so it names the uncovered
      // area directly.
      RECT r = w->rect;
      InvalidateRect(w->parent, &r, TRUE);
    }
    return was_visible;
  }
  screen_info screen = backend().screen();
  bool activate = !(command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || command == SW_SHOWMINNOACTIVE ||
                    command == SW_MINIMIZE) &&
                  w->is_top_level() && !(w->ex_style & WS_EX_NOACTIVATE);
  // Taken before the commands edit the style; it decides whether the normal place is saved or
  // restored, and later whether a state change is reported.
  DWORD state_before = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  RECT target = w->rect;
  if (command == SW_SHOWMAXIMIZED || command == SW_MAXIMIZE) {
    // Saved only when leaving the normal state. Going from minimized to maximized would otherwise
    // overwrite the place to restore.
    if (!state_before) w->normal_rect = w->rect;
    w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
    target = screen.work_area;
    if (w->is_top_level()) {
      // The window may choose its maximized place in WM_GETMINMAXINFO; by default it is the work
      // area.
      MINMAXINFO limits = query_min_max(hwnd);
      target = RECT{limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxPosition.x + clamp_side(limits.ptMaxSize.x),
                    limits.ptMaxPosition.y + clamp_side(limits.ptMaxSize.y)};
    }
    if (w->is_child()) {
      // A maximized child fills its parent instead, from the parent's own origin.
      auto p = find_window(w->parent);
      if (p) target = RECT{0, 0, p->width(), p->height()};
    }
  } else if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) {
    // The target is left alone, so a minimized window keeps its rectangle and differs by its style
    // bit.
    if (!state_before) w->normal_rect = w->rect;
    w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
  } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    // Without an earlier state the current rectangle is already the normal one.
    if (state_before) target = w->normal_rect;
  }
  w->show_command = command;
  if (!was_visible) {
    // Sent before the visible bit is set, and the handler may destroy the window, so nothing is
    // shown until it is checked again.
    SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!IsWindow(hwnd)) return FALSE;
    w->style |= WS_VISIBLE;
    if (w->native) backend().show_window(*w, true);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Read again here, since a WM_SHOWWINDOW handler may have changed the style.
  DWORD state_after = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  if (w->native && w->is_top_level()) {
    // The window manager shows the state too; a maximised popup without a
    // caption fills the screen.
    using state = window_backend::window_state;
    state shown = (state_after & WS_MINIMIZE) ? state::minimized
                  : !(state_after & WS_MAXIMIZE) ? state::normal
                  : ((w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION) ? state::full_screen
                                                                                      : state::maximized;
    backend().set_window_state(*w, shown);
  }
  // One of three reports follows. A new rectangle goes through SetWindowPos, which sends its own
  // message; a new state in the same place is reported by hand with size and move; a plain show
  // sends the position message alone.
  bool rect_changed = std::memcmp(&target, &w->rect, sizeof(RECT)) != 0;
  if (rect_changed) {
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (state_after != state_before) {
    send_shown_change(w, was_visible ? 0 : SWP_SHOWWINDOW);
    if (IsWindow(hwnd)) send_size_move(w);
  } else if (!was_visible) {
    send_shown_change(w, SWP_SHOWWINDOW);
  }
  // Activation comes last, once the window is visible and in place, and after the messages that
  // might have destroyed it.
  if (activate && IsWindow(hwnd)) SetActiveWindow(hwnd);
  return was_visible;
}

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  auto w = checked(hwnd);
  if (!w || !out) return FALSE;
  std::lock_guard guard(window_lock());
  *out = screen_rect_of(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* out) {
  auto w = checked(hwnd);
  if (!w || !out) return FALSE;
  *out = RECT{0, 0, w->width(), w->client_height()};
  return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out) {
  auto w = checked(hwnd);
  if (!w || !out || out->length != sizeof(WINDOWPLACEMENT)) {
    // A bad handle already has its error from checked(), so this one is for bad arguments.
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  out->flags = 0;
  out->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                                                          : SW_SHOWNORMAL;
  // -1 is the usual mark for a position that was not set.
  out->ptMinPosition = POINT{-1, -1};
  out->ptMaxPosition = POINT{-1, -1};
  out->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal_rect : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  auto w = checked(hwnd);
  if (!w || !placement || placement->length != sizeof(WINDOWPLACEMENT)) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  // Stored before ShowWindow, which returns to this rectangle on a restore. A minimized or
  // maximized window keeps its present place until then.
  w->normal_rect = r;
  if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE)))
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, int(placement->showCmd));
  return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  auto w = checked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->ex_style);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->is_child() ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->user_data;
  }
  // Other indices are byte offsets into the extra bytes, and the whole value must fit. With 16
  // extra bytes and 8 byte values, offset 8 is accepted and 9 is not.
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    // A byte copy, because the offset need not be aligned for a LONG_PTR.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto w = checked(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      // Old style first, then new, as receivers of WM_STYLECHANGED read it. The new value is the
      // one requested, even where the visible bit was kept.
      struct style_change {
        DWORD old_style;
        DWORD new_style;
      } change{DWORD(old), DWORD(value)};
      // Visibility is not changed through the style word.
      if (index == GWL_STYLE)
        w->style = (DWORD(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      else
        w->ex_style = DWORD(value);
      if (w->native) backend().set_style(*w);
      SendMessageW(hwnd, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&change));
      return old;
    }
    case GWLP_WNDPROC:
      // A null procedure is refused, since messages to the window are delivered through this
      // pointer.
      if (!value) return 0;
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_HWNDPARENT:
      // A child keeps its parent here; SetParent is the call that moves it between lists.
      if (w->is_top_level()) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: w->id = value; return old;
    case GWLP_USERDATA: w->user_data = value; return old;
  }
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG GetWindowLongW(HWND hwnd, int index) { return LONG(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  // Passing through DWORD prevents sign extension: WS_POPUP, 0x80000000, stays that value instead
  // of gaining 32 set bits above it in a 64-bit argument.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) return LONG(SetWindowLongPtrW(hwnd, index, LONG_PTR(DWORD(value))));
  return LONG(SetWindowLongPtrW(hwnd, index, value));
}

// The text travels as a message, so a window procedure can store or change it its own way; the two
// readers below ask by message for the same reason.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!checked(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
  if (!checked(hwnd) || !buffer || capacity <= 0) return 0;
  return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(capacity), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!checked(hwnd)) return 0;
  return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity) {
  auto w = checked(hwnd);
  if (!w || !buffer || capacity <= 0) return 0;
  // One place is kept for the terminator: a name of six letters with capacity 4 yields three
  // letters and a result of 3.
  size_t n = std::min(w->cls->name.size(), size_t(capacity - 1));
  std::copy_n(w->cls->name.data(), n, buffer);
  buffer[n] = 0;
  return int(n);
}

// Gives the parent of a child and the owner of a top-level, so a non-null result does not prove
// that the window is a child.
HWND GetParent(HWND hwnd) {
  auto w = checked(hwnd);
  if (!w) return nullptr;
  return w->is_child() ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND parent) {
  auto w = checked(hwnd);
  auto p = parent ? checked(parent) : nullptr;
  if (!w || (parent && !p) || !w->is_child()) {
    if (w && !w->is_child()) SetLastError(ERROR_NOT_SUPPORTED);  // re-parenting top-levels is not supported
    return nullptr;
  }
  // Putting a window under itself or its own descendant would close the parent chain into a loop.
  if (!p || parent == hwnd || IsChild(hwnd, parent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(window_lock());
  HWND old = w->parent;
  // Both child lists and the parent link change under one lock. The window becomes the top child
  // of its new parent, and its unchanged rect now counts from there.
  if (auto op = find_window(old)) std::erase(op->children, hwnd);
  w->parent = parent;
  p->children.push_back(hwnd);
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  auto w = checked(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(window_lock());
  switch (flags) {
    case GA_PARENT: return w->is_child() ? w->parent : GetDesktopWindow();
    case GA_ROOT: return top_level_of(w)->hwnd();
    case GA_ROOTOWNER: {
      auto top = top_level_of(w);
      // Climbs from owner to owner and stops at the last one that still exists.
      for (int depth = 0; top && top->owner && depth < 4096; ++depth) {
        auto o = find_window(top->owner);
        if (!o) break;
        top = o;
      }
      return top ? top->hwnd() : nullptr;
    }
  }
  return nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
  auto w = checked(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(window_lock());
  if (command == GW_OWNER) return w->is_child() ? nullptr : w->owner;
  if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.back();  // the top child
  // Top-levels are siblings of each other through z_order; a child uses its parent's list.
  const std::vector<HWND>* siblings = &tables().z_order;
  if (w->is_child()) {
    auto p = find_window(w->parent);
    if (!p) return nullptr;
    siblings = &p->children;
  }
  // Lists run bottom to top; "next" goes down.
  auto it = std::find(siblings->begin(), siblings->end(), hwnd);
  if (it == siblings->end()) return nullptr;
  switch (command) {
    // The window was found in the list, so the list is not empty and back() and front() are valid.
    case GW_HWNDFIRST: return siblings->back();
    case GW_HWNDLAST: return siblings->front();
    // In a list [A, B, C], bottom to top, the next of B is A and the previous is C; past either
    // end the answer is null.
    case GW_HWNDNEXT: return it == siblings->begin() ? nullptr : *(it - 1);
    case GW_HWNDPREV: return it + 1 == siblings->end() ? nullptr : *(it + 1);
  }
  return nullptr;
}

HWND GetDesktopWindow() {
  // A pseudo-window standing for the screen; not a window of any thread.
  return reinterpret_cast<HWND>(uintptr_t(0x10));
}

// Searches top-levels from the top down, and a null argument matches anything. Titles are compared
// exactly with the stored text, without sending WM_GETTEXT.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  std::lock_guard guard(window_lock());
  auto cls = class_name ? find_class(class_name) : nullptr;
  if (class_name && !cls) return nullptr;
  auto order = tables().z_order;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto w = find_window(*it);
    if (!w || (cls && w->cls != cls)) continue;
    if (window_name && w->text != window_name) continue;
    return *it;
  }
  return nullptr;
}

HWND WindowFromPoint(POINT p) { return hit_window(p); }

// The point is in the parent's coordinates and just direct children are tried, top first, hidden
// ones included. Outside the parent the result is null; inside it but over no child, the parent
// itself.
HWND ChildWindowFromPoint(HWND parent, POINT p) {
  auto w = checked(parent);
  if (!w) return nullptr;
  if (p.x < 0 || p.y < 0 || p.x >= w->width() || p.y >= w->height()) return nullptr;
  std::lock_guard guard(window_lock());
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    auto c = find_window(*it);
    if (c && p.x >= c->rect.left && p.x < c->rect.right && p.y >= c->rect.top && p.y < c->rect.bottom) return *it;
  }
  return parent;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  auto w = checked(hwnd);
  if (!w) return 0;
  if (process_id) *process_id = DWORD(::getpid());
  return w->thread_id;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  // A copy, so the callback may create or destroy windows. One destroyed meanwhile fails the
  // lookup and is skipped.
  auto order = top_level_order();
  bool any = false;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto w = find_window(*it);
    if (!w || w->thread_id != thread_id) continue;
    // Set before the callback, so stopping early still counts as having found a window.
    any = true;
    if (!proc(*it, param)) break;
  }
  return any ? TRUE : FALSE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  auto w = checked(parent);
  if (!w || !proc) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard guard(window_lock());
    // Children are stacked in reverse so that they come off in list order, each followed by its
    // own descendants. With [A, B] and A1 under A, the order is A, A1, B.
    std::vector<HWND> stack(w->children.rbegin(), w->children.rend());
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      all.push_back(h);
      if (auto c = find_window(h)) stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
  }
  // The lock is released by now, and an earlier callback may have destroyed a window further on,
  // so each handle is tested first.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, param)) break;
  return TRUE;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  auto w = checked(hwnd);
  if (!w || !name) return FALSE;
  // An atom becomes "#" and one character with its value, so atoms and text names share a map.
  // GetPropW and RemovePropW must build the key in the same way.
  w->props[is_atom(name) ? u"#" + std::u16string(1, char16_t(reinterpret_cast<uintptr_t>(name))) : name] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  auto w = find_window(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(is_atom(name) ? u"#" + std::u16string(1, char16_t(reinterpret_cast<uintptr_t>(name))) : name);
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  auto w = find_window(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(is_atom(name) ? u"#" + std::u16string(1, char16_t(reinterpret_cast<uintptr_t>(name))) : name);
  if (it == w->props.end()) return nullptr;
  HANDLE data = it->second;
  w->props.erase(it);
  return data;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  auto w = checked(hwnd);
  if (!w || !point) return FALSE;
  std::lock_guard guard(window_lock());
  RECT r = client_screen_rect_of(w);
  point->x -= r.left;
  point->y -= r.top;
  // Mirrors x within the window for right-to-left layout: at width 100, 0 becomes 99 and 99
  // becomes 0.
  if (w->ex_style & WS_EX_LAYOUTRTL) point->x = w->width() - 1 - point->x;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  auto w = checked(hwnd);
  if (!w || !point) return FALSE;
  std::lock_guard guard(window_lock());
  RECT r = client_screen_rect_of(w);
  // The inverse of ScreenToClient, so the mirroring comes before the offset here.
  if (w->ex_style & WS_EX_LAYOUTRTL) point->x = w->width() - 1 - point->x;
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (!points) return 0;
  // Null and the desktop handle both mean screen coordinates and leave an origin of (0,0).
  RECT a{}, b{};
  if (from && from != GetDesktopWindow()) {
    auto w = checked(from);
    if (!w) return 0;
    a = client_screen_rect_of(w);
  }
  if (to && to != GetDesktopWindow()) {
    auto w = checked(to);
    if (!w) return 0;
    b = client_screen_rect_of(w);
  }
  // From a window at (100,50) to one at (30,20), points shift by (70,30).
  int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The shift is packed into two 16-bit halves. Going through uint16_t keeps a negative dx out of
  // the upper half: dx = -1 and dy = 2 give 0x0002FFFF.
  return int(uint32_t(uint16_t(dx)) | (uint32_t(uint16_t(dy)) << 16));
}

// The non-client area is empty on this platform's back-ends (window-system
// frames are outside the window) but for a menu bar, which the callers of
// these ask for with `menu`.
BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD, UINT dpi) {
  if (!rect) return FALSE;
  // Room for the bar is added by moving the top edge up; a child has no menu bar. With a bar of 19
  // pixels, a top of 100 becomes 81.
  if (menu && !(style & WS_CHILD)) rect->top -= GetSystemMetricsForDpi(SM_CYMENU, dpi);
  return TRUE;
}
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
  return AdjustWindowRectExForDpi(rect, style, menu, ex_style, UINT(backend().screen().dpi));
}

// Windows share the screen's dpi, and 0 marks a bad handle.
UINT GetDpiForWindow(HWND hwnd) { return IsWindow(hwnd) ? UINT(backend().screen().dpi) : 0; }

BOOL FlashWindowEx(const FLASHWINFO* info) {
  if (!info || info->cbSize != sizeof(FLASHWINFO) || !IsWindow(info->hwnd)) return FALSE;
  record_call("FlashWindowEx", reinterpret_cast<uintptr_t>(info->hwnd), info->dwFlags, info->uCount);
  return FALSE;  // the previous state: not flashing
}

BOOL MessageBeep(UINT type) {
  record_call("MessageBeep", type, 0, 0);
  backend().bell();
  return TRUE;
}

// ---- painting ----

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null handle stands for the calling thread's top-level windows, each invalidated in full.
  if (!hwnd) {
    for (HWND h : top_level_order())
      if (auto w = find_window(h); w && w->thread_id == GetCurrentThreadId()) InvalidateRect(h, nullptr, erase);
    return TRUE;
  }
  auto w = checked(hwnd);
  if (!w) return FALSE;
  RECT client{0, 0, w->width(), w->client_height()};
  RECT area = rect ? intersect(*rect, client) : client;
  if (is_empty(area)) return TRUE;
  // One rectangle stands for the pending area, so it may cover more than was asked: {0,0,10,10}
  // with {90,90,100,100} becomes {0,0,100,100}.
  w->update = w->has_update ? unite(w->update, area) : area;
  w->has_update = true;
  if (erase) w->erase_pending = true;
  // Children share their top-level's pixels and cannot be clipped out of
  // the parent's painting, so the part they cover paints again after it.
  std::vector<std::pair<HWND, RECT>> covered;
  {
    std::lock_guard guard(window_lock());
    for (HWND child : w->children) {
      auto c = find_window(child);
      if (!c || !(c->style & WS_VISIBLE)) continue;
      // The overlap is found in the parent's coordinates and shifted to the child's. Area
      // {0,0,50,50} over a child at {40,40,80,80} gives {40,40,50,50}, which is {0,0,10,10} in the
      // child.
      RECT part = intersect(area, c->rect);
      if (is_empty(part)) continue;
      covered.emplace_back(child, RECT{part.left - c->rect.left, part.top - c->rect.top, part.right - c->rect.left,
                                       part.bottom - c->rect.top});
    }
  }
  for (auto& [child, part] : covered) InvalidateRect(child, &part, erase);
  // Wakes the owning thread so that its message loop can notice the pending paint.
  if (auto q = w->queue.lock()) q->wake();
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->has_update = false;
    w->erase_pending = false;
    w->update = RECT{};
    return TRUE;
  }
  // The update region is a bounding box: it clears only when fully covered.
  RECT r = w->update;
  // Covering just part of the box leaves it whole, so the window paints more rather than missing
  // an area.
  if (rect->left <= r.left && rect->top <= r.top && rect->right >= r.right && rect->bottom >= r.bottom) {
    w->has_update = false;
    w->update = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL) {
  auto w = find_window(hwnd);
  if (!w) return FALSE;
  if (out) *out = w->has_update ? w->update : RECT{};
  return w->has_update ? TRUE : FALSE;
}

// Sends WM_PAINT directly instead of waiting for the queue, and does nothing without a pending
// area or while the window or an ancestor is hidden.
BOOL UpdateWindow(HWND hwnd) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  if (w->has_update && IsWindowVisible(hwnd)) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & RDW_ALLCHILDREN) {
    if (auto w = find_window(hwnd)) {
      // A copy of the list, walked without holding the lock.
      auto children = w->children;
      // Children get a null rectangle, meaning their full area. RDW_UPDATENOW is taken off, so the
      // direct paint goes to this window.
      for (HWND c : children) RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
    }
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return IsWindow(hwnd) || !hwnd;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  auto w = checked(hwnd);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  // Saved before the pending area is cleared, since it becomes the drawing limit and later the
  // part that EndPaint presents.
  ps->rcPaint = w->has_update ? w->update : RECT{};
  bool erase = w->erase_pending;
  // Cleared before any drawing, so an InvalidateRect made while painting starts a new pending area
  // instead of being lost.
  w->has_update = false;
  w->erase_pending = false;
  w->update = RECT{};
  w->in_paint = true;
  HDC dc = make_window_dc(hwnd, &ps->rcPaint);
  ps->hdc = dc;
  // Sent once the DC exists, because the handler draws into it. A zero answer means that the
  // background was not erased, and fErase passes this on to the painter.
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  // The DC is released even when the window was destroyed during painting; the present needs the
  // window and is then skipped.
  DeleteDC(ps->hdc);
  auto w = find_window(hwnd);
  if (!w) return FALSE;
  w->in_paint = false;
  present_window(hwnd, &ps->rcPaint);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  // A null window asks for a DC of the screen rather than of a window.
  if (!hwnd) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (!checked(hwnd)) return nullptr;
  return make_window_dc(hwnd, nullptr);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  // The reference keeps the DC object readable after DeleteDC, so its type can be tested below.
  auto d = find_as<dc_object>(dc);
  if (!d) return 0;
  DeleteDC(dc);
  // What was drawn through GetDC shows at once.
  if (hwnd && d->type == dc_object::window) present_window(hwnd, nullptr);
  return 1;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* dest, const SIZE* size, HDC source_dc, const POINT* source_point,
                         COLORREF, const BLENDFUNCTION* blend, DWORD flags) {
  auto w = checked(hwnd);
  if (!w || !(w->ex_style & WS_EX_LAYERED) || w->is_child()) {
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Sizes out of range are refused here, before anything is changed; SetWindowPos would limit them
  // silently.
  if (size && (size->cx < 0 || size->cy < 0 || size->cx > max_window_side || size->cy > max_window_side)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dest || size) {
    RECT r = w->rect;
    // A missing position or size keeps the current one, so either can change alone.
    int x = dest ? dest->x : r.left, y = dest ? dest->y : r.top;
    int cx = size ? size->cx : w->width(), cy = size ? size->cy : w->height();
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (source_dc) {
    auto src = find_as<dc_object>(source_dc);
    dc_pixels from;
    if (!src || !pixels_of(*src, from)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    POINT sp = source_point ? *source_point : POINT{0, 0};
    // 255 means no extra fading, and is also the value when no blend is given.
    BYTE constant = blend ? blend->SourceConstantAlpha : 255;
    bool use_alpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    // The surface must match the window before the copy, since the loops run over its width and
    // height.
    w->fit_surface();
    w->before_surface_change();
    // The loop below writes every pixel.
    w->surface_unset = false;
    // The first source column in bitmap coordinates. The whole-row copy is allowed only if the
    // full width from here lies within the source.
    const int first_x = sp.x + from.origin.x;
    const bool whole_rows = first_x >= from.bounds.left && first_x + w->surface_width <= from.bounds.right;
    for (int y = 0; y < w->surface_height; ++y) {
      uint32_t* out = w->surface.data() + size_t(y) * size_t(w->surface_width);
      int sy = sp.y + from.origin.y + y;
      if (use_alpha && constant == 255 && whole_rows && sy >= from.bounds.top && sy < from.bounds.bottom) {
        // The row as it is: premultiplied pixels taken whole.
        std::memcpy(out, from.row(sy) + first_x, size_t(w->surface_width) * 4);
        continue;
      }
      for (int x = 0; x < w->surface_width; ++x) {
        int sx = sp.x + from.origin.x + x;
        // Source positions outside the bitmap read as zero: transparent with per-pixel alpha,
        // opaque black without it.
        uint32_t px = 0;
        if (sx >= from.bounds.left && sx < from.bounds.right && sy >= from.bounds.top && sy < from.bounds.bottom)
          px = from.row(sy)[sx];
        if (!use_alpha) px |= 0xFF000000u;  // premultiplied pixels taken as opaque
        // Colour is premultiplied, so all four channels shrink together. With constant 128,
        // 0xFFFF8000 becomes 0x80804000: 255 * 128 / 255 = 128 and 128 * 128 / 255 = 64.
        if (constant != 255) {
          uint32_t a = constant;
          px = ((((px >> 24) & 0xFF) * a / 255) << 24) | ((((px >> 16) & 0xFF) * a / 255) << 16) |
               ((((px >> 8) & 0xFF) * a / 255) << 8) | ((px & 0xFF) * a / 255);
        }
        out[x] = px;
      }
    }
    w->layered_content = true;
  }
  if (w->native) backend().set_style(*w);
  present_window(hwnd, nullptr);
  return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  auto w = checked(hwnd);
  if (!w || !(w->ex_style & WS_EX_LAYERED)) return FALSE;
  // Takes effect with LWA_ALPHA only; the colour argument has no use here.
  if (flags & LWA_ALPHA) w->layered_alpha = alpha;
  return TRUE;
}

// ---- batched moves and scroll bars ----

namespace {

struct deferred_move {
  HWND hwnd;
  HWND insert_after;
  int x, y, cx, cy;
  UINT flags;
};
// Owned through the HDWP pointer until EndDeferWindowPos, or a bad window in DeferWindowPos,
// deletes it. That pointer must not be used afterwards.
struct defer_batch {
  std::vector<deferred_move> moves;
};

}  // namespace

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* batch = new defer_batch;
  // The count is a hint. The reservation is capped so that a huge number does not allocate memory,
  // and the list still grows past it.
  batch->moves.reserve(size_t(std::min(count, 4096)));
  return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  if (!batch) return nullptr;
  if (!IsWindow(hwnd)) {
    // A bad window ends the whole batch, as the system does.
    delete static_cast<defer_batch*>(batch);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  static_cast<defer_batch*>(batch)->moves.push_back({hwnd, insert_after, x, y, cx, cy, flags});
  return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
  if (!batch) return FALSE;
  // Takes ownership, so the batch is freed when the function returns, and the handle ends with it.
  std::unique_ptr<defer_batch> owned(static_cast<defer_batch*>(batch));
  BOOL ok = TRUE;
  // Moves run in the order they were added, as separate SetWindowPos calls. A failed one makes the
  // result FALSE but does not stop the rest.
  for (const auto& m : owned->moves)
    if (!SetWindowPos(m.hwnd, m.insert_after, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
  return ok;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
  auto w = checked(hwnd);
  if (!w || !info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  SCROLLINFO& s = w->scroll[bar];
  if (info->fMask & SIF_RANGE) {
    s.nMin = info->nMin;
    // A maximum below the minimum is raised to it, so the span computed below is at least 1.
    s.nMax = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE) s.nPage = info->nPage;
  if (info->fMask & SIF_POS) s.nPos = info->nPos;
  // The page fits the range, the position the range less the page.
  int64_t span = int64_t(s.nMax) - s.nMin + 1;
  s.nPage = UINT(std::min<int64_t>(s.nPage, span));
  // For a range of 0 to 99 and a page of 10 the highest position is 99 - 10 + 1 = 90, so a request
  // for 95 gives 90. With no page it is 99.
  int64_t highest = std::max<int64_t>(s.nMin, int64_t(s.nMax) - int64_t(s.nPage) + (s.nPage ? 1 : 0));
  s.nPos = int(std::clamp<int64_t>(s.nPos, s.nMin, highest));
  s.nTrackPos = s.nPos;
  return s.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  auto w = checked(hwnd);
  if (!w || !info || info->cbSize != sizeof(SCROLLINFO) || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const SCROLLINFO& s = w->scroll[bar];
  // Fills in the fields asked for by the mask; the others keep what the caller had there.
  if (info->fMask & SIF_RANGE) {
    info->nMin = s.nMin;
    info->nMax = s.nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s.nPage;
  if (info->fMask & SIF_POS) info->nPos = s.nPos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.nTrackPos;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  auto w = checked(hwnd);
  if (!w) return FALSE;
  // An unknown bar value gives no bits, so the style stays as it is.
  DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : 0;
  if (show)
    w->style |= bits;
  else
    w->style &= ~bits;
  return TRUE;
}
