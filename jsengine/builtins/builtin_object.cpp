/*
 * Implements JavaScript's Object constructor, its static functions and Object.prototype, along
 * with property, iteration and species helpers that other built-ins can call. Script-level
 * descriptor objects are parsed by to_property_descriptor into flags and values for
 * define_property, and descriptor_to_object goes the other way. Key listing, sealing and copying
 * share one pattern: take a snapshot of the own keys, then look each key up again, because script
 * run in between can change the object. Values are reference counted by hand, so the code depends
 * on which calls take over a reference and which only borrow it. Several natives serve two script
 * functions through a magic number, some of them shared with Reflect. add_object_builtins installs
 * it all and needs the context's Object prototype to exist already.
 */
#include "jsengine/builtins/builtin_object.h"

#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_proxy.h"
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
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"

namespace vjs {

// The attributes a property gets from plain assignment. Result arrays, descriptor objects and
// group objects built here use them, usually with flag_throw so that a refused definition becomes
// an exception.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

// Shared helpers of the built-in files.

script_value to_object_free(JSContext* ctx, script_value v) {
  // The conversion comes first because it still reads v. The caller's reference is then given up
  // whether or not the conversion worked, so the caller must not release v again.
  const script_value result = to_object(ctx, v);
  release_value(ctx, v);
  return result;
}

// Reads the length property, which can run a getter and so can throw. The value read is handed to
// to_length and not released here; the status of that call is the result.
int get_length64(JSContext* ctx, int64_t* out, script_value object) {
  const script_value length = get_property(ctx, object, atom_length);
  if (value_is_exception(length)) {
    *out = 0;
    return -1;
  }
  return to_length(ctx, out, length);
}

// The 32-bit counterpart of get_length64. The length passes through a signed 32-bit integer and is
// then reinterpreted as unsigned, so a converted value of -1 comes out as 4294967295. On failure
// the output is 0 and the result -1.
int get_length32(JSContext* ctx, uint32_t* out, script_value object) {
  const script_value length = get_property(ctx, object, atom_length);
  if (value_is_exception(length)) {
    *out = 0;
    return -1;
  }
  int32_t n;
  if (to_int32_free(ctx, &n, length) < 0) {
    *out = 0;
    return -1;
  }
  *out = static_cast<uint32_t>(n);
  return 0;
}

// Builds an Array from borrowed values: each element is retained before it is stored, so the
// caller keeps its own references and must still release them. A count of 0 gives an empty Array.
script_value create_array_from(JSContext* ctx, int count, const script_value* values) {
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) return array;
  for (int i = 0; i < count; i++) {
    if (define_property_value_index(ctx, array, static_cast<uint32_t>(i), retain_value(values[i]),
                                    prop_cwe | flag_throw) < 0) {
      // Dropping the array also drops the elements stored so far, so a failure halfway leaves
      // nothing for the caller to clean up.
      release_value(ctx, array);
      return value_exception;
    }
  }
  return array;
}

// Converts an optional start or end argument. An undefined argument takes the fallback unchanged,
// which lets a caller use 0 for a start and the length for an end. Other values are bounded to
// 0..length, with length also passed as the offset for negative numbers.
int to_relative_index(JSContext* ctx, int64_t* out, script_value v, int64_t length, int64_t fallback) {
  if (value_is_undefined(v)) {
    *out = fallback;
    return 0;
  }
  return to_int64_clamp(ctx, out, v, 0, length, length);
}

// Drives the grouping loop and leaves storage to the add callback. With property_keys the callback
// gets an atom and an undefined key_value; otherwise it gets atom 0 and the key as a value. The
// callback takes over the key and the value even when it fails, as add_to_property_group does.
int group_by(JSContext* ctx, script_value items, script_value callback, bool property_keys, group_adder add,
             void* opaque) {
  if (is_nullish(items)) {
    raise_type_error(ctx, "null or undefined are forbidden");
    return -1;
  }
  // The callback is checked before the iterator is fetched, so a bad callback fails without
  // running any iteration code and with nothing to release.
  if (check_function(ctx, callback) < 0) return -1;
  const script_value iterator = get_iterator(ctx, items, false);
  if (value_is_exception(iterator)) return -1;
  const script_value next = get_property(ctx, iterator, atom_next);
  // A failed read of next skips the loop through the status and goes straight to the releases at
  // the end.
  int status = value_is_exception(next) ? -1 : 0;
  for (int64_t k = 0; status == 0; k++) {
    int done;
    const script_value value = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(value)) {
      // The iterator itself failed here, so it is not closed; iterator_close is kept for failures
      // in the callback or in add while the iterator is still live.
      status = -1;
      break;
    }
    if (done) break;
    // The call borrows both arguments. The reference to value stays with this function until add
    // takes it over, and the index is a plain number that needs no release.
    script_value call_args[2] = {value, value_from_int64(k)};
    script_value key_value = call_function(ctx, callback, value_undefined, 2, call_args);
    atom key = 0;
    if (!value_is_exception(key_value) && property_keys) {
      key = value_to_atom(ctx, key_value);
      release_value(ctx, key_value);
      // A zero atom means the key conversion threw. Mapping it to the exception value lets the
      // single check below cover a failed callback and a failed conversion alike.
      key_value = key ? value_undefined : value_exception;
    } else if (value_tag(key_value) == tag_float64 && value_to_float64(key_value) == 0) {
      key_value = value_from_int32(0);
    }
    if (value_is_exception(key_value) || add(ctx, opaque, key, key_value, value) < 0) {
      // If the key is an exception, add was never called and value still belongs to this function.
      // If add ran and failed, it has already released value, and a second release here would be
      // one too many.
      if (value_is_exception(key_value)) release_value(ctx, value);
      (void)iterator_close(ctx, iterator, true);
      status = -1;
    }
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  return status;
}

