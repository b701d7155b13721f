// The native menus of "sys-menu-bar" and "sys-menu" over the window
// system's menu calls; choosing an item reaches the view as WM_COMMAND.
#include "mswin/window_menus.h"

#include <algorithm>

#include "html/behavior/sys_menu.h"
#include "html/dom/view.h"
#include "platform/user32.h"

namespace mswin {

namespace {

using html::behavior::native_menus;

HMENU menu_of(intptr_t handle) { return reinterpret_cast<HMENU>(handle); }
HWND window_of(html::view* v) { return v ? reinterpret_cast<HWND>(v->get_hwnd()) : nullptr; }

class window_menus final : public native_menus {
 public:
  intptr_t create_menu() override { return reinterpret_cast<intptr_t>(CreateMenu()); }
  void destroy_menu(intptr_t menu) override { (void)DestroyMenu(menu_of(menu)); }
  bool insert_item(intptr_t menu, int32_t position, const item& it) override {
    const UINT_PTR id = (it.flags & MF_POPUP) ? UINT_PTR(it.submenu) : UINT_PTR(it.id);
    return InsertMenuW(menu_of(menu), UINT(position), it.flags, id, it.text.c_str()) != FALSE;
  }
  int32_t item_count(intptr_t menu) override { return std::max(0, GetMenuItemCount(menu_of(menu))); }
  void remove_item(intptr_t menu, int32_t position) override {
    (void)RemoveMenu(menu_of(menu), UINT(position), MF_BYPOSITION);
  }
  intptr_t window_menu(html::view* v) override { return reinterpret_cast<intptr_t>(GetMenu(window_of(v))); }
  void set_window_menu(html::view* v, intptr_t menu) override {
    if (SetMenu(window_of(v), menu_of(menu))) (void)DrawMenuBar(window_of(v));
  }
};

}  // namespace

void install_window_menus() {
  static window_menus menus;
  html::behavior::set_native_menus(&menus);
}

bool on_menu_command(html::view* v, WPARAM wparam, LPARAM lparam) {
  return html::behavior::sys_menu_command(v, uintptr_t(wparam), intptr_t(lparam));
}

}  // namespace mswin
