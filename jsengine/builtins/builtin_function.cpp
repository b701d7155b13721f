/*
 * Builds the Function and Error parts of a realm: the methods on Function.prototype, the Function
 * and GeneratorFunction constructors, and Error with its native variants. Calls with a variable
 * argument list go through `build_arg_list`, which copies an array-like into a vector of owned
 * references that `free_arg_list` gives back. One C++ constructor serves several script
 * constructors, with the magic number choosing the function kind or error kind. The `add_*`
 * functions attach all this to a context, whose function, error and generator prototypes must
 * already exist when they run. Failures travel as the exception marker, a null pointer or -1, with
 * the exception pending on the context.
 */
#include "jsengine/builtins/builtin_function.h"

#include <cmath>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"

namespace vjs {

namespace {

// Attributes for built-in properties that scripts may overwrite or delete but do not see when
// enumerating.
constexpr int prop_wc = property_writable | property_configurable;

}  // namespace

// `*count` is zeroed first and set only on success, so a caller that sees null also sees a count
// of 0.
script_value* build_arg_list(JSContext* ctx, uint32_t* count, script_value array_like) {
  *count = 0;
  if (!value_is_object(array_like)) {
    raise_type_error(ctx, "not a object");
    return nullptr;
  }
  uint32_t length;
  if (get_length32(ctx, &length, array_like) < 0) return nullptr;
  // The limit is tested before allocating, so an object that merely claims a huge "length" costs
  // no memory.
  if (length > max_arg_list_length) {
    raise_internal_error(ctx, "too many arguments");
    return nullptr;
  }
  // An empty list still gets one slot. That keeps null reserved for failure: callers test the
  // pointer alone, and an empty array gives a non-null list with count 0.
  auto* list = static_cast<script_value*>(ctx_alloc(ctx, sizeof(script_value) * (length ? length : 1)));
  if (!list) return nullptr;
  JSObject* p = value_object(array_like);
  const uint16_t id = p->header.class_id;
  // Elements can be copied straight from storage only when the stored count equals "length". If an
  // arguments object holds 3 values but its "length" was set to 1, the two differ and the general
  // path is taken.
  if ((id == class_array || id == class_arguments) && (p->header.flags & object_fast_array) &&
      p->u.array.count == length) {
    // No script code runs in this loop, so the storage cannot change while it is being copied.
    for (uint32_t i = 0; i < length; i++) list[i] = retain_value(p->u.array.values[i]);
  } else {
    // Ordinary property reads may run getters, which can fail or change the object, so every index
    // is looked up afresh up to the length read at the start.
    for (uint32_t i = 0; i < length; i++) {
      list[i] = get_property_int64(ctx, array_like, i);
      if (value_is_exception(list[i])) {
        // Only the first `i` slots hold references at this point; slot `i` holds the exception
        // marker and the rest are uninitialized.
        free_arg_list(ctx, list, i);
        return nullptr;
      }
    }
  }
  *count = length;
  return list;
}

void free_arg_list(JSContext* ctx, script_value* list, uint32_t count) {
  // `function_apply` passes null when it was given no argument array.
  if (!list) return;
  for (uint32_t i = 0; i < count; i++) release_value(ctx, list[i]);
  ctx_free(ctx, list);
}

// Reads the iterator's next method once, then appends each value at the following index until the
// iterator reports done. The caller owns the returned array.
script_value iterable_to_array(JSContext* ctx, script_value iterable) {
  const script_value iterator = get_iterator(ctx, iterable, false);
  if (value_is_exception(iterator)) return iterator;
  // Starts as the exception marker so that the shared failure path can release it even when the
  // array was never created.
  script_value array = value_exception;
  const script_value next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) goto fail;
  array = create_array(ctx);
  if (value_is_exception(array)) goto fail;
  for (uint32_t index = 0;; index++) {
    int done;
    const script_value v = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(v)) goto fail;
    if (done) break;
    // The defining call takes over the reference to `v`, so `v` is not released here on either
    // outcome.
    if (define_property_value_index(ctx, array, index, v,
                                    property_configurable | property_writable | property_enumerable | flag_throw) < 0)
      goto fail;
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  return array;
fail:
  (void)iterator_close(ctx, iterator, true);
  release_value(ctx, array);
  release_value(ctx, next);
  release_value(ctx, iterator);
  return value_exception;
}

