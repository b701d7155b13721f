#pragma once
// Native window menus: "sys-menu-bar" makes a MENU the window's menu bar,
// "sys-menu" turns a MENU into a native (sub)menu. The items are the MENU's
// LI children (HR separators, SPLITTER column breaks, an LI's MENU child its
// submenu); choosing an item posts "click" to its LI.
//
// The native menus are reached through `native_menus`: the platform layer
// installs the window system's; until then an in-process model keeps them
// (what headless views and tests see).

#include <cstdint>

#include "html/behavior/behavior.h"

namespace html::behavior {

// Item flags of the native menu calls.
enum : uint32_t {
  MENU_CHECKED = 0x8, MENU_POPUP = 0x10, MENU_BAR_BREAK = 0x20, MENU_BY_POSITION = 0x400, MENU_SEPARATOR = 0x800,
};

// What the behaviors ask of the window system's menus. Handles are opaque;
// 0 is none.
class native_menus {
 public:
  struct item {
    uint32_t flags = 0;
    uint32_t id = 0;
    intptr_t submenu = 0;
    tool::ustring text;
  };
  virtual intptr_t create_menu() = 0;
  virtual void destroy_menu(intptr_t menu) = 0;
  virtual bool insert_item(intptr_t menu, int32_t position, const item& it) = 0;
  virtual int32_t item_count(intptr_t menu) = 0;
  virtual void remove_item(intptr_t menu, int32_t position) = 0;
  // The menu bar of the view's window; 0 for none.
  virtual intptr_t window_menu(view* v) = 0;
  virtual void set_window_menu(view* v, intptr_t menu) = 0;

 protected:
  ~native_menus() = default;
};

// Installed once by the platform layer; null restores the in-process model.
void set_native_menus(native_menus* menus);
native_menus& installed_native_menus();
// The in-process model's items of a menu (tests and headless views).
bool model_menu_items(intptr_t menu, tool::array<native_menus::item>& out);

class sys_menu_ctl : public ctl {
 public:
  // Command ids of a menu bar's items: 1 to 0xFFFF, unique per bar.
  static constexpr uint32_t max_command_id = 0xFFFF;
  static constexpr uint32_t click_event = 11, default_action_event = 146;

  tool::string name() const override { return tool::string("sys-menu"); }
  int32_t control_type() const override { return 29; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;

  // Inserts the native item for `child` at `position`; false when the child
  // makes no item.
  bool insert_item(view* v, element* menu, element* child, int32_t position, bool column_break);
  // Builds the native menu from the element's children.
  void build(view* v, element* el);
  intptr_t handle() const { return handle_; }

  // The id of an item, made on first request; 0 when the table is full.
  uint32_t command_id(element* item);
  // The item of a command id, or null.
  element* item_of(uint32_t id) const;

 protected:
  ~sys_menu_ctl() override;
  // The menu that keeps the command ids: the bar (or topmost menu) above.
  sys_menu_ctl* id_owner(view* v, element* el);

  intptr_t handle_ = 0;
  bool owns_handle_ = true;
  tool::weak_handle<element> element_;
  struct command {
    tool::weak_handle<element> item;
    uint32_t id = 0;
  };
  tool::array<command> commands_;
  uint32_t next_id_ = 1;
};

class sys_menu_bar_ctl : public sys_menu_ctl {
 public:
  tool::string name() const override { return tool::string("sys-menu-bar"); }
  int32_t control_type() const override { return 28; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;

 protected:
  ~sys_menu_bar_ctl() override = default;
};

// A WM_COMMAND of the view's window: a menu command (wParam up to 0xFFFF)
// posts "click" to its item; true when handled.
bool sys_menu_command(view* v, uintptr_t wparam, intptr_t lparam);
// The view's menu-bar element, or null.
element* menu_bar_element(view* v);

}  // namespace html::behavior
