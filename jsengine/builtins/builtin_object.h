#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The Object constructor and prototype, and the object operations the other
// built-ins share (descriptor conversion, key lists, species lookup).
namespace vjs {

// A converted descriptor object: flags in the define-operation form (the
// has-bits say which parts were given) and new references to its parts.
struct converted_descriptor {
  int flags = 0;
  script_value value = value_undefined;
  script_value getter = value_undefined;
  script_value setter = value_undefined;
  void release(JSContext* ctx);
};

// Reads a descriptor object in the order configurable, writable, enumerable,
// value, get, set. 0, or -1 with nothing left held.
[[nodiscard]] int to_property_descriptor(JSContext* ctx, converted_descriptor* out, script_value descriptor);
// Converts and defines; `extra_flags` is or-ed in (flag_throw to raise).
// 1, 0 refused, -1 exception.
int define_property_from_descriptor(JSContext* ctx, script_value object, atom key, script_value descriptor,
                                    int extra_flags);
// Defines every own enumerable property of `properties` as a descriptor on
// `object`, one key at a time. 0 or -1.
[[nodiscard]] int define_properties(JSContext* ctx, script_value object, script_value properties);
// A descriptor object for an own-property record (consumes its values), or
// undefined for an absent property (`found` 0).
script_value descriptor_to_object(JSContext* ctx, property_descriptor* desc, int found);
// The constructor to use for derived objects: object.constructor[Symbol.species]
// or `default_constructor` (borrowed). A new reference.
script_value species_constructor(JSContext* ctx, script_value object, script_value default_constructor);

enum class key_list_kind { keys = 0, values = 1, entries = 2 };
// An array of own keys (selector: own_key_filter bits), their values or
// [key, value] pairs.
script_value own_keys_to_array(JSContext* ctx, script_value value, int selector, key_list_kind kind);

// Natives shared with Reflect (magic 1 is Reflect's form).
script_value object_get_prototype_of(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
script_value object_define_property(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
script_value object_get_own_property_descriptor(JSContext* ctx, script_value this_value, int argc,
                                                script_value* argv, int magic);
script_value object_is_extensible(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
script_value object_prevent_extensions(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                       int magic);
script_value object_to_string(JSContext* ctx, script_value this_value, int argc, script_value* argv);

// Object constructor as the global "Object" with its two lists. 0 or -1.
[[nodiscard]] int add_object_builtins(JSContext* ctx);

}  // namespace vjs
