// Angle and Duration: immutable quantities with a unit.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "tool/value.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/units.h"

namespace vjs {

namespace {

// Class id of the script objects, 0 until register_angle_class has passed its address on. angle_of
// reads 0 as "no such class yet" and answers null.
uint32_t angle_class = 0;
uint32_t duration_class = 0;

// The index is the unit code kept in angle_t: 0 rad, 1 deg, 2 grad, 3 turn. The magic numbers in
// angle_statics and the cases of angle_to_radians and angle_quantity use the same codes, so a
// reordering here has to be made there too.
const char* const angle_units[] = {"rad", "deg", "grad", "turn"};
const char* const duration_units[] = {"s", "ms"};

void finalize_angle(JSRuntime*, script_value object) { delete static_cast<angle_t*>(get_opaque(object, angle_class)); }

void finalize_duration(JSRuntime*, script_value object) {
  delete static_cast<duration_t*>(get_opaque(object, duration_class));
}

// Exact, case-sensitive match against angle_units; -1 for an unknown name. The bound 4 is the size
// of that table.
int32_t angle_unit_code(const char* text) {
  for (int32_t i = 0; i < 4; ++i)
    if (std::strcmp(text, angle_units[i]) == 0) return i;
  return -1;
}

// A missing argument counts as 0: `Angle.deg()` is a zero angle, and a missing divisor fails the
// operators' range check.
double number_or_zero(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? js_to_double(ctx, argv[i]) : 0.0;
}

// Turns an exception value into a C++ throw, so that an operator cannot hand it on as an ordinary
// result.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// ---- Angle ----

script_value angle_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // The constructor goes into the class record without a native_entry wrapper, and its body throws
  // C++ exceptions, hence the guarded_call around it.
  return guarded_call(ctx, [&] {
    if (argc != 2) throw om::type_error("wrong constructor parameters");
    const float quantity = float(js_to_double(ctx, argv[0]));
    const tool::string unit = js_to_string(ctx, argv[1]);
    const int32_t code = angle_unit_code(unit.c_str());
    if (code < 0) {
      // snprintf cuts a long unit name to fit, so the script's text cannot overrun the buffer.
      char message[128];
      std::snprintf(message, sizeof message, "unknown angle unit: %s", unit.c_str());
      throw om::type_error(message);
    }
    // The quantity is stored in radians and the unit kept beside it for display: 180 with "deg"
    // becomes unit 1 and about 3.14159.
    auto* a = new angle_t{code, angle_to_radians(code, quantity)};
    const script_value o = create_host_object(ctx, angle_class, a, new_target);
    // The script object owns the record once it exists, and finalize_angle deletes it. If creation
    // failed there is no object to do so, and it is deleted here.
    if (value_is_exception(o)) delete a;
    return o;
  });
}

// Serves rad, deg, grad and turn; `unit` is the magic number of the entry in angle_statics.
script_value angle_make_static(xcontext& c, script_value, int argc, script_value* argv, int unit) {
  const float q = float(number_or_zero(c.ctx, argc, argv, 0));
  return angle_to_js(c.ctx, angle_t{unit, angle_to_radians(unit, q)});
}

script_value angle_to_string(xcontext& c, script_value this_value, int, script_value*) {
  const angle_t a = js_to_angle(c.ctx, this_value);
  char text[64];
  // A unit code outside the table prints as "rad", which agrees with angle_quantity answering
  // plain radians for such a code. Half a turn is held as about 3.14159, converts back to 0.5 and
  // prints "0.5turn".
  std::snprintf(text, sizeof text, "%g%s", double(angle_quantity(a)), angle_units[a.unit >= 0 && a.unit < 4 ? a.unit : 0]);
  return string_to_js(c.ctx, tool::chars::from_cstr(text));
}

script_value angle_value_of(xcontext& c, script_value this_value, int, script_value*) {
  // Radians whatever the unit, so that angles of different units compare as numbers.
  return float_to_js(js_to_angle(c.ctx, this_value).radians);
}

script_value angle_units_getter(xcontext& c, script_value this_value) {
  const angle_t a = js_to_angle(c.ctx, this_value);
  return string_to_js(c.ctx, tool::chars::from_cstr(angle_units[a.unit >= 0 && a.unit < 4 ? a.unit : 0]));
}

script_value angle_quantity_getter(xcontext& c, script_value this_value) {
  return float_to_js(angle_quantity(js_to_angle(c.ctx, this_value)));
}

// Magic numbers shared by the operator tables of both classes; Duration uses the ones up to
// op_pos.
enum angle_op { op_add, op_sub, op_mul, op_div, op_eq, op_lt, op_pos, op_neg, op_inc, op_dec };

script_value angle_operator(xcontext& c, script_value, int argc, script_value* argv, int op) {
  // Both operands arrive as arguments and `this` is ignored. The left one may be a string or a
  // number too, since js_to_angle converts it.
  const angle_t a = js_to_angle(c.ctx, arg(argc, argv, 0));
  const script_value right = arg(argc, argv, 1);
  // Starting from a copy keeps the left operand's unit: 90deg plus 1rad is still shown in degrees.
  angle_t r = a;
  switch (op) {
    // With a single operand the sum adds 0 and answers the operand unchanged.
    case op_add: r.radians = a.radians + (argc > 1 ? js_to_angle(c.ctx, right).radians : 0.0f); break;
    case op_sub: r.radians = a.radians - js_to_angle(c.ctx, right).radians; break;
    case op_mul: r.radians = a.radians * float(number_or_zero(c.ctx, argc, argv, 1)); break;
    case op_div: {
      const float d = float(number_or_zero(c.ctx, argc, argv, 1));
      // Refuses divisors strictly between -1e-7 and 1e-7, zero included, before the division can
      // give an infinite or huge angle.
      if (d > -1e-7f && d < 1e-7f) throw om::range_error("divisor is too small");
      r.radians = a.radians / d;
      break;
    }
    // Compares the stored radians exactly, without a tolerance and without regard to units. 180deg
    // and 0.5turn are equal because both are computed as 180 divided by degrees_per_radian.
    case op_eq: return value_from_bool(a.radians == js_to_angle(c.ctx, right).radians);
    case op_lt: return value_from_bool(a.radians < js_to_angle(c.ctx, right).radians);
    case op_pos: break;
    case op_neg: r.radians = -a.radians; break;
    // The step is one of the angle's own unit, not one radian: 10deg becomes 11deg. Hence the way
    // through the quantity and back.
    case op_inc: r.radians = angle_to_radians(a.unit, angle_quantity(a) + 1.0f); break;
    case op_dec: r.radians = angle_to_radians(a.unit, angle_quantity(a) - 1.0f); break;
    default: break;
  }
  return checked(angle_to_js(c.ctx, r));
}

// units and quantity have no setter: operators build a new object instead of changing an operand.
const function_list_entry angle_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Angle", 1),
    list_entry_function("toString", native_entry<angle_to_string>, 0),
    list_entry_function("valueOf", native_entry<angle_value_of>, 0),
    list_entry_getset("units", getter_entry<angle_units_getter>, nullptr, 7),
    list_entry_getset("quantity", getter_entry<angle_quantity_getter>, nullptr, 7),
};

