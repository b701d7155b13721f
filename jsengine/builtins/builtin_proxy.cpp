/*
 * Implements JavaScript Proxy objects, which pair a target with a handler. A trapped operation
 * starts in get_trap, which returns the shared proxy record and an owned trap. Without a trap the
 * operation goes straight to the target. Otherwise the trap is called, and its answer is compared
 * with the target's state as it stands after the call, with a TypeError for a contradiction.
 * Revoking sets a flag in the record and leaves target and handler in place until the finalizer
 * runs. The class has to be registered before a proxy is created, so add_proxy_builtins does that
 * first.
 */
#include "jsengine/builtins/builtin_proxy.h"

#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {

// Attributes of an ordinary property, as plain assignment would create it; used for descriptor
// objects and for the result of Proxy.revocable.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
// Native stack a proxy operation reserves before going to its target.
constexpr size_t proxy_frame = 512;

// The proxy's record and its trap `name` (undefined when absent or null).
// Null after "revoked proxy", a failed read or a stack overflow.
proxy_record* get_trap(JSContext* ctx, script_value object, atom name, script_value* trap) {
  *trap = value_undefined;
  // A proxy can wrap another proxy, and operations without a trap then recurse natively down the
  // chain, so the depth is checked before anything else.
  if (check_stack_overflow(ctx, proxy_frame) < 0) return nullptr;
  // The record is dereferenced without a null test: callers must pass an object of the proxy
  // class.
  proxy_record* r = proxy_of(object);
  if (r->is_revoked) {
    raise_type_error(ctx, "revoked proxy");
    return nullptr;
  }
  // Reading the handler can run script, for instance a getter or another proxy's get trap.
  const script_value t = get_property(ctx, r->handler, name);
  if (value_is_exception(t)) return nullptr;
  // A null trap leaves *trap undefined, so callers need to test for undefined alone.
  if (value_is_null(t)) return r;
  *trap = t;
  // The caller now owns the trap and must either consume it with call_function_free or release it
  // on an early exit.
  return r;
}

// trap.call(handler, args...), the result converted to a boolean. 1, 0, -1.
int call_trap_boolean(JSContext* ctx, proxy_record* r, script_value trap, int argc, script_value* argv) {
  // Consumes the trap but not the arguments, so callers release their key or descriptor afterwards
  // whatever the outcome. A truthy non-boolean such as 5 counts as 1.
  const script_value result = call_function_free(ctx, trap, r->handler, argc, argv);
  return to_boolean_free(ctx, result);
}

// The -1 lets int operations return this call directly; those yielding a script_value must return
// value_exception themselves.
int inconsistent(JSContext* ctx, const char* what) {
  raise_type_error(ctx, "proxy: inconsistent %s", what);
  return -1;
}

// A definition that gives neither value nor writable, and neither get nor set, is generic: both
// helpers return false for it.
bool is_data_flags(int flags) { return flags & (flag_has_value | flag_has_writable); }
bool is_accessor_flags(int flags) { return flags & (flag_has_get | flag_has_set); }

// Whether a definition (define-operation flags and parts) fits an existing
// property `current` (found) on a target of the given extensibility.
bool is_compatible_descriptor(JSContext* ctx, bool extensible, int flags, script_value value, script_value getter,
                              script_value setter, bool found, const property_descriptor& current) {
  // Must come first, because `current` is not filled in when the property was not found. A new
  // property needs just an extensible target.
  if (!found) return extensible;
  // A configurable property may be redefined in whatever way, so the remaining tests concern
  // non-configurable ones.
  if (current.flags & property_configurable) return true;
  if ((flags & flag_has_configurable) && (flags & property_configurable)) return false;
  // Enumerability is frozen too, but an omitted flag is no change: the has-bit is tested before
  // the two values are compared.
  if ((flags & flag_has_enumerable) &&
      ((flags & property_enumerable) != 0) != ((current.flags & property_enumerable) != 0))
    return false;
  const bool current_accessor = current.flags & property_getset;
  // Generic definitions touch neither value nor accessors, so nothing further can clash.
  if (!is_data_flags(flags) && !is_accessor_flags(flags)) return true;
  // A non-configurable property cannot switch between data and accessor form.
  if (current_accessor != is_accessor_flags(flags)) return false;
  if (!current_accessor) {
    // While the property is still writable, a new value and even a change to non-writable are
    // accepted here; the proxy callers test that last case separately. Once read-only at 1, a
    // definition with value 1 fits and one with value 2 does not.
    if (!(current.flags & property_writable)) {
      if ((flags & flag_has_writable) && (flags & property_writable)) return false;
      if ((flags & flag_has_value) && !same_value(ctx, value, current.value)) return false;
    }
  } else {
    // Accessors must be the very same functions; an omitted getter or setter is not compared.
    if ((flags & flag_has_get) && !same_value(ctx, getter, current.getter)) return false;
    if ((flags & flag_has_set) && !same_value(ctx, setter, current.setter)) return false;
  }
  return true;
}

