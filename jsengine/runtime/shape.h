#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"

// Shapes: the key list, flags and prototype shared by objects built the same
// way. One block holds the property buckets (before the header), the header
// and the property entries (after it). Initial shapes are found again through
// the runtime's shape hash.
namespace vjs {

enum property_flags : uint32_t {
  property_configurable = 1u << 0,
  property_writable = 1u << 1,
  property_enumerable = 1u << 2,
  property_length = 1u << 3,
  property_kind_mask = 0x30,
  property_normal = 0x00,
  property_getset = 0x10,
  property_var_ref = 0x20,
  property_auto_init = 0x30,
};

struct shape_property {
  uint32_t hash_next : 26;  // 1-based number of the next property in the bucket
  uint32_t flags : 6;
  atom name;  // 0 for a deleted slot
};

struct JSShape {
  gc_header header;  // kind 2
  uint8_t is_hashed;
  uint8_t has_index;
  uint32_t hash;
  uint32_t hash_mask;  // bucket count - 1
  int32_t capacity;
  int32_t count;  // deleted slots included
  int32_t deleted_count;
  JSShape* shape_hash_next;
  JSObject* proto;  // counted, may be null

  uint32_t* buckets() { return reinterpret_cast<uint32_t*>(this) - (hash_mask + 1); }
  shape_property* properties() { return reinterpret_cast<shape_property*>(this + 1); }
  void* block_start() { return buckets(); }
};

constexpr uint32_t shape_hash_factor = 0x9E370001;
constexpr int initial_shape_hash_bits = 4;
constexpr int initial_property_buckets = 4;

// Hash of a shape with no property for prototype `proto` (low 32 address bits).
uint32_t shape_initial_hash(const JSObject* proto);

// A new hashed shape with no property; null after "out of memory".
JSShape* new_shape(JSContext* ctx, JSObject* proto, int capacity);
// The shared initial shape for `proto` (one more reference), made on demand.
JSShape* initial_shape(JSContext* ctx, JSObject* proto);
JSShape* retain_shape(JSShape* sh);
void release_shape(JSRuntime* rt, JSShape* sh);
// Frees a shape whose count reached zero.
void free_shape(JSRuntime* rt, JSShape* sh);

// Hash of the shape that adds (`name`, `flags`) to a shape of hash `hash`.
constexpr uint32_t shape_successor_hash(uint32_t hash, atom name, uint32_t flags) {
  return ((hash + name) * shape_hash_factor + flags) * shape_hash_factor;
}

// The entry for `name` (and its index in `*index`), or null.
shape_property* find_shape_property(JSShape* sh, atom name, int* index);

// An unhashed copy of `sh` with count 1, prototype and atoms retained; null
// after "out of memory".
JSShape* clone_shape(JSContext* ctx, JSShape* sh);
// Grows the shape in `*slot` (and the value array of `object`, may be null) to
// hold `needed` properties. -1 after "out of memory"; nothing changed then.
[[nodiscard]] int resize_properties(JSContext* ctx, JSShape** slot, JSObject* object, int needed);
// Drops the deleted entries of an object's own (unhashed) shape.
[[nodiscard]] int compact_properties(JSContext* ctx, JSObject* object);
// Appends an entry to the shape in `*slot`; -1 after "out of memory".
[[nodiscard]] int add_shape_property(JSContext* ctx, JSShape** slot, JSObject* object, atom name, uint32_t flags);
// The hashed successor of `sh` adding (`name`, `flags`), or null.
JSShape* find_hashed_shape(JSRuntime* rt, JSShape* sh, atom name, uint32_t flags);
// Makes the object's shape its own and unhashed before a flag change or a
// deletion. -1 after "out of memory".
[[nodiscard]] int prepare_shape_update(JSContext* ctx, JSObject* object);
// Sets the flags of entry `index` of the object's shape.
[[nodiscard]] int update_property_flags(JSContext* ctx, JSObject* object, int index, uint32_t flags);
// A new entry on `object`: the new value slot (uninitialised), or null after
// "out of memory" (the object keeps its shape).
property_value* add_property(JSContext* ctx, JSObject* object, atom name, uint32_t flags);

int resize_shape_hash(JSRuntime* rt, int new_bits);
void shape_hash_insert(JSRuntime* rt, JSShape* sh);
void shape_hash_remove(JSRuntime* rt, JSShape* sh);

}  // namespace vjs
