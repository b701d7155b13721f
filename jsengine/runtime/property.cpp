/*
 * Reads, writes, tests and lists object properties, and handles the prototype chain behind them. A
 * lookup tries an object's shape entries first, then its fast elements or its class's exotic
 * handlers, and then moves on to the prototype. Entries of the auto-init kind are realised on
 * first touch and looked up again. Getters hand the caller a new reference, while setters take
 * over the reference to the value they are given, also when they fail. Functions with an int
 * result answer 1 for yes or done, 0 for no, and -1 with an exception pending.
 */
#include "jsengine/runtime/property.h"

#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/sort.h"
#include "jsengine/runtime/storage_link.h"
#include "jsengine/runtime/string.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

// Gives the handler table of the object's class, or null when the class has none. The bounds test
// keeps an id at or above class_count from indexing past the class array.
const exotic_methods* exotic_of(JSContext* ctx, const JSObject* p) {
  const uint32_t id = p->header.class_id;
  if (id >= static_cast<uint32_t>(ctx->rt->class_count)) return nullptr;
  return ctx->rt->class_array[id].exotic;
}

// A range test, so it relies on the typed array class ids being contiguous, from
// class_uint8c_array to class_float16_array. A class id inserted between the two would count as a
// typed array here.
bool is_typed_array_class(uint32_t id) { return id >= class_uint8c_array && id <= class_float16_array; }
// Tells how a fast array's elements are stored. These two classes keep script values in
// u.array.values that can be retained directly; for other fast arrays the code goes through
// typed_array_get_element and typed_array_set_element.
bool has_element_values(uint32_t id) { return id == class_array || id == class_arguments; }

// Loads a storage-backed object before it is read; -1 on failure.
int load_if_needed(JSContext* ctx, JSObject* p) {
  // An object without storage, or one in a state other than storage_not_loaded, needs no fetch, so
  // the common case costs two tests.
  if (!p->storage || p->storage->state != storage_not_loaded) return 0;
  return storage_fetch(ctx, p, object_value(p).high) < 0 ? -1 : 0;
}

// Before a write or deletion: state 2 and loaded, then marked modified.
int load_for_write(JSContext* ctx, JSObject* p) {
  if (!p->storage) return 0;
  if (p->storage->state == storage_not_loaded) {
    // The state changes before the fetch, so storage_fetch runs with the object already in
    // storage_loading_for_write rather than storage_not_loaded.
    p->storage->state = storage_loading_for_write;
    if (storage_fetch(ctx, p, object_value(p).high) < 0) return -1;
  }
  // Reached both after a fetch and for an object that was loaded earlier, so a second write sets
  // the mark again without fetching.
  p->storage->state = storage_modified;
  return 0;
}

// An accessor that has just a setter has a null getter here and reads as undefined. The receiver
// becomes `this`, which may be a different object from the one holding the accessor.
script_value call_getter(JSContext* ctx, JSObject* getter, script_value receiver) {
  if (!getter) return value_undefined;
  return call_function(ctx, object_value(getter), receiver, 0, nullptr);
}

}  // namespace

// Releases the three values but leaves desc->flags as it was; write_met_property and
// set_property_generic read the flags after this call. Fields that don't apply must hold
// value_undefined, as get_own_property sets them.
void free_property_descriptor(JSContext* ctx, property_descriptor* desc) {
  release_value(ctx, desc->value);
  release_value(ctx, desc->getter);
  release_value(ctx, desc->setter);
}

// Releases each name and then the table itself, so it must not be used on a table whose names have
// been moved elsewhere. A null table is accepted and the length is then ignored.
void free_property_enum(JSContext* ctx, property_enum* table, uint32_t length) {
  if (!table) return;
  for (uint32_t i = 0; i < length; i++) release_atom(ctx, table[i].name);
  rt_free(ctx->rt, table);
}

// The shape's entries and p->properties run in parallel, so the index found in the shape also
// locates the value. *slot is written only on a hit. It points straight into p->properties, which
// is why callers look the name up again after realize_autoinit instead of keeping the old pointer.
shape_property* find_own_property(property_value** slot, JSObject* p, atom name) {
  int index;
  shape_property* pr = find_shape_property(p->shape, name, &index);
  if (pr) *slot = &p->properties[index];
  return pr;
}

// Maps a primitive to the class whose prototype serves its properties. Integers and doubles share
// class_number, so 1 and 1.5 find the same methods. The result 0 means no such class, as for null
// and undefined.
uint32_t primitive_class_id(script_value v) {
  switch (value_tag(v)) {
    case tag_int:
    case tag_float64:
      return class_number;
    case tag_bool:
      return class_boolean;
    case tag_string:
      return class_string;
    case tag_symbol:
      return class_symbol;
    case tag_big_int:
      return class_big_int;
    case tag_big_float:
      return class_big_float;
    case tag_big_decimal:
      return class_big_decimal;
    default:
      return 0;
  }
}

// Returns a borrowed pointer: the context keeps the reference, and get_prototype retains it before
// handing it out.
JSObject* primitive_prototype(JSContext* ctx, script_value v) {
  const uint32_t id = primitive_class_id(v);
  if (!id) return nullptr;
  return object_or_null(ctx->class_prototypes[id]);
}