// A descriptor object holding what the define flags give.
script_value flags_to_descriptor(JSContext* ctx, int flags, script_value value, script_value getter,
                                 script_value setter) {
  // Parts without a has-bit are left out rather than written as undefined, so a trap can tell an
  // omitted field from a given one. A definition that gives just a value yields an object with the
  // single field `value`.
  const script_value d = create_plain_object(ctx);
  if (value_is_exception(d)) return d;
  bool ok = true;
  // `ok &&` short-circuits, so after the first failure no further define runs with an exception
  // pending. The value is borrowed from the caller, hence the extra reference for the new
  // property.
  if (flags & flag_has_value) ok = ok && define_property_value(ctx, d, atom_value, retain_value(value), prop_cwe) >= 0;
  if (flags & flag_has_writable)
    ok = ok && define_property_value(ctx, d, atom_writable, value_from_bool(flags & property_writable), prop_cwe) >= 0;
  if (flags & flag_has_get) ok = ok && define_property_value(ctx, d, atom_get, retain_value(getter), prop_cwe) >= 0;
  if (flags & flag_has_set) ok = ok && define_property_value(ctx, d, atom_set, retain_value(setter), prop_cwe) >= 0;
  if (flags & flag_has_enumerable)
    ok = ok &&
         define_property_value(ctx, d, atom_enumerable, value_from_bool(flags & property_enumerable), prop_cwe) >= 0;
  if (flags & flag_has_configurable)
    ok = ok && define_property_value(ctx, d, atom_configurable, value_from_bool(flags & property_configurable),
                                     prop_cwe) >= 0;
  if (!ok) {
    release_value(ctx, d);
    return value_exception;
  }
  return d;
}

// A refused operation raises if the caller asked for it outright, or asked for it in strict code
// and the running code is strict; otherwise the refusal is a quiet 0.
bool throws(JSContext* ctx, int flags) {
  return (flags & flag_throw) || ((flags & flag_throw_strict) && is_strict_mode(ctx));
}

// Exotic operations.

