/*
 * Runs for-in, for-of, spread and object copying for the interpreter. For-in fixes its keys up
 * front, as properties of an enumerator object or as an element count for a plain array, then
 * hands them out one by one, checking that each still exists. For-of gets its iterator from
 * get_iterator and advances it with iterator_step, which joins the call of next to the reading of
 * its result; iterator_close ends a loop early. Functions taking `sp` work on stack slots that own
 * their values, so a slot whose value was released is refilled before returning.
 */
#include "jsengine/builtins/iteration.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {

// The flags plain assignment gives a new property. Iterator results, spread elements and copied
// properties get them whatever flags the source had.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

}  // namespace

// for-in.

script_value build_for_in_iterator(JSContext* ctx, script_value value) {
  script_value object = value;
  // null and undefined stay unconverted: for_in_next reports the end at once when the state holds
  // no object, so such a loop runs zero times. Other primitives are wrapped, and the primitive is
  // released here because this function consumes its argument.
  if (!value_is_object(value) && !value_is_null(value) && !value_is_undefined(value)) {
    object = to_object(ctx, value);
    release_value(ctx, value);
    if (value_is_exception(object)) return value_exception;
  }
  // The enumerator's own property names are the key list, in insertion order, which for_in_next
  // reads straight from its shape.
  const script_value enumerator = create_object_with_proto(ctx, value_null, class_for_in_iterator);
  if (value_is_exception(enumerator)) {
    release_value(ctx, object);
    return value_exception;
  }
  auto* state = static_cast<for_in_iterator*>(ctx_alloc_zeroed(ctx, sizeof(for_in_iterator)));
  if (!state) {
    release_value(ctx, object);
    release_value(ctx, enumerator);
    return value_exception;
  }
  // The reference to the object moves into the state, so later failures release just the
  // enumerator.
  state->object = object;
  state->second = value_undefined;  // int32 length in fast-array mode
  value_object(enumerator)->u.for_in = state;
  if (!value_is_object(object)) return enumerator;

  auto fail = [&]() {
    release_value(ctx, enumerator);
    return value_exception;
  };
  // Does any prototype contribute an enumerable key?
  bool inherited = false;
  // One enumerable string key on any prototype is enough to require the full walk with shadowing.
  // Without one, the object's own keys suffice.
  for (JSObject* p = value_object(object)->shape->proto; p && !inherited; p = p->shape->proto) {
    property_enum* table;
    uint32_t length;
    if (get_own_property_names(ctx, &table, &length, p, keys_string | keys_enumerable_only) < 0) return fail();
    inherited = length > 0;
    free_property_enum(ctx, table, length);
    if (poll_interrupt(ctx) < 0) return fail();
  }
  JSObject* target = value_object(object);
  if (!inherited) {
    bool named_enumerable = false;
    if (target->header.flags & object_fast_array) {
      JSShape* sh = target->shape;
      for (int i = 0; i < sh->count; i++) {
        const shape_property& e = sh->properties()[i];
        if (e.name && (e.flags & property_enumerable)) named_enumerable = true;
      }
      if (!named_enumerable) {
        // An int32 here selects counting mode. For [7, 8, 9] it is 3 and for_in_next makes the
        // keys "0", "1" and "2" from its position; elements appended during the loop are not
        // visited.
        state->second = value_from_int32(static_cast<int32_t>(target->u.array.count));
        return enumerator;
      }
    }
  }
  // Keys go onto the enumerator in visit order; a closer object's key
  // shadows a deeper one (the redefinition fails silently).
  for (JSObject* p = target; p; p = p->shape->proto) {
    property_enum* table;
    uint32_t length;
    // When prototypes contribute, non-enumerable keys are collected too, because they must hide
    // deeper ones: an own non-enumerable "a" keeps an enumerable "a" of the prototype out of the
    // loop.
    const int filter = inherited ? keys_string | keys_report_enumerable : keys_string | keys_enumerable_only;
    if (get_own_property_names(ctx, &table, &length, p, filter) < 0) return fail();
    for (uint32_t i = 0; i < length; i++) {
      // A non-enumerable key is still stored, without the enumerable flag, and for_in_next later
      // passes over it. None of the keys is configurable or writable, which is what makes a
      // conflicting redefinition fail.
      const int flags = (!inherited || table[i].is_enumerable) ? int{property_enumerable} : 0;
      if (define_property(ctx, enumerator, table[i].name, value_null, value_undefined, value_undefined,
                          flags | flag_has_value | flag_has_enumerable | flag_has_configurable |
                              flag_has_writable) < 0) {
        // A shadowed key: keep the closer definition.
        script_value ignored = take_exception(ctx);
        release_value(ctx, ignored);
      }
    }
    free_property_enum(ctx, table, length);
    if (!inherited) break;
    if (poll_interrupt(ctx) < 0) return fail();
  }
  return enumerator;
}

