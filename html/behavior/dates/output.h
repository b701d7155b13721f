#pragma once
// "output": shows a value as localized text chosen by the element's "type"
// (plain text, integer, decimal number, currency, date or time), in the
// element's language, marking values it cannot show :invalid and negative
// numbers with the "negative" attribute.

#include "html/dom/ctl.h"
#include "tool/value.h"

namespace html::behavior {

class output_ctl : public ctl {
 public:
  output_ctl() : ctl(0) {}
  tool::string name() const override { return tool::string("output"); }
  int32_t control_type() const override { return 38; }
  bool attach(view* v, element* el) override;
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_text(view* v, element* el, tool::wchars text) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::output_ctl"); }

  // What a formatter made of a value: the text and the flags it reports
  // (255 leave, 0 clear, 1 set).
  struct formatted {
    tool::ustring text;
    int32_t invalid = 255;
    int32_t negative = 255;
  };
  // The text of `value` for the element's "type", "format" and language.
  static formatted format(view* v, element* el, const tool::value& value);

 protected:
  ~output_ctl() override = default;

 private:
  tool::value kept_;  // the last value set, as given
};

}  // namespace html::behavior