int proxy_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  // Returns 1 with `desc` filled, 0 for an absent property, or -1. The trap may hide or describe a
  // property, but only as far as the target's real property and extensibility allow.
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_getOwnPropertyDescriptor, &trap);
  if (!r) return -1;
  // The target's own answer needs no consistency check, so `desc` is passed straight through.
  if (value_is_undefined(trap)) return get_own_property(ctx, desc, value_object(r->target), prop);
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[2] = {r->target, key};
  const script_value result = call_function_free(ctx, trap, r->handler, 2, call_args);
  release_value(ctx, key);
  if (value_is_exception(result)) return -1;
  // The trap must answer with a descriptor object or undefined; null and other primitives are
  // refused.
  if (!value_is_object(result) && !value_is_undefined(result)) {
    release_value(ctx, result);
    return inconsistent(ctx, "getOwnPropertyDescriptor");
  }
  property_descriptor target_desc;
  // Looked up after the trap, which may itself have changed the target. `target_desc` holds
  // references only when `found` is 1, so each later exit frees it under that condition.
  const int found = get_own_property(ctx, &target_desc, value_object(r->target), prop);
  if (found < 0) {
    release_value(ctx, result);
    return -1;
  }
  int answer = -1;
  // The trap claims the property is absent. That is fine if the target lacks it; otherwise the
  // property must be configurable and the target extensible. Hiding a configurable `x` on a
  // non-extensible target raises.
  if (value_is_undefined(result)) {
    if (!found) return 0;
    const int extensible = is_extensible(ctx, r->target);
    if (extensible >= 0) {
      if (!(target_desc.flags & property_configurable) || !extensible) {
        inconsistent(ctx, "getOwnPropertyDescriptor");
      } else {
        answer = 0;
      }
    }
    free_property_descriptor(ctx, &target_desc);
    return answer;
  }
  converted_descriptor d;
  const int converted = to_property_descriptor(ctx, &d, result);
  // The converted descriptor holds its own references, so the trap's object can go before the
  // checks.
  release_value(ctx, result);
  if (converted < 0) {
    if (found) free_property_descriptor(ctx, &target_desc);
    return -1;
  }
  const int extensible = is_extensible(ctx, r->target);
  if (extensible >= 0) {
    bool valid = is_compatible_descriptor(ctx, extensible, d.flags, d.value, d.getter, d.setter, found, target_desc);
    // A reported non-configurable property must really exist and be non-configurable on the
    // target. It also may not be reported read-only while the target's is still writable, since
    // its value could then change despite the promise.
    if (valid && !(d.flags & property_configurable)) {
      if (!found || (target_desc.flags & property_configurable)) valid = false;
      if (found && is_data_flags(d.flags) && (d.flags & flag_has_writable) && !(d.flags & property_writable) &&
          (target_desc.flags & property_writable))
        valid = false;
    }
    if (!valid) {
      inconsistent(ctx, "getOwnPropertyDescriptor");
    } else {
      answer = 1;
      // A null `desc` means the caller only wants to know whether the property exists.
      if (desc) {
        // Strips the has-bits, leaving stored-property attributes. Accessors have no writable
        // attribute, so that bit is cleared and the getset marker added.
        desc->flags = d.flags & (property_configurable | property_writable | property_enumerable);
        if (is_accessor_flags(d.flags)) desc->flags = (desc->flags & ~property_writable) | property_getset;
        desc->value = d.value;
        desc->getter = d.getter;
        desc->setter = d.setter;
        // The references have moved to `desc`; resetting the parts keeps the release below from
        // dropping them a second time.
        d.value = d.getter = d.setter = value_undefined;
      }
    }
  }
  d.release(ctx);
  if (found) free_property_descriptor(ctx, &target_desc);
  return answer;
}

// Whether `table` lists `name`.
bool lists(const property_enum* table, uint32_t length, atom name) {
  // Linear scan, so the checks in the ownKeys operation grow with the square of the key count.
  for (uint32_t i = 0; i < length; i++) {
    if (table[i].name == name) return true;
  }
  return false;
}

