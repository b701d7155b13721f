/*
 * Keeps top-level bindings in two objects: `let`, `const` and `class` names in the context's
 * global lexical object, `var` and function names on the global object. Reads and writes look in
 * the lexical object first, so its bindings shadow global properties, and a slot holding the
 * uninitialised marker is a binding in its dead zone. `check_global_define` only tests for
 * conflicts; the define functions do not repeat its checks, so it has to run before them. Private
 * names are symbols whose atoms serve as own-property keys, and a brand is one such symbol, stored
 * on a class's home object and stamped on its instances.
 */
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

// Global variable and lexical bindings of top-level code, and private class
// fields with class brands.
namespace vjs {

namespace {

constexpr int attribute_bits = property_configurable | property_writable | property_enumerable;

}  // namespace

// Returns 0 when the declaration may go ahead, or -1 with an error raised; it changes no binding.
int check_global_define(JSContext* ctx, atom name, int flags) {
  JSObject* global = value_object(ctx->global_object);
  property_value* slot;
  shape_property* pr = find_own_property(&slot, global, name);
  if (flags & declare_lexical) {
    // A lexical name may shadow a configurable global property but not a fixed one: after a
    // script's `var x`, defined without `declare_configurable`, a later `let x` is a
    // redeclaration.
    if (pr && !(pr->flags & property_configurable)) goto redeclaration;
  } else {
    if (!pr && !(global->header.flags & object_extensible)) goto cannot_define;
    // A function has to replace the value, so an existing fixed property must be a data property
    // that is both writable and enumerable. `function NaN() {}` fails because NaN is read-only,
    // while `var NaN` passes, as a plain `var` accepts any existing property.
    if (pr && (flags & declare_function) && !(pr->flags & property_configurable) &&
        ((pr->flags & property_kind_mask) == property_getset ||
         (pr->flags & (property_writable | property_enumerable)) != (property_writable | property_enumerable))) {
      goto cannot_define;
    }
  }
  // This holds for both kinds of declaration: neither `let x` nor `var x` may follow an existing
  // lexical `x`.
  if (find_own_property(&slot, value_object(ctx->global_lexical_object), name)) goto redeclaration;
  return 0;
redeclaration:
  raise_syntax_error_atom(ctx, name, "redeclaration of '%s'");
  return -1;
cannot_define:
  raise_type_error_atom(ctx, name, "cannot define variable '%s'");
  return -1;
}

int define_global_var(JSContext* ctx, atom name, int flags) {
  JSObject* target;
  uint32_t property_flags;
  script_value initial;
  if (flags & declare_lexical) {
    target = value_object(ctx->global_lexical_object);
    property_flags = property_configurable | property_enumerable | ((flags & declare_writable) ? uint32_t{property_writable} : 0u);
    // The marker puts the binding in its dead zone: reads and plain assignments raise an error
    // until `put_global_var` runs with `initialize`. Without `declare_writable` the slot is also
    // read-only, as for `const`.
    initial = value_uninitialized;
  } else {
    target = value_object(ctx->global_object);
    property_flags = property_writable | property_enumerable | ((flags & declare_configurable) ? uint32_t{property_configurable} : 0u);
    initial = value_undefined;
  }
  property_value* slot;
  // An existing binding keeps its value and flags, so a repeated `var x` does not reset x to
  // undefined. A target that cannot be extended is also passed over without an error.
  if (find_own_property(&slot, target, name) || !(target->header.flags & object_extensible)) return 0;
  slot = add_property(ctx, target, name, property_flags);
  if (!slot) return -1;
  slot->value = initial;
  return 0;
}

int define_global_function(JSContext* ctx, atom name, script_value function, int flags) {
  JSObject* global = value_object(ctx->global_object);
  property_value* slot;
  shape_property* pr = find_own_property(&slot, global, name);
  int define_flags = flag_has_value | flag_throw;
  // A new or configurable property gets a full set of attributes. For a fixed one only the value
  // is passed, since asking for other attributes would make the definition fail.
  if (!pr || (pr->flags & property_configurable)) {
    define_flags |= flag_has_configurable | flag_has_writable | flag_has_enumerable | property_writable |
                    property_enumerable | ((flags & declare_configurable) ? uint32_t{property_configurable} : 0u);
  }
  const int result =
      define_property(ctx, ctx->global_object, name, function, value_undefined, value_undefined, define_flags);
  return result < 0 ? -1 : 0;
}

// Returns a new reference or the exception marker. `throw_reference_error` matters only for a name
// missing from the lexical object; it is handed on to the global object's lookup.
script_value get_global_var(JSContext* ctx, atom name, bool throw_reference_error) {
  property_value* slot;
  if (find_own_property(&slot, value_object(ctx->global_lexical_object), name)) {
    if (value_is_uninitialized(slot->value)) return raise_uninitialized_error(ctx, name);
    return retain_value(slot->value);
  }
  return get_property_full(ctx, ctx->global_object, name, ctx->global_object, throw_reference_error);
}

// Resolves a name into an object and key for a later access. A name found nowhere still returns 0,
// with `*base` undefined and `*key` set, so the caller must test the base. On success the caller
// owns both values; on -1 both are undefined and there is nothing to release.
int get_global_var_ref(JSContext* ctx, atom name, script_value* base, script_value* key) {
  property_value* slot;
  shape_property* pr = find_own_property(&slot, value_object(ctx->global_lexical_object), name);
  *base = value_undefined;
  *key = value_undefined;
  if (pr) {
    if (value_is_uninitialized(slot->value)) {
      raise_uninitialized_error(ctx, name);
      return -1;
    }
    // A read-only binding is refused at this point, before the caller uses the reference at all.
    if (!(pr->flags & property_writable)) {
      raise_type_error_atom(ctx, name, "'%s' is read-only");
      return -1;
    }
    *base = retain_value(ctx->global_lexical_object);
  } else {
    const int present = has_property(ctx, ctx->global_object, name);
    if (present < 0) return -1;
    if (present) *base = retain_value(ctx->global_object);
  }
  *key = atom_to_value(ctx, name);
  if (value_is_exception(*key)) {
    release_value(ctx, *base);
    *base = value_undefined;
    *key = value_undefined;
    return -1;
  }
  return 0;
}

// A binding still in its dead zone counts as present, because only the slot's existence is tested.
// -1 means that the lookup on the global object failed.
int has_global_var(JSContext* ctx, atom name) {
  property_value* slot;
  if (find_own_property(&slot, value_object(ctx->global_lexical_object), name)) return 1;
  return has_property(ctx, ctx->global_object, name);
}

// Takes ownership of `value`, so the error paths of the lexical branch release it before they
// raise.
int put_global_var(JSContext* ctx, atom name, script_value value, bool initialize) {
  property_value* slot;
  shape_property* pr = find_own_property(&slot, value_object(ctx->global_lexical_object), name);
  if (pr) {
    // `initialize` skips both tests, which is how a `const` gets its first value: its slot is
    // uninitialised and read-only at that moment.
    if (!initialize) {
      if (value_is_uninitialized(slot->value)) {
        release_value(ctx, value);
        raise_uninitialized_error(ctx, name);
        return -1;
      }
      if (!(pr->flags & property_writable)) {
        release_value(ctx, value);
        raise_type_error_atom(ctx, name, "'%s' is read-only");
        return -1;
      }
    }
    replace_value(ctx, &slot->value, value);
    return 0;
  }
  int flags = flag_throw_strict;
  // In strict mode an assignment must not create a missing global; in sloppy mode `x = 1` may add
  // x to the global object.
  if (is_strict_mode(ctx)) flags |= flag_no_add;
  const int result = set_property_full(ctx, ctx->global_object, name, value, ctx->global_object, flags);
  return result < 0 ? -1 : 0;
}

// Private fields.

namespace {

// Checks the operands; the field's atom (borrowed) or 0 after an error.
atom private_field_atom(JSContext* ctx, script_value object, script_value name) {
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return atom_no_atom;
  }
  if (!value_is_symbol(name)) {
    raise_type_error(ctx, "not a symbol");
    return atom_no_atom;
  }
  // The key is the symbol's own atom and not its text, so `#x` of two classes are two different
  // keys on one object.
  return atom_index_of(ctx->rt, value_string(name));
}

}  // namespace

