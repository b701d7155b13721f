/*
 * The table gives the runtime one row for each class it sets up at start: an atom for the name, a
 * handler that frees an object's payload, and a handler that reports the values it holds to the
 * garbage collector. Rows are found by position, so their order is the class numbering itself.
 * Classes that keep the same kind of payload share a handler pair, as the typed arrays and
 * DataView do. Two kinds of row are completed elsewhere: the map and set family gets its handlers
 * from its own installer, and Float16Array is registered by name through the function at the end.
 */
#include "jsengine/runtime/class_table.h"

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/runtime/class_handlers.h"
#include "jsengine/builtins/operator_set.h"
#include "jsengine/regexp/regexp_object.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

// Classes registered with every runtime, ids 1-48 in order.
const builtin_class_row rows[runtime_class_count] = {
    {atom_Object, nullptr, nullptr},                                 // 1
    {atom_Array, free_fast_array, mark_fast_array},                  // 2
    {atom_Error, nullptr, nullptr},                                  // 3
    {atom_Number, free_object_data, mark_object_data},              // 4
    {atom_String, free_object_data, mark_object_data},              // 5
    {atom_Boolean, free_object_data, mark_object_data},             // 6
    {atom_Symbol, free_object_data, mark_object_data},              // 7
    {atom_Arguments, free_fast_array, mark_fast_array},             // 8
    {atom_Arguments, nullptr, nullptr},                              // 9 mapped
    {atom_Date, free_object_data, mark_object_data},                // 10
    {atom_Object, nullptr, nullptr},                                 // 11 module namespace
    {atom_Function, free_c_function, mark_c_function},              // 12
    {atom_Function, free_bytecode_function, mark_bytecode_function},  // 13
    {atom_Function, free_bound_function, mark_bound_function},      // 14
    {atom_Function, free_c_function_data, mark_c_function_data},    // 15
    {atom_GeneratorFunction, free_bytecode_function, mark_bytecode_function},  // 16
    {atom_ForInIterator, free_for_in_iterator, mark_for_in_iterator},  // 17
    {atom_RegExp, free_regexp, nullptr},              // 18
    {atom_ArrayBuffer, free_array_buffer, nullptr},   // 19
    {atom_SharedArrayBuffer, free_array_buffer, nullptr},  // 20
    {atom_Uint8ClampedArray, free_array_view, mark_array_view},  // 21
    {atom_Int8Array, free_array_view, mark_array_view},  // 22
    {atom_Uint8Array, free_array_view, mark_array_view},  // 23
    {atom_Int16Array, free_array_view, mark_array_view},  // 24
    {atom_Uint16Array, free_array_view, mark_array_view},  // 25
    {atom_Int32Array, free_array_view, mark_array_view},  // 26
    {atom_Uint32Array, free_array_view, mark_array_view},  // 27
    {atom_BigInt64Array, free_array_view, mark_array_view},  // 28
    {atom_BigUint64Array, free_array_view, mark_array_view},  // 29
    {atom_Float32Array, free_array_view, mark_array_view},  // 30
    {atom_Float64Array, free_array_view, mark_array_view},  // 31
    {atom_no_atom, nullptr, nullptr},                  // 32 Float16Array: `register_named_builtin_classes`
    {atom_DataView, free_array_view, mark_array_view},  // 33
    {atom_BigInt, free_object_data, mark_object_data},      // 34
    {atom_BigFloat, free_object_data, mark_object_data},    // 35
    {atom_BigFloatEnv, free_bigfloat_env, nullptr},   // 36
    {atom_BigDecimal, free_object_data, mark_object_data},  // 37
    {atom_OperatorSet, free_operator_set, mark_operator_set},  // 38
    // Classes 39-44 get their handlers from `install_map_classes`.
    {atom_Map, nullptr, nullptr},                     // 39
    {atom_Set, nullptr, nullptr},                     // 40
    {atom_WeakMap, nullptr, nullptr},                 // 41
    {atom_WeakSet, nullptr, nullptr},                 // 42
    {atom_Map_Iterator, nullptr, nullptr},            // 43
    {atom_Set_Iterator, nullptr, nullptr},            // 44
    {atom_Array_Iterator, free_array_iterator, mark_array_iterator},   // 45
    {atom_String_Iterator, free_array_iterator, mark_array_iterator},  // 46
    {atom_RegExp_String_Iterator, free_regexp_string_iterator, mark_regexp_string_iterator},  // 47
    {atom_Generator, nullptr, nullptr},               // 48
};

}  // namespace

// Hands out the first element of a static constant array, so the caller must not free it. Rows
// count from 0 and class ids from 1: the row at index 9 belongs to class 10, Date. Inserting or
// removing a row in the middle would shift the id of each class after it.
const builtin_class_row* builtin_class_rows() { return rows; }

// Registers Float16Array from a string, because its row in the table holds atom_no_atom and two
// null handlers and so cannot name it. It needs a live runtime, unlike the static rows, and passes
// on the result of register_class unchanged, so the caller has to check it. The handlers are the
// ones the other typed arrays use.
int register_named_builtin_classes(JSRuntime* rt) {
  return register_class(rt, class_float16_array, {"Float16Array", free_array_view, mark_array_view, nullptr, nullptr});
}

}  // namespace vjs
