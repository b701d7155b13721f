/*
 * Implements the script collections Map, Set, WeakMap and WeakSet, their iterators, Map.groupBy
 * and the Set algebra methods. One set of natives serves the four kinds: a small magic number
 * picks the class to check and the behaviour. Strong collections keep reference-counted records
 * both in an insertion-ordered list and in a hash table, so script may change a collection while
 * it is being walked. Weak collections hang their entries on the key objects and use no hashing.
 * install_map_classes supplies the finalizers and mark functions for the runtime, and
 * add_map_builtins builds the prototypes and constructors for a context.
 */
#include "jsengine/builtins/builtin_map.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/weak_record.h"

namespace vjs {

namespace {

// A record of a Map or Set. Deleted records that an iterator or forEach still
// holds stay listed, marked empty, until the last holder lets go.
struct map_record {
  // One reference belongs to the list while the record is live; each iterator standing on the
  // record and each walk visiting it adds one more.
  int ref_count;
  bool empty;
  list_head link;         // insertion order
  map_record* hash_next;  // bucket chain
  // Stored normalised and counted; set to undefined once the record is deleted.
  script_value key;
  // Counted as well; undefined throughout in a Set, where the key is the member.
  script_value value;
};

// The state of a collection (classes 39-42). Weak collections keep their
// records on the key objects (`weak_map_record`) and list them here.
struct map_state {
  bool is_weak;
  // Head of a circular list: of map_record in a strong collection, of weak_map_record in a weak
  // one, so is_weak must be tested before an element is converted.
  list_head records;
  uint32_t count;  // live records
  // Chains of live records only. The weak paths never look in here.
  map_record** buckets;
  // A power of two, because buckets are picked by masking a hash with bucket_count - 1.
  uint32_t bucket_count;
  // When count reaches this number, add_record grows the table.
  uint32_t threshold;
};

// Position of one keys, values or entries iterator. It holds the collection strongly and the
// record it returned last, so deleting that record does not lose its place.
struct map_iterator {
  script_value object;  // undefined once exhausted
  int kind;             // 0 keys, 1 values, 2 entries
  map_record* current;  // held, or null before the first step
};

// Bits of the magic number the natives receive. Added to class_map they give the class: 0 Map, 1
// Set, 2 WeakMap, 3 WeakSet.
constexpr int magic_set = 1;
constexpr int magic_weak = 2;

// Checks that `v` is exactly the kind of collection that `magic` names, so Map's methods refuse a
// Set. Null means an exception is pending, and callers return the exception marker.
map_state* state_of(JSContext* ctx, script_value v, int magic) {
  return static_cast<map_state*>(get_opaque_checked(ctx, v, class_map + magic));
}

// Turns -0.0 and 0.0 into the integer 0, since the language treats both zeros as one key and an
// integer and a double hash differently. Natives do this before any lookup or insertion.
script_value normalize_key(script_value key) {
  if (value_tag(key) == tag_float64 && value_to_float64(key) == 0) return value_from_int32(0);
  return key;
}

// find_record searches a single bucket, so keys that same_value_zero calls equal have to land in
// the same one. The final xor with a number per kind keeps, say, an integer and a boolean with
// like bits apart.
uint32_t hash_key(script_value key) {
  constexpr uint32_t factor = 3163;
  switch (value_tag(key)) {
    case tag_int: {
      const double d = value_to_int32(key) * 3163;
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      // Folds the upper half of the double into the lower before mixing, as small whole numbers
      // differ mainly in the upper bits and the bucket mask looks at the lowest.
      return ((static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32)) * factor) ^ 1;
    }
    case tag_float64: {
      const double d = value_to_float64(key);
      // NaN has many bit patterns but counts as one key, so all of them get one fixed hash.
      if (std::isnan(d)) return 0x1D280000u ^ 7;
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return ((static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32)) * factor) ^ 7;
    }
    case tag_bool:
      return key.low ^ 2;
    case tag_object:
      // Objects are equal only to themselves, so the address serves as the hash.
      return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value_ptr(key))) * factor) ^ tag_object;
    case tag_symbol:
      return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value_ptr(key))) * factor) ^ tag_symbol;
    case tag_string:
      // Hashes the contents, so two separate strings with the same text meet in one bucket.
      return string_hash(value_string(key), 0) ^ 11;
    default:
      // Remaining kinds, such as undefined and null, get one hash per tag. Sharing a bucket costs
      // time only, as find_record still compares the keys.
      return value_tag(key);
  }
}

// Returns the live record for a normalised key, or null. The result is borrowed: a caller that
// runs script while using it must take a reference first.
map_record* find_record(JSContext* ctx, map_state* s, script_value key) {
  if (s->bucket_count == 0) return nullptr;
  for (map_record* r = s->buckets[hash_key(key) & (s->bucket_count - 1)]; r; r = r->hash_next) {
    if (!r->empty && same_value_zero(ctx, r->key, key)) return r;
  }
  return nullptr;
}

// An entry of a WeakMap or WeakSet: hung weakly on its key, and listed in
// its collection's records.
struct weak_map_record {
  weak_record weak;  // the key's link; first, so that the two convert
  // Tells entries of different collections apart when they hang on the same key.
  map_state* map;
  list_head map_link;
  script_value value;  // counted
};

// Declared early because the callback for a freed key needs it.
void delete_weak(JSRuntime* rt, weak_map_record* record);

// The key is freed: the entry goes.
void weak_key_freed(JSRuntime* rt, weak_record* record) {
  delete_weak(rt, reinterpret_cast<weak_map_record*>(record));
}

