/*
 * Implements the JavaScript Array constructor, the methods on its prototype, the array and string
 * iterator step, and the link between an object and its storage record. Most methods follow one
 * path: convert `this` to an object, read its length once, convert the arguments, then work
 * through the element helpers at the top, with shortcuts for fast Arrays whose elements sit in one
 * block. References are counted by hand, so error paths jump to a label that releases what the
 * method still holds and returns the exception marker. The function lists near the end map script
 * names to these functions, often several names to one function told apart by a magic number.
 * add_array_builtins installs the lists on a context whose array prototype object already exists.
 */
#include "jsengine/builtins/builtin_array.h"

#include <cmath>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_string.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/sort.h"
#include "jsengine/runtime/storage_link.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

// Flags of an element made by plain assignment in script: it can be deleted, written and
// enumerated. create_element gives these to the elements it defines.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
// 9007199254740991, the largest integer a double holds without sharing its value with a neighbour.
// Sums of two lengths up to this limit stay far below the int64 range, so they can be computed
// first and compared afterwards.
constexpr int64_t max_safe_length = (int64_t{1} << 53) - 1;

// Native stack a recursive array walk (flat, join) reserves per level.
constexpr size_t array_recursion_frame = 1024;

// Callers that own references ignore the returned marker and jump to their cleanup label; the
// pending exception on the context is what reaches script.
script_value raise_too_long(JSContext* ctx) { return raise_type_error(ctx, "Array too long"); }

// A storage-backed `this` is loaded when needed and marked changed before a
// method that may modify it. -1 when loading raised.
int touch_storage(JSContext* ctx, script_value this_value) {
  JSObject* p = object_or_null(this_value);
  if (!p || !p->storage) return 0;
  int status = 0;
  if (p->storage->state == storage_not_loaded) {
    // The state leaves storage_not_loaded before the fetch runs, so a nested call on the same
    // object during loading does not start a second fetch.
    p->storage->state = storage_loading_for_write;
    status = storage_fetch(ctx, p, this_value.high);
  }
  // Set whatever the fetch returned. A negative status counts as failure only when an exception is
  // pending as well, so a load that found nothing to raise lets the method go on.
  p->storage->state = storage_modified;
  return status < 0 && has_exception(ctx) ? -1 : 0;
}

// obj.length = n, throwing.
int set_length(JSContext* ctx, script_value object, int64_t n) {
  // The object is passed both as the holder and as the receiver of the assignment. With flag_throw
  // a refused write, such as one to a read-only length, raises instead of being dropped.
  return set_property_full(ctx, object, atom_length, value_from_int64(n), object, flag_throw) < 0 ? -1 : 0;
}

// 1 present (value in *out), 0 absent, -1 exception.
int read_element(JSContext* ctx, script_value* out, script_value object, int64_t index) {
  // When this gives 1 the caller owns the value in *out and must release it or hand it on. A 0
  // lets callers tell a hole from an element that holds undefined.
  return try_get_property_int64(ctx, out, object, index);
}

// An ordinary assignment, so setters can run script. The reference to v is handed over: callers do
// not release it afterwards, even when this fails.
int write_element(JSContext* ctx, script_value object, int64_t index, script_value v) {
  return set_property_index64(ctx, object, index, v) < 0 ? -1 : 0;
}

// Defines an own property rather than assigning, so a setter on the prototype chain is not
// consulted. Used to fill result objects. It takes over the reference to v, on failure too.
int create_element(JSContext* ctx, script_value object, int64_t index, script_value v) {
  return define_property_int64_flags(ctx, object, index, v, prop_cwe | flag_throw) < 0 ? -1 : 0;
}

// The fast elements of `object` when it is a fast Array whose element count
// equals `length`.
bool fast_elements(script_value object, int64_t length, script_value** values) {
  // An Array with trailing holes has a length above its element count and is turned down here. The
  // pointer handed out is borrowed from the array and holds only until script runs or the block is
  // resized.
  uint32_t count;
  return get_fast_array(object, values, &count) && count == length;
}

// Get(object, k), straight from the block of a fast Array that holds k.
script_value element_at(JSContext* ctx, script_value object, int64_t k) {
  // The bounds are tested on each call and not once per loop, because a getter, comparator or
  // conversion run between two reads may have shrunk the array or ended its fast form.
  if (JSObject* p = object_or_null(object); p && p->header.class_id == class_array &&
                                            (p->header.flags & object_fast_array) && k >= 0 &&
                                            k < p->u.array.count) {
    // Retained so that both ways out give the caller a reference of its own to release.
    return retain_value(p->u.array.values[k]);
  }
  return get_property_int64(ctx, object, k);
}

// Constructor.

script_value array_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // A plain call, Array(3) without new, arrives with new_target undefined. The running function
  // then stands in as the constructor, so both forms build the same kind of object.
  const script_value target = value_is_undefined(new_target) ? ctx->rt->current_frame->current_function : new_target;
  const script_value array = create_from_constructor(ctx, target, class_array);
  if (value_is_exception(array)) return array;
  // A single number is a length and not an element: Array(3) has length 3 and no elements, while
  // Array("3") and Array(3, 4) store their arguments. A number that is no valid array length takes
  // the error path.
  if (argc == 1 && value_is_number(argv[0])) {
    uint32_t length;
    if (to_array_length_free(ctx, &length, retain_value(argv[0]), true) < 0) {
      release_value(ctx, array);
      return value_exception;
    }
    if (set_length(ctx, array, length) < 0) {
      release_value(ctx, array);
      return value_exception;
    }
    return array;
  }
  for (int i = 0; i < argc; i++) {
    if (create_element(ctx, array, i, retain_value(argv[i])) < 0) {
      release_value(ctx, array);
      return value_exception;
    }
  }
  return array;
}

script_value array_is_array(JSContext* ctx, script_value, int, script_value* argv) {
  const int r = is_array(ctx, argv[0]);
  return r < 0 ? value_exception : value_from_bool(r);
}

script_value array_is_tuple(JSContext* ctx, script_value, int, script_value* argv) {
  const int r = is_tuple(ctx, argv[0]);
  return r < 0 ? value_exception : value_from_bool(r);
}

// A new object from `this` when it is a constructor, else a new array.
script_value construct_this_or_array(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // Lets Array.from and Array.of build an instance of a subclass when called on one. The arguments
  // reach only that constructor; the plain array starts empty, which is why both callers set the
  // length themselves at the end.
  if (is_constructor(this_value)) return call_constructor(ctx, this_value, this_value, argc, argv);
  return create_array(ctx);
}