// Walks the prototype chain in a loop, with `p` as the object being searched and `receiver` fixed
// throughout. If o inherits a getter from its prototype, the getter is found on the prototype but
// runs with o as `this`. The result is a new reference or value_exception.
script_value get_property_full(JSContext* ctx, script_value object, atom name, script_value receiver,
                               bool throw_reference_error) {
  JSObject* p;
  switch (value_tag(object)) {
    case tag_null:
      return raise_type_error_atom(ctx, name, "cannot read property '%s' of null");
    case tag_undefined:
      return raise_type_error_atom(ctx, name, "cannot read property '%s' of undefined");
    case tag_exception:
      return value_exception;
    case tag_object:
      p = value_object(object);
      break;
    case tag_string: {
      JSString* s = value_string(object);
      // Strings answer indexes and length themselves, without a wrapper object. For "abc", index 1
      // gives "b" and length gives 3, while index 5 falls through to the prototype lookup below.
      if (atom_is_int(name)) {
        const uint32_t index = atom_to_uint32(name);
        if (index < s->length) return string_from_char_code(ctx, s->unit_at(index));
      } else if (name == atom_length) {
        return value_from_int32(static_cast<int32_t>(s->length));
      }
      p = primitive_prototype(ctx, object);
      break;
    }
    default:
      p = primitive_prototype(ctx, object);
      break;
  }
  // A primitive without a prototype object has no chain to search, so the read ends as undefined
  // even when throw_reference_error is set.
  if (!p) return value_undefined;
  if (load_if_needed(ctx, p) < 0) return value_exception;

  for (;;) {
    property_value* slot;
    // Shape entries are tried before elements and exotic handlers, so a name stored in the shape
    // hides whatever the class's handlers would answer.
    if (shape_property* pr = find_own_property(&slot, p, name)) {
      switch (pr->flags & property_kind_mask) {
        case property_getset:
          return call_getter(ctx, slot->accessor.getter, receiver);
        case property_var_ref: {
          // The value lives in a variable outside the object, reached through the reference. A
          // variable not yet initialised raises an error rather than leaking the internal marker
          // to script.
          const script_value v = *slot->ref->slot;
          if (value_is_uninitialized(v)) return raise_uninitialized_error(ctx, name);
          return retain_value(v);
        }
        case property_auto_init:
          if (realize_autoinit(ctx, p, name, slot, pr) < 0) return value_exception;
          continue;  // look again in the same object
        default:
          return retain_value(slot->value);
      }
    }
    if (p->header.flags & object_exotic) {
      if (p->header.flags & object_fast_array) {
        const uint32_t id = p->header.class_id;
        if (atom_is_int(name)) {
          const uint32_t index = atom_to_uint32(name);
          if (index < p->u.array.count) {
            if (has_element_values(id)) return retain_value(p->u.array.values[index]);
            return typed_array_get_element(ctx, p, index);
          }
          // For typed arrays an out-of-range index ends the search. With 4 elements, index 9 reads
          // as undefined even if a prototype has a property named 9; an ordinary array goes on to
          // its prototype.
          if (is_typed_array_class(id)) return value_undefined;
        } else if (is_typed_array_class(id)) {
          // Names that aren't integer atoms can still be numeric for a typed array, and those end
          // the search as well. Other names, such as method names, go on to the prototype.
          const int numeric = atom_is_numeric_index(ctx, name);
          if (numeric < 0) return value_exception;
          if (numeric) return value_undefined;
        }
      } else if (const exotic_methods* em = exotic_of(ctx, p)) {
        if (em->get_property) {
          // The extra reference keeps the holder alive while its handler runs, since a handler
          // such as a proxy trap may run script that drops the last one.
          const script_value holder = retain_value(object_value(p));
          const script_value result = em->get_property(ctx, holder, name, receiver);
          release_value(ctx, holder);
          // The handler's answer is final, even undefined: this loop doesn't continue to the
          // prototype afterwards.
          return result;
        }
        if (em->get_own_property) {
          property_descriptor desc;
          const int found = em->get_own_property(ctx, &desc, object_value(p), name);
          if (found < 0) return value_exception;
          if (found) {
            // The descriptor's references belong to this function. The getter's is passed on to
            // call_function_free, and the other two are released here. A getter that isn't an
            // object means the accessor can't be read, which gives undefined.
            if (desc.flags & property_getset) {
              const script_value getter = desc.getter;
              release_value(ctx, desc.setter);
              release_value(ctx, desc.value);
              if (!value_is_object(getter)) return value_undefined;
              return call_function_free(ctx, getter, receiver, 0, nullptr);
            }
            release_value(ctx, desc.getter);
            release_value(ctx, desc.setter);
            // The reference held by desc.value moves to the caller, so it is neither retained nor
            // released.
            return desc.value;
          }
        }
      }
    }
    p = p->shape->proto;
    if (!p) {
      // The end of the chain was reached without a match; the flag decides whether that is an
      // error or undefined.
      if (throw_reference_error) return raise_not_defined(ctx, name);
      return value_undefined;
    }
  }
}

// Interns the name for one lookup and drops the atom afterwards. A null atom means that interning
// failed, and the exception is passed on.
script_value get_property_named(JSContext* ctx, script_value object, const char* name) {
  const atom a = atom_from_cstring(ctx, name);
  if (!a) return value_exception;
  const script_value result = get_property(ctx, object, a);
  release_atom(ctx, a);
  return result;
}

// Indexes up to atom_max_int fit in an atom directly, without interning a string. Larger ones go
// in as a double and are turned into a name by value_to_atom.
script_value get_property_index(JSContext* ctx, script_value object, uint32_t index) {
  if (index <= atom_max_int) return get_property(ctx, object, atom_from_index(index));
  return get_property_value(ctx, object, value_from_float64(index));
}

// Negative and very large indexes need an atom of their own, which is released after the lookup;
// -1 is such a case and is looked up as an ordinary name.
script_value get_property_int64(JSContext* ctx, script_value object, int64_t index) {
  if (index >= 0 && index <= atom_max_int) return get_property(ctx, object, atom_from_index(static_cast<uint32_t>(index)));
  const atom a = atom_from_int64(ctx, index);
  if (!a) return value_exception;
  const script_value result = get_property(ctx, object, a);
  release_atom(ctx, a);
  return result;
}

// Tells a hole apart from a stored undefined: 1 means present with *out owned by the caller, 0
// absent and -1 failed, with *out left undefined in the last two cases. Array methods that skip
// holes need this difference.
int try_get_property_int64(JSContext* ctx, script_value* out, script_value object, int64_t index) {
  *out = value_undefined;
  // Present elements of arrays and arguments objects are answered without an atom or a chain walk.
  // The sign test comes before the comparison with count, so a negative index can't pass as an
  // element.
  if (JSObject* p = object_or_null(object);
      p && (p->header.flags & object_fast_array) && has_element_values(p->header.class_id) && index >= 0 &&
      index < p->u.array.count) {
    *out = retain_value(p->u.array.values[index]);
    return 1;
  }
  atom a = index >= 0 && index <= atom_max_int ? atom_from_index(static_cast<uint32_t>(index))
                                               : atom_from_int64(ctx, index);
  if (!a) return -1;
  // Presence is tested just for objects. On a primitive the value is read directly and counts as
  // present, even if it comes out undefined.
  int present = 1;
  if (value_is_object(object)) present = has_property(ctx, object, a);
  if (present > 0) {
    const script_value v = get_property(ctx, object, a);
    if (value_is_exception(v)) {
      present = -1;
    } else {
      *out = v;
    }
  }
  release_atom(ctx, a);
  return present;
}

