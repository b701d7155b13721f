/*
 * Enters constructors and builds the function-like objects of the engine: closures, classes,
 * arguments objects and bound calls. Closures and mapped arguments reach a frame's variables
 * through shared var_ref records. While the frame runs, such a record is linked in its var_refs
 * list and its slot points into the frame's buffers; closing copies the value into the record and
 * hands it to the collector. The frame must therefore be closed before its buffers go away. A step
 * that fails releases what it has built so far and returns the exception marker, -1 or null.
 */
#include "jsengine/runtime/function_call.h"

#include <alloca.h>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/callee_name.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/vm/interpreter.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// For elements such as those of arguments and rest arrays; prop_cw drops the enumerable bit, which
// keeps "length" and "constructor" out of for-in.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
constexpr int prop_cw = property_configurable | property_writable;

// The class picks both the default prototype and the call handler, so generator and async
// functions need classes of their own. Every other kind falls to the plain bytecode class.
uint32_t class_of_kind(function_kind kind) {
  switch (kind) {
    case function_generator: return class_generator_function;
    case function_async: return class_async_function;
    case function_async_generator: return class_async_generator_function;
    default: return class_bytecode_function;
  }
}

}  // namespace

// Construction.

script_value construct_internal(JSContext* ctx, script_value function, script_value new_target, int argc,
                               script_value* argv, int flags) {
  // Polling on entry lets a script that only constructs in a loop or recursion still be
  // interrupted.
  if (poll_interrupt(ctx) < 0) return value_exception;
  JSObject* p = object_or_null(function);
  // Being an object is not enough: the flag is set by create_closure for functions with
  // kind_has_prototype and by define_class. Generators made by create_closure do not get it there,
  // although they have a "prototype".
  if (!p || !(p->header.flags & object_constructor)) return raise_not_callable(ctx, true);
  flags |= interpret_constructor;
  if (p->class_id() == class_bytecode_function) {
    JSFunctionBytecode* b = p->u.function.bytecode;
    // A derived constructor starts with `this` undefined, because its object comes from the parent
    // constructor called through super().
    if (b->kind & kind_derived_class) {
      return interpret(ctx, function, value_undefined, new_target, argc, argv, flags);
    }
    // The prototype comes from new_target, not from `function`. When `new B` reaches the base
    // constructor A through super(), the object made here already inherits from B.prototype.
    const script_value this_object = create_from_constructor(ctx, new_target, class_object);
    if (value_is_exception(this_object)) return value_exception;
    const script_value result = interpret(ctx, function, this_object, new_target, argc, argv, flags);
    // An object returned by the constructor replaces the new one, and an exception passes through;
    // both drop this_object. A primitive result, such as `return 5`, is released instead and
    // this_object is the answer.
    if (value_is_object(result) || value_is_exception(result)) {
      release_value(ctx, this_object);
      return result;
    }
    release_value(ctx, result);
    return this_object;
  }
  // Other classes construct through the handler in the class table. With interpret_constructor set
  // in flags, the handler finds new_target in the place of `this`, which is how
  // call_bound_function reads it.
  JSRuntime* rt = ctx->rt;
  const class_call call = p->class_id() < static_cast<uint32_t>(rt->class_count)
                              ? rt->class_array[p->class_id()].call
                              : nullptr;
  if (!call) return raise_not_callable(ctx, true);
  return call(ctx, function, new_target, argc, argv, flags);
}

script_value construct_with_new_target(JSContext* ctx, script_value function, script_value new_target, int argc,
                                       script_value* argv) {
  return construct_internal(ctx, function, new_target, argc, argv, interpret_copy_args);
}

