/*
 * Turns script calls on Reflect into calls of the object model and hands the outcome back as a
 * script value. The property functions share one path: test the target, convert the key to an
 * atom, run the operation, release the atom, then map a negative result to an exception and 0 or 1
 * to a boolean. A refused operation can so reach the script as false. The tables near the end bind
 * names to functions, and add_reflect_builtins puts them on the global object, which must exist by
 * then.
 */
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"

// The Reflect object: the object model's operations as functions.
namespace vjs {

namespace {

// Repacks the arguments for function_apply: the first is the function, while the this value and
// the argument list go into a two-element array. Reading through arg_at keeps a short call from
// touching argv past argc.
script_value reflect_apply(JSContext* ctx, script_value, int argc, script_value* argv) {
  script_value args[2] = {arg_at(argc, argv, 1), arg_at(argc, argv, 2)};
  return function_apply(ctx, arg_at(argc, argv, 0), 2, args, 2);
}

script_value reflect_construct(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value target = arg_at(argc, argv, 0);
  // Presence is decided by argc, not by the value: an explicit undefined as third argument is kept
  // as new_target and then fails the constructor test, while leaving it out falls back to target.
  const script_value new_target = argc > 2 ? argv[2] : target;
  if (!is_constructor(target) || !is_constructor(new_target)) return raise_type_error(ctx, "not a constructor");
  uint32_t count;
  // The list is built only after both constructor tests, so those early returns have nothing to
  // free. A null list means building failed with an exception raised.
  script_value* list = build_arg_list(ctx, &count, arg_at(argc, argv, 1));
  if (!list) return value_exception;
  const script_value result = call_constructor(ctx, target, new_target, static_cast<int>(count), list);
  // Runs whether the constructor succeeded or raised, since the list belongs to this function in
  // both cases.
  free_arg_list(ctx, list, count);
  return result;
}

// Reads argv[0] and argv[1] without looking at argc, so argv must hold at least the two values
// declared as the length in reflect_list.
script_value reflect_delete_property(JSContext* ctx, script_value, int, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) return value_exception;
  // The result is kept in a local so that the atom is released on the failure path as well.
  const int result = delete_property(ctx, argv[0], key);
  release_atom(ctx, key);
  return result < 0 ? value_exception : value_from_bool(result);
}

script_value reflect_get(JSContext* ctx, script_value, int argc, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  // The receiver is the this value a getter sees. With two arguments it is the target itself; a
  // third one replaces it, even when it is undefined.
  const script_value receiver = argc > 2 ? argv[2] : argv[0];
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) return value_exception;
  const script_value result = get_property_full(ctx, argv[0], key, receiver, false);
  release_atom(ctx, key);
  return result;
}

script_value reflect_has(JSContext* ctx, script_value, int, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) return value_exception;
  // Three outcomes: negative for an exception, for instance from a proxy trap, 0 for absent and 1
  // for present.
  const int result = has_property(ctx, argv[0], key);
  release_atom(ctx, key);
  return result < 0 ? value_exception : value_from_bool(result);
}

script_value reflect_set(JSContext* ctx, script_value, int argc, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  // The receiver is the fourth argument here, after the value, so the test is argc > 3.
  const script_value receiver = argc > 3 ? argv[3] : argv[0];
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) return value_exception;
  // The value is retained only after the key conversion has succeeded, so the early returns above
  // have no reference to give back.
  const int result = set_property_full(ctx, argv[0], key, retain_value(argv[2]), receiver, 0);
  release_atom(ctx, key);
  return result < 0 ? value_exception : value_from_bool(result);
}

script_value reflect_set_prototype_of(JSContext* ctx, script_value, int, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  // Null is a valid prototype and ends the chain; undefined or a number raises, as nothing is
  // converted here.
  if (!value_is_object(argv[1]) && !value_is_null(argv[1])) return raise_not_an_object(ctx);
  const int result = set_prototype_internal(ctx, false, argv[0], argv[1]);
  return result < 0 ? value_exception : value_from_bool(result);
}

script_value reflect_own_keys(JSContext* ctx, script_value, int, script_value* argv) {
  if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
  // Both masks are passed, so symbol keys are listed beside string keys.
  return own_keys_to_array(ctx, argv[0], keys_string | keys_symbol, key_list_kind::keys);
}

// The entries with magic 1 reuse functions declared for Object. The numbers are the declared
// lengths, which leave out optional arguments: get declares 2 and set 3, though both accept a
// receiver after that.
const function_list_entry reflect_list[] = {
    list_entry_function("apply", reflect_apply, 3),
    list_entry_function("construct", reflect_construct, 2),
    list_entry_function_magic("defineProperty", object_define_property, 3, 1),
    list_entry_function("deleteProperty", reflect_delete_property, 2),
    list_entry_function("get", reflect_get, 2),
    list_entry_function_magic("getOwnPropertyDescriptor", object_get_own_property_descriptor, 2, 1),
    list_entry_function_magic("getPrototypeOf", object_get_prototype_of, 1, 1),
    list_entry_function("has", reflect_has, 2),
    list_entry_function_magic("isExtensible", object_is_extensible, 1, 1),
    list_entry_function("ownKeys", reflect_own_keys, 1),
    list_entry_function_magic("preventExtensions", object_prevent_extensions, 1, 1),
    list_entry_function("set", reflect_set, 3),
    list_entry_function("setPrototypeOf", reflect_set_prototype_of, 2),
    list_entry_string("[Symbol.toStringTag]", "Reflect", property_configurable),
};

const function_list_entry reflect_object[] = {
    list_entry_object("Reflect", reflect_list, std::size(reflect_list)),
};

}  // namespace

int add_reflect_builtins(JSContext* ctx) {
  // The call's outcome is read from the context: a pending exception means failure.
  define_function_list(ctx, ctx->global_object, reflect_object, std::size(reflect_object));
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