int for_in_start(JSContext* ctx, script_value* sp) {
  sp[-1] = build_for_in_iterator(ctx, sp[-1]);
  if (value_is_exception(sp[-1])) {
    // The builder has consumed the old value, so the slot must not keep it when the stack is
    // unwound.
    sp[-1] = value_undefined;
    return -1;
  }
  return 0;
}

int for_in_next(JSContext* ctx, script_value* sp) {
  JSObject* enumerator = value_object(sp[-1]);
  for_in_iterator* state = enumerator->u.for_in;
  for (;;) {
    script_value key = value_undefined;
    if (!value_is_object(state->object)) break;
    if (value_is_int(state->second)) {
      if (state->position >= static_cast<uint32_t>(value_to_int32(state->second))) break;
      const uint32_t index = state->position++;
      const atom name = atom_from_uint32(ctx, index);
      if (!name) return -1;
      // The key is looked up again on the live object, so one deleted since the loop began is
      // skipped. The position has already moved on, so `continue` goes to the next key.
      const int has = has_property(ctx, state->object, name);
      if (has > 0) key = atom_to_value(ctx, name);
      release_atom(ctx, name);
      if (has < 0) return -1;
      if (has == 0) continue;
    } else {
      JSShape* sh = enumerator->shape;
      if (state->position >= static_cast<uint32_t>(sh->count)) break;
      const shape_property& e = sh->properties()[state->position++];
      // Nameless entries and keys stored just for shadowing are passed over.
      if (!e.name || !(e.flags & property_enumerable)) continue;
      const int has = has_property(ctx, state->object, e.name);
      if (has < 0) return -1;
      if (!has) continue;
      key = atom_to_value(ctx, e.name);
    }
    if (value_is_exception(key)) return -1;
    sp[0] = key;
    sp[1] = value_false;
    return 0;
  }
  sp[0] = value_undefined;
  sp[1] = value_true;
  return 0;
}

// Iterators.

script_value call_iterator_method(JSContext* ctx, script_value value, script_value method) {
  const script_value r = call_function(ctx, method, value, 0, nullptr);
  if (value_is_exception(r)) return r;
  if (!value_is_object(r)) {
    release_value(ctx, r);
    return raise_type_error(ctx, "not an object");
  }
  return r;
}