// Returns an atom the caller must release, or atom_no_atom with an exception pending. The key
// itself is only borrowed. Non-negative integers skip the string form: 7 becomes an index atom at
// once, while -1 takes the long way through to_property_key.
atom value_to_atom(JSContext* ctx, script_value key) {
  if (value_is_int(key) && value_to_int32(key) >= 0) return atom_from_index(static_cast<uint32_t>(value_to_int32(key)));
  if (value_is_symbol(key)) {
    JSString* s = value_string(key);
    // A symbol already is an atom, so its own index is found and retained; converting it to text
    // would lose its identity.
    return retain_atom(ctx, atom_index_of(ctx->rt, s));
  }
  // The extra retain pays for the reference that atom_from_string_value takes over, leaving the
  // caller's key intact.
  if (value_is_string(key)) return atom_from_string_value(ctx, retain_string(value_string(key)));
  // Converting an object key can run script and throw. The result is a string or a symbol, so the
  // recursive call below ends in one of the branches above.
  const script_value text = to_property_key(ctx, key);
  if (value_is_exception(text)) return atom_no_atom;
  const atom a = value_to_atom(ctx, text);
  release_value(ctx, text);
  return a;
}

// Consumes `key` but not `object`. The fast path returns without a release because an integer key
// holds no reference.
script_value get_property_value(JSContext* ctx, script_value object, script_value key) {
  if (JSObject* p = object_or_null(object); p && value_is_int(key) && (p->header.flags & object_fast_array)) {
    const int32_t index = value_to_int32(key);
    if (index >= 0 && static_cast<uint32_t>(index) < p->u.array.count) {
      if (has_element_values(p->header.class_id)) return retain_value(p->u.array.values[index]);
      return typed_array_get_element(ctx, p, static_cast<uint32_t>(index));
    }
  }
  // An index at or beyond count also lands here, because the prototype chain may still have it.
  // The key is released before the check so that the failure path doesn't leak it.
  const atom a = value_to_atom(ctx, key);
  release_value(ctx, key);
  if (!a) return value_exception;
  const script_value result = get_property(ctx, object, a);
  release_atom(ctx, a);
  return result;
}

// Answers for the whole chain, and gives 0 for a primitive rather than an error.
int has_property(JSContext* ctx, script_value object, atom name) {
  JSObject* p = object_or_null(object);
  if (!p) return 0;
  for (;;) {
    if (p->header.flags & object_exotic) {
      const exotic_methods* em = exotic_of(ctx, p);
      if (em && em->has_property) {
        const script_value holder = retain_value(object_value(p));
        const int answer = em->has_property(ctx, holder, name);
        release_value(ctx, holder);
        // A handler can settle the question for the rest of the chain or return exotic_continue to
        // have the normal own-property test run on this object.
        if (answer != exotic_continue) return answer;
      }
    }
    // The null descriptor asks for presence alone, so no value is retained. Any nonzero answer
    // ends the walk, which covers both found and failed.
    const int own = get_own_property(ctx, nullptr, p, name);
    if (own != 0) return own;
    if (is_typed_array_class(p->header.class_id)) {
      const int numeric = atom_is_numeric_index(ctx, name);
      // A typed array lacks a numeric name outside its range whatever its prototypes hold, so the
      // walk stops here with 0, or with -1 if the test itself failed.
      if (numeric != 0) return numeric < 0 ? -1 : 0;
    }
    p = p->shape->proto;
    if (!p) return 0;
  }
}

// Looks at `p` alone, never at its prototype. With a descriptor and the answer 1, the caller owns
// the references in it and must free them; on 0 or -1 from the shape and element paths there is
// nothing to free. `desc` may be null to test for presence.
int get_own_property(JSContext* ctx, property_descriptor* desc, JSObject* p, atom name) {
  if (load_if_needed(ctx, p) < 0) return -1;
  for (;;) {
    property_value* slot;
    shape_property* pr = find_own_property(&slot, p, name);
    if (!pr) break;
    const uint32_t kind = pr->flags & property_kind_mask;
    if (kind == property_auto_init) {
      if (realize_autoinit(ctx, p, name, slot, pr) < 0) return -1;
      // Realising the entry replaces its kind, so the lookup is repeated and the descriptor is
      // built from the finished property.
      continue;
    }
    if (kind == property_var_ref && value_is_uninitialized(*slot->ref->slot)) {
      raise_uninitialized_error(ctx, name);
      return -1;
    }
    if (desc) {
      desc->flags = pr->flags & (property_configurable | property_writable | property_enumerable);
      // All three fields are set first, so an accessor with just one half, or a data property,
      // leaves the others as undefined and the descriptor can be freed as a whole.
      desc->value = value_undefined;
      desc->getter = value_undefined;
      desc->setter = value_undefined;
      if (kind == property_getset) {
        desc->flags |= property_getset;
        if (slot->accessor.getter) desc->getter = retain_value(object_value(slot->accessor.getter));
        if (slot->accessor.setter) desc->setter = retain_value(object_value(slot->accessor.setter));
      } else if (kind == property_var_ref) {
        desc->value = retain_value(*slot->ref->slot);
      } else {
        desc->value = retain_value(slot->value);
      }
    }
    return 1;
  }
  if (!(p->header.flags & object_exotic)) return 0;
  if (p->header.flags & object_fast_array) {
    if (atom_is_int(name)) {
      const uint32_t index = atom_to_uint32(name);
      if (index < p->u.array.count) {
        if (desc) {
          // Fast elements carry no flags of their own: an element that exists is configurable,
          // writable and enumerable.
          desc->flags = property_configurable | property_writable | property_enumerable;
          desc->getter = value_undefined;
          desc->setter = value_undefined;
          if (has_element_values(p->header.class_id)) {
            desc->value = retain_value(p->u.array.values[index]);
          } else {
            desc->value = typed_array_get_element(ctx, p, index);
            if (value_is_exception(desc->value)) return -1;
          }
        }
        return 1;
      }
    }
    // Fast arrays are done at this point; the class's get_own_property handler is reached only by
    // exotic objects that aren't fast arrays.
    return 0;
  }
  const exotic_methods* em = exotic_of(ctx, p);
  if (em && em->get_own_property) return em->get_own_property(ctx, desc, object_value(p), name);
  return 0;
}

int get_own_property_value(JSContext* ctx, property_descriptor* desc, script_value object, atom name) {
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  return get_own_property(ctx, desc, value_object(object), name);
}

