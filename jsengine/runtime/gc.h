#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// Reference counting and the cycle collector.
//
// Collected records (objects, function bytecode, shapes, closure variables,
// async function states, contexts) begin with a `gc_header` and live in one of
// the runtime's three lists. Values are freed when their count reaches zero;
// `run_gc` removes garbage cycles in three phases (decrement, scan, free).
namespace vjs {

enum gc_kind : uint8_t {
  gc_kind_object = 0,
  gc_kind_function_bytecode = 1,
  gc_kind_shape = 2,
  gc_kind_var_ref = 3,
  gc_kind_async_function = 4,
  gc_kind_context = 5,
};

enum gc_phase : uint8_t {
  gc_phase_idle = 0,
  gc_phase_decref = 1,         // draining the zero-count list
  gc_phase_remove_cycles = 2,  // freeing the garbage found by a collection
};

struct gc_header {
  int32_t ref_count;
  uint8_t kind : 4;
  uint8_t mark : 4;      // 1 = visited in the decrement phase
  uint8_t flags;         // objects only (`object_flags`)
  uint16_t class_id;     // objects only
  list_head link;        // position in one of the runtime's lists
};

using mark_func = void (*)(JSRuntime* rt, gc_header* child);

// A closure variable: attached to a frame slot while the frame runs, then
// detached with its own copy of the value. Only detached ones are collected.
struct var_ref {
  gc_header header;  // kind 3
  uint8_t is_detached;
  uint8_t is_arg;
  uint16_t var_index;
  script_value* slot;  // the frame slot, or `&value` once detached
  script_value value;
};

// Every new collected record passes here once: sets its kind, clears its
// mark and appends it to the object list. The caller sets the count.
void add_gc_object(JSRuntime* rt, gc_header* header, gc_kind kind);
// Takes the record off whichever list holds it.
void remove_gc_object(gc_header* header);

// Called when a heap value's count reached zero; frees it by tag.
void free_heap_value(JSRuntime* rt, script_value v);
void free_heap_value_ctx(JSContext* ctx, script_value v);

// Drops one reference of a heap value; no effect on other values.
inline void release_value_rt(JSRuntime* rt, script_value v) {
  if (value_has_ref_count(v) && --value_ref_count(v) <= 0) free_heap_value(rt, v);
}
void release_value(JSContext* ctx, script_value v);

void free_gc_object(JSRuntime* rt, gc_header* header);
void free_var_ref(JSRuntime* rt, var_ref* ref);

// True for an object whose being-freed flag is clear.
bool is_live_object(script_value v);
// Calls `mark` for object and function-bytecode values.
void gc_mark_value(JSRuntime* rt, script_value v, mark_func mark);
void mark_children(JSRuntime* rt, gc_header* header, mark_func mark);

// One full collection.
void run_gc(JSRuntime* rt);
// Called before a new object record of `size` bytes is made: collects when
// the threshold is below the bytes in use plus `size`, then sets the
// threshold to 1.5 times the bytes that survived.
void trigger_gc(JSRuntime* rt, size_t size);

}  // namespace vjs
