#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"

// Array, tuples, the Array Iterator, and the storage binding of objects.
namespace vjs {

// A new array for a derived result, by the species of `source`.
script_value array_species_create(JSContext* ctx, script_value source, int64_t length);
// Moves `count` elements from `from` to `to` inside an array-like, walking
// up (direction 1) or down (-1); absent elements delete their target. 0 or -1.
[[nodiscard]] int copy_sub_array(JSContext* ctx, script_value object, int64_t to, int64_t from, int64_t count,
                                 int direction);
// magic & 3: 0 keys, 1 values, 2 entries; magic & 4: a String Iterator.
script_value create_array_iterator(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
// The Array Iterator and String Iterator step.
script_value array_iterator_next(JSContext* ctx, script_value this_value, int argc, script_value* argv, int* done,
                                 int magic);

// Array.fromAsync(items, mapper, thisArg): a promise of the Array.
script_value array_from_async(JSContext* ctx, script_value this_value, int argc, script_value* argv);

// Array.prototype's list, the constructor and its list, the unscopables and
// the Array Iterator prototype. 0 or -1.
[[nodiscard]] int add_array_builtins(JSContext* ctx);
[[nodiscard]] int add_array_iterator_prototype(JSContext* ctx);

// The iterator record of classes 45 and 46.
void free_array_iterator(JSRuntime* rt, script_value object);
void mark_array_iterator(JSRuntime* rt, script_value object, mark_func mark);

// Ties `object` to a storage record (`storage`, `key`) in `state` 1-4; state 0
// removes the tie. 1, or 0 when the link cannot be allocated.
int set_storage_binding(JSRuntime* rt, void* storage, JSObject* object, void* key, uint32_t state);
// The tie's state (0 without one) for objects of class Object or Array or of
// the storage layer's class `storage_class_id` (0 for none); fills the
// outputs, each optional.
uint32_t get_storage_binding(void** storage, void** key, JSObject* object, uint32_t storage_class_id = 0);

}  // namespace vjs