// The weak record of `key` in this state, or null.
weak_map_record* find_weak_record(JSRuntime* rt, map_state* s, script_value key) {
  // Walks everything that refers weakly to the key, so the cost depends on how many weak holders
  // the key has and not on the size of the collection.
  for (weak_record* r = first_weak_record(rt, key); r; r = r->next_weak) {
    // The callback is compared first: only records carrying weak_key_freed are the head of a
    // weak_map_record, so the conversion is valid only after that test.
    if (r->target_freed == weak_key_freed && reinterpret_cast<weak_map_record*>(r)->map == s)
      return reinterpret_cast<weak_map_record*>(r);
  }
  return nullptr;
}

// Doubles the table, with 4 buckets as the first step up from 1. Thresholds are twice the size:
// the 4th record brings 4 buckets and threshold 8, the 8th brings 8 buckets and threshold 16.
void rehash(JSContext* ctx, map_state* s) {
  const uint32_t size = s->bucket_count <= 1 ? 4 : s->bucket_count * 2;
  auto* buckets = static_cast<map_record**>(ctx_alloc_zeroed(ctx, sizeof(map_record*) * size));
  if (!buckets) {
    // Growing is optional, so the out-of-memory error is dropped and the insertion still succeeds
    // with longer chains. The threshold stays as it was, so the next insertion tries again.
    release_value(ctx, take_exception(ctx));  // keep the old table
    return;
  }
  for (list_head* el = s->records.next; el != &s->records; el = el->next) {
    map_record* r = VJS_LIST_ENTRY(el, map_record, link);
    // A deleted record has lost its key and belongs to no bucket; it stays in the list just for
    // its holders.
    if (r->empty) continue;
    map_record** bucket = &buckets[hash_key(r->key) & (size - 1)];
    r->hash_next = *bucket;
    *bucket = r;
  }
  ctx_free(ctx, s->buckets);
  s->buckets = buckets;
  s->bucket_count = size;
  s->threshold = size * 2;
}

// Appends a live record without looking for a duplicate, so the caller must know that the key is
// absent, and must pass it normalised. Takes its own references to key and value. Returns 0, or -1
// when memory runs out, with nothing changed.
int add_record(JSContext* ctx, map_state* s, script_value key, script_value value) {
  auto* r = static_cast<map_record*>(ctx_alloc(ctx, sizeof(map_record)));
  if (!r) return -1;
  r->ref_count = 1;
  r->empty = false;
  r->key = retain_value(key);
  r->value = retain_value(value);
  list_add_tail(&r->link, &s->records);
  map_record** bucket = &s->buckets[hash_key(key) & (s->bucket_count - 1)];
  r->hash_next = *bucket;
  *bucket = r;
  // Grows after linking, so the rebuild, which walks the list, picks up the new record too.
  if (++s->count >= s->threshold) rehash(ctx, s);
  return 0;
}

// Key and value must already be released; just the link and the memory go here.
void free_record(JSRuntime* rt, map_record* r) {
  list_del(&r->link);
  rt_free(rt, r);
}

// The count can reach zero only after deletion has dropped the list's reference, so by then the
// record is empty.
void release_record(JSRuntime* rt, map_record* r) {
  if (--r->ref_count == 0) free_record(rt, r);
}

// Takes the record out of its bucket and drops its contents at once, but leaves it in the list
// while anyone holds it, so that a holder can still follow its link to the next record. A second
// deletion does nothing.
void delete_record(JSRuntime* rt, map_state* s, map_record* r) {
  if (r->empty) return;
  // The bucket is found by hashing the key again, so this has to happen before the key is
  // released.
  map_record** p = &s->buckets[hash_key(r->key) & (s->bucket_count - 1)];
  while (*p != r) p = &(*p)->hash_next;
  *p = r->hash_next;
  release_value_rt(rt, r->key);
  release_value_rt(rt, r->value);
  r->key = r->value = value_undefined;
  r->empty = true;
  s->count--;
  // Gives up the list's own reference. With no other holder the record is unlinked and freed here.
  release_record(rt, r);
}

// Ends a weak entry, whether its key was freed, script deleted it or the collection is going away.
// It leaves both the key's and the collection's list before the value is released, so whatever
// that release sets off no longer finds the entry. Weak collections keep no count to adjust.
void delete_weak(JSRuntime* rt, weak_map_record* record) {
  unlink_weak_record(rt, &record->weak);
  list_del(&record->map_link);
  release_value_rt(rt, record->value);
  rt_free(rt, record);
}

// Frees the state with its records. Iterators hold the collection strongly, yet when a garbage
// cycle is collected this may run before theirs, so records they still hold must outlive the list.
void map_finalizer(JSRuntime* rt, script_value object) {
  auto* s = static_cast<map_state*>(value_object(object)->u.opaque);
  if (!s) return;
  list_head* el = s->records.next;
  while (el != &s->records) {
    // Fetched first, as the current element may be freed below.
    list_head* next = el->next;
    if (s->is_weak) {
      delete_weak(rt, VJS_LIST_ENTRY(el, weak_map_record, map_link));
    } else {
      map_record* r = VJS_LIST_ENTRY(el, map_record, link);
      release_value_rt(rt, r->key);
      release_value_rt(rt, r->value);
      // Records an iterator still holds are freed by that iterator.
      r->key = r->value = value_undefined;
      if (r->empty || r->ref_count > 1) {
        list_del(&r->link);
        // Points the link at itself, so that the list_del in the iterator's finalizer touches no
        // freed list head. A live record held by one iterator goes from count 2 to 1 here, and the
        // iterator frees it at 0.
        init_list_head(&r->link);
        if (!r->empty) r->ref_count--;  // the list's own reference
        r->empty = true;
      } else {
        free_record(rt, r);
      }
    }
    el = next;
  }
  rt_free(rt, s->buckets);
  rt_free(rt, s);
}

