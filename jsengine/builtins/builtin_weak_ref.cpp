/*
 * Implements WeakRef and FinalizationRegistry on weak records, which call back when the value they
 * point at is freed. The death of a registered target moves its cell to the registry's pending
 * list and puts the registry on a list of the runtime; schedule_finalization_cleanups turns that
 * list into jobs, and a job passes the held values to the script's callback. Freeing a target thus
 * only relinks lists, and the callback runs later. The classes are installed per runtime, the
 * prototypes and constructors per context.
 */
#include "jsengine/builtins/builtin_weak_ref.h"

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
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/weak_record.h"

namespace vjs {

namespace {

// A WeakRef's state: the weak record of its target.
struct weak_ref_state {
  weak_record target;
};

struct registry_state;

// One registration: weak on its target and on its unregister token (whose
// record has an undefined target when there is none).
struct finalization_cell {
  weak_record target_link;  // first, so that the two convert
  weak_record token_link;
  list_head link;  // in the registry's live or pending cells
  registry_state* registry;
  script_value held;  // counted
  bool has_token;
};

// A FinalizationRegistry's state. Cells move from `cells` to `pending` as
// their targets are freed; the registry then waits on the runtime's list
// until a cleanup job is queued for it.
struct registry_state {
  list_head cells;
  list_head pending;
  list_head runtime_link;  // in JSRuntime::finalization_pending while `listed`
  bool listed;
  bool job_queued;
  JSContext* realm;  // counted: where the cleanup job runs
  // A counted reference from the state to its own object would keep the registry alive for ever.
  JSObject* object;  // the registry itself, not counted
  script_value callback;  // counted
};

// A WeakRef's target is freed: the record, already off the target's list,
// only forgets it.
void forget_target(JSRuntime*, weak_record*) {}

// Valid only for a record that is the token_link of a cell, as it steps back by that field's
// offset. A target_link sits at offset 0 and is converted by a plain cast.
finalization_cell* cell_of_token_link(weak_record* record) {
  return reinterpret_cast<finalization_cell*>(reinterpret_cast<char*>(record) -
                                              offsetof(finalization_cell, token_link));
}

// An unregister token is freed: its cell can no longer be unregistered.
void token_freed(JSRuntime*, weak_record* record) { cell_of_token_link(record)->has_token = false; }

// Runs while the target is being freed, so it allocates nothing and calls no script. If three
// targets die in a row, their cells queue up in that order and only the first puts the registry on
// the runtime's list.
void cell_target_freed(JSRuntime* rt, weak_record* record) {
  auto* cell = reinterpret_cast<finalization_cell*>(record);
  registry_state* r = cell->registry;
  list_del(&cell->link);
  list_add_tail(&cell->link, &r->pending);
  if (!r->listed) {
    list_add_tail(&r->runtime_link, &rt->finalization_pending);
    r->listed = true;
  }
}

// Serves live and pending cells alike, since list_del needs no list head. The held value is
// released only after the cell has left its lists, so whatever that release sets off cannot reach
// the cell through them.
void free_cell(JSRuntime* rt, finalization_cell* cell) {
  unlink_weak_record(rt, &cell->target_link);
  unlink_weak_record(rt, &cell->token_link);
  list_del(&cell->link);
  release_value_rt(rt, cell->held);
  rt_free(rt, cell);
}

void weak_ref_finalizer(JSRuntime* rt, script_value object) {
  auto* w = static_cast<weak_ref_state*>(value_object(object)->u.opaque);
  // The pointer is null when the constructor failed before set_opaque and released the bare
  // object.
  if (!w) return;
  unlink_weak_record(rt, &w->target);
  rt_free(rt, w);
}

void registry_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<registry_state*>(value_object(object)->u.opaque);
  if (!r) return;
  // Targets and tokens can outlive the registry, so the records must leave their lists here, or a
  // later death would call into freed memory. Cells still pending are dropped without a callback.
  for (list_head* cells : {&r->cells, &r->pending}) {
    while (!list_empty(cells)) free_cell(rt, VJS_LIST_ENTRY(cells->next, finalization_cell, link));
  }
  // A registry can die while it waits for its job to be queued; its link must not stay in the
  // runtime's list.
  if (r->listed) list_del(&r->runtime_link);
  release_value_rt(rt, r->callback);
  release_context(r->realm);
  rt_free(rt, r);
}

// Reports the counted references, namely the realm, the callback and the held values of both
// lists, so that the collector can see cycles such as a callback that closes over its own
// registry. Targets and tokens are left out because the registry does not own them.
void registry_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<registry_state*>(value_object(object)->u.opaque);
  if (!r) return;
  mark(rt, &r->realm->header);
  gc_mark_value(rt, r->callback, mark);
  for (list_head* cells : {&r->cells, &r->pending}) {
    for (list_head* el = cells->next; el != cells; el = el->next) {
      gc_mark_value(rt, VJS_LIST_ENTRY(el, finalization_cell, link)->held, mark);
    }
  }
}

