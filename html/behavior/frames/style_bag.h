#pragma once
// The "style-bag" behavior: the element's text is a style sheet of its
// document that can be switched on and off at run time. Its rules join the
// document's style set on attach, leave on detach, when the element is
// disabled or deactivated, and are replaced when its text is set.

#include "html/behavior/behavior.h"

namespace html::behavior {

class style_bag_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("style-bag"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool set_text(view* v, element* el, tool::wchars text) override;
  bool get_text(view* v, element* el, tool::ustring& out) override;

  // Whether the element's rules were ever added (it holds a sheet key).
  static bool has_sheet_key(const element* el);

  tool::chars class_name() const override { return tool::chars("html::behavior::style_bag_ctl"); }

 protected:
  ~style_bag_ctl() override = default;

 private:
  static void apply(view* v, element* el);
  static void remove(element* el);
};

void register_style_bag_behavior();

}  // namespace html::behavior
