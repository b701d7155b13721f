/*
 * Implements the holders that own script references and the conversions between script and native
 * values. Holders keep no context, so they go through the calling thread's runtime to release what
 * they own. The conversions to native take any script value: common kinds have a direct path, the
 * others go through the engine's conversions. When one of those fails, its pending exception is
 * dropped first, and the caller then gets a C++ type_error or a default instead.
 */
#include "xdomjs/host/hvalue.h"

#include <cmath>

#include "jsengine/bignum/bigint.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/string.h"
#include "tool/saturate.h"
#include "tool/utf8.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"

namespace vjs {

namespace {

// Drops the exception a failed conversion left, so that a caller that goes
// on with a default does not find it later.
void drop_exception(JSContext* ctx) { release_value(ctx, take_exception(ctx)); }

}  // namespace

// The thread's runtime is asked for only when the value is counted; copying a number or an empty
// holder leaves it alone.
hvalue::hvalue(const hvalue& other) {
  if (value_has_ref_count(other.v_)) thread_runtime::current();
  v_ = retain_value(other.v_);
}

// A negative count is taken as 0. count_ also selects the storage: 8 arguments stay in the local
// holders, 9 go to the heap array.
hvalue_args::hvalue_args(int32_t n) : count_(n < 0 ? 0 : n) {
  if (count_ > 8 && !heap_.size(count_)) count_ = 8;
}

// a_ must be 0 first, because the assignment compares it and then clears it.
held_atom::held_atom(const held_atom& other) : a_(0) { *this = other; }

held_atom& held_atom::operator=(const held_atom& other) {
  // Covers self-assignment as well: clearing first could drop the last reference to the very name
  // about to be retained.
  if (other.a_ == a_) return *this;
  clear();
  if (JSRuntime* rt = thread_js_runtime()) a_ = retain_atom_rt(rt, other.a_);
  return *this;
}

void held_atom::clear() {
  // Without a runtime there is nothing to release through, so the atom is just forgotten.
  if (a_ && !atom_is_const(a_)) {
    if (JSRuntime* rt = thread_js_runtime()) release_atom_rt(rt, a_);
  }
  a_ = 0;
}

int32_t js_to_int(JSContext* ctx, script_value v) {
  if (value_is_int(v)) return value_to_int32(v);
  int32_t n = 0;
  // For an object this can run script, such as its valueOf, which may throw.
  if (to_int32(ctx, &n, v) < 0) {
    drop_exception(ctx);
    throw om::type_error("int expected");
  }
  return n;
}

int32_t js_to_int_or_none(JSContext* ctx, script_value v) {
  if (value_is_int(v)) return value_to_int32(v);
  if (value_is_undefined(v) || value_is_uninitialized(v)) return int32_t(0x80000000);
  int32_t n = 0;
  if (to_int32(ctx, &n, v) < 0) {
    drop_exception(ctx);
    return int32_t(0x80000000);
  }
  return n;
}

int64_t js_to_int64(JSContext* ctx, script_value v) {
  int64_t n = 0;
  // A plain number would be refused by the BigInt conversion, so numbers take the other path.
  const int r = value_is_number(v) ? to_int64(ctx, &n, v) : to_bigint64(ctx, &n, v);
  if (r < 0) {
    drop_exception(ctx);
    throw om::type_error("int64 expected");
  }
  return n;
}

double js_to_double(JSContext* ctx, script_value v) {
  if (value_is_int(v)) return value_to_int32(v);
  double d = 0;
  if (to_float64(ctx, &d, v) < 0) {
    drop_exception(ctx);
    throw om::type_error("number expected");
  }
  return d;
}

double js_to_double_or_inf(JSContext* ctx, script_value v) {
  if (value_is_int(v)) return value_to_int32(v);
  double d = 0;
  if (to_float64(ctx, &d, v) < 0) {
    drop_exception(ctx);
    return HUGE_VAL;
  }
  return d;
}

script_value encode_number(double x) {
  // The range test comes before the cast because casting a double outside int32 is undefined in
  // C++. NaN fails both comparisons and stays a double.
  if (x >= -2147483648.0 && x <= 2147483647.0) {
    const auto i = int32_t(x);
    const double back = double(i);
    // Comparing bits rather than values keeps -0 apart from 0. 3.0 comes back as the same bits and
    // becomes the int 3; 2.5 comes back as 2.0 and stays a double; -0.0 comes back as +0.0, whose
    // sign bit differs, and stays a double too.
    if (std::memcmp(&back, &x, sizeof x) == 0) return value_from_int32(i);
  }
  return value_from_float64(x);
}

tool::string js_to_string(JSContext* ctx, script_value v) {
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) {
    drop_exception(ctx);
    return tool::string("[object]");
  }
  // The engine's text is copied by its length before it is released, so the result does not depend
  // on the engine's buffer.
  tool::string s(text, int32_t(length));
  release_cstring(ctx, text);
  return s;
}