// Gives up the three references and resets the fields to undefined, so a repeated call finds
// nothing left to release.
void converted_descriptor::release(JSContext* ctx) {
  release_value(ctx, value);
  release_value(ctx, getter);
  release_value(ctx, setter);
  value = getter = setter = value_undefined;
}

// Turns a script descriptor object into values plus flags. The output is reset at once and filled
// only at the very end, so after a failure it holds an empty descriptor and the caller has nothing
// to release.
int to_property_descriptor(JSContext* ctx, converted_descriptor* out, script_value descriptor) {
  *out = converted_descriptor{};
  if (!value_is_object(descriptor)) {
    raise_not_an_object(ctx);
    return -1;
  }
  struct flag_field {
    atom name;
    int has_bit;
    int flag;
  };
  static constexpr flag_field flag_fields[] = {
      {atom_configurable, flag_has_configurable, property_configurable},
      {atom_writable, flag_has_writable, property_writable},
      {atom_enumerable, flag_has_enumerable, property_enumerable},
  };
  // Each attribute uses two bits, one for present and one for true, because an absent field and a
  // false one mean different things when a property is redefined. For example, {writable: false}
  // sets only flag_has_writable, {writable: true} also sets property_writable, and {} sets
  // neither.
  int flags = 0;
  for (const flag_field& f : flag_fields) {
    // The presence test follows the prototype chain, so inherited descriptor fields count too. It
    // is a separate step from the read because a field that is present but undefined still has to
    // set its has bit.
    const int present = has_property(ctx, descriptor, f.name);
    if (present < 0) return -1;
    if (!present) continue;
    const int truthy = to_boolean_free(ctx, get_property(ctx, descriptor, f.name));
    if (truthy < 0) return -1;
    flags |= f.has_bit | (truthy ? f.flag : 0);
  }
  converted_descriptor d;
  // From here on d may own references, so the later error exits call d.release before they return.
  int present = has_property(ctx, descriptor, atom_value);
  if (present < 0) return -1;
  if (present) {
    d.value = get_property(ctx, descriptor, atom_value);
    if (value_is_exception(d.value)) return -1;
    flags |= flag_has_value;
  }
  static constexpr atom accessor_names[] = {atom_get, atom_set};
  for (int i = 0; i < 2; i++) {
    present = has_property(ctx, descriptor, accessor_names[i]);
    if (present < 0) {
      d.release(ctx);
      return -1;
    }
    if (!present) continue;
    const script_value f = get_property(ctx, descriptor, accessor_names[i]);
    // An explicit undefined is accepted as a getter or setter and still sets its has bit, so {get:
    // undefined} describes an accessor property without a getter.
    if (value_is_exception(f) || (!value_is_undefined(f) && !is_callable(ctx, f))) {
      release_value(ctx, f);
      d.release(ctx);
      // When reading the field threw, that exception is already pending and must not be replaced;
      // the TypeError is raised only for a value that was read but cannot be called.
      if (!value_is_exception(f)) raise_type_error(ctx, i == 0 ? "invalid getter" : "invalid setter");
      return -1;
    }
    (i == 0 ? d.getter : d.setter) = f;
    flags |= i == 0 ? flag_has_get : flag_has_set;
  }
  // The test is on the has bits and not on the values, so {get: f, writable: false} is rejected
  // although writable is false. Enumerable and configurable are left out because they apply to
  // both kinds of property.
  if ((flags & (flag_has_get | flag_has_set)) && (flags & (flag_has_value | flag_has_writable))) {
    d.release(ctx);
    raise_type_error(ctx, "cannot have setter/getter and value or writable");
    return -1;
  }
  d.flags = flags;
  *out = d;
  return 0;
}

// Parses the descriptor and applies it in one step. extra_flags decides how a refusal shows: with
// flag_throw it is an exception, without it the result of define_property tells the caller. The
// parsed references are released in either case, as define_property only borrows them.
int define_property_from_descriptor(JSContext* ctx, script_value object, atom key, script_value descriptor,
                                    int extra_flags) {
  converted_descriptor d;
  if (to_property_descriptor(ctx, &d, descriptor) < 0) return -1;
  const int result = define_property(ctx, object, key, d.value, d.getter, d.setter, d.flags | extra_flags);
  d.release(ctx);
  return result;
}

// Applies each own enumerable property of properties, string or symbol, as a descriptor on object.
// The target must already be an object, while properties is converted, so null or undefined there
// throws.
int define_properties(JSContext* ctx, script_value object, script_value properties) {
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  const script_value props = to_object(ctx, properties);
  if (value_is_exception(props)) return -1;
  property_enum* keys = nullptr;
  uint32_t count = 0;
  // Starts as failure so that a failed key listing falls through to the shared cleanup with the
  // right result; it turns to 0 once the list exists.
  int result = -1;
  if (get_own_property_names(ctx, &keys, &count, value_object(props),
                             keys_string | keys_symbol | keys_enumerable_only) == 0) {
    result = 0;
    for (uint32_t i = 0; i < count && result == 0; i++) {
      const script_value descriptor = get_property(ctx, props, keys[i].name);
      if (value_is_exception(descriptor) ||
          define_property_from_descriptor(ctx, object, keys[i].name, descriptor, flag_throw) < 0) {
        result = -1;
      }
      release_value(ctx, descriptor);
    }
  }
  free_property_enum(ctx, keys, count);
  release_value(ctx, props);
  return result;
}