// Builds the object directly from the realm's AggregateError prototype without running the
// script-visible constructor, so it gets no own message, cause or backtrace. `errors` is retained
// because the property needs a reference of its own while the caller keeps its one.
script_value create_aggregate_error(JSContext* ctx, script_value errors) {
  const script_value error =
      create_object_with_proto(ctx, ctx->native_error_prototypes[error_aggregate], class_error);
  if (value_is_exception(error)) return error;
  if (define_property_value(ctx, error, atom_errors, retain_value(errors), prop_wc) < 0) {
    release_value(ctx, error);
    return value_exception;
  }
  return error;
}

// With magic 1 the second value handed on is the new target instead of a `this` value.
script_value function_apply(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  if (check_function(ctx, this_value) < 0) return value_exception;
  const script_value this_arg = arg_at(argc, argv, 0);
  const script_value array = arg_at(argc, argv, 1);
  uint32_t count = 0;
  script_value* list = nullptr;
  // For apply, a null or undefined list means a call with no arguments. Magic 2 skips that
  // shortcut, so `build_arg_list` sees the value and raises its TypeError.
  if (magic == 2 || !is_nullish(array)) {
    list = build_arg_list(ctx, &count, array);
    if (!list) return value_exception;
  }
  const script_value result = magic == 1
                                  ? call_constructor(ctx, this_value, this_arg, static_cast<int>(count), list)
                                  : call_function(ctx, this_value, this_arg, static_cast<int>(count), list);
  // The vector must stay alive until the call has returned, since the callee reads its arguments
  // from it.
  free_arg_list(ctx, list, count);
  return result;
}

// Function constructor (magic: the function kind).
script_value function_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int kind) {
  string_builder b;
  if (string_builder::init(ctx, &b, 0, false) < 0) return value_exception;
  // The source is assembled as one parenthesized function expression, so evaluating it yields the
  // function itself. For the arguments "a", "b", "return a+b" the text is "(function
  // anonymous(a,b", a newline, ") {", a newline, "return a+b", a newline and "})".
  b.put_cstring("(");
  if (kind == function_async || kind == function_async_generator) b.put_cstring("async ");
  b.put_cstring("function");
  if (kind == function_generator || kind == function_async_generator) b.put_cstring("*");
  b.put_cstring(" anonymous(");
  // All arguments but the last are parameter text. With no arguments or just one, the loop does
  // not run and the parameter list stays empty.
  for (int i = 0; i < argc - 1; i++) {
    if (i > 0) b.put_unit(',');
    if (b.put_value(argv[i]) < 0) break;
  }
  // The newline before the closing parenthesis ends a line comment at the end of the parameter
  // text, which would otherwise swallow the parenthesis. The newline before the closing brace does
  // the same for the body.
  b.put_cstring("\n) {\n");
  if (argc > 0) b.put_value(argv[argc - 1]);
  b.put_cstring("\n})");
  const script_value text = b.finish();
  if (value_is_exception(text)) return text;
  size_t length;
  const char* source = value_to_cstring(ctx, &length, text);
  release_value(ctx, text);
  if (!source) return value_exception;
  // Evaluation goes through a hook on the context; a context without one refuses with a TypeError.
  const script_value function =
      ctx->eval_hook ? ctx->eval_hook(ctx, ctx->global_object, source, length, "<input>", 3, -1)
                     : raise_type_error(ctx, "eval is not supported");
  release_cstring(ctx, source);
  // Without a new target the function keeps the prototype that evaluation gave it. Otherwise the
  // code below replaces it with the new target's "prototype", as subclassing requires.
  if (value_is_exception(function) || value_is_undefined(new_target)) return function;
  script_value proto = get_property(ctx, new_target, atom_prototype);
  if (value_is_exception(proto)) {
    release_value(ctx, function);
    return proto;
  }
  if (!value_is_object(proto)) {
    release_value(ctx, proto);
    // Indexed by function kind, so the order of the entries must follow the kind values. The mask
    // keeps the index within the four entries.
    static constexpr uint16_t classes[] = {class_bytecode_function, class_generator_function, class_async_function,
                                           class_async_generator_function};
    // The fallback prototype comes from the realm of the new target, which may differ from the
    // running one.
    JSContext* realm = get_function_realm(ctx, new_target);
    if (!realm) {
      release_value(ctx, function);
      return value_exception;
    }
    proto = retain_value(realm->class_prototypes[classes[kind & 3]]);
  }
  const int set = set_prototype_internal(ctx, true, function, proto);
  release_value(ctx, proto);
  if (set < 0) {
    release_value(ctx, function);
    return value_exception;
  }
  return function;
}