// The units of a string as they stand (lone surrogates too); other values
// through ToString.
tool::ustring js_to_wstring(JSContext* ctx, script_value v) {
  if (value_is_string(v)) {
    const JSString* p = value_string(v);
    const int32_t n = int32_t(p->length);
    // Wide strings are copied as they are; narrow ones hold one byte per unit and are widened one
    // by one below.
    if (p->is_wide) return tool::ustring(reinterpret_cast<const char16_t*>(p->chars16()), n);
    tool::ustring out;
    // If the buffer cannot be had, the answer is an empty string.
    if (!out.set_length(n, false)) return out;
    char16_t* units = out.target().start;
    for (int32_t i = 0; i < n; ++i) units[i] = char16_t(p->chars8()[i]);
    return out;
  }
  const tool::string s = js_to_string(ctx, v);
  return tool::from_utf8(s.chars());
}

// Narrow when every unit fits a byte, as the engine's own strings are.
script_value wstring_to_js(JSContext* ctx, tool::wchars s) {
  const auto* units = reinterpret_cast<const uint16_t*>(s.start);
  const size_t n = size_t(s.size());
  uint32_t all = 0;
  // The OR of the units is below 256 exactly when each of them is: 0x41 | 0xE9 is 0xE9 and goes
  // narrow, while a single 0x20AC pushes it over.
  for (size_t i = 0; i < n; ++i) all |= units[i];
  // Empty and overlong input also leaves here, so the block allocated below has between 1 and
  // max_string_length units.
  if (all >= 256 || n == 0 || n > max_string_length) return string_from_utf16(ctx, units, n);
  JSString* p = ctx_alloc_string_block(ctx, uint32_t(n), false);
  if (!p) return value_exception;
  for (size_t i = 0; i < n; ++i) p->chars8()[i] = uint8_t(units[i]);
  return string_value(p);
}

script_value string_to_js(JSContext* ctx, tool::chars s) { return string_from_utf8(ctx, s.start, size_t(s.size())); }

tool::string value_type_name(JSContext* ctx, script_value v) {
  // Tested before the switch, so that doubles stored in the value itself are not judged by their
  // tag.
  if (value_is_stored_double(v)) return tool::string("float");
  switch (value_tag(v)) {
    case tag_float64: return tool::string("float");
    case tag_uninitialized: return tool::string("void");
    case tag_int: return tool::string("integer");
    case tag_bool: return tool::string("bool");
    case tag_null: return tool::string("null");
    case tag_undefined: return tool::string("undefined");
    case tag_catch_offset: return tool::string("internal");
    case tag_exception: return tool::string("exception");
    case tag_object: {
      // The class name comes with a reference of its own, released once its text is copied.
      const script_value name = class_name_value(ctx, value_object(v)->class_id());
      tool::string s = js_to_string(ctx, name);
      release_value(ctx, name);
      return s;
    }
    case tag_function_bytecode: return tool::string("bytecode");
    case tag_module: return tool::string("module");
    case tag_string: return tool::string("string");
    case tag_symbol: return tool::string("symbol");
    case tag_big_float: return tool::string("big float");
    case tag_big_int: return tool::string("big int");
    case tag_big_decimal: return tool::string("big decimal");
    default: return tool::string("unknown");
  }
}

bool is_numeric(script_value v) { return value_is_number(v) || value_is_bigint(v); }

int32_t saturate_to_int32(double d) { return tool::saturate_cast<int32_t>(d); }

}  // namespace vjs
