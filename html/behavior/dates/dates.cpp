#include "html/behavior/dates/dates.h"

#include "html/behavior/behavior.h"
#include "html/behavior/dates/calendar.h"
#include "html/dom/element.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/date_time.h"
#include "tool/utf8.h"

namespace html::behavior {

int64_t timezone_of(element* el) {
  static const int32_t timezone_id = attr("timezone");
  tool::ustring text;
  if (!el || !el->attributes.try_get(timezone_id, text)) return tool::date_time::local_offset();
  const tool::string narrow = tool::to_utf8(text.chars());
  if (narrow.chars() == tool::chars("local")) return tool::date_time::local_offset();
  return tool::date_time::zone_offset_of(narrow.chars());
}

tool::ustring language_of(view* v, element* el) { return el ? el->get_lang(v) : tool::ustring(); }

void set_invalid(view* v, element* el, bool invalid) {
  if (!el || el->state.has_high(STATE2_INVALID) == invalid) return;
  if (invalid) (void)el->set_state(v, 0, STATE2_INVALID);
  else (void)el->clear_state(v, 0, STATE2_INVALID);
}

bool is_number_value(const tool::value& v) { return v.is_int() || v.is_float() || v.tag() == tool::value::t_big_int; }

double number_as_double(const tool::value& v) {
  if (v.tag() == tool::value::t_big_int) return double(v.payload_int64());
  return v.get_double(0.0);
}

void register_date_behaviors() { register_one<calendar_ctl>("calendar"); }

}  // namespace html::behavior
