/*
 * Keeps the runtime's table of classes, indexed by class id, and the matching prototype array in
 * each context. Registration goes through `create_class_entry`, which grows the table when the id
 * lies beyond it and then fills the entry. The table and the prototype arrays share one length,
 * `class_count`, so they have to grow together. A nonzero `class_id` marks an entry as taken and
 * its name as owned.
 */
#include "jsengine/runtime/class_table.h"

#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

namespace {

// The first growth makes room for the ids 0 to 62, all the built-in ones, at once.
constexpr int min_class_table_size = first_host_class_id;

// Grows the class table (and every context's prototype array) to hold `id`.
int grow_class_table(JSRuntime* rt, uint32_t id) {
  // Grows by half, but at least enough for `id`: from 63 entries, id 63 gives 94; from 94, id 200
  // gives 201 because 141 is too small.
  int new_size = rt->class_count * 3 / 2;
  if (new_size < static_cast<int>(id) + 1) new_size = static_cast<int>(id) + 1;
  if (new_size < min_class_table_size) new_size = min_class_table_size;

  // The contexts grow first and `class_count` changes last. If an allocation fails midway, some
  // arrays are longer than the count says, which is harmless, and the next attempt fills them
  // again from the old count.
  for (list_head* el = rt->context_list.next; el != &rt->context_list; el = el->next) {
    JSContext* ctx = VJS_LIST_ENTRY(el, JSContext, runtime_link);
    auto* protos = static_cast<script_value*>(
        rt_realloc(rt, ctx->class_prototypes, sizeof(script_value) * static_cast<size_t>(new_size)));
    if (!protos) return -1;
    for (int i = rt->class_count; i < new_size; i++) protos[i] = value_null;
    ctx->class_prototypes = protos;
  }
  auto* table = static_cast<class_entry*>(
      rt_realloc(rt, rt->class_array, sizeof(class_entry) * static_cast<size_t>(new_size)));
  if (!table) return -1;
  // Zeroed entries have `class_id` 0 and so count as free.
  std::memset(table + rt->class_count, 0, sizeof(class_entry) * static_cast<size_t>(new_size - rt->class_count));
  rt->class_array = table;
  rt->class_count = new_size;
  return 0;
}

// Shared by every runtime in the process, so a host class can keep one id across runtimes.
uint32_t next_host_class_id = first_host_class_id;

}  // namespace

uint32_t reserve_class_id(uint32_t* id) {
  // A nonzero id is kept, so repeated calls with the same variable agree. This only hands out a
  // number; each runtime still has to register the class.
  if (*id == 0) *id = next_host_class_id++;
  return *id;
}

bool is_class_registered(JSRuntime* rt, uint32_t id) {
  // The bound is tested first, as `id` may lie past the table.
  return id < static_cast<uint32_t>(rt->class_count) && rt->class_array[id].class_id != 0;
}

int create_class_entry(JSRuntime* rt, uint32_t id, const class_def& def, atom name) {
  // Id 0 is refused because it marks a free entry.
  if (id == 0 || id > max_class_id) return -1;
  if (id < static_cast<uint32_t>(rt->class_count)) {
    if (rt->class_array[id].class_id != 0) return -1;
  } else if (grow_class_table(rt, id) < 0) {
    return -1;
  }
  // Taken only after growing, since growing can move the table.
  class_entry& entry = rt->class_array[id];
  entry.class_id = id;
  entry.class_name = retain_atom_rt(rt, name);
  entry.finalizer = def.finalizer;
  entry.gc_mark = def.gc_mark;
  entry.call = def.call;
  entry.exotic = def.exotic;
  return 0;
}

int register_class(JSRuntime* rt, uint32_t id, const class_def& def) {
  const size_t length = std::strlen(def.class_name);
  atom name = lookup_atom_chars(rt, def.class_name, length);
  if (!name) name = new_atom_chars(rt, def.class_name, length, atom_type_string);
  if (!name) return -1;
  const int result = create_class_entry(rt, id, def, name);
  // The entry holds its own count on the name, so the one obtained here is dropped on success and
  // failure alike.
  release_atom_rt(rt, name);
  return result;
}

int register_classes(JSRuntime* rt, const builtin_class_row* rows, uint32_t first_id, int count) {
  for (int i = 0; i < count; i++) {
    if (!rows[i].class_name) continue;
    const class_def def = {nullptr, rows[i].finalizer, rows[i].gc_mark, nullptr, nullptr};
    // A failure stops the loop, but rows already registered stay registered.
    if (create_class_entry(rt, first_id + static_cast<uint32_t>(i), def, rows[i].class_name) < 0) return -1;
  }
  return 0;
}

void free_class_table(JSRuntime* rt) {
  for (int i = 0; i < rt->class_count; i++) {
    // Free entries own no name.
    if (rt->class_array[i].class_id != 0) release_atom_rt(rt, rt->class_array[i].class_name);
  }
  rt_free(rt, rt->class_array);
  rt->class_array = nullptr;
  rt->class_count = 0;
}

}  // namespace vjs