// Reports the references the collection owns to the cycle collector. For a weak collection these
// are the values alone, because its keys are not counted.
void map_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* s = static_cast<map_state*>(value_object(object)->u.opaque);
  if (!s) return;
  for (list_head* el = s->records.next; el != &s->records; el = el->next) {
    if (s->is_weak) {
      gc_mark_value(rt, VJS_LIST_ENTRY(el, weak_map_record, map_link)->value, mark);
    } else {
      map_record* r = VJS_LIST_ENTRY(el, map_record, link);
      gc_mark_value(rt, r->key, mark);
      gc_mark_value(rt, r->value, mark);
    }
  }
}

// Drops the hold on the current record. If that was the last one, the record was already emptied
// by whoever deleted it, so just the link and the memory remain.
void map_iterator_finalizer(JSRuntime* rt, script_value object) {
  auto* it = static_cast<map_iterator*>(value_object(object)->u.opaque);
  if (!it) return;
  if (it->current) {
    // The collection may be gone: its finalizer left our record unlisted.
    if (--it->current->ref_count == 0) {
      list_del(&it->current->link);
      rt_free(rt, it->current);
    }
  }
  release_value_rt(rt, it->object);
  rt_free(rt, it);
}

// Reports the collection only. The key and value of the held record are owned by the record and
// get reported by map_mark, so reporting them here would count them twice.
void map_iterator_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* it = static_cast<map_iterator*>(value_object(object)->u.opaque);
  if (it) gc_mark_value(rt, it->object, mark);
}

// Natives.

script_value map_set(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  const script_value key = normalize_key(arg_at(argc, argv, 0));
  // A Set ignores a second argument and stores undefined.
  const script_value value = (magic & magic_set) ? value_undefined : arg_at(argc, argv, 1);
  if (s->is_weak) {
    if (!can_be_held_weakly(key)) {
      if (value_is_symbol(key)) return raise_type_error(ctx, "a symbol made by Symbol.for cannot be a weak key");
      return raise_not_an_object(ctx);
    }
    if (weak_map_record* r = find_weak_record(ctx->rt, s, key)) {
      replace_value(ctx, &r->value, retain_value(value));
    } else {
      auto* w = static_cast<weak_map_record*>(ctx_alloc(ctx, sizeof(weak_map_record)));
      if (!w) return value_exception;
      // Linking can fail, so it comes before the value is retained and the entry is listed; the
      // error path then has just the bare memory to free.
      if (link_weak_record(ctx, &w->weak, key, weak_key_freed) < 0) {
        ctx_free(ctx, w);
        return value_exception;
      }
      w->map = s;
      w->value = retain_value(value);
      list_add_tail(&w->map_link, &s->records);
    }
    return retain_value(this_value);
  }
  if (map_record* r = find_record(ctx, s, key)) {
    // An existing key keeps its place in the order; only its value changes.
    replace_value(ctx, &r->value, retain_value(value));
  } else if (add_record(ctx, s, key, value) < 0) {
    return value_exception;
  }
  return retain_value(this_value);
}

script_value map_get(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  const script_value key = normalize_key(arg_at(argc, argv, 0));
  if (s->is_weak) {
    // A key that can't be held weakly can't have been stored, so the answer is undefined and not
    // an error, unlike in map_set.
    if (!can_be_held_weakly(key)) return value_undefined;
    weak_map_record* r = find_weak_record(ctx->rt, s, key);
    return r ? retain_value(r->value) : value_undefined;
  }
  map_record* r = find_record(ctx, s, key);
  return r ? retain_value(r->value) : value_undefined;
}

script_value map_has(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  const script_value key = normalize_key(arg_at(argc, argv, 0));
  if (s->is_weak) return value_from_bool(can_be_held_weakly(key) && find_weak_record(ctx->rt, s, key));
  return value_from_bool(find_record(ctx, s, key) != nullptr);
}

// Answers true if an entry was removed. An iterator standing on the record carries on, since
// delete_record keeps held records listed.
script_value map_delete(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  const script_value key = normalize_key(arg_at(argc, argv, 0));
  if (s->is_weak) {
    if (!can_be_held_weakly(key)) return value_false;
    weak_map_record* r = find_weak_record(ctx->rt, s, key);
    if (!r) return value_false;
    delete_weak(ctx->rt, r);
    return value_true;
  }
  map_record* r = find_record(ctx, s, key);
  if (!r) return value_false;
  delete_record(ctx->rt, s, r);
  return value_true;
}

// Deletes record by record, because iterators may hold some of them. Installed for Map and Set
// only: it reads each list element as a map_record. The bucket array keeps its size.
script_value map_clear(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  list_head* el = s->records.next;
  while (el != &s->records) {
    map_record* r = VJS_LIST_ENTRY(el, map_record, link);
    // Hold the record so that the next link stays valid while it goes.
    r->ref_count++;
    delete_record(ctx->rt, s, r);
    // The link is read before the hold is dropped, since dropping it may free the record.
    el = el->next;
    release_record(ctx->rt, r);
  }
  return value_undefined;
}

// Deleted records that are still listed are not counted.
script_value map_size(JSContext* ctx, script_value this_value, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  return value_from_int64(s->count);
}

