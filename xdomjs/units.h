#pragma once
// The unit value classes of scripts: Angle and Duration (an amount in one
// base form with the unit it was written in) and Length (a CSS length).
// Objects never change; every operation makes a new one.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace html {
struct length_spec;
}

namespace vjs {

class xcontext;

// Unit codes are tool::value's: angles 0 rad, 1 deg, 2 grad, 3 turn;
// durations 0 s, 1 ms.
struct angle_t {
  int32_t unit;
  float radians;
};
struct duration_t {
  int32_t unit;
  uint32_t milliseconds;
};

// The float factors the unit arithmetic uses as written.
constexpr float degrees_per_radian = 57.29578f;
constexpr float radians_per_grad = 0.015707962f;

float angle_to_radians(int32_t unit, float quantity);
// The radians in the angle's own unit.
float angle_quantity(const angle_t& a);
inline float angle_in_unit(const angle_t& a) { return angle_quantity(a); }
// Whole milliseconds of a quantity in a unit; negatives and NaN 0, large
// values saturated.
uint32_t duration_milliseconds(int32_t unit, double quantity);

// New objects (the exception marker when one cannot be made).
script_value angle_to_js(JSContext* ctx, const angle_t& a);
script_value duration_to_js(JSContext* ctx, const duration_t& d);
script_value length_to_js(JSContext* ctx, const html::length_spec& l);

// The payload of an object of the class, or null.
const angle_t* angle_of(script_value v);
const duration_t* duration_of(script_value v);
const html::length_spec* length_of(script_value v);

// From any script value (om::type_error "Cannot coerce the value to ...").
angle_t js_to_angle(JSContext* ctx, script_value v);
duration_t js_to_duration(JSContext* ctx, script_value v);
html::length_spec js_to_length(JSContext* ctx, script_value v);
// Never throws: strings (a bare number as ppx), Length objects, numbers as
// px; anything else the empty length.
html::length_spec js_to_length_or_none(JSContext* ctx, script_value v);

// The text of a duration: "1.5s", "1500ms".
void format_duration(char* out, size_t size, const duration_t& d);

// Registrations (rows 13 to 15 of the context set-up).
void register_length_class(xcontext& c);
void register_angle_class(xcontext& c);
void register_duration_class(xcontext& c);

}  // namespace vjs