// Builds the script-visible descriptor object. With found equal to 0 it returns undefined and does
// not touch desc; otherwise it takes over the references in desc, so a caller must not free the
// descriptor afterwards. A negative found has to be handled before the call.
script_value descriptor_to_object(JSContext* ctx, property_descriptor* desc, int found) {
  if (!found) return value_undefined;
  const script_value result = create_plain_object(ctx);
  if (value_is_exception(result)) {
    free_property_descriptor(ctx, desc);
    return result;
  }
  const bool accessor = (desc->flags & property_getset) != 0;
  bool ok;
  if (accessor) {
    ok = define_property_value(ctx, result, atom_get, desc->getter, prop_cwe | flag_throw) >= 0 &&
         define_property_value(ctx, result, atom_set, desc->setter, prop_cwe | flag_throw) >= 0;
    // An accessor's value field does not go into the result, so its reference is dropped here; the
    // other branch does the same with the getter and setter of a data property.
    release_value(ctx, desc->value);
  } else {
    ok = define_property_value(ctx, result, atom_value, desc->value, prop_cwe | flag_throw) >= 0 &&
         define_property_value(ctx, result, atom_writable,
                               value_from_bool(desc->flags & property_writable), prop_cwe | flag_throw) >= 0;
    release_value(ctx, desc->getter);
    release_value(ctx, desc->setter);
  }
  ok = ok &&
       define_property_value(ctx, result, atom_enumerable, value_from_bool(desc->flags & property_enumerable),
                             prop_cwe | flag_throw) >= 0 &&
       define_property_value(ctx, result, atom_configurable,
                             value_from_bool(desc->flags & property_configurable), prop_cwe | flag_throw) >= 0;
  // The references have been passed on or released by now. Clearing the fields keeps a later
  // free_property_descriptor from releasing them a second time.
  desc->value = desc->getter = desc->setter = value_undefined;
  if (!ok) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

// Picks the constructor for derived objects by reading object.constructor and then its
// Symbol.species. An undefined constructor, or an undefined or null species, gives the default.
// The result is a new reference on each successful path, so the caller releases it in the same way
// whichever was chosen.
script_value species_constructor(JSContext* ctx, script_value object, script_value default_constructor) {
  if (!value_is_object(object)) return raise_not_an_object(ctx);
  const script_value c = get_property(ctx, object, atom_constructor);
  if (value_is_exception(c)) return c;
  if (value_is_undefined(c)) return retain_value(default_constructor);
  // Only undefined selects the default at this step; a null or primitive constructor property is a
  // TypeError, unlike a null species further down.
  if (!value_is_object(c)) {
    release_value(ctx, c);
    return raise_not_an_object(ctx);
  }
  const script_value species = get_property(ctx, c, atom_symbol_species);
  release_value(ctx, c);
  if (value_is_exception(species)) return species;
  if (is_nullish(species)) return retain_value(default_constructor);
  if (!is_constructor(species)) {
    release_value(ctx, species);
    return raise_type_error(ctx, "not a constructor");
  }
  return species;
}

// Shared by Object.keys, values, entries, getOwnPropertyNames and getOwnPropertySymbols. The
// selector chooses which keys are listed, and kind chooses whether an item is the key, its value
// or a [key, value] pair.
script_value own_keys_to_array(JSContext* ctx, script_value value, int selector, key_list_kind kind) {
  const script_value object = to_object(ctx, value);
  if (value_is_exception(object)) return object;
  property_enum* keys = nullptr;
  uint32_t count = 0;
  // The enumerable filter is left out of the listing on purpose: that test is made per key inside
  // the loop, at the moment the key is used.
  const int filter = selector & (keys_string | keys_symbol);
  script_value result = value_exception;
  if (get_own_property_names(ctx, &keys, &count, value_object(object), filter) < 0) goto done;
  result = create_array(ctx);
  if (value_is_exception(result)) goto done;
  {
    // Counts stored items separately from i so that skipped keys leave no holes: for keys a, b, c
    // with b not enumerable, a goes to index 0 and c to index 1. The inner block is needed because
    // C++ does not let the earlier jumps to done pass an initialised variable in the same scope.
    uint32_t position = 0;
    for (uint32_t i = 0; i < count; i++) {
      const atom key = keys[i].name;
      if (selector & keys_enumerable_only) {
        // Earlier getters may have removed or changed later keys.
        property_descriptor desc;
        const int found = get_own_property(ctx, &desc, value_object(object), key);
        if (found < 0) goto fail;
        if (!found) continue;
        free_property_descriptor(ctx, &desc);
        if (!(desc.flags & property_enumerable)) continue;
      }
      script_value item;
      if (kind == key_list_kind::keys) {
        item = atom_to_value(ctx, key);
      } else {
        const script_value v = get_property(ctx, object, key);
        if (value_is_exception(v)) goto fail;
        if (kind == key_list_kind::values) {
          item = v;
        } else {
          script_value pair[2] = {atom_to_value(ctx, key), v};
          item = create_array_from(ctx, 2, pair);
          // create_array_from retained both elements for itself, so the references made for this
          // pair are dropped whether or not the array was created.
          release_value(ctx, pair[0]);
          release_value(ctx, pair[1]);
        }
      }
      if (value_is_exception(item) ||
          define_property_value_index(ctx, result, position++, item, prop_cwe | flag_throw) < 0)
        goto fail;
    }
  }
  goto done;
fail:
  // Drops the partly filled array and then falls into done, where the key list and the converted
  // object are released for success and failure alike.
  release_value(ctx, result);
  result = value_exception;
done:
  free_property_enum(ctx, keys, count);
  release_value(ctx, object);
  return result;
}

namespace {

// Object constructor.

script_value object_constructor_native(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // Only a new_target other than the running Object function itself, as in class A extends Object,
  // creates an instance from that constructor, and the argument is then ignored. Object(x) and new
  // Object(x) both go on to the conversion below.
  if (!value_is_undefined(new_target) &&
      !(value_is_object(new_target) && value_is_object(ctx->rt->current_frame->current_function) &&
        value_object(new_target) == value_object(ctx->rt->current_frame->current_function))) {
    return create_from_constructor(ctx, new_target, class_object);
  }
  const script_value v = arg_at(argc, argv, 0);
  if (is_nullish(v)) return create_plain_object(ctx);
  return to_object(ctx, v);
}

// Statics.

script_value object_create(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value proto = argv[0];
  // Null is a valid prototype and gives an object without one. A missing argument is undefined and
  // therefore a TypeError.
  if (!value_is_object(proto) && !value_is_null(proto)) return raise_type_error(ctx, "not a prototype");
  const script_value object = create_object_with_proto(ctx, proto, class_object);
  if (value_is_exception(object)) return object;
  // Only undefined means that no properties were given; null goes on to define_properties and
  // fails in its object conversion.
  if (!value_is_undefined(argv[1]) && define_properties(ctx, object, argv[1]) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

script_value object_set_prototype_of(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value object = argv[0];
  const script_value proto = argv[1];
  if (is_nullish(object)) return raise_not_an_object(ctx);
  if (!value_is_object(proto) && !value_is_null(proto)) return raise_not_an_object(ctx);
  // A primitive target is returned unchanged, but only after the prototype argument has been
  // checked, so Object.setPrototypeOf(1, 2) still throws.
  if (!value_is_object(object)) return retain_value(object);
  if (set_prototype_internal(ctx, true, object, proto) < 0) return value_exception;
  return retain_value(object);
}

// The check that the target is an object happens inside define_properties, before the descriptors
// are converted or read.
script_value object_define_properties(JSContext* ctx, script_value, int, script_value* argv) {
  if (define_properties(ctx, argv[0], argv[1]) < 0) return value_exception;
  return retain_value(argv[0]);
}

script_value object_key_list(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  // magic: selector in the low byte, result kind above it.
  return own_keys_to_array(ctx, argv[0], magic & 0xFF, static_cast<key_list_kind>(magic >> 8));
}

// Unlike Object.keys, this covers string and symbol keys, enumerable or not.
script_value object_get_own_property_descriptors(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value object = to_object(ctx, argv[0]);
  if (value_is_exception(object)) return object;
  property_enum* keys = nullptr;
  uint32_t count = 0;
  script_value result = value_exception;
  if (get_own_property_names(ctx, &keys, &count, value_object(object), keys_string | keys_symbol) == 0) {
    result = create_plain_object(ctx);
    for (uint32_t i = 0; i < count && !value_is_exception(result); i++) {
      property_descriptor desc;
      const int found = get_own_property(ctx, &desc, value_object(object), keys[i].name);
      const script_value d = found < 0 ? value_exception : descriptor_to_object(ctx, &desc, found);
      // An undefined d means the key was listed but no longer exists, which a proxy can cause;
      // such a key is skipped and not stored as undefined.
      if (value_is_exception(d) ||
          (!value_is_undefined(d) &&
           define_property_value(ctx, result, keys[i].name, d, prop_cwe | flag_throw) < 0)) {
        release_value(ctx, result);
        result = value_exception;
      }
    }
  }
  free_property_enum(ctx, keys, count);
  release_value(ctx, object);
  return result;
}

// Differs from === in two cases: NaN is the same as NaN, and 0 is not the same as -0.
script_value object_is(JSContext* ctx, script_value, int, script_value* argv) {
  return value_from_bool(same_value(ctx, argv[0], argv[1]));
}

// Copies by reading and assigning, so getters on a source and setters on the target run. Sources
// are handled from left to right, which makes a later source win for the same key. Properties
// copied before a failure stay on the target.
script_value object_assign(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value target = to_object(ctx, arg_at(argc, argv, 0));
  if (value_is_exception(target)) return target;
  for (int i = 1; i < argc; i++) {
    // Null and undefined sources are skipped without error. Other primitives are converted, so the
    // string "ab" contributes the keys 0 and 1.
    if (is_nullish(argv[i])) continue;
    const script_value source = to_object(ctx, argv[i]);
    if (value_is_exception(source)) {
      release_value(ctx, target);
      return source;
    }
    property_enum* keys = nullptr;
    uint32_t count = 0;
    int status = get_own_property_names(ctx, &keys, &count, value_object(source), keys_string | keys_symbol);
    for (uint32_t k = 0; k < count && status == 0; k++) {
      property_descriptor desc;
      const int found = get_own_property(ctx, &desc, value_object(source), keys[k].name);
      if (found < 0) {
        status = -1;
        break;
      }
      // A getter or setter run for an earlier key may have removed this one since the list was
      // taken; it is passed over, and its enumerable bit is likewise read only now.
      if (!found) continue;
      free_property_descriptor(ctx, &desc);
      if (!(desc.flags & property_enumerable)) continue;
      const script_value v = get_property(ctx, source, keys[k].name);
      // The target is passed as the receiver too, so its setters see it as this. The call takes
      // over v, which is why no release follows.
      if (value_is_exception(v) || set_property_full(ctx, target, keys[k].name, v, target, flag_throw) < 0)
        status = -1;
    }
    free_property_enum(ctx, keys, count);
    release_value(ctx, source);
    if (status < 0) {
      release_value(ctx, target);
      return value_exception;
    }
  }
  return target;
}

// A refused preventExtensions: a proxy's handler said no, or a typed array's
// length may still change.
script_value raise_prevent_extensions_refused(JSContext* ctx, script_value object) {
  if (value_object(object)->header.class_id == class_proxy) {
    return raise_type_error(ctx, "proxy preventExtensions handler returned false");
  }
  return raise_type_error(ctx, "cannot prevent extensions of a TypedArray whose length may change");
}

// Implements both seal (freeze is 0) and freeze (freeze is 1). A primitive is returned as it is.
script_value object_seal(JSContext* ctx, script_value, int, script_value* argv, int freeze) {
  const script_value object = argv[0];
  if (!value_is_object(object)) return retain_value(object);
  // Extensions are stopped before the keys are listed; otherwise a property added in between would
  // miss its change of attributes. A result of 0 is a refusal with no exception pending, so one is
  // raised on the next path.
  const int prevented = prevent_extensions(ctx, object);
  if (prevented < 0) return value_exception;
  if (!prevented) return raise_prevent_extensions_refused(ctx, object);
  property_enum* keys = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &keys, &count, value_object(object), keys_string | keys_symbol) < 0)
    return value_exception;
  int status = 0;
  for (uint32_t i = 0; i < count && status >= 0; i++) {
    // A has bit without its matching property bit means "set this attribute to false", so these
    // flags clear configurable and leave value and enumerable as they are.
    int flags = flag_has_configurable | flag_throw;
    if (freeze) {
      property_descriptor desc;
      const int found = get_own_property(ctx, &desc, value_object(object), keys[i].name);
      if (found < 0) {
        status = -1;
        break;
      }
      if (!found) continue;
      free_property_descriptor(ctx, &desc);
      // Only data properties get writable cleared. An accessor has no writable attribute, and
      // naming one in the definition would ask for a different kind of property.
      if (!(desc.flags & property_getset)) flags |= flag_has_writable;
    }
    status = define_property(ctx, object, keys[i].name, value_undefined, value_undefined, value_undefined, flags);
  }
  free_property_enum(ctx, keys, count);
  if (status < 0) return value_exception;
  return retain_value(object);
}

// Primitives count as both sealed and frozen. For objects, the first property that is still
// configurable, or for isFrozen a data property that is still writable, settles the answer as
// false.
script_value object_is_sealed(JSContext* ctx, script_value, int, script_value* argv, int frozen) {
  const script_value object = argv[0];
  if (!value_is_object(object)) return value_true;
  property_enum* keys = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &keys, &count, value_object(object), keys_string | keys_symbol) < 0)
    return value_exception;
  bool answer = true;
  for (uint32_t i = 0; i < count && answer; i++) {
    property_descriptor desc;
    const int found = get_own_property(ctx, &desc, value_object(object), keys[i].name);
    if (found < 0) {
      free_property_enum(ctx, keys, count);
      return value_exception;
    }
    if (!found) continue;
    free_property_descriptor(ctx, &desc);
    if (desc.flags & property_configurable) answer = false;
    if (frozen && !(desc.flags & property_getset) && (desc.flags & property_writable)) answer = false;
  }
  free_property_enum(ctx, keys, count);
  if (!answer) return value_false;
  // Asked last, and only if the properties passed. An empty object therefore reports sealed and
  // frozen exactly when it is not extensible.
  const int extensible = is_extensible(ctx, object);
  if (extensible < 0) return value_exception;
  return value_from_bool(!extensible);
}

