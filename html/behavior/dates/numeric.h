#pragma once
// "number", "integer" and "decimal": an editable caption holding a number,
// with step buttons while the element has a "step". The widget parses,
// clamps and steps the value, keeps :invalid and :empty current and posts
// "input" when the user changes the value.

#include <cstdint>

#include "html/dom/ctl.h"
#include "tool/value.h"

namespace html::behavior {

class numeric_ctl : public ctl {
 public:
  numeric_ctl()
      : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_BEHAVIOR_EVENT | HANDLE_OBJECT_MODEL) {}

  tool::string name() const override { return tool::string("number"); }
  int32_t control_type() const override { return 3; }
  bool attach(view* v, element* el) override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool is_focusable(const element*) const override { return true; }
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool is_empty(const element*, bool& answer) const override {
    answer = current_.is_undefined();
    return true;
  }
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_command(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::numeric_ctl"); }

  // 255 any number, 1 whole numbers, 0 floating point.
  virtual int32_t numeric_kind() const { return 255; }
  // Converts `v` to the widget's kind; false when it is not a number.
  virtual bool normalize_value(tool::value& v) const;

  // Steps by the "step" parameter (up or down), clamps to "min" and "max"
  // and posts "input" with `reason` when the value changed. False when the
  // element has no numeric step.
  bool step(view* v, element* el, bool up, int32_t reason);

 protected:
  ~numeric_ctl() override = default;

 private:
  // The parameter normalized to the widget's kind; undefined when missing.
  tool::value param(view* v, element* el, const char* name) const;
  // The caption's value printed and read again: numbers, or undefined.
  tool::value caption_value(view* v, element* el) const;
  void show(view* v, element* el, tool::value value);
  void check_validity(view* v, element* el);
  // Sets or clears the caption's focus look.
  void focus_look(view* v, element* el, bool on, int32_t cause);

  tool::value current_;
};

class integer_ctl : public numeric_ctl {
 public:
  tool::string name() const override { return tool::string("integer"); }
  int32_t numeric_kind() const override { return 1; }
  tool::chars class_name() const override { return tool::chars("html::behavior::integer_ctl"); }

 protected:
  ~integer_ctl() override = default;
};

class decimal_ctl : public numeric_ctl {
 public:
  tool::string name() const override { return tool::string("decimal"); }
  int32_t numeric_kind() const override { return 0; }
  tool::chars class_name() const override { return tool::chars("html::behavior::decimal_ctl"); }

 protected:
  ~decimal_ctl() override = default;
};

}  // namespace html::behavior
