/*
 * Promises are objects whose opaque data holds a state, a result and a list of waiting reactions.
 * A reaction added to a pending promise waits in that list; settling turns the waiting ones into
 * jobs, and one added later becomes a job at once, so handlers run only from the job queue. Each
 * job calls its handler and passes the outcome to the resolve or reject function of the next
 * promise, which settles that one in turn.
 */
#include "jsengine/promise_minimal.h"

#include "jsengine/allocator.h"
#include "jsengine/call.h"
#include "jsengine/class_table.h"
#include "jsengine/context.h"
#include "jsengine/exception.h"
#include "jsengine/gc.h"
#include "jsengine/job.h"
#include "jsengine/list.h"
#include "jsengine/native_function.h"
#include "jsengine/object.h"
#include "jsengine/runtime.h"

namespace vjs {

namespace {

struct promise_reaction {
  // Must stay the first member: list nodes are cast straight back to reactions.
  list_head link;
  script_value handlers[2];    // fulfilled, rejected
  script_value capability[2];  // resolve, reject
};

// The result is undefined while pending and owned here once settled. Reactions wait only while
// pending, because settle empties the list and later ones bypass it.
struct promise_data {
  promise_state state;
  script_value result;
  list_head reactions;
};

promise_data* data_of(script_value v) {
  JSObject* p = object_or_null(v);
  return p && p->class_id() == class_promise ? static_cast<promise_data*>(p->u.opaque) : nullptr;
}

// The link must be in a list or point to itself, since list_del rewrites its neighbours.
void free_reaction(JSRuntime* rt, promise_reaction* r) {
  list_del(&r->link);
  for (script_value v : r->handlers) release_value_rt(rt, v);
  for (script_value v : r->capability) release_value_rt(rt, v);
  rt_free(rt, r);
}

void promise_finalizer(JSRuntime* rt, script_value object) {
  auto* d = static_cast<promise_data*>(value_object(object)->u.opaque);
  // create_promise releases an object that has no data yet when its allocation fails.
  if (!d) return;
  while (!list_empty(&d->reactions)) {
    free_reaction(rt, reinterpret_cast<promise_reaction*>(d->reactions.next));
  }
  release_value_rt(rt, d->result);
  rt_free(rt, d);
}

// Has to visit the same references the finalizer releases, or the cycle collector would count them
// wrongly.
void promise_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* d = static_cast<promise_data*>(value_object(object)->u.opaque);
  if (!d) return;
  gc_mark_value(rt, d->result, mark);
  for (list_head* el = d->reactions.next; el != &d->reactions; el = el->next) {
    auto* r = reinterpret_cast<promise_reaction*>(el);
    for (script_value v : r->handlers) gc_mark_value(rt, v, mark);
    for (script_value v : r->capability) gc_mark_value(rt, v, mark);
  }
}

// argv: handler, argument, capability resolve, capability reject, is_reject.
script_value reaction_job(JSContext* ctx, int, script_value* argv) {
  const bool is_reject = value_to_bool(argv[4]);
  script_value result;
  bool rejected = is_reject;
  // Without a handler the outcome passes through unchanged: a rejection with reason 5 reaches the
  // reject function with 5.
  if (value_is_undefined(argv[0])) {
    result = retain_value(argv[1]);
  } else {
    result = call_function(ctx, argv[0], value_undefined, 1, &argv[1]);
    // Only a throw rejects the next promise. A rejection handler that returns normally turns the
    // rejection into a fulfilment.
    rejected = value_is_exception(result);
    if (rejected) result = take_exception(ctx);
  }
  const script_value settle = argv[rejected ? 3 : 2];
  script_value r = value_undefined;
  if (!value_is_undefined(settle)) {
    r = call_function(ctx, settle, value_undefined, 1, &result);
  }
  release_value(ctx, result);
  if (value_is_exception(r)) return r;
  release_value(ctx, r);
  return value_undefined;
}

// Both callers free the reaction as soon as this returns, so the queued job has to hold its own
// references to the arguments.
int enqueue_reaction(JSContext* ctx, promise_reaction* r, promise_state state, script_value result) {
  const bool is_reject = state == promise_state::rejected;
  script_value args[5] = {r->handlers[is_reject ? 1 : 0], result, r->capability[0], r->capability[1],
                          value_from_bool(is_reject)};
  return enqueue_job(ctx, reaction_job, 5, args);
}

// Consumes `value` on both paths. The first settlement wins; a later one only drops its value.
void settle(JSContext* ctx, promise_data* d, promise_state state, script_value value) {
  if (d->state != promise_state::pending) {
    release_value(ctx, value);
    return;
  }
  d->state = state;
  d->result = value;
  while (!list_empty(&d->reactions)) {
    // Taken from the front, while new ones join at the tail, so jobs are queued in the order the
    // reactions were added.
    auto* r = reinterpret_cast<promise_reaction*>(d->reactions.next);
    if (enqueue_reaction(ctx, r, state, value) < 0) {
      // Out of memory: the reaction is lost, the exception stays pending.
    }
    free_reaction(ctx->rt, r);
  }
}

void resolve_with(JSContext* ctx, script_value promise, script_value value);

// data[0]: the promise. magic 0 resolve, 1 reject.
script_value resolving_function(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                                script_value* data) {
  const script_value value = argc > 0 ? argv[0] : value_undefined;
  promise_data* d = data_of(data[0]);
  if (!d || d->state != promise_state::pending) return value_undefined;
  if (magic == 1) {
    settle(ctx, d, promise_state::rejected, retain_value(value));
  } else {
    resolve_with(ctx, data[0], value);
  }
  // settle and resolve_with return nothing, so a failure inside them shows only as a pending
  // exception.
  return has_exception(ctx) ? value_exception : value_undefined;
}

// The two functions share one body and differ in magic; both carry the promise as data[0]. On
// failure the caller owns neither.
int make_resolving_functions(JSContext* ctx, script_value promise, script_value* out) {
  out[0] = create_native_function_data(ctx, resolving_function, 1, 0, 1, &promise);
  if (value_is_exception(out[0])) return -1;
  out[1] = create_native_function_data(ctx, resolving_function, 1, 1, 1, &promise);
  if (value_is_exception(out[1])) {
    release_value(ctx, out[0]);
    return -1;
  }
  return 0;
}

void resolve_with(JSContext* ctx, script_value promise, script_value value) {
  promise_data* d = data_of(promise);
  if (data_of(value)) {
    // A promise waiting for itself would never settle, so it is rejected with the type error,
    // which is raised and taken back just to get its value.
    if (value_object(value) == value_object(promise)) {
      raise_type_error(ctx, "promise self resolution");
      settle(ctx, d, promise_state::rejected, take_exception(ctx));
      return;
    }
    // Adopt the other promise's outcome.
    script_value functions[2];
    // With no handlers and this pair as capability, the reaction job forwards the other promise's
    // value or reason to `promise`, which stays pending until that job runs.
    if (make_resolving_functions(ctx, promise, functions) < 0) return;
    script_value none[2] = {value_undefined, value_undefined};
    (void)perform_promise_then(ctx, value, none, functions);
    // The reaction retained both functions, so the local references can go.
    release_value(ctx, functions[0]);
    release_value(ctx, functions[1]);
    return;
  }
  settle(ctx, d, promise_state::fulfilled, retain_value(value));
}

}  // namespace

