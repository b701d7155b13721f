#pragma once
// The progress bar behavior.

#include "html/behavior/behavior.h"

namespace html::behavior {

// Keeps the last applied value; the first value applied, 0 included, counts
// as a change.
class progress_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("progress"); }
  int32_t control_type() const override { return 14; }
  bool attach(view* v, element* el) override;
  void on_attribute_change(view* v, element* el, int32_t attribute) override;
  // Undefined or null: busy; anything else its number (0 without one).
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool get_value(view* v, element* el, tool::value& out) override;

  double value = -0.00001;

 protected:
  ~progress_ctl() override = default;

 private:
  void read_attributes(view* v, element* el);
  void apply(view* v, element* el, double given);
  // "max", else "maxvalue", else 1. The number read from "max" is kept
  // with its text: a value update does not parse the maximum again.
  double maximum(element* el);

  tool::ustring max_text;
  double max_number = 1.0;
  bool max_read = false;
  bool max_valid = false;
};

}  // namespace html::behavior