namespace {

// Drops the first argument, which becomes `this`, and forwards the rest. For f.call(o, 1, 2)
// `argc` is 3, so the target gets `this` = o and the 2 arguments from `argv + 1`. With `argc` 0
// the pointer is not advanced and the count stays 0.
script_value function_call(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  return call_function(ctx, this_value, arg_at(argc, argv, 0), argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
}

// Creates an object that owns the target, the bound `this` and the bound arguments, then derives
// its "length" and "name" from the target. Reading those two can run getters, so either can fail
// after the object is complete.
script_value function_bind(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (check_function(ctx, this_value) < 0) return value_exception;
  const int bound_count = argc > 0 ? argc - 1 : 0;
  const script_value f = create_object_with_proto(ctx, ctx->function_prototype, class_bound_function);
  if (value_is_exception(f)) return f;
  JSObject* p = value_object(f);
  // A bound function can be used with `new` exactly when its target can.
  if (is_constructor(this_value)) p->header.flags |= object_constructor;
  // The bound arguments live in the same allocation, behind the struct, so one block holds
  // everything.
  auto* bf = static_cast<bound_function*>(
      ctx_alloc(ctx, sizeof(bound_function) + sizeof(script_value) * static_cast<size_t>(bound_count)));
  if (!bf) {
    release_value(ctx, f);
    return value_exception;
  }
  bf->target = retain_value(this_value);
  bf->this_value = retain_value(arg_at(argc, argv, 0));
  bf->argc = bound_count;
  for (int i = 0; i < bound_count; i++) bf->argv()[i] = retain_value(argv[i + 1]);
  p->u.bound_function = bf;

  // "length": the target's own length less the bound arguments.
  script_value length = value_from_int32(0);
  // Only an own "length" counts; if the target merely inherits one, the bound function's length
  // stays 0.
  const int has_length = get_own_property(ctx, nullptr, value_object(this_value), atom_length);
  if (has_length < 0) goto fail;
  if (has_length) {
    const script_value target_length = get_property(ctx, this_value, atom_length);
    if (value_is_exception(target_length)) goto fail;
    if (value_is_int(target_length)) {
      // Computed in 64 bits because a very negative length less the bound count could overflow 32.
      // A length of 3 with 1 bound argument gives 2; with 5 bound it gives 0, not -2.
      const int64_t n = static_cast<int64_t>(value_to_int32(target_length)) - bound_count;
      length = value_from_int32(static_cast<int32_t>(n > 0 ? n : 0));
    } else if (value_tag(target_length) == tag_float64) {
      const double d = value_to_float64(target_length);
      // NaN leaves the length at 0. Other values are truncated first, so 2.5 with 1 bound argument
      // gives 1, and Infinity stays Infinity.
      if (!std::isnan(d)) {
        const double n = std::trunc(d) - bound_count;
        length = value_from_float64(n > 0 ? n : 0.0);
      }
    }
    release_value(ctx, target_length);
  }
  if (define_property_value(ctx, f, atom_length, length, property_configurable) < 0) goto fail;
  {
    const script_value name = get_property(ctx, this_value, atom_name);
    if (value_is_exception(name)) goto fail;
    // `string_wrap` takes over the reference to `name`, so it is released separately only when it
    // was not a string. A target named "f" gives "bound f", and a non-string name gives "bound "
    // alone.
    const script_value text =
        value_is_string(name) ? string_wrap(ctx, "bound ", name, "") : string_from_cstring(ctx, "bound ");
    if (!value_is_string(name)) release_value(ctx, name);
    if (value_is_exception(text) || define_property_value(ctx, f, atom_name, text, property_configurable) < 0)
      goto fail;
  }
  return f;
fail:
  release_value(ctx, f);
  return value_exception;
}

// Functions that carry their source return it verbatim. Others get a placeholder built from a
// prefix, the current "name" and a "[native code]" body, such as "function f() {" followed by that
// body.
script_value function_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  if (check_function(ctx, this_value) < 0) return value_exception;
  JSObject* p = value_object(this_value);
  const char* prefix = "function ";
  if (JSFunctionBytecode* b = function_bytecode_of(this_value)) {
    if (b->has_debug && b->debug.source) return string_from_utf8(ctx, b->debug.source, b->debug.source_length);
    switch ((b->kind >> 4) & 3) {
      case function_generator:
        prefix = "function *";
        break;
      case function_async:
        prefix = "async function ";
        break;
      case function_async_generator:
        prefix = "async function *";
        break;
      default:
        break;
    }
  }
  (void)p;
  const script_value name = get_property(ctx, this_value, atom_name);
  if (value_is_exception(name)) return name;
  return string_wrap(ctx, prefix, value_is_undefined(name) ? atom_to_string(ctx, atom_empty_string) : name,
                     "() {\n    [native code]\n}");
}

// The receiver is the constructor and the argument is the candidate instance. The -1 of the
// prototype walk is turned into the exception marker.
script_value function_has_instance(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const int result = ordinary_instance_of(ctx, argv[0], this_value);
  return result < 0 ? value_exception : value_from_bool(result);
}

// Function.prototype's methods and accessors. The trailing 0 on the [Symbol.hasInstance] entry
// clears its attributes, so scripts can neither replace nor delete it.
const function_list_entry function_prototype_list[] = {
    list_entry_function("call", function_call, 1),
    list_entry_function_magic("apply", function_apply, 2, 0),
    list_entry_function("bind", function_bind, 1),
    list_entry_function("toString", function_to_string, 0),
    list_entry_function("[Symbol.hasInstance]", function_has_instance, 1, 0),
    list_entry_getset("fileName", function_file_name_getter, nullptr),
    list_entry_getset("lineNumber", function_line_number_getter, nullptr),
};

// An options object with a "cause" gives the error an own "cause" (not
// enumerable). 0 or -1.
int install_error_cause(JSContext* ctx, script_value error, script_value options) {
  if (!value_is_object(options)) return 0;
  // This name is looked up at run time, so the atom is a reference that must be released on every
  // path after this point.
  const atom cause = atom_from_cstring(ctx, "cause");
  if (!cause) return -1;
  // Presence is what counts, and an inherited property is enough: { cause: undefined } still gives
  // the error an own "cause" holding undefined.
  int status = has_property(ctx, options, cause);
  if (status > 0) {
    const script_value v = get_property(ctx, options, cause);
    status = value_is_exception(v) ? -1 : define_property_value(ctx, error, cause, v, prop_wc);
  }
  release_atom(ctx, cause);
  return status < 0 ? -1 : 0;
}

// Goes by the object's class and not its prototype: an object made with
// Object.create(Error.prototype) gives false, while an error whose prototype was replaced still
// gives true.
script_value error_is_error(JSContext*, script_value, int argc, script_value* argv) {
  const script_value v = arg_at(argc, argv, 0);
  return value_from_bool(value_is_object(v) && value_object(v)->header.class_id == class_error);
}

// Error constructor (magic -1 Error, else the native error kind).
script_value error_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int magic) {
  // Error("x") without `new` works like new Error("x"): the running constructor stands in for the
  // missing new target.
  script_value target = value_is_undefined(new_target) ? ctx->rt->current_frame->current_function : new_target;
  script_value proto = get_property(ctx, target, atom_prototype);
  if (value_is_exception(proto)) return proto;
  if (!value_is_object(proto)) {
    release_value(ctx, proto);
    JSContext* realm = get_function_realm(ctx, target);
    if (!realm) return value_exception;
    // `magic` is an index only when non-negative; -1 means plain Error, whose prototype is kept in
    // the class table instead.
    proto = retain_value(magic < 0 ? realm->class_prototypes[class_error] : realm->native_error_prototypes[magic]);
  }
  const script_value error = create_object_with_proto(ctx, proto, class_error);
  release_value(ctx, proto);
  if (value_is_exception(error)) return error;
  // AggregateError takes (errors, message, options) and the others (message, options), so its
  // message and options sit one place further on.
  const bool aggregate = magic == error_aggregate;
  const script_value message = arg_at(argc, argv, aggregate ? 1 : 0);
  // With no message given, no own property is made, and reads find the empty "message" on the
  // prototype.
  if (!value_is_undefined(message)) {
    const script_value text = to_string(ctx, message);
    if (value_is_exception(text) || define_property_value(ctx, error, atom_message, text, prop_wc) < 0) {
      release_value(ctx, error);
      return value_exception;
    }
  }
  if (install_error_cause(ctx, error, arg_at(argc, argv, aggregate ? 2 : 1)) < 0) {
    release_value(ctx, error);
    return value_exception;
  }
  if (aggregate) {
    // The iterable is walked after message and cause are installed. Scripts can observe this order
    // through the conversions and getters involved.
    const script_value errors = iterable_to_array(ctx, arg_at(argc, argv, 0));
    if (value_is_exception(errors) || define_property_value(ctx, error, atom_errors, errors, prop_wc) < 0) {
      release_value(ctx, error);
      return value_exception;
    }
  }
  // Runs once the properties are in place, so the failure returns above do not build a backtrace.
  build_backtrace(ctx, error, nullptr, 0, backtrace_skip_first);
  return error;
}

