/*
 * Creates, redefines and deletes own properties, and keeps an array's two storage forms and its
 * length in step. Definitions funnel into `define_property`, which edits an existing entry in
 * place or hands a missing one to `create_property`; the `define_property_*` wrappers build the
 * key and consume the value. Elements sit either in a dense block or, after `convert_fast_array`,
 * as ordinary shape entries, and the first property slot of an array holds its length in both
 * forms. Lazily initialised entries keep a realm and an opaque pointer until `realize_autoinit`
 * swaps in the value. Pointers into a shape must be fetched again after `prepare_shape_update`.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/storage_link.h"
#include "jsengine/runtime/string.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

// The attributes a request and a stored entry share at the same bit positions. The separate
// `flag_has_*` bits tell which of them a request really names.
constexpr int attribute_bits = property_configurable | property_writable | property_enumerable;

// Relies on the typed array class ids forming one unbroken range between these two.
bool is_typed_array_class(uint32_t id) { return id >= class_uint8c_array && id <= class_float16_array; }

// Null both for an id beyond the class table and for a class without handlers, so callers need a
// single test.
const exotic_methods* exotic_of(JSContext* ctx, const JSObject* p) {
  const uint32_t id = p->header.class_id;
  if (id >= static_cast<uint32_t>(ctx->rt->class_count)) return nullptr;
  return ctx->rt->class_array[id].exotic;
}

// `flag_throw` raises unconditionally, while `flag_throw_strict` raises only when strict mode is
// in force. With neither, a refusal stays silent.
bool should_throw(JSContext* ctx, int flags) {
  return (flags & flag_throw) || ((flags & flag_throw_strict) && is_strict_mode(ctx));
}

// Turns a refused operation into 0 or into a raised TypeError and -1, as the caller's flags ask.
int refuse(JSContext* ctx, int flags, const char* message) {
  if (!should_throw(ctx, flags)) return 0;
  raise_type_error(ctx, "%s", message);
  return -1;
}

// Undefined and other non-callable values become null, which is how an accessor slot marks a
// missing half. The pointer is borrowed, so whoever stores it must retain it.
JSObject* callable_or_null(JSContext* ctx, script_value f) {
  return is_callable(ctx, f) ? value_object(f) : nullptr;
}

// Lengths above INT32_MAX, such as 3000000000, are stored as doubles. The old value is overwritten
// without a release, which is fine because a length is a plain number and holds no reference.
void store_length(JSObject* p, uint32_t length) {
  p->properties[0].value = length <= INT32_MAX ? value_from_int32(static_cast<int32_t>(length))
                                               : value_from_float64(length);
}

// Reads back either form written by `store_length`. Valid only for arrays, whose slot 0 is the
// length.
uint32_t current_length(JSObject* p) {
  const script_value v = p->properties[0].value;
  return value_is_int(v) ? static_cast<uint32_t>(value_to_int32(v)) : static_cast<uint32_t>(value_to_float64(v));
}

}  // namespace

// Decides whether a request is compatible with an existing entry, without changing anything. A
// changed value on a read-only entry is not judged here; `define_property` compares the values
// itself.
bool check_define_flags(uint32_t property_flags, int flags) {
  if (property_flags & property_configurable) return true;
  if ((flags & flag_has_configurable) && (flags & property_configurable)) return false;
  // The exclusive or leaves the enumerable bit set only when the request and the entry disagree,
  // so restating the current setting passes.
  if ((flags & flag_has_enumerable) && ((flags ^ property_flags) & property_enumerable)) return false;
  // A request that names only configurable or enumerable leaves the kind alone and skips this
  // block.
  if (flags & (flag_has_value | flag_has_writable | flag_has_get | flag_has_set)) {
    const bool is_accessor = (property_flags & property_kind_mask) == property_getset;
    const bool wants_accessor = flags & (flag_has_get | flag_has_set);
    if (is_accessor != wants_accessor) return false;
    // Only the step from read-only to writable is refused. Making a writable entry read-only is
    // allowed even when it is not configurable.
    if (!is_accessor && !(property_flags & property_writable) && (flags & flag_has_writable) &&
        (flags & property_writable)) {
      return false;
    }
  }
  return true;
}

// Adds an entry for a name that `p` does not have yet; the caller must have looked first. The
// value, getter and setter are borrowed, and what is stored is retained here.
int create_property(JSContext* ctx, JSObject* p, atom name, script_value value, script_value getter,
                    script_value setter, int flags) {
  if (p->header.class_id == class_array) {
    uint32_t index;
    if (p->header.flags & object_fast_array) {
      if (atom_is_int(name)) {
        // Dense elements have no flags of their own, so an append qualifies only if the request
        // names and sets all three attributes and gives a value. With count 3, index 3 is
        // appended, while index 5 would leave a hole and forces the conversion below.
        const int plain = flag_has_value | flag_has_configurable | flag_has_writable | flag_has_enumerable |
                          attribute_bits;
        if (atom_to_uint32(name) == p->u.array.count && (p->header.flags & object_extensible) &&
            (flags & (plain | flag_has_get | flag_has_set)) == plain) {
          // The extra reference is for `add_fast_array_element`, which consumes its value, whereas
          // this function only borrows it.
          return add_fast_array_element(ctx, p, retain_value(value), flags);
        }
        if (convert_fast_array(ctx, p) < 0) return -1;
      } else if (atom_is_array_index(name, ctx, &index)) {
        // An index past the int range (2^31 and up) is a string atom: the
        // array leaves the fast form so that its length follows.
        if (convert_fast_array(ctx, p) < 0) return -1;
      }
    }
    // Also reached by an array that was converted just above. An index at or past the length
    // raises it: length 2 and index 9 give length 10. The sum is taken in 64 bits for the
    // comparison so that it cannot wrap.
    if (!(p->header.flags & object_fast_array) && atom_is_array_index(name, ctx, &index)) {
      property_value* slot;
      shape_property* length = find_own_property(&slot, p, atom_length);
      const uint32_t current = current_length(p);
      if (static_cast<uint64_t>(index) + 1 > current) {
        // A read-only length blocks growth, so the refusal comes before the entry is added.
        if (length && !(length->flags & property_writable)) return raise_read_only_if(ctx, flags, atom_length);
        store_length(p, index + 1);
      }
    }
  } else if (is_typed_array_class(p->header.class_id)) {
    // Numeric names on a typed array mean elements and cannot become ordinary properties. Other
    // names fall through and are added normally.
    const int numeric = atom_is_numeric_index(ctx, name);
    if (numeric < 0) return -1;
    if (numeric) return refuse(ctx, flags, "cannot create numeric index in typed array");
  } else if ((p->header.flags & object_exotic) && !(flags & flag_no_exotic)) {
    // The handler runs before the extensibility test, so a class that answers for itself is not
    // overruled by the flag on `p`. `exotic_continue` resumes the ordinary path.
    const exotic_methods* em = exotic_of(ctx, p);
    if (em && em->define_own_property) {
      const int result = em->define_own_property(ctx, object_value(p), name, value, getter, setter, flags);
      // A Proxy answers here through its defineProperty trap.
      if (result != exotic_continue) return result;
    }
  }
  if (!(p->header.flags & object_extensible)) return refuse(ctx, flags, "object is not extensible");

  if (flags & (flag_has_get | flag_has_set)) {
    // The slot is obtained before anything is retained, so a failure here has no references to
    // undo.
    property_value* slot =
        add_property(ctx, p, name, property_getset | (flags & (property_configurable | property_enumerable)));
    if (!slot) return -1;
    JSObject* g = (flags & flag_has_get) ? callable_or_null(ctx, getter) : nullptr;
    JSObject* s = (flags & flag_has_set) ? callable_or_null(ctx, setter) : nullptr;
    if (g) retain_value(getter);
    if (s) retain_value(setter);
    slot->accessor.getter = g;
    slot->accessor.setter = s;
    return 1;
  }
  // Attributes the request leaves out end up cleared, and a missing value becomes undefined.
  property_value* slot = add_property(ctx, p, name, flags & attribute_bits);
  if (!slot) return -1;
  slot->value = (flags & flag_has_value) ? retain_value(value) : value_undefined;
  return 1;
}

// Merges a partial descriptor into the own entry, or creates one. Its arguments are borrowed. The
// order is: convert a new array length, test compatibility, realise a lazy entry, change value or
// kind, and last set the configurable and enumerable bits. Dense and typed array elements are not
// in the shape, so they are handled after the loop.
int define_property(JSContext* ctx, script_value object, atom name, script_value value, script_value getter,
                    script_value setter, int flags) {
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  JSObject* p = value_object(object);
  // Another round happens only after a lazy entry was realised; the entry is then a data property
  // and takes the normal path.
  for (;;) {
    property_value* slot;
    int index;
    shape_property* pr = find_shape_property(p->shape, name, &index);
    if (!pr) break;
    slot = &p->properties[index];
    script_value length_value = value_undefined;
    bool converted_length = false;
    if ((pr->flags & property_length) && (flags & flag_has_value)) {
      uint32_t length;
      // The retained reference is consumed by the conversion. A value that is no valid length
      // fails here, before the entry is touched.
      if (to_array_length_free(ctx, &length, retain_value(value), false) < 0) return -1;
      length_value = value_from_number(length);
      converted_length = true;
      // The conversion may have run script: look the entry up again.
      pr = find_shape_property(p->shape, name, &index);
      slot = &p->properties[index];
    }
    if (!check_define_flags(pr->flags, flags)) {
      return refuse(ctx, flags, "property is not configurable");
    }
    uint32_t kind = pr->flags & property_kind_mask;
    // A lazy slot holds a realm and an opaque pointer instead of a value, so it must be realised
    // before the code below may treat it as data.
    if (kind == property_auto_init) {
      if (realize_autoinit(ctx, p, name, slot, pr) < 0) return -1;
      continue;
    }
    if (flags & (flag_has_value | flag_has_writable | flag_has_get | flag_has_set)) {
      if (flags & (flag_has_get | flag_has_set)) {
        JSObject* g = (flags & flag_has_get) ? callable_or_null(ctx, getter) : nullptr;
        JSObject* s = (flags & flag_has_set) ? callable_or_null(ctx, setter) : nullptr;
        if (kind != property_getset) {
          // The shape may be replaced by this call, so the entry is taken again by its index
          // before its flags change.
          if (prepare_shape_update(ctx, p) < 0) return -1;
          pr = &p->shape->properties()[index];
          // The slot is freed under its old flags, since they tell what it contains. Both halves
          // are then nulled, so that a half the request omits is absent and the releases below do
          // not meet stale data.
          free_property(ctx->rt, slot, pr->flags);
          pr->flags = (pr->flags & ~(property_kind_mask | property_writable | property_length)) | property_getset;
          slot->accessor.getter = nullptr;
          slot->accessor.setter = nullptr;
        } else if (!(pr->flags & property_configurable)) {
          // A fixed accessor accepts only the functions it already has; naming the same ones again
          // succeeds.
          if (((flags & flag_has_get) && g != slot->accessor.getter) ||
              ((flags & flag_has_set) && s != slot->accessor.setter)) {
            return refuse(ctx, flags, "property is not configurable");
          }
        }
        if (flags & flag_has_get) {
          // The new function is retained before the old one is released. If both are the same
          // object, the opposite order could drop its last reference.
          if (g) retain_value(object_value(g));
          if (slot->accessor.getter) release_value(ctx, object_value(slot->accessor.getter));
          slot->accessor.getter = g;
        }
        if (flags & flag_has_set) {
          if (s) retain_value(object_value(s));
          if (slot->accessor.setter) release_value(ctx, object_value(slot->accessor.setter));
          slot->accessor.setter = s;
        }
      } else {
        if (kind == property_getset) {
          if (prepare_shape_update(ctx, p) < 0) return -1;
          pr = &p->shape->properties()[index];
          free_property(ctx->rt, slot, pr->flags);
          // Writable is cleared too, so an accessor turned into data is read-only unless the
          // request says otherwise. Setting `kind` to normal sends it to the plain data branch
          // below.
          pr->flags &= ~(property_kind_mask | property_writable);
          slot->value = value_undefined;
          kind = property_normal;
        } else if (kind == property_normal && !(pr->flags & (property_configurable | property_writable))) {
          if (flags & flag_has_value) {
            // A read-only, non-configurable entry accepts only the value it holds. Returning early
            // is enough, because `check_define_flags` has already ruled out any change of the
            // other attributes.
            if (!same_value(ctx, value, slot->value)) return refuse(ctx, flags, "property is not configurable");
            return 1;
          }
        }
        if (pr->flags & property_length) {
          int result = 1;
          // The length is changed before writable is cleared, because `set_array_length` refuses
          // once the length is read-only. If a fixed element stops the truncation, the entry still
          // becomes read-only and the refusal is returned.
          if (converted_length) result = set_array_length(ctx, p, length_value, flags);
          if ((flags & flag_has_writable) && !(flags & property_writable)) {
            pr = find_shape_property(p->shape, name, &index);
            if (update_property_flags(ctx, p, index, pr->flags & ~property_writable) < 0) return -1;
          }
          return result;
        }
        if (kind == property_var_ref) {
          // A namespace's bindings stay writable: they are live variables.
          if (p->header.class_id == class_module_ns && (flags & flag_has_writable) &&
              !(flags & property_writable)) {
            return refuse(ctx, flags, "property is not configurable");
          }
          if (flags & flag_has_value) {
            if (p->header.class_id == class_module_ns) {
              // A namespace binding cannot be changed from outside, so defining it succeeds only
              // with the value it already has.
              if (!same_value(ctx, value, *slot->ref->slot)) return refuse(ctx, flags, "property is not configurable");
            } else {
              // Writes through the reference, so that closures sharing the variable see the new
              // value as well.
              replace_value(ctx, slot->ref->slot, retain_value(value));
            }
          }
          if ((flags & flag_has_writable) && !(flags & property_writable)) {
            // A read-only copy of the variable's current value.
            const script_value current = retain_value(*slot->ref->slot);
            if (prepare_shape_update(ctx, p) < 0) {
              release_value(ctx, current);
              return -1;
            }
            pr = &p->shape->properties()[index];
            free_var_ref(ctx->rt, slot->ref);
            pr->flags &= ~(property_kind_mask | property_writable);
            slot->value = current;
          }
        } else {
          if (flags & flag_has_value) replace_value(ctx, &slot->value, retain_value(value));
          // Writable changes only when the request names it; a request with just a value keeps the
          // current setting.
          if (flags & flag_has_writable) {
            const uint32_t writable = (flags & property_writable) ? uint32_t{property_writable} : 0u;
            if (update_property_flags(ctx, p, index, (pr->flags & ~property_writable) | writable) < 0) return -1;
            pr = &p->shape->properties()[index];
          }
        }
      }
    }
    // Collects the attributes the request names, and only those are overwritten. With
    // `flag_has_enumerable` alone and no enumerable bit, enumerable is cleared and configurable
    // stays as it was.
    uint32_t mask = 0;
    if (flags & flag_has_configurable) mask |= property_configurable;
    if (flags & flag_has_enumerable) mask |= property_enumerable;
    if (mask) {
      pr = &p->shape->properties()[index];
      if (update_property_flags(ctx, p, index, (pr->flags & ~mask) | (flags & mask)) < 0) return -1;
    }
    return 1;
  }

  // No own entry.
  if (p->header.flags & object_fast_array) {
    const uint32_t id = p->header.class_id;
    if (atom_is_int(name) && !is_typed_array_class(id)) {
      const uint32_t index = atom_to_uint32(name);
      if (index < p->u.array.count) {
        // A dense element counts as writable, enumerable and configurable. A request that clears
        // one of these or installs an accessor therefore needs a real shape entry; anything else
        // can be done in place.
        const bool plain = !(flags & (flag_has_get | flag_has_set)) &&
                           !((flags & flag_has_configurable) && !(flags & property_configurable)) &&
                           !((flags & flag_has_writable) && !(flags & property_writable)) &&
                           !((flags & flag_has_enumerable) && !(flags & property_enumerable));
        if (!plain) {
          if (convert_fast_array(ctx, p) < 0) return -1;
          // After the conversion the element is found in the shape, so this second call takes the
          // loop above and does not come back here.
          return define_property(ctx, object, name, value, getter, setter, flags);
        }
        if (flags & flag_has_value) replace_value(ctx, &p->u.array.values[index], retain_value(value));
        return 1;
      }
    } else if (is_typed_array_class(id)) {
      if (atom_is_int(name)) {
        if (atom_to_uint32(name) >= p->u.array.count) return refuse(ctx, flags, "out-of-bound index in typed array");
        // Typed array elements cannot be accessors and cannot lose an attribute. Omitted
        // attributes are accepted.
        if ((flags & (flag_has_get | flag_has_set)) ||
            ((flags & flag_has_configurable) && !(flags & property_configurable)) ||
            ((flags & flag_has_writable) && !(flags & property_writable)) ||
            ((flags & flag_has_enumerable) && !(flags & property_enumerable))) {
          return refuse(ctx, flags, "invalid descriptor flags");
        }
        if ((flags & flag_has_value) &&
            typed_array_set_element(ctx, p, atom_to_uint32(name), retain_value(value)) < 0)
          return -1;
        return 1;
      }
      // Catches numeric names that are not small integer atoms. Undefined means that the name is
      // not numeric and may become an ordinary property.
      const script_value number = atom_numeric_index(ctx, name);
      if (value_is_exception(number)) return -1;
      if (!value_is_undefined(number)) {
        double d = value_is_int(number) ? value_to_int32(number) : value_to_float64(number);
        release_value(ctx, number);
        // All numeric names reaching this point are refused, and only the message differs: "-0"
        // counts as negative through its sign bit, "1.5" and "NaN" as non integer, and a large
        // whole number as out of bounds.
        if (d < 0 || (d == 0 && std::signbit(d))) return refuse(ctx, flags, "negative index in typed array");
        if (std::isfinite(d) && d == std::trunc(d)) {
          return refuse(ctx, flags, "out-of-bound index in typed array");
        }
        return refuse(ctx, flags, "non integer index in typed array");
      }
    }
  }
  return create_property(ctx, p, name, value, getter, setter, flags);
}

// Names all four parts of a data descriptor, so attributes missing from `flags` are cleared on an
// existing entry instead of kept. With `flags` 0 the result is read-only, hidden from enumeration
// and fixed. The value is consumed on success and failure alike.
int define_property_value(JSContext* ctx, script_value object, atom name, script_value value, int flags) {
  const int result = define_property(ctx, object, name, value, value_undefined, value_undefined,
                                     flags | flag_has_value | flag_has_configurable | flag_has_writable |
                                         flag_has_enumerable);
  release_value(ctx, value);
  return result;
}

int define_property_value_named(JSContext* ctx, script_value object, const char* name, script_value value,
                                int flags) {
  const atom a = atom_from_cstring(ctx, name);
  if (!a) {
    // The value must be released here too, as callers hand it over whatever the outcome.
    release_value(ctx, value);
    return -1;
  }
  const int result = define_property_value(ctx, object, a, value, flags);
  release_atom(ctx, a);
  return result;
}

int define_property_value_index(JSContext* ctx, script_value object, uint32_t index, script_value value,
                                int flags) {
  // Small indexes map directly to integer atoms, which need no release. Larger ones go through a
  // number key.
  if (index <= atom_max_int) return define_property_value(ctx, object, atom_from_index(index), value, flags);
  return define_property_by_value(ctx, object, value_from_float64(index), value, flags);
}

// Consumes both the key and the value. The key can go as soon as the atom exists, since the atom
// carries its own reference.
int define_property_by_value(JSContext* ctx, script_value object, script_value key, script_value value,
                             int flags) {
  const atom a = value_to_atom(ctx, key);
  release_value(ctx, key);
  if (!a) {
    release_value(ctx, value);
    return -1;
  }
  const int result = define_property_value(ctx, object, a, value, flags);
  release_atom(ctx, a);
  return result;
}

// Forces all three attributes on, so `flags` only selects how a refusal is reported. Indexes
// outside the int32 range become doubles, which are exact up to 2^53.
int define_property_int64_flags(JSContext* ctx, script_value object, int64_t index, script_value value,
                                int flags) {
  const script_value key = index >= INT32_MIN && index <= INT32_MAX
                               ? value_from_int32(static_cast<int32_t>(index))
                               : value_from_float64(static_cast<double>(index));
  return define_property_by_value(ctx, object, key, value, flags | attribute_bits);
}

int define_property_int64(JSContext* ctx, script_value object, int64_t index, script_value value) {
  return define_property_int64_flags(ctx, object, index, value, flag_throw);
}

// Both halves are named even when one is undefined, so passing an undefined getter removes an
// existing one.
int define_property_getset(JSContext* ctx, script_value object, atom name, script_value getter,
                           script_value setter, int flags) {
  const int result = define_property(ctx, object, name, value_undefined, getter, setter,
                                     flags | flag_has_get | flag_has_set | flag_has_configurable |
                                         flag_has_enumerable);
  release_value(ctx, getter);
  release_value(ctx, setter);
  return result;
}

// Deleting an absent name, or from a value that is no object, counts as success. 0 means that the
// property exists but may not be removed.
int delete_property(JSContext* ctx, script_value object, atom name) {
  JSObject* p = object_or_null(object);
  if (!p) return 1;
  if (p->storage) {
    // Entries that have not been loaded yet must be fetched first, or the lookup below would miss
    // them. The object is then marked modified before the lookup, so even deleting an absent name
    // marks it.
    if (p->storage->state == storage_not_loaded) {
      p->storage->state = storage_loading_for_write;
      if (storage_fetch(ctx, p, object.high) < 0) return -1;
    }
    p->storage->state = storage_modified;
  }
  // Loops only after a dense array was converted, when the element can be found as a shape entry.
  for (;;) {
    int index;
    shape_property* pr = find_shape_property(p->shape, name, &index);
    if (pr) {
      if (!(pr->flags & property_configurable)) return 0;
      if (prepare_shape_update(ctx, p) < 0) return -1;
      JSShape* sh = p->shape;
      shape_property* entries = sh->properties();
      pr = &entries[index];
      // Unlink from the bucket chain.
      uint32_t h = sh->buckets()[name & sh->hash_mask];
      // Buckets and `hash_next` hold the entry index plus one, with 0 ending the chain: entry 4
      // appears as 5. If it heads the chain the bucket is redirected; otherwise the chain is
      // walked to its predecessor.
      if (h == static_cast<uint32_t>(index + 1)) {
        sh->buckets()[name & sh->hash_mask] = pr->hash_next;
      } else {
        while (h) {
          shape_property* prev = &entries[h - 1];
          if (prev->hash_next == static_cast<uint32_t>(index + 1)) {
            prev->hash_next = pr->hash_next;
            break;
          }
          h = prev->hash_next;
        }
      }
      // The entry stays in place as an unnamed gap, so the indexes of the entries after it, and
      // the chains built on them, remain valid.
      sh->deleted_count++;
      property_value* slot = &p->properties[index];
      free_property(ctx->rt, slot, pr->flags);
      release_atom(ctx, pr->name);
      pr->flags = 0;
      pr->name = atom_no_atom;
      pr->hash_next = 0;
      slot->value = value_undefined;
      // Gaps are squeezed out only when there are at least 8 and they make up half the entries or
      // more. With 8 gaps, 16 entries are compacted but 20 are not yet.
      if (sh->deleted_count >= 8 && sh->deleted_count * 2 >= sh->count) {
        if (compact_properties(ctx, p) < 0) return -1;
      }
      return 1;
    }
    if (!(p->header.flags & object_exotic)) return 1;
    if (p->header.flags & object_fast_array) {
      uint32_t index_value;
      if (atom_is_array_index(name, ctx, &index_value) && index_value < p->u.array.count) {
        const uint32_t id = p->header.class_id;
        if (id != class_array && id != class_arguments) return 0;  // typed arrays
        // Dropping the last element leaves no hole, so the count just shrinks. The length is
        // untouched: removing index 2 of a three-element array leaves count 2 and length 3.
        if (index_value == p->u.array.count - 1) {
          release_value(ctx, p->u.array.values[index_value]);
          p->u.array.count--;
          return 1;
        }
        // A gap in the middle cannot be expressed in the dense form, so the array is converted and
        // the lookup repeated.
        if (convert_fast_array(ctx, p) < 0) return -1;
        continue;
      }
      return 1;
    }
    const exotic_methods* em = exotic_of(ctx, p);
    if (em && em->delete_property) return em->delete_property(ctx, object, name);
    return 1;
  }
}

// Works on the object form of `v` and releases only that temporary. A refused deletion goes to
// `raise_type_error_if`, which gets the caller's flags.
int delete_property_value(JSContext* ctx, script_value v, atom name, int flags) {
  const script_value object = to_object(ctx, v);
  if (value_is_exception(object)) return -1;
  const int result = delete_property(ctx, object, name);
  release_value(ctx, object);
  if (result == 0) {
    return raise_type_error_if(ctx, flags, "could not delete property");
  }
  return result;
}

// Negative and large indexes have no integer atom and take the general conversion. A refusal
// raises, because `flag_throw` is passed on.
int delete_property_int64(JSContext* ctx, script_value v, int64_t index) {
  const atom a = index >= 0 && index <= atom_max_int ? atom_from_index(static_cast<uint32_t>(index))
                                                     : atom_from_int64(ctx, index);
  if (!a) return -1;
  const int result = delete_property_value(ctx, v, a, flag_throw);
  release_atom(ctx, a);
  return result;
}

// Arrays.

int expand_fast_array(JSContext* ctx, JSObject* p, uint32_t needed) {
  // The capacity is the element block's usable size, in whole elements.
  const uint32_t count = p->u.array.count;
  // Grows by half so that repeated appends stay cheap: count 8 with 9 needed gives 12. For tiny
  // arrays `needed` wins, as count 1 yields only 1 when 2 are needed.
  uint64_t capacity = static_cast<uint64_t>(count) * 3 / 2;
  if (capacity < needed) capacity = needed;
  size_t spare = 0;
  auto* values = static_cast<script_value*>(
      ctx_realloc_slack(ctx, p->u.array.values, sizeof(script_value) * capacity, &spare));
  if (!values) return -1;
  p->u.array.values = values;
  // Spare bytes from the allocator are counted as whole elements; 40 spare bytes with 16-byte
  // values would add 2. The fields are written only after success, so a failure leaves the array
  // as it was.
  p->u.array.capacity = static_cast<uint32_t>(capacity + spare / sizeof(script_value));
  return 0;
}

// Appends at the current count and consumes the value on each path. It does not test
// extensibility, so callers must do that, as `create_property` does.
int add_fast_array_element(JSContext* ctx, JSObject* p, script_value value, int flags) {
  const uint32_t index = p->u.array.count;
  if (p->header.class_id == class_array) {
    // The length may already exceed the count, as in an array of length 10 with no elements. Then
    // it stays and only the count grows.
    if (current_length(p) <= index) {
      if (!(p->shape->properties()[0].flags & property_writable)) {
        release_value(ctx, value);
        return raise_read_only_if(ctx, flags, atom_length);
      }
      store_length(p, index + 1);
    }
  }
  if (index >= p->u.array.capacity) {
    if (expand_fast_array(ctx, p, index + 1) < 0) {
      release_value(ctx, value);
      return -1;
    }
  }
  p->u.array.values[index] = value;
  p->u.array.count = index + 1;
  return 1;
}

// Moves the dense elements into shape entries named by their index, each with all attributes set.
// The checks and the allocation come before the first move, so when one of them fails the elements
// are still in the block.
int convert_fast_array(JSContext* ctx, JSObject* p) {
  const uint32_t count = p->u.array.count;
  if (prepare_shape_update(ctx, p) < 0) return -1;
  JSShape* sh = p->shape;
  if (static_cast<uint64_t>(sh->count) + count > INT32_MAX / 2) {
    raise_out_of_memory(ctx);
    return -1;
  }
  if (sh->count + static_cast<int>(count) > sh->capacity &&
      resize_properties(ctx, &p->shape, p, sh->count + static_cast<int>(count)) < 0) {
    return -1;
  }
  script_value* values = p->u.array.values;
  for (uint32_t i = 0; i < count; i++) {
    // Room was made above: adding cannot fail.
    property_value* slot = add_property(ctx, p, atom_from_index(i), attribute_bits);
    // The reference moves from the block to the slot without a retain. That is why only the block
    // is freed afterwards and not its elements.
    slot->value = values[i];
  }
  rt_free(ctx->rt, values);
  p->u.array.values = nullptr;
  p->u.array.count = 0;
  p->u.array.capacity = 0;
  // From here on, lookups and definitions go through the shape. The length slot has not been
  // touched.
  p->header.flags &= static_cast<uint8_t>(~object_fast_array);
  return 0;
}

// Consumes `value`. Truncation stops above the highest element that cannot be deleted, and the
// length is set to just past that element.
int set_array_length(JSContext* ctx, JSObject* p, script_value value, int flags) {
  uint32_t length;
  if (to_array_length_free(ctx, &length, value, false) < 0) return -1;
  // Tested after the conversion, so it sees the state of the length as any script run by the
  // conversion left it.
  if (!(p->shape->properties()[0].flags & property_writable)) return raise_read_only_if(ctx, flags, atom_length);
  if (p->header.flags & object_fast_array) {
    const uint32_t count = p->u.array.count;
    // Dense elements are all deletable, so the tail is simply released. A larger length allocates
    // nothing: setting 10 on three elements keeps count 3.
    if (length < count) {
      for (uint32_t i = length; i < count; i++) release_value(ctx, p->u.array.values[i]);
      p->u.array.count = length;
    }
    store_length(p, length);
    return 1;
  }
  const uint32_t old_length = current_length(p);
  uint32_t final_length = length;
  if (length < old_length) {
    JSShape* sh = p->shape;
    const uint32_t live = static_cast<uint32_t>(sh->count - sh->deleted_count);
    // Chooses the cheaper walk. Cutting a length of 1000000 to 0 with 5 live entries scans the
    // entries, while a densely filled array is deleted index by index from the end.
    if (live < old_length - length) {
      // Fewer properties than lengths to remove: scan the properties.
      for (int i = 0; i < sh->count; i++) {
        shape_property* pr = &sh->properties()[i];
        uint32_t index;
        // The first pass only finds the highest fixed element. Cutting length 10 to 2 with a fixed
        // element 5 gives a final length of 6, so the second pass deletes 6 to 9 and leaves 2 to 5
        // alone.
        if (pr->name && !(pr->flags & property_configurable) && atom_is_array_index(pr->name, ctx, &index) &&
            index >= final_length) {
          final_length = index + 1;
        }
      }
      for (int i = 0; i < p->shape->count; i++) {
        const atom name = p->shape->properties()[i].name;
        uint32_t index;
        if (name && atom_is_array_index(name, ctx, &index) && index >= final_length) {
          // The entry's own reference to the name is dropped by the deletion, so another one keeps
          // the atom alive during the call.
          const atom held = retain_atom(ctx, name);
          const int deleted = delete_property(ctx, object_value(p), held);
          release_atom(ctx, held);
          if (deleted < 0) return -1;
          if (p->shape->deleted_count == 0) i = -1;  // compacted: rescan
        }
      }
    } else {
      for (uint32_t i = old_length; i > length; i--) {
        const atom name = atom_from_uint32(ctx, i - 1);
        if (!name) return -1;
        const int deleted = delete_property(ctx, object_value(p), name);
        release_atom(ctx, name);
        if (deleted < 0) return -1;
        if (deleted == 0) {
          // `i` is one more than the index that would not go, so the length still covers that
          // element. This matches the result of the scanning branch.
          final_length = i;
          break;
        }
      }
    }
  }
  store_length(p, final_length);
  // The shortened length is already stored at this point; the refusal reports only that the
  // requested length was not reached.
  if (final_length > length) return refuse(ctx, flags, "not configurable");
  return 1;
}

// Lazily initialised properties.

int define_autoinit_property(JSContext* ctx, atom name, script_value object, autoinit_kind kind, void* opaque,
                             int flags) {
  // `object` must be an object without an entry for this name; a duplicate aborts the process.
  JSObject* p = value_object(object);
  if (find_shape_property(p->shape, name, nullptr)) {
    // A definition list may not repeat a key: a table error.
    std::fprintf(stderr, "vjs: lazily initialised property defined twice\n");
    std::abort();
  }
  property_value* slot = add_property(ctx, p, name, (flags & attribute_bits) | property_auto_init);
  if (!slot) return -1;
  // The kind is packed into the low two bits of the context pointer, which works because a context
  // is aligned to at least four bytes. The slot owns a reference to the realm until the value is
  // made.
  slot->lazy.realm_and_kind = reinterpret_cast<uintptr_t>(retain_context(ctx)) | static_cast<uintptr_t>(kind);
  slot->lazy.opaque = opaque;
  return 1;
}

namespace {

// Builds the default `prototype` object, whose `constructor` points back at the function and is
// not enumerable. Once stored, the two objects refer to each other and form a reference cycle.
script_value make_prototype_for(JSContext* ctx, JSObject* function) {
  const script_value proto = create_plain_object(ctx);
  if (value_is_exception(proto)) return proto;
  if (define_property_value(ctx, proto, atom_constructor, retain_value(object_value(function)),
                            property_writable | property_configurable) < 0) {
    release_value(ctx, proto);
    return value_exception;
  }
  return proto;
}

}  // namespace

// Computes the value of a lazy entry and stores it as ordinary data, keeping the entry's
// attributes. Returns 0 when done and -1 with an exception pending.
int realize_autoinit(JSContext* ctx, JSObject* p, atom name, property_value* slot, shape_property* entry) {
  // Kept as an index, since `entry` may no longer be valid after the shape update.
  int index = static_cast<int>(entry - p->shape->properties());
  (void)slot;
  if (prepare_shape_update(ctx, p) < 0) return -1;
  shape_property* pr = &p->shape->properties()[index];
  // Realm, kind and opaque pointer share the slot's storage with the value, so they are copied out
  // before it is overwritten.
  JSContext* realm = lazy_property_realm(p->properties[index]);
  const auto kind = static_cast<autoinit_kind>(p->properties[index].lazy.realm_and_kind & 3);
  void* opaque = p->properties[index].lazy.opaque;
  // The entry becomes a data property before the initialiser runs, so that a
  // failure leaves undefined behind and a re-entrant read sees no loop.
  pr->flags &= ~property_kind_mask;
  p->properties[index].value = value_undefined;
  script_value v;
  switch (kind) {
    case autoinit_prototype:
      v = make_prototype_for(realm, p);
      break;
    case autoinit_list_entry:
      v = realize_list_entry(realm, static_cast<const function_list_entry*>(opaque));
      break;
    default:
      v = realize_namespace_property(realm, opaque);
      break;
  }
  if (value_is_exception(v)) {
    // Put the entry back as it was, so that a later access makes the value
    // again: a failure (out of memory) must not leave undefined in place of a
    // built-in for good.
    property_value* current;
    shape_property* now = find_own_property(&current, p, name);
    // The lazy form is restored only if the entry is still the untouched undefined placeholder. If
    // the initialiser removed or redefined it, that newer state is kept.
    if (now && (now->flags & property_kind_mask) == property_normal && value_is_undefined(current->value) &&
        prepare_shape_update(ctx, p) == 0) {
      now = find_own_property(&current, p, name);
      now->flags |= property_auto_init;
      current->lazy.realm_and_kind = reinterpret_cast<uintptr_t>(realm) | static_cast<uintptr_t>(kind);
      current->lazy.opaque = opaque;
      return -1;  // the entry keeps the realm's reference
    }
    release_context(realm);
    return -1;
  }
  // Drops the reference that the lazy slot had held, as the slot now holds a value instead.
  release_context(realm);
  // The initialiser may have added properties: find the entry again.
  property_value* current;
  if (find_own_property(&current, p, name)) {
    replace_value(ctx, &current->value, v);
  } else {
    // The entry was deleted while the initialiser ran, so the value has no owner and is released.
    release_value(ctx, v);
  }
  return 0;
}

}  // namespace vjs
