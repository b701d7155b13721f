#pragma once

#include <cstdint>

#include "jsengine/forward.h"
#include "jsengine/gc.h"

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

int resize_shape_hash(JSRuntime* rt, int new_bits);
void shape_hash_insert(JSRuntime* rt, JSShape* sh);
void shape_hash_remove(JSRuntime* rt, JSShape* sh);

}  // namespace vjs
