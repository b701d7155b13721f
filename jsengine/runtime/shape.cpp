/*
 * Keeps the property layouts of objects, called shapes, and shares equal ones through a hash table
 * in the runtime. A shape holds the names and flags in order of addition, while each object holds
 * its values in an array with the same indexes. add_property first looks for a hashed shape that
 * already has the extra property, and otherwise extends the object's own shape, cloning it first
 * if it is shared. Changes other than adding go through prepare_shape_update, which gives the
 * object an unhashed shape of its own. Growing or compacting moves the shape record, so pointers
 * to it or its entries go stale.
 */
#include "jsengine/runtime/shape.h"

#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

namespace {

// Takes the top bits of the hash: with 4 bits, hash >> 28 gives a bucket from 0 to 15.
uint32_t shape_bucket(const JSRuntime* rt, uint32_t hash) { return hash >> (32 - rt->shape_hash_bits); }

// A block holds the buckets first, then the record, then the entries. The record's address
// therefore depends on the bucket count, and the block must be freed from block_start(), not from
// the record.
size_t shape_block_size(uint32_t bucket_count, int capacity) {
  return bucket_count * sizeof(uint32_t) + sizeof(JSShape) + static_cast<size_t>(capacity) * sizeof(shape_property);
}

}  // namespace

uint32_t shape_initial_hash(const JSObject* proto) {
  // Pointer hashes use the low 32 address bits.
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(proto));
  // Adding 1 keeps a null prototype from hashing to 0; it hashes to shape_hash_factor itself.
  return (address + 1) * shape_hash_factor;
}

