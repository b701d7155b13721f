/*
 * Fills a new context with its standard objects in three stages that must run in order.
 * add_base_objects makes the root prototypes and the array shape, add_intrinsics builds the global
 * object on them and hangs constructors and functions on it, and add_context_builtins adds the
 * remaining groups. The stages share state through the context: a later step reads prototypes and
 * objects that an earlier one stored. The first failure ends a stage with -1 and leaves what was
 * already stored in the context, with no rollback here.
 */
#include "jsengine/builtins/builtin_setup.h"

#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/builtins/builtin_date.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_iterator.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/builtins/builtin_map.h"
#include "jsengine/builtins/builtin_math.h"
#include "jsengine/builtins/builtin_number.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/builtins/builtin_string.h"
#include "jsengine/builtins/builtin_weak_ref.h"
#include "jsengine/builtins/builtin_uri.h"
#include "jsengine/regexp/regexp_object.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/generator.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

// Indexed by the same number as native_error_prototypes, so the order must match the error kinds:
// index 1 names the RangeError prototype. A kind added without a name here would leave a null
// pointer for add_error_fields.
const char* const error_names[native_error_count] = {
    "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError",
    "URIError",  "InternalError", "AggregateError", "Assertion failed",
};

// "name" and an empty "message", both writable and configurable.
int add_error_fields(JSContext* ctx, script_value proto, const char* name) {
  // No enumerable flag is given, so neither field shows up when a script enumerates an error.
  constexpr int flags = property_writable | property_configurable;
  if (define_property_value(ctx, proto, atom_name, string_from_cstring(ctx, name), flags) < 0) return -1;
  return define_property_value(ctx, proto, atom_message, atom_to_string(ctx, atom_empty_string), flags) < 0 ? -1 : 0;
}

// Serves as [Symbol.iterator] on the iterator prototype, which makes an iterator usable where an
// iterable is wanted. The value is retained because the caller receives a reference of its own.
script_value return_this(JSContext*, script_value this_value, int, script_value*) { return retain_value(this_value); }

// The URI entries share one function per direction, and the magic 0 or 1 separates the whole-URI
// form from the component form. Infinity, NaN and undefined carry flags 0, so scripts can neither
// overwrite nor delete them.
const function_list_entry global_function_list[] = {
    list_entry_function("parseInt", global_parse_int, 2),
    list_entry_function("parseFloat", global_parse_float, 1),
    list_entry_function("isNaN", global_is_nan, 1),
    list_entry_function("isFinite", global_is_finite, 1),
    list_entry_function_magic("decodeURI", uri_decode, 1, 0),
    list_entry_function_magic("decodeURIComponent", uri_decode, 1, 1),
    list_entry_function_magic("encodeURI", uri_encode, 1, 0),
    list_entry_function_magic("encodeURIComponent", uri_encode, 1, 1),
    list_entry_function("escape", escape_string, 1),
    list_entry_function("unescape", unescape_string, 1),
    list_entry_double("Infinity", __builtin_inf(), 0),
    list_entry_double("NaN", __builtin_nan(""), 0),
    list_entry_undefined("undefined", 0),
    list_entry_function("__date_clock", date_clock, 0),
};

// JSX accessors over the runtime's slots. A setter drops the old value first
// and stores the new one only when acceptable (else "not an object").
enum jsx_slot : int16_t { jsx_driver, jsx_text_translator, jsx_node_translator, jsx_tag_table };

// Maps an accessor's magic to a field of the runtime, so contexts of one runtime see the same JSX
// values. The default case serves jsx_tag_table, and a new slot without its own case would
// silently land there too.
script_value* jsx_slot_of(JSRuntime* rt, int magic) {
  switch (magic) {
    case jsx_driver:
      return &rt->jsx_factory;
    case jsx_text_translator:
      return &rt->jsx_text_translator;
    case jsx_node_translator:
      return &rt->jsx_node_translator;
    default:
      return &rt->jsx_tag_table;
  }
}

// The slot keeps its reference and the script gets a second one.
script_value jsx_get(JSContext* ctx, script_value, int magic) { return retain_value(*jsx_slot_of(ctx->rt, magic)); }

script_value jsx_set(JSContext* ctx, script_value, script_value v, int magic) {
  script_value* slot = jsx_slot_of(ctx->rt, magic);
  // Because this comes before the test, a rejected assignment still clears the slot: after JSX = 5
  // raises, reading JSX gives undefined.
  replace_value(ctx, slot, value_undefined);
  if (!value_is_object(v)) return raise_not_an_object(ctx);
  *slot = retain_value(v);
  // The slot holds its own retained reference by now, so the setter's argument stays with the
  // caller.
  return value_undefined;
}

script_value jsx_translation_context(JSContext* ctx, script_value) {
  // The string is built anew on each read, so a script sees what the runtime holds at that moment.
  return string_from_cstring(ctx, ctx->rt->translation_context);
}

script_value jsx_translation_file_name(JSContext* ctx, script_value) {
  return string_from_cstring(ctx, ctx->rt->jsx_file_name);
}