// The last number of an entry is the unit code, an index into angle_units.
const function_list_entry angle_statics[] = {
    list_entry_function_magic("rad", native_entry_magic<angle_make_static>, 1, 0),
    list_entry_function_magic("deg", native_entry_magic<angle_make_static>, 1, 1),
    list_entry_function_magic("grad", native_entry_magic<angle_make_static>, 1, 2),
    list_entry_function_magic("turn", native_entry_magic<angle_make_static>, 1, 3),
};

// The last value of an entry selects the case in angle_operator.
const function_list_entry angle_operators[] = {
    list_entry_function_magic("+", native_entry_magic<angle_operator>, 2, op_add),
    list_entry_function_magic("-", native_entry_magic<angle_operator>, 2, op_sub),
    list_entry_function_magic("*", native_entry_magic<angle_operator>, 2, op_mul),
    list_entry_function_magic("/", native_entry_magic<angle_operator>, 2, op_div),
    list_entry_function_magic("==", native_entry_magic<angle_operator>, 2, op_eq),
    list_entry_function_magic("<", native_entry_magic<angle_operator>, 2, op_lt),
    list_entry_function_magic("pos", native_entry_magic<angle_operator>, 1, op_pos),
    list_entry_function_magic("neg", native_entry_magic<angle_operator>, 1, op_neg),
    list_entry_function_magic("++", native_entry_magic<angle_operator>, 1, op_inc),
    list_entry_function_magic("--", native_entry_magic<angle_operator>, 1, op_dec),
};

