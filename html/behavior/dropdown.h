#pragma once
// Dropdown selects.

#include "html/behavior/behavior.h"

namespace html::behavior {

class dd_select_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("dropdown-select"); }
  int32_t control_type() const override { return 10; }
  // An editable dropdown (its caption is an editor) lets the caption take
  // the focus.
  bool is_focusable(const element*) const override { return !editable(); }
  bool is_editable(view*, element*) const override { return editable(); }
  bool is_accessible_control(view*, element*) override { return true; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool is_empty(const element* el, bool& answer) const override;
  bool value_as_text(view* v, element* el, tool::ustring& out) override;
  bool accessible_children(element* el, tool::array<tool::handle<node>>& out) override;
  bool accessible_state(view* v, element* el, uint64_t& state) override;
  element* popup_element(element* el) override;
  element* owner_element(element* el) override { return popup_element(el); }
  element* content_element(element* el) override { return popup_element(el); }
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  const vom_passport_t* om_describe() const override;
  bool on_command(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;

  virtual bool is_multiple() { return false; }
  virtual bool has_placeholder() { return placeholder; }
  virtual void make_parts(view*, element*) {}
  // The target is the button or the caption, or inside them.
  virtual bool is_own_part(view* v, element* el, element* target);
  // Shows the list's chosen option in the caption; true when it changed.
  virtual bool update_caption(view* v, element* el);
  // Whether a release inside the open list leaves it open.
  virtual bool keeps_open_on_release(const event&) { return false; }

  // Opens the list below the element (closes it when open).
  void open_popup(view* v, element* el, bool focus_list);
  void close_popup(view* v, element* el, bool restore_focus);
  bool is_shown(element* el);
  // Whether the caption carries the "edit" behavior.
  bool editable() const;

  tool::weak_handle<element> element_;
  tool::handle<element> caption;
  tool::handle<element> button;
  tool::weak_handle<element> list;
  tool::handle<element> selected;
  tool::handle<element> selected_at_open;
  tool::handle<element> last_selected;
  // The option the newest "input" reported while the list was open.
  tool::handle<element> last_reported;
  bool placeholder = false;
  int64_t dismissed_at = 0;
  value_kind converter = value_kind::string;

 protected:
  ~dd_select_ctl() override = default;
};

class dd_multi_select_ctl : public dd_select_ctl {
 public:
  tool::string name() const override { return tool::string("dropdown-multi-select"); }
  bool is_multiple() override { return true; }
  void make_parts(view* v, element* el) override;
  bool is_own_part(view* v, element* el, element* target) override;
  bool update_caption(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool keeps_open_on_release(const event& evt) override;
  // The single dropdown's width and the counter's.
  bool intrinsic_width(view* v, element* el, int32_t& out) override;

  tool::handle<element> counter;

 protected:
  ~dd_multi_select_ctl() override = default;
};

}  // namespace html::behavior
