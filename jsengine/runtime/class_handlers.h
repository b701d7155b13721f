#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"

// Finalizers and mark handlers of the built-in classes whose class data the
// runtime itself defines (arrays, primitive wrappers, functions, bound
// functions, native functions with data, for-in iterators).
namespace vjs {

void free_fast_array(JSRuntime* rt, script_value object);
void mark_fast_array(JSRuntime* rt, script_value object, mark_func mark);
void free_object_data(JSRuntime* rt, script_value object);
void mark_object_data(JSRuntime* rt, script_value object, mark_func mark);
void free_c_function(JSRuntime* rt, script_value object);
void mark_c_function(JSRuntime* rt, script_value object, mark_func mark);
void free_bytecode_function(JSRuntime* rt, script_value object);
void mark_bytecode_function(JSRuntime* rt, script_value object, mark_func mark);
void free_bound_function(JSRuntime* rt, script_value object);
void mark_bound_function(JSRuntime* rt, script_value object, mark_func mark);
void free_c_function_data(JSRuntime* rt, script_value object);
void mark_c_function_data(JSRuntime* rt, script_value object, mark_func mark);
void free_for_in_iterator(JSRuntime* rt, script_value object);
void mark_for_in_iterator(JSRuntime* rt, script_value object, mark_func mark);

}  // namespace vjs