// Works on any object, not just errors. A missing name counts as "Error" and a missing message as
// empty, and both are converted to strings in that order.
script_value error_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  if (!value_is_object(this_value)) return raise_not_an_object(ctx);
  script_value name = get_property(ctx, this_value, atom_name);
  if (value_is_undefined(name)) {
    name = atom_to_string(ctx, atom_Error);
  } else {
    // An exception from the property read also comes through here and is caught by the check
    // below.
    name = to_string_free(ctx, name);
  }
  if (value_is_exception(name)) return name;
  script_value message = get_property(ctx, this_value, atom_message);
  if (value_is_undefined(message)) {
    message = atom_to_string(ctx, atom_empty_string);
  } else {
    message = to_string_free(ctx, message);
  }
  if (value_is_exception(message)) {
    release_value(ctx, name);
    return message;
  }
  // Decided before the strings are handed to the builder, which consumes them. "TypeError" and
  // "bad" give "TypeError: bad"; if either is empty, the other stands alone without a colon.
  const bool colon = !is_empty_string(name) && !is_empty_string(message);
  string_builder b;
  if (string_builder::init(ctx, &b, 0, false) < 0) {
    release_value(ctx, name);
    release_value(ctx, message);
    return value_exception;
  }
  // The builder takes over both references, so nothing is left to release here.
  b.put_value_free(name);
  if (colon) b.put_cstring(": ");
  b.put_value_free(message);
  return b.finish();
}