// On success the caller owns the table and its atoms; on failure the outputs stay null and 0.
int proxy_get_own_property_names(JSContext* ctx, property_enum** out, uint32_t* out_length, script_value object) {
  *out = nullptr;
  *out_length = 0;
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_ownKeys, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap))
    return get_own_property_names(ctx, out, out_length, value_object(r->target), keys_string | keys_symbol);
  script_value call_arg = r->target;
  const script_value result = call_function_free(ctx, trap, r->handler, 1, &call_arg);
  if (value_is_exception(result)) return -1;
  property_enum* table = nullptr;
  uint32_t length = 0, count = 0;
  property_enum* target_keys = nullptr;
  uint32_t target_length = 0;
  // Declared without an initializer up here because C++ does not let a goto jump past an
  // initialized variable in the same scope.
  int extensible;
  if (!value_is_object(result)) {
    raise_not_an_object(ctx);
    goto fail;
  }
  if (get_length32(ctx, &length, result) < 0) goto fail;
  // An empty list still allocates one entry, so that a null pointer can only mean failure.
  table = static_cast<property_enum*>(ctx_alloc(ctx, sizeof(property_enum) * (length ? length : 1)));
  if (!table) goto fail;
  // `count` is the number of entries filled so far, which is what the failure path frees. If the
  // third of 3 items is a number, count is 2 and two atoms are released.
  for (; count < length; count++) {
    const script_value v = get_property_int64(ctx, result, count);
    if (value_is_exception(v)) goto fail;
    if (!value_is_string(v) && !value_is_symbol(v)) {
      release_value(ctx, v);
      raise_type_error(ctx, "proxy: properties must be strings or symbols");
      goto fail;
    }
    const atom name = value_to_atom(ctx, v);
    release_value(ctx, v);
    if (!name) goto fail;
    // Only the first `count` entries are initialized, so the search stops there. The rejected atom
    // is not yet in the table and is released by hand.
    if (lists(table, count, name)) {
      release_atom(ctx, name);
      raise_type_error(ctx, "proxy: duplicate property");
      goto fail;
    }
    // The table takes over the atom's reference.
    table[count].name = name;
    // The trap supplies names alone, so enumerability is unknown here and left at 0.
    table[count].is_enumerable = 0;
  }
  extensible = is_extensible(ctx, r->target);
  if (extensible < 0) goto fail;
  // The trap, the reads from its result and the extensibility query can all run script, which may
  // have revoked this proxy meanwhile.
  if (r->is_revoked) {
    raise_type_error(ctx, "revoked proxy");
    goto fail;
  }
  if (get_own_property_names(ctx, &target_keys, &target_length, value_object(r->target),
                             keys_string | keys_symbol) < 0)
    goto fail;
  // The trap may not leave out a non-configurable target key, nor, on a non-extensible target, one
  // of its existing keys.
  for (uint32_t i = 0; i < target_length; i++) {
    property_descriptor desc;
    const int found = get_own_property(ctx, &desc, value_object(r->target), target_keys[i].name);
    if (found < 0) goto fail;
    // The key can vanish between listing and lookup when the target is itself a proxy; an absent
    // key imposes no requirement.
    if (!found) continue;
    free_property_descriptor(ctx, &desc);
    if ((!(desc.flags & property_configurable) || !extensible) && !lists(table, count, target_keys[i].name)) {
      raise_type_error(ctx, "proxy: target property must be present in proxy ownKeys");
      goto fail;
    }
  }
  // With the loop above, this makes the two lists equal as sets. For a non-extensible target with
  // keys a and b, the answer [a] fails above for lacking b, and [a, b, c] fails here for c.
  if (!extensible) {
    for (uint32_t i = 0; i < count; i++) {
      if (!lists(target_keys, target_length, table[i].name)) {
        raise_type_error(ctx, "proxy: property not present in target were returned by non extensible proxy");
        goto fail;
      }
    }
  }
  // Only the target's key list is freed; the trap's table goes to the caller.
  free_property_enum(ctx, target_keys, target_length);
  release_value(ctx, result);
  *out = table;
  *out_length = count;
  return 0;
fail:
  free_property_enum(ctx, target_keys, target_length);
  // The table is null if the failure came before its allocation.
  if (table) free_property_enum(ctx, table, count);
  release_value(ctx, result);
  return -1;
}

// Returns 1 for deleted, 0 for refused, -1 for an exception.
int proxy_delete_property(JSContext* ctx, script_value object, atom prop) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_deleteProperty, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return delete_property(ctx, r->target, prop);
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[2] = {r->target, key};
  const int result = call_trap_boolean(ctx, r, trap, 2, call_args);
  release_value(ctx, key);
  // A refusal is passed on unchecked, since it promises nothing about the target.
  if (result <= 0) return result;
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(r->target), prop);
  if (found < 0) return -1;
  // The trap reported success and the target has no such property, so the two agree.
  if (!found) return 1;
  free_property_descriptor(ctx, &desc);
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) return -1;
  // A property still on the target may be reported deleted only if it is configurable and the
  // target extensible; otherwise it would be seen as gone although it could not go, or could not
  // come back.
  if (!(desc.flags & property_configurable) || !extensible) return inconsistent(ctx, "deleteProperty");
  return 1;
}

