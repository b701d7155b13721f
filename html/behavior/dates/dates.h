#pragma once
// What the date, time and number widgets share: the element's time zone,
// its language, the :invalid toggle, and the registration routines.

#include <cstdint>

#include "tool/string.h"
#include "tool/value.h"

namespace html {
class element;
class event;
class view;
}  // namespace html

namespace html::behavior {

// The zone offset (100-ns units) of the element's "timezone" attribute:
// "local" or no attribute is the system's current offset, "utc"/"UTC" 0,
// "+hh:mm"/"-hh:mm" that offset, anything else 0.
int64_t timezone_of(element* el);
// The element's language (its lang, inherited, else the view's).
tool::ustring language_of(view* v, element* el);
// Sets or clears :invalid when it differs.
void set_invalid(view* v, element* el, bool invalid);
// Whether the value is an int, float or big integer.
bool is_number_value(const tool::value& v);
// A number value as a double (big integers included).
double number_as_double(const tool::value& v);
// A double truncated toward zero and saturated to the 32-bit range; NaN 0.
int32_t truncated_int32(double d);

// "calendar", "date" and "time", in this order.
void register_date_behaviors();
// "number", "integer" and "decimal", in this order.
void register_numeric_behaviors();
// "output".
void register_output_behavior();

}  // namespace html::behavior

namespace html::behavior {

// A caption edited group by group ("masked-edit") inside a date or time
// input: made on demand, handed its mask once its editor is attached, given
// the focus look on behalf of its owner.
class masked_caption {
 public:
  // The owner's first element child when it is a CAPTION.
  static element* find(element* owner);
  // Makes the CAPTION (and the listed buttons after it) unless the owner
  // already has exactly that shape; true when it rebuilt.
  static bool build(view* v, element* owner, int32_t buttons, const char16_t* const* button_classes);
  // Hands the mask to the caption's editor; false while it has none yet.
  static bool give_mask(view* v, element* caption, const tool::value& mask);
  // Passes an editing command the owner received to its caption.
  static bool forward_command(view* v, element* owner, event& evt);
  // Sets or clears :current on the caption and passes a focus-in or
  // focus-out to its editor.
  static void focus_look(view* v, element* caption, bool on, int32_t cause);
};

// An integer group of a mask.
tool::value integer_group(const char* class_name, int32_t min, int32_t max, int32_t width, bool leading_zero);

}  // namespace html::behavior