namespace {

// Translates an atom's kind into the matching filter bit, so callers can test it against the
// filter with a single AND. Kinds other than the two symbol kinds count as strings.
int kind_bit(atom_kind_result kind) {
  switch (kind) {
    case atom_kind_result::symbol:
      return keys_symbol;
    case atom_kind_result::private_symbol:
      return keys_private;
    default:
      return keys_string;
  }
}

// Compares instead of subtracting, because the difference of two 32-bit unsigned indexes doesn't
// fit in an int.
int compare_index_keys(const void* a, const void* b, void*) {
  const uint32_t x = atom_to_uint32(static_cast<const property_enum*>(a)->name);
  const uint32_t y = atom_to_uint32(static_cast<const property_enum*>(b)->name);
  return x < y ? -1 : x > y;
}

}  // namespace

// Works in two passes: count the keys of each group, allocate once, then place every key at its
// group's running position. The order is indexes ascending, then strings and symbols in shape
// order, then the class's own keys. On success the caller frees the table with free_property_enum;
// on failure it is null and the length 0.
int get_own_property_names(JSContext* ctx, property_enum** table, uint32_t* length, JSObject* p, int filter) {
  *table = nullptr;
  *length = 0;
  if (load_if_needed(ctx, p) < 0) return -1;
  JSShape* sh = p->shape;
  shape_property* entries = sh->properties();
  const bool check_enumerable = filter & (keys_enumerable_only | keys_report_enumerable);
  uint32_t index_count = 0, string_count = 0, symbol_count = 0;
  for (int i = 0; i < sh->count; i++) {
    const atom name = entries[i].name;
    // An entry without a name is an unused slot in the shape and is skipped in both passes.
    if (!name) continue;
    const atom_kind_result kind = atom_kind(ctx, name);
    if (!(filter & kind_bit(kind))) continue;
    if ((filter & keys_enumerable_only) && !(entries[i].flags & property_enumerable)) continue;
    // Asking about enumerability counts as touching the variable, so one not yet initialised
    // raises an error. A plain list of names doesn't raise it.
    if (check_enumerable && (entries[i].flags & property_kind_mask) == property_var_ref &&
        value_is_uninitialized(*p->properties[i].ref->slot)) {
      raise_uninitialized_error(ctx, name);
      return -1;
    }
    uint32_t ignored;
    if (kind == atom_kind_result::string && atom_is_array_index(name, ctx, &ignored)) {
      index_count++;
    } else if (kind == atom_kind_result::string) {
      string_count++;
    } else {
      symbol_count++;
    }
  }
  // Counts the shape's index keys alone, without the elements added below; it later decides
  // whether a sort is needed.
  const uint32_t shape_index_count = index_count;

  // Exotic keys: elements of fast arrays and String objects, or the class's
  // own list.
  uint32_t element_count = 0;
  property_enum* exotic_table = nullptr;
  uint32_t exotic_length = 0, exotic_count = 0;
  if (p->header.flags & object_exotic) {
    if (p->header.flags & object_fast_array) {
      if (filter & keys_string) element_count = p->u.array.count;
    } else if (p->header.class_id == class_string) {
      if (filter & keys_string) element_count = string_object_length(object_value(p));
    } else if (const exotic_methods* em = exotic_of(ctx, p); em && em->get_own_property_names) {
      if (em->get_own_property_names(ctx, &exotic_table, &exotic_length, object_value(p)) < 0) return -1;
      for (uint32_t i = 0; i < exotic_length; i++) {
        property_enum& e = exotic_table[i];
        const bool selected = filter & kind_bit(atom_kind(ctx, e.name));
        // Starts at 0 because the class may list a key for which get_own_property then answers
        // that it isn't there. Such a key is dropped under keys_enumerable_only and otherwise
        // stays, marked not enumerable.
        e.is_enumerable = 0;
        if (selected && check_enumerable) {
          property_descriptor desc;
          const int found = get_own_property(ctx, &desc, p, e.name);
          if (found < 0) {
            // The filter may already have cleared some names at this point, and the whole table is
            // given up, names included.
            free_property_enum(ctx, exotic_table, exotic_length);
            return -1;
          }
          if (found) {
            e.is_enumerable = (desc.flags & property_enumerable) != 0;
            free_property_descriptor(ctx, &desc);
          }
        }
        if (selected && (!(filter & keys_enumerable_only) || e.is_enumerable)) {
          exotic_count++;
        } else {
          // A rejected key gives up its reference and is marked with atom_no_atom, so the copying
          // loop can skip it without running the filter again.
          release_atom(ctx, e.name);
          e.name = atom_no_atom;
        }
      }
    }
  }

  const uint32_t total = index_count + element_count + string_count + symbol_count + exotic_count;
  // At least one entry is requested, so a null result means failure and not an empty list.
  auto* list = static_cast<property_enum*>(ctx_alloc(ctx, sizeof(property_enum) * (total ? total : 1)));
  if (!list) {
    free_property_enum(ctx, exotic_table, exotic_length);
    return -1;
  }
  uint32_t index_pos = 0;
  // Each group starts where the one before it ends. With 1 index in the shape, 3 elements, 2
  // strings and 1 symbol, indexes fill 0 to 3, strings start at 4, the symbol sits at 6 and exotic
  // keys begin at 7.
  uint32_t string_pos = index_count + element_count;
  uint32_t symbol_pos = string_pos + string_count;
  for (int i = 0; i < sh->count; i++) {
    const atom name = entries[i].name;
    if (!name) continue;
    const atom_kind_result kind = atom_kind(ctx, name);
    // These tests must match those of the counting pass. A key accepted here but not counted there
    // would run into the next group or past the end of the list.
    if (!(filter & kind_bit(kind))) continue;
    if ((filter & keys_enumerable_only) && !(entries[i].flags & property_enumerable)) continue;
    uint32_t ignored;
    uint32_t* pos = &symbol_pos;
    if (kind == atom_kind_result::string) pos = atom_is_array_index(name, ctx, &ignored) ? &index_pos : &string_pos;
    list[*pos].is_enumerable = (entries[i].flags & property_enumerable) != 0;
    list[*pos].name = retain_atom(ctx, name);
    (*pos)++;
  }
  for (uint32_t i = 0; i < element_count; i++) {
    list[index_pos].is_enumerable = 1;
    list[index_pos].name = atom_from_index(i);
    index_pos++;
  }
  // The fill has moved symbol_pos past the last symbol, which is exactly where the exotic keys
  // start.
  uint32_t exotic_pos = symbol_pos;
  for (uint32_t i = 0; i < exotic_length; i++) {
    if (exotic_table[i].name) list[exotic_pos++] = exotic_table[i];
  }
  // Only the table's memory is freed: the surviving names were moved into the list along with
  // their references, and the rejected ones were released earlier.
  if (exotic_table) rt_free(ctx->rt, exotic_table);
  // Elements alone are already in ascending order. With shape keys 7 and 5 beside elements 0 to 2,
  // the section reads 7, 5, 0, 1, 2 and is sorted to 0, 1, 2, 5, 7. Strings and symbols lie
  // outside the sorted range.
  if (shape_index_count > 0) sort(list, index_count + element_count, sizeof(property_enum), compare_index_keys, nullptr);
  *table = list;
  *length = total;
  return 0;
}