script_value jsx_translation_line(JSContext* ctx, script_value) {
  // The cast keeps the result from being negative: a stored -1 would read as 4294967295.
  return value_from_int64(static_cast<uint32_t>(ctx->rt->jsx_line));
}

// The first four entries pass their slot number as magic to one shared getter and setter. The last
// three have a null setter, so scripts can only read them.
const function_list_entry jsx_accessor_list[] = {
    list_entry_getset_magic("JSX", jsx_get, jsx_set, jsx_driver),
    list_entry_getset_magic("JSX_translateText", jsx_get, jsx_set, jsx_text_translator),
    list_entry_getset_magic("JSX_translateNode", jsx_get, jsx_set, jsx_node_translator),
    list_entry_getset_magic("JSX_translateTags", jsx_get, jsx_set, jsx_tag_table),
    list_entry_getset("JSX_translationContext", jsx_translation_context, nullptr),
    list_entry_getset("JSX_translationFileName", jsx_translation_file_name, nullptr),
    list_entry_getset("JSX_translationLineNo", jsx_translation_line, nullptr),
};

// Stores a new object in `*slot`; false after a failure.
bool make_object(JSContext* ctx, script_value* slot, script_value proto, uint32_t class_id) {
  *slot = create_object_with_proto(ctx, proto, class_id);
  // The exception marker is replaced by null, so a context field is never left holding it after a
  // failure.
  if (value_is_exception(*slot)) {
    *slot = value_null;
    return false;
  }
  return true;
}

}  // namespace

// Each prototype is created with its parent as an argument, so the order runs from the root down:
// Object.prototype, then Function.prototype, Error.prototype and Array.prototype. The class table
// takes over the reference it is given, and the local variables are used afterwards as borrowed
// values.
int add_base_objects(JSContext* ctx) {
  // The null prototype makes this object the end of the chain for ordinary objects.
  const script_value object_proto = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(object_proto)) return -1;
  set_class_prototype(ctx, class_object, object_proto);

  // Function.prototype is a native function that returns undefined.
  const script_value function_proto =
      create_native_function_with_proto(ctx, nullptr, "", 0, call_kind_generic, 0, object_proto);
  if (value_is_exception(function_proto)) return -1;
  ctx->function_prototype = function_proto;
  // Two places hold this object, the context field and the class table, so a second reference is
  // needed.
  set_class_prototype(ctx, class_bytecode_function, retain_value(function_proto));

  const script_value error_proto = create_object_with_proto(ctx, object_proto, class_object);
  if (value_is_exception(error_proto)) return -1;
  set_class_prototype(ctx, class_error, error_proto);
  for (int kind = 0; kind < native_error_count; kind++) {
    // The native prototypes inherit from Error.prototype but are plain objects themselves, not of
    // the error class. Each is stored in the context at once, so a failure in a later round does
    // not lose it.
    if (!make_object(ctx, &ctx->native_error_prototypes[kind], error_proto, class_object)) return -1;
    if (add_error_fields(ctx, ctx->native_error_prototypes[kind], error_names[kind]) < 0) return -1;
  }

  // Array.prototype is created with the array class, so it is itself an array.
  const script_value array_proto = create_object_with_proto(ctx, object_proto, class_array);
  if (value_is_exception(array_proto)) return -1;
  set_class_prototype(ctx, class_array, array_proto);
  // The array shape: Array.prototype and a "length" entry. An array made from
  // another shape gets its "length" added, which yields this hashed shape.
  JSShape* initial = initial_shape(ctx, value_object(array_proto));
  if (!initial) return -1;
  // The sample array exists only so that its finished shape can be read.
  const script_value sample = create_object_from_shape(ctx, initial, class_array);
  if (value_is_exception(sample)) return -1;
  // The shape is retained before the sample is released, as the sample's own hold on it ends
  // there.
  ctx->array_shape = retain_shape(value_object(sample)->shape);
  release_value(ctx, sample);
  return 0;
}

