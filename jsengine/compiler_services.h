#pragma once

#include <cstddef>

#include "jsengine/forward.h"
#include "jsengine/value.h"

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

}  // namespace vjs
