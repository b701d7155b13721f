/*
 * Builds virtual nodes as ordinary three-element arrays and tells them from plain arrays by a
 * marker in the buffer link. The runtime holds one driver in `jsx_factory`: installing replaces
 * it, and the end of a realm clears it if it is that realm's own default driver.
 */
#include "jsengine/compiler/jsx_driver.h"

#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

script_value jsx_node_builder(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value parts[3] = {arg_at(argc, argv, 0), arg_at(argc, argv, 1), arg_at(argc, argv, 2)};
  const script_value node = create_array_from(ctx, 3, parts);
  if (value_is_exception(node)) return node;
  // The array's otherwise unused buffer link carries the marker.
  value_object(node)->u.array.buffer_link = reinterpret_cast<void*>(virtual_node_marker);
  return node;
}

bool is_virtual_node(script_value v) {
  JSObject* p = object_or_null(v);
  // The class test must come first, since `u.array` is read only for arrays.
  return p && p->class_id() == class_array &&
         p->u.array.buffer_link == reinterpret_cast<void*>(virtual_node_marker);
}

int install_default_jsx_driver(JSContext* ctx) {
  const script_value driver = create_native_function(ctx, jsx_node_builder, "JSX", 3);
  // The old driver is released only after this test, so a failure leaves it in place.
  if (value_is_exception(driver)) return -1;
  release_value(ctx, ctx->rt->jsx_factory);
  ctx->rt->jsx_factory = driver;
  return 0;
}

void release_default_jsx_driver(JSContext* ending) {
  JSRuntime* rt = ending->rt;
  JSObject* p = object_or_null(rt->jsx_factory);
  if (!p || p->class_id() != class_c_function || p->u.c_function.realm != ending ||
      p->u.c_function.function != reinterpret_cast<void*>(jsx_node_builder))
    return;
  replace_value(ending, &rt->jsx_factory, value_undefined);
}

}  // namespace vjs