// Follows bound functions and proxies to the function behind them and returns its realm, without
// taking a reference. Null means a revoked proxy was met and a TypeError is pending, so callers
// must test for it. Non-objects and other classes give `ctx`.
JSContext* get_function_realm(JSContext* ctx, script_value function) {
  JSObject* p = object_or_null(function);
  for (int depth = 0; p; ++depth) {
    switch (p->class_id()) {
      case class_c_function:
        return p->u.c_function.realm ? p->u.c_function.realm : ctx;
      case class_bytecode_function:
      case class_generator_function:
      case class_async_function:
      case class_async_generator_function:
        return p->u.function.bytecode->realm;
      case class_bound_function:
        // Bound chains are finite (each target exists before its binding),
        // but keep the walk bounded anyway.
        if (depth > 100000) return ctx;
        p = object_or_null(p->u.bound_function->target);
        break;
      case class_proxy: {
        const proxy_record* r = proxy_of(object_value(p));
        if (r->is_revoked) {
          raise_type_error(ctx, "revoked proxy");
          return nullptr;
        }
        // Same limit as for bound functions; past it the caller's context is the answer and no
        // error is raised.
        if (depth > 100000) return ctx;
        p = object_or_null(r->target);
        break;
      }
      default:
        return ctx;
    }
  }
  return ctx;
}

// Creates an object of class_id whose prototype is new_target.prototype. With new_target
// undefined, the default prototype of `ctx` is used. Each path leaves one owned reference in
// `proto`, so the single release after the creation is right whether or not that succeeded.
script_value create_from_constructor(JSContext* ctx, script_value new_target, uint32_t class_id) {
  script_value proto;
  if (value_is_undefined(new_target)) {
    proto = retain_value(ctx->class_prototypes[class_id]);
  } else {
    // This lookup can run script code through a getter or a proxy trap, so it may throw or revoke
    // the proxy before the realm is looked up below.
    proto = get_property(ctx, new_target, atom_prototype);
    if (value_is_exception(proto)) return value_exception;
    if (!value_is_object(proto)) {
      release_value(ctx, proto);
      // A "prototype" that is not an object is ignored in favour of the default from new_target's
      // own realm, which can differ from the running one.
      JSContext* realm = get_function_realm(ctx, new_target);
      if (!realm) return value_exception;
      proto = retain_value(realm->class_prototypes[class_id]);
    }
  }
  const script_value object = create_object_with_proto(ctx, proto, class_id);
  release_value(ctx, proto);
  return object;
}

// Borrows `object` and the arguments. The method value is not released here because
// call_function_free takes it over.
script_value invoke_method(JSContext* ctx, script_value object, atom name, int argc, script_value* argv) {
  const script_value f = get_property(ctx, object, name);
  if (value_is_exception(f)) return value_exception;
  return call_function_free(ctx, f, object, argc, argv);
}

// Like invoke_method but consumes `object`, also when the lookup or the call fails.
script_value invoke_method_free(JSContext* ctx, script_value object, atom name, int argc, script_value* argv) {
  const script_value r = invoke_method(ctx, object, name, argc, argv);
  release_value(ctx, object);
  return r;
}

// Bound functions.

script_value call_bound_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                                 script_value* argv, int flags) {
  // Puts the bound arguments before those of the call: with 2 bound and 1 passed, total is 3,
  // args[0] and args[1] are the bound ones and args[2] is argv[0]. The array holds plain copies
  // with no references of its own; the bound function and the caller keep the values alive.
  bound_function* bf = value_object(function)->u.bound_function;
  const int total = bf->argc + argc;
  // Must come before alloca, which cannot report failure. The size depends on the script's
  // argument count, so the check covers the whole array.
  if (check_stack_overflow(ctx, sizeof(script_value) * static_cast<size_t>(total)) < 0) return value_exception;
  auto* args = static_cast<script_value*>(alloca(sizeof(script_value) * static_cast<size_t>(total ? total : 1)));
  for (int i = 0; i < bf->argc; i++) args[i] = bf->argv()[i];
  for (int i = 0; i < argc; i++) args[bf->argc + i] = argv[i];
  if (!(flags & interpret_constructor)) return call_function(ctx, bf->target, bf->this_value, total, args);
  script_value new_target = this_value;
  // `new bound()` arrives with the bound function itself as new_target. Swapping in the target
  // makes the "prototype" lookup use the target; a different new_target, as from Reflect.construct
  // or a subclass, is kept.
  if (same_value(ctx, new_target, function)) new_target = bf->target;
  return construct_with_new_target(ctx, bf->target, new_target, total, args);
}