// Needs the prototypes from add_base_objects. Steps that store an object in the context come
// before the steps that use it, so moving one means checking which fields it reads.
int add_intrinsics(JSContext* ctx) {
  const script_value object_proto = ctx->class_prototypes[class_object];

  // 1. The throw-type-error function and the "caller"/"arguments" accessors.
  ctx->throw_type_error_function =
      create_native_function(ctx, reinterpret_cast<void*>(throw_invalid_property_access), nullptr, 0,
                             call_kind_generic, 0);
  // A failed creation is replaced by null before returning, so the field does not keep the
  // exception marker.
  if (value_is_exception(ctx->throw_type_error_function)) {
    ctx->throw_type_error_function = value_null;
    return -1;
  }
  // Each name gets a getter of its own, while the setter is the shared throwing function. That
  // function is retained for each use, since the context keeps its own reference.
  for (atom name : {atom_caller, atom_arguments}) {
    const script_value getter =
        create_native_function(ctx, reinterpret_cast<void*>(function_caller_accessor), nullptr, 0,
                               call_kind_generic, 0);
    if (value_is_exception(getter) ||
        define_property_getset(ctx, ctx->function_prototype, name, getter,
                               retain_value(ctx->throw_type_error_function), property_configurable) < 0)
      return -1;
  }
  // Once extensions are off no property can be added, but existing ones can still be redefined,
  // which the next loop relies on.
  if (prevent_extensions(ctx, ctx->throw_type_error_function) < 0) return -1;
  for (atom name : {atom_length, atom_name}) {
    // Only the "has" flags are passed, without the matching value flags, so configurable and
    // writable are both switched off. The undefined arguments are ignored because no flag
    // announces a value, getter or setter.
    if (define_property(ctx, ctx->throw_type_error_function, name, value_undefined, value_undefined,
                        value_undefined, flag_has_configurable | flag_has_writable) < 0)
      return -1;
  }

  // 2. The global object and the global variable object.
  if (!make_object(ctx, &ctx->global_object, object_proto, class_object)) return -1;
  // With a null prototype, a lookup here finds only declared variables; otherwise a name such as
  // toString would be found on Object.prototype.
  if (!make_object(ctx, &ctx->global_lexical_object, value_null, class_object)) return -1;

  // 3-5. Object, Function, the errors.
  if (add_object_builtins(ctx) < 0 || add_function_prototype_methods(ctx) < 0 || add_function_constructor(ctx) < 0 ||
      add_error_constructors(ctx) < 0)
    return -1;

  // 6. The iterator prototype.
  if (!make_object(ctx, &ctx->iterator_prototype, object_proto, class_object)) return -1;
  {
    const script_value f = create_native_function(ctx, reinterpret_cast<void*>(return_this), "[Symbol.iterator]",
                                                  0, call_kind_generic, 0);
    // The exception test stands first, so a failed function is never passed on to be defined as a
    // property.
    if (value_is_exception(f) || define_property_value(ctx, ctx->iterator_prototype, atom_symbol_iterator, f,
                                                       property_writable | property_configurable) < 0)
      return -1;
  }

  // 7-8. Array and its iterator.
  if (add_array_builtins(ctx) < 0 || add_array_iterator_prototype(ctx) < 0) return -1;

  // 9. The global functions.
  define_function_list(ctx, ctx->global_object, global_function_list, std::size(global_function_list));

  // 10-13. Number, Boolean, String.
  if (add_number_builtins(ctx) < 0 || add_boolean_builtins(ctx) < 0 || add_string_builtins(ctx) < 0) return -1;

  // 14-15. The random state, Math and Reflect.
  seed_random(ctx);
  // Reflect has to follow the global object from step 2, because its function defines the name
  // there.
  if (add_math_builtins(ctx) < 0 || add_reflect_builtins(ctx) < 0) return -1;

  // 16-18. Symbol, the generator objects.
  if (add_symbol_builtins(ctx) < 0 || add_generator_prototypes(ctx) < 0 || add_generator_function(ctx) < 0)
    return -1;

  // 19-20. eval and globalThis.
  ctx->eval_function =
      create_native_function(ctx, reinterpret_cast<void*>(global_eval), "eval", 1, call_kind_generic, 0);
  // Same handling as for the throwing function: null takes the place of the exception marker.
  if (value_is_exception(ctx->eval_function)) {
    ctx->eval_function = value_null;
    return -1;
  }
  constexpr int prop_wc = property_writable | property_configurable;
  // Both values are also held by context fields, so each is retained for its property. globalThis
  // makes the global object refer to itself, so releasing the context's reference alone cannot
  // bring its count to zero.
  if (define_property_value(ctx, ctx->global_object, atom_eval, retain_value(ctx->eval_function), prop_wc) < 0 ||
      define_property_value(ctx, ctx->global_object, atom_globalThis, retain_value(ctx->global_object), prop_wc) <
          0)
    return -1;

  // 21. The JSX accessors.
  define_function_list(ctx, ctx->global_object, jsx_accessor_list, std::size(jsx_accessor_list));
  // The list of accessors is checked through the pending exception, since the call's own result is
  // not used.
  return has_exception(ctx) ? -1 : 0;
}

// Runs after add_intrinsics, which provides the global object. The chained tests run from left to
// right and stop at the first failure, so the order of the calls is the order of creation.
int add_context_builtins(JSContext* ctx) {
  // BigInt follows in create_context, after these.
  if (date_init(ctx) < 0 || add_string_normalize(ctx) < 0 || register_regexp(ctx) < 0 || add_json_builtins(ctx) < 0 || add_proxy_builtins(ctx) < 0 || add_map_builtins(ctx) < 0) return -1;
  // From here on each group has its own test, with the same rule: a negative result ends the
  // function and later groups are not created.
  if (register_typed_arrays(ctx) < 0) return -1;
  if (register_promise(ctx) < 0) return -1;
  if (add_iterator_builtins(ctx) < 0) return -1;
  if (add_weak_ref_builtins(ctx) < 0) return -1;
  return 0;
}

}  // namespace vjs
