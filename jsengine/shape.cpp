/*
 * Makes, shares and frees shapes, and keeps the runtime's hash of them. `initial_shape` looks a
 * prototype up in the hash and falls back to `new_shape`, which allocates the block, registers it
 * with the collector and inserts it. Shapes are reference counted; `release_shape` passes one
 * whose count runs out to `free_shape`, which undoes those steps. The hash does not count its
 * shapes, so a shape must leave it before its memory goes.
 */
#include "jsengine/shape.h"

#include <cstring>

#include "jsengine/allocator.h"
#include "jsengine/atom.h"
#include "jsengine/context.h"
#include "jsengine/object.h"
#include "jsengine/runtime.h"

namespace vjs {

namespace {

// The bucket is the top bits of the hash, so `shape_hash_bits` must be at least 1: a shift by 32
// is undefined.
uint32_t shape_bucket(const JSRuntime* rt, uint32_t hash) { return hash >> (32 - rt->shape_hash_bits); }

size_t shape_block_size(uint32_t bucket_count, int capacity) {
  return bucket_count * sizeof(uint32_t) + sizeof(JSShape) + static_cast<size_t>(capacity) * sizeof(shape_property);
}

}  // namespace

uint32_t shape_initial_hash(const JSObject* proto) {
  // Pointer hashes use the low 32 address bits.
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(proto));
  // Adding 1 keeps a null prototype from hashing to 0: it gives 0x9E370001, which is bucket 9 of
  // 16.
  return (address + 1) * shape_hash_factor;
}

int resize_shape_hash(JSRuntime* rt, int new_bits) {
  const int new_size = 1 << new_bits;
  auto* table = static_cast<JSShape**>(rt_alloc_zeroed(rt, sizeof(JSShape*) * new_size));
  // The old table is still in place here, so a failure leaves the hash usable.
  if (!table) return -1;
  for (int i = 0; i < rt->shape_hash_size; i++) {
    JSShape* sh = rt->shape_hash[i];
    while (sh) {
      JSShape* next = sh->shape_hash_next;
      const uint32_t bucket = sh->hash >> (32 - new_bits);
      sh->shape_hash_next = table[bucket];
      table[bucket] = sh;
      sh = next;
    }
  }
  rt_free(rt, rt->shape_hash);
  rt->shape_hash = table;
  rt->shape_hash_bits = new_bits;
  rt->shape_hash_size = new_size;
  return 0;
}

void shape_hash_insert(JSRuntime* rt, JSShape* sh) {
  const uint32_t bucket = shape_bucket(rt, sh->hash);
  sh->shape_hash_next = rt->shape_hash[bucket];
  rt->shape_hash[bucket] = sh;
  rt->shape_hash_count++;
}

void shape_hash_remove(JSRuntime* rt, JSShape* sh) {
  JSShape** link = &rt->shape_hash[shape_bucket(rt, sh->hash)];
  while (*link) {
    if (*link == sh) {
      *link = sh->shape_hash_next;
      rt->shape_hash_count--;
      return;
    }
    link = &(*link)->shape_hash_next;
  }
}

JSShape* new_shape(JSContext* ctx, JSObject* proto, int capacity) {
  JSRuntime* rt = ctx->rt;
  // Grows once the table would be more than half full: with 16 buckets, the ninth shape doubles it
  // to 32.
  if (2 * (rt->shape_hash_count + 1) > rt->shape_hash_size) {
    (void)resize_shape_hash(rt, rt->shape_hash_bits + 1);  // a full hash still works
  }
  const uint32_t bucket_count = initial_property_buckets;
  auto* block = static_cast<uint8_t*>(ctx_alloc(ctx, shape_block_size(bucket_count, capacity)));
  if (!block) return nullptr;
  // The property entries stay uninitialized; `count` 0 keeps them from being read.
  std::memset(block, 0, bucket_count * sizeof(uint32_t));
  auto* sh = reinterpret_cast<JSShape*>(block + bucket_count * sizeof(uint32_t));
  sh->header.ref_count = 1;
  sh->header.flags = 0;
  sh->header.class_id = 0;
  add_gc_object(rt, &sh->header, gc_kind_shape);
  if (proto) retain_value(object_value(proto));
  sh->proto = proto;
  sh->is_hashed = 1;
  sh->has_index = 0;
  sh->hash = shape_initial_hash(proto);
  sh->hash_mask = bucket_count - 1;
  sh->capacity = capacity;
  sh->count = 0;
  sh->deleted_count = 0;
  sh->shape_hash_next = nullptr;
  shape_hash_insert(rt, sh);
  return sh;
}

JSShape* initial_shape(JSContext* ctx, JSObject* proto) {
  JSRuntime* rt = ctx->rt;
  const uint32_t hash = shape_initial_hash(proto);
  for (JSShape* sh = rt->shape_hash[shape_bucket(rt, hash)]; sh; sh = sh->shape_hash_next) {
    // The prototype is compared too, since two addresses can share their low 32 bits.
    if (sh->hash == hash && sh->proto == proto && sh->count == 0) return retain_shape(sh);
  }
  return new_shape(ctx, proto, 2);
}

JSShape* retain_shape(JSShape* sh) {
  ++sh->header.ref_count;
  return sh;
}

void release_shape(JSRuntime* rt, JSShape* sh) {
  if (--sh->header.ref_count <= 0) free_shape(rt, sh);
}

void free_shape(JSRuntime* rt, JSShape* sh) {
  if (sh->is_hashed) shape_hash_remove(rt, sh);
  if (sh->proto) release_value_rt(rt, object_value(sh->proto));
  shape_property* entries = sh->properties();
  for (int i = 0; i < sh->count; i++) release_atom_rt(rt, entries[i].name);
  remove_gc_object(&sh->header);
  // The allocation starts at the buckets, ahead of the header.
  rt_free(rt, sh->block_start());
}

}  // namespace vjs