// Walks the live records of `s` in order, new ones included, calling
// `visit`(key, value) with the record, its key and its value held, so that
// `visit` may change the collection. Stops at the first result other than 0
// and returns it.
template <typename Visit>
int walk_records(JSRuntime* rt, map_state* s, Visit visit) {
  list_head* el = s->records.next;
  while (el != &s->records) {
    map_record* r = VJS_LIST_ENTRY(el, map_record, link);
    // A record deleted earlier but still held by someone else; it is passed over.
    if (r->empty) {
      el = el->next;
      continue;
    }
    r->ref_count++;
    // Held separately from the record, because deleting the record during the visit releases the
    // record's own key and value.
    const script_value key = retain_value(r->key);
    const script_value value = retain_value(r->value);
    const int status = visit(key, value);
    release_value_rt(rt, key);
    release_value_rt(rt, value);
    // Read only after the visit, so records that the visit appended are reached, and before the
    // release, which may free this record.
    el = el->next;
    release_record(rt, r);
    if (status != 0) return status;
  }
  return 0;
}

// Calls the callback with value, key and collection, giving a Set's member twice. A throwing
// callback turns into -1, which stops the walk and leaves its exception pending.
script_value map_for_each(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  map_state* s = state_of(ctx, this_value, magic);
  if (!s) return value_exception;
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const int status = walk_records(ctx->rt, s, [&](script_value key, script_value value) {
    script_value call_args[3] = {(magic & magic_set) ? key : value, key, this_value};
    return release_and_test_exception(ctx, call_function(ctx, callback, arg_at(argc, argv, 1), 3, call_args)) ? -1 : 0;
  });
  return status < 0 ? value_exception : value_undefined;
}

// Unpacks the number made by iterator_magic. Set entries, for example, come as 9: 9 & 1 is 1 for
// Set and 9 >> 2 is 2 for entries.
script_value create_map_iterator(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  const int collection = magic & 1;
  const int kind = magic >> 2;
  if (!state_of(ctx, this_value, collection)) return value_exception;
  const script_value iterator = create_object_of_class(ctx, class_map_iterator + collection);
  if (value_is_exception(iterator)) return iterator;
  auto* it = static_cast<map_iterator*>(ctx_alloc(ctx, sizeof(map_iterator)));
  if (!it) {
    release_value(ctx, iterator);
    return value_exception;
  }
  // Keeps the collection alive until the iterator is exhausted or freed.
  it->object = retain_value(this_value);
  it->kind = kind;
  it->current = nullptr;
  set_opaque(iterator, it);
  return iterator;
}

// Moves from the held record to the next live one and holds that instead. The result is the bare
// value, with `done` reported separately.
script_value map_iterator_next(JSContext* ctx, script_value this_value, int, script_value*, int* done, int magic) {
  auto* it = static_cast<map_iterator*>(get_opaque_checked(ctx, this_value, class_map_iterator + magic));
  if (!it) return value_exception;
  *done = 1;
  // Once it has reached the end an iterator stays finished, even if records are added later.
  if (value_is_undefined(it->object)) return value_undefined;
  auto* s = static_cast<map_state*>(value_object(it->object)->u.opaque);
  // The next link is taken before the old record is let go, as that may free it. The link is good
  // even if the record was deleted in the meantime.
  list_head* el = it->current ? it->current->link.next : s->records.next;
  if (it->current) release_record(ctx->rt, it->current);
  it->current = nullptr;
  for (; el != &s->records; el = el->next) {
    map_record* r = VJS_LIST_ENTRY(el, map_record, link);
    if (r->empty) continue;
    r->ref_count++;
    it->current = r;
    *done = 0;
    // Here magic is 1 for a Set iterator, whose records have their member in the key, so entries
    // yields the member twice.
    const script_value value = magic ? r->key : r->value;
    if (it->kind == 0) return retain_value(r->key);
    if (it->kind == 1) return retain_value(value);
    script_value pair[2] = {r->key, value};
    return create_array_from(ctx, 2, pair);
  }
  // Marks the iterator finished and lets the collection go.
  replace_value(ctx, &it->object, value_undefined);
  return value_undefined;
}