script_value get_iterator(JSContext* ctx, script_value value, bool is_async) {
  if (is_async) {
    const script_value method = get_property(ctx, value, atom_symbol_async_iterator);
    if (value_is_exception(method)) return method;
    // A missing or null async method is no error: the synchronous iterator is fetched and wrapped
    // instead. Any other value that cannot be called raises.
    if (!value_is_undefined(method) && !value_is_null(method)) {
      if (!is_callable(ctx, method)) {
        release_value(ctx, method);
        return raise_type_error(ctx, "value is not iterable");
      }
      const script_value r = call_iterator_method(ctx, value, method);
      release_value(ctx, method);
      return r;
    }
    release_value(ctx, method);
    const script_value sync_iterator = get_iterator(ctx, value, false);
    if (value_is_exception(sync_iterator)) return sync_iterator;
    const script_value r = create_async_from_sync_iterator(ctx, sync_iterator);
    release_value(ctx, sync_iterator);
    return r;
  }
  const script_value method = get_property(ctx, value, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  if (!is_callable(ctx, method)) {
    release_value(ctx, method);
    return raise_type_error(ctx, "value is not iterable");
  }
  const script_value r = call_iterator_method(ctx, value, method);
  release_value(ctx, method);
  return r;
}

script_value iterator_call_next(JSContext* ctx, script_value iterator, script_value next, int argc,
                                script_value* argv, int* done) {
  JSObject* p = object_or_null(next);
  // Native step functions of this kind, with the signature generator_next has, return the bare
  // value and write `*done` themselves, which spares building and reading a result object. Calling
  // one through its function pointer is valid just for this call kind.
  if (p && p->class_id() == class_c_function && p->u.c_function.call_kind == call_kind_iterator_next) {
    auto f = reinterpret_cast<native_iterator_next>(p->u.c_function.function);
    return f(ctx, iterator, argc, argv, done, p->u.c_function.magic);
  }
  const script_value r = call_function(ctx, next, iterator, argc, argv);
  if (value_is_exception(r)) return r;
  if (!value_is_object(r)) {
    release_value(ctx, r);
    return raise_type_error(ctx, "iterator must return an object");
  }
  *done = 2;
  return r;
}

script_value iterator_result_parts(JSContext* ctx, script_value result, int* done) {
  // The conversion's result alone does not tell a failed read from a flag, so the pending
  // exception is checked. `value` is not read once done is true.
  const int d = to_boolean_free(ctx, get_property(ctx, result, atom_done));
  if (has_exception(ctx)) return value_exception;
  *done = d;
  if (d) return value_undefined;
  return get_property(ctx, result, atom_value);
}

script_value iterator_step(JSContext* ctx, script_value iterator, script_value next, int* done) {
  const script_value r = iterator_call_next(ctx, iterator, next, 0, nullptr, done);
  // A native step has already delivered value and flag; just the code 2 leaves a result object to
  // take apart and release.
  if (value_is_exception(r) || *done != 2) return r;
  const script_value v = iterator_result_parts(ctx, r, done);
  release_value(ctx, r);
  return v;
}

int iterator_close(JSContext* ctx, script_value iterator, bool is_throw) {
  script_value saved = value_undefined;
  // The pending exception is set aside so that looking up and calling `return` start without one;
  // it is raised again below, and the result is then -1 even if the close succeeded.
  if (is_throw) saved = take_exception(ctx);
  int result = 0;
  const script_value method = get_property(ctx, iterator, atom_return);
  if (value_is_exception(method)) {
    result = -1;
  } else if (!value_is_undefined(method) && !value_is_null(method)) {
    const script_value r = call_function_free(ctx, method, iterator, 0, nullptr);
    if (value_is_exception(r)) {
      result = -1;
    } else {
      // The result of `return` must be an object just on a normal close; on a throw the saved
      // exception replaces any complaint.
      if (!is_throw && !value_is_object(r)) {
        raise_type_error(ctx, "not an object");
        result = -1;
      }
      release_value(ctx, r);
    }
  }
  if (is_throw) {
    // The first exception wins over anything the close raised.
    raise_value(ctx, saved);
    return -1;
  }
  return result;
}

int for_of_start(JSContext* ctx, script_value* sp, bool is_async) {
  const script_value iterator = get_iterator(ctx, sp[-1], is_async);
  release_value(ctx, sp[-1]);
  sp[-1] = value_undefined;
  if (value_is_exception(iterator)) return -1;
  sp[-1] = iterator;
  const script_value next = get_property(ctx, iterator, atom_next);
  // The iterator stays in its slot, which owns it, so it is not released here.
  if (value_is_exception(next)) return -1;
  sp[0] = next;
  return 0;
}

int for_of_next(JSContext* ctx, script_value* sp, int offset) {
  // `offset` is negative and `next` sits one slot above the iterator. Right after for_of_start and
  // the pushed mark the stack is iterator, next, mark, so the offset is -3.
  script_value& iterator = sp[offset];
  const script_value next = sp[offset + 1];
  script_value value = value_undefined;
  int done = 1;
  // An undefined iterator means an earlier step finished or failed. Further steps then give
  // undefined with done true and call nothing, so stepping past the end is allowed.
  if (!value_is_undefined(iterator)) {
    value = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(value) || done) {
      // A later close must do nothing.
      release_value(ctx, iterator);
      iterator = value_undefined;
      if (value_is_exception(value)) return -1;
    }
  }
  sp[0] = value;
  sp[1] = value_from_bool(done);
  return 0;
}