int resize_shape_hash(JSRuntime* rt, int new_bits) {
  const int new_size = 1 << new_bits;
  // The new table is allocated before anything is touched, so on failure the old one stays in use.
  auto* table = static_cast<JSShape**>(rt_alloc_zeroed(rt, sizeof(JSShape*) * new_size));
  if (!table) return -1;
  for (int i = 0; i < rt->shape_hash_size; i++) {
    JSShape* sh = rt->shape_hash[i];
    while (sh) {
      JSShape* next = sh->shape_hash_next;
      // Shifts by new_bits directly, because shape_bucket would still use the old bit count until
      // the fields are updated below.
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

// The table takes no reference: a listed shape lives as long as its users do, and free_shape takes
// it out.
void shape_hash_insert(JSRuntime* rt, JSShape* sh) {
  const uint32_t bucket = shape_bucket(rt, sh->hash);
  sh->shape_hash_next = rt->shape_hash[bucket];
  rt->shape_hash[bucket] = sh;
  rt->shape_hash_count++;
}

// Finds the chain from sh->hash, so the hash must still be the one used at insertion; change it
// only while the shape is out of the table. A shape that is not found leaves the count alone.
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
  // Grows once more than half the buckets would be in use: with 16 buckets, the eighth shape still
  // fits (16 > 16 is false) and the ninth doubles the table to 32.
  if (2 * (rt->shape_hash_count + 1) > rt->shape_hash_size) {
    (void)resize_shape_hash(rt, rt->shape_hash_bits + 1);  // a full hash still works
  }
  const uint32_t bucket_count = initial_property_buckets;
  auto* block = static_cast<uint8_t*>(ctx_alloc(ctx, shape_block_size(bucket_count, capacity)));
  if (!block) return nullptr;
  std::memset(block, 0, bucket_count * sizeof(uint32_t));
  auto* sh = reinterpret_cast<JSShape*>(block + bucket_count * sizeof(uint32_t));
  sh->header.ref_count = 1;
  sh->header.flags = 0;
  sh->header.class_id = 0;
  add_gc_object(rt, &sh->header, gc_kind_shape);
  // The shape owns a reference to its prototype, given back in free_shape.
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
    // Different prototypes can share a hash, so the pointer is compared too. The match may have
    // any capacity, so the object's value array must be sized from the returned shape, not from
    // the 2 used below.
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
  // Must come before the block is freed, or a later lookup would walk through a dead record.
  if (sh->is_hashed) shape_hash_remove(rt, sh);
  if (sh->proto) release_value_rt(rt, object_value(sh->proto));
  shape_property* entries = sh->properties();
  for (int i = 0; i < sh->count; i++) release_atom_rt(rt, entries[i].name);
  remove_gc_object(&sh->header);
  rt_free(rt, sh->block_start());
}


// Bucket and chain values are entry index plus 1, with 0 as the end: a bucket holding 3 means
// entries[2]. The mask works because bucket counts are powers of two. The returned pointer is
// valid until the shape is reallocated.
shape_property* find_shape_property(JSShape* sh, atom name, int* index) {
  shape_property* entries = sh->properties();
  uint32_t h = sh->buckets()[name & sh->hash_mask];
  while (h) {
    shape_property* pr = &entries[h - 1];
    if (pr->name == name) {
      if (index) *index = static_cast<int>(h - 1);
      return pr;
    }
    h = pr->hash_next;
  }
  return nullptr;
}

namespace {

void rebuild_buckets(JSShape* sh) {
  uint32_t* buckets = sh->buckets();
  std::memset(buckets, 0, (sh->hash_mask + 1) * sizeof(uint32_t));
  shape_property* entries = sh->properties();
  for (int i = 0; i < sh->count; i++) {
    shape_property* pr = &entries[i];
    // Deleted entries have name 0 and keep their place, so that the indexes of later values do not
    // shift; they are left out of the chains.
    if (!pr->name) continue;
    const uint32_t b = pr->name & sh->hash_mask;
    pr->hash_next = buckets[b];
    buckets[b] = static_cast<uint32_t>(i + 1);
  }
}

// Reallocates a shape block to `bucket_count` buckets and `capacity` entries.
// The record moves: it leaves the collector list and the shape hash first and
// re-enters both at its new address.
JSShape* reallocate_shape(JSContext* ctx, JSShape* sh, uint32_t bucket_count, int capacity, bool copy_buckets) {
  JSRuntime* rt = ctx->rt;
  auto* block = static_cast<uint8_t*>(ctx_alloc(ctx, shape_block_size(bucket_count, capacity)));
  if (!block) return nullptr;
  auto* nsh = reinterpret_cast<JSShape*>(block + bucket_count * sizeof(uint32_t));
  const bool hashed = sh->is_hashed;
  if (hashed) shape_hash_remove(rt, sh);
  // Taken while the record is still linked, so that the copy can go back to the same place in the
  // list.
  list_head* prev = sh->header.link.prev;
  list_del(&sh->header.link);
  std::memcpy(nsh, sh, sizeof(JSShape) + static_cast<size_t>(sh->count) * sizeof(shape_property));
  list_add(&nsh->header.link, prev);
  nsh->capacity = capacity;
  nsh->hash_mask = bucket_count - 1;
  if (copy_buckets) {
    // Chains hold indexes rather than addresses, so they survive the move unchanged.
    std::memcpy(nsh->buckets(), sh->buckets(), bucket_count * sizeof(uint32_t));
  } else {
    rebuild_buckets(nsh);
  }
  rt_free(rt, sh->block_start());
  if (hashed) shape_hash_insert(rt, nsh);
  return nsh;
}

}  // namespace

// Returns an unhashed copy with one reference. The caller decides whether to enter it in the hash,
// as add_property does, or keep it private, as prepare_shape_update does.
JSShape* clone_shape(JSContext* ctx, JSShape* sh) {
  JSRuntime* rt = ctx->rt;
  const uint32_t bucket_count = sh->hash_mask + 1;
  const size_t size = shape_block_size(bucket_count, sh->capacity);
  auto* block = static_cast<uint8_t*>(ctx_alloc(ctx, size));
  if (!block) return nullptr;
  std::memcpy(block, sh->block_start(), size);
  auto* nsh = reinterpret_cast<JSShape*>(block + bucket_count * sizeof(uint32_t));
  nsh->header.ref_count = 1;
  add_gc_object(rt, &nsh->header, gc_kind_shape);
  nsh->is_hashed = 0;
  nsh->shape_hash_next = nullptr;
  if (nsh->proto) retain_value(object_value(nsh->proto));
  shape_property* entries = nsh->properties();
  // Both shapes will release their names when freed, so the copy needs references of its own.
  for (int i = 0; i < nsh->count; i++) retain_atom_rt(rt, entries[i].name);
  return nsh;
}

int resize_properties(JSContext* ctx, JSShape** slot, JSObject* object, int needed) {
  JSShape* sh = *slot;
  // Grows by half, but at least to what is needed: 2 becomes 3, 3 becomes 4, 4 becomes 6.
  int capacity = sh->capacity * 3 / 2;
  if (capacity < needed) capacity = needed;
  if (object) {
    // The values grow before the shape. If the shape then fails, the larger array stays on the
    // object and does no harm, as the capacity is read from the shape.
    auto* values = static_cast<property_value*>(
        ctx_realloc(ctx, object->properties, sizeof(property_value) * static_cast<size_t>(capacity)));
    if (!values) return -1;
    object->properties = values;
  }
  uint32_t bucket_count = sh->hash_mask + 1;
  while (bucket_count < static_cast<uint32_t>(capacity)) bucket_count *= 2;
  // The buckets stay valid when their count is unchanged; a new count needs
  // them rebuilt.
  JSShape* nsh = reallocate_shape(ctx, sh, bucket_count, capacity, bucket_count == sh->hash_mask + 1);
  if (!nsh) return -1;
  *slot = nsh;
  return 0;
}

// Drops deleted entries from shape and values together. The old shape is freed directly and is not
// taken out of the hash, so it must already be unhashed and owned by this object alone, as
// prepare_shape_update leaves it.
int compact_properties(JSContext* ctx, JSObject* object) {
  JSShape* sh = object->shape;
  int capacity = sh->count - sh->deleted_count;
  if (capacity < 2) capacity = 2;
  // Halves while the half still covers the capacity: 16 buckets with 5 live entries become 8,
  // since 4 would be too few.
  uint32_t bucket_count = sh->hash_mask + 1;
  while (bucket_count / 2 >= static_cast<uint32_t>(capacity)) bucket_count /= 2;
  // Both blocks are obtained before the object changes, so a failure leaves it as it was.
  auto* values = static_cast<property_value*>(ctx_alloc(ctx, sizeof(property_value) * static_cast<size_t>(capacity)));
  if (!values) return -1;
  auto* block = static_cast<uint8_t*>(ctx_alloc(ctx, shape_block_size(bucket_count, capacity)));
  if (!block) {
    rt_free(ctx->rt, values);
    return -1;
  }
  auto* nsh = reinterpret_cast<JSShape*>(block + bucket_count * sizeof(uint32_t));
  list_head* prev = sh->header.link.prev;
  list_del(&sh->header.link);
  std::memcpy(nsh, sh, sizeof(JSShape));
  list_add(&nsh->header.link, prev);
  nsh->hash_mask = bucket_count - 1;
  nsh->capacity = capacity;
  int j = 0;
  shape_property* from = sh->properties();
  shape_property* to = nsh->properties();
  for (int i = 0; i < sh->count; i++) {
    if (!from[i].name) continue;
    // The name's reference moves with the entry. Entries after a gap get lower indexes: with entry
    // 1 deleted, entry 2 becomes 1, so an index kept from before is wrong.
    to[j] = from[i];
    values[j] = object->properties[i];
    j++;
  }
  nsh->count = j;
  nsh->deleted_count = 0;
  rebuild_buckets(nsh);
  rt_free(ctx->rt, sh->block_start());
  rt_free(ctx->rt, object->properties);
  object->properties = values;
  object->shape = nsh;
  return 0;
}

// Changes the shape in place, so no other object may be using it. The caller must also know that
// the name is absent, as duplicates are not checked.
int add_shape_property(JSContext* ctx, JSShape** slot, JSObject* object, atom name, uint32_t flags) {
  JSRuntime* rt = ctx->rt;
  JSShape* sh = *slot;
  const bool hashed = sh->is_hashed;
  if (hashed) {
    shape_hash_remove(rt, sh);
    // Clearing the flag keeps the reallocation below from putting the shape back under its old
    // hash.
    sh->is_hashed = 0;
  }
  if (sh->count >= sh->capacity) {
    if (resize_properties(ctx, slot, object, sh->count + 1) < 0) {
      // The failed resize left the old record in place, so it can return to the table under its
      // unchanged hash.
      if (hashed) {
        sh->is_hashed = 1;
        shape_hash_insert(rt, sh);
      }
      return -1;
    }
    sh = *slot;
  }
  shape_property* pr = &sh->properties()[sh->count++];
  pr->flags = flags & 0x3F;
  pr->name = retain_atom_rt(rt, name);
  if (atom_is_int(name)) sh->has_index = 1;
  const uint32_t b = name & sh->hash_mask;
  pr->hash_next = sh->buckets()[b];
  // The count was already raised above, so it equals the new entry's index plus 1.
  sh->buckets()[b] = static_cast<uint32_t>(sh->count);
  if (hashed) {
    // The hash is built step by step from the previous one, so the same properties added in
    // another order normally lead to a different shape.
    sh->hash = shape_successor_hash(sh->hash, name, pr->flags);
    sh->is_hashed = 1;
    shape_hash_insert(rt, sh);
  }
  return 0;
}

// The result is not retained; the caller must do that before keeping it. The flags must already be
// cut to six bits, or they would never equal the stored ones.
JSShape* find_hashed_shape(JSRuntime* rt, JSShape* sh, atom name, uint32_t flags) {
  const uint32_t hash = shape_successor_hash(sh->hash, name, flags);
  for (JSShape* s = rt->shape_hash[shape_bucket(rt, hash)]; s; s = s->shape_hash_next) {
    if (s->hash != hash || s->proto != sh->proto || s->count != sh->count + 1) continue;
    shape_property* a = sh->properties();
    shape_property* b = s->properties();
    bool same = b[sh->count].name == name && b[sh->count].flags == flags;
    // Equal hashes do not prove equal layouts, so every earlier entry is compared as well.
    for (int i = 0; same && i < sh->count; i++) same = a[i].name == b[i].name && a[i].flags == b[i].flags;
    if (same) return s;
  }
  return nullptr;
}

int prepare_shape_update(JSContext* ctx, JSObject* object) {
  JSShape* sh = object->shape;
  // An unhashed shape cannot be found by other objects through the table, so it is taken as
  // private and changed as it is.
  if (!sh->is_hashed) return 0;
  if (sh->header.ref_count == 1) {
    shape_hash_remove(ctx->rt, sh);
    sh->is_hashed = 0;
    return 0;
  }
  JSShape* copy = clone_shape(ctx, sh);
  if (!copy) return -1;
  object->shape = copy;
  release_shape(ctx->rt, sh);
  return 0;
}

int update_property_flags(JSContext* ctx, JSObject* object, int index, uint32_t flags) {
  if (object->shape->properties()[index].flags == (flags & 0x3F)) return 0;
  if (prepare_shape_update(ctx, object) < 0) return -1;
  // Reads object->shape again because the call above may have replaced it with a clone; the index
  // stays valid, as a clone keeps the order.
  object->shape->properties()[index].flags = flags & 0x3F;
  return 0;
}

// Returns the new value slot without writing to it; the shape already counts it, so the caller
// must store a value. If two objects share an empty shape and the first adds x, it gets a hashed
// clone; when the second adds x with the same flags, it finds that clone and shares it.
property_value* add_property(JSContext* ctx, JSObject* object, atom name, uint32_t flags) {
  JSRuntime* rt = ctx->rt;
  JSShape* sh = object->shape;
  flags &= 0x3F;
  if (sh->is_hashed) {
    if (JSShape* next = find_hashed_shape(rt, sh, name, flags)) {
      // The value array must match the capacity of its shape, since later additions trust that
      // number to decide when to grow.
      if (next->capacity != sh->capacity) {
        auto* values = static_cast<property_value*>(
            ctx_realloc(ctx, object->properties, sizeof(property_value) * static_cast<size_t>(next->capacity)));
        if (!values) return nullptr;
        object->properties = values;
      }
      object->shape = retain_shape(next);
      release_shape(rt, sh);
      return &object->properties[next->count - 1];
    }
    if (sh->header.ref_count != 1) {
      JSShape* copy = clone_shape(ctx, sh);
      if (!copy) return nullptr;
      // The clone enters the table under the old hash; add_shape_property then takes it out and
      // files it under the successor hash, where other objects can find it.
      copy->is_hashed = 1;
      shape_hash_insert(rt, copy);
      object->shape = copy;
      release_shape(rt, sh);
    }
  }
  if (add_shape_property(ctx, &object->shape, object, name, flags) < 0) return nullptr;
  return &object->properties[object->shape->count - 1];
}

}  // namespace vjs