// Closure variables.

var_ref* get_var_ref(JSContext* ctx, stack_frame* frame, int index, bool is_argument) {
  // An open record for the same variable is reused, so that two closures over it see each other's
  // writes even after the frame ends. is_arg is compared too, since argument 0 and variable 0
  // share the index. The caller receives one reference.
  for (list_head* el = frame->var_refs.next; el != &frame->var_refs; el = el->next) {
    // Steps back from the embedded link to its record; this relies on the header being the first
    // member of var_ref.
    var_ref* ref = reinterpret_cast<var_ref*>(reinterpret_cast<char*>(el) - offsetof(gc_header, link));
    if (ref->var_index == index && ref->is_arg == is_argument) {
      ref->header.ref_count++;
      return ref;
    }
  }
  auto* ref = static_cast<var_ref*>(ctx_alloc(ctx, sizeof(var_ref)));
  if (!ref) return nullptr;
  // The one count belongs to the caller; the frame's list adds none. header.link serves the
  // frame's list now and the collector's list after detaching, so a record is never in both.
  ref->header.ref_count = 1;
  ref->header.kind = gc_kind_var_ref;
  ref->header.mark = 0;
  ref->is_detached = 0;
  ref->is_arg = is_argument;
  ref->var_index = static_cast<uint16_t>(index);
  list_add_tail(&ref->header.link, &frame->var_refs);
  // While the frame runs, reads and writes through slot hit the live variable itself; `value` is
  // only a placeholder until detach fills it.
  ref->slot = is_argument ? &frame->arg_buf[index] : &frame->var_buf[index];
  ref->value = value_undefined;
  return ref;
}

namespace {

// Turns an open record into one that owns its value. The copy must be read through the old slot
// before the slot is redirected: a variable holding 5 leaves 5 in `value`, and the closures go on
// using it from there. The extra reference is needed because the frame still owns its own. The
// caller must take the record off the frame's list, as add_gc_object reuses the link.
void detach(JSRuntime* rt, var_ref* ref) {
  ref->value = retain_value(*ref->slot);
  ref->slot = &ref->value;
  ref->is_detached = 1;
  add_gc_object(rt, &ref->header, gc_kind_var_ref);
}

}  // namespace

void close_var_refs(JSRuntime* rt, stack_frame* frame) {
  list_head* el = frame->var_refs.next;
  while (el != &frame->var_refs) {
    // Read before detach, which relinks the record into the collector's list and overwrites its
    // `next`.
    list_head* next = el->next;
    detach(rt, reinterpret_cast<var_ref*>(reinterpret_cast<char*>(el) - offsetof(gc_header, link)));
    el = next;
  }
  // The records were not unlinked one by one, so the head still points at them; resetting it
  // empties the list in one step.
  init_list_head(&frame->var_refs);
}

void close_lexical_var(JSContext* ctx, stack_frame* frame, int index) {
  // Ends the life of one block variable while the frame goes on. Closures made so far keep the
  // detached value, and the next get_var_ref for this index finds no record and makes a fresh one,
  // which gives each pass of a `let` loop its own binding.
  list_head* el = frame->var_refs.next;
  while (el != &frame->var_refs) {
    list_head* next = el->next;
    var_ref* ref = reinterpret_cast<var_ref*>(reinterpret_cast<char*>(el) - offsetof(gc_header, link));
    if (ref->var_index == index && !ref->is_arg) {
      // Unlike in close_var_refs, the other records stay open, so this one has to be unlinked
      // properly before detach reuses its link.
      list_del(&ref->header.link);
      detach(ctx->rt, ref);
    }
    el = next;
  }
}