int iterator_unpack_result(JSContext* ctx, script_value* sp) {
  const script_value r = sp[-1];
  if (!value_is_object(r)) {
    raise_type_error(ctx, "iterator must return an object");
    return -1;
  }
  const int done = to_boolean_free(ctx, get_property(ctx, r, atom_done));
  if (has_exception(ctx)) return -1;
  // Unlike iterator_result_parts, this reads `value` even when done is true, so a final return
  // value is kept. Until both reads succeed the slot still owns the result object.
  const script_value v = get_property(ctx, r, atom_value);
  if (value_is_exception(v)) return -1;
  release_value(ctx, r);
  sp[-1] = v;
  sp[0] = value_from_bool(done);
  return 0;
}

script_value create_iterator_result(JSContext* ctx, script_value value, bool done) {
  const script_value r = create_plain_object(ctx);
  if (value_is_exception(r)) {
    release_value(ctx, value);
    return r;
  }
  // define_property_value takes over the value, so the failure path releases just the result
  // object.
  if (define_property_value(ctx, r, atom_value, value, prop_cwe) < 0 ||
      define_property_value(ctx, r, atom_done, value_from_bool(done), prop_cwe) < 0) {
    release_value(ctx, r);
    return value_exception;
  }
  return r;
}

// The pointer leads into the array's own storage and no references are taken: a caller that keeps
// an element must retain it, as append_iterable does.
int get_fast_array(script_value value, script_value** elements, uint32_t* count) {
  JSObject* p = object_or_null(value);
  if (!p || p->class_id() != class_array || !(p->header.flags & object_fast_array)) return 0;
  *elements = p->u.array.values;
  *count = p->u.array.count;
  return 1;
}

namespace {

// True while Array Iterator.prototype.next is still the built-in one, so
// that spreading a fast array may copy its elements directly.
bool builtin_array_iterator_next(JSContext* ctx) {
  const script_value proto = ctx->class_prototypes[class_array_iterator];
  if (!value_is_object(proto)) return false;
  property_value* slot;
  shape_property* pr = find_own_property(&slot, value_object(proto), atom_next);
  if (!pr) return false;
  if ((pr->flags & property_kind_mask) == property_auto_init) return true;  // never read, so never replaced
  if ((pr->flags & property_kind_mask) != property_normal) return false;
  return is_native_function(reinterpret_cast<void*>(array_iterator_next), slot->value, 0);
}

}  // namespace