// Takes one of two routes. If `items` has a Symbol.iterator method its values are pulled one by
// one until done; otherwise it is treated as an array-like and read by index up to its length. In
// both, k is the next index to write and ends as the final length.
script_value array_from(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value items = arg_at(argc, argv, 0);
  const script_value map_fn = arg_at(argc, argv, 1);
  const script_value this_arg = arg_at(argc, argv, 2);
  const bool mapping = !value_is_undefined(map_fn);
  // The mapper is checked before `items` is touched, so a bad one raises without running any
  // getter or iterator code.
  if (mapping && check_function(ctx, map_fn) < 0) return value_exception;
  // All four start with a value that needs no real release, so the fail label can release them
  // together whichever step went wrong.
  script_value result = value_exception, iterator = value_undefined, next = value_undefined,
               source = value_undefined;
  int64_t k = 0;
  const script_value method = get_property(ctx, items, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  if (!is_nullish(method)) {
    // Only the presence of the method matters here; get_iterator is given `items` and not this
    // value.
    release_value(ctx, method);
    result = construct_this_or_array(ctx, this_value, 0, nullptr);
    if (value_is_exception(result)) return result;
    iterator = get_iterator(ctx, items, false);
    if (value_is_exception(iterator)) goto fail;
    next = get_property(ctx, iterator, atom_next);
    if (value_is_exception(next)) goto fail_close;
    for (;; k++) {
      int done;
      script_value v = iterator_step(ctx, iterator, next, &done);
      // An error from the step itself skips iterator_close, since the iterator has already failed.
      // A mapper or store that fails goes to fail_close instead: the iterator is still live and
      // has to be told that no more values will be taken.
      if (value_is_exception(v)) goto fail;
      if (done) break;
      if (mapping) {
        script_value call_args[2] = {v, value_from_int64(k)};
        const script_value mapped = call_function(ctx, map_fn, this_arg, 2, call_args);
        release_value(ctx, v);
        if (value_is_exception(mapped)) goto fail_close;
        // The mapped value replaces the original, whose reference was released after the call.
        // Either way create_element takes over exactly one reference.
        v = mapped;
      }
      if (create_element(ctx, result, k, v) < 0) goto fail_close;
    }
  } else {
    release_value(ctx, method);
    source = to_object(ctx, items);
    if (value_is_exception(source)) return source;
    int64_t length;
    if (get_length64(ctx, &length, source) < 0) goto fail;
    // Here the size is known up front, so the constructor receives it. The iterator route calls it
    // without arguments because the count emerges only at the end.
    script_value length_arg = value_from_int64(length);
    result = construct_this_or_array(ctx, this_value, 1, &length_arg);
    if (value_is_exception(result)) goto fail;
    for (; k < length; k++) {
      script_value v = get_property_int64(ctx, source, k);
      if (value_is_exception(v)) goto fail;
      if (mapping) {
        script_value call_args[2] = {v, value_from_int64(k)};
        const script_value mapped = call_function(ctx, map_fn, this_arg, 2, call_args);
        release_value(ctx, v);
        if (value_is_exception(mapped)) goto fail;
        v = mapped;
      }
      if (create_element(ctx, result, k, v) < 0) goto fail;
    }
  }
  // Needed because an object from a custom constructor does not track its highest index as an
  // Array does, and because k may be 0.
  if (set_length(ctx, result, k) < 0) goto fail;
  release_value(ctx, next);
  release_value(ctx, iterator);
  release_value(ctx, source);
  return result;
// Closes the iterator, drops whatever that returns, and falls through into the releases below.
fail_close:
  (void)iterator_close(ctx, iterator, true);
fail:
  release_value(ctx, next);
  release_value(ctx, iterator);
  release_value(ctx, source);
  release_value(ctx, result);
  return value_exception;
}

script_value array_of(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // The count goes to the constructor as a length. Array.of(7) has argc 1, so it makes an array of
  // length 1 and then stores 7 at index 0, where Array(7) would give seven empty places.
  script_value count = value_from_int32(argc);
  const script_value result = construct_this_or_array(ctx, this_value, 1, &count);
  if (value_is_exception(result)) return result;
  for (int i = 0; i < argc; i++) {
    if (create_element(ctx, result, i, retain_value(argv[i])) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
  }
  if (set_length(ctx, result, argc) < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

// The default species is the constructor it is read from, so array_species_create on a subclass
// instance picks the subclass unless it overrides this getter.
script_value array_species_getter(JSContext*, script_value this_value) { return retain_value(this_value); }

// Prototype methods.

script_value array_concat(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value result = array_species_create(ctx, object, 0);
  if (value_is_exception(result)) {
    release_value(ctx, object);
    return result;
  }
  // n is the next index to write in the result. It also advances over holes, so it can run ahead
  // of the elements actually stored.
  int64_t n = 0;
  // Step -1 stands for `this`, which is handled by the same rules as the arguments that follow it.
  for (int i = -1; i < argc; i++) {
    const script_value e = i < 0 ? object : argv[i];
    int spreadable = 0;
    if (value_is_object(e)) {
      const script_value flag = get_property(ctx, e, atom_symbol_is_concat_spreadable);
      if (value_is_exception(flag)) goto fail;
      // An explicit Symbol.isConcatSpreadable decides in both directions: true spreads an
      // array-like object, false adds an array as a single element. Only undefined falls back to
      // the array test.
      spreadable = value_is_undefined(flag) ? is_array(ctx, e) : to_boolean_free(ctx, flag);
      if (spreadable < 0) goto fail;
    }
    if (spreadable) {
      int64_t length;
      if (get_length64(ctx, &length, e) < 0) goto fail;
      // Tested for the whole source before its first element is copied, so the inner loop needs no
      // check of its own.
      if (n + length > max_safe_length) {
        raise_too_long(ctx);
        goto fail;
      }
      // A hole moves n on without storing anything. [1].concat([2,,]) stores indexes 0 and 1 and
      // leaves n at 3; the set_length after the loop then turns the missing last index into a
      // trailing hole.
      for (int64_t k = 0; k < length; k++, n++) {
        script_value v;
        const int present = read_element(ctx, &v, e, k);
        if (present < 0) goto fail;
        if (present && create_element(ctx, result, n, v) < 0) goto fail;
      }
    } else {
      if (n >= max_safe_length) {
        raise_too_long(ctx);
        goto fail;
      }
      if (create_element(ctx, result, n++, retain_value(e)) < 0) goto fail;
    }
  }
  if (set_length(ctx, result, n) < 0) goto fail;
  release_value(ctx, object);
  return result;
fail:
  release_value(ctx, object);
  release_value(ctx, result);
  return value_exception;
}

// The magic values of array_iterate. kind_filter has no case label of its own there and is handled
// by the default branch.
enum iteration_kind { kind_every, kind_some, kind_for_each, kind_map, kind_filter };

// One loop serves five methods. The length is read once, so elements the callback appends are not
// visited, while a change to an element not yet reached is seen because each is read just before
// its call.
script_value array_iterate(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value callback = arg_at(argc, argv, 0);
  const script_value this_arg = arg_at(argc, argv, 1);
  script_value result = value_undefined;
  int64_t length, to = 0;
  if (get_length64(ctx, &length, object) < 0 || check_function(ctx, callback) < 0) goto fail;
  if (magic == kind_map || magic == kind_filter) {
    // map gets its full length at once, so holes at the end of the source survive without a later
    // set_length. filter starts empty and grows as elements are accepted.
    result = array_species_create(ctx, object, magic == kind_map ? length : 0);
    if (value_is_exception(result)) goto fail;
  }
  for (int64_t k = 0; k < length; k++) {
    script_value v;
    const int present = read_element(ctx, &v, object, k);
    if (present < 0) goto fail;
    // Holes do not reach the callback. For map this leaves the same index empty in the result.
    if (!present) continue;
    script_value call_args[3] = {v, value_from_int64(k), object};
    const script_value r = call_function(ctx, callback, this_arg, 3, call_args);
    if (value_is_exception(r)) {
      release_value(ctx, v);
      goto fail;
    }
    switch (magic) {
      case kind_every:
      case kind_some: {
        release_value(ctx, v);
        const int truthy = to_boolean_free(ctx, r);
        if (truthy < 0) goto fail;
        // The early exits of every and some release only the object: for these kinds `result` is
        // still undefined.
        if (magic == kind_every && !truthy) {
          release_value(ctx, object);
          return value_false;
        }
        if (magic == kind_some && truthy) {
          release_value(ctx, object);
          return value_true;
        }
        break;
      }
      case kind_for_each:
        release_value(ctx, v);
        release_value(ctx, r);
        break;
      case kind_map:
        release_value(ctx, v);
        // Stored under the source index k and not under a running count, so positions match the
        // source. The callback's value moves into the result without an extra retain.
        if (create_element(ctx, result, k, r) < 0) goto fail;
        break;
      default: {
        const int truthy = to_boolean_free(ctx, r);
        if (truthy < 0) {
          release_value(ctx, v);
          goto fail;
        }
        if (truthy) {
          // The element that was read, not the callback's answer, moves into the result at the
          // next packed position. Filtering [1, 2, 3] by x > 1 stores 2 at index 0 and 3 at index
          // 1.
          if (create_element(ctx, result, to++, v) < 0) goto fail;
        } else {
          release_value(ctx, v);
        }
        break;
      }
    }
  }
  release_value(ctx, object);
  // Reached when no element settled the answer, which includes an empty array: every gives true
  // and some gives false.
  if (magic == kind_every) return value_true;
  if (magic == kind_some) return value_false;
  return result;
fail:
  release_value(ctx, object);
  release_value(ctx, result);
  return value_exception;
}

// k counts steps and not positions. For reduceRight it is turned into an index from the end: with
// length 4, step 1 reads index 4 - 1 - 1 = 2. The callback is given the real index.
script_value array_reduce(JSContext* ctx, script_value this_value, int argc, script_value* argv, int right) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value callback = arg_at(argc, argv, 0);
  script_value accumulator = value_undefined;
  int64_t length, k = 0;
  if (get_length64(ctx, &length, object) < 0 || check_function(ctx, callback) < 0) goto fail;
  // The argument count decides, not its value, so an explicitly passed undefined is used as the
  // starting value.
  if (argc > 1) {
    accumulator = retain_value(argv[1]);
  } else {
    // Without a starting value the first element that is present becomes the accumulator. An array
    // that is empty or holds nothing but holes runs out of steps here and raises.
    for (;; k++) {
      if (k >= length) {
        raise_type_error(ctx, "empty array");
        goto fail;
      }
      const int present = read_element(ctx, &accumulator, object, right ? length - 1 - k : k);
      if (present < 0) goto fail;
      if (present) {
        // Moves past the element just taken, so the main loop does not feed it to the callback a
        // second time.
        k++;
        break;
      }
    }
  }
  for (; k < length; k++) {
    const int64_t index = right ? length - 1 - k : k;
    script_value v;
    const int present = read_element(ctx, &v, object, index);
    if (present < 0) goto fail;
    if (!present) continue;
    script_value call_args[4] = {accumulator, v, value_from_int64(index), object};
    const script_value r = call_function(ctx, callback, value_undefined, 4, call_args);
    release_value(ctx, v);
    if (value_is_exception(r)) goto fail;
    // The old accumulator is dropped only after the call, which was still using it. If the call
    // fails it is left for the fail label.
    release_value(ctx, accumulator);
    accumulator = r;
  }
  release_value(ctx, object);
  return accumulator;
fail:
  release_value(ctx, accumulator);
  release_value(ctx, object);
  return value_exception;
}

script_value array_fill(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length, start, end;
  // Negative positions count from the end and a missing end means the length: fill(0, -2) on five
  // elements covers indexes 3 and 4. All conversions come before the first write, as they can run
  // script or raise.
  if (get_length64(ctx, &length, object) < 0 || to_relative_index(ctx, &start, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  for (int64_t k = start; k < end; k++) {
    // Each index stores its own reference to the same value, so filling with an object makes all
    // those elements share that object.
    if (write_element(ctx, object, k, retain_value(arg_at(argc, argv, 0))) < 0) {
      release_value(ctx, object);
      return value_exception;
    }
  }
  // The reference obtained from to_object passes to the caller, since fill returns the object it
  // changed.
  return object;
}

// find (magic 0), findIndex (1), findLast (2), findLastIndex (3).
script_value array_find(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  // The low bit asks for the index instead of the value, the next bit for the search from the end.
  // findLastIndex is 3, so it has both.
  const bool find_index = magic & 1;
  const bool from_end = magic & 2;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value callback = arg_at(argc, argv, 0);
  int64_t length;
  if (get_length64(ctx, &length, object) < 0 || check_function(ctx, callback) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  for (int64_t i = 0; i < length; i++) {
    const int64_t k = from_end ? length - 1 - i : i;
    // A plain read, not a presence test: unlike in array_iterate, a hole is passed to the callback
    // as undefined.
    const script_value v = get_property_int64(ctx, object, k);
    if (value_is_exception(v)) break;
    script_value call_args[3] = {v, value_from_int64(k), object};
    // An exception from the callback goes straight into to_boolean_free, which reports it as a
    // negative result, so one test covers both calls.
    const int truthy = to_boolean_free(ctx, call_function(ctx, callback, arg_at(argc, argv, 1), 3, call_args));
    if (truthy < 0) {
      release_value(ctx, v);
      break;
    }
    if (truthy) {
      release_value(ctx, object);
      if (find_index) {
        release_value(ctx, v);
        return value_from_int64(k);
      }
      return v;
    }
    release_value(ctx, v);
  }
  release_value(ctx, object);
  // The loop is left by break only on failure, and by running out when nothing matched. The
  // pending exception tells the two apart.
  if (has_exception(ctx)) return value_exception;
  return find_index ? value_from_int32(-1) : value_undefined;
}

script_value array_at(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // A fast Array whose length is its element count, and an integer
  // position: nothing can run script, so read the block directly.
  if (argc > 0 && value_is_int(argv[0]) && value_is_object(this_value)) {
    const JSObject* p = value_object(this_value);
    const script_value length = p->properties[0].value;
    // Slot 0 of an Array's properties holds its length. When that equals the element count there
    // are no trailing holes, so a position outside the block is also outside the array.
    if (p->header.class_id == class_array && (p->header.flags & object_fast_array) && value_is_int(length) &&
        static_cast<uint32_t>(value_to_int32(length)) == p->u.array.count) {
      int64_t k = value_to_int32(argv[0]);
      // k is 64 bits wide so that adding the unsigned count can leave it negative. With three
      // elements, at(-1) gives 2, and at(-4) gives -1 and so undefined.
      if (k < 0) k += p->u.array.count;
      return k >= 0 && k < p->u.array.count ? retain_value(p->u.array.values[k]) : value_undefined;
    }
  }
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length, k;
  if (get_length64(ctx, &length, object) < 0 || to_int64_sat(ctx, &k, arg_at(argc, argv, 0)) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  if (k < 0) k += length;
  script_value result = value_undefined;
  // The length was read before the position was converted, and that conversion can run script.
  // element_at therefore checks the block again instead of relying on the earlier length.
  if (k >= 0 && k < length) result = element_at(ctx, object, k);
  release_value(ctx, object);
  return result;
}

// indexOf (magic 0), includes (1).
script_value array_index_of(JSContext* ctx, script_value this_value, int argc, script_value* argv, int includes) {
  // The two methods differ in more than the answer. includes finds NaN and sees holes as
  // undefined, while indexOf compares strictly, so NaN matches nothing, and it passes over holes.
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value search = arg_at(argc, argv, 0);
  int64_t length, k = 0;
  script_value answer = includes ? value_false : value_from_int32(-1);
  if (get_length64(ctx, &length, object) < 0) goto fail;
  // An empty array answers at once, without converting the start position, so a valueOf on that
  // argument does not run.
  if (length > 0) {
    // A negative start counts from the end, then the result is limited to 0 up to length. On five
    // elements -2 becomes 3, and -9 becomes 0.
    if (argc > 1 && to_int64_clamp(ctx, &k, argv[1], 0, length, length) < 0) goto fail;
    script_value* values;
    uint32_t count;
    const equality_mode mode = includes ? equality_mode::same_value_zero : equality_mode::strict;
    // The block is fetched only after the start position was converted, because that conversion
    // may run script and change the array.
    if (get_fast_array(object, &values, &count)) {
      for (; k < length && k < count; k++) {
        // The comparison takes over both operands, hence the two retains. Strict and
        // same-value-zero equality call no script, so the borrowed block stays valid through this
        // loop.
        if (strict_equal_ex(ctx, mode, retain_value(values[k]), retain_value(search))) {
          answer = includes ? value_true : value_from_int64(k);
          goto done;
        }
      }
    }
    // Carries on at the k where the block ended. It covers objects without a fast block and the
    // part of an Array between its element count and its length.
    for (; k < length; k++) {
      script_value v;
      int present;
      if (includes) {
        // Get turns a hole into undefined, so [,].includes(undefined) is true, while
        // [,].indexOf(undefined) finds no element and gives -1.
        v = get_property_int64(ctx, object, k);
        present = value_is_exception(v) ? -1 : 1;
      } else {
        present = read_element(ctx, &v, object, k);
      }
      if (present < 0) goto fail;
      if (present && strict_equal_ex(ctx, mode, v, retain_value(search))) {
        answer = includes ? value_true : value_from_int64(k);
        goto done;
      }
    }
  }
done:
  release_value(ctx, object);
  return answer;
fail:
  release_value(ctx, object);
  return value_exception;
}

script_value array_last_index_of(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length, k;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  // For an empty array this is -1 and the loop below does not run. The clamped position can also
  // be -1: on three elements a start of -5 becomes -2, is raised to -1, and nothing is searched.
  k = length - 1;
  // An empty array answers -1 before the position is converted.
  if (length > 0 && argc > 1 && to_int64_clamp(ctx, &k, argv[1], -1, length - 1, length) < 0) goto fail;
  for (; k >= 0; k--) {
    script_value v;
    const int present = read_element(ctx, &v, object, k);
    if (present < 0) goto fail;
    if (present && strict_equal_ex(ctx, equality_mode::strict, v, retain_value(argv[0]))) {
      release_value(ctx, object);
      return value_from_int64(k);
    }
  }
  release_value(ctx, object);
  return value_from_int32(-1);
fail:
  release_value(ctx, object);
  return value_exception;
}

// join (magic 0) and toLocaleString (1).
script_value array_join(JSContext* ctx, script_value this_value, int argc, script_value* argv, int locale) {
  // Converting an element that is itself an array leads back into this function. An array that
  // contains itself has no other stop here, so the recursion ends with the stack error.
  if (check_stack_overflow(ctx, array_recursion_frame) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length;
  script_value separator = value_undefined;
  string_builder b;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  // toLocaleString ignores its arguments and uses the comma. For join an undefined separator means
  // the comma too, whereas null is converted to text.
  if (!locale && !value_is_undefined(arg_at(argc, argv, 0))) {
    separator = to_string(ctx, argv[0]);
    if (value_is_exception(separator)) goto fail;
  }
  if (string_builder::init(ctx, &b, 0, false) < 0) goto fail;
  for (int64_t k = 0; k < length; k++) {
    if (k > 0) {
      if (value_is_undefined(separator)) {
        b.put_unit(',');
      } else {
        b.put_value(separator);
      }
    }
    const script_value v = get_property_int64(ctx, object, k);
    if (value_is_exception(v)) {
      // The builder is discarded at the point of failure and not at the label, because the label
      // is also reached by errors raised before the builder was set up.
      b.discard();
      goto fail;
    }
    // null, undefined and holes add no text but keep their separator, so [1, null, 2].join() gives
    // "1,,2". Neither value is counted, so there is nothing to release.
    if (is_nullish(v)) continue;
    const script_value text = locale ? to_locale_string_value(ctx, v) : to_string_free(ctx, v);
    if (value_is_exception(text) || b.put_value_free(text) < 0) {
      b.discard();
      goto fail;
    }
  }
  release_value(ctx, separator);
  release_value(ctx, object);
  return b.finish();
fail:
  release_value(ctx, separator);
  release_value(ctx, object);
  return value_exception;
}

script_value array_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  // join is looked up on the object, so an override by a subclass or an own property takes effect.
  // If it is not callable the generic object text is used.
  const script_value join = get_property(ctx, object, atom_join);
  if (value_is_exception(join)) {
    release_value(ctx, object);
    return join;
  }
  script_value result;
  if (is_callable(ctx, join)) {
    result = call_function(ctx, join, object, 0, nullptr);
  } else {
    result = object_to_string(ctx, object, 0, nullptr);
  }
  release_value(ctx, join);
  release_value(ctx, object);
  return result;
}

// pop (magic 0) and shift (1).
script_value array_pop(JSContext* ctx, script_value this_value, int, script_value*, int shift) {
  // Has to come before the length is read: an object whose stored contents are still unloaded gets
  // them here.
  if (touch_storage(ctx, this_value) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length;
  script_value result = value_undefined;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  // For a length of 0 the else branch still writes length 0, so an array-like without a length
  // property gains one.
  if (length > 0) {
    const int64_t new_length = length - 1;
    script_value* values;
    JSObject* p = value_object(object);
    // The direct route changes the length slot without an ordinary assignment. A read-only length
    // must therefore go the long way, where set_length raises.
    if (fast_elements(object, length, &values) && (p->shape->properties()[0].flags & property_writable)) {
      if (shift) {
        result = values[0];
        // Elements slide down by one with their references unchanged. Shifting [a, b, c] takes a
        // as the result and leaves b, c, c in the block; the smaller count then cuts off the
        // duplicate.
        for (int64_t i = 1; i < length; i++) values[i - 1] = values[i];
      } else {
        result = values[new_length];
      }
      p->u.array.count--;
      // The length slot is kept equal to the element count, which is the condition the direct
      // routes of this and other methods test for.
      p->properties[0].value = value_from_int64(new_length);
      release_value(ctx, object);
      return result;
    }
    result = get_property_int64(ctx, object, shift ? 0 : new_length);
    if (value_is_exception(result)) goto fail;
    // Moves elements 1 and up down by one. The target lies below the source, so copying first to
    // last reads each element before it is overwritten. The last index, now a duplicate, is
    // deleted next.
    if (shift && copy_sub_array(ctx, object, 0, 1, new_length, 1) < 0) goto fail;
    if (delete_property_int64(ctx, object, new_length) < 0) goto fail;
    if (set_length(ctx, object, new_length) < 0) goto fail;
  } else if (set_length(ctx, object, 0) < 0) {
    goto fail;
  }
  release_value(ctx, object);
  return result;
fail:
  release_value(ctx, result);
  release_value(ctx, object);
  return value_exception;
}

// Direct element stores are possible: an extensible fast Array whose "length"
// is writable and equals its element count.
bool can_store_directly(script_value object) {
  JSObject* p = object_or_null(object);
  if (!p || p->header.class_id != class_array || !(p->header.flags & object_fast_array) ||
      !(p->header.flags & object_extensible) || !(p->shape->properties()[0].flags & property_writable))
    return false;
  const script_value length = p->properties[0].value;
  return value_is_int(length) && static_cast<uint32_t>(value_to_int32(length)) == p->u.array.count;
}

// push (magic 0) and unshift (1).
script_value array_push(JSContext* ctx, script_value this_value, int argc, script_value* argv, int unshift) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  if (touch_storage(ctx, object) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  // Direct stores skip the walk along the prototype chain that an ordinary assignment makes for a
  // new index, so they also need the consent of prototypes_allow_append.
  if (can_store_directly(object) && prototypes_allow_append(value_object(object))) {
    JSObject* p = value_object(object);
    const uint32_t count = p->u.array.count;
    // The sum is formed in 64 bits so it cannot wrap, and is limited to INT32_MAX because the new
    // length is stored as an int32. The block is expanded only when its capacity does not suffice.
    if (static_cast<uint64_t>(count) + argc <= INT32_MAX &&
        (count + static_cast<uint32_t>(argc) <= p->u.array.capacity ||
         expand_fast_array(ctx, p, count + static_cast<uint32_t>(argc)) == 0)) {
      // Read after the expansion, which may have moved the block.
      script_value* values = p->u.array.values;
      if (unshift) {
        // Runs from the top down so that no element is overwritten before it has moved. With three
        // elements and two arguments, index 2 goes to 4, 1 to 3 and 0 to 2.
        for (uint32_t i = count; i > 0; i--) values[i - 1 + argc] = values[i - 1];
        // Plain stores are right here: the old contents of these slots have moved up with their
        // references, so there is nothing to release.
        for (int i = 0; i < argc; i++) values[i] = retain_value(argv[i]);
      } else {
        for (int i = 0; i < argc; i++) values[count + i] = retain_value(argv[i]);
      }
      p->u.array.count = count + static_cast<uint32_t>(argc);
      p->properties[0].value = value_from_int32(static_cast<int32_t>(p->u.array.count));
      release_value(ctx, object);
      return value_from_int32(static_cast<int32_t>(count + static_cast<uint32_t>(argc)));
    }
    // A failed expansion that raised ends the call. If the size limit was the only obstacle
    // nothing is pending, and the generic route below takes over with the array unchanged.
    if (has_exception(ctx)) {
      release_value(ctx, object);
      return value_exception;
    }
  }
  int64_t length;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  if (length + argc > max_safe_length) {
    raise_too_long(ctx);
    goto fail;
  }
  // Opens a gap of argc places at the front, copying last to first because the target range
  // overlaps the source from above.
  if (unshift && argc > 0 && copy_sub_array(ctx, object, argc, 0, length, -1) < 0) goto fail;
  for (int i = 0; i < argc; i++) {
    if (write_element(ctx, object, unshift ? i : length + i, retain_value(argv[i])) < 0) goto fail;
  }
  // Written even when there are no arguments, so push() on an array-like still stores a numeric
  // length.
  if (set_length(ctx, object, length + argc) < 0) goto fail;
  release_value(ctx, object);
  return value_from_int64(length + argc);
fail:
  release_value(ctx, object);
  return value_exception;
}

// first (magic 0) and last (1).
script_value array_first_last_get(JSContext* ctx, script_value this_value, int last) {
  int64_t length;
  if (get_length64(ctx, &length, this_value) < 0) return value_exception;
  // Without this test the last element of an empty receiver would be looked up at length - 1,
  // which wraps around as an unsigned index.
  if (length == 0) return value_undefined;
  return get_property_index(ctx, this_value, last ? static_cast<uint32_t>(length - 1) : 0);
}

script_value array_first_last_set(JSContext* ctx, script_value this_value, script_value v, int last) {
  int64_t length;
  if (get_length64(ctx, &length, this_value) < 0) return value_exception;
  if (length == 0) {
    // Setting first or last on an empty array appends the value, so the length becomes 1.
    // array_push retains what it stores, so v stays with the caller, and the returned length is a
    // number that needs no release.
    script_value pushed = array_push(ctx, this_value, 1, &v, 0);
    if (value_is_exception(pushed)) return pushed;
    return value_undefined;
  }
  const uint32_t index = last ? static_cast<uint32_t>(length - 1) : 0;
  // The setter only borrows v, while the assignment takes over a reference, so one is added.
  if (set_property_full(ctx, this_value, atom_from_index(index), retain_value(v), this_value, flag_throw) < 0)
    return value_exception;
  return value_undefined;
}

script_value array_reverse(JSContext* ctx, script_value this_value, int, script_value*) {
  if (touch_storage(ctx, this_value) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length;
  script_value* values;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  if (fast_elements(object, length, &values)) {
    // Swaps inside the block without touching reference counts. With five elements the pairs are 0
    // and 4, then 1 and 3; index 2 stays where it is.
    for (int64_t l = 0, h = length - 1; l < h; l++, h--) {
      const script_value t = values[l];
      values[l] = values[h];
      values[h] = t;
    }
    return object;
  }
  for (int64_t l = 0, h = length - 1; l < h; l++, h--) {
    script_value lv, hv;
    const int lp = read_element(ctx, &lv, object, l);
    if (lp < 0) goto fail;
    // Both ends are read before either is written, because the first write would destroy the value
    // the second one needs.
    const int hp = read_element(ctx, &hv, object, h);
    if (hp < 0) {
      if (lp) release_value(ctx, lv);
      goto fail;
    }
    if (!lp && !hp) continue;  // two holes: nothing to move
    // A hole moves as a deletion. For [1,,] the upper end is absent, so index 0 is deleted and 1
    // is written to index 1, which gives [,1].
    int status = hp ? write_element(ctx, object, l, hv) : (delete_property_int64(ctx, object, l) < 0 ? -1 : 0);
    if (status < 0) {
      // hv has been handed to write_element by now, but lv is still held here until the second
      // write takes it.
      if (lp) release_value(ctx, lv);
      goto fail;
    }
    status = lp ? write_element(ctx, object, h, lv) : (delete_property_int64(ctx, object, h) < 0 ? -1 : 0);
    if (status < 0) goto fail;
  }
  return object;
fail:
  release_value(ctx, object);
  return value_exception;
}

// slice (magic 0) and splice (1).
script_value array_slice(JSContext* ctx, script_value this_value, int argc, script_value* argv, int splice) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  script_value result = value_undefined;
  int64_t length, start, count, item_count = 0;
  if (get_length64(ctx, &length, object) < 0 ||
      to_relative_index(ctx, &start, arg_at(argc, argv, 0), length, 0) < 0)
    goto fail;
  if (splice) {
    if (touch_storage(ctx, object) < 0) goto fail;
    // The argument count matters: splice() removes nothing, splice(1) removes everything from
    // index 1 on, and splice(1, undefined) converts undefined to 0 and removes nothing.
    if (argc == 0) {
      count = 0;
    } else if (argc == 1) {
      count = length - start;
    } else if (to_int64_clamp(ctx, &count, argv[1], 0, length - start, 0) < 0) {
      goto fail;
    }
    item_count = argc > 2 ? argc - 2 : 0;
    // Checked before anything is created or moved, so a splice that would grow too long leaves the
    // object as it was.
    if (length + item_count - count > max_safe_length) {
      raise_too_long(ctx);
      goto fail;
    }
  } else {
    int64_t end;
    if (to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0) goto fail;
    // An end at or before the start gives an empty result and not a negative count.
    count = end > start ? end - start : 0;
  }
  result = array_species_create(ctx, object, count);
  if (value_is_exception(result)) goto fail;
  {
    script_value* source;
    uint32_t source_count;
    script_value* target;
    uint32_t target_count;
    // Tested after array_species_create, which may have run script that changed the source. A
    // count equal to length means that start + k stays within the block for all k below count.
    if (get_fast_array(object, &source, &source_count) && source_count == length &&
        get_fast_array(result, &target, &target_count) && target_count == 0 && !splice) {
      for (int64_t k = 0; k < count; k++) {
        // The block pointer is read afresh on each pass rather than kept from the test above.
        if (create_element(ctx, result, k, retain_value(value_object(object)->u.array.values[start + k])) < 0)
          goto fail;
      }
    } else {
      for (int64_t k = 0; k < count; k++) {
        script_value v;
        // Holes stay holes in the result: nothing is defined for them, and the set_length below
        // accounts for those at the end.
        const int present = read_element(ctx, &v, object, start + k);
        if (present < 0) goto fail;
        if (present && create_element(ctx, result, k, v) < 0) goto fail;
      }
    }
  }
  if (set_length(ctx, result, count) < 0) goto fail;
  if (splice) {
    item_count = argc > 2 ? argc - 2 : 0;
    // Fewer items than removed elements: the tail moves down, then the leftover top indexes are
    // deleted. For [a,b,c,d,e].splice(1, 3, x), e moves from 4 to 2, indexes 4 and 3 are deleted,
    // x goes to index 1, and the length becomes 3.
    if (item_count < count) {
      if (copy_sub_array(ctx, object, start + item_count, start + count, length - start - count, 1) < 0) goto fail;
      for (int64_t k = length; k > length - count + item_count; k--) {
        if (delete_property_int64(ctx, object, k - 1) < 0) goto fail;
      }
    } else if (item_count > count) {
      // More items than removed elements: the tail moves up, last element first. With length 3 and
      // splice(1, 0, x, y), index 2 goes to 4 and then 1 goes to 3, leaving 1 and 2 for the items.
      if (copy_sub_array(ctx, object, start + item_count, start + count, length - start - count, -1) < 0) goto fail;
    }
    // When both counts are equal the tail stays put and the items simply overwrite the removed
    // range. The first two arguments are the start and the count, hence k + 2.
    for (int64_t k = 0; k < item_count; k++) {
      if (write_element(ctx, object, start + k, retain_value(argv[k + 2])) < 0) goto fail;
    }
    if (set_length(ctx, object, length - count + item_count) < 0) goto fail;
  }
  release_value(ctx, object);
  return result;
fail:
  release_value(ctx, result);
  release_value(ctx, object);
  return value_exception;
}

script_value array_copy_within(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (touch_storage(ctx, this_value) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  int64_t length, to, from, end;
  if (get_length64(ctx, &length, object) < 0 || to_relative_index(ctx, &to, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &from, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  int64_t count = end - from;
  // The copy must not run past the end of the object. A range whose end lies before its start
  // gives a negative count and changes nothing.
  if (length - to < count) count = length - to;
  if (count > 0) {
    // When the target starts inside the source range, copying upwards would overwrite elements not
    // yet read. With five elements and copyWithin(1, 0), to 1 lies between from 0 and 0 + 4, so
    // the copy goes from the last element down.
    const int direction = from < to && to < from + count ? -1 : 1;
    if (copy_sub_array(ctx, object, to, from, count, direction) < 0) {
      release_value(ctx, object);
      return value_exception;
    }
  }
  return object;
}

// Appends the flattened elements of `source` at `*to`. 0 or -1.
int flatten_into(JSContext* ctx, script_value target, script_value source, int64_t source_length, int64_t* to,
                 int depth, script_value mapper, script_value this_arg) {
  // Each nested array takes one more native call, so a deep nest, or an array that contains
  // itself, ends in an exception instead of exhausting the stack.
  if (check_stack_overflow(ctx, array_recursion_frame) < 0) return -1;
  for (int64_t k = 0; k < source_length; k++) {
    script_value v;
    const int present = read_element(ctx, &v, source, k);
    if (present < 0) return -1;
    // Holes vanish in the flattened result because *to does not move for them.
    if (!present) continue;
    if (!value_is_undefined(mapper)) {
      script_value call_args[3] = {v, value_from_int64(k), source};
      const script_value mapped = call_function(ctx, mapper, this_arg, 3, call_args);
      release_value(ctx, v);
      if (value_is_exception(mapped)) return -1;
      v = mapped;
    }
    // depth is the number of levels still to open. For [1, [2, [3]]] with depth 1, the inner call
    // runs with depth 0, where [3] is stored as an element: the result is [1, 2, [3]].
    if (depth > 0) {
      const int spread = is_array(ctx, v);
      if (spread < 0) {
        release_value(ctx, v);
        return -1;
      }
      if (spread) {
        int64_t length;
        // The nested call shares the target and the write position, so elements come out in
        // reading order. It gets no mapper: flatMap maps only the outermost elements.
        const int status = get_length64(ctx, &length, v) < 0
                               ? -1
                               : flatten_into(ctx, target, v, length, to, depth - 1, value_undefined,
                                              value_undefined);
        // Released only now, since the nested call was still reading from this array.
        release_value(ctx, v);
        if (status < 0) return -1;
        continue;
      }
    }
    if (*to >= max_safe_length) {
      release_value(ctx, v);
      raise_too_long(ctx);
      return -1;
    }
    if (create_element(ctx, target, (*to)++, v) < 0) return -1;
  }
  return 0;
}

// flat (magic 0) and flatMap (1).
script_value array_flat(JSContext* ctx, script_value this_value, int argc, script_value* argv, int map) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  script_value mapper = value_undefined, this_arg = value_undefined, result = value_exception;
  int64_t length, to = 0;
  // One level is the default of flat and the fixed depth of flatMap. A huge argument such as
  // Infinity saturates to the int32 range.
  int32_t depth = 1;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  if (map) {
    mapper = arg_at(argc, argv, 0);
    this_arg = arg_at(argc, argv, 1);
    if (check_function(ctx, mapper) < 0) goto fail;
  } else if (!value_is_undefined(arg_at(argc, argv, 0)) && to_int32_sat(ctx, &depth, argv[0]) < 0) {
    goto fail;
  }
  result = array_species_create(ctx, object, 0);
  if (value_is_exception(result)) goto fail;
  if (flatten_into(ctx, result, object, length, &to, depth, mapper, this_arg) < 0) goto fail;
  release_value(ctx, object);
  return result;
fail:
  release_value(ctx, result);
  release_value(ctx, object);
  return value_exception;
}

// Sorting: records of the present elements with their original index.
struct sort_record {
  // An owned reference, so the value outlives its removal from the array by a comparator.
  script_value value;
  script_value text;  // ToString of value for the default order, else undefined
  // Breaks ties in compare_records, which keeps equal elements in their original order.
  int64_t index;
};

// Passed through the sort routine to each comparison. `failed` records that a comparison raised,
// because the comparison function can return only an order.
struct sort_state {
  JSContext* ctx;
  script_value compare;
  bool failed;
};

int compare_records(const void* a, const void* b, void* opaque) {
  auto* state = static_cast<sort_state*>(opaque);
  const auto* x = static_cast<const sort_record*>(a);
  const auto* y = static_cast<const sort_record*>(b);
  // The sort cannot be stopped midway. After a failure the remaining comparisons return at once,
  // so the script comparator is not called again while an exception is pending.
  if (state->failed) return 0;
  int order = 0;
  // The default order compares texts, which places 10 before 9. With a comparator, two identical
  // values skip the script call and are ordered by index alone.
  if (value_is_undefined(state->compare)) {
    order = string_compare(value_string(x->text), value_string(y->text));
  } else if (!(x->value == y->value)) {
    script_value call_args[2] = {x->value, y->value};
    const script_value r = call_function(state->ctx, state->compare, value_undefined, 2, call_args);
    if (value_is_exception(r)) {
      state->failed = true;
      return 0;
    }
    if (value_is_int(r)) {
      // Only the sign is kept, so a comparator may return any magnitude. The double branch does
      // likewise: 0.5 counts as 1, where a cast to int would have made it 0.
      const int32_t n = value_to_int32(r);
      order = (n > 0) - (n < 0);
    } else {
      double d;
      if (to_float64_free(state->ctx, &d, r) < 0) {
        state->failed = true;
        return 0;
      }
      order = (d > 0) - (d < 0);  // NaN counts as 0
    }
  }
  if (order == 0) order = (x->index > y->index) - (x->index < y->index);
  return order;
}

// The elements of an array-like, read and sorted for sort and toSorted.
struct sorted_elements {
  sort_record* records = nullptr;  // defined elements, in order once sorted
  size_t count = 0;
  int64_t undefined_count = 0;  // undefined elements (and holes read as such) go last

  // `count` covers just the records that were filled, so this also fits a read that stopped
  // halfway. It has to run on success too, because the methods store retained copies of the
  // values.
  void release(JSContext* ctx) {
    for (size_t i = 0; i < count; i++) {
      release_value(ctx, records[i].value);
      release_value(ctx, records[i].text);
    }
    ctx_free(ctx, records);
    records = nullptr;
    count = 0;
  }
};

// sort skips holes and later recreates them as deleted indexes at the end. toSorted reads them as
// undefined, so its result has no holes.
enum class holes { skip, read };

// Reads the first `length` elements of `object` (holes skipped, or read as
// undefined) and sorts the defined ones by `compare` (undefined: by their
// text). 0 or -1; `out` holds what was read either way.
int read_and_sort(JSContext* ctx, script_value object, int64_t length, script_value compare, holes hole_mode,
                  sorted_elements* out) {
  size_t capacity = 0;
  for (int64_t k = 0; k < length; k++) {
    script_value v;
    int present;
    if (hole_mode == holes::read) {
      v = element_at(ctx, object, k);
      present = value_is_exception(v) ? -1 : 1;
    } else {
      present = read_element(ctx, &v, object, k);
    }
    if (present < 0) return -1;
    if (!present) continue;
    // Counted instead of recorded: undefined goes after all other elements and is not shown to the
    // comparator, as the language requires.
    if (value_is_undefined(v)) {
      out->undefined_count++;
      continue;
    }
    if (out->count >= capacity) {
      // The first block holds every element of a modest array at once.
      constexpr int64_t first_block = 1 << 16;
      // Otherwise the block grows by about half, rounded down to a multiple of 16 after adding 31,
      // so it always gains at least 16 places. A count of 0 gives 16, and a count of 16 gives 55,
      // rounded to 48.
      const size_t grown = capacity == 0 && length - k <= first_block
                               ? static_cast<size_t>(length - k)
                               : (out->count + out->count / 2 + 31) & ~size_t{15};
      auto* bigger = static_cast<sort_record*>(ctx_realloc(ctx, out->records, grown * sizeof(sort_record)));
      if (!bigger) {
        // v is not in a record yet, so the caller's release of `out` would miss it.
        release_value(ctx, v);
        return -1;
      }
      out->records = bigger;
      capacity = grown;
    }
    // The record is counted with an undefined text before the conversion runs. If that raises,
    // release still finds a complete record.
    out->records[out->count++] = {v, value_undefined, k};
    if (value_is_undefined(compare)) {
      sort_record& r = out->records[out->count - 1];
      // Each text is made once here, not in the comparisons, so the default order runs script only
      // while reading.
      r.text = value_is_string(v) ? retain_value(v) : to_string(ctx, v);
      if (value_is_exception(r.text)) {
        // Replaces the exception marker, so the record again holds a value that release can
        // handle.
        r.text = value_undefined;
        return -1;
      }
    }
  }
  sort_state state{ctx, compare, false};
  // Script comparisons cost far more than moves: the merge sort makes
  // fewest. Without room for its scratch the in-place sort does, stable
  // through the index tie-break.
  if (void* scratch = rt_alloc(ctx->rt, out->count * sizeof(sort_record))) {
    merge_sort(out->records, out->count, sizeof(sort_record), compare_records, &state, scratch);
    rt_free(ctx->rt, scratch);
  } else {
    sort(out->records, out->count, sizeof(sort_record), compare_records, &state);
  }
  return state.failed ? -1 : 0;
}

script_value array_sort(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (touch_storage(ctx, this_value) < 0) return value_exception;
  const script_value compare = arg_at(argc, argv, 0);
  // An argument that is neither undefined nor callable raises before the object is converted or
  // its length read.
  if (!value_is_undefined(compare) && check_function(ctx, compare) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  sorted_elements sorted;
  int64_t length;
  bool ok = false;
  // All elements are read before any is written, so the comparator runs against a private copy and
  // cannot disturb the sort by changing the array.
  if (get_length64(ctx, &length, object) < 0 || read_and_sort(ctx, object, length, compare, holes::skip, &sorted) < 0)
    goto done;
  {
    // Runs through three stretches: defined elements, undefined ones, then deletions for what were
    // holes. [3, , undefined, 1] becomes 1, 3, undefined, and index 3 is deleted.
    int64_t position = 0;
    // Every element is written back, even to the index it came from: the
    // comparator or a conversion may have changed the array since.
    for (size_t i = 0; i < sorted.count; i++, position++) {
      if (write_element(ctx, object, position, retain_value(sorted.records[i].value)) < 0) goto done;
    }
    for (int64_t i = 0; i < sorted.undefined_count; i++, position++) {
      if (write_element(ctx, object, position, value_undefined) < 0) goto done;
    }
    for (; position < length; position++) {
      if (delete_property_int64(ctx, object, position) < 0) goto done;
    }
  }
  ok = true;
done:
  sorted.release(ctx);
  if (!ok) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Copying forms: toSorted, toReversed, toSpliced and with build a new Array
// (never by species) and leave the source as it was.

constexpr int64_t max_array_length = 0xFFFFFFFF;

// Starts `out` for a copy of `length` elements; an Array holds at most 2^32 - 1.
int start_copy(JSContext* ctx, array_builder* out, int64_t length) {
  // Callers do not discard `out` when this fails. Once it succeeds they must end with either
  // finish or discard.
  if (length > max_array_length) {
    raise_range_error(ctx, "invalid array length");
    return -1;
  }
  return out->start(ctx, length);
}

// Appends elements [from, to) of `object` to `out`, holes read as undefined.
int append_elements(JSContext* ctx, array_builder* out, script_value object, int64_t from, int64_t to) {
  for (int64_t k = from; k < to; k++) {
    // The source can shrink while its getters run; an index that has disappeared then reads as
    // undefined, and the copy keeps its planned size. append takes over v, so it is not released
    // here even on failure.
    const script_value v = element_at(ctx, object, k);
    if (value_is_exception(v) || out->append(ctx, v) < 0) return -1;
  }
  return 0;
}

script_value array_to_sorted(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value compare = arg_at(argc, argv, 0);
  if (!value_is_undefined(compare) && check_function(ctx, compare) < 0) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  sorted_elements sorted;
  array_builder result;
  int64_t length;
  bool ok = false;
  if (get_length64(ctx, &length, object) < 0) goto done;
  // Comes before the elements are read, so a length that no Array can have raises before a getter
  // or the comparator is called.
  if (start_copy(ctx, &result, length) < 0) goto done;
  if (read_and_sort(ctx, object, length, compare, holes::read, &sorted) < 0) {
    result.discard(ctx);
    goto done;
  }
  // With holes read as undefined, the defined and undefined counts add up to the length, so these
  // two loops fill the copy exactly.
  for (size_t i = 0; i < sorted.count; i++) {
    if (result.append(ctx, retain_value(sorted.records[i].value)) < 0) {
      result.discard(ctx);
      goto done;
    }
  }
  for (int64_t i = 0; i < sorted.undefined_count; i++) {
    if (result.append(ctx, value_undefined) < 0) {
      result.discard(ctx);
      goto done;
    }
  }
  ok = true;
done:
  sorted.release(ctx);
  release_value(ctx, object);
  return ok ? result.finish() : value_exception;
}

script_value array_to_reversed(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  array_builder result;
  int64_t length;
  if (get_length64(ctx, &length, object) < 0) goto fail;
  if (start_copy(ctx, &result, length) < 0) goto fail;
  // Reads from the end and appends, so the result is filled front to back without knowing the
  // mirrored index.
  for (int64_t k = length - 1; k >= 0; k--) {
    const script_value v = element_at(ctx, object, k);
    if (value_is_exception(v) || result.append(ctx, v) < 0) {
      result.discard(ctx);
      goto fail;
    }
  }
  release_value(ctx, object);
  return result.finish();
fail:
  release_value(ctx, object);
  return value_exception;
}

script_value array_to_spliced(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  array_builder result;
  int64_t length, start, skip = 0;
  const int64_t insert_count = argc > 2 ? argc - 2 : 0;
  if (get_length64(ctx, &length, object) < 0 ||
      to_relative_index(ctx, &start, arg_at(argc, argv, 0), length, 0) < 0)
    goto fail;
  // As with splice, one argument drops everything from the start on, while toSpliced() keeps skip
  // at 0 and gives a plain copy.
  if (argc == 1) {
    skip = length - start;
  } else if (argc > 1 && to_int64_clamp(ctx, &skip, argv[1], 0, length - start, 0) < 0) {
    goto fail;
  }
  {
    // With length 5, skip 3 and one inserted item this is 3. Two limits apply: beyond the safe
    // integer range a type error is raised, and between the Array limit and that range start_copy
    // raises a range error.
    const int64_t new_length = length + insert_count - skip;
    if (new_length > max_safe_length) {
      raise_too_long(ctx);
      goto fail;
    }
    if (start_copy(ctx, &result, new_length) < 0) goto fail;
  }
  // The copy is put together from three runs: the elements before start, the inserted arguments,
  // and the elements from start + skip on. Their sizes add up to new_length.
  if (append_elements(ctx, &result, object, 0, start) < 0) goto fail_result;
  for (int64_t i = 0; i < insert_count; i++) {
    if (result.append(ctx, retain_value(argv[i + 2])) < 0) goto fail_result;
  }
  if (append_elements(ctx, &result, object, start + skip, length) < 0) goto fail_result;
  release_value(ctx, object);
  return result.finish();
// For errors after the builder was started. It falls through to the label that earlier errors use
// directly.
fail_result:
  result.discard(ctx);
fail:
  release_value(ctx, object);
  return value_exception;
}

script_value array_with(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  array_builder result;
  int64_t length, index;
  if (get_length64(ctx, &length, object) < 0 || to_int64_sat(ctx, &index, arg_at(argc, argv, 0)) < 0) goto fail;
  // On three elements -1 becomes 2, while -4 becomes -1 and raises. at() answers undefined in that
  // case, but here there would be no element to replace.
  if (index < 0) index += length;
  if (index < 0 || index >= length) {
    raise_range_error(ctx, "invalid array index");
    goto fail;
  }
  if (start_copy(ctx, &result, length) < 0) goto fail;
  // Copies what lies before the index, the new value, and what lies after. The replaced element is
  // not read, so a getter at that index does not run.
  if (append_elements(ctx, &result, object, 0, index) < 0 ||
      result.append(ctx, retain_value(arg_at(argc, argv, 1))) < 0 ||
      append_elements(ctx, &result, object, index + 1, length) < 0) {
    result.discard(ctx);
    goto fail;
  }
  release_value(ctx, object);
  return result.finish();
fail:
  release_value(ctx, object);
  return value_exception;
}

// The Array Iterator.

struct array_iterator_record {
  script_value object;  // undefined once the iteration ended
  // What next() yields: 0 the index, 1 the value, 2 a pair of both. It comes from the low two bits
  // of the magic number in create_array_iterator.
  uint32_t kind;
  // The next position to visit. For a string it counts code units and not characters.
  uint32_t index;
};

const function_list_entry array_constructor_list[] = {
    list_entry_function("isArray", array_is_array, 1),
    list_entry_function("isTuple", array_is_tuple, 1),
    list_entry_function("from", array_from, 1),
    list_entry_function("fromAsync", array_from_async, 1),
    list_entry_function("of", array_of, 0),
    list_entry_getset("[Symbol.species]", array_species_getter, nullptr),
};

// The last number of a magic entry is passed to the shared function and picks the variant; the
// number before it is the function's script-visible length. Changing a magic value here means
// changing the function that interprets it.
const function_list_entry array_prototype_list[] = {
    list_entry_function("concat", array_concat, 1),
    list_entry_function_magic("every", array_iterate, 1, kind_every),
    list_entry_function_magic("some", array_iterate, 1, kind_some),
    list_entry_function_magic("forEach", array_iterate, 1, kind_for_each),
    list_entry_function_magic("map", array_iterate, 1, kind_map),
    list_entry_function_magic("filter", array_iterate, 1, kind_filter),
    list_entry_function_magic("reduce", array_reduce, 1, 0),
    list_entry_function_magic("reduceRight", array_reduce, 1, 1),
    list_entry_function("fill", array_fill, 1),
    list_entry_function_magic("find", array_find, 1, 0),
    list_entry_function_magic("findIndex", array_find, 1, 1),
    list_entry_function_magic("findLast", array_find, 1, 2),
    list_entry_function_magic("findLastIndex", array_find, 1, 3),
    list_entry_function("at", array_at, 1),
    list_entry_function_magic("indexOf", array_index_of, 1, 0),
    list_entry_function("lastIndexOf", array_last_index_of, 1),
    list_entry_function_magic("includes", array_index_of, 1, 1),
    list_entry_function_magic("join", array_join, 1, 0),
    list_entry_function("toString", array_to_string, 0),
    list_entry_function_magic("toLocaleString", array_join, 0, 1),
    list_entry_function_magic("pop", array_pop, 0, 0),
    list_entry_function_magic("push", array_push, 1, 0),
    list_entry_function_magic("shift", array_pop, 0, 1),
    list_entry_function_magic("unshift", array_push, 1, 1),
    list_entry_getset_magic("first", array_first_last_get, array_first_last_set, 0),
    list_entry_getset_magic("last", array_first_last_get, array_first_last_set, 1),
    list_entry_function("reverse", array_reverse, 0),
    list_entry_function("sort", array_sort, 1),
    list_entry_function("toSorted", array_to_sorted, 1),
    list_entry_function("toReversed", array_to_reversed, 0),
    list_entry_function("toSpliced", array_to_spliced, 2),
    list_entry_function("with", array_with, 2),
    list_entry_function_magic("slice", array_slice, 2, 0),
    list_entry_function_magic("splice", array_slice, 2, 1),
    list_entry_function("copyWithin", array_copy_within, 2),
    list_entry_function_magic("flatMap", array_flat, 1, 1),
    list_entry_function_magic("flat", array_flat, 0, 0),
    list_entry_function_magic("values", create_array_iterator, 0, 1),
    list_entry_alias("[Symbol.iterator]", "values", -1),
    list_entry_function_magic("keys", create_array_iterator, 0, 0),
    list_entry_function_magic("entries", create_array_iterator, 0, 2),
};

const function_list_entry array_iterator_prototype_list[] = {
    list_entry_iterator_next(array_iterator_next),
    list_entry_string("[Symbol.toStringTag]", "Array Iterator", property_configurable),
};

// Names hidden from a `with` statement, so that a variable called `values` or `keys` is not
// shadowed when the statement's object is an array. add_array_builtins turns them into the
// Symbol.unscopables object.
const char* const unscopable_names[] = {
    "at",   "copyWithin", "entries",  "fill", "find",       "findIndex", "findLast", "findLastIndex",
    "flat", "flatMap",    "includes", "keys", "toReversed", "toSorted",  "toSpliced", "values"};

}  // namespace

script_value array_species_create(JSContext* ctx, script_value source, int64_t length) {
  const int source_is_array = is_array(ctx, source);
  if (source_is_array < 0) return value_exception;
  script_value length_arg = value_from_int64(length);
  if (!source_is_array) return call_constructor(ctx, ctx->array_constructor, ctx->array_constructor, 1, &length_arg);
  script_value c = get_property(ctx, source, atom_constructor);
  if (value_is_exception(c)) return c;
  if (is_constructor(c)) {
    JSContext* realm = get_function_realm(ctx, c);
    if (!realm) {
      release_value(ctx, c);
      return value_exception;
    }
    // If the constructor is the unmodified Array of another realm, it is ignored, so the result
    // belongs to the realm of the running method.
    if (realm != ctx && value_is_object(realm->array_constructor) &&
        value_object(realm->array_constructor) == value_object(c)) {
      release_value(ctx, c);
      c = value_undefined;
    }
  }
  if (value_is_object(c)) {
    const script_value species = get_property(ctx, c, atom_symbol_species);
    release_value(ctx, c);
    if (value_is_exception(species)) return species;
    // A species of null means the same as undefined: use the default Array.
    c = value_is_null(species) ? value_undefined : species;
  }
  if (value_is_undefined(c)) return call_constructor(ctx, ctx->array_constructor, ctx->array_constructor, 1, &length_arg);
  // Reached for instance when script set constructor to 5: it is not an object, so species was not
  // consulted, and it is not undefined either, so it raises.
  if (!is_constructor(c)) {
    release_value(ctx, c);
    return raise_type_error(ctx, "not a constructor");
  }
  const script_value result = call_constructor(ctx, c, c, 1, &length_arg);
  release_value(ctx, c);
  return result;
}

// Moves `count` elements within one object, holes included. The caller must pick the direction for
// overlapping ranges: negative when the target lies above the source, otherwise positive. A
// failure partway leaves the elements already moved in their new places.
int copy_sub_array(JSContext* ctx, script_value object, int64_t to, int64_t from, int64_t count, int direction) {
  for (int64_t i = 0; i < count; i++) {
    // The same offset serves source and target. With from 0, to 1, count 3 and direction -1, the
    // moves are 2 to 3, 1 to 2 and 0 to 1.
    const int64_t offset = direction < 0 ? count - 1 - i : i;
    script_value v;
    const int present = read_element(ctx, &v, object, from + offset);
    if (present < 0) return -1;
    if (present) {
      // write_element takes over v. An absent source index is carried over by deleting the target,
      // so a hole moves along with the elements.
      if (write_element(ctx, object, to + offset, v) < 0) return -1;
    } else if (delete_property_int64(ctx, object, to + offset) < 0) {
      return -1;
    }
  }
  return 0;
}

script_value create_array_iterator(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  // Bit 4 selects a string iterator; the low two bits are the kind. Both classes share one record
  // type and one step function.
  const bool is_string = magic & 4;
  const script_value object = is_string ? to_string_check_object(ctx, this_value) : to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const uint32_t class_id = is_string ? class_string_iterator : class_array_iterator;
  const script_value iterator = create_object_of_class(ctx, class_id);
  if (value_is_exception(iterator)) {
    release_value(ctx, object);
    return iterator;
  }
  auto* record = static_cast<array_iterator_record*>(ctx_alloc(ctx, sizeof(array_iterator_record)));
  if (!record) {
    // Until the record exists this function still owns the object. The iterator is released
    // without a record, a case free_array_iterator allows for.
    release_value(ctx, object);
    release_value(ctx, iterator);
    return value_exception;
  }
  record->object = object;
  record->kind = static_cast<uint32_t>(magic & 3);
  record->index = 0;
  set_opaque(iterator, record);
  return iterator;
}

script_value array_iterator_next(JSContext* ctx, script_value this_value, int, script_value*, int* done, int) {
  JSObject* p = object_or_null(this_value);
  // A receiver that is not an object gets class 0, fails the test below and raises, so p is not
  // null from there on.
  const uint32_t class_id = p ? p->header.class_id : 0;
  if (class_id != class_array_iterator && class_id != class_string_iterator)
    return raise_class_mismatch(ctx, class_array_iterator);
  auto* record = static_cast<array_iterator_record*>(p->u.opaque);
  *done = 1;
  // `done` is set beforehand, so the exits that yield nothing need not touch it. An iterator that
  // has ended stays ended even if its array grows later.
  if (!record || value_is_undefined(record->object)) return value_undefined;
  if (class_id == class_string_iterator) {
    const JSString* s = value_string(record->object);
    if (record->index < s->length) {
      // string_code_point_at moves the index past one or two units, so a surrogate pair comes out
      // as a single two-unit string.
      const uint32_t start = record->index;
      (void)string_code_point_at(s, &record->index);
      *done = 0;
      return substring(ctx, value_string(record->object), start, record->index);
    }
  } else {
    // A typed array gives its element count, and refuses to go on once its
    // buffer is detached or too short for it.
    uint32_t length;
    if (const JSObject* target = object_or_null(record->object);
        target && is_typed_array_class_id(target->header.class_id)) {
      if (typed_array_is_out_of_bounds(target)) return raise_type_error(ctx, "TypedArray is out of bounds");
      length = target->u.array.count;
    } else if (get_length32(ctx, &length, record->object) < 0) {
      return value_exception;
    }
    if (record->index < length) {
      // The index moves on before the element is read. If a getter raises, the following call
      // continues with the next element rather than repeating this one.
      const uint32_t index = record->index++;
      *done = 0;
      const script_value key = value_from_int64(index);
      // Key iteration ends here without reading the element, so no getter runs.
      if (record->kind == 0) return key;
      const script_value v = get_property_int64(ctx, record->object, index);
      if (value_is_exception(v) || record->kind == 1) return v;
      script_value pair[2] = {key, v};
      const script_value entry = create_array_from(ctx, 2, pair);
      release_value(ctx, v);
      return entry;
    }
  }
  // Releases the source as soon as the end is reached, and at the same time marks the iterator as
  // ended for later calls.
  replace_value(ctx, &record->object, value_undefined);
  return value_undefined;
}

void free_array_iterator(JSRuntime* rt, script_value object) {
  auto* record = static_cast<array_iterator_record*>(value_object(object)->u.opaque);
  // The record is missing when its allocation failed after the iterator object had been created.
  if (!record) return;
  release_value_rt(rt, record->object);
  rt_free(rt, record);
}

void mark_array_iterator(JSRuntime* rt, script_value object, mark_func mark) {
  auto* record = static_cast<array_iterator_record*>(value_object(object)->u.opaque);
  // Reports the reference to the source to the collector, so a cycle, such as an array that stores
  // its own iterator, can be found and freed.
  if (record) gc_mark_value(rt, record->object, mark);
}

int add_array_builtins(JSContext* ctx) {
  const script_value array_proto = ctx->class_prototypes[class_array];
  define_function_list(ctx, array_proto, array_prototype_list, std::size(array_prototype_list));
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(array_constructor), "Array", 1,
                                                          call_kind_constructor_or_func, 0);
  if (value_is_exception(constructor)) return -1;
  // The context keeps a reference of its own; the other one is used for the global definition that
  // follows.
  ctx->array_constructor = retain_value(constructor);
  define_global_constructor(ctx, "Array", constructor, array_proto);
  define_function_list(ctx, ctx->array_constructor, array_constructor_list, std::size(array_constructor_list));

  // Created without a prototype, so that names inherited from Object.prototype do not count as
  // unscopable.
  const script_value unscopables = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(unscopables)) return -1;
  for (const char* name : unscopable_names) {
    (void)define_property_value_named(ctx, unscopables, name, value_true, prop_cwe);
  }
  if (define_property_value(ctx, array_proto, atom_symbol_unscopables, unscopables, property_configurable) < 0)
    return -1;
  // Has to follow the prototype list above, which defines values. The context keeps the function
  // as it was at startup, whatever script later assigns to the property.
  ctx->array_values_function = get_property(ctx, array_proto, atom_values);
  if (value_is_exception(ctx->array_values_function)) {
    // Keeps the exception marker out of a field that outlives this call.
    ctx->array_values_function = value_null;
    return -1;
  }
  // The results of several definitions above are not looked at one by one; an exception they left
  // pending is noticed here.
  return has_exception(ctx) ? -1 : 0;
}

int add_array_iterator_prototype(JSContext* ctx) {
  // Needs the context's iterator prototype to exist already, since the new prototype inherits from
  // it.
  const script_value proto = create_object_proto(ctx, ctx->iterator_prototype);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_array_iterator, proto);
  define_function_list(ctx, proto, array_iterator_prototype_list, std::size(array_iterator_prototype_list));
  return has_exception(ctx) ? -1 : 0;
}

// Attaches a storage record and key to an object, or with state 0 detaches them. Returns 1 when
// the link was set or removed, and 0 when there was nothing to remove or no memory. Detaching
// frees only the link itself, not the record or the key it points to.
int set_storage_binding(JSRuntime* rt, void* storage, JSObject* object, void* key, uint32_t state) {
  if (state == 0) {
    if (!object->storage) return 0;
    rt_free(rt, object->storage);
    object->storage = nullptr;
    return 1;
  }
  if (!object->storage) {
    object->storage = static_cast<storage_link*>(rt_alloc_zeroed(rt, sizeof(storage_link)));
    if (!object->storage) return 0;
  }
  // An existing link is reused and overwritten, so binding again needs no allocation.
  object->storage->record = storage;
  object->storage->key = key;
  object->storage->state = state;
  return 1;
}

uint32_t get_storage_binding(void** storage, void** key, JSObject* object, uint32_t storage_class_id) {
  const uint32_t id = object->header.class_id;
  // Only plain objects, arrays and the given storage class can report a link; the id 0 test stops
  // a storage_class_id of 0 from matching. On a 0 return the output pointers are left unwritten.
  if (!object->storage || (id != class_object && id != class_array && (id != storage_class_id || id == 0))) return 0;
  if (storage) *storage = object->storage->record;
  if (key) *key = object->storage->key;
  return object->storage->state;
}

}  // namespace vjs