// Gives the function its code and captured variables. It takes over the caller's reference to `b`
// without adding one. On -1 the function is left half filled but consistent, and the caller
// releases it.
int attach_closure_vars(JSContext* ctx, JSObject* function, JSFunctionBytecode* b, var_ref** parent_refs,
                        stack_frame* frame) {
  function->u.function.bytecode = b;
  function->u.function.home_object = nullptr;
  function->u.function.var_refs = nullptr;
  if (b->closure_var_count == 0) return 0;
  // Zeroed so that, if a later capture fails, the entries not yet reached are null when the
  // function is released.
  auto** refs = static_cast<var_ref**>(
      ctx_alloc_zeroed(ctx, sizeof(var_ref*) * static_cast<size_t>(b->closure_var_count)));
  if (!refs) return -1;
  function->u.function.var_refs = refs;
  for (int i = 0; i < b->closure_var_count; i++) {
    const closure_var_def& cv = b->closure_vars[i];
    var_ref* ref;
    // A local capture comes from the frame creating the closure; otherwise var_index picks one of
    // the enclosing function's own captures. If an inner function uses a variable two levels up,
    // the middle function captures it as local and the inner one shares that record.
    if (cv.is_local) {
      ref = get_var_ref(ctx, frame, cv.var_index, cv.is_arg);
      if (!ref) return -1;
    } else {
      ref = parent_refs[cv.var_index];
      ref->header.ref_count++;
    }
    refs[i] = ref;
  }
  return 0;
}

// Consumes `bytecode` on every path: it is released directly if no object could be made, and
// through the object afterwards.
script_value create_closure(JSContext* ctx, script_value bytecode, var_ref** parent_refs, stack_frame* frame) {
  auto* b = static_cast<JSFunctionBytecode*>(value_ptr(bytecode));
  const uint32_t class_id = class_of_kind(bytecode_function_kind(b));
  const script_value f = create_object_with_proto(ctx, ctx->class_prototypes[class_id], class_id);
  if (value_is_exception(f)) {
    release_value(ctx, bytecode);
    return value_exception;
  }
  JSObject* p = value_object(f);
  // The object owns the compiled function from here on, even half built.
  if (attach_closure_vars(ctx, p, b, parent_refs, frame) < 0) {
    release_value(ctx, f);
    return value_exception;
  }
  const atom name = b->function_name ? b->function_name : atom(atom_empty_string);
  if (define_function_name_length(ctx, name, f, b->declared_length) < 0) {
    release_value(ctx, f);
    return value_exception;
  }
  const function_kind kind = bytecode_function_kind(b);
  // Each generator function gets its prototype object at once, inheriting from the generator
  // prototype and without a "constructor" property. The define call takes over `proto`, so a
  // failure releases only `f`.
  if (kind == function_generator || kind == function_async_generator) {
    const uint32_t proto_class = kind == function_generator ? class_generator : class_async_generator;
    const script_value proto = create_object_proto(ctx, ctx->class_prototypes[proto_class]);
    if (value_is_exception(proto) ||
        define_property_value(ctx, f, atom_prototype, proto, property_writable) < 0) {
      release_value(ctx, f);
      return value_exception;
    }
  } else if (b->kind & kind_has_prototype) {
    // The flag makes `new` work in construct_internal. "prototype" is registered as an autoinit
    // property, so no prototype object is built here for each closure. Functions without
    // kind_has_prototype get neither.
    p->header.flags |= object_constructor;
    if (define_autoinit_property(ctx, atom_prototype, f, autoinit_prototype, nullptr, property_writable) < 0) {
      release_value(ctx, f);
      return value_exception;
    }
  }
  return f;
}

// Classes.