int append_iterable(JSContext* ctx, script_value* sp) {
  const script_value array = sp[-3];
  const script_value iterable = sp[-1];
  if (!value_is_int(sp[-2])) {
    raise_internal_error(ctx, "invalid index for append");
    return -1;
  }
  int64_t pos = value_to_int32(sp[-2]);
  const script_value method = get_property(ctx, iterable, atom_symbol_iterator);
  if (value_is_exception(method)) return -1;
  // Compares identity with the context's built-in values function, so an array with a replaced
  // Symbol.iterator takes the general path.
  const bool builtin_values = value_is_object(method) && value_is_object(ctx->array_values_function) &&
                              value_object(method) == value_object(ctx->array_values_function);
  release_value(ctx, method);
  script_value* elements;
  uint32_t count;
  if (builtin_values && get_fast_array(iterable, &elements, &count) && builtin_array_iterator_next(ctx)) {
    uint32_t length;
    if (to_array_length_free(ctx, &length, get_property(ctx, iterable, atom_length), false) < 0) return -1;
    // Direct copying needs every index below length to be stored. With length 5 and 3 stored
    // elements, the iterator would also yield two values for the missing indexes, so that case
    // goes through the loop below.
    if (length == count) {
      for (uint32_t i = 0; i < count; i++) {
        if (define_property_int64_flags(ctx, array, pos++, retain_value(elements[i]), prop_cwe | flag_throw) < 0)
          return -1;
      }
      // The next free index goes back to the stack: position 2 plus 3 appended elements leaves 5.
      sp[-2] = value_from_int32(static_cast<int32_t>(pos));
      return 0;
    }
  }
  const script_value iterator = get_iterator(ctx, iterable, false);
  if (value_is_exception(iterator)) return -1;
  const script_value next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) {
    release_value(ctx, iterator);
    return -1;
  }
  for (;;) {
    int done;
    const script_value v = iterator_step(ctx, iterator, next, &done);
    // An iterator that itself threw is not closed. When storing the value fails instead, the
    // iterator is still live and is closed with that exception kept.
    if (value_is_exception(v)) goto exception;
    if (done) break;
    if (define_property_int64_flags(ctx, array, pos++, v, prop_cwe | flag_throw) < 0) goto close;
  }
  sp[-2] = value_from_int32(static_cast<int32_t>(pos));
  release_value(ctx, next);
  release_value(ctx, iterator);
  return 0;
close:
  (void)iterator_close(ctx, iterator, true);
exception:
  release_value(ctx, next);
  release_value(ctx, iterator);
  return -1;
}

int copy_data_properties(JSContext* ctx, bool use_set, script_value target, script_value source,
                         script_value excluded) {
  if (!value_is_object(source)) return 0;
  JSObject* excluded_object = object_or_null(excluded);
  JSObject* p = value_object(source);
  // Classes with their own get_own_property hook are listed without the enumerable filter. Each
  // key's descriptor is then asked for just before its copy, and a key that has vanished or is not
  // enumerable is skipped.
  const bool exotic_get = (p->header.flags & object_exotic) && p->class_id() < uint32_t(ctx->rt->class_count) &&
                          ctx->rt->class_array[p->class_id()].exotic &&
                          ctx->rt->class_array[p->class_id()].exotic->get_own_property;
  property_enum* table;
  uint32_t length;
  const int filter = keys_string | keys_symbol | (exotic_get ? 0 : keys_enumerable_only);
  if (get_own_property_names(ctx, &table, &length, p, filter) < 0) return -1;
  int result = 0;
  for (uint32_t i = 0; i < length && result == 0; i++) {
    const atom name = table[i].name;
    if (excluded_object) {
      property_value* slot;
      // Presence alone excludes a key; the value stored under it in `excluded` does not matter.
      if (find_own_property(&slot, excluded_object, name)) continue;
    }
    if (exotic_get) {
      property_descriptor desc;
      const int has = get_own_property(ctx, &desc, p, name);
      if (has < 0) {
        result = -1;
        break;
      }
      if (!has) continue;
      const bool enumerable = desc.flags & property_enumerable;
      free_property_descriptor(ctx, &desc);
      if (!enumerable) continue;
    }
    const script_value v = get_property(ctx, source, name);
    if (value_is_exception(v)) {
      result = -1;
      break;
    }
    // Setting goes through the target's setters and can be refused by it, while defining creates
    // or replaces an own property. Both take over `v`, and a failure ends the loop so that the key
    // table is still freed.
    if (use_set) {
      result = set_property(ctx, target, name, v) < 0 ? -1 : 0;
    } else {
      result = define_property_value(ctx, target, name, v, prop_cwe | flag_throw) < 0 ? -1 : 0;
    }
  }
  free_property_enum(ctx, table, length);
  return result;
}

}  // namespace vjs
