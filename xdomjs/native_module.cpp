/*
 * Builds script modules and global objects from a function list. A module's names are declared
 * first, and the init callback handed over with them is the place to assign the values through the
 * two assign functions. Those report failure as -1, while declaring a module or defining a global
 * object drops the error and goes on.
 */
#include "xdomjs/native_module.h"

#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/host/context.h"

namespace vjs {

void declare_list_module(JSContext* ctx, const char* name, int (*init)(JSContext*, JSModuleDef*), const function_list_entry* list,
                         int count, default_export with_default) {
  JSModuleDef* m = create_native_module(ctx, name, init);
  bool ok = m != nullptr;
  for (int i = 0; ok && i < count; ++i) ok = declare_module_export(ctx, m, list[i].name) == 0;
  if (ok && with_default == default_export::object) ok = declare_module_export(ctx, m, "default") == 0;
  // The exception is taken out of the context and released, so registration continues with nothing
  // pending.
  if (!ok && has_exception(ctx)) release_value(ctx, take_exception(ctx));
}

int assign_list_exports(JSContext* ctx, JSModuleDef* m, const function_list_entry* list, int count) {
  for (int i = 0; i < count; ++i) {
    const function_list_entry& e = list[i];
    // Any kind outside these three is passed over, although declare_list_module has declared its
    // name too, so such an export gets no value from this loop.
    if (e.kind != list_function && e.kind != list_string && e.kind != list_object) continue;
    const script_value v = realize_list_entry(ctx, &e);
    if (value_is_exception(v) || assign_module_export(ctx, m, e.name, v) < 0) return -1;
  }
  return 0;
}

int assign_default_object(JSContext* ctx, JSModuleDef* m, const function_list_entry* list, int count) {
  const script_value object = create_plain_object(ctx);
  if (value_is_exception(object)) return -1;
  define_function_list(ctx, object, list, count);
  return assign_module_export(ctx, m, "default", object);
}

void define_global_object(xcontext& c, const char* name, const function_list_entry* list, int count) {
  const script_value o = create_plain_object(c.ctx);
  if (value_is_exception(o)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  define_function_list(c.ctx, o, list, count);
  (void)define_property_value_named(c.ctx, c.ctx->global_object, name, o, property_configurable);
}

}  // namespace vjs
