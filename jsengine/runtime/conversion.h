#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The abstract conversions of the language. `_free` forms consume their value
// argument; plain forms borrow it. Value results are new references (the
// exception marker on failure); out-parameter forms return 0 or -1.
namespace vjs {

enum to_primitive_hint : int {
  hint_string = 0,
  hint_number = 1,
  hint_default = 2,
  hint_no_to_primitive = 0x10,  // skip the Symbol.toPrimitive lookup
};

script_value to_primitive_free(JSContext* ctx, script_value v, int hint);
script_value to_primitive(JSContext* ctx, script_value v, int hint);
// 1, 0, or -1 for the exception marker.
int to_boolean_free(JSContext* ctx, script_value v);
int to_boolean(JSContext* ctx, script_value v);
// ToNumeric with `keep_big` (big numbers kept), else ToNumber.
script_value to_numeric_free_ex(JSContext* ctx, script_value v, bool keep_big);
script_value to_number_free(JSContext* ctx, script_value v);
script_value to_numeric_free(JSContext* ctx, script_value v);
script_value to_numeric(JSContext* ctx, script_value v);
// ToObject: primitives get their wrapper; null and undefined raise.
script_value to_object(JSContext* ctx, script_value v);

[[nodiscard]] int to_float64_free(JSContext* ctx, double* out, script_value v);
[[nodiscard]] int to_float64(JSContext* ctx, double* out, script_value v);
[[nodiscard]] int to_int32_free(JSContext* ctx, int32_t* out, script_value v);
[[nodiscard]] int to_int32(JSContext* ctx, int32_t* out, script_value v);
[[nodiscard]] int to_int32_sat_free(JSContext* ctx, int32_t* out, script_value v);
[[nodiscard]] int to_int32_sat(JSContext* ctx, int32_t* out, script_value v);
[[nodiscard]] int to_int32_clamp(JSContext* ctx, int32_t* out, script_value v, int32_t max, int32_t negative_offset);
[[nodiscard]] int to_int64_free(JSContext* ctx, int64_t* out, script_value v);
[[nodiscard]] int to_int64(JSContext* ctx, int64_t* out, script_value v);
[[nodiscard]] int to_int64_sat_free(JSContext* ctx, int64_t* out, script_value v);
[[nodiscard]] int to_int64_sat(JSContext* ctx, int64_t* out, script_value v);
[[nodiscard]] int to_int64_clamp(JSContext* ctx, int64_t* out, script_value v, int64_t min, int64_t max,
                                 int64_t negative_offset);
[[nodiscard]] int to_uint8_clamp_free(JSContext* ctx, int32_t* out, script_value v);
// `convert_once`: ToNumber once; otherwise (array "length" writes) ToUint32
// and ToNumber are computed separately and must agree.
[[nodiscard]] int to_array_length_free(JSContext* ctx, uint32_t* out, script_value v, bool convert_once);
[[nodiscard]] int to_array_index64(JSContext* ctx, int64_t* out, script_value v);
// Consumes `v`.
[[nodiscard]] int to_length(JSContext* ctx, int64_t* out, script_value v);

// Pure double forms of the modular conversions.
int32_t double_to_int32(double d);
int64_t double_to_int64(double d);

bool is_safe_integer(double d);

// IEEE 754 binary16: the half nearest to `d` (ties to even; overflow gives an
// infinity, NaN a quiet NaN), and a half's exact value.
uint16_t float16_from_double(double d);
double float16_to_double(uint16_t half);
bool is_integer_value(script_value v);
bool is_negative_value(script_value v);

// ToString; with `property_key` a symbol passes through.
script_value to_string_internal(JSContext* ctx, script_value v, bool property_key);
inline script_value to_string(JSContext* ctx, script_value v) { return to_string_internal(ctx, v, false); }
script_value to_string_free(JSContext* ctx, script_value v);
inline script_value to_property_key(JSContext* ctx, script_value v) { return to_string_internal(ctx, v, true); }
// TypeError "null or undefined are forbidden" for those two.
script_value to_string_checked(JSContext* ctx, script_value v);
// Consumes `v`.
script_value to_locale_string_value(JSContext* ctx, script_value v);
script_value quote_string(JSContext* ctx, script_value v);

atom typeof_atom(JSContext* ctx, script_value v);
int is_array(JSContext* ctx, script_value v);
int is_tuple(JSContext* ctx, script_value v);
script_value get_tag_property(JSContext* ctx, script_value v);
bool is_plain_object(JSContext* ctx, script_value v);

enum class equality_mode { strict = 0, same_value = 1, same_value_zero = 2 };
// Both consumed.
bool strict_equal_ex(JSContext* ctx, equality_mode mode, script_value a, script_value b);
bool same_value(JSContext* ctx, script_value a, script_value b);
bool same_value_zero(JSContext* ctx, script_value a, script_value b);
// Replaces the two values below `stack_top` by the boolean (negated for !==).
void strict_equal_slow(JSContext* ctx, script_value* stack_top, bool negate);

// Number text in radix 10 (shortest round trip).
script_value number_to_string(JSContext* ctx, double d);
// ToNumber of a string record; 0 or -1.
[[nodiscard]] int string_to_float64(JSContext* ctx, double* out, const JSString* p);
// StringToBigInt (consumes the string): NaN when the text is no BigInt
// literal; the checked form raises SyntaxError "invalid bigint literal".
script_value string_to_bigint(JSContext* ctx, script_value str);
script_value string_to_bigint_checked(JSContext* ctx, script_value str);

}  // namespace vjs