script_value raise_cannot_hold(JSContext* ctx, const char* what) {
  return raise_type_error(ctx, "%s must be an object or a symbol not made by Symbol.for", what);
}

script_value weak_ref_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  const script_value target = arg_at(argc, argv, 0);
  if (!can_be_held_weakly(target)) return raise_cannot_hold(ctx, "a WeakRef target");
  const script_value object = create_from_constructor(ctx, new_target, class_weak_ref);
  if (value_is_exception(object)) return object;
  auto* w = static_cast<weak_ref_state*>(ctx_alloc(ctx, sizeof(weak_ref_state)));
  // The state is not attached to the object yet, so it is freed by hand; once set_opaque has run,
  // releasing the object is enough because the finalizer frees it.
  if (!w || link_weak_record(ctx, &w->target, target, forget_target) < 0) {
    ctx_free(ctx, w);
    release_value(ctx, object);
    return value_exception;
  }
  set_opaque(object, w);
  // Keeps the target alive for the rest of the current job, so a script that has just made the
  // reference can still deref it.
  if (keep_during_job(ctx, target) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

script_value weak_ref_deref(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* w = static_cast<weak_ref_state*>(get_opaque_checked(ctx, this_value, class_weak_ref));
  if (!w) return value_exception;
  // An undefined target means that it has been freed. A live one is kept for the rest of the job,
  // so that repeated deref calls within it agree, and the caller gets a reference of its own.
  const script_value target = w->target.target;
  if (value_is_undefined(target)) return value_undefined;
  if (keep_during_job(ctx, target) < 0) return value_exception;
  return retain_value(target);
}

script_value registry_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const script_value object = create_from_constructor(ctx, new_target, class_finalization_registry);
  if (value_is_exception(object)) return object;
  auto* r = static_cast<registry_state*>(ctx_alloc(ctx, sizeof(registry_state)));
  if (!r) {
    release_value(ctx, object);
    return value_exception;
  }
  init_list_head(&r->cells);
  init_list_head(&r->pending);
  init_list_head(&r->runtime_link);
  r->listed = false;
  r->job_queued = false;
  r->realm = retain_context(ctx);
  r->object = value_object(object);
  r->callback = retain_value(callback);
  // Attached only when the fields are filled in, because the finalizer and the mark function read
  // the state through the object and take any non-null pointer as complete.
  set_opaque(object, r);
  return object;
}

registry_state* registry_of(JSContext* ctx, script_value v) {
  return static_cast<registry_state*>(get_opaque_checked(ctx, v, class_finalization_registry));
}

script_value registry_register(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  registry_state* r = registry_of(ctx, this_value);
  if (!r) return value_exception;
  const script_value target = arg_at(argc, argv, 0);
  const script_value held = arg_at(argc, argv, 1);
  const script_value token = arg_at(argc, argv, 2);
  if (!can_be_held_weakly(target)) return raise_cannot_hold(ctx, "a registered target");
  // The cell owns `held`, so a held value equal to the target would keep the target alive and its
  // cleanup would never come.
  if (same_value(ctx, target, held)) return raise_type_error(ctx, "the held value must not be the target");
  // The token is optional, but only undefined counts as absent: null or a number is an error. It
  // may be the same value as the target.
  const bool has_token = can_be_held_weakly(token);
  if (!has_token && !value_is_undefined(token)) return raise_cannot_hold(ctx, "an unregister token");
  auto* cell = static_cast<finalization_cell*>(ctx_alloc_zeroed(ctx, sizeof(finalization_cell)));
  if (!cell) return value_exception;
  // free_cell unlinks both records whether or not a token was given, so this one needs a defined
  // empty state.
  cell->token_link.target = value_undefined;
  if (link_weak_record(ctx, &cell->target_link, target, cell_target_freed) < 0 ||
      (has_token && link_weak_record(ctx, &cell->token_link, token, token_freed) < 0)) {
    unlink_weak_record(ctx->rt, &cell->target_link);
    ctx_free(ctx, cell);
    return value_exception;
  }
  cell->registry = r;
  // Retained only after both links have succeeded, so the failure path above has no held value to
  // release.
  cell->held = retain_value(held);
  cell->has_token = has_token;
  list_add_tail(&cell->link, &r->cells);
  return value_undefined;
}

// unregister(token): drops this registry's cells with that token, pending
// ones included; true when there was one.
script_value registry_unregister(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  registry_state* r = registry_of(ctx, this_value);
  if (!r) return value_exception;
  const script_value token = arg_at(argc, argv, 0);
  if (!can_be_held_weakly(token)) return raise_cannot_hold(ctx, "an unregister token");
  bool removed = false;
  // Starts from the token's own weak records instead of searching the registry's cells, which
  // finds live and pending cells in one pass.
  weak_record* record = first_weak_record(ctx->rt, token);
  while (record) {
    weak_record* next = record->next_weak;
    finalization_cell* cell = cell_of_token_link(record);
    // The list can also hold records of other kinds and of other registries. Until target_freed
    // proves that the record is a token_link, `cell` is only a computed address, so this test must
    // come before the read of cell->registry.
    if (record->target_freed == token_freed && cell->registry == r) {
      // After register(x, held, x) both records of the cell are on the list of x. free_cell
      // destroys both, so a saved `next` that points into this cell has to move on first.
      if (next == &cell->target_link) next = next->next_weak;  // the token is the target too
      free_cell(ctx->rt, cell);
      removed = true;
    }
    record = next;
  }
  return value_from_bool(removed);
}