// ---- Duration ----

script_value duration_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    if (argc != 2) throw om::type_error("wrong constructor parameters");
    const double quantity = js_to_double(ctx, argv[0]);
    const tool::string unit = js_to_string(ctx, argv[1]);
    int32_t code = -1;
    // Same codes as the order of duration_units.
    if (std::strcmp(unit.c_str(), "s") == 0) code = 0;
    else if (std::strcmp(unit.c_str(), "ms") == 0) code = 1;
    if (code < 0) {
      char message[128];
      std::snprintf(message, sizeof message, "unknown duration unit: %s", unit.c_str());
      throw om::type_error(message);
    }
    // Held as whole milliseconds with the unit beside them: 1.5 with "s" becomes unit 0 and 1500.
    auto* d = new duration_t{code, duration_milliseconds(code, quantity)};
    const script_value o = create_host_object(ctx, duration_class, d, new_target);
    // As for Angle: without a script object no finalizer would free the record.
    if (value_is_exception(o)) delete d;
    return o;
  });
}

script_value duration_make_static(xcontext& c, script_value, int argc, script_value* argv, int unit) {
  const double q = number_or_zero(c.ctx, argc, argv, 0);
  return duration_to_js(c.ctx, duration_t{unit, duration_milliseconds(unit, q)});
}

script_value duration_to_string(xcontext& c, script_value this_value, int, script_value*) {
  char text[64];
  format_duration(text, sizeof text, js_to_duration(c.ctx, this_value));
  return string_to_js(c.ctx, tool::chars::from_cstr(text));
}

script_value duration_value_of(xcontext& c, script_value this_value, int, script_value*) {
  // Milliseconds for both units, so a duration of 2s gives 2000.
  return encode_number(double(js_to_duration(c.ctx, this_value).milliseconds));
}

script_value duration_units_getter(xcontext& c, script_value this_value) {
  const duration_t d = js_to_duration(c.ctx, this_value);
  // Any code other than 0 counts as milliseconds, as in format_duration.
  return string_to_js(c.ctx, tool::chars::from_cstr(duration_units[d.unit == 0 ? 0 : 1]));
}

script_value duration_quantity_getter(xcontext& c, script_value this_value) {
  const duration_t d = js_to_duration(c.ctx, this_value);
  // In seconds the fraction is kept: 1500 milliseconds read as 1.5.
  return encode_number(d.unit == 0 ? d.milliseconds / 1000.0 : double(d.milliseconds));
}

script_value duration_operator(xcontext& c, script_value, int argc, script_value* argv, int op) {
  const duration_t a = js_to_duration(c.ctx, arg(argc, argv, 0));
  const script_value right = arg(argc, argv, 1);
  duration_t r = a;
  switch (op) {
    case op_add: {
      // Added in 64 bits, as two 32-bit counts could wrap around. A sum above 2147483647 answers
      // 0.
      const int64_t sum = int64_t(a.milliseconds) + (argc > 1 ? js_to_duration(c.ctx, right).milliseconds : 0);
      r.milliseconds = sum > INT32_MAX ? 0 : uint32_t(sum);
      break;
    }
    case op_sub: {
      // Signed 64-bit arithmetic makes a negative result visible; it is held at 0, so 1s minus 2s
      // is 0s.
      const int64_t difference = int64_t(a.milliseconds) - js_to_duration(c.ctx, right).milliseconds;
      r.milliseconds = difference < 0 ? 0 : uint32_t(difference);
      break;
    }
    // The operand is already in milliseconds, hence unit 1 in the conversion, while `r` keeps the
    // unit for display: 2s times 1.5 is 3000 milliseconds, shown as 3s. A negative factor gives 0.
    case op_mul: r.milliseconds = duration_milliseconds(1, a.milliseconds * number_or_zero(c.ctx, argc, argv, 1)); break;
    case op_div: {
      const double d = number_or_zero(c.ctx, argc, argv, 1);
      // Refuses divisors strictly between -0.0001 and 0.0001, a wider band than the one for
      // angles.
      if (d > -0.0001 && d < 0.0001) throw om::range_error("divisor is too small");
      r.milliseconds = duration_milliseconds(1, a.milliseconds / d);
      break;
    }
    case op_eq: return value_from_bool(a.milliseconds == js_to_duration(c.ctx, right).milliseconds);
    case op_lt: return value_from_bool(a.milliseconds < js_to_duration(c.ctx, right).milliseconds);
    // op_pos ends here and answers a copy of the operand.
    default: break;
  }
  return checked(duration_to_js(c.ctx, r));
}