script_value object_get_class(JSContext* ctx, script_value, int, script_value* argv) {
  JSObject* p = object_or_null(argv[0]);
  if (!p) return atom_to_string(ctx, atom_empty_string);
  // A proxy's class id does not show whether it can be called, so the proxy record is consulted
  // first and a callable proxy reports Function.
  if (proxy_record* proxy = proxy_of(argv[0]); proxy && proxy->is_callable) return atom_to_string(ctx, atom_Function);
  return class_name_value(ctx, p->header.class_id);
}

// Builds a plain object from an iterable of [key, value] items. An item must be an object, but it
// need not be an Array, as only its properties 0 and 1 are read.
script_value object_from_entries(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value object = create_plain_object(ctx);
  if (value_is_exception(object)) return object;
  const script_value iterator = get_iterator(ctx, argv[0], false);
  if (value_is_exception(iterator)) {
    release_value(ctx, object);
    return iterator;
  }
  const script_value next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) goto fail;
  for (;;) {
    int done;
    const script_value item = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(item)) goto fail;
    if (done) break;
    if (!value_is_object(item)) {
      release_value(ctx, item);
      raise_not_an_object(ctx);
      goto fail;
    }
    const script_value key = get_property_index(ctx, item, 0);
    // If reading the key failed, the value is not read and v becomes the exception, so the one
    // check on v below covers both reads.
    const script_value v = value_is_exception(key) ? value_exception : get_property_index(ctx, item, 1);
    release_value(ctx, item);
    if (value_is_exception(v)) {
      release_value(ctx, key);
      goto fail;
    }
    // This defines an own property and does not assign, so a key "__proto__" becomes ordinary data
    // and leaves the prototype alone. A repeated key overwrites the earlier value. The call takes
    // over key and v.
    if (define_property_by_value(ctx, object, key, v, prop_cwe | flag_throw) < 0) goto fail;
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  return object;
fail:
  if (value_is_object(iterator)) (void)iterator_close(ctx, iterator, true);
  release_value(ctx, next);
  release_value(ctx, iterator);
  release_value(ctx, object);
  return value_exception;
}