// Calls the registry's callback with the held value of each cell whose
// target was freed. A throwing callback ends the job; the cells left get
// another.
script_value cleanup_job(JSContext* ctx, int, script_value* argv) {
  auto* r = static_cast<registry_state*>(value_object(argv[0])->u.opaque);
  // Cleared before the callbacks run, so that targets freed during them can get a new job queued.
  // If this job handles those cells too, the later one finds the list empty and does nothing.
  r->job_queued = false;
  while (!list_empty(&r->pending)) {
    // The head is read afresh on each turn because the callback may unregister cells or free more
    // targets, which changes the list.
    finalization_cell* cell = VJS_LIST_ENTRY(r->pending.next, finalization_cell, link);
    script_value held = cell->held;
    // Moves the reference out of the cell, so that free_cell does not release the value the
    // callback is about to get. The cell is gone before the call, so an unregister inside the
    // callback cannot free it again.
    cell->held = value_undefined;
    free_cell(ctx->rt, cell);
    const script_value result = call_function(ctx, r->callback, value_undefined, 1, &held);
    release_value(ctx, held);
    if (value_is_exception(result)) {
      // The cells left get a job of their own after this one.
      if (!list_empty(&r->pending) && try_enqueue_job(ctx, cleanup_job, 1, argv)) r->job_queued = true;
      return result;
    }
    release_value(ctx, result);
  }
  return value_undefined;
}

const function_list_entry weak_ref_prototype_list[] = {
    list_entry_function("deref", weak_ref_deref, 0),
    list_entry_string("[Symbol.toStringTag]", "WeakRef", property_configurable),
};

const function_list_entry registry_prototype_list[] = {
    list_entry_function("register", registry_register, 2),
    list_entry_function("unregister", registry_unregister, 1),
    list_entry_string("[Symbol.toStringTag]", "FinalizationRegistry", property_configurable),
};

}  // namespace

// Empties the runtime's list with at most one queued job per registry. A registry whose job is
// already waiting is just taken off, since that job goes through the pending cells when it runs.
void schedule_finalization_cleanups(JSRuntime* rt) {
  while (!list_empty(&rt->finalization_pending)) {
    registry_state* r = VJS_LIST_ENTRY(rt->finalization_pending.next, registry_state, runtime_link);
    if (!r->job_queued) {
      const script_value registry = object_value(r->object);
      // The job is queued before the registry leaves the list, so a failure keeps it listed and at
      // the head.
      if (!try_enqueue_job(r->realm, cleanup_job, 1, &registry)) return;  // tried again after the next release
      r->job_queued = true;
    }
    list_del(&r->runtime_link);
    r->listed = false;
  }
}

int install_weak_ref_classes(JSRuntime* rt) {
  // WeakRef gets no mark function because its state owns no counted reference.
  if (register_class(rt, class_weak_ref, {"WeakRef", weak_ref_finalizer, nullptr, nullptr, nullptr}) < 0 ||
      register_class(rt, class_finalization_registry,
                     {"FinalizationRegistry", registry_finalizer, registry_mark, nullptr, nullptr}) < 0)
    return -1;
  return 0;
}

int add_weak_ref_builtins(JSContext* ctx) {
  const struct {
    uint32_t class_id;
    const char* name;
    const function_list_entry* list;
    int count;
  } rows[] = {
      {class_weak_ref, "WeakRef", weak_ref_prototype_list, static_cast<int>(std::size(weak_ref_prototype_list))},
      {class_finalization_registry, "FinalizationRegistry", registry_prototype_list,
       static_cast<int>(std::size(registry_prototype_list))},
  };
  // Matched to `rows` by index, so both tables must keep the same order.
  void* const constructors[] = {reinterpret_cast<void*>(weak_ref_constructor),
                                reinterpret_cast<void*>(registry_constructor)};
  for (int i = 0; i < 2; i++) {
    const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
    if (value_is_exception(proto)) return -1;
    set_class_prototype(ctx, rows[i].class_id, proto);
    define_function_list(ctx, proto, rows[i].list, rows[i].count);
    const script_value constructor =
        create_native_function(ctx, constructors[i], rows[i].name, 1, call_kind_constructor, 0);
    if (value_is_exception(constructor)) return -1;
    define_global_constructor(ctx, rows[i].name, constructor, proto);
  }
  // Catches an exception left pending by the definitions in the loop, whose results are not
  // checked there.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