// Consumes `value` on success and on failure alike. Adding a field twice is an error, which
// happens when a constructor returns an object that already went through the same initialiser.
int define_private_field(JSContext* ctx, script_value object, script_value name, script_value value) {
  const atom a = private_field_atom(ctx, object, name);
  if (!a) {
    release_value(ctx, value);
    return -1;
  }
  JSObject* p = value_object(object);
  property_value* slot;
  if (find_own_property(&slot, p, a)) {
    release_value(ctx, value);
    raise_type_error_atom(ctx, a, "private class field '%s' already exists");
    return -1;
  }
  slot = add_property(ctx, p, a, attribute_bits);
  if (!slot) {
    release_value(ctx, value);
    return -1;
  }
  // The new slot takes over the caller's reference, so there is no retain here.
  slot->value = value;
  return 0;
}

// Only the object's own properties are searched. A private field is not inherited, and a missing
// one raises an error where an ordinary read would give undefined.
script_value get_private_field(JSContext* ctx, script_value object, script_value name) {
  const atom a = private_field_atom(ctx, object, name);
  if (!a) return value_exception;
  property_value* slot;
  if (!find_own_property(&slot, value_object(object), a)) {
    return raise_type_error_atom(ctx, a, "private class field '%s' does not exist");
  }
  return retain_value(slot->value);
}

