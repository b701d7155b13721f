#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Everything around a call that is not the instruction loop: construction,
// bound functions, closures and their shared variables, classes, arguments
// objects and rest arrays.
namespace vjs {

struct stack_frame;
struct var_ref;

// Constructs with `new_target`; `flags` as for `interpret`. A new reference or
// the exception marker ("not a function", "not a constructor").
script_value construct_internal(JSContext* ctx, script_value function, script_value new_target, int argc,
                               script_value* argv, int flags);
script_value construct_with_new_target(JSContext* ctx, script_value function, script_value new_target, int argc,
                                       script_value* argv);
// A new object of `class_id` whose prototype comes from new_target.prototype,
// else the class prototype of new_target's realm.
script_value create_from_constructor(JSContext* ctx, script_value new_target, uint32_t class_id);
// The realm of a function; the current context for other values.
JSContext* get_function_realm(JSContext* ctx, script_value function);
// obj[name](args...) with obj as this; `invoke_method_free` also releases obj.
script_value invoke_method(JSContext* ctx, script_value object, atom name, int argc, script_value* argv);
script_value invoke_method_free(JSContext* ctx, script_value object, atom name, int argc, script_value* argv);

// A function object for the compiled function `bytecode` (consumed), closed
// over `frame` and the parent's closure variables.
script_value create_closure(JSContext* ctx, script_value bytecode, var_ref** parent_refs, stack_frame* frame);
// Shares or creates the closure-variable records of a new function object.
// 0, or -1 after "out of memory".
[[nodiscard]] int attach_closure_vars(JSContext* ctx, JSObject* function, JSFunctionBytecode* b,
                                      var_ref** parent_refs, stack_frame* frame);
// The open record of frame slot `index` (argument or local), shared by every
// closure of that slot; null after "out of memory".
var_ref* get_var_ref(JSContext* ctx, stack_frame* frame, int index, bool is_argument);
// Detaches every open record of a frame (the frame is leaving).
void close_var_refs(JSRuntime* rt, stack_frame* frame);
// Detaches the records of one local (per-iteration bindings).
void close_lexical_var(JSContext* ctx, stack_frame* frame, int index);

// Builds a class: the stack holds [name] parent ctor-code and on success
// [name] ctor proto. Flags bit 0: an extends clause. 0 or -1 (both slots
// undefined then).
[[nodiscard]] int define_class(JSContext* ctx, script_value* stack_top, atom class_name, int flags,
                               var_ref** parent_refs, stack_frame* frame, bool computed_name);

script_value create_arguments_object(JSContext* ctx, int argc, script_value* argv);
script_value create_mapped_arguments(JSContext* ctx, int argc, script_value* argv, stack_frame* frame,
                                     int parameter_count);
script_value create_rest_array(JSContext* ctx, int first, int argc, script_value* argv);
script_value create_arguments_array(JSContext* ctx, int count, script_value* values);

// Define-own-property handler of unmapped arguments objects (class 8): an
// index below the element count leaves the fast-array mode first.
int arguments_define_own_property(JSContext* ctx, script_value object, atom name, script_value value,
                                  script_value getter, script_value setter, int flags);

// Call handler of bound functions (class 14).
script_value call_bound_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                                 script_value* argv, int flags);

// Function.prototype accessors and the throw-type-error function.
script_value function_file_name_getter(JSContext* ctx, script_value this_value);
script_value function_line_number_getter(JSContext* ctx, script_value this_value);
script_value function_caller_accessor(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value throw_invalid_property_access(JSContext* ctx, script_value this_value, int argc, script_value* argv);
// True when both are callable and share their compiled function or native record.
bool same_function_data(JSContext* ctx, script_value a, script_value b);

}  // namespace vjs
