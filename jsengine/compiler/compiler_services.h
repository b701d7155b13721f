#pragma once

#include <cstddef>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Entry points of the compiler that the runtime installs or calls.
namespace vjs {

// The evaluation entry installed as every context's eval hook: compiles and
// runs `source` (a leading "#!" line skipped); the completion value or the
// exception marker.
script_value eval_internal(JSContext* ctx, script_value this_value, const char* source, size_t length,
                           const char* file_name, int flags, int scope_index);
// A string is compiled and run through the context's eval hook under the
// file name "<input>"; any other value comes back with one more reference.
script_value eval_object(JSContext* ctx, script_value this_value, script_value v, int flags, int scope_index);

// Compiles and runs `source` as the context's eval hook does, from
// `first_line`. Flags: bits 0-1 code type (0 global, 1 module, 2 direct eval,
// 3 indirect eval), 0x8 strict, 0x10 strip debug information, 0x20 compile
// only (the function bytecode is returned), 0x40 backtrace barrier.
script_value compile_and_run(JSContext* ctx, script_value this_value, const char* source, size_t length,
                             const char* file_name, int flags, int scope_index, int first_line);
// Runs a compiled function (consumed) with `this_value`; TypeError "bytecode
// function expected" for anything else.
script_value run_compiled(JSContext* ctx, script_value function, script_value this_value);
// The public entry: `this` is the global object.
script_value eval_code(JSContext* ctx, const char* source, size_t length, const char* file_name, int flags,
                       int first_line);

}  // namespace vjs