script_value create_promise(JSContext* ctx, script_value* resolving_functions) {
  const script_value promise = create_object_with_proto(ctx, ctx->class_prototypes[class_promise], class_promise);
  if (value_is_exception(promise)) return promise;
  auto* d = static_cast<promise_data*>(ctx_alloc(ctx, sizeof(promise_data)));
  if (!d) {
    release_value(ctx, promise);
    return value_exception;
  }
  d->state = promise_state::pending;
  d->result = value_undefined;
  init_list_head(&d->reactions);
  // Attached only once fully set up, because the finalizer and the mark handler walk the list.
  // From here on, releasing the promise frees the data too.
  value_object(promise)->u.opaque = d;
  if (resolving_functions && make_resolving_functions(ctx, promise, resolving_functions) < 0) {
    release_value(ctx, promise);
    return value_exception;
  }
  return promise;
}

script_value promise_resolve(JSContext* ctx, script_value value) {
  // After this test the value is no promise, so resolve_with below fulfils at once and never
  // adopts.
  if (data_of(value)) return retain_value(value);
  const script_value promise = create_promise(ctx, nullptr);
  if (value_is_exception(promise)) return promise;
  resolve_with(ctx, promise, value);
  return promise;
}

int perform_promise_then(JSContext* ctx, script_value promise, script_value* reactions, script_value* capability) {
  promise_data* d = data_of(promise);
  if (!d) {
    raise_type_error(ctx, "not a promise");
    return -1;
  }
  auto* r = static_cast<promise_reaction*>(ctx_alloc(ctx, sizeof(promise_reaction)));
  if (!r) return -1;
  for (int i = 0; i < 2; i++) {
    r->handlers[i] = retain_value(reactions[i]);
    r->capability[i] = retain_value(capability[i]);
  }
  if (d->state == promise_state::pending) {
    list_add_tail(&r->link, &d->reactions);
    return 0;
  }
  // This reaction never joins a list; linking it to itself lets free_reaction unlink it like the
  // others.
  init_list_head(&r->link);
  const int result = enqueue_reaction(ctx, r, d->state, d->result);
  free_reaction(ctx->rt, r);
  return result;
}

// For a value that is no promise, `*result` is left untouched.
promise_state get_promise_state(script_value promise, script_value* result) {
  promise_data* d = data_of(promise);
  if (!d) return promise_state::pending;
  if (result) *result = d->result;
  return d->state;
}

int install_promise_class(JSRuntime* rt) {
  return register_class(rt, class_promise, class_def{"Promise", promise_finalizer, promise_mark, nullptr, nullptr});
}

}  // namespace vjs