// Gives a new collection object (consumed) its empty state: the object, or
// the exception marker.
script_value attach_state(JSContext* ctx, script_value object, int magic) {
  if (value_is_exception(object)) return object;
  auto* s = static_cast<map_state*>(ctx_alloc_zeroed(ctx, sizeof(map_state)));
  if (!s) {
    release_value(ctx, object);
    return value_exception;
  }
  s->is_weak = magic & magic_weak;
  // Must come before set_opaque: the finalizer walks this list, even if the next allocation fails.
  init_list_head(&s->records);
  s->buckets = static_cast<map_record**>(ctx_alloc_zeroed(ctx, sizeof(map_record*)));
  s->bucket_count = 1;
  // A small collection makes do with a single chain of up to three records; the fourth triggers
  // the first rehash.
  s->threshold = 4;
  set_opaque(object, s);
  // Tested after the state is attached, so releasing the object lets its finalizer free the state
  // as well.
  if (!s->buckets) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Shared by the four constructors. Creates the empty collection, then feeds it the items of the
// optional iterable through its own "set" or "add" property, so a subclass that overrides the
// method sees each item.
script_value map_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int magic) {
  const script_value object = attach_state(ctx, create_from_constructor(ctx, new_target, class_map + magic), magic);
  if (value_is_exception(object)) return object;
  const script_value iterable = arg_at(argc, argv, 0);
  if (is_nullish(iterable)) return object;
  // Start as undefined so that the common exit can release all three, whichever step failed.
  script_value adder = value_undefined, iterator = value_undefined, next = value_undefined;
  adder = get_property(ctx, object, (magic & magic_set) ? atom_add : atom_set);
  if (value_is_exception(adder)) goto fail;
  if (!is_callable(ctx, adder)) {
    raise_type_error(ctx, "set/add is not a function");
    goto fail;
  }
  iterator = get_iterator(ctx, iterable, false);
  if (value_is_exception(iterator)) goto fail;
  next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) goto fail_close;
  for (;;) {
    int done;
    const script_value item = iterator_step(ctx, iterator, next, &done);
    // The iterator itself failed, so it is not closed; errors in handling an item do close it.
    if (value_is_exception(item)) goto fail;
    if (done) break;
    script_value result;
    if (magic & magic_set) {
      script_value call_arg = item;
      result = call_function(ctx, adder, object, 1, &call_arg);
    } else if (!value_is_object(item)) {
      result = raise_not_an_object(ctx);
    } else {
      // The second slot starts as undefined so that both can be released even if reading the first
      // one throws.
      script_value pair[2] = {get_property_index(ctx, item, 0), value_undefined};
      if (!value_is_exception(pair[0])) pair[1] = get_property_index(ctx, item, 1);
      result = value_is_exception(pair[0]) || value_is_exception(pair[1])
                   ? value_exception
                   : call_function(ctx, adder, object, 2, pair);
      release_value(ctx, pair[0]);
      release_value(ctx, pair[1]);
    }
    release_value(ctx, item);
    if (value_is_exception(result)) goto fail_close;
    release_value(ctx, result);
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  release_value(ctx, adder);
  return object;
// Tells the iterator that its consumer gave up, then falls into the common cleanup.
fail_close:
  (void)iterator_close(ctx, iterator, true);
fail:
  release_value(ctx, next);
  release_value(ctx, iterator);
  release_value(ctx, adder);
  release_value(ctx, object);
  return value_exception;
}

// Map.groupBy's groups: records of a new Map, each value an Array that only
// this call has seen until it returns.
int add_to_map_group(JSContext* ctx, void* opaque, atom, script_value key, script_value value) {
  auto* s = static_cast<map_state*>(opaque);
  int status;
  // Later items of a group are appended to the array its first item created, so groups appear in
  // order of first use.
  if (map_record* r = find_record(ctx, s, key)) {
    status = append_to_fresh_array(ctx, r->value, value);
  } else {
    const script_value group = create_array(ctx);
    status = value_is_exception(group) || add_record(ctx, s, key, group) < 0 ? -1 : 0;
    if (status == 0) {
      status = append_to_fresh_array(ctx, group, value);
    } else {
      // The append takes over `value`; when it isn't reached, the reference has to be dropped
      // here. `key` is released below on both paths.
      release_value(ctx, value);
    }
    // The record has its own reference to the array by now.
    release_value(ctx, group);
  }
  release_value(ctx, key);
  return status;
}

// Builds a plain Map and lets group_by run the callback over the items, with add_to_map_group
// storing each one. A failure discards the half-filled Map.
script_value map_group_by(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value map = attach_state(ctx, create_object_of_class(ctx, class_map), 0);
  if (value_is_exception(map)) return map;
  if (group_by(ctx, argv[0], argv[1], false, add_to_map_group, value_object(map)->u.opaque) < 0) {
    release_value(ctx, map);
    return value_exception;
  }
  return map;
}

// The set methods (union, intersection and the rest) read their argument
// through the set-like protocol: a numeric "size", and callable "has" and
// "keys". Results are new Sets with the realm's Set prototype.

struct set_like {
  script_value object = value_undefined;  // borrowed
  double size = 0;                        // an integer, or +Infinity
  script_value has = value_undefined;
  script_value keys = value_undefined;

  void release(JSContext* ctx) {
    release_value(ctx, has);
    release_value(ctx, keys);
  }
};

// GetSetRecord. 0 or -1 (nothing held then).
int read_set_like(JSContext* ctx, script_value other, set_like* out) {
  if (!value_is_object(other)) {
    raise_not_an_object(ctx);
    return -1;
  }
  out->object = other;
  double size;
  // The order size, has, keys is visible to script through getters, so it must stay. A missing
  // size converts to NaN and is refused below.
  if (to_float64_free(ctx, &size, get_property_named(ctx, other, "size")) < 0) return -1;
  if (std::isnan(size)) {
    raise_type_error(ctx, "size is not a number");
    return -1;
  }
  // Drops the fraction, and adding 0.0 turns -0 into 0: 2.7 gives 2, -0.5 gives 0 and passes, -1.5
  // gives -1 and is refused.
  size = std::trunc(size) + 0.0;
  if (size < 0) {
    raise_range_error(ctx, "negative size");
    return -1;
  }
  out->size = size;
  out->has = get_property(ctx, other, atom_has);
  if (value_is_exception(out->has) || check_function(ctx, out->has) < 0) {
    // `keys` is still undefined at this point, so release() covers both failures.
    out->release(ctx);
    return -1;
  }
  out->keys = get_property_named(ctx, other, "keys");
  if (value_is_exception(out->keys) || check_function(ctx, out->keys) < 0) {
    out->release(ctx);
    return -1;
  }
  return 0;
}