// Clears the outputs before raising, so a caller may free the table without checking which failure
// it met.
int list_own_property_keys(JSContext* ctx, property_enum** table, uint32_t* length, script_value object,
                           int filter) {
  if (!value_is_object(object)) {
    *table = nullptr;
    *length = 0;
    raise_not_an_object(ctx);
    return -1;
  }
  return get_own_property_names(ctx, table, length, value_object(object), filter);
}

// Consumes `value` on each path. The setter's return value is discarded; only an exception from it
// matters. Without a setter, the flags passed along decide how the refusal is reported.
int call_setter(JSContext* ctx, JSObject* setter, script_value receiver, script_value value, int flags) {
  if (!setter) {
    release_value(ctx, value);
    return raise_type_error_if(ctx, flags, "no setter for property");
  }
  const script_value result = call_function(ctx, object_value(setter), receiver, 1, &value);
  release_value(ctx, value);
  if (value_is_exception(result)) return -1;
  release_value(ctx, result);
  return 1;
}

namespace {

// Redefines the value of an existing writable property of the receiver;
// consumes `value` (define_property only copies it).
int redefine_value(JSContext* ctx, script_value receiver, atom name, script_value value, int flags) {
  // Only the value is marked as given, so the call names no change to the property's other
  // attributes.
  const int result = define_property(ctx, receiver, name, value, value_undefined, value_undefined,
                                     flag_has_value | (flags & (flag_throw | flag_throw_strict)));
  release_value(ctx, value);
  return result;
}

// A write handed to an exotic object's own set handler; consumes `value`.
int exotic_set(JSContext* ctx, const exotic_methods* em, JSObject* holder, atom name, script_value value,
               script_value receiver, int flags) {
  // The holder is kept alive for the length of the handler call. The handler borrows `value`, so
  // it is released here whatever the outcome.
  const script_value held = retain_value(object_value(holder));
  const int result = em->set_property(ctx, held, name, value, receiver, flags);
  release_value(ctx, held);
  release_value(ctx, value);
  return result;
}

// A write that met the property `desc` (freed here) on the prototype chain:
// an accessor calls its setter and a read-only property refuses, both
// consuming `value` and answering through *done. A writable data property
// leaves *done false and `value` to the caller.
int write_met_property(JSContext* ctx, property_descriptor* desc, atom name, script_value value,
                       script_value receiver, int flags, bool* done) {
  *done = true;
  if (desc->flags & property_getset) {
    JSObject* setter = object_or_null(desc->setter);
    // Retained before the descriptor is freed, because the descriptor may hold the last reference
    // to the setter. The matching release follows the call.
    if (setter) retain_value(desc->setter);
    free_property_descriptor(ctx, desc);
    const int result = call_setter(ctx, setter, receiver, value, flags);
    if (setter) release_value(ctx, object_value(setter));
    return result;
  }
  free_property_descriptor(ctx, desc);
  if (!(desc->flags & property_writable)) {
    release_value(ctx, value);
    return raise_read_only_if(ctx, flags, name);
  }
  *done = false;
  return 0;
}

}  // namespace

