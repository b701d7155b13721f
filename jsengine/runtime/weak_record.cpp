#include "jsengine/runtime/weak_record.h"

#include <new>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// An open-addressing table from pointers to pointers: linear probing,
// removal by backward shift, at most half full.
struct pointer_table {
  struct entry {
    const void* key;  // null: a free slot
    void* value;
  };
  entry* entries = nullptr;
  uint32_t capacity = 0;  // 0 or a power of two
  uint32_t count = 0;

  static uint32_t slot_of(const void* key, uint32_t mask) {
    uint64_t x = reinterpret_cast<uintptr_t>(key);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x) & mask;
  }

  entry* find(const void* key) const {
    if (capacity == 0) return nullptr;
    const uint32_t mask = capacity - 1;
    for (uint32_t i = slot_of(key, mask);; i = (i + 1) & mask) {
      if (entries[i].key == key) return &entries[i];
      if (!entries[i].key) return nullptr;
    }
  }

  // The entry of `key`, added with a null value when absent; null when the
  // table cannot grow.
  entry* insert(JSRuntime* rt, const void* key) {
    if (entry* e = find(key)) return e;
    if ((count + 1) * 2 > capacity && !grow(rt)) return nullptr;
    const uint32_t mask = capacity - 1;
    uint32_t i = slot_of(key, mask);
    while (entries[i].key) i = (i + 1) & mask;
    entries[i] = {key, nullptr};
    count++;
    return &entries[i];
  }

  void remove(entry* e) {
    const uint32_t mask = capacity - 1;
    uint32_t hole = static_cast<uint32_t>(e - entries);
    for (uint32_t j = (hole + 1) & mask; entries[j].key; j = (j + 1) & mask) {
      // An entry moves into the hole unless its home slot lies cyclically
      // in (hole, j]: then the probe from its home never crosses the hole.
      const uint32_t home = slot_of(entries[j].key, mask);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!stays) {
        entries[hole] = entries[j];
        hole = j;
      }
    }
    entries[hole] = {nullptr, nullptr};
    count--;
  }

  bool grow(JSRuntime* rt) {
    const uint32_t size = capacity ? capacity * 2 : 16;
    auto* bigger = static_cast<entry*>(rt_alloc_zeroed(rt, sizeof(entry) * size));
    if (!bigger) return false;
    for (uint32_t i = 0; i < capacity; i++) {
      if (!entries[i].key) continue;
      uint32_t j = slot_of(entries[i].key, size - 1);
      while (bigger[j].key) j = (j + 1) & (size - 1);
      bigger[j] = entries[i];
    }
    rt_free(rt, entries);
    entries = bigger;
    capacity = size;
    return true;
  }

  void release(JSRuntime* rt) {
    rt_free(rt, entries);
    *this = pointer_table{};
  }
};

}  // namespace

// The runtime's weak tables, made on first use.
struct weak_tables {
  pointer_table symbols;  // symbol record -> its newest weak record
  pointer_table kept;     // kept object or symbol record -> its value tag
};

namespace {

weak_tables* tables_of(JSRuntime* rt, bool create) {
  if (!rt->weak_state && create) {
    void* block = rt_alloc_zeroed(rt, sizeof(weak_tables));
    if (block) rt->weak_state = new (block) weak_tables();
  }
  return rt->weak_state;
}

// The list head of `target`'s records (made for a symbol when `create`), or
// null.
weak_record** list_of(JSRuntime* rt, script_value target, bool create) {
  if (value_is_object(target)) return &value_object(target)->first_weak_ref;
  weak_tables* tables = tables_of(rt, create);
  if (!tables) return nullptr;
  pointer_table::entry* e =
      create ? tables->symbols.insert(rt, value_ptr(target)) : tables->symbols.find(value_ptr(target));
  return e ? reinterpret_cast<weak_record**>(&e->value) : nullptr;
}

// Empties a target's list, calling each record's `target_freed`.
void notify_freed(JSRuntime* rt, weak_record* record) {
  while (record) {
    weak_record* next = record->next_weak;
    record->next_weak = nullptr;
    record->target = value_undefined;
    record->target_freed(rt, record);
    record = next;
  }
}

}  // namespace

bool can_be_held_weakly(script_value v) {
  if (value_is_object(v)) return true;
  return value_is_symbol(v) && value_string(v)->atom_type != atom_type_global_symbol;
}

int link_weak_record(JSContext* ctx, weak_record* record, script_value target, weak_target_freed target_freed) {
  record->target_freed = target_freed;
  record->next_weak = nullptr;
  record->target = value_undefined;
  weak_record** head = list_of(ctx->rt, target, true);
  if (!head) {
    raise_out_of_memory(ctx);
    return -1;
  }
  record->target = target;
  record->next_weak = *head;
  *head = record;
  return 0;
}

void unlink_weak_record(JSRuntime* rt, weak_record* record) {
  if (value_is_undefined(record->target)) return;
  weak_record** head = list_of(rt, record->target, false);
  weak_record** p = head;
  while (p && *p && *p != record) p = &(*p)->next_weak;
  if (p && *p) *p = record->next_weak;
  if (head && !*head && value_is_symbol(record->target)) {
    pointer_table& symbols = rt->weak_state->symbols;  // a symbol's last record: drop its entry
    symbols.remove(symbols.find(value_ptr(record->target)));
  }
  record->next_weak = nullptr;
  record->target = value_undefined;
}

weak_record* first_weak_record(JSRuntime* rt, script_value target) {
  weak_record** head = list_of(rt, target, false);
  return head ? *head : nullptr;
}

void free_object_weak_records(JSRuntime* rt, JSObject* p) {
  weak_record* first = p->first_weak_ref;
  p->first_weak_ref = nullptr;
  notify_freed(rt, first);
}

void free_symbol_weak_records(JSRuntime* rt, JSString* symbol) {
  weak_tables* tables = tables_of(rt, false);
  if (!tables || tables->symbols.count == 0) return;
  pointer_table::entry* e = tables->symbols.find(symbol);
  if (!e) return;
  auto* first = static_cast<weak_record*>(e->value);
  tables->symbols.remove(e);
  notify_freed(rt, first);
}

int keep_during_job(JSContext* ctx, script_value v) {
  weak_tables* tables = tables_of(ctx->rt, true);
  pointer_table::entry* e = tables ? tables->kept.insert(ctx->rt, value_ptr(v)) : nullptr;
  if (!e) {
    raise_out_of_memory(ctx);
    return -1;
  }
  if (!e->value) {
    e->value = reinterpret_cast<void*>(static_cast<uintptr_t>(value_tag(v)) | 0x10000);  // never null
    retain_value(v);
  }
  return 0;
}

void clear_kept_objects(JSRuntime* rt) {
  weak_tables* tables = tables_of(rt, false);
  if (!tables || tables->kept.count == 0) return;
  // Releasing may free targets, whose freeing may reach these tables: work
  // on a detached copy.
  pointer_table kept = tables->kept;
  tables->kept = pointer_table{};
  for (uint32_t i = 0; i < kept.capacity; i++) {
    if (!kept.entries[i].key) continue;
    const auto tag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kept.entries[i].value) & 0xFFFF);
    release_value_rt(rt, value_from_ptr(tag, kept.entries[i].key));
  }
  kept.release(rt);
}

void free_weak_tables(JSRuntime* rt) {
  clear_kept_objects(rt);
  if (weak_tables* tables = tables_of(rt, false)) {
    tables->symbols.release(rt);
    tables->kept.release(rt);
    tables->~weak_tables();
    rt_free(rt, tables);
    rt->weak_state = nullptr;
  }
}

}  // namespace vjs