// The keys iterator of a set-like and its next method (stored in `*next`).
script_value set_like_keys(JSContext* ctx, const set_like& other, script_value* next) {
  *next = value_undefined;
  // On success the caller owns both the iterator and `*next`; on failure neither is held.
  const script_value iterator = call_function(ctx, other.keys, other.object, 0, nullptr);
  if (value_is_exception(iterator)) return iterator;
  if (!value_is_object(iterator)) {
    release_value(ctx, iterator);
    return raise_not_an_object(ctx);
  }
  *next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(*next) || check_function(ctx, *next) < 0) {
    release_value(ctx, *next);
    *next = value_undefined;
    release_value(ctx, iterator);
    return value_exception;
  }
  return iterator;
}

// other.has(key), as a boolean: 1, 0 or -1.
int set_like_has(JSContext* ctx, const set_like& other, script_value key) {
  return to_boolean_free(ctx, call_function(ctx, other.has, other.object, 1, &key));
}

// attach_state hands a failed object straight back, so callers need a single check.
script_value new_set(JSContext* ctx) {
  return attach_state(ctx, create_object_of_class(ctx, class_set), magic_set);
}

// No class check, so pass only objects that new_set or copy_set made.
map_state* set_state(script_value set) { return static_cast<map_state*>(value_object(set)->u.opaque); }

// Adds `key` (normalised) to the set state unless it is there. 0 or -1.
int add_if_absent(JSContext* ctx, map_state* s, script_value key) {
  if (find_record(ctx, s, key)) return 0;
  return add_record(ctx, s, key, value_undefined);
}

// A new Set holding the live keys of `source`, in order.
script_value copy_set(JSContext* ctx, map_state* source) {
  const script_value copy = new_set(ctx);
  if (value_is_exception(copy)) return copy;
  map_state* s = set_state(copy);
  for (list_head* el = source->records.next; el != &source->records; el = el->next) {
    const map_record* r = VJS_LIST_ENTRY(el, map_record, link);
    // No lookup is needed, because the live keys of one collection are already distinct.
    if (!r->empty && add_record(ctx, s, r->key, value_undefined) < 0) {
      release_value(ctx, copy);
      return value_exception;
    }
  }
  return copy;
}

// Steps the keys iterator of `other`, calling `visit`(normalised key,
// consumed) for each. `visit` answers 0 to go on, 1 to stop (the iterator is
// closed normally) or -1 to fail. Returns 0 at the end, 1 when stopped, -1.
template <typename Visit>
int walk_set_like_keys(JSContext* ctx, const set_like& other, Visit visit) {
  script_value next;
  const script_value iterator = set_like_keys(ctx, other, &next);
  if (value_is_exception(iterator)) return -1;
  int status = 0;
  for (;;) {
    int done;
    const script_value key = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(key)) {
      status = -1;
      break;
    }
    if (done) break;
    status = visit(normalize_key(key));
    if (status != 0) {
      // Only a wanted stop closes the iterator, and an error while closing turns the stop into a
      // failure. The visitors used here answer -1 just when a record can't be added.
      if (status > 0 && iterator_close(ctx, iterator, false) < 0) status = -1;
      break;
    }
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  return status;
}

// Passed as the magic number of the set methods, in place of the collection bits.
enum set_operation : int {
  set_union,
  set_intersection,
  set_difference,
  set_symmetric_difference,
  set_is_subset_of,
  set_is_superset_of,
  set_is_disjoint_from,
};

// The operations that build a new Set.
script_value set_combine(JSContext* ctx, script_value this_value, int, script_value* argv, int operation) {
  map_state* self = state_of(ctx, this_value, magic_set);
  if (!self) return value_exception;
  set_like other;
  if (read_set_like(ctx, argv[0], &other) < 0) return value_exception;
  // Already the failure answer, so a case that breaks out before making a result needs to do
  // nothing more.
  script_value result = value_exception;
  int status = 0;
  switch (operation) {
    case set_union:
    case set_symmetric_difference: {
      // The keys iterator is made before the copy: keys() may change `this`.
      script_value next;
      const script_value iterator = set_like_keys(ctx, other, &next);
      if (value_is_exception(iterator)) break;
      result = copy_set(ctx, self);
      status = value_is_exception(result) ? -1 : 0;
      while (status == 0) {
        int done;
        script_value key = iterator_step(ctx, iterator, next, &done);
        if (value_is_exception(key)) {
          status = -1;
          break;
        }
        if (done) break;
        key = normalize_key(key);
        map_state* s = set_state(result);
        if (operation == set_union) {
          status = add_if_absent(ctx, s, key);
        } else if (map_record* r = find_record(ctx, s, key)) {
          // Decides by membership in `this`, so that repeated keys do no harm. With this {1, 2}
          // and keys 2, 3, 3, 2: the first 2 is removed, 3 is added, the second 3 stays because
          // `this` lacks it, and the last 2 is not added again because `this` has it. The result
          // is {1, 3}.
          if (find_record(ctx, self, key)) delete_record(ctx->rt, s, r);
        } else if (!find_record(ctx, self, key)) {
          status = add_record(ctx, s, key, value_undefined);
        }
        release_value(ctx, key);
      }
      release_value(ctx, next);
      release_value(ctx, iterator);
      break;
    }
    case set_intersection: {
      result = new_set(ctx);
      if (value_is_exception(result)) break;
      map_state* s = set_state(result);
      // Walks the side that claims to be smaller. With 2 members against a size of 5, has() is
      // called for each member; with 5 against 2, the other's keys are walked. The result follows
      // the order of the side walked.
      if (self->count <= other.size) {
        status = walk_records(ctx->rt, self, [&](script_value key, script_value) {
          const int in_other = set_like_has(ctx, other, key);
          // 0 and -1 pass straight through as go on and fail. Script in has() may delete a key and
          // add it again, so that it is visited twice; hence the check for presence.
          return in_other <= 0 ? in_other : add_if_absent(ctx, s, key);
        });
      } else {
        status = walk_set_like_keys(ctx, other, [&](script_value key) {
          const int r = find_record(ctx, self, key) ? add_if_absent(ctx, s, key) : 0;
          release_value(ctx, key);
          return r;
        });
      }
      break;
    }
    default: {  // set_difference
      result = copy_set(ctx, self);
      if (value_is_exception(result)) break;
      map_state* s = set_state(result);
      if (self->count <= other.size) {
        // Walks the copy and not `this`, so changes that has() makes to `this` don't affect the
        // result. Deleting the visited record is allowed, since walk_records holds it.
        status = walk_records(ctx->rt, s, [&](script_value key, script_value) {
          const int in_other = set_like_has(ctx, other, key);
          if (in_other > 0) {
            if (map_record* r = find_record(ctx, s, key)) delete_record(ctx->rt, s, r);
          }
          return in_other < 0 ? -1 : 0;
        });
      } else {
        status = walk_set_like_keys(ctx, other, [&](script_value key) {
          if (map_record* r = find_record(ctx, s, key)) delete_record(ctx->rt, s, r);
          release_value(ctx, key);
          return 0;
        });
      }
      break;
    }
  }
  other.release(ctx);
  // A failure part way through discards the partly built Set.
  if (status < 0 && !value_is_exception(result)) {
    release_value(ctx, result);
    result = value_exception;
  }
  return result;
}

