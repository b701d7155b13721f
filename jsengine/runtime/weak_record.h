#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Weak references and what keeps their targets for a while.
//
// A weak record hangs on its target (an object, or a symbol that Symbol.for
// did not make) without counting it. Objects list their records themselves;
// symbols have theirs in a runtime table. When the target is freed, each of
// its records leaves the list (its target becomes undefined) and its
// `target_freed` runs: weak collections drop the entry, WeakRef forgets the
// target, FinalizationRegistry queues a cleanup. Freeing happens inside the
// collector too, so `target_freed` runs no script and allocates nothing.
//
// Targets that WeakRef hands out stay alive until the current job ends
// (`keep_during_job`, dropped by `clear_kept_objects`), so that a script sees
// a target it read back for the rest of its synchronous run.
namespace vjs {

struct weak_record;
using weak_target_freed = void (*)(JSRuntime* rt, weak_record* record);

struct weak_record {
  weak_record* next_weak;  // the next record of the same target
  weak_target_freed target_freed;
  script_value target;  // not counted; undefined while on no list
};

// CanBeHeldWeakly: an object, or a symbol no registry holds.
bool can_be_held_weakly(script_value v);

// Hangs `record` on `target` (which can be held weakly). 0, or -1 after
// "out of memory" (the record is then on no list).
[[nodiscard]] int link_weak_record(JSContext* ctx, weak_record* record, script_value target,
                                   weak_target_freed target_freed);
// Takes `record` off its target's list; nothing when it is on none.
void unlink_weak_record(JSRuntime* rt, weak_record* record);
// The newest record of `target`, or null.
weak_record* first_weak_record(JSRuntime* rt, script_value target);

// Called as a target is freed.
void free_object_weak_records(JSRuntime* rt, JSObject* p);
void free_symbol_weak_records(JSRuntime* rt, JSString* symbol);

// Keeps `v` (an object or a symbol) alive until `clear_kept_objects`. 0 or -1.
[[nodiscard]] int keep_during_job(JSContext* ctx, script_value v);
// Ends the keeping: called as each job starts and when the queue is empty.
void clear_kept_objects(JSRuntime* rt);

// Frees the runtime's tables (at runtime teardown, once no target is left).
void free_weak_tables(JSRuntime* rt);

}  // namespace vjs
