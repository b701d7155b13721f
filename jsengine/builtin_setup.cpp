/*
 * Builds the prototype objects and the array shape of a new context, then its two global objects.
 * add_base_objects has to run before add_intrinsics, which takes the global object's prototype
 * from the class table. Each prototype is stored in the context as soon as it exists, before later
 * steps that can fail, and a failure returns -1 without undoing the earlier ones.
 */
#include "jsengine/builtin_setup.h"

#include "jsengine/atom.h"
#include "jsengine/class_table.h"
#include "jsengine/gc.h"
#include "jsengine/property.h"
#include "jsengine/string.h"
#include "jsengine/context.h"
#include "jsengine/object.h"
#include "jsengine/shape.h"

namespace vjs {

namespace {

// Indexed by the same kind number as native_error_prototypes, so the order here decides which
// prototype gets which name.
const char* const error_names[native_error_count] = {
    "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError",
    "URIError",  "InternalError", "AggregateError", "Assertion failed",
};

// "name" and an empty "message", both writable and configurable.
int add_error_fields(JSContext* ctx, script_value proto, const char* name) {
  constexpr int flags = property_writable | property_configurable;
  if (define_property_value(ctx, proto, atom_name, string_from_cstring(ctx, name), flags) < 0) return -1;
  return define_property_value(ctx, proto, atom_message, atom_to_string(ctx, atom_empty_string), flags) < 0 ? -1 : 0;
}

}  // namespace

// FIXME: the prototypes' methods come with the built-ins.
int add_base_objects(JSContext* ctx) {
  const script_value object_proto = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(object_proto)) return -1;
  set_class_prototype(ctx, class_object, object_proto);

  // Function.prototype is a native function that returns undefined.
  const script_value function_proto = create_object_with_proto(ctx, object_proto, class_c_function);
  if (value_is_exception(function_proto)) return -1;
  ctx->function_prototype = function_proto;
  // Two context slots hold this one object, so the second needs a reference of its own.
  set_class_prototype(ctx, class_bytecode_function, retain_value(function_proto));

  const script_value error_proto = create_object_with_proto(ctx, object_proto, class_error);
  if (value_is_exception(error_proto)) return -1;
  set_class_prototype(ctx, class_error, error_proto);
  if (add_error_fields(ctx, error_proto, "Error") < 0) return -1;
  for (int kind = 0; kind < native_error_count; kind++) {
    script_value& proto = ctx->native_error_prototypes[kind];
    // These inherit from Error.prototype but are plain objects, not error instances.
    proto = create_object_with_proto(ctx, error_proto, class_object);
    if (value_is_exception(proto)) {
      // Replaces the exception marker, so the slot never keeps a value that is not an object or
      // null.
      proto = value_null;
      return -1;
    }
    if (add_error_fields(ctx, proto, error_names[kind]) < 0) return -1;
  }

  const script_value array_proto = create_object_with_proto(ctx, object_proto, class_array);
  if (value_is_exception(array_proto)) return -1;
  set_class_prototype(ctx, class_array, array_proto);
  // The array shape: Array.prototype and a "length" entry. An array made from
  // another shape gets its "length" added, which yields this hashed shape.
  JSShape* initial = initial_shape(ctx, value_object(array_proto));
  if (!initial) return -1;
  const script_value sample = create_object_from_shape(ctx, initial, class_array);
  if (value_is_exception(sample)) return -1;
  // The context takes its own reference before the sample is released, since the sample's
  // reference to the shape goes away with it.
  ctx->array_shape = retain_shape(value_object(sample)->shape);
  release_value(ctx, sample);
  return 0;
}

int add_intrinsics(JSContext* ctx) {
  const script_value object_proto = ctx->class_prototypes[class_object];
  ctx->global_object = create_object_with_proto(ctx, object_proto, class_object);
  if (value_is_exception(ctx->global_object)) {
    ctx->global_object = value_null;
    return -1;
  }
  // With a null prototype, a lookup of a global let or const cannot find names inherited from
  // Object.prototype, such as toString.
  ctx->global_lexical_object = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(ctx->global_lexical_object)) {
    ctx->global_lexical_object = value_null;
    return -1;
  }
  return 0;
}

}  // namespace vjs