// Object.prototype.

script_value object_to_locale_string(JSContext* ctx, script_value this_value, int, script_value*) {
  // Goes through an ordinary method call, so an object's own or inherited toString override
  // decides the text.
  return invoke_method(ctx, this_value, atom_toString, 0, nullptr);
}

script_value object_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return to_object(ctx, this_value);
}

// Whether `object` has an own property `key`; releases both.
script_value has_own_and_release(JSContext* ctx, script_value object, atom key) {
  // Passing null for the descriptor asks only whether the property exists, so there is no
  // descriptor to free afterwards.
  const int found = get_own_property(ctx, nullptr, value_object(object), key);
  release_atom(ctx, key);
  release_value(ctx, object);
  if (found < 0) return value_exception;
  return value_from_bool(found);
}

script_value object_has_own_property(JSContext* ctx, script_value this_value, int, script_value* argv) {
  // The key is converted before this_value, and that order is visible to scripts: with a null
  // receiver and a key whose toString throws, the key's error is the one reported. object_has_own
  // converts in the opposite order.
  const atom key = value_to_atom(ctx, argv[0]);
  if (!key) return value_exception;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) {
    release_atom(ctx, key);
    return object;
  }
  return has_own_and_release(ctx, object, key);
}

script_value object_has_own(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value object = to_object(ctx, argv[0]);
  if (value_is_exception(object)) return object;
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) {
    release_value(ctx, object);
    return value_exception;
  }
  return has_own_and_release(ctx, object, key);
}

