#pragma once
// "date": a calendar date edited group by group in a caption laid out in
// the locale's date order, with a drop-down calendar in a popup.

#include <cstdint>

#include "html/dom/ctl.h"
#include "html/view/month_view.h"
#include "tool/value.h"

namespace html::behavior {

class date_ctl : public ctl {
 public:
  date_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_BEHAVIOR_EVENT | HANDLE_SCRIPT_CALL | HANDLE_OBJECT_MODEL) {}

  tool::string name() const override { return tool::string("date"); }
  int32_t control_type() const override { return 22; }
  bool attach(view* v, element* el) override;
  bool is_focusable(const element*) const override { return true; }
  bool is_empty(const element*, bool& answer) const override {
    answer = is_empty_date(current);
    return true;
  }
  void on_lang_change(view* v, element* el) override;
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_command(view* v, element* el, event& evt) override;
  bool on_focus(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  element* popup_element(element* el) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::date_ctl"); }

  // Opens the drop-down calendar (made on first use) for the caption's date.
  void show_popup(view* v, element* el);
  void hide_popup(view* v, element* el);

  static bool is_empty_date(const calendar_date& d) { return d.year == 0 || d.month == 0 || d.day == 0; }

  calendar_date current;
  calendar_date saved;  // the date when the popup opened, back on Escape
  int64_t zone_offset = 0;

 protected:
  ~date_ctl() override = default;

 private:
  struct order_info;
  order_info order_of(view* v, element* el) const;
  void build(view* v, element* el);
  void show(view* v, element* el, const calendar_date& date);
  // The caption's three groups into the current date; true when valid.
  bool read_caption(view* v, element* el);
  bool step_group(view* v, element* el, event& evt);
  bool popup_pick(view* v, element* el, event& evt);
  element* calendar_of(element* popup) const;

  bool mask_given_ = false;
};

}  // namespace html::behavior