// The value, getter and setter stay the caller's; the descriptor object built for the trap takes
// its own references.
int proxy_define_own_property(JSContext* ctx, script_value object, atom prop, script_value value, script_value getter,
                              script_value setter, int flags) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_defineProperty, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return define_property(ctx, r->target, prop, value, getter, setter, flags);
  const script_value descriptor = flags_to_descriptor(ctx, flags, value, getter, setter);
  if (value_is_exception(descriptor)) {
    // The trap has not been called yet, so nothing has consumed it.
    release_value(ctx, trap);
    return -1;
  }
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[3] = {r->target, key, descriptor};
  const int result = call_trap_boolean(ctx, r, trap, 3, call_args);
  release_value(ctx, key);
  release_value(ctx, descriptor);
  if (result < 0) return -1;
  if (!result) {
    if (throws(ctx, flags)) {
      raise_type_error(ctx, "proxy: defineProperty exception");
      return -1;
    }
    return 0;
  }
  // The trap claims success, so the definition must be one the target's present state could bear
  // out.
  property_descriptor current;
  const int found = get_own_property(ctx, &current, value_object(r->target), prop);
  if (found < 0) return -1;
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) {
    if (found) free_property_descriptor(ctx, &current);
    return -1;
  }
  const bool setting_non_configurable = (flags & flag_has_configurable) && !(flags & property_configurable);
  bool valid;
  if (!found) {
    // A property the target lacks may not be claimed as defined on a non-extensible target, nor as
    // non-configurable.
    valid = extensible && !setting_non_configurable;
  } else {
    // Besides fitting the existing property, the definition may not claim to lock one that is
    // still configurable on the target.
    valid = is_compatible_descriptor(ctx, extensible, flags, value, getter, setter, true, current) &&
            !(setting_non_configurable && (current.flags & property_configurable));
    // The compatibility test lets a writable property become read-only, but here the target still
    // shows it writable after the trap reported success, so the claim is false.
    if (valid && !(current.flags & property_getset) && !(current.flags & property_configurable) &&
        (current.flags & property_writable) && (flags & flag_has_writable) && !(flags & property_writable))
      valid = false;
    free_property_descriptor(ctx, &current);
  }
  if (!valid) return inconsistent(ctx, "defineProperty");
  return 1;
}

// Only the answer "absent" is checked against the target; a trap may report a property that the
// target lacks.
int proxy_has_property(JSContext* ctx, script_value object, atom prop) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_has, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return has_property(ctx, r->target, prop);
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[2] = {r->target, key};
  const int result = call_trap_boolean(ctx, r, trap, 2, call_args);
  release_value(ctx, key);
  // Passes on both 1 and the -1 of a trap that threw.
  if (result != 0) return result;
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(r->target), prop);
  if (found <= 0) return found;
  free_property_descriptor(ctx, &desc);
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) return -1;
  // Hiding an existing property takes a configurable property and an extensible target.
  if (!(desc.flags & property_configurable) || !extensible) return inconsistent(ctx, "has");
  return 0;
}

script_value proxy_get_property(JSContext* ctx, script_value object, atom prop, script_value receiver) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_get, &trap);
  if (!r) return value_exception;
  // The original receiver goes along, so a getter on the target sees the object the read started
  // from rather than the target.
  if (value_is_undefined(trap)) return get_property_full(ctx, r->target, prop, receiver, false);
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[3] = {r->target, key, receiver};
  const script_value result = call_function_free(ctx, trap, r->handler, 3, call_args);
  release_value(ctx, key);
  if (value_is_exception(result)) return result;
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(r->target), prop);
  if (found < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  if (found) {
    bool valid = true;
    // Configurable properties leave the trap free to answer anything. A non-configurable read-only
    // value must be reported as it is: with 1 on the target, 1 passes and 2 raises. A
    // non-configurable accessor without a getter must read as undefined.
    if (!(desc.flags & property_configurable)) {
      if (!(desc.flags & property_getset)) {
        if (!(desc.flags & property_writable) && !same_value(ctx, desc.value, result)) valid = false;
      } else if (value_is_undefined(desc.getter) && !value_is_undefined(result)) {
        valid = false;
      }
    }
    free_property_descriptor(ctx, &desc);
    if (!valid) {
      release_value(ctx, result);
      inconsistent(ctx, "get");
      return value_exception;
    }
  }
  return result;
}

