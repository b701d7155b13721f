#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

// The script value word: every value the engine and its bindings pass around.
//
// Two 32-bit words, the low word first, classified by the high word H:
//   H > 0xFFFFF   a finite double, stored as the complement of all 64 bits;
//   otherwise     tag = H >> 16 (see `value_tags`).
// Heap values (tags 8-15) keep a 48-bit user-space address: the low 32 bits in
// the low word, bits 32-47 in the low 16 bits of H. User addresses on x86-64
// stay below 2^47, so H never passes 0xF7FFF for a real pointer and the
// double boundary is unaffected. Read values only through the accessors below.
namespace vjs {

enum value_tags : uint32_t {
  tag_uninitialized = 0,
  tag_int = 1,
  tag_bool = 2,
  tag_null = 3,
  tag_undefined = 4,
  tag_catch_offset = 5,
  tag_exception = 6,
  tag_float64 = 7,
  tag_object = 8,
  tag_function_bytecode = 9,
  tag_module = 10,
  tag_string = 11,
  tag_symbol = 12,
  tag_big_float = 13,
  tag_big_int = 14,
  tag_big_decimal = 15,
};

// Payloads of tag 7 for the non-finite doubles.
enum non_finite_payload : uint32_t { payload_nan = 0, payload_minus_infinity = 1, payload_plus_infinity = 2 };

struct script_value {
  uint32_t low;
  uint32_t high;

  friend constexpr bool operator==(script_value a, script_value b) {
    return a.low == b.low && a.high == b.high;
  }
};
static_assert(sizeof(script_value) == 8);

constexpr uint32_t double_boundary = 0xFFFFF;  // high words above are stored doubles

constexpr script_value make_value(uint32_t tag, uint32_t payload) { return {payload, tag << 16}; }

constexpr script_value value_undefined = make_value(tag_undefined, 0);
constexpr script_value value_null = make_value(tag_null, 0);
constexpr script_value value_exception = make_value(tag_exception, 0);
constexpr script_value value_uninitialized = make_value(tag_uninitialized, 0);
constexpr script_value value_nan = make_value(tag_float64, payload_nan);
constexpr script_value value_false = make_value(tag_bool, 0);
constexpr script_value value_true = make_value(tag_bool, 1);

constexpr bool value_is_stored_double(script_value v) { return v.high > double_boundary; }

// The tag as value tests read it: 7 for any double, else H >> 16.
constexpr uint32_t value_tag(script_value v) { return value_is_stored_double(v) ? tag_float64 : v.high >> 16; }

// True for tags 8-15: the record pointed to begins with a signed 32-bit count.
// Those are exactly the high words 0x80000-0xFFFFF (stored doubles lie above).
constexpr bool value_has_ref_count(script_value v) { return (v.high >> 19) == 1; }

// Whether the value's tag is `tag`, for a tag other than 7: a stored double's
// high word shifted down is 16 or more, so it never matches.
constexpr bool value_has_plain_tag(script_value v, uint32_t tag) { return (v.high >> 16) == tag; }

constexpr script_value value_from_int32(int32_t i) { return {static_cast<uint32_t>(i), tag_int << 16}; }
constexpr int32_t value_to_int32(script_value v) { return static_cast<int32_t>(v.low); }
constexpr script_value value_from_bool(bool b) { return make_value(tag_bool, b ? 1 : 0); }
constexpr bool value_to_bool(script_value v) { return v.low != 0; }
constexpr script_value value_from_catch_offset(uint32_t pos) { return make_value(tag_catch_offset, pos); }

// A heap value for a record at `ptr`; the address must fit 48 bits.
inline script_value value_from_ptr(uint32_t tag, const void* ptr) {
  const uint64_t address = reinterpret_cast<uintptr_t>(ptr);
  assert((address >> 48) == 0 && "script values carry 48-bit addresses");
  return {static_cast<uint32_t>(address), (tag << 16) | static_cast<uint32_t>((address >> 32) & 0xFFFF)};
}

inline void* value_ptr(script_value v) {
  const uint64_t address = (static_cast<uint64_t>(v.high & 0xFFFF) << 32) | v.low;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// Finite doubles are stored inverted; NaN and the infinities use tag 7.
inline script_value value_from_float64(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if (((bits >> 52) & 0x7FF) != 0x7FF) {
    bits = ~bits;
    return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
  }
  if ((bits & 0xFFFFFFFFFFFFFull) != 0) return value_nan;
  return make_value(tag_float64, (bits >> 63) ? payload_minus_infinity : payload_plus_infinity);
}

// Defined for values whose tag is 7; callers test for int32 first.
inline double value_to_float64(script_value v) {
  if (value_is_stored_double(v)) {
    const uint64_t bits = ~((static_cast<uint64_t>(v.high) << 32) | v.low);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (v.low == payload_nan) return __builtin_nan("");
  if (v.low == payload_plus_infinity) return __builtin_inf();
  return -__builtin_inf();
}

// A number value, int32 when the double holds one exactly (never for -0).
inline script_value value_from_number(double d) {
  if (d >= -2147483648.0 && d <= 2147483647.0) {
    const auto i = static_cast<int32_t>(d);
    if (static_cast<double>(i) == d && !(i == 0 && __builtin_signbit(d))) return value_from_int32(i);
  }
  return value_from_float64(d);
}

inline script_value value_from_int64(int64_t i) {
  if (i >= INT32_MIN && i <= INT32_MAX) return value_from_int32(static_cast<int32_t>(i));
  return value_from_float64(static_cast<double>(i));
}

constexpr bool value_is_number(script_value v) {
  const uint32_t tag = value_tag(v);
  return tag == tag_int || tag == tag_float64;
}
constexpr bool value_is_bigint(script_value v) { return value_has_plain_tag(v, tag_big_int); }
constexpr bool value_is_bigfloat(script_value v) { return value_has_plain_tag(v, tag_big_float); }
constexpr bool value_is_bigdecimal(script_value v) { return value_has_plain_tag(v, tag_big_decimal); }
constexpr bool value_is_null(script_value v) { return value_has_plain_tag(v, tag_null); }
constexpr bool value_is_undefined(script_value v) { return value_has_plain_tag(v, tag_undefined); }
constexpr bool value_is_exception(script_value v) { return value_has_plain_tag(v, tag_exception); }
constexpr bool value_is_uninitialized(script_value v) { return value_has_plain_tag(v, tag_uninitialized); }
constexpr bool value_is_string(script_value v) { return value_has_plain_tag(v, tag_string); }
constexpr bool value_is_symbol(script_value v) { return value_has_plain_tag(v, tag_symbol); }
constexpr bool value_is_object(script_value v) { return value_has_plain_tag(v, tag_object); }
constexpr bool value_is_bool(script_value v) { return value_has_plain_tag(v, tag_bool); }
constexpr bool value_is_int(script_value v) { return value_has_plain_tag(v, tag_int); }

// The reference count at the start of every heap record.
inline int32_t& value_ref_count(script_value v) { return *static_cast<int32_t*>(value_ptr(v)); }

// Adds a reference to a heap value; other values are returned as they are.
inline script_value retain_value(script_value v) {
  if (value_has_ref_count(v)) ++value_ref_count(v);
  return v;
}

}  // namespace vjs
