// The text form of values.
// FIXME: a minimal printer (numbers, strings, lengths, angles, durations,
// arrays, maps, functions); dates, colours, enumerations and length
// keywords print as empty text until the full text forms land.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool/utf8.h"
#include "tool/value.h"
#include "tool/value_walk.h"

namespace tool {

namespace {

void append_ascii(ustring& out, const char* s) {
  while (*s) out.append(char16_t(uint8_t(*s++)));
}

// The shortest "%g" form that reads back as the same double.
void append_double(ustring& out, double d) {
  if (std::isnan(d)) return append_ascii(out, "NaN");
  if (std::isinf(d)) return append_ascii(out, d < 0 ? "-Infinity" : "Infinity");
  char buf[32];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  append_ascii(out, buf);
}

const char* length_suffix(int32_t unit) {
  switch (unit) {
    case value::unit_em: return "em";
    case value::unit_ex: return "ex";
    case value::unit_percent: return "%";
    case value::unit_share: return "*";
    case value::unit_px: return "px";
    case value::unit_in: return "in";
    case value::unit_cm: return "cm";
    case value::unit_mm: return "mm";
    case value::unit_pt: return "pt";
    case value::unit_pc: return "pc";
    case value::unit_dip: return "dip";
    case value::unit_vw: return "vw";
    case value::unit_vh: return "vh";
    case value::unit_vmin: return "vmin";
    case value::unit_vmax: return "vmax";
    case value::unit_rem: return "rem";
    case value::unit_ppx: return "ppx";
    case value::unit_ch: return "ch";
    default: return "";
  }
}

void print(ustring& out, const value& v, value_walk& walk) {
  char buf[32];
  switch (v.tag()) {
    case value::t_null: append_ascii(out, "null"); break;
    case value::t_bool: append_ascii(out, v.payload_int64() ? "true" : "false"); break;
    case value::t_int:
      std::snprintf(buf, sizeof buf, "%d", int(v.to_int()));
      append_ascii(out, buf);
      break;
    case value::t_big_int:
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.payload_int64()));
      append_ascii(out, buf);
      break;
    case value::t_float: append_double(out, v.payload_double()); break;
    case value::t_string: out.append(v.get_string().chars()); break;
    case value::t_length:
      if (value::is_numeric_length_unit(v.units())) {
        append_double(out, v.length_as_double());
        append_ascii(out, length_suffix(v.units()));
      }
      break;
    case value::t_duration:
      if (v.units() == value::duration_ms) {
        append_double(out, v.payload_double() * 1000);
        append_ascii(out, "ms");
      } else {
        append_double(out, v.payload_double());
        append_ascii(out, "s");
      }
      break;
    case value::t_angle: {
      static const char* const suffixes[] = {"rad", "deg", "grad", "turn"};
      int32_t unit = v.units() >= 0 && v.units() <= 3 ? v.units() : 0;
      double r = v.payload_double();
      double n = unit == 1 ? r * value::degrees_per_radian
               : unit == 2 ? r / value::radians_per_grad
               : unit == 3 ? r * value::degrees_per_radian / 360
                           : r;
      append_double(out, n);
      append_ascii(out, suffixes[unit]);
      break;
    }
    case value::t_array: {
      array_value* a = v.get_array();
      if (!walk.enter(a)) {
        append_ascii(out, "[...]");  // contains itself
        break;
      }
      out.append(u'[');
      for (int32_t i = 0; i < a->items.length(); ++i) {
        if (i) out.append(u',');
        print(out, a->items[i], walk);
      }
      out.append(u']');
      walk.leave();
      break;
    }
    case value::t_map:
    case value::t_function: {
      function_value* f = v.get_function();
      bool is_map = v.is_map();
      if (!walk.enter(f)) {
        append_ascii(out, is_map ? "{...}" : "(...)");
        break;
      }
      if (!is_map) out.append(f->name.chars());
      out.append(is_map ? u'{' : u'(');
      for (int32_t i = 0; i < f->params.size(); ++i) {
        if (i) out.append(u',');
        const auto& it = f->params.item_at(i);
        if (!it.key.is_undefined()) {
          print(out, it.key, walk);
          out.append(u':');
        }
        print(out, it.val, walk);
      }
      out.append(is_map ? u'}' : u')');
      walk.leave();
      break;
    }
    default: break;
  }
}

}  // namespace

ustring value::to_string() const {
  ustring out;
  value_walk walk;
  print(out, *this, walk);
  return out;
}

}  // namespace tool
