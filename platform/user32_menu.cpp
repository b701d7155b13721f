// Menus of the window stand-ins: a menu is a list of items (text, command
// id or submenu, flags) kept in the handle table; a top-level window keeps
// its menu bar in its id word, as the window system does.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handle_table.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"

namespace platform {
namespace {

// Submenus nest at most this deep in searches by command id (a menu put
// into itself must not loop).
constexpr int max_menu_depth = 32;

class menu_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::menu;
  menu_object() : handle_object(kind_tag) {}
  struct item {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU submenu = nullptr;
    std::u16string text;
  };
  std::vector<item> items;
};

std::shared_ptr<menu_object> find_menu(HMENU menu) { return find_as<menu_object>(menu); }

HMENU make_menu() { return reinterpret_cast<HMENU>(add_handle(std::make_shared<menu_object>())); }

// The menu holding the item and its index, by position or by command id
// (depth first through submenus); null when there is none.
std::shared_ptr<menu_object> locate(HMENU menu, UINT item, UINT flags, size_t& index, int depth = 0) {
  std::shared_ptr<menu_object> m = find_menu(menu);
  if (!m || depth > max_menu_depth) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    index = item;
    return m;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const menu_object::item& it = m->items[i];
    if (it.flags & MF_POPUP) {
      if (auto inner = locate(it.submenu, item, flags, index, depth + 1)) return inner;
    } else if (it.id == item && !(it.flags & MF_SEPARATOR)) {
      index = i;
      return m;
    }
  }
  return nullptr;
}

// A window's menu bar changed in place: its band shows the change.
void redraw_bars_of(HMENU menu) {
  for (HWND hwnd : top_level_order()) {
    std::shared_ptr<window_object> w = find_window(hwnd);
    if (w && w->menu_band > 0 && reinterpret_cast<HMENU>(w->id) == menu) (void)DrawMenuBar(hwnd);
  }
}

void destroy_menu(HMENU menu, int depth) {
  std::shared_ptr<menu_object> m = find_menu(menu);
  if (!m || depth > max_menu_depth) return;
  (void)remove_handle(reinterpret_cast<uintptr_t>(menu));
  for (const menu_object::item& it : m->items)
    if (it.flags & MF_POPUP) destroy_menu(it.submenu, depth + 1);
}

}  // namespace

bool menu_items_of(HMENU menu, std::vector<menu_item_info>& out) {
  out.clear();
  std::shared_ptr<menu_object> m = find_menu(menu);
  if (!m) return false;
  out.reserve(m->items.size());
  for (const menu_object::item& it : m->items) out.push_back(menu_item_info{it.flags, it.id, it.submenu, it.text});
  return true;
}

}  // namespace platform

using platform::menu_object;

HMENU CreateMenu() { return platform::make_menu(); }
HMENU CreatePopupMenu() { return platform::make_menu(); }

BOOL DestroyMenu(HMENU menu) {
  if (!platform::find_menu(menu)) return FALSE;
  platform::destroy_menu(menu, 0);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return platform::find_menu(menu) ? TRUE : FALSE; }

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::shared_ptr<menu_object> m;
  size_t index = 0;
  if (flags & MF_BYPOSITION) {
    m = platform::find_menu(menu);
    if (!m) return FALSE;
    index = position < m->items.size() ? position : m->items.size();
  } else {
    // Before the item with that command id; appended when there is none.
    m = platform::locate(menu, position, flags, index);
    if (!m) {
      m = platform::find_menu(menu);
      if (!m) return FALSE;
      index = m->items.size();
    }
  }
  menu_object::item it;
  it.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) {
    // A null submenu makes an item that opens nothing.
    it.submenu = reinterpret_cast<HMENU>(id);
    if (it.submenu && !platform::find_menu(it.submenu)) return FALSE;
  } else {
    it.id = id;
  }
  if (text && !(flags & MF_SEPARATOR)) it.text = text;
  m->items.insert(m->items.begin() + std::ptrdiff_t(index), std::move(it));
  platform::redraw_bars_of(menu);
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(menu, UINT(-1), flags | MF_BYPOSITION, id, text);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  size_t index = 0;
  std::shared_ptr<menu_object> m = platform::locate(menu, position, flags, index);
  if (!m) return FALSE;
  m->items.erase(m->items.begin() + std::ptrdiff_t(index));
  platform::redraw_bars_of(menu);
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::shared_ptr<menu_object> m = platform::find_menu(menu);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::shared_ptr<menu_object> m = platform::find_menu(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
  const menu_object::item& it = m->items[size_t(position)];
  return (it.flags & MF_POPUP) ? UINT(-1) : UINT(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::shared_ptr<menu_object> m = platform::find_menu(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
  const menu_object::item& it = m->items[size_t(position)];
  return (it.flags & MF_POPUP) ? it.submenu : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  size_t index = 0;
  std::shared_ptr<menu_object> m = platform::locate(menu, item, flags, index);
  return m ? m->items[index].flags : UINT(-1);
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags) {
  size_t index = 0;
  std::shared_ptr<menu_object> m = platform::locate(menu, item, flags, index);
  if (!m) return 0;
  const std::u16string& s = m->items[index].text;
  if (text && max > 0) {
    const size_t n = std::min(s.size(), size_t(max - 1));
    s.copy(text, n);
    text[n] = 0;
    return int(n);
  }
  return int(s.size());
}

HMENU GetMenu(HWND hwnd) {
  std::shared_ptr<platform::window_object> w = platform::find_window(hwnd);
  if (!w || w->is_child()) return nullptr;
  std::lock_guard guard(platform::window_lock());
  HMENU menu = reinterpret_cast<HMENU>(w->id);
  return platform::find_menu(menu) ? menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  std::shared_ptr<platform::window_object> w = platform::find_window(hwnd);
  if (!w || w->is_child() || (menu && !platform::find_menu(menu))) return FALSE;
  const int band = menu ? platform::menu_band_height(menu) : 0;
  {
    std::lock_guard guard(platform::window_lock());
    w->id = LONG_PTR(reinterpret_cast<intptr_t>(menu));
  }
  platform::end_menu_tracking(hwnd);
  if (band == w->menu_band) return DrawMenuBar(hwnd);
  // The client area gives the band its rows: the window hears of its new
  // client size and paints it again.
  w->menu_band = band;
  w->menu_band_dirty = band > 0;
  if (w->created) {
    const WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(w->width(), w->client_height()));
  }
  if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
  platform::present_surface(hwnd, RECT{});
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  std::shared_ptr<platform::window_object> w = platform::find_window(hwnd);
  if (!w) return FALSE;
  if (w->is_top_level() && w->menu_band > 0) {
    w->menu_band_dirty = true;
    platform::present_surface(hwnd, RECT{});
  }
  return TRUE;
}
