#pragma once
// Menus, menu bars, menu buttons and selector buttons.

#include "html/behavior/behavior.h"

namespace html::behavior {

// A menu item: `li`, role "menu-item", or an `option` of a `menu`; never a
// disabled one.
bool is_menu_item(element* el);
// The items below the menu in document order, nested menus skipped.
void menu_items(view* v, element* menu, tool::array<element*>& out, bool visible_only);
// The first `menu` inside the item.
element* menu_submenu(view* v, element* item);
// The first visible item of the menu with :current.
element* menu_current_item(view* v, element* menu);
// The element itself or its nearest ancestor that is a visible item of the
// menu.
element* menu_item_containing(view* v, element* menu, element* el);
// Clears every item's :current; items with a submenu get "popup".
void prepare_menu_items(view* v, element* menu);
// The first item current (`mark_menu`: the submenu itself).
void set_initial_current(view* v, element* submenu, bool mark_menu);

class menu_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("menu"); }
  int32_t control_type() const override { return 29; }
  bool is_focusable(const element* el) const override { return !el->attributes.contains(attr("disabled")); }
  element* owner_element(element* el) override { return el; }
  bool on_timer(view* v, element* el, uint64_t key, int32_t kind) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;

  virtual void notify_current(view* v, element* menu, element* item, bool delayed);
  virtual bool activate_item(view* v, element* menu, element* item, bool delayed);
  virtual uint32_t submenu_placement(view*, element*) { return 25; }
  // Makes `item` (or none) current; false only when it already is.
  bool select_item(view* v, element* menu, element* item, bool delayed);
  bool navigate(view* v, element* menu, bool forward);

 protected:
  ~menu_ctl() override = default;
};

class menu_bar_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("menu-bar"); }
  int32_t control_type() const override { return 28; }
  bool is_focusable(const element* el) const override { return !el->attributes.contains(attr("disabled")); }
  element* owner_element(element* el) override { return el; }
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;

  virtual uint32_t menu_placement(view*, element*) { return 18; }
  virtual void open_item_menu(view* v, element* bar, element* item, bool mark_menu, bool spare);
  bool select_item(view* v, element* bar, element* item, bool by_mouse, bool open);
  bool activate(view* v, element* bar, element* item, bool by_mouse);
  bool navigate(view* v, element* bar, bool forward);

  // The item current when keyboard navigation of the bar began.
  tool::weak_handle<element> keyboard_item;

 protected:
  ~menu_bar_ctl() override = default;
};

class popup_menu_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("popup-menu"); }
  int32_t control_type() const override { return 30; }
  element* owner_element(element* el) override { return el; }
  bool on_timer(view* v, element* el, uint64_t key, int32_t kind) override;
  bool on_method_call(view* v, element* el, method_params& params) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;

  virtual void prepare_menu(view* v, element* anchor, element* menu);
  virtual void show_menu(view* v, element* anchor, bool no_focus, bool spare);
  // The menu: cached, inside the anchor, by the "menu" selector, else asked
  // for with "popuprequest".
  virtual tool::handle<element> get_menu(view* v, element* anchor);
  virtual element* menu_current(view* v, element* anchor);

  int32_t menu_shown = 0;
  tool::handle<element> menu_cache;

 protected:
  ~popup_menu_ctl() override = default;
  // The menu without asking for one.
  tool::handle<element> get_menu_quietly(view* v, element* anchor);
};

class popup_selector_ctl : public popup_menu_ctl {
 public:
  tool::string name() const override { return tool::string("popup-selector"); }
  bool is_focusable(const element*) const override { return true; }
  bool attach(view* v, element* el) override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  void prepare_menu(view* v, element* anchor, element* menu) override;
  void update_caption(view* v, element* el);

 protected:
  ~popup_selector_ctl() override = default;
  static element* caption_of(element* el);
  element* item_with_value(view* v, element* el, const tool::ustring& value);
};

}  // namespace html::behavior
