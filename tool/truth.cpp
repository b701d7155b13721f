/*
 * Reduces a variant value to true or false by switching on its tag, and reads an attribute text as
 * true unless it is one of three exact words.
 */
#include "tool/truth.h"

#include <cmath>

#include "tool/value.h"

namespace tool {

bool get_bool(const value& v, bool default_value) {
  switch (v.tag()) {
    case value::t_bool:
      return v.payload_int64() != 0;
    case value::t_int:
    case value::t_length:
    case value::t_resource_vbase:
      // Tests the low 32 bits, so a payload of 0x100000000 is false.
      return static_cast<int32_t>(v.payload_int64()) != 0;
    case value::t_float:
    case value::t_duration:
    case value::t_angle:
      // -0.9 truncates to -0.0, which equals 0; NaN compares unequal to 0 and is true.
      return std::trunc(v.payload_double()) != 0;
    case value::t_string: {
      ustring s = v.get_string();
      return !s.is_empty() && !(s == u"false");
    }
    case value::t_array:
      return v.size() > 0;
    case value::t_map:
      return v.size() > 0;
    default:
      return default_value;
  }
}

bool attr_bool_value(wchars text) {
  return !(text == wchars(u"false") || text == wchars(u"no") || text == wchars(u"off"));
}

}  // namespace tool