const function_list_entry duration_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Duration", 1),
    list_entry_function("toString", native_entry<duration_to_string>, 0),
    list_entry_function("valueOf", native_entry<duration_value_of>, 0),
    list_entry_getset("units", getter_entry<duration_units_getter>, nullptr, 7),
    list_entry_getset("quantity", getter_entry<duration_quantity_getter>, nullptr, 7),
};

const function_list_entry duration_statics[] = {
    list_entry_function_magic("s", native_entry_magic<duration_make_static>, 1, 0),
    list_entry_function_magic("ms", native_entry_magic<duration_make_static>, 1, 1),
};

// There are no entries for neg, ++ and --; the stored count is unsigned and has no negative
// values.
const function_list_entry duration_operators[] = {
    list_entry_function_magic("+", native_entry_magic<duration_operator>, 2, op_add),
    list_entry_function_magic("-", native_entry_magic<duration_operator>, 2, op_sub),
    list_entry_function_magic("*", native_entry_magic<duration_operator>, 2, op_mul),
    list_entry_function_magic("/", native_entry_magic<duration_operator>, 2, op_div),
    list_entry_function_magic("==", native_entry_magic<duration_operator>, 2, op_eq),
    list_entry_function_magic("<", native_entry_magic<duration_operator>, 2, op_lt),
    list_entry_function_magic("pos", native_entry_magic<duration_operator>, 1, op_pos),
};

}  // namespace

// Inverse of angle_quantity, and the two must change together. One turn is 360 /
// degrees_per_radian, about 6.28319. Code 0 and unknown codes pass through as radians.
float angle_to_radians(int32_t unit, float q) {
  switch (unit) {
    case 1: return q / degrees_per_radian;
    case 2: return q * radians_per_grad;
    case 3: return q * 360.0f / degrees_per_radian;
    default: return q;
  }
}

float angle_quantity(const angle_t& a) {
  switch (a.unit) {
    case 1: return a.radians * degrees_per_radian;
    case 2: return a.radians / radians_per_grad;
    case 3: return a.radians * degrees_per_radian / 360.0f;
    default: return a.radians;
  }
}

uint32_t duration_milliseconds(int32_t unit, double quantity) {
  const double ms = unit == 0 ? quantity * 1000.0 : quantity;
  // Written as a negation so that NaN, for which every comparison is false, also ends as 0 along
  // with negative quantities.
  if (!(ms > 0)) return 0;
  // Must come before the cast: converting a double outside the range of uint32_t is undefined.
  // Infinity ends here as well.
  if (ms >= 4294967295.0) return UINT32_MAX;
  // The cast drops the fraction: 1.9 milliseconds become 1.
  return uint32_t(ms);
}