int define_class(JSContext* ctx, script_value* sp, atom class_name, int flags, var_ref** parent_refs,
                 stack_frame* frame, bool computed_name) {
  // Works in place on the operand stack: sp[-2] holds the parent and sp[-1] the constructor's
  // bytecode; on success they become the constructor and the prototype. With a computed name, the
  // key is in sp[-3] and stays there.
  script_value& parent_slot = sp[-2];
  script_value& code_slot = sp[-1];
  script_value proto_parent, ctor_parent;
  script_value proto = value_undefined, ctor = value_undefined;
  // Usable at any step because proto and ctor stay undefined until they own an object. The slots
  // are set to undefined so that a later cleanup of the stack does not release them twice.
  auto fail = [&]() {
    release_value(ctx, proto);
    release_value(ctx, ctor);
    release_value(ctx, parent_slot);
    release_value(ctx, code_slot);
    parent_slot = value_undefined;
    code_slot = value_undefined;
    return -1;
  };
  const script_value parent = parent_slot;
  // Bit 0 says that a parent was given. `extends null` pairs a null prototype parent with
  // Function.prototype, `extends A` pairs A.prototype with A, and no parent pairs Object.prototype
  // with Function.prototype.
  if (flags & 1) {
    if (value_is_null(parent)) {
      proto_parent = value_null;
      ctor_parent = retain_value(ctx->function_prototype);
    } else if (is_constructor(parent)) {
      proto_parent = get_property(ctx, parent, atom_prototype);
      if (value_is_exception(proto_parent)) return fail();
      if (!value_is_null(proto_parent) && !value_is_object(proto_parent)) {
        release_value(ctx, proto_parent);
        raise_type_error(ctx, "parent prototype must be an object or null");
        return fail();
      }
      // Retained only after the checks on proto_parent, so the error exits above have no second
      // reference to drop.
      ctor_parent = retain_value(parent);
    } else {
      raise_type_error(ctx, "parent class must be constructor");
      return fail();
    }
  } else {
    proto_parent = retain_value(ctx->class_prototypes[class_object]);
    ctor_parent = retain_value(ctx->function_prototype);
  }
  proto = create_object_proto(ctx, proto_parent);
  release_value(ctx, proto_parent);
  if (value_is_exception(proto)) {
    // The exception marker is replaced because `fail` expects either undefined or an owned object.
    proto = value_undefined;
    release_value(ctx, ctor_parent);
    return fail();
  }
  ctor = create_object_with_proto(ctx, ctor_parent, class_bytecode_function);
  release_value(ctx, ctor_parent);
  if (value_is_exception(ctor)) {
    ctor = value_undefined;
    return fail();
  }
  auto* b = static_cast<JSFunctionBytecode*>(value_ptr(code_slot));
  JSObject* cp = value_object(ctor);
  retain_value(code_slot);  // the constructor's own reference
  if (attach_closure_vars(ctx, cp, b, parent_refs, frame) < 0) return fail();
  cp->header.flags |= object_constructor;
  // `super` lookups in the constructor start from the home object, so it has to be the new
  // prototype.
  set_home_object(ctx, ctor, proto);
  // "length", then the name, then "prototype": own properties are listed in creation order, so
  // scripts can observe this sequence.
  if (define_property_value(ctx, ctor, atom_length, value_from_int32(b->declared_length),
                            property_configurable) < 0)
    return fail();
  if (computed_name) {
    if (set_function_name_from_key(ctx, ctor, sp[-3]) < 0) return fail();
  } else if (set_function_name(ctx, class_name ? class_name : atom_empty_string, ctor) < 0) {  // anonymous: ""
    return fail();
  }
  // The two objects now hold references to each other, so counting alone cannot free them and the
  // collector has to. Flags 0 make a class's "prototype" fixed, unlike that of a plain function,
  // which is writable.
  if (define_property_value(ctx, proto, atom_constructor, retain_value(ctor), prop_cw) < 0 ||
      define_property_value(ctx, ctor, atom_prototype, retain_value(proto), 0) < 0)
    return fail();
  // The old operands go before their slots are overwritten. The references in ctor and proto then
  // move to the stack, so neither is released here.
  release_value(ctx, parent_slot);
  release_value(ctx, code_slot);
  parent_slot = ctor;
  code_slot = proto;
  return 0;
}

// Arguments objects and rest arrays.