// Object.groupBy's groups: own properties of a null-prototype object, each an
// Array that only this call has seen until it returns.
int add_to_property_group(JSContext* ctx, void* opaque, atom key, script_value, script_value value) {
  const script_value groups = *static_cast<script_value*>(opaque);
  script_value group = get_property(ctx, groups, key);
  int status = 0;
  if (value_is_undefined(group)) {
    group = create_array(ctx);
    // The definition takes over one reference to the new array, so an extra one is retained for
    // the append below and released after it.
    if (value_is_exception(group) ||
        define_property_value(ctx, groups, key, retain_value(group), prop_cwe | flag_throw) < 0)
      status = -1;
  }
  release_atom(ctx, key);
  if (status < 0 || value_is_exception(group)) {
    release_value(ctx, group);
    release_value(ctx, value);
    return -1;
  }
  status = append_to_fresh_array(ctx, group, value);
  release_value(ctx, group);
  return status;
}

script_value object_group_by(JSContext* ctx, script_value, int, script_value* argv) {
  // The null prototype matters for correctness: with Object.prototype behind it, the lookup of a
  // group named "toString" would find the inherited function and not undefined, and no array would
  // be made.
  script_value groups = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(groups)) return groups;
  if (group_by(ctx, argv[0], argv[1], true, add_to_property_group, &groups) < 0) {
    release_value(ctx, groups);
    return value_exception;
  }
  return groups;
}

// Walks up from the argument and compares each prototype with this_value by identity. The argument
// itself is not compared, so an object is not its own prototype. A primitive argument gives false
// before this_value is converted.
script_value object_is_prototype_of(JSContext* ctx, script_value this_value, int, script_value* argv) {
  if (!value_is_object(argv[0])) return value_false;
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  script_value v = retain_value(argv[0]);
  script_value answer = value_false;
  for (;;) {
    // This call uses up the reference in v, so the loop owns one object at a time. After an
    // exception or a null prototype nothing is left to release, while the other two exits must
    // release v themselves.
    const script_value proto = get_prototype_free(ctx, v);
    if (value_is_exception(proto)) {
      answer = value_exception;
      break;
    }
    if (value_is_null(proto)) break;
    v = proto;
    if (value_object(v) == value_object(object)) {
      answer = value_true;
      release_value(ctx, v);
      break;
    }
    // A proxy can answer getPrototypeOf with a new object each time, so the chain need not end;
    // polling lets the host stop such a loop.
    if (poll_interrupt(ctx) < 0) {
      release_value(ctx, v);
      answer = value_exception;
      break;
    }
  }
  release_value(ctx, object);
  return answer;
}

script_value object_property_is_enumerable(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const atom key = value_to_atom(ctx, argv[0]);
  if (!key) {
    release_value(ctx, object);
    return value_exception;
  }
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(object), key);
  release_atom(ctx, key);
  release_value(ctx, object);
  if (found < 0) return value_exception;
  // A missing property is simply false; the prototype chain is not searched, so inherited
  // enumerable properties also give false.
  if (!found) return value_false;
  free_property_descriptor(ctx, &desc);
  return value_from_bool(desc.flags & property_enumerable);
}

script_value object_get_proto(JSContext* ctx, script_value this_value) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  return get_prototype_free(ctx, object);
}

// The __proto__ setter ignores what it cannot use: a prototype that is neither object nor null, or
// a primitive receiver, leaves everything unchanged without an error. Only a null or undefined
// receiver, or a refused change, throws.
script_value object_set_proto(JSContext* ctx, script_value this_value, script_value proto) {
  if (is_nullish(this_value)) return raise_not_an_object(ctx);
  if (!value_is_object(proto) && !value_is_null(proto)) return value_undefined;
  if (!value_is_object(this_value)) return value_undefined;
  if (set_prototype_internal(ctx, true, this_value, proto) < 0) return value_exception;
  return value_undefined;
}

