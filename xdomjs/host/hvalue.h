#pragma once
// Native holders of script values and the scalar conversions every binding
// uses. A holder is two words with no pointer to its context: it releases
// through the calling thread's script runtime, and does nothing once that
// runtime has ended. Holders live and die on their runtime's thread.

#include <cstdint>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/string.h"

namespace vjs {

// The calling thread's runtime, or null when it has none (yet or any more).
JSRuntime* thread_js_runtime();
// Drops one reference of a heap value through the thread's runtime.
void release_held_value(script_value v);

class hvalue {
 public:
  hvalue() = default;
  // Holds `v` with a reference of its own.
  explicit hvalue(script_value v) : v_(retain_value(v)) {}
  // Takes the caller's reference over.
  static hvalue adopt(script_value v) {
    hvalue h;
    h.v_ = v;
    return h;
  }
  hvalue(const hvalue& other);
  hvalue(hvalue&& other) noexcept : v_(other.v_) { other.v_ = {0, 0}; }
  ~hvalue() {
    if (value_has_ref_count(v_)) release_held_value(v_);
  }
  hvalue& operator=(const hvalue& other) {
    if (other.v_ == v_) return *this;
    const script_value old = v_;
    v_ = retain_value(other.v_);
    if (value_has_ref_count(old)) release_held_value(old);
    return *this;
  }
  hvalue& operator=(hvalue&& other) noexcept {
    if (&other == this) return *this;
    const script_value old = v_;
    v_ = other.v_;
    other.v_ = {0, 0};
    if (value_has_ref_count(old)) release_held_value(old);
    return *this;
  }
  void set(script_value v) { *this = hvalue(v); }
  void clear() {
    const script_value old = v_;
    v_ = {0, 0};
    if (value_has_ref_count(old)) release_held_value(old);
  }
  // The value, borrowed.
  script_value get() const { return v_; }
  // A new reference to the value.
  script_value retained() const { return retain_value(v_); }
  // Gives the value with its reference away; the holder is left empty.
  script_value release() {
    const script_value v = v_;
    v_ = {0, 0};
    return v;
  }
  bool is_empty() const { return v_.low == 0 && v_.high == 0; }
  // False for the empty holder and for undefined.
  bool is_defined() const { return !is_empty() && !value_is_undefined(v_); }
  bool is_null() const { return value_is_null(v_); }

 private:
  script_value v_{0, 0};
};
static_assert(sizeof(hvalue) == 8);

// A holder's value with one more reference, the holder then destroyed.
inline script_value hvalue_to_js(hvalue h) { return h.release(); }

// An argument list for script calls: 8 holders in place, a heap array for
// more.
class hvalue_args {
 public:
  explicit hvalue_args(int32_t n);
  hvalue_args(const hvalue_args&) = delete;
  hvalue_args& operator=(const hvalue_args&) = delete;
  hvalue& operator[](int32_t i) { return items()[i]; }
  // The values, as script calls take them.
  script_value* argv() { return reinterpret_cast<script_value*>(items()); }
  int32_t count() const { return count_; }

 private:
  hvalue* items() { return count_ > 8 ? heap_.begin() : local_; }
  hvalue local_[8];
  tool::array<hvalue> heap_;
  int32_t count_;
};

// An interned name that owns its reference (built-in atoms are not counted).
class held_atom {
 public:
  held_atom() = default;
  held_atom(const held_atom& other);
  held_atom& operator=(const held_atom& other);
  ~held_atom() { clear(); }
  // Takes the caller's reference over.
  static held_atom adopt(atom a) {
    held_atom h;
    h.a_ = a;
    return h;
  }
  atom get() const { return a_; }
  void clear();

 private:
  atom a_ = 0;
};

// ---- scalar conversions (throwing ones throw om::type_error) ----

// ToInt32; "int expected".
int32_t js_to_int(JSContext* ctx, script_value v);
// ToInt32; 0x80000000 for undefined, the uninitialised value and failures.
int32_t js_to_int_or_none(JSContext* ctx, script_value v);
// Numbers by ToInt64, others through BigInt; "int64 expected".
int64_t js_to_int64(JSContext* ctx, script_value v);
// ToNumber; "number expected".
double js_to_double(JSContext* ctx, script_value v);
// ToNumber; +infinity on failure.
double js_to_double_or_inf(JSContext* ctx, script_value v);
// A number, int32 when the double holds one exactly (-0 stays a double).
script_value encode_number(double x);
inline script_value float_to_js(float f) { return encode_number(double(f)); }
inline script_value double_to_js(double d) { return encode_number(d); }
// UTF-8 text (ToString); "[object]" when it cannot be had.
tool::string js_to_string(JSContext* ctx, script_value v);
tool::ustring js_to_wstring(JSContext* ctx, script_value v);
script_value wstring_to_js(JSContext* ctx, tool::wchars s);
script_value string_to_js(JSContext* ctx, tool::chars s);
// The kind of a value for messages ("integer", "string", a class name ...).
tool::string value_type_name(JSContext* ctx, script_value v);
// Numbers and big ints.
bool is_numeric(script_value v);
// A saturating double to int32 conversion (NaN 0), for unit arithmetic.
int32_t saturate_to_int32(double d);

}  // namespace vjs