// Writes in three steps: the object's own shape entry, then the walk for elements, handlers and
// inherited properties that intercept or refuse, and last the creation of a new property. `value`
// is consumed throughout, by being stored, passed on or released, so callers must not touch it
// afterwards.
int set_property_full(JSContext* ctx, script_value object, atom name, script_value value, script_value receiver,
                      int flags) {
  JSObject* p = nullptr;
  JSObject* p1;
  switch (value_tag(object)) {
    case tag_object:
      p = value_object(object);
      if (load_for_write(ctx, p) < 0) {
        release_value(ctx, value);
        return -1;
      }
      // Another receiver (Reflect.set, super): a writable data property of
      // the target makes the write go to the receiver, not here.
      if (receiver != object) return set_property_generic(ctx, object, name, value, receiver, flags);
      // Own entry first.
      for (;;) {
        property_value* slot;
        shape_property* pr = find_own_property(&slot, p, name);
        if (!pr) break;
        const uint32_t kind = pr->flags & property_kind_mask;
        // One comparison picks out the common case. It holds when the writable bit is set while
        // the kind bits and the length bit are all clear, so accessors, variable references and an
        // array's length fall through to the tests below.
        if ((pr->flags & (property_writable | property_kind_mask | property_length)) == property_writable) {
          replace_value(ctx, &slot->value, value);
          return 1;
        }
        // An array's length can't simply be stored, since a change to it also affects the
        // elements; set_array_length takes over the value.
        if (pr->flags & property_length) {
          return set_array_length(ctx, p, value, flags);
        }
        if (kind == property_getset) return call_setter(ctx, slot->accessor.setter, receiver, value, flags);
        if (kind == property_var_ref) {
          // Leaves the loop with the entry still in the shape, which is what the check after the
          // loop recognises.
          if (p->header.class_id == class_module_ns) break;  // read-only
          replace_value(ctx, slot->ref->slot, value);
          return 1;
        }
        if (kind == property_auto_init) {
          if (realize_autoinit(ctx, p, name, slot, pr) < 0) {
            release_value(ctx, value);
            return -1;
          }
          continue;
        }
        // What remains is a plain data property that isn't writable.
        release_value(ctx, value);
        return raise_read_only_if(ctx, flags, name);
      }
      if (find_shape_property(p->shape, name, nullptr)) {
        // A module namespace's variable: read-only.
        release_value(ctx, value);
        return raise_read_only_if(ctx, flags, name);
      }
      p1 = p;
      break;
    case tag_null:
      release_value(ctx, value);
      raise_type_error_atom(ctx, name, "cannot set property '%s' of null");
      return -1;
    case tag_undefined:
      release_value(ctx, value);
      raise_type_error_atom(ctx, name, "cannot set property '%s' of undefined");
      return -1;
    case tag_exception:
      release_value(ctx, value);
      return -1;
    default:
      p1 = primitive_prototype(ctx, object);
      // Without a prototype the walk has no steps, and the checks after it settle the refusal.
      if (!p1) break;
      goto walk_from;  // primitives begin the walk at their prototype
  }

  // The walk: from O itself when it is exotic (its own elements), then along
  // the prototypes.
  for (; p1; p1 = p1->shape->proto) {
    // The shape of `p` was searched above, so for `p` itself only the exotic part below is needed.
    if (p1 != p) {
    walk_from:
      property_value* slot;
      shape_property* pr = find_own_property(&slot, p1, name);
      if (pr) {
        const uint32_t kind = pr->flags & property_kind_mask;
        // An inherited setter takes the write instead of a new property being created, and it runs
        // on the receiver.
        if (kind == property_getset) return call_setter(ctx, slot->accessor.setter, receiver, value, flags);
        if (kind == property_auto_init) {
          if (realize_autoinit(ctx, p1, name, slot, pr) < 0) {
            release_value(ctx, value);
            return -1;
          }
          // Look at the realised entry again.
          pr = find_own_property(&slot, p1, name);
        }
        // An inherited read-only property blocks the write too, even though the receiver has no
        // property of that name.
        if (pr && !(pr->flags & property_writable)) {
          release_value(ctx, value);
          return raise_read_only_if(ctx, flags, name);
        }
        // If the prototype has a writable x of 1, then o.x = 2 gives o its own x and leaves the
        // prototype's at 1.
        break;  // writable data: the new property goes on the receiver
      }
    }
    if (!(p1->header.flags & object_exotic)) continue;
    if (p1->header.flags & object_fast_array) {
      const uint32_t id = p1->header.class_id;
      if (atom_is_int(name)) {
        const uint32_t index = atom_to_uint32(name);
        if (index < p1->u.array.count) {
          if (p1 == p && has_element_values(id)) {
            replace_value(ctx, &p1->u.array.values[index], value);
            return 1;
          }
          // Only the array being written to is changed. An element met on a prototype counts as
          // writable data and ends the walk, so the receiver gets its own property.
          if (p1 == p) return typed_array_set_element(ctx, p1, index, value) < 0 ? -1 : 1;
          break;
        }
        // As with reads, a typed array anywhere on the chain stops a numeric name that is out of
        // its range from going further.
        if (is_typed_array_class(id)) goto typed_out_of_range;
      } else if (is_typed_array_class(id)) {
        const int numeric = atom_is_numeric_index(ctx, name);
        if (numeric < 0) {
          release_value(ctx, value);
          return -1;
        }
        if (numeric) goto typed_out_of_range;
      }
      continue;
    typed_out_of_range:
      // The value is still converted (ToBigInt for the 64-bit classes). A
      // conversion that grew the array's buffer over the index lets the
      // write land.
      if (p1 == p && atom_is_int(name)) {
        const uint32_t index = atom_to_uint32(name);
        if (typed_array_set_element(ctx, p1, index, value) < 0) return -1;
        // The count is read again because the conversion may have changed it. For index 5 in an
        // array of 4, the write succeeds if the count now exceeds 5, and otherwise the range error
        // below applies.
        if (index < p1->u.array.count) return 1;
      } else if (typed_array_convert_value(ctx, id, value) < 0) {
        return -1;
      }
      return raise_type_error_if(ctx, flags, "out-of-bound numeric index");
    }
    const exotic_methods* em = exotic_of(ctx, p1);
    if (!em) continue;
    // A set handler decides the whole write, including what happens further up the chain, so its
    // answer is returned directly.
    if (em->set_property) return exotic_set(ctx, em, p1, name, value, receiver, flags);
    if (em->get_own_property) {
      property_descriptor desc;
      const int found = em->get_own_property(ctx, &desc, object_value(p1), name);
      if (found < 0) {
        release_value(ctx, value);
        return -1;
      }
      if (found) {
        bool done;
        const int result = write_met_property(ctx, &desc, name, value, receiver, flags, &done);
        if (done) return result;
        // The object's own writable property belongs to its class's handlers, so the new value
        // goes through define_property rather than into a slot.
        if (p1 == p) return redefine_value(ctx, object_value(p), name, value, flags);
        break;
      }
    }
  }

  // Adding to the receiver.
  if (flags & flag_no_add) {
    release_value(ctx, value);
    raise_not_defined(ctx, name);
    return -1;
  }
  // The target was a primitive, and no setter or handler on its prototypes took the write; there
  // is no object to add to.
  if (!p) {
    release_value(ctx, value);
    return raise_type_error_if(ctx, flags, "not an object");
  }
  if (receiver != object) {
    return set_property_generic(ctx, object, name, value, receiver, flags);
  }
  if (!(p->header.flags & object_extensible)) {
    release_value(ctx, value);
    return raise_type_error_if(ctx, flags, "object is not extensible");
  }
  if (p->header.flags & object_exotic) {
    // Writing right behind the last element extends the array in its fast form: with 3 elements,
    // index 3 qualifies and index 4 doesn't.
    if (p->header.class_id == class_array && (p->header.flags & object_fast_array) && atom_is_int(name) &&
        atom_to_uint32(name) == p->u.array.count) {
      return add_fast_array_element(ctx, p, value, flags);
    }
    const int result = create_property(ctx, p, name, value, value_undefined, value_undefined,
                                       flags | flag_has_value | flag_has_configurable | flag_has_writable |
                                           flag_has_enumerable | property_configurable | property_writable |
                                           property_enumerable);
    // create_property leaves the caller's reference alone, so it is released here on success and
    // on failure.
    release_value(ctx, value);
    return result;
  }
  property_value* slot = add_property(ctx, p, name, property_configurable | property_writable | property_enumerable);
  if (!slot) {
    release_value(ctx, value);
    return -1;
  }
  // The new slot takes over the reference, hence no release on this path.
  slot->value = value;
  return 1;
}

// The plain form: the object is its own receiver, and refusals are reported under flag_throw.
int set_property(JSContext* ctx, script_value object, atom name, script_value value) {
  return set_property_full(ctx, object, name, value, object, flag_throw);
}

int set_property_named(JSContext* ctx, script_value object, const char* name, script_value value) {
  const atom a = atom_from_cstring(ctx, name);
  if (!a) {
    // The value is consumed even when the name can't be interned, which keeps the ownership rule
    // the same for callers.
    release_value(ctx, value);
    return -1;
  }
  const int result = set_property(ctx, object, a, value);
  release_atom(ctx, a);
  return result;
}