const function_list_entry error_prototype_list[] = {
    list_entry_function("toString", error_to_string, 0),
    list_entry_string("name", "Error"),
    list_entry_string("message", ""),
};

const function_list_entry error_constructor_list[] = {
    list_entry_function("isError", error_is_error, 1),
};

// Indexed by native error kind, in step with the context's `native_error_prototypes`. The same
// index becomes the constructor's magic number.
const char* const native_error_names[native_error_count] = {
    "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError",
    "URIError",  "InternalError", "AggregateError", "Assertion failed",
};

}  // namespace

int add_function_prototype_methods(JSContext* ctx) {
  define_function_list(ctx, ctx->function_prototype, function_prototype_list, std::size(function_prototype_list));
  // Defining a list reports no status, so failure is detected by looking for a pending exception.
  return has_exception(ctx) ? -1 : 0;
}

int add_function_constructor(JSContext* ctx) {
  // The function pointer is passed untyped; the call kind tells the engine which signature to use,
  // so the two must be changed together.
  const script_value f = create_native_function(ctx, reinterpret_cast<void*>(function_constructor), "Function", 1,
                                                call_kind_constructor_or_func_magic, function_ordinary);
  if (value_is_exception(f)) return -1;
  // The context keeps its own reference, since defining the global takes over the one in `f`.
  ctx->function_constructor = retain_value(f);
  define_global_constructor(ctx, "Function", f, ctx->function_prototype);
  return 0;
}