// Returns 1 for set, 0 for a quiet refusal, -1 for an exception. `value` is borrowed throughout,
// so the forwarding path passes on an extra reference.
int proxy_set_property(JSContext* ctx, script_value object, atom prop, script_value value, script_value receiver,
                       int flags) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_set, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap))
    return set_property_full(ctx, r->target, prop, retain_value(value), receiver, flags);
  const script_value key = atom_to_value(ctx, prop);
  script_value call_args[4] = {r->target, key, value, receiver};
  const int result = call_trap_boolean(ctx, r, trap, 4, call_args);
  release_value(ctx, key);
  if (result < 0) return -1;
  if (!result) {
    if (throws(ctx, flags)) {
      raise_type_error(ctx, "proxy: cannot set property");
      return -1;
    }
    return 0;
  }
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(r->target), prop);
  // Nothing on the target can contradict the reported success when the property is absent there.
  if (found <= 0) return found < 0 ? -1 : 1;
  bool valid = true;
  // Success may not be claimed for a non-configurable property that could not have taken the
  // value: a read-only one holding something else, or an accessor without a setter.
  if (!(desc.flags & property_configurable)) {
    if (!(desc.flags & property_getset)) {
      if (!(desc.flags & property_writable) && !same_value(ctx, desc.value, value)) valid = false;
    } else if (value_is_undefined(desc.setter)) {
      valid = false;
    }
  }
  free_property_descriptor(ctx, &desc);
  if (!valid) return inconsistent(ctx, "set");
  return 1;
}

// Initialized by position, so the order must match the fields of exotic_methods.
const exotic_methods proxy_exotic_methods = {
    proxy_get_own_property, proxy_get_own_property_names, proxy_delete_property, proxy_define_own_property,
    proxy_has_property,     proxy_get_property,           proxy_set_property,
};

// Serves both calls and `new`. For a construct call `this_value` carries new.target, not a this
// object.
script_value proxy_call(JSContext* ctx, script_value function, script_value this_value, int argc, script_value* argv,
                        int flags) {
  const bool construct = flags & call_flag_constructor;
  script_value trap;
  proxy_record* r = get_trap(ctx, function, construct ? atom_construct : atom_apply, &trap);
  if (!r) return value_exception;
  // Tested before the trap runs, so a handler cannot make a non-callable target callable.
  if (construct ? !is_constructor(r->target) : !is_callable(ctx, r->target)) {
    release_value(ctx, trap);
    return raise_type_error(ctx, construct ? "not a constructor" : "not a function");
  }
  if (value_is_undefined(trap)) {
    if (construct) return construct_with_new_target(ctx, r->target, this_value, argc, argv);
    return call_function(ctx, r->target, this_value, argc, argv);
  }
  // The trap receives the arguments as one array, not spread out.
  const script_value arguments = create_array_from(ctx, argc, argv);
  if (value_is_exception(arguments)) {
    release_value(ctx, trap);
    return arguments;
  }
  script_value result;
  // The argument orders differ: construct gets target, arguments, new.target, while apply gets
  // target, this, arguments.
  if (construct) {
    script_value call_args[3] = {r->target, arguments, this_value};
    result = call_function_free(ctx, trap, r->handler, 3, call_args);
    // `new` must yield an object, so a primitive from the construct trap is an error; the apply
    // trap may return whatever it likes.
    if (!value_is_exception(result) && !value_is_object(result)) {
      release_value(ctx, result);
      result = raise_not_an_object(ctx);
    }
  } else {
    script_value call_args[3] = {r->target, this_value, arguments};
    result = call_function_free(ctx, trap, r->handler, 3, call_args);
  }
  release_value(ctx, arguments);
  return result;
}

void proxy_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<proxy_record*>(value_object(object)->u.opaque);
  // create_proxy can release the object before a record is attached, so a missing record is
  // tolerated.
  if (!r) return;
  release_value_rt(rt, r->target);
  release_value_rt(rt, r->handler);
  rt_free(rt, r);
}

// Reports both references the record holds, so the collector can find cycles such as a handler
// that refers back to its own proxy.
void proxy_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<proxy_record*>(value_object(object)->u.opaque);
  if (!r) return;
  gc_mark_value(rt, r->target, mark);
  gc_mark_value(rt, r->handler, mark);
}

