#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Native functions exposed to scripts, and constant function lists that
// define whole APIs on an object in one call (functions, strings and
// sub-objects are made on first access).
namespace vjs {

// How the native call handler calls a native function.
enum native_call_kind : uint8_t {
  call_kind_generic = 0,
  call_kind_generic_magic = 1,
  call_kind_constructor = 2,          // constructor only
  call_kind_constructor_magic = 3,
  call_kind_constructor_or_func = 4,  // constructor or plain call
  call_kind_constructor_or_func_magic = 5,
  call_kind_f_f = 6,    // double -> double
  call_kind_f_f_f = 7,  // (double, double) -> double
  call_kind_getter = 8,
  call_kind_setter = 9,
  call_kind_getter_magic = 10,
  call_kind_setter_magic = 11,
  call_kind_iterator_next = 12,
};

using native_function = script_value (*)(JSContext* ctx, script_value this_value, int argc, script_value* argv);
using native_function_magic = script_value (*)(JSContext* ctx, script_value this_value, int argc,
                                               script_value* argv, int magic);
using native_getter = script_value (*)(JSContext* ctx, script_value this_value);
using native_setter = script_value (*)(JSContext* ctx, script_value this_value, script_value value);
using native_getter_magic = script_value (*)(JSContext* ctx, script_value this_value, int magic);
using native_setter_magic = script_value (*)(JSContext* ctx, script_value this_value, script_value value, int magic);
// An iterator step (call kind 12): `*done` 0 or 1 gives the value directly,
// 2 passes an iterator result object through unchanged.
using native_iterator_next = script_value (*)(JSContext* ctx, script_value this_value, int argc,
                                              script_value* argv, int* done, int magic);
using native_function_f_f = double (*)(double);
using native_function_f_f_f = double (*)(double, double);
using native_function_data = script_value (*)(JSContext* ctx, script_value this_value, int argc,
                                              script_value* argv, int magic, script_value* data);

// Entry kinds of a function list.
enum list_entry_kind : uint8_t {
  list_function = 0,
  list_getset = 1,
  list_getset_magic = 2,
  list_string = 3,
  list_int32 = 4,
  list_int64 = 5,
  list_double = 6,
  list_undefined = 7,
  list_object = 8,
  list_alias = 9,
};

// One entry of a constant function list. A name in square brackets, such as
// "[Symbol.iterator]", denotes the well-known symbol with that description.
struct function_list_entry {
  const char* name;
  uint8_t prop_flags;  // configurable 1, writable 2, enumerable 4
  uint8_t kind;        // `list_entry_kind`
  int16_t magic;
  union {
    struct {
      uint8_t length;
      uint8_t call_kind;
      void* function;
    } func;
    struct {
      void* getter;
      void* setter;
    } getset;
    const char* str;
    int32_t i32;
    int64_t i64;
    double f64;
    struct {
      const function_list_entry* list;
      int count;
    } object;
    struct {
      const char* name;
      int base;  // -1 the object being defined, 0 the global object, 1 Array.prototype
    } alias;
  } u;
};

// Entry builders for list tables.
function_list_entry list_entry_function(const char* name, native_function f, uint8_t length,
                                        uint8_t flags = 3 /* writable, configurable */);
function_list_entry list_entry_function_magic(const char* name, native_function_magic f, uint8_t length,
                                              int16_t magic, uint8_t flags = 3);
// An iterator's "next", called through the fast path of for-of and spread.
function_list_entry list_entry_iterator_next(native_iterator_next f, int16_t magic = 0);
function_list_entry list_entry_getset(const char* name, native_getter getter, native_setter setter,
                                      uint8_t flags = 1 /* configurable */);
function_list_entry list_entry_getset_magic(const char* name, native_getter_magic getter,
                                            native_setter_magic setter, int16_t magic, uint8_t flags = 1);
function_list_entry list_entry_string(const char* name, const char* value, uint8_t flags = 3);
function_list_entry list_entry_int32(const char* name, int32_t value, uint8_t flags = 3);
function_list_entry list_entry_int64(const char* name, int64_t value, uint8_t flags = 3);
function_list_entry list_entry_double(const char* name, double value, uint8_t flags = 3);
function_list_entry list_entry_undefined(const char* name, uint8_t flags = 3);
function_list_entry list_entry_object(const char* name, const function_list_entry* list, int count,
                                      uint8_t flags = 3);
function_list_entry list_entry_alias(const char* name, const char* from, int base, uint8_t flags = 3);

script_value create_native_function_with_proto(JSContext* ctx, void* function, const char* name, int length,
                                               uint8_t call_kind, int magic, script_value proto);
script_value create_native_function(JSContext* ctx, void* function, const char* name, int length,
                                    uint8_t call_kind, int magic);
inline script_value create_native_function(JSContext* ctx, native_function f, const char* name, int length) {
  return create_native_function(ctx, reinterpret_cast<void*>(f), name, length, call_kind_generic, 0);
}
// Data values are retained.
script_value create_native_function_data(JSContext* ctx, native_function_data f, int length, int magic,
                                         int data_count, const script_value* data);
bool is_native_function(void* function, script_value v, int magic);

// Sets "length" and "name", both configurable only.
[[nodiscard]] int define_function_name_length(JSContext* ctx, atom name, script_value function, int length);
script_value function_name_from_atom(JSContext* ctx, atom name);
[[nodiscard]] int set_method_name(JSContext* ctx, atom key, script_value function, int flags,
                                  script_value home_object);
void set_home_object(JSContext* ctx, script_value function, script_value home_object);
bool function_has_name(script_value function);
[[nodiscard]] int set_function_name(JSContext* ctx, atom name, script_value function);
[[nodiscard]] int set_function_name_from_key(JSContext* ctx, script_value function, script_value key);

void define_function_list(JSContext* ctx, script_value object, const function_list_entry* list, int count);
int define_list_entry(JSContext* ctx, atom name, script_value object, const function_list_entry* entry);
atom atom_from_list_name(JSContext* ctx, const char* name);
script_value realize_list_entry(JSContext* ctx, const function_list_entry* entry);

int link_constructor_prototype(JSContext* ctx, script_value constructor, script_value prototype,
                               int prototype_flags, int constructor_flags);
void set_constructor(JSContext* ctx, script_value constructor, script_value prototype);
// Consumes `constructor`.
void define_global_constructor(JSContext* ctx, const char* name, script_value constructor, script_value prototype);
script_value create_global_constructor(JSContext* ctx, const char* name, native_function_magic f, int length,
                                       script_value prototype);
script_value create_global_constructor_only(JSContext* ctx, const char* name, native_function_magic f,
                                            script_value prototype);
// The global "eval" function: its first argument evaluated indirectly, with
// the global object as this (non-strings come back unchanged).
script_value global_eval(JSContext* ctx, script_value this_value, int argc, script_value* argv);
// 0, or -1 with TypeError "not a function".
[[nodiscard]] int check_function(JSContext* ctx, script_value v);
// Releases `v`; true when it was the exception marker.
bool release_and_test_exception(JSContext* ctx, script_value v);

// The call handlers of native functions (classes 12 and 15), installed at
// runtime creation.
void install_native_call_handlers(JSRuntime* rt);

}  // namespace vjs