// The operations that answer a boolean.
script_value set_compare(JSContext* ctx, script_value this_value, int, script_value* argv, int operation) {
  map_state* self = state_of(ctx, this_value, magic_set);
  if (!self) return value_exception;
  set_like other;
  if (read_set_like(ctx, argv[0], &other) < 0) return value_exception;
  int status;  // -1 failed, 0 true, 1 false
  if (operation == set_is_subset_of) {
    // More members than the other's size settles it without calling has(): 3 against 2 is false at
    // once. Otherwise the first member missing from the other stops the walk with 1. An empty set
    // ends with 0, true.
    status = self->count > other.size ? 1 : walk_records(ctx->rt, self, [&](script_value key, script_value) {
      const int in_other = set_like_has(ctx, other, key);
      return in_other < 0 ? -1 : !in_other;
    });
  } else if (operation == set_is_superset_of) {
    // The mirror case: too few members is an immediate false, also against an infinite size. A
    // missing key stops the walk, which closes the other's iterator.
    status = self->count < other.size ? 1 : walk_set_like_keys(ctx, other, [&](script_value key) {
      const int missing = !find_record(ctx, self, key);
      release_value(ctx, key);
      return missing;
    });
  } else if (self->count <= other.size) {  // set_is_disjoint_from
    // The answer of has() already fits the status: 1, a shared member, stops with false, and -1
    // fails.
    status = walk_records(ctx->rt, self, [&](script_value key, script_value) { return set_like_has(ctx, other, key); });
  } else {
    status = walk_set_like_keys(ctx, other, [&](script_value key) {
      const int found = find_record(ctx, self, key) != nullptr;
      release_value(ctx, key);
      return found;
    });
  }
  other.release(ctx);
  if (status < 0) return value_exception;
  return value_from_bool(status == 0);
}

// Returns the constructor it is read from, so a subclass gets itself.
script_value species_getter(JSContext*, script_value this_value) { return retain_value(this_value); }

// Collection in bit 0 and kind from bit 2 up; create_map_iterator takes it apart. Map entries
// gives 0 | (2 << 2) = 8.
constexpr int16_t iterator_magic(int collection, int kind) { return static_cast<int16_t>(collection | (kind << 2)); }

// Magic 0 throughout, apart from the iterator makers, which take a packed collection and kind.
const function_list_entry map_prototype_list[] = {
    list_entry_function_magic("set", map_set, 2, 0),
    list_entry_function_magic("get", map_get, 1, 0),
    list_entry_function_magic("has", map_has, 1, 0),
    list_entry_function_magic("delete", map_delete, 1, 0),
    list_entry_function_magic("clear", map_clear, 0, 0),
    list_entry_getset_magic("size", map_size, nullptr, 0),
    list_entry_function_magic("forEach", map_for_each, 1, 0),
    list_entry_function_magic("values", create_map_iterator, 0, iterator_magic(0, 1)),
    list_entry_function_magic("keys", create_map_iterator, 0, iterator_magic(0, 0)),
    list_entry_function_magic("entries", create_map_iterator, 0, iterator_magic(0, 2)),
    list_entry_alias("[Symbol.iterator]", "entries", -1),
    list_entry_string("[Symbol.toStringTag]", "Map", property_configurable),
};

// The entries from union to isDisjointFrom carry a set_operation, so set_combine and set_compare
// name magic_set themselves when they check the receiver. "values" uses kind 0 because the member
// is the key, and "keys" and the default iterator are aliases of it.
const function_list_entry set_prototype_list[] = {
    list_entry_function_magic("add", map_set, 1, magic_set),
    list_entry_function_magic("has", map_has, 1, magic_set),
    list_entry_function_magic("delete", map_delete, 1, magic_set),
    list_entry_function_magic("clear", map_clear, 0, magic_set),
    list_entry_getset_magic("size", map_size, nullptr, magic_set),
    list_entry_function_magic("forEach", map_for_each, 1, magic_set),
    list_entry_function_magic("union", set_combine, 1, set_union),
    list_entry_function_magic("intersection", set_combine, 1, set_intersection),
    list_entry_function_magic("difference", set_combine, 1, set_difference),
    list_entry_function_magic("symmetricDifference", set_combine, 1, set_symmetric_difference),
    list_entry_function_magic("isSubsetOf", set_compare, 1, set_is_subset_of),
    list_entry_function_magic("isSupersetOf", set_compare, 1, set_is_superset_of),
    list_entry_function_magic("isDisjointFrom", set_compare, 1, set_is_disjoint_from),
    list_entry_function_magic("values", create_map_iterator, 0, iterator_magic(1, 0)),
    list_entry_alias("keys", "values", -1),
    list_entry_function_magic("entries", create_map_iterator, 0, iterator_magic(1, 2)),
    list_entry_alias("[Symbol.iterator]", "values", -1),
    list_entry_string("[Symbol.toStringTag]", "Set", property_configurable),
};

