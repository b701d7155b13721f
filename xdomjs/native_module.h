#pragma once
// Native modules and global objects made from one function list: the
// list's names declared as exports at registration, their values assigned
// when a script first imports the module, and optionally a "default"
// object carrying the same members.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/native_function.h"
#include "xdomjs/host/errors.h"

namespace vjs {

class xcontext;

// The value itself; exec_exception for the exception marker (the error
// stays pending for the binding frame).
inline script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// A plain object with the list's members, defined on the global object
// under `name` (configurable only); a failure leaves it out.
void define_global_object(xcontext& c, const char* name, const function_list_entry* list, int count);

enum class default_export { none, object };

// Declares the module `name` with the list's names (and "default" when
// asked) as exports; a failure leaves the module out and drops its error.
void declare_list_module(JSContext* ctx, const char* name, int (*init)(JSContext*, JSModuleDef*), const function_list_entry* list,
                         int count, default_export with_default);
// Assigns each entry's value to its export; accessor entries are skipped.
// 0, or -1 after raising.
[[nodiscard]] int assign_list_exports(JSContext* ctx, JSModuleDef* m, const function_list_entry* list, int count);
// A plain object with the list defined on it, assigned as "default".
[[nodiscard]] int assign_default_object(JSContext* ctx, JSModuleDef* m, const function_list_entry* list, int count);

}  // namespace vjs