script_value object_define_accessor(JSContext* ctx, script_value this_value, int, script_value* argv, int setter) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  if (check_function(ctx, argv[1]) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  const atom key = value_to_atom(ctx, argv[0]);
  if (!key) {
    release_value(ctx, object);
    return value_exception;
  }
  // Only the half being defined gets its has bit. A __defineSetter__ call after __defineGetter__
  // for the same key therefore adds the setter and keeps the getter.
  const int flags = int{flag_has_enumerable} | property_enumerable | flag_has_configurable | property_configurable |
                    flag_throw | (setter ? flag_has_set : flag_has_get);
  const int result = define_property(ctx, object, key, value_undefined, setter ? value_undefined : argv[1],
                                     setter ? argv[1] : value_undefined, flags);
  release_atom(ctx, key);
  release_value(ctx, object);
  return result < 0 ? value_exception : value_undefined;
}

// Looks for an accessor along the prototype chain, starting with the object itself. The nearest
// property with the key ends the search even if it is a data property, in which case the answer is
// undefined and not an accessor further up.
script_value object_lookup_accessor(JSContext* ctx, script_value this_value, int, script_value* argv, int setter) {
  script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const atom key = value_to_atom(ctx, argv[0]);
  if (!key) {
    release_value(ctx, object);
    return value_exception;
  }
  script_value answer = value_undefined;
  for (;;) {
    property_descriptor desc;
    const int found = get_own_property(ctx, &desc, value_object(object), key);
    if (found < 0) {
      answer = value_exception;
      break;
    }
    if (found) {
      // The function is retained before the descriptor is freed, because the descriptor holds the
      // reference it was read from. A half that was never set comes back as undefined.
      if (desc.flags & property_getset) answer = retain_value(setter ? desc.setter : desc.getter);
      free_property_descriptor(ctx, &desc);
      break;
    }
    // The old object's reference is used up here and the variable takes the new one, so the single
    // release after the loop is right for each exit, including the null and exception values.
    object = get_prototype_free(ctx, object);
    if (value_is_exception(object)) {
      answer = value_exception;
      break;
    }
    if (value_is_null(object)) break;
    if (poll_interrupt(ctx) < 0) {
      answer = value_exception;
      break;
    }
  }
  release_atom(ctx, key);
  release_value(ctx, object);
  return answer;
}

// Key-list magic: selector | kind << 8.
constexpr int16_t keys_magic(int selector, key_list_kind kind) {
  // The selector has to fit in the low eight bits, since object_key_list masks with 0xFF; a larger
  // one would spill into the kind.
  return static_cast<int16_t>(selector | (static_cast<int>(kind) << 8));
}

// The number after each native is its declared argument count. The natives here that index argv
// without looking at argc stay below that count, for instance object_define_property reads argv[2]
// and declares 3, so raise the count if one starts to read further.
const function_list_entry object_constructor_list[] = {
    list_entry_function("create", object_create, 2),
    list_entry_function_magic("getPrototypeOf", object_get_prototype_of, 1, 0),
    list_entry_function("setPrototypeOf", object_set_prototype_of, 2),
    list_entry_function_magic("defineProperty", object_define_property, 3, 0),
    list_entry_function("defineProperties", object_define_properties, 2),
    list_entry_function_magic("getOwnPropertyNames", object_key_list, 1, keys_magic(keys_string, key_list_kind::keys)),
    list_entry_function_magic("getOwnPropertySymbols", object_key_list, 1,
                              keys_magic(keys_symbol, key_list_kind::keys)),
    list_entry_function_magic("keys", object_key_list, 1,
                              keys_magic(keys_string | keys_enumerable_only, key_list_kind::keys)),
    list_entry_function_magic("values", object_key_list, 1,
                              keys_magic(keys_string | keys_enumerable_only, key_list_kind::values)),
    list_entry_function_magic("entries", object_key_list, 1,
                              keys_magic(keys_string | keys_enumerable_only, key_list_kind::entries)),
    list_entry_function_magic("isExtensible", object_is_extensible, 1, 0),
    list_entry_function_magic("preventExtensions", object_prevent_extensions, 1, 0),
    list_entry_function_magic("getOwnPropertyDescriptor", object_get_own_property_descriptor, 2, 0),
    list_entry_function("getOwnPropertyDescriptors", object_get_own_property_descriptors, 1),
    list_entry_function("is", object_is, 2),
    list_entry_function("assign", object_assign, 2),
    list_entry_function_magic("seal", object_seal, 1, 0),
    list_entry_function_magic("freeze", object_seal, 1, 1),
    list_entry_function_magic("isSealed", object_is_sealed, 1, 0),
    list_entry_function_magic("isFrozen", object_is_sealed, 1, 1),
    list_entry_function("__getClass", object_get_class, 1),
    list_entry_function("fromEntries", object_from_entries, 1),
    list_entry_function("hasOwn", object_has_own, 2),
    list_entry_function("groupBy", object_group_by, 2),
};

// The four legacy accessor functions share two natives: the magic is 0 for the getter form and 1
// for the setter form.
const function_list_entry object_prototype_list[] = {
    list_entry_function("toString", object_to_string, 0),
    list_entry_function("toLocaleString", object_to_locale_string, 0),
    list_entry_function("valueOf", object_value_of, 0),
    list_entry_function("hasOwnProperty", object_has_own_property, 1),
    list_entry_function("isPrototypeOf", object_is_prototype_of, 1),
    list_entry_function("propertyIsEnumerable", object_property_is_enumerable, 1),
    list_entry_getset("__proto__", object_get_proto, object_set_proto),
    list_entry_function_magic("__defineGetter__", object_define_accessor, 2, 0),
    list_entry_function_magic("__defineSetter__", object_define_accessor, 2, 1),
    list_entry_function_magic("__lookupGetter__", object_lookup_accessor, 1, 0),
    list_entry_function_magic("__lookupSetter__", object_lookup_accessor, 1, 1),
};

}  // namespace