// No size, clear, forEach or iterators: the natives behind them rely on count or read the list as
// map_record, and neither works for weak entries.
const function_list_entry weak_map_prototype_list[] = {
    list_entry_function_magic("set", map_set, 2, magic_weak),
    list_entry_function_magic("get", map_get, 1, magic_weak),
    list_entry_function_magic("has", map_has, 1, magic_weak),
    list_entry_function_magic("delete", map_delete, 1, magic_weak),
    list_entry_string("[Symbol.toStringTag]", "WeakMap", property_configurable),
};

const function_list_entry weak_set_prototype_list[] = {
    list_entry_function_magic("add", map_set, 1, magic_weak | magic_set),
    list_entry_function_magic("has", map_has, 1, magic_weak | magic_set),
    list_entry_function_magic("delete", map_delete, 1, magic_weak | magic_set),
    list_entry_string("[Symbol.toStringTag]", "WeakSet", property_configurable),
};

const function_list_entry species_list[] = {
    list_entry_getset("[Symbol.species]", species_getter, nullptr),
};

const function_list_entry map_constructor_list[] = {
    list_entry_function("groupBy", map_group_by, 2),
};

// The number given to map_iterator_next, 0 here and 1 for Set, selects both the iterator class it
// accepts and where the value is found.
const function_list_entry map_iterator_prototype_list[] = {
    list_entry_iterator_next(map_iterator_next, 0),
    list_entry_string("[Symbol.toStringTag]", "Map Iterator", property_configurable),
};

const function_list_entry set_iterator_prototype_list[] = {
    list_entry_iterator_next(map_iterator_next, 1),
    list_entry_string("[Symbol.toStringTag]", "Set Iterator", property_configurable),
};

struct collection_table {
  const char* name;
  const function_list_entry* list;
  int count;
};

// Indexed by magic, so the order has to match the bits: Map 0, Set 1, WeakMap 2, WeakSet 3.
const collection_table collections[] = {
    {"Map", map_prototype_list, static_cast<int>(std::size(map_prototype_list))},
    {"Set", set_prototype_list, static_cast<int>(std::size(set_prototype_list))},
    {"WeakMap", weak_map_prototype_list, static_cast<int>(std::size(weak_map_prototype_list))},
    {"WeakSet", weak_set_prototype_list, static_cast<int>(std::size(weak_set_prototype_list))},
};

}  // namespace

// Creates a prototype and a global constructor for each collection, then the two iterator
// prototypes, which inherit from the shared iterator prototype. Returns 0, or -1 with an exception
// pending.
int add_map_builtins(JSContext* ctx) {
  for (int magic = 0; magic < 4; magic++) {
    const collection_table& c = collections[magic];
    const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
    if (value_is_exception(proto)) return -1;
    set_class_prototype(ctx, class_map + magic, proto);
    define_function_list(ctx, proto, c.list, c.count);
    const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(map_constructor), c.name, 0,
                                                            call_kind_constructor_magic, magic);
    if (value_is_exception(constructor)) return -1;
    // Only Map and Set have Symbol.species, and only Map has groupBy.
    if (magic < 2) define_function_list(ctx, constructor, species_list, std::size(species_list));
    if (magic == 0) define_function_list(ctx, constructor, map_constructor_list, std::size(map_constructor_list));
    define_global_constructor(ctx, c.name, constructor, proto);
  }
  for (int magic = 0; magic < 2; magic++) {
    const script_value proto = create_object_proto(ctx, ctx->iterator_prototype);
    if (value_is_exception(proto)) return -1;
    set_class_prototype(ctx, class_map_iterator + magic, proto);
    if (magic == 0) {
      define_function_list(ctx, proto, map_iterator_prototype_list, std::size(map_iterator_prototype_list));
    } else {
      define_function_list(ctx, proto, set_iterator_prototype_list, std::size(set_iterator_prototype_list));
    }
  }
  // Results of the define calls are not looked at one by one; a failure in any of them shows up
  // here as a pending exception.
  return has_exception(ctx) ? -1 : 0;
}

// Fills in the class table of the runtime, which its contexts share. This has to be done before a
// collection or iterator can be freed or marked. Both loops rely on the class numbers being
// consecutive, as does adding magic to class_map.
int install_map_classes(JSRuntime* rt) {
  for (uint32_t id = class_map; id <= class_weakset; id++) {
    rt->class_array[id].finalizer = map_finalizer;
    rt->class_array[id].gc_mark = map_mark;
  }
  for (uint32_t id = class_map_iterator; id <= class_set_iterator; id++) {
    rt->class_array[id].finalizer = map_iterator_finalizer;
    rt->class_array[id].gc_mark = map_iterator_mark;
  }
  return 0;
}

}  // namespace vjs
