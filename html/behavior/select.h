#pragma once
// Lists of selectable options: "select" (one selected option),
// "select-multiple" (Ctrl and Shift extend the selection) and
// "select-checkmarks" (options toggled like check boxes). The trees and the
// dropdowns reuse the selection machinery.

#include "html/behavior/behavior.h"

namespace html::behavior {

// Item selection modes.
enum : int32_t { SELECT_SINGLE = 0, SELECT_MULTIPLE = 1, SELECT_CHECKMARKS = 2 };

// Navigation directions.
enum : int32_t {
  NAV_INITIAL = 0,
  NAV_NEXT = 1,
  NAV_PREVIOUS = -1,
  NAV_PAGE_DOWN = 2,
  NAV_PAGE_UP = -2,
  NAV_LAST = 3,
  NAV_FIRST = -3,
  NAV_GRID_RIGHT = 10,
  NAV_GRID_LEFT = -10,
  NAV_GRID_DOWN = 11,
  NAV_GRID_UP = -11,
};

// Notification reasons.
enum : int32_t { REASON_MOUSE = 0, REASON_KEYBOARD = 1, REASON_DEFAULT_ACTION = 2, REASON_MARKER = 3 };

// An option: `option` or role "option", visible for the view, not disabled.
bool is_option(view* v, element* el);

class select_ctl : public ctl {
 public:
  using item_test = bool (*)(view*, element*);

  tool::string name() const override { return tool::string("select"); }
  int32_t control_type() const override { return 8; }
  bool is_focusable(const element*) const override { return true; }
  element* popup_element(element* el) override { return el; }
  element* owner_element(element* el) override;
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool value_as_text(view* v, element* el, tool::ustring& out) override;
  bool current_item(view* v, element* el, tool::handle<element>& out) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_command(view* v, element* el, event& evt) override;
  const vom_passport_t* om_describe() const override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool intrinsic_height(view* v, element* el, int32_t width, int32_t& out) override;

  virtual int32_t selection_mode(element*) { return SELECT_SINGLE; }
  virtual bool owns_item(view* v, element* item);
  virtual bool on_item_mouse(view* v, element* el, event& evt, element* item);
  virtual bool set_current(view* v, element* el, element* item, int32_t modifiers, bool also_select);
  virtual bool navigate(view* v, element* el, int32_t direction, int32_t modifiers, int32_t reason);
  virtual uint32_t selection_bits() { return STATE_CURRENT | STATE_CHECKED; }
  virtual bool clear_selection(view* v, element* el, bool with_anchor);
  virtual void notify_change(view* v, element* el, element* item, int32_t reason);
  virtual bool send_changing(view* v, element* el, element* item, int32_t reason);
  virtual void notify_checked(view* v, element* el, element* item, bool checked);
  virtual void notify_selection(view* v, element* el, element* item, int32_t reason);
  virtual void change_item_state(view* v, element* el, element* item, uint32_t set_low, uint32_t set_high,
                                 uint32_t clear_low, uint32_t clear_high);
  void clear_item_state(view* v, element* el, element* item, uint32_t clear_low, uint32_t clear_high) {
    change_item_state(v, el, item, 0, 0, clear_low, clear_high);
  }

  // The items in document order (the trees' items with their test).
  void items(view* v, tool::array<element*>& out);
  // The item after (before) `from` in document order; from the list's
  // start (end) when `from` is null.
  element* item_after(view* v, element* from);
  element* item_before(view* v, element* from);
  // The item in the neighbouring cell of a table-like layout, or null.
  element* grid_neighbour(view* v, element* from, int32_t direction);
  // The nearest item from `from` up to the list (excluded), or null.
  element* item_at(view* v, element* from);
  // The value of an item through the "as" conversion.
  tool::value item_value(view* v, element* item);
  // Whether a dropdown hosts the list (its parent is a `popup` of type
  // "select" or a dropdown).
  bool is_hosted() const { return hosted; }

  tool::weak_handle<element> element_;
  tool::weak_handle<element> current;
  tool::weak_handle<element> checked;
  bool in_change = false;
  value_kind converter = value_kind::string;
  item_test is_item = &is_option;
  bool hosted = false;
  // The generations of the last walk for stray :current items.
  uint32_t walked_state_generation = ~0u;
  uint32_t walked_tree_generation = ~0u;
  // Whether the list's element children hold no elements, for the tree
  // generation it was found in (only an insertion can make it false).
  uint32_t flat_tree_generation = ~0u;
  bool flat = false;

 protected:
  ~select_ctl() override = default;
  // The attach of the multi-value lists: every item with "selected" gets
  // `every`, the first of them also `first` and becomes current.
  void attach_selected(view* v, element* el, uint32_t every, uint32_t first);
  // Checks every item whose value equals `val` (multi-value lists).
  void check_values(view* v, element* el, const tool::value& val);
  bool first_letter(view* v, element* el, char16_t c);
  // PageDown and PageUp in a vertical list of plain rows, found by
  // bisecting the rows' laid-out positions; false when the list does not
  // allow it (nested elements, rows not placed by the list itself), which
  // leaves the move to the walk over the items.
  bool page_target_by_rows(view* v, element* el, element* cur, int32_t direction, element*& target);
  bool is_flat(element* el);
  // Moves the cursor to the next item without notifying.
  void move_next_quietly(view* v, element* el);
};

class select_multiple_ctl : public select_ctl {
 public:
  tool::string name() const override { return tool::string("select-multiple"); }
  int32_t control_type() const override { return 9; }
  int32_t selection_mode(element*) override { return SELECT_MULTIPLE; }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool set_current(view* v, element* el, element* item, int32_t modifiers, bool also_select) override;

 protected:
  ~select_multiple_ctl() override = default;
};

class select_checkmarks_ctl : public select_multiple_ctl {
 public:
  tool::string name() const override { return tool::string("select-checkmarks"); }
  int32_t selection_mode(element*) override { return SELECT_CHECKMARKS; }
  bool attach(view* v, element* el) override;
  bool set_current(view* v, element* el, element* item, int32_t modifiers, bool also_select) override;
  bool on_item_mouse(view* v, element* el, event& evt, element* item) override;
  bool on_key(view* v, element* el, event& evt) override;
  void notify_change(view* v, element* el, element* item, int32_t reason) override;
  // Toggles the item's :checked and notifies.
  void toggle_item(view* v, element* el, element* item, int32_t reason);

 protected:
  ~select_checkmarks_ctl() override = default;
};

}  // namespace html::behavior