int add_error_constructors(JSContext* ctx) {
  const script_value error_proto = ctx->class_prototypes[class_error];
  define_function_list(ctx, error_proto, error_prototype_list, std::size(error_prototype_list));
  const script_value error = create_native_function(ctx, reinterpret_cast<void*>(error_constructor), "Error", 1,
                                                    call_kind_constructor_or_func_magic, -1);
  if (value_is_exception(error)) return -1;
  define_function_list(ctx, error, error_constructor_list, std::size(error_constructor_list));
  // Retained because `error` is still needed below as the parent of the native error constructors.
  define_global_constructor(ctx, "Error", retain_value(error), error_proto);
  for (int kind = 0; kind < native_error_count; kind++) {
    // Each native constructor has Error as its prototype, so statics such as isError are
    // inherited. AggregateError reports a length of 2, the others 1.
    const script_value f = create_native_function_with_proto(
        ctx, reinterpret_cast<void*>(error_constructor), native_error_names[kind], kind == error_aggregate ? 2 : 1,
        call_kind_constructor_or_func_magic, kind, error);
    if (value_is_exception(f)) {
      release_value(ctx, error);
      return -1;
    }
    define_global_constructor(ctx, native_error_names[kind], f, ctx->native_error_prototypes[kind]);
  }
  release_value(ctx, error);
  return has_exception(ctx) ? -1 : 0;
}

// Defines no global: scripts reach this constructor through the "constructor" property of a
// generator function's prototype.
int add_generator_function(JSContext* ctx) {
  const script_value proto = create_object_with_proto(ctx, ctx->function_prototype, class_object);
  if (value_is_exception(proto)) return -1;
  // The class table takes over `proto`, which is why the failure returns below do not release it.
  set_class_prototype(ctx, class_generator_function, proto);
  if (define_property_value(ctx, proto, atom_symbol_to_string_tag, string_from_cstring(ctx, "GeneratorFunction"),
                            property_configurable) < 0)
    return -1;
  const script_value generator_proto = ctx->class_prototypes[class_generator];
  // Here `proto` plays the constructor's part: its "prototype" becomes the generator prototype,
  // which points back to it through "constructor".
  if (link_constructor_prototype(ctx, proto, generator_proto, property_configurable, property_configurable) < 0)
    return -1;
  const script_value constructor =
      create_native_function(ctx, reinterpret_cast<void*>(function_constructor), "GeneratorFunction", 1,
                             call_kind_constructor_or_func_magic, function_generator);
  if (value_is_exception(constructor)) return -1;
  const int result = link_constructor_prototype(ctx, constructor, proto, 0, property_configurable);
  release_value(ctx, constructor);
  return result < 0 ? -1 : 0;
}

}  // namespace vjs