script_value create_proxy(JSContext* ctx, script_value target, script_value handler) {
  if (!value_is_object(target) || !value_is_object(handler)) return raise_not_an_object(ctx);
  // The object gets no prototype of its own; proxy_get_prototype answers such queries from the
  // trap or the target.
  const script_value proxy = create_object_with_proto(ctx, value_null, class_proxy);
  if (value_is_exception(proxy)) return proxy;
  auto* r = static_cast<proxy_record*>(ctx_alloc(ctx, sizeof(proxy_record)));
  if (!r) {
    release_value(ctx, proxy);
    return value_exception;
  }
  // The record is attached only once its fields are all set, so the finalizer and marker do not
  // meet a half-filled one.
  r->target = retain_value(target);
  r->handler = retain_value(handler);
  // Callability and the constructor flag below are taken from the target at creation; revoking
  // does not alter them.
  r->is_callable = is_callable(ctx, target);
  r->is_revoked = 0;
  set_opaque(proxy, r);
  if (is_constructor(target)) value_object(proxy)->header.flags |= object_constructor;
  return proxy;
}

script_value proxy_constructor(JSContext* ctx, script_value, int argc, script_value* argv) {
  return create_proxy(ctx, arg_at(argc, argv, 0), arg_at(argc, argv, 1));
}

// Revokes the proxy and drops the function's reference to it; later calls
// do nothing.
script_value proxy_revoke(JSContext* ctx, script_value, int, script_value*, int, script_value* data) {
  if (proxy_record* r = proxy_of(data[0])) {
    // The flag is set before the reference is dropped, because dropping it may free the proxy and
    // its record.
    r->is_revoked = 1;
    replace_value(ctx, &data[0], value_null);
  }
  return value_undefined;
}

script_value proxy_revocable(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value proxy = create_proxy(ctx, arg_at(argc, argv, 0), arg_at(argc, argv, 1));
  if (value_is_exception(proxy)) return proxy;
  // The proxy is the function's single data value, which proxy_revoke sees as data[0].
  const script_value revoke = create_native_function_data(ctx, proxy_revoke, 0, 0, 1, &proxy);
  // An exception from creating `revoke` carries over into `result`, so one failure branch covers
  // every step.
  const script_value result = value_is_exception(revoke) ? revoke : create_plain_object(ctx);
  if (value_is_exception(result) ||
      define_property_value(ctx, result, atom_proxy, retain_value(proxy), prop_cwe | flag_throw) < 0 ||
      define_property_value(ctx, result, atom_revoke, retain_value(revoke), prop_cwe | flag_throw) < 0) {
    release_value(ctx, result);
    release_value(ctx, revoke);
    release_value(ctx, proxy);
    return value_exception;
  }
  // The result object has its own references to both values, so the local ones are dropped.
  release_value(ctx, revoke);
  release_value(ctx, proxy);
  return result;
}

const function_list_entry proxy_constructor_list[] = {
    list_entry_function("revocable", proxy_revocable, 2),
};

}  // namespace

// Returns null for non-objects and for objects of other classes, which makes it usable as a test
// for proxies.
proxy_record* proxy_of(script_value v) {
  JSObject* p = object_or_null(v);
  return p && p->header.class_id == class_proxy ? static_cast<proxy_record*>(p->u.opaque) : nullptr;
}

script_value proxy_get_prototype(JSContext* ctx, script_value object) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_getPrototypeOf, &trap);
  if (!r) return value_exception;
  if (value_is_undefined(trap)) return get_prototype(ctx, r->target);
  script_value call_arg = r->target;
  const script_value proto = call_function_free(ctx, trap, r->handler, 1, &call_arg);
  if (value_is_exception(proto)) return proto;
  // A prototype is an object or null; undefined is refused as well.
  if (!value_is_object(proto) && !value_is_null(proto)) {
    release_value(ctx, proto);
    inconsistent(ctx, "prototype");
    return value_exception;
  }
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) {
    release_value(ctx, proto);
    return value_exception;
  }
  // An extensible target allows any prototype to be reported; a non-extensible one has a fixed
  // prototype, which the answer must match.
  if (!extensible) {
    const script_value target_proto = get_prototype(ctx, r->target);
    if (value_is_exception(target_proto)) {
      release_value(ctx, proto);
      return target_proto;
    }
    const bool same = same_value(ctx, proto, target_proto);
    release_value(ctx, target_proto);
    if (!same) {
      release_value(ctx, proto);
      inconsistent(ctx, "prototype");
      return value_exception;
    }
  }
  return proto;
}

