// "progress": a value against a maximum, published to the style as the
// element variable "progress-percent" (a flex length, 0.375* at 37.5 %),
// or the :busy state when the element gives neither value nor maximum.

#include "html/behavior/progress.h"
#include "html/behavior/slider.h"

#include "html/css/element_style.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/values/length_spec.h"

namespace html::behavior {

namespace {

// A maximum below this fills the bar with any positive value.
constexpr double smallest_max = 1e-7;

}  // namespace

bool progress_ctl::attach(view* v, element* el) {
  read_attributes(v, el);
  return true;
}

void progress_ctl::on_attribute_change(view* v, element* el, int32_t attribute) {
  static const int32_t max_id = attr("max");
  if (attribute == ATTR_VALUE || attribute == max_id) read_attributes(v, el);
}

bool progress_ctl::set_value(view* v, element* el, const tool::value& val) {
  const bool busy = val.is_undefined() || val.is_null();
  if (busy != el->state.has_low(STATE_BUSY)) {
    if (busy)
      (void)el->set_state(v, STATE_BUSY);
    else
      (void)el->clear_state(v, STATE_BUSY);
  }
  apply(v, el, busy ? 0.0 : val.as_double(0.0));
  return true;
}

bool progress_ctl::get_value(view*, element*, tool::value& out) {
  out = tool::value::from_float(value);
  return true;
}

void progress_ctl::read_attributes(view* v, element* el) {
  static const int32_t max_id = attr("max");
  if (!el->attributes.contains(max_id) && !el->attributes.contains(ATTR_VALUE)) {
    (void)el->set_state(v, STATE_BUSY);
    return;
  }
  if (el->state.has_low(STATE_BUSY)) (void)el->clear_state(v, STATE_BUSY);
  double given = 0;
  if (!attribute_number(el, ATTR_VALUE, given)) given = 0;
  apply(v, el, given);
}

double progress_ctl::maximum(element* el) {
  static const int32_t max_id = attr("max");
  static const int32_t maxvalue_id = attr("maxvalue");
  tool::ustring text;
  if (el->attributes.try_get(max_id, text)) {
    if (!max_read || !(text == max_text)) {
      max_read = true;
      max_text = text;
      max_valid = attribute_number(el, max_id, max_number);
    }
    if (max_valid) return max_number;
  }
  double max = 1.0;
  if (!attribute_number(el, maxvalue_id, max)) max = 1.0;
  return max;
}

void progress_ctl::apply(view* v, element* el, double given) {
  double max = maximum(el);
  if (!(max >= smallest_max)) max = smallest_max;  // NaN too
  if (!(given > 0)) given = 0;
  if (given > max) given = max;
  if (given == value) return;
  value = given;
  const int32_t thousandths = int32_t(given / max * 1000.0);
  static const int32_t percent_id = attr("progress-percent");
  // A changed variable repaints the element; an equal one (the same
  // thousandth) leaves the bar as it is drawn.
  (void)set_css_variable(*el, v, percent_id, tool::value::from_length_payload(LU_FLEX, thousandths), false);
}

void register_slider_behaviors() {
  register_one<progress_ctl>("progress");
  register_one<slider_ctl>("slider");
}

}  // namespace html::behavior