int set_property_index(JSContext* ctx, script_value object, uint32_t index, script_value value) {
  if (index <= atom_max_int) return set_property(ctx, object, atom_from_index(index), value);
  // Indexes above atom_max_int travel as a double key, which set_property_value turns into an atom
  // by the long way.
  return set_property_value(ctx, object, value_from_float64(index), value, flag_throw);
}

int set_property_index64(JSContext* ctx, script_value object, int64_t index, script_value value) {
  if (index >= 0 && index <= atom_max_int) {
    return set_property(ctx, object, atom_from_index(static_cast<uint32_t>(index)), value);
  }
  const atom a = atom_from_int64(ctx, index);
  if (!a) {
    release_value(ctx, value);
    return -1;
  }
  const int result = set_property(ctx, object, a, value);
  release_atom(ctx, a);
  return result;
}

// Tells whether an append may skip the walk in set_property_full. Elements of a fast array are
// writable data and can't intercept a write, and a plain object qualifies when its shape has no
// index keys. Any other prototype, such as a proxy or a typed array, sends the write down the full
// path.
bool prototypes_allow_append(JSObject* p) {
  for (JSObject* q = p->shape->proto; q; q = q->shape->proto) {
    if (q->header.class_id == class_array && (q->header.flags & object_fast_array)) continue;
    if (q->header.class_id == class_object && !q->shape->has_index && !(q->header.flags & object_exotic)) continue;
    return false;
  }
  return true;
}

// Consumes both `key` and `value`. Integer keys on fast arrays are handled without an atom: with 3
// elements, index 1 is overwritten and index 3 may be appended, while index 4 takes the full path.
int set_property_value(JSContext* ctx, script_value object, script_value key, script_value value, int flags) {
  if (JSObject* p = object_or_null(object); p && value_is_int(key) && (p->header.flags & object_fast_array)) {
    const int32_t index = value_to_int32(key);
    const uint32_t id = p->header.class_id;
    if (index >= 0 && has_element_values(id)) {
      if (static_cast<uint32_t>(index) < p->u.array.count) {
        replace_value(ctx, &p->u.array.values[index], value);
        return 1;
      }
      // An append needs an extensible array and a harmless chain. An arguments object is never
      // extended here, only overwritten.
      if (id == class_array && static_cast<uint32_t>(index) == p->u.array.count &&
          (p->header.flags & object_extensible) && prototypes_allow_append(p)) {
        return add_fast_array_element(ctx, p, value, flags);
      }
    } else if (index >= 0 && static_cast<uint32_t>(index) < p->u.array.count && is_typed_array_class(id)) {
      return typed_array_set_element(ctx, p, static_cast<uint32_t>(index), value) < 0 ? -1 : 1;
    }
  }
  const atom a = value_to_atom(ctx, key);
  release_value(ctx, key);
  if (!a) {
    release_value(ctx, value);
    return -1;
  }
  const int result = set_property_full(ctx, object, a, value, object, flags);
  release_atom(ctx, a);
  return result;
}

// The full form of a write, for a receiver that may differ from the target. The target's chain
// decides whether the write is allowed or intercepted; then the receiver is changed. Setting x on
// t with receiver r, where t.x is writable data, leaves t.x alone and gives r the value.
int set_property_generic(JSContext* ctx, script_value object, atom name, script_value value,
                         script_value receiver, int flags) {
  JSObject* p = object_or_null(object);
  if (!p) p = primitive_prototype(ctx, object);
  for (; p; p = p->shape->proto) {
    // The set handler is asked before get_own_property, so a proxy on the chain sees a set
    // operation and not a descriptor lookup.
    if (p->header.flags & object_exotic) {
      const exotic_methods* em = exotic_of(ctx, p);
      if (em && em->set_property) return exotic_set(ctx, em, p, name, value, receiver, flags);
    }
    property_descriptor desc;
    const int found = get_own_property(ctx, &desc, p, name);
    if (found < 0) {
      release_value(ctx, value);
      return -1;
    }
    if (!found) continue;
    bool done;
    const int result = write_met_property(ctx, &desc, name, value, receiver, flags, &done);
    if (done) return result;
    // Writable data was found, so prototypes further up no longer matter and the receiver comes
    // next.
    break;
  }
  JSObject* r = object_or_null(receiver);
  if (!r) {
    release_value(ctx, value);
    return raise_type_error_if(ctx, flags, "receiver is not an object");
  }
  property_descriptor desc;
  const int found = get_own_property(ctx, &desc, r, name);
  if (found < 0) {
    release_value(ctx, value);
    return -1;
  }
  // The receiver lacks the property, so it gets a new one that is writable, enumerable and
  // configurable, whatever attributes the target's property had.
  if (!found) {
    const int result = create_property(ctx, r, name, value, value_undefined, value_undefined,
                                       flags | flag_has_value | flag_has_configurable | flag_has_writable |
                                           flag_has_enumerable | property_configurable | property_writable |
                                           property_enumerable);
    release_value(ctx, value);
    return result;
  }
  // Only the flags are needed from here on, and they survive the freeing of the values.
  free_property_descriptor(ctx, &desc);
  // An accessor on the receiver isn't called: the target's chain has already settled that this is
  // a write of data.
  if (desc.flags & property_getset) {
    release_value(ctx, value);
    return raise_type_error_if(ctx, flags, "setter is forbidden");
  }
  // A module namespace is tested by class because its variables may be flagged writable and yet
  // must not be changed from outside.
  if (!(desc.flags & property_writable) || r->header.class_id == class_module_ns) {
    release_value(ctx, value);
    return raise_read_only_if(ctx, flags, name);
  }
  return redefine_value(ctx, receiver, name, value, flags);
}

// Returns a new reference, or null for the end of a chain and for values without a prototype.
// Proxies are tested first because their answer comes from proxy_get_prototype and not from their
// shape.
script_value get_prototype(JSContext* ctx, script_value v) {
  if (JSObject* p = object_or_null(v); p && p->header.class_id == class_proxy) return proxy_get_prototype(ctx, v);
  if (JSObject* p = object_or_null(v)) return p->shape->proto ? retain_value(object_value(p->shape->proto)) : value_null;
  JSObject* proto = primitive_prototype(ctx, v);
  return proto ? retain_value(object_value(proto)) : value_null;
}

script_value get_prototype_free(JSContext* ctx, script_value v) {
  const script_value result = get_prototype(ctx, v);
  release_value(ctx, v);
  return result;
}