// Returns 1 for set, 0 for a refusal without `throw_flag`, -1 for an exception.
int proxy_set_prototype(JSContext* ctx, script_value object, script_value proto, bool throw_flag) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_setPrototypeOf, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return set_prototype_internal(ctx, throw_flag, r->target, proto);
  script_value call_args[2] = {r->target, proto};
  const int result = call_trap_boolean(ctx, r, trap, 2, call_args);
  if (result < 0) return -1;
  if (!result) {
    if (throw_flag) {
      raise_type_error(ctx, "proxy: bad prototype");
      return -1;
    }
    return 0;
  }
  // If the target is non-extensible its prototype cannot change, so success may be claimed only
  // for the one it already has.
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) return -1;
  if (!extensible) {
    const script_value target_proto = get_prototype(ctx, r->target);
    if (value_is_exception(target_proto)) return -1;
    const bool same = same_value(ctx, proto, target_proto);
    release_value(ctx, target_proto);
    if (!same) return inconsistent(ctx, "prototype");
  }
  return 1;
}

int proxy_is_extensible(JSContext* ctx, script_value object) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_isExtensible, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return is_extensible(ctx, r->target);
  script_value call_arg = r->target;
  const int result = call_trap_boolean(ctx, r, trap, 1, &call_arg);
  if (result < 0) return -1;
  // The trap cannot change the answer, only observe the query or throw: true for a non-extensible
  // target raises, and so does false for an extensible one.
  const int target_result = is_extensible(ctx, r->target);
  if (target_result < 0) return -1;
  if (result != target_result) return inconsistent(ctx, "isExtensible");
  return result;
}

int proxy_prevent_extensions(JSContext* ctx, script_value object) {
  script_value trap;
  proxy_record* r = get_trap(ctx, object, atom_preventExtensions, &trap);
  if (!r) return -1;
  if (value_is_undefined(trap)) return prevent_extensions(ctx, r->target);
  script_value call_arg = r->target;
  const int result = call_trap_boolean(ctx, r, trap, 1, &call_arg);
  // A falsy answer is returned as 0 without raising; the caller decides what a refusal means.
  if (result <= 0) return result;
  const int extensible = is_extensible(ctx, r->target);
  if (extensible < 0) return -1;
  // Success requires that the target really is non-extensible by now, so the trap has to have done
  // the work.
  if (extensible) return inconsistent(ctx, "preventExtensions");
  return 1;
}

// There is no trap for this query; it follows the target, through nested proxies too, which is why
// the stack is checked here directly.
int proxy_is_array(JSContext* ctx, script_value object) {
  if (check_stack_overflow(ctx, proxy_frame) < 0) return -1;
  proxy_record* r = proxy_of(object);
  if (r->is_revoked) {
    raise_type_error(ctx, "revoked proxy");
    return -1;
  }
  return is_array(ctx, r->target);
}

int install_proxy_class(JSRuntime* rt) {
  // Makes repeated calls harmless, since several contexts can share one runtime and its class
  // table.
  if (is_class_registered(rt, class_proxy)) return 0;
  class_def def{"Proxy", proxy_finalizer, proxy_mark, proxy_call, &proxy_exotic_methods};
  return register_class(rt, class_proxy, def);
}

int add_proxy_builtins(JSContext* ctx) {
  if (install_proxy_class(ctx->rt) < 0) return -1;
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(proxy_constructor), "Proxy", 2,
                                                          call_kind_constructor, 0);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, proxy_constructor_list, std::size(proxy_constructor_list));
  // The constructor's reference is handed over here, so it is not released afterwards. The global
  // is writable and configurable but not enumerable.
  const int result = define_property_value(ctx, ctx->global_object, atom_Proxy, constructor,
                                           property_writable | property_configurable);
  return result < 0 ? -1 : 0;
}

}  // namespace vjs
