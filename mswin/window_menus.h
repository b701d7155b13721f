#pragma once
// Native window menus: the menu behaviors' calls go to the window
// system's menus, and WM_COMMAND comes back to them.

#include "platform/win32_types.h"

namespace html {
class view;
}

namespace mswin {

// Makes the menu behaviors use the window system's menus (once, at start).
void install_window_menus();
// A WM_COMMAND of the view's window: true when a menu item took it.
bool on_menu_command(html::view* v, WPARAM wparam, LPARAM lparam);

}  // namespace mswin