namespace {

// "length", Symbol.iterator and "callee" (value or the thrower accessor).
int add_arguments_properties(JSContext* ctx, script_value object, int argc, script_value callee) {
  if (define_property_value(ctx, object, atom_length, value_from_int32(argc), prop_cw) < 0 ||
      define_property_value(ctx, object, atom_symbol_iterator, retain_value(ctx->array_values_function),
                            prop_cw) < 0)
    return -1;
  // An undefined callee marks the unmapped form, where reading or writing "callee" throws.
  // flag_has_configurable without property_configurable states explicitly that the accessor cannot
  // be reconfigured.
  if (value_is_undefined(callee)) {
    return define_property(ctx, object, atom_callee, value_undefined, ctx->throw_type_error_function,
                           ctx->throw_type_error_function, flag_has_get | flag_has_set | flag_has_configurable);
  }
  return define_property_value(ctx, object, atom_callee, retain_value(callee), prop_cw);
}

}  // namespace

script_value create_arguments_object(JSContext* ctx, int argc, script_value* argv) {
  // The unmapped form: elements are retained copies in a fast array, so later assignments to the
  // parameters do not show in them, nor the reverse.
  const script_value object =
      create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_arguments);
  if (value_is_exception(object)) return value_exception;
  JSObject* p = value_object(object);
  if (argc > 0) {
    auto* values = static_cast<script_value*>(ctx_alloc(ctx, sizeof(script_value) * static_cast<size_t>(argc)));
    if (!values) {
      release_value(ctx, object);
      return value_exception;
    }
    for (int i = 0; i < argc; i++) values[i] = retain_value(argv[i]);
    // Attached only once completely filled, so releasing the object after a later failure finds
    // `count` valid elements.
    p->u.array.values = values;
    p->u.array.count = static_cast<uint32_t>(argc);
    p->u.array.capacity = static_cast<uint32_t>(argc);
  }
  if (add_arguments_properties(ctx, object, argc, value_undefined) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

script_value create_mapped_arguments(JSContext* ctx, int argc, script_value* argv, stack_frame* frame,
                                     int parameter_count) {
  const script_value object =
      create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_mapped_arguments);
  if (value_is_exception(object)) return value_exception;
  JSObject* p = value_object(object);
  // Only elements with both an argument and a parameter are linked. For two parameters and three
  // arguments, elements 0 and 1 follow the parameters and 2 is a plain copy; with one argument,
  // only element 0 exists.
  const int mapped = argc < parameter_count ? argc : parameter_count;
  for (int i = 0; i < argc; i++) {
    const atom name = atom_from_uint32(ctx, static_cast<uint32_t>(i));
    if (i < mapped) {
      // The property shares the parameter's record, so writes on either side are seen by the
      // other, and the link to closures over that parameter survives the frame.
      var_ref* ref = get_var_ref(ctx, frame, i, true);
      property_value* slot = ref ? add_property(ctx, p, name, prop_cwe | property_var_ref) : nullptr;
      release_atom(ctx, name);
      if (!slot) {
        // The reference from get_var_ref belongs to the object only once it is stored in the slot,
        // so until then it has to be dropped separately.
        if (ref) free_var_ref(ctx->rt, ref);
        release_value(ctx, object);
        return value_exception;
      }
      slot->ref = ref;
    } else {
      const int r = define_property_value(ctx, object, name, retain_value(argv[i]), prop_cwe);
      release_atom(ctx, name);
      if (r < 0) {
        release_value(ctx, object);
        return value_exception;
      }
    }
  }
  if (add_arguments_properties(ctx, object, argc, frame->current_function) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

script_value create_rest_array(JSContext* ctx, int first, int argc, script_value* argv) {
  // Index first becomes 0: with first 1 and argc 3, argv[1] and argv[2] become elements 0 and 1.
  // When argc is not above first, the result is an empty array.
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) return value_exception;
  for (int i = first; i < argc; i++) {
    if (define_property_int64_flags(ctx, array, i - first, retain_value(argv[i]), prop_cwe | flag_throw) < 0) {
      release_value(ctx, array);
      return value_exception;
    }
  }
  return array;
}

// The result has the array class but inherits from Object.prototype, so it has no Array methods.
// The own Symbol.iterator is what makes it iterable. `values` is borrowed.
script_value create_arguments_array(JSContext* ctx, int count, script_value* values) {
  const script_value array =
      create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_array);
  if (value_is_exception(array)) return value_exception;
  for (int i = 0; i < count; i++) {
    if (define_property_int64_flags(ctx, array, i, retain_value(values[i]), prop_cwe | flag_throw) < 0) {
      release_value(ctx, array);
      return value_exception;
    }
  }
  if (define_property_value(ctx, array, atom_symbol_iterator, retain_value(ctx->array_values_function),
                            prop_cw) < 0) {
    release_value(ctx, array);
    return value_exception;
  }
  return array;
}