// The flag selects between two behaviours. With it, primitives are accepted and left unchanged,
// and a refusal throws; without it, a non-object target is an error and a refusal returns 0.
// Object.setPrototypeOf and Reflect.setPrototypeOf differ in this way.
int set_prototype_internal(JSContext* ctx, bool throw_flag, script_value object, script_value proto) {
  if (throw_flag ? (value_is_null(object) || value_is_undefined(object)) : !value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  if (!value_is_object(proto) && !value_is_null(proto)) {
    raise_not_an_object(ctx);
    return -1;
  }
  if (!value_is_object(object)) return 1;  // primitives with the throw flag
  JSObject* p = value_object(object);
  if (p->header.class_id == class_proxy) return proxy_set_prototype(ctx, object, proto, throw_flag);
  JSObject* new_proto = object_or_null(proto);
  // Setting the prototype it already has succeeds, even on a non-extensible object, so this test
  // must come before the refusals below.
  if (p->shape->proto == new_proto) return 1;
  if (object == ctx->class_prototypes[class_object]) {
    // Object.prototype's prototype stays null: no chain may loop through it.
    if (throw_flag) {
      raise_type_error(ctx, "immutable prototype");
      return -1;
    }
    return 0;
  }
  if (!(p->header.flags & object_extensible)) {
    if (throw_flag) {
      raise_type_error(ctx, "object is not extensible");
      return -1;
    }
    return 0;
  }
  // Walks up from the new prototype looking for `p`. If b inherits from a, making b the prototype
  // of a visits b, then a, and is refused; accepting it would leave the chain loops in this code
  // without an end.
  for (JSObject* q = new_proto; q; q = q->shape->proto) {
    if (q == p) {
      if (throw_flag) {
        raise_type_error(ctx, "circular prototype chain");
        return -1;
      }
      return 0;
    }
    // A proxy's prototype is decided by its handler at the time of asking, so the check can't see
    // past it.
    if (q->header.class_id == class_proxy) break;
  }
  // The prototype is stored in the shape, so the shape is made ready for a change first. p->shape
  // is read anew afterwards instead of using an earlier pointer.
  if (prepare_shape_update(ctx, p) < 0) return -1;
  // The new prototype is retained before it is stored, and the old one is released last, when the
  // shape no longer points to it.
  if (new_proto) retain_value(proto);
  JSObject* old = p->shape->proto;
  p->shape->proto = new_proto;
  if (old) release_value(ctx, object_value(old));
  return 1;
}

int set_prototype(JSContext* ctx, script_value object, script_value proto) {
  return set_prototype_internal(ctx, true, object, proto);
}

// Primitives answer 0, and a proxy is asked through its own function because the flag on the proxy
// object isn't the answer.
int is_extensible(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (p && p->header.class_id == class_proxy) return proxy_is_extensible(ctx, v);
  return p && (p->header.flags & object_extensible) ? 1 : 0;
}

// Returns 0 when the object can't be closed, without raising an error itself; a primitive also
// gives 0.
int prevent_extensions(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (!p) return 0;
  if (p->header.class_id == class_proxy) return proxy_prevent_extensions(ctx, v);
  // A typed array whose length may change keeps its integer keys open.
  if (is_typed_array_class(p->header.class_id) && !typed_array_is_fixed_length(p)) return 0;
  p->header.flags &= static_cast<uint8_t>(~object_extensible);
  return 1;
}

// A Symbol.hasInstance method on the target takes precedence, and its result is reduced to a
// boolean. Only without one must the target be callable, and then the prototype chain decides. `v`
// may be any value, but a target that isn't an object is an error.
int instance_of(JSContext* ctx, script_value v, script_value target) {
  if (!value_is_object(target)) {
    raise_type_error(ctx, "invalid 'instanceof' right operand");
    return -1;
  }
  const script_value method = get_property(ctx, target, atom_symbol_has_instance);
  if (value_is_exception(method)) return -1;
  if (!value_is_undefined(method) && !value_is_null(method)) {
    script_value arg = v;
    // The call uses up the reference to `method`, so there is no separate release.
    const script_value result = call_function_free(ctx, method, target, 1, &arg);
    return to_boolean_free(ctx, result);
  }
  if (!is_callable(ctx, target)) {
    raise_type_error(ctx, "invalid 'instanceof' right operand");
    return -1;
  }
  return ordinary_instance_of(ctx, v, target);
}

int ordinary_instance_of(JSContext* ctx, script_value v, script_value target) {
  if (!is_callable(ctx, target)) return 0;
  JSObject* c = value_object(target);
  if (c->header.class_id == class_bound_function) {
    // A bound function stands for its target, and going back through instance_of lets the target's
    // own Symbol.hasInstance have its say.
    return instance_of(ctx, v, c->u.bound_function->target);
  }
  // Tested before the prototype is read, so a primitive gives 0 without running a getter on the
  // target.
  if (!value_is_object(v)) return 0;
  const script_value proto = get_property(ctx, target, atom_prototype);
  if (value_is_exception(proto)) return -1;
  if (!value_is_object(proto)) {
    release_value(ctx, proto);
    raise_type_error(ctx, "operand 'prototype' property is not an object");
    return -1;
  }
  JSObject* wanted = value_object(proto);
  int result = 0;
  script_value held = value_undefined;  // a prototype a proxy's trap gave
  // The loop steps to the prototype before it compares, so `v` itself never matches: F.prototype
  // is not an instance of F.
  for (JSObject* q = value_object(v);;) {
    if (q->header.class_id == class_proxy) {
      const script_value next = proxy_get_prototype(ctx, object_value(q));
      // The earlier `held` is released only after the next prototype has been fetched, because it
      // may be what keeps `q` alive during the call.
      release_value(ctx, held);
      held = next;
      // A proxy's handler can return a proxy each time and so make an endless chain; polling here
      // lets such a loop be interrupted. Ordinary links need no poll, as set_prototype_internal
      // refuses cycles among them.
      if (value_is_exception(next) || poll_interrupt(ctx) < 0) {
        result = -1;
        break;
      }
      q = object_or_null(next);
    } else {
      q = q->shape->proto;
    }
    if (!q) break;
    if (q == wanted) {
      result = 1;
      break;
    }
  }
  // Both the hit and the failure leave the loop by break, so the references are released in this
  // one place.
  release_value(ctx, held);
  release_value(ctx, proto);
  return result;
}

}  // namespace vjs
