#pragma once
// "time": a time of day edited group by group in a caption laid out after
// the locale's clock (24-hour, or 12-hour with the AM/PM marker before or
// after), with two step buttons.

#include <cstdint>

#include "html/dom/ctl.h"
#include "tool/value.h"

namespace html::behavior {

class time_ctl : public ctl {
 public:
  time_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_BEHAVIOR_EVENT | HANDLE_SCRIPT_CALL | HANDLE_OBJECT_MODEL) {}

  tool::string name() const override { return tool::string("time"); }
  int32_t control_type() const override { return 23; }
  bool attach(view* v, element* el) override;
  bool is_focusable(const element*) const override { return true; }
  bool is_empty(const element*, bool& answer) const override {
    answer = !is_valid();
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
  tool::chars class_name() const override { return tool::chars("html::behavior::time_ctl"); }

  // Hours 0-23, minutes and seconds 0-59 (compared unsigned: -1 is unset).
  bool is_valid() const { return unsigned(hour) <= 23 && unsigned(minute) <= 59 && unsigned(second) <= 59; }
  // "now", else "%d:%d:%d" with two or three numbers (not range-checked);
  // anything else sets the present time and fails.
  [[nodiscard]] bool parse(tool::chars text);

  int32_t hour = -1, minute = -1, second = -1;
  int64_t zone_offset = 0;

 protected:
  ~time_ctl() override = default;

 private:
  struct clock;
  // Where the hour, minute and second groups sit in the caption value.
  struct positions {
    int32_t hour = 0, minute = 1, second = 2;
  };
  clock clock_of(view* v, element* el) const;
  bool seconds_shown(element* el) const;
  tool::value mask(const clock& c, bool seconds) const;
  tool::value caption_value(const clock& c, bool seconds, int32_t h, int32_t m, int32_t s) const;
  // Reads a caption value into h, m, s; false when it does not fit the layout.
  bool read_value(const clock& c, bool seconds, const tool::value& value, int32_t& h, int32_t& m, int32_t& s,
                  positions& where) const;
  bool read_caption(view* v, element* el);
  void build(view* v, element* el);
  void show(view* v, element* el);
  void apply(view* v, element* el);
  void set_now();
  void focus_look(view* v, element* el, bool on, int32_t cause);
  bool step_group(view* v, element* el, event& evt);

  bool mask_given_ = false;
};

}  // namespace html::behavior