int arguments_define_own_property(JSContext* ctx, script_value object, atom name, script_value value,
                                  script_value getter, script_value setter, int flags) {
  JSObject* p = value_object(object);
  uint32_t index;
  // Fast elements have no room for attributes or accessors, so redefining an existing one first
  // converts the array to ordinary properties. With count 2, index 1 converts it, while index 2 or
  // "length" does not.
  if ((p->header.flags & object_fast_array) && atom_is_array_index(name, ctx, &index) && index < p->u.array.count) {
    if (convert_fast_array(ctx, p) < 0) return -1;
  }
  // flag_no_exotic asks define_property for the ordinary path, now that the special case has been
  // dealt with.
  return define_property(ctx, object, name, value, getter, setter, flags | flag_no_exotic);
}

// Function-level accessors.

script_value function_file_name_getter(JSContext* ctx, script_value this_value) {
  // Undefined for values without bytecode, such as native functions, and for code without debug
  // information or a file name.
  JSFunctionBytecode* b = function_bytecode_of(this_value);
  if (!b || !b->has_debug || !b->debug.file_name) return value_undefined;
  return atom_to_value(ctx, b->debug.file_name);
}

script_value function_line_number_getter(JSContext*, script_value this_value) {
  JSFunctionBytecode* b = function_bytecode_of(this_value);
  if (!b || !b->has_debug) return value_undefined;
  return value_from_int32(b->debug.first_line);
}

script_value function_caller_accessor(JSContext* ctx, script_value this_value, int, script_value*) {
  JSFunctionBytecode* b = function_bytecode_of(this_value);
  // Sloppy functions with kind_has_prototype read as undefined; strict ones and values without
  // bytecode get the TypeError.
  if (b && !(b->mode & mode_strict) && (b->kind & kind_has_prototype)) return value_undefined;
  return raise_type_error(ctx, "invalid property access");
}

script_value throw_invalid_property_access(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "invalid property access");
}

// Compares the code behind two functions, not their identity: two closures from the same source
// function match even when their captured variables differ. Anything not callable never matches.
bool same_function_data(JSContext* ctx, script_value a, script_value b) {
  if (!is_callable(ctx, a) || !is_callable(ctx, b)) return false;
  JSObject* pa = value_object(a);
  JSObject* pb = value_object(b);
  if (pa->class_id() != pb->class_id()) return false;
  switch (pa->class_id()) {
    case class_bytecode_function:
    case class_generator_function:
    case class_async_function:
    case class_async_generator_function:
      return pa->u.function.bytecode == pb->u.function.bytecode;
    case class_c_function:
      // One native function can serve several script functions told apart by `magic`, so both must
      // agree.
      return pa->u.c_function.function == pb->u.c_function.function &&
             pa->u.c_function.magic == pb->u.c_function.magic;
    case class_c_function_data:
      return pa->u.c_function_data->function == pb->u.c_function_data->function;
    default:
      // Bound functions, callable proxies and other classes match only themselves.
      return pa == pb;
  }
}

}  // namespace vjs