void format_duration(char* out, size_t size, const duration_t& d) {
  if (d.unit != 0) {
    std::snprintf(out, size, "%ums", d.milliseconds);
    return;
  }
  // Seconds with up to three decimals, trailing zeros dropped.
  const uint32_t whole = d.milliseconds / 1000;
  uint32_t fraction = d.milliseconds % 1000;
  int digits = 3;
  // Each trailing zero removed costs one digit: 500 becomes 5 with one digit, 50 becomes 5 with
  // two. A fraction of 0 runs down to no digits, and 2000 prints as "2s".
  while (digits > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  // Room for three digits and the terminating zero already in place.
  char decimals[4] = {};
  // Filled from the right over the digits left, which restores leading zeros: 1050 has fraction 5
  // and two digits, giving "05" and "1.05s".
  for (int i = digits - 1; i >= 0; --i, fraction /= 10) decimals[i] = char('0' + fraction % 10);
  if (digits == 0) std::snprintf(out, size, "%us", whole);
  else std::snprintf(out, size, "%u.%ss", whole, decimals);
}

// Copies the angle into a new object that owns the copy. A failed creation comes back as an
// exception value, not a throw; angle_operator passes it through checked.
script_value angle_to_js(JSContext* ctx, const angle_t& a) {
  auto* p = new angle_t(a);
  const script_value o = create_host_object(ctx, angle_class, p);
  if (value_is_exception(o)) delete p;
  return o;
}

script_value duration_to_js(JSContext* ctx, const duration_t& d) {
  auto* p = new duration_t(d);
  const script_value o = create_host_object(ctx, duration_class, p);
  if (value_is_exception(o)) delete p;
  return o;
}

// Null for a value that is not an Angle object. The record belongs to the script object, so the
// pointer must not outlive it.
const angle_t* angle_of(script_value v) {
  return angle_class ? static_cast<const angle_t*>(get_opaque(v, angle_class)) : nullptr;
}

const duration_t* duration_of(script_value v) {
  return duration_class ? static_cast<const duration_t*>(get_opaque(v, duration_class)) : nullptr;
}

angle_t js_to_angle(JSContext* ctx, script_value v) {
  if (value_is_string(v)) {
    const tool::value parsed = tool::value::parse_number(js_to_wstring(ctx, v).chars());
    // The parser's payload is taken as radians as it stands; its unit is kept for display.
    if (parsed.is_angle()) return angle_t{parsed.units(), float(parsed.payload_double())};
    // A string that is not an angle gives 0rad instead of an error, unlike the other types refused
    // at the end.
    return angle_t{0, 0};
  }
  if (const angle_t* a = angle_of(v)) return *a;
  // A bare number is in radians.
  if (value_is_number(v)) return angle_t{0, float(js_to_double(ctx, v))};
  throw om::type_error("Cannot coerce the value to angle");
}

duration_t js_to_duration(JSContext* ctx, script_value v) {
  if (value_is_string(v)) {
    const tool::value parsed = tool::value::parse_number(js_to_wstring(ctx, v).chars());
    if (parsed.is_duration()) {
      const int32_t unit = parsed.units() == 0 ? 0 : 1;
      // The payload is in seconds whatever unit was written, hence the fixed 0: "250ms" arrives as
      // 0.25 and is stored as 250 with unit 1.
      return duration_t{unit, duration_milliseconds(0, parsed.payload_double())};
    }
    // As with angles, a string of another kind gives zero and does not raise.
    return duration_t{1, 0};
  }
  if (const duration_t* d = duration_of(v)) return *d;
  if (value_is_number(v)) {
    // A bare number is a count of milliseconds, converted to a 32-bit integer; a negative one
    // becomes 0.
    const int32_t ms = js_to_int(ctx, v);
    return duration_t{1, ms < 0 ? 0u : uint32_t(ms)};
  }
  throw om::type_error("Cannot coerce the value to duration");
}

// Has to run before Angle objects are made or recognised, since both depend on angle_class.
void register_angle_class(xcontext& c) {
  register_value_class(c,
                       {&angle_class, "Angle", finalize_angle, angle_members, int(std::size(angle_members)),
                        angle_constructor, 2, angle_statics, int(std::size(angle_statics))},
                       angle_operators, int(std::size(angle_operators)));
}

void register_duration_class(xcontext& c) {
  register_value_class(c,
                       {&duration_class, "Duration", finalize_duration, duration_members,
                        int(std::size(duration_members)), duration_constructor, 2, duration_statics,
                        int(std::size(duration_statics))},
                       duration_operators, int(std::size(duration_operators)));
}

}  // namespace vjs
