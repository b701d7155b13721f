#pragma once
// Behaviors that make elements clickable: the raw click source, push
// buttons, check boxes (two- and three-state), toggles, radios, switches,
// labels and hyperlinks. They turn mouse and key input into "press",
// "click" and "input" events and keep :pressed, :hover, :active, :checked,
// :unchecked and :empty current.

#include "html/behavior/behavior.h"

namespace html::behavior {

class clickable : public ctl {
 public:
  tool::string name() const override { return tool::string("clickable"); }
  int32_t control_type() const override { return 4; }
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_method_call(view* v, element* el, method_params& params) override;

 protected:
  ~clickable() override = default;
};

// The base of the focusable buttons.
class abutton : public ctl {
 public:
  bool is_focusable(const element*) const override { return true; }
  element* owner_element(element* el) override { return el; }
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_method_call(view* v, element* el, method_params& params) override;
  void detach(view* v, element* el) override;

  // Whether Enter and NumpadEnter press the button like Space.
  virtual bool accepts_enter(view*, element*) { return false; }
  // Posts "press" when `notify` (reason 0 by mouse, 1 by keyboard).
  virtual bool notify_press(view* v, element* el, element* target, bool notify, bool by_mouse);
  // Posts "click" with reason flag ^ 1.
  virtual bool notify_click(view* v, element* source, element* target, int32_t flag);

  // The key that pressed the button, 0 when none.
  int32_t pressed_key = 0;

 protected:
  ~abutton() override = default;
};

class button : public abutton {
 public:
  tool::string name() const override { return tool::string("button"); }
  int32_t control_type() const override { return 5; }
  bool accepts_enter(view*, element*) override { return true; }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;

 protected:
  ~button() override = default;
};

class checkbox : public abutton {
 public:
  tool::string name() const override { return tool::string("check"); }
  int32_t control_type() const override { return 6; }
  bool accepts_enter(view*, element*) override { return true; }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool is_empty(const element* el, bool& answer) const override;
  bool notify_click(view* v, element* source, element* target, int32_t flag) override;
  // A "mixed" attribute makes the box three-state.
  static bool is_tristate(const element* el);

 protected:
  ~checkbox() override = default;
};

// A check box whose two values come from its first two option children.
class toggle : public checkbox {
 public:
  tool::string name() const override { return tool::string("toggle"); }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;

 protected:
  ~toggle() override = default;
};

class radio : public abutton {
 public:
  tool::string name() const override { return tool::string("radio"); }
  int32_t control_type() const override { return 7; }
  bool accepts_enter(view*, element*) override { return true; }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool is_empty(const element*, bool& answer) const override {
    answer = false;
    return true;
  }
  bool notify_click(view* v, element* source, element* target, int32_t flag) override;
  // Unchecks the group, then checks the element.
  void switch_on(view* v, element* el);

 protected:
  ~radio() override = default;
};

// A radio that switches on when pressed.
class Switch : public radio {
 public:
  tool::string name() const override { return tool::string("switch"); }
  bool notify_press(view* v, element* el, element* target, bool notify, bool by_mouse) override;
  bool notify_click(view* v, element* source, element* target, int32_t flag) override;

 protected:
  ~Switch() override = default;
};

// Forwards hover, press and click to the control it labels.
class label : public ctl {
 public:
  tool::string name() const override { return tool::string("label"); }
  int32_t control_type() const override { return 38; }
  bool on_mouse(view* v, element* el, event& evt) override;
  // The "for" target, else the first child element that is a control.
  static element* labelled(element* el);

 protected:
  ~label() override = default;
};

class hyperlink_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("hyperlink"); }
  int32_t control_type() const override { return 26; }
  bool is_atomic(const element*) const override { return false; }
  bool is_focusable(const element* el) const override;
  element* owner_element(element* el) override { return el; }
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_method_call(view* v, element* el, method_params& params) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;

  virtual void refresh(view* v, element* el, bool pressed);
  virtual void notify_click(view* v, element* source, element* target, int32_t reason);

  int32_t pressed_key = 0;

 protected:
  ~hyperlink_ctl() override = default;
};

}  // namespace html::behavior