// Consumes `value` in every case. The field must already exist: an assignment never creates it,
// unlike one to an ordinary property.
int set_private_field(JSContext* ctx, script_value object, script_value name, script_value value) {
  const atom a = private_field_atom(ctx, object, name);
  if (!a) {
    release_value(ctx, value);
    return -1;
  }
  property_value* slot;
  if (!find_own_property(&slot, value_object(object), a)) {
    release_value(ctx, value);
    raise_type_error_atom(ctx, a, "private class field '%s' does not exist");
    return -1;
  }
  replace_value(ctx, &slot->value, value);
  return 0;
}

// Marks `object` as carrying the private methods of the class behind `home_object`. The first call
// for a class creates its brand symbol and stores it on the home object; later calls reuse it, so
// all instances share one key.
int add_brand(JSContext* ctx, script_value object, script_value home_object) {
  if (!value_is_object(home_object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  JSObject* home = value_object(home_object);
  property_value* slot;
  script_value brand;
  if (find_own_property(&slot, home, atom_private_brand)) {
    brand = slot->value;
  } else {
    brand = new_private_symbol(ctx, atom_brand_name);
    if (value_is_exception(brand)) return -1;
    slot = add_property(ctx, home, atom_private_brand, attribute_bits);
    if (!slot) {
      release_value(ctx, brand);
      return -1;
    }
    // The home object now owns the symbol. From here `brand` is borrowed in both branches and must
    // not be released.
    slot->value = brand;
  }
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  const atom a = atom_index_of(ctx->rt, value_string(brand));
  if (find_own_property(&slot, value_object(object), a)) {
    // A constructor returning the same object twice installs the methods twice.
    raise_type_error_atom(ctx, atom_brand_name, "private class field '%s' already exists");
    return -1;
  }
  slot = add_property(ctx, value_object(object), a, attribute_bits);
  if (!slot) return -1;
  // The property's presence is the mark; `check_brand` and `has_private` test for the key and do
  // not read this value.
  slot->value = value_undefined;
  return 0;
}

namespace {

// The brand a private method's function checks for (borrowed) in `*out`:
// 1, 0 when its class has no brand yet, -1 (error raised) when the value is
// no method.
int find_brand(JSContext* ctx, script_value function, atom* out) {
  JSObject* f = object_or_null(function);
  // The brand is reached through the method's home object, so a function without one cannot be
  // checked.
  if (!f || !class_is_bytecode_function(f->header.class_id) || !f->u.function.home_object) {
    raise_not_an_object(ctx);
    return -1;
  }
  property_value* slot;
  if (!find_own_property(&slot, f->u.function.home_object, atom_private_brand) || !value_is_symbol(slot->value)) {
    return 0;
  }
  *out = atom_index_of(ctx->rt, value_string(slot->value));
  return 1;
}

}  // namespace

// Guards the use of a private method: 0 when `object` carries the brand of the method's class,
// otherwise -1 with an error raised.
int check_brand(JSContext* ctx, script_value object, script_value function) {
  atom a = atom_no_atom;
  const int found = find_brand(ctx, function, &a);
  if (found <= 0) {
    // For -1 `find_brand` has already raised its error; only the missing brand still needs one.
    if (found == 0) raise_type_error(ctx, "expecting <brand> private field");
    return -1;
  }
  if (!value_is_object(object)) {
    raise_not_an_object(ctx);
    return -1;
  }
  property_value* ignored;
  if (!find_own_property(&ignored, value_object(object), a)) {
    raise_type_error(ctx, "invalid brand on object");
    return -1;
  }
  return 0;
}

// Answers `#x in object` with 1 or 0, or -1 after an error. `binding` is the symbol for a field
// and the function for a private method, whose class brand is then looked up. Unlike
// `check_brand`, a missing brand on the object is a plain 0.
int has_private(JSContext* ctx, script_value object, script_value binding) {
  if (!value_is_object(object)) {
    raise_type_error(ctx, "the right operand of 'in' is not an object");
    return -1;
  }
  atom a = atom_no_atom;
  if (value_is_symbol(binding)) {
    a = atom_index_of(ctx->rt, value_string(binding));
  } else {
    // A class that has made no instance yet has no brand: nothing holds it.
    const int found = find_brand(ctx, binding, &a);
    if (found <= 0) return found;
  }
  property_value* ignored;
  return find_own_property(&ignored, value_object(object), a) ? 1 : 0;
}

}  // namespace vjs