// Natives shared with Reflect.

script_value object_get_prototype_of(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  const script_value v = argv[0];
  // A nonzero magic demands a real object. With 0 only null and undefined are refused, so a
  // primitive such as a string yields the prototype that its wrapper would have.
  if (magic ? !value_is_object(v) : is_nullish(v)) return raise_not_an_object(ctx);
  return get_prototype(ctx, v);
}

script_value object_define_property(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  const script_value object = argv[0];
  if (!value_is_object(object)) return raise_not_an_object(ctx);
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) return value_exception;
  // With magic 0 a refused definition throws and success returns the object. With nonzero magic
  // flag_throw is left out, so a refusal arrives as 0 and is returned to the script as false.
  const int result = define_property_from_descriptor(ctx, object, key, argv[2], magic ? 0 : flag_throw);
  release_atom(ctx, key);
  if (result < 0) return value_exception;
  if (magic) return value_from_bool(result);
  return retain_value(object);
}

script_value object_get_own_property_descriptor(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  script_value object;
  if (magic) {
    if (!value_is_object(argv[0])) return raise_not_an_object(ctx);
    // Retained so that both branches leave an owned reference, and the releases below fit a
    // converted primitive as well as an object passed in.
    object = retain_value(argv[0]);
  } else {
    object = to_object(ctx, argv[0]);
    if (value_is_exception(object)) return object;
  }
  const atom key = value_to_atom(ctx, argv[1]);
  if (!key) {
    release_value(ctx, object);
    return value_exception;
  }
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, value_object(object), key);
  release_atom(ctx, key);
  release_value(ctx, object);
  if (found < 0) return value_exception;
  // The object may already be released here because the descriptor holds its own references, which
  // descriptor_to_object takes over. A missing property comes back as undefined.
  return descriptor_to_object(ctx, &desc, found);
}

// With magic 0 a primitive simply counts as not extensible; with nonzero magic it is a TypeError.
script_value object_is_extensible(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  if (!value_is_object(argv[0])) {
    if (magic) return raise_not_an_object(ctx);
    return value_false;
  }
  const int result = is_extensible(ctx, argv[0]);
  return result < 0 ? value_exception : value_from_bool(result);
}

script_value object_prevent_extensions(JSContext* ctx, script_value, int, script_value* argv, int magic) {
  if (!value_is_object(argv[0])) {
    if (magic) return raise_not_an_object(ctx);
    return retain_value(argv[0]);
  }
  const int result = prevent_extensions(ctx, argv[0]);
  if (result < 0) return value_exception;
  // The nonzero magic form reports a refusal as false, so this return has to come before the check
  // that turns the same refusal into a TypeError.
  if (magic) return value_from_bool(result);
  if (!result) return raise_prevent_extensions_refused(ctx, argv[0]);
  return retain_value(argv[0]);
}

script_value object_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  // Undefined and null are answered before the conversion, which would throw for them.
  if (value_is_undefined(this_value)) return string_from_cstring(ctx, "[object Undefined]");
  if (value_is_null(this_value)) return string_from_cstring(ctx, "[object Null]");
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  atom tag;
  // This can fail as well as answer yes or no, for example on a revoked proxy, so a negative
  // result is handled before the tag is chosen.
  const int array = is_array(ctx, object);
  if (array < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  if (array) {
    tag = atom_Array;
  } else if (is_callable(ctx, object)) {
    tag = atom_Function;
  } else {
    switch (value_object(object)->header.class_id) {
      case class_error:
      case class_number:
      case class_string:
      case class_boolean:
      case class_arguments:
      case class_mapped_arguments:
      case class_date:
      case class_regexp:
        // Only the listed classes show their own class name. Others fall back to "Object" and can
        // still name themselves through Symbol.toStringTag, as Map does.
        tag = ctx->rt->class_array[value_object(object)->header.class_id].class_name;
        break;
      default:
        tag = atom_Object;
        break;
    }
  }
  const script_value own_tag = get_property(ctx, object, atom_symbol_to_string_tag);
  release_value(ctx, object);
  if (value_is_exception(own_tag)) return own_tag;
  // A string tag replaces the built-in one: an object whose Symbol.toStringTag is "Foo" gives
  // "[object Foo]", even if it is an Array. A tag that is not a string is dropped and the built-in
  // one used.
  if (value_is_string(own_tag)) return string_wrap(ctx, "[object ", own_tag, "]");
  release_value(ctx, own_tag);
  return string_wrap(ctx, "[object ", atom_to_string(ctx, tag), "]");
}

int add_object_builtins(JSContext* ctx) {
  const script_value object_proto = ctx->class_prototypes[class_object];
  // Created as callable both with and without new, which is why object_constructor_native has to
  // look at new_target. The statics are added while this function still holds the constructor,
  // before it is handed to define_global_constructor.
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(object_constructor_native), "Object",
                                                          1, call_kind_constructor_or_func, 0);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, object_constructor_list, std::size(object_constructor_list));
  define_global_constructor(ctx, "Object", constructor, object_proto);
  define_function_list(ctx, object_proto, object_prototype_list, std::size(object_prototype_list));
  return 0;
}

}  // namespace vjs
