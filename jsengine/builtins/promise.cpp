/*
 * Implements promises for the engine: state, reactions, resolving functions, the Promise built-ins
 * and the async-from-sync iterator. A promise keeps its reactions on two lists until
 * fulfill_or_reject_promise settles it and turns one list into queued jobs; perform_promise_then
 * queues directly when the promise has already settled. Each job runs a handler and passes the
 * outcome to the resolving functions of the derived promise, which forms the chain. Combinators
 * share a counter and a result array among per-element native functions. install_promise_class
 * registers the classes with a runtime, and register_promise builds the prototypes and
 * constructors of a context.
 */
#include "jsengine/builtins/promise.h"

#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

constexpr int prop_cwe = property_writable | property_configurable | property_enumerable;

// One reaction; the fulfil and the reject reaction of a `then` are separate
// records on the promise's two lists.
struct promise_reaction {
  // Must stay the first member: list walks cast a list_head pointer straight to promise_reaction.
  list_head link;
  script_value resolve;  // the capability's functions (may be undefined)
  script_value reject;
  script_value handler;  // undefined when none was given
};

// State behind a promise object. The lists gain records only while the state is pending and are
// emptied on settling; result is an owned reference, undefined until then.
struct promise_data {
  int32_t state;  // promise_state
  list_head reactions[2];  // fulfil, reject
  // Set by the first then or by mark_promise_handled and not cleared here; it decides whether a
  // rejection is reported to the rejection tracker.
  int32_t handled;
  script_value result;
};

// Shared by a resolve and reject function made together: the first call of
// either makes both inert.
struct resolving_shared {
  // One count per function object that points here, plus a temporary one during creation; the last
  // release frees the block.
  int ref_count;
  int already_resolved;
};

// Opaque data of one resolving function. It owns a reference to the promise, so a promise stays
// alive while something can still settle it.
struct resolving_record {
  script_value promise;
  resolving_shared* shared;
};

// Owned references to the sync iterator and to its next method, which is read once at creation and
// reused for each step.
struct async_from_sync_record {
  script_value iterator;
  script_value next;
};

// Doubles as the type check for real promises: non-objects and objects of another class give null,
// as does a promise whose data was not attached.
promise_data* data_of(script_value v) {
  JSObject* p = object_or_null(v);
  return p && p->class_id() == class_promise ? static_cast<promise_data*>(p->u.opaque) : nullptr;
}

// Unlinks before freeing, so the link must be on a list or initialised to point at itself;
// perform_promise_then relies on the latter for records it never queued.
void free_reaction(JSRuntime* rt, promise_reaction* r) {
  list_del(&r->link);
  release_value_rt(rt, r->resolve);
  release_value_rt(rt, r->reject);
  release_value_rt(rt, r->handler);
  rt_free(rt, r);
}

// Takes the first record until each list is empty, because free_reaction removes the record from
// its list and invalidates it.
void free_reactions(JSRuntime* rt, promise_data* d) {
  for (list_head& head : d->reactions) {
    while (!list_empty(&head)) free_reaction(rt, reinterpret_cast<promise_reaction*>(head.next));
  }
}

void promise_finalizer(JSRuntime* rt, script_value object) {
  auto* d = static_cast<promise_data*>(value_object(object)->u.opaque);
  // Null when allocating the data failed after the object was created; the object is then released
  // without any state.
  if (!d) return;
  free_reactions(rt, d);
  release_value_rt(rt, d->result);
  rt_free(rt, d);
}

// Reports to the collector the same references that the finalizer releases. A new script_value
// field in the promise or its reactions must be added to both, or cycles through it are
// miscounted.
void promise_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* d = static_cast<promise_data*>(value_object(object)->u.opaque);
  if (!d) return;
  gc_mark_value(rt, d->result, mark);
  for (list_head& head : d->reactions) {
    for (list_head* el = head.next; el != &head; el = el->next) {
      auto* r = reinterpret_cast<promise_reaction*>(el);
      gc_mark_value(rt, r->resolve, mark);
      gc_mark_value(rt, r->reject, mark);
      gc_mark_value(rt, r->handler, mark);
    }
  }
}

void resolving_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<resolving_record*>(value_object(object)->u.opaque);
  if (!r) return;
  // The partner function may still use the shared flag, so it is freed only with the last of the
  // two.
  if (--r->shared->ref_count == 0) rt_free(rt, r->shared);
  release_value_rt(rt, r->promise);
  rt_free(rt, r);
}

// The promise is the only script value in the record; a resolving function stored on its own
// promise forms a cycle that needs this mark.
void resolving_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<resolving_record*>(value_object(object)->u.opaque);
  if (r) gc_mark_value(rt, r->promise, mark);
}

void async_from_sync_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<async_from_sync_record*>(value_object(object)->u.opaque);
  if (!r) return;
  release_value_rt(rt, r->iterator);
  release_value_rt(rt, r->next);
  rt_free(rt, r);
}

void async_from_sync_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<async_from_sync_record*>(value_object(object)->u.opaque);
  if (!r) return;
  gc_mark_value(rt, r->iterator, mark);
  gc_mark_value(rt, r->next, mark);
}

// Tells the host hook, when one is set, about a rejection: is_handled false when a promise rejects
// with no handler, true when a handler arrives afterwards.
void track_rejection(JSContext* ctx, script_value promise, script_value reason, bool is_handled) {
  JSRuntime* rt = ctx->rt;
  if (rt->rejection_tracker) rt->rejection_tracker(ctx, promise, reason, is_handled, rt->rejection_tracker_opaque);
}

// Calls `function` (unless undefined) with one argument; the result is the job's.
script_value call_settler(JSContext* ctx, script_value function, script_value argument) {
  // A capability may hold undefined functions when nobody needs the derived promise; the job then
  // ends here and the outcome is dropped.
  if (value_is_undefined(function)) return value_undefined;
  return call_function(ctx, function, value_undefined, 1, &argument);
}

// argv: capability resolve, capability reject, handler, is_reject, value.
script_value reaction_job(JSContext* ctx, int, script_value* argv) {
  // Starts as the way the source promise settled, and is replaced by the handler's own outcome
  // when there is a handler.
  bool rejected = value_to_bool(argv[3]);
  script_value outcome;
  // Without a handler the value and its kind pass through unchanged, so a rejection travels down a
  // chain of then calls until some record has a rejection handler.
  if (value_is_undefined(argv[2])) {
    outcome = retain_value(argv[4]);
  } else {
    outcome = call_function(ctx, argv[2], value_undefined, 1, &argv[4]);
    // Only a throw rejects the derived promise. A rejection handler that returns 5 makes this
    // false, so the capability's resolve is called with 5 and the chain recovers.
    rejected = value_is_exception(outcome);
    if (rejected) outcome = take_exception(ctx);
  }
  const script_value r = call_settler(ctx, argv[rejected ? 1 : 0], outcome);
  release_value(ctx, outcome);
  return r;
}

// Queues the job for reaction `r` settled with `value`. 0, or -1 after the
// out-of-memory error (a lost reaction would leave an await hanging).
int enqueue_reaction(JSContext* ctx, const promise_reaction* r, bool is_reject, script_value value) {
  // The order is the argv layout reaction_job reads. The value comes last and is handed to the
  // handler as a one-element argument list.
  const script_value args[5] = {r->resolve, r->reject, r->handler, value_from_bool(is_reject), value};
  return enqueue_job(ctx, reaction_job, 5, args);
}

// Settles a pending promise with `value` (borrowed); later calls are ignored.
// 0, or -1 when a reaction job could not be queued.
int fulfill_or_reject_promise(JSContext* ctx, script_value promise, script_value value, bool is_reject) {
  promise_data* d = data_of(promise);
  // A promise settles once: a settled one, or a value that is no promise, counts as success and
  // leaves everything as it was.
  if (!d || d->state != static_cast<int32_t>(promise_state::pending)) return 0;
  d->result = retain_value(value);
  // State and result are in place before the tracker is called and the jobs are queued, so whoever
  // looks at the promise from there on sees it settled.
  d->state = static_cast<int32_t>(is_reject ? promise_state::rejected : promise_state::fulfilled);
  if (is_reject && !d->handled) track_rejection(ctx, promise, value, false);
  int status = 0;
  list_head& head = d->reactions[is_reject ? 1 : 0];
  // Queues in the order the reactions were added, which gives then callbacks their registration
  // order, and stops at the first failure.
  for (list_head* el = head.next; el != &head && status == 0; el = el->next) {
    status = enqueue_reaction(ctx, reinterpret_cast<promise_reaction*>(el), is_reject, value);
  }
  // Frees both lists, including the one for the outcome that did not happen and any records left
  // after a failed enqueue; a settled promise has no further use for them.
  free_reactions(ctx->rt, d);
  return status;
}

// Turns a 0 or -1 status into what a native function returns: undefined, or the exception marker
// with the exception left pending.
script_value settle_result(JSContext*, int status) { return status < 0 ? value_exception : value_undefined; }

// Declared ahead because the thenable job needs a new pair of functions, while those functions
// lead back to the job through resolve_promise.
int make_resolving_functions(JSContext* ctx, script_value promise, script_value* out);

// argv: promise, thenable, then.
script_value resolve_thenable_job(JSContext* ctx, int, script_value* argv) {
  script_value functions[2];
  // A new pair is needed: the flag of the pair that received the thenable is already set, so those
  // functions would ignore the thenable's answer.
  if (make_resolving_functions(ctx, argv[0], functions) < 0) return value_exception;
  script_value r = call_function(ctx, argv[2], argv[1], 2, functions);
  // A throw from then rejects the promise, unless then had already called one of the two
  // functions; in that case the shared flag makes this call do nothing.
  if (value_is_exception(r)) {
    const script_value error = take_exception(ctx);
    r = call_function(ctx, functions[1], value_undefined, 1, const_cast<script_value*>(&error));
    release_value(ctx, error);
  }
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  return r;
}

// The resolution steps of a resolve function, after its flag was set.
script_value resolve_promise(JSContext* ctx, script_value promise, script_value resolution) {
  // Primitives fulfil at once and are not searched for a then property, even if their prototype
  // has one.
  if (!value_is_object(resolution)) {
    return settle_result(ctx, fulfill_or_reject_promise(ctx, promise, resolution, false));
  }
  // A promise resolved with itself would wait for itself forever, so it is rejected with a
  // TypeError. Raising and taking the exception back is how the error object is made.
  if (value_object(resolution) == value_object(promise)) {
    raise_type_error(ctx, "promise self resolution");
    const script_value error = take_exception(ctx);
    const int status = fulfill_or_reject_promise(ctx, promise, error, true);
    release_value(ctx, error);
    return settle_result(ctx, status);
  }
  // The property is read once and the value handed to the job, since a getter may run script or
  // give a different answer next time. A throwing getter rejects the promise.
  const script_value then = get_property(ctx, resolution, atom_then);
  if (value_is_exception(then)) {
    const script_value error = take_exception(ctx);
    const int status = fulfill_or_reject_promise(ctx, promise, error, true);
    release_value(ctx, error);
    return settle_result(ctx, status);
  }
  if (!is_callable(ctx, then)) {
    release_value(ctx, then);
    return settle_result(ctx, fulfill_or_reject_promise(ctx, promise, resolution, false));
  }
  // The thenable's then runs in a job and not here, so calling resolve does not run that method
  // synchronously. The promise stays pending until the job's functions are called.
  const script_value args[3] = {promise, resolution, then};
  const int status = enqueue_job(ctx, resolve_thenable_job, 3, args);
  release_value(ctx, then);
  return settle_result(ctx, status);
}

// The call handler of classes 51 and 52.
script_value resolving_function_call(JSContext* ctx, script_value function, script_value, int argc,
                                     script_value* argv, int) {
  JSObject* p = value_object(function);
  auto* r = static_cast<resolving_record*>(p->u.opaque);
  // After the first call of either function the pair is spent. A resolve with a still pending
  // thenable counts too, so a later reject cannot override it.
  if (!r || r->shared->already_resolved) return value_undefined;
  // Set before the resolution steps, because reading then may run a getter that calls one of these
  // functions again.
  r->shared->already_resolved = 1;
  const script_value value = arg_at(argc, argv, 0);
  // The class tells the two functions apart. A rejection takes its reason as it is, even a
  // promise, while a resolution goes on to look for a then method.
  if (p->class_id() == class_promise_reject_function) {
    return settle_result(ctx, fulfill_or_reject_promise(ctx, r->promise, value, true));
  }
  return resolve_promise(ctx, r->promise, value);
}

// Fills out[0] with the resolve and out[1] with the reject function of one promise, both sharing
// one flag, and returns 0. On -1 nothing is left for the caller to release.
int make_resolving_functions(JSContext* ctx, script_value promise, script_value* out) {
  auto* shared = static_cast<resolving_shared*>(ctx_alloc_zeroed(ctx, sizeof(resolving_shared)));
  if (!shared) return -1;
  shared->ref_count = 1;  // held by this function until both are made
  int made = 0;
  for (; made < 2; made++) {
    const uint32_t id = made == 0 ? class_promise_resolve_function : class_promise_reject_function;
    const script_value f = create_object_with_proto(ctx, ctx->function_prototype, id);
    if (value_is_exception(f)) break;
    auto* r = static_cast<resolving_record*>(ctx_alloc(ctx, sizeof(resolving_record)));
    if (!r) {
      release_value(ctx, f);
      break;
    }
    // Once the record is attached to the function, releasing the function frees the record and its
    // share of the flag, so the later failure paths only release out[].
    r->promise = retain_value(promise);
    r->shared = shared;
    shared->ref_count++;
    value_object(f)->u.opaque = r;
    out[made] = f;
    // The function is already in out[] here, so counting it with made++ lets the cleanup below
    // release it.
    if (define_function_name_length(ctx, atom_empty_string, f, 1) < 0) {
      made++;
      break;
    }
  }
  // The count alone is not enough: if naming the second function fails, made is 2 as well, and
  // only the pending exception shows the failure.
  const bool ok = made == 2 && !has_exception(ctx);
  if (!ok) {
    for (int i = 0; i < made; i++) release_value(ctx, out[i]);
  }
  // Drops the creation count. On success 3 becomes 2, one per function; if no function was made 1
  // becomes 0 and the block is freed here.
  if (--shared->ref_count == 0) rt_free(ctx->rt, shared);
  return ok ? 0 : -1;
}

// A promise object from `new_target` (undefined: the realm's prototype).
script_value create_promise_object(JSContext* ctx, script_value new_target) {
  const script_value promise =
      value_is_undefined(new_target)
          ? create_object_with_proto(ctx, ctx->class_prototypes[class_promise], class_promise)
          : create_from_constructor(ctx, new_target, class_promise);
  // Creating from new_target can run script, for example a getter for its prototype property, so
  // it may throw.
  if (value_is_exception(promise)) return promise;
  auto* d = static_cast<promise_data*>(ctx_alloc_zeroed(ctx, sizeof(promise_data)));
  if (!d) {
    release_value(ctx, promise);
    return value_exception;
  }
  d->state = static_cast<int32_t>(promise_state::pending);
  init_list_head(&d->reactions[0]);
  init_list_head(&d->reactions[1]);
  d->result = value_undefined;
  // Attached last, when both lists are initialised, so the finalizer and the mark function see
  // either null or a complete record.
  value_object(promise)->u.opaque = d;
  return promise;
}

// Compares object identity with the realm's Promise. Callers then pass undefined to
// create_promise_capability, which makes the promise directly without running a constructor or an
// executor.
bool is_builtin_constructor(JSContext* ctx, script_value c) {
  return value_is_object(c) && value_is_object(ctx->promise_constructor) &&
         value_object(c) == value_object(ctx->promise_constructor);
}

// data: the resolve and reject slots.
script_value capability_executor(JSContext* ctx, script_value, int argc, script_value* argv, int,
                                 script_value* data) {
  // A constructor may call its executor more than once, as long as the earlier calls left both
  // slots undefined; once either is set, another call throws.
  if (!value_is_undefined(data[0]) || !value_is_undefined(data[1])) {
    return raise_type_error(ctx, "resolving function already set");
  }
  // The slots belong to the executor function object and keep these references until it is
  // released. Whether the values are callable is checked later, in create_promise_capability.
  data[0] = retain_value(arg_at(argc, argv, 0));
  data[1] = retain_value(arg_at(argc, argv, 1));
  return value_undefined;
}

// A new promise of `constructor` whose resolving function `which` (0 resolve,
// 1 reject) was called with `value`.
script_value settled_capability(JSContext* ctx, script_value constructor, int which, script_value value) {
  script_value functions[2];
  const script_value promise = create_promise_capability(ctx, functions, constructor);
  if (value_is_exception(promise)) return promise;
  // A constructor other than the built-in one may supply its own resolving functions, so this call
  // can throw; the new promise is then dropped and the exception returned.
  const script_value r = call_function(ctx, functions[which], value_undefined, 1, &value);
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  if (value_is_exception(r)) {
    release_value(ctx, promise);
    return r;
  }
  release_value(ctx, r);
  return promise;
}

// PromiseResolve(C, x).
script_value promise_resolve_with(JSContext* ctx, script_value constructor, script_value value) {
  if (!value_is_object(constructor)) return raise_type_error(ctx, "not an object");
  // A real promise whose constructor property is the requested constructor is returned as it is,
  // so Promise.resolve(p) === p for a plain promise. Any other value is wrapped in a new promise.
  if (data_of(value)) {
    const script_value c = get_property(ctx, value, atom_constructor);
    if (value_is_exception(c)) return c;
    const bool same = same_value(ctx, c, constructor);
    release_value(ctx, c);
    if (same) return retain_value(value);
  }
  return settled_capability(ctx, constructor, 0, value);
}

// Looks the method up on the object at call time, so an overridden then is honoured;
// call_function_free takes over the method reference.
script_value invoke(JSContext* ctx, script_value object, atom name, int argc, script_value* argv) {
  const script_value method = get_property(ctx, object, name);
  if (value_is_exception(method)) return method;
  return call_function_free(ctx, method, object, argc, argv);
}

// Ends a call that made `promise` with its resolving `functions` (both
// released here) and ran code whose `outcome` (consumed) settles it: a throw
// rejects it; with `resolve_with_outcome` a value resolves it (else the code
// settled it itself). The promise, or the exception of a throwing settle.
script_value settle_with_outcome(JSContext* ctx, script_value promise, script_value* functions, script_value outcome,
                                 bool resolve_with_outcome) {
  script_value r = value_undefined;
  if (value_is_exception(outcome)) {
    // The exception must be taken off the context before the reject function is called, and it
    // becomes that function's argument. If the pair was already used, the built-in reject ignores
    // it.
    const script_value error = take_exception(ctx);
    r = call_function(ctx, functions[1], value_undefined, 1, const_cast<script_value*>(&error));
    release_value(ctx, error);
  } else if (resolve_with_outcome) {
    r = call_function(ctx, functions[0], value_undefined, 1, &outcome);
  }
  release_value(ctx, outcome);
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  // Reached when a resolving function itself throws, for instance one supplied by a subclass; the
  // caller then gets the exception instead of the promise.
  if (value_is_exception(r)) {
    release_value(ctx, promise);
    return r;
  }
  release_value(ctx, r);
  return promise;
}

// The Promise built-ins.

script_value promise_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  const script_value executor = arg_at(argc, argv, 0);
  // Checked before the promise is created, so a missing executor throws from the constructor
  // instead of giving a rejected promise.
  if (!is_callable(ctx, executor)) return raise_type_error(ctx, "not a function");
  const script_value promise = create_promise_object(ctx, new_target);
  if (value_is_exception(promise)) return promise;
  script_value functions[2];
  if (make_resolving_functions(ctx, promise, functions) < 0) {
    release_value(ctx, promise);
    return value_exception;
  }
  // The executor's return value is ignored; only its throw matters here, and it has no effect once
  // the executor has called resolve or reject.
  return settle_with_outcome(ctx, promise, functions, call_function(ctx, executor, value_undefined, 2, functions),
                             false);
}

// Promise.resolve (magic 0) and Promise.reject (magic 1).
script_value promise_resolve_static(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                    int magic) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  // Only resolve may hand back its argument. Promise.reject below makes a new promise each time,
  // even when the reason is itself a promise.
  if (magic == 0) return promise_resolve_with(ctx, this_value, arg_at(argc, argv, 0));
  return settled_capability(ctx, this_value, 1, arg_at(argc, argv, 0));
}

script_value promise_with_resolvers(JSContext* ctx, script_value this_value, int, script_value*) {
  if (!is_constructor(this_value)) return raise_type_error(ctx, "not a constructor");
  script_value functions[2];
  const script_value promise = create_promise_capability(ctx, functions, this_value);
  if (value_is_exception(promise)) return promise;
  const script_value result = create_plain_object(ctx);
  const atom names[3] = {atom_promise, atom_resolve, atom_reject};
  const script_value values[3] = {promise, functions[0], functions[1]};
  int status = value_is_exception(result) ? -1 : 0;
  for (int i = 0; i < 3; i++) {
    if (status == 0) {
      // Defining the property consumes the value whether or not it succeeds. After a failure the
      // remaining values have no owner, so the other branch releases them.
      status = define_property_value(ctx, result, names[i], values[i], prop_cwe | flag_throw) < 0 ? -1 : 0;
    } else {
      release_value(ctx, values[i]);
    }
  }
  if (status < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

// Promise.try(f, ...args): a promise of `this` settled by f's outcome.
script_value promise_try(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  script_value functions[2];
  const script_value promise = create_promise_capability(ctx, functions, this_value);
  if (value_is_exception(promise)) return promise;
  const script_value outcome =
      call_function(ctx, arg_at(argc, argv, 0), value_undefined, argc > 1 ? argc - 1 : 0, argv + 1);
  return settle_with_outcome(ctx, promise, functions, outcome, true);
}

script_value promise_then(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // Unlike catch and finally, then needs a real promise as its receiver and throws a TypeError for
  // anything else.
  if (!get_opaque_checked(ctx, this_value, class_promise)) return value_exception;
  // The species lookup lets a subclass choose the class of the derived promise; it reads
  // properties and may therefore throw.
  const script_value c = species_constructor(ctx, this_value, ctx->promise_constructor);
  if (value_is_exception(c)) return c;
  script_value functions[2];
  const script_value promise =
      create_promise_capability(ctx, functions, is_builtin_constructor(ctx, c) ? value_undefined : c);
  release_value(ctx, c);
  if (value_is_exception(promise)) return promise;
  script_value handlers[2] = {arg_at(argc, argv, 0), arg_at(argc, argv, 1)};
  // The new reactions keep their own references to the resolving functions, so the local ones are
  // released on success and failure alike.
  const int status = perform_promise_then(ctx, this_value, handlers, functions);
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  if (status < 0) {
    release_value(ctx, promise);
    return value_exception;
  }
  return promise;
}

// Calls the receiver's own then with an undefined fulfilment handler, so it works for any object
// with a then method and respects an overridden one.
script_value promise_catch(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  script_value args[2] = {value_undefined, arg_at(argc, argv, 0)};
  return invoke(ctx, this_value, atom_then, 2, args);
}

// data: the value passed through (magic 0) or raised again (magic 1).
script_value finally_value_thunk(JSContext* ctx, script_value, int, script_value*, int magic, script_value* data) {
  // Restores the original outcome after the finally callback's promise has fulfilled: magic 0
  // returns the value, magic 1 throws the reason again.
  if (magic == 1) return raise_value(ctx, retain_value(data[0]));
  return retain_value(data[0]);
}

// data: the constructor and the callback; magic 0 on fulfilment, 1 on rejection.
script_value finally_closure(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                             script_value* data) {
  // The callback gets no arguments, and its result only delays the chain. If the source fulfilled
  // with 7 and the callback returns 1, the promise for 1 is awaited and the thunk then yields 7. A
  // throw or a rejected result replaces the original outcome.
  const script_value result = call_function(ctx, data[1], value_undefined, 0, nullptr);
  if (value_is_exception(result)) return result;
  const script_value promise = promise_resolve_with(ctx, data[0], result);
  release_value(ctx, result);
  if (value_is_exception(promise)) return promise;
  const script_value value = arg_at(argc, argv, 0);
  // Carries the settled value or reason and the closure's own magic, so fulfilment is returned
  // again and rejection raised again.
  script_value thunk = create_native_function_data(ctx, finally_value_thunk, 0, magic, 1, &value);
  if (value_is_exception(thunk)) {
    release_value(ctx, promise);
    return thunk;
  }
  const script_value r = invoke(ctx, promise, atom_then, 1, &thunk);
  release_value(ctx, thunk);
  release_value(ctx, promise);
  return r;
}

script_value promise_finally(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  const script_value c = species_constructor(ctx, this_value, ctx->promise_constructor);
  if (value_is_exception(c)) return c;
  const script_value on_finally = arg_at(argc, argv, 0);
  // A callback that is not callable goes to then unchanged in both positions, where the built-in
  // then treats it as no handler and the outcome passes through.
  script_value handlers[2] = {on_finally, on_finally};
  const bool callable = is_callable(ctx, on_finally);
  if (callable) {
    const script_value data[2] = {c, on_finally};
    for (int magic = 0; magic < 2; magic++) {
      handlers[magic] = create_native_function_data(ctx, finally_closure, 1, magic, 2, data);
      if (value_is_exception(handlers[magic])) {
        // Only the first closure exists when the second one fails.
        if (magic == 1) release_value(ctx, handlers[0]);
        release_value(ctx, c);
        return value_exception;
      }
    }
  }
  release_value(ctx, c);
  const script_value r = invoke(ctx, this_value, atom_then, 2, handlers);
  // Only closures made here are owned; otherwise both entries are the caller's borrowed argument.
  if (callable) {
    release_value(ctx, handlers[0]);
    release_value(ctx, handlers[1]);
  }
  return r;
}

// The values are the magic numbers of the static methods, and those of all and any also reach
// combinator_element as its magic, so they must stay in step with its cases.
enum combinator { combine_all = 0, combine_all_settled = 1, combine_any = 2, combine_race = 3 };

// The remaining-elements counter (element 0 of a one-element array) moved by
// `delta`; the new count, or -1 after an exception.
int64_t adjust_counter(JSContext* ctx, script_value counter, int delta) {
  // The count lives in an array object because the element functions hold script values as data:
  // they share the array, and so see each other's updates.
  const script_value v = get_property_index(ctx, counter, 0);
  if (value_is_exception(v)) return -1;
  const int64_t count = static_cast<int64_t>(value_to_int32(v)) + delta;
  if (set_property_index(ctx, counter, 0, value_from_int32(static_cast<int32_t>(count))) < 0) return -1;
  return count;
}

// Settles the combined promise once every element is in: `settle` is the
// capability's resolve (all, allSettled) or reject (any).
script_value finish_combinator(JSContext* ctx, int kind, script_value settle, script_value values) {
  // all and allSettled pass the array itself. For any, the array holds the rejection reasons and
  // is wrapped in an AggregateError before the promise is rejected.
  if (kind != combine_any) return call_function(ctx, settle, value_undefined, 1, &values);
  script_value error = create_aggregate_error(ctx, values);
  if (value_is_exception(error)) return error;
  const script_value r = call_function(ctx, settle, value_undefined, 1, &error);
  release_value(ctx, error);
  return r;
}

// data: already-called flag (one-element array), index, values, settle, counter.
// magic: 0 all, 1 allSettled fulfilled, 5 allSettled rejected, 2 any.
script_value combinator_element(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                                script_value* data) {
  // Guards against a thenable that calls its handlers repeatedly: a second call would decrease the
  // counter twice and finish while other elements are still missing.
  const script_value called = get_property_index(ctx, data[0], 0);
  if (value_is_exception(called)) return called;
  if (value_to_bool(called)) return value_undefined;
  // Set before anything else runs, and shared by both allSettled handlers of an element, so
  // whichever is called first disables the other.
  if (set_property_index(ctx, data[0], 0, value_true) < 0) return value_exception;
  script_value x = retain_value(arg_at(argc, argv, 0));
  if (magic == 1 || magic == 5) {
    const script_value entry = create_plain_object(ctx);
    if (value_is_exception(entry)) {
      release_value(ctx, x);
      return entry;
    }
    // Builds the allSettled entry: a value of 3 gives status "fulfilled" and value 3, a rejection
    // gives status "rejected" and the reason.
    const bool fulfilled = magic == 1;
    if (define_property_value(ctx, entry, atom_status,
                              string_from_cstring(ctx, fulfilled ? "fulfilled" : "rejected"), prop_cwe) < 0 ||
        define_property_value(ctx, entry, fulfilled ? atom_value : atom_reason, x, prop_cwe) < 0) {
      release_value(ctx, entry);
      return value_exception;
    }
    // The entry now holds the reference to the settled value and takes its place as the element to
    // store.
    x = entry;
  }
  // Stored at the element's input index, so the result keeps the input order whatever order the
  // promises settle in.
  if (define_property_value_index(ctx, data[2], static_cast<uint32_t>(value_to_int32(data[1])), x,
                                  prop_cwe | flag_throw) < 0)
    return value_exception;
  const int64_t remaining = adjust_counter(ctx, data[4], -1);
  if (remaining < 0) return value_exception;
  // Others are still open, or the loop over the iterator has not yet given up its own count.
  if (remaining > 0) return value_undefined;
  // Both allSettled magics finish like all, with the plain array; finish_combinator singles out
  // any alone.
  return finish_combinator(ctx, magic == 2 ? combine_any : combine_all, data[3], data[2]);
}

// The functions handed to nextPromise.then for element `index`; 0 or -1.
int make_element_handlers(JSContext* ctx, int kind, uint32_t index, script_value values, script_value counter,
                          const script_value* capability, script_value* handlers) {
  // A race needs no bookkeeping: each element gets the combined promise's own functions, and the
  // first call wins through their shared flag.
  if (kind == combine_race) {
    handlers[0] = retain_value(capability[0]);
    handlers[1] = retain_value(capability[1]);
    return 0;
  }
  // Made with its element, so that no setter on Array.prototype runs.
  const script_value not_called = value_false;
  const script_value flag = create_array_from(ctx, 1, &not_called);
  if (value_is_exception(flag)) return -1;
  // The function for completion: resolve once all elements are in for all and allSettled, reject
  // for any once all have failed.
  const script_value settle = capability[kind == combine_any ? 1 : 0];
  const script_value data[5] = {flag, value_from_int32(static_cast<int32_t>(index)), values, settle, counter};
  int status = 0;
  if (kind == combine_all_settled) {
    handlers[0] = create_native_function_data(ctx, combinator_element, 1, 1, 5, data);
    // The second function is not attempted after the first failed; undefined stands in so that the
    // check below releases nothing by mistake.
    handlers[1] = value_is_exception(handlers[0])
                      ? value_undefined
                      : create_native_function_data(ctx, combinator_element, 1, 5, 5, data);
    if (value_is_exception(handlers[0]) || value_is_exception(handlers[1])) {
      if (!value_is_exception(handlers[0])) release_value(ctx, handlers[0]);
      status = -1;
    }
  } else {
    const script_value element = create_native_function_data(ctx, combinator_element, 1, kind, 5, data);
    if (value_is_exception(element)) {
      status = -1;
    } else if (kind == combine_all) {
      // all collects fulfilments, and the first rejection rejects the combined promise directly.
      handlers[0] = element;
      handlers[1] = retain_value(capability[1]);
    } else {
      // any mirrors this: the first fulfilment resolves the combined promise, and rejections are
      // collected.
      handlers[0] = retain_value(capability[0]);
      handlers[1] = element;
    }
  }
  release_value(ctx, flag);
  return status;
}

// Promise.all, allSettled, any (magic 0, 1, 2) and race (3).
script_value promise_combinator(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                int magic) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  script_value capability[2];
  // From here on, failures are delivered by rejecting this promise; only a reject function that
  // itself throws makes the call throw.
  const script_value promise = create_promise_capability(
      ctx, capability, is_builtin_constructor(ctx, this_value) ? value_undefined : this_value);
  if (value_is_exception(promise)) return promise;
  // Declared and set to undefined before the first goto, so that the shared cleanup can release
  // each one wherever the failure happened.
  script_value resolve = value_undefined;
  script_value iterator = value_undefined;
  script_value next = value_undefined;
  script_value values = value_undefined;
  script_value counter = value_undefined;
  // True while an element is being processed. A failure then has to close the iterator; a failure
  // from the iterator itself must not.
  bool close = false;
  // Read from the constructor once and before the iterator is obtained, then called for each
  // element, so a replaced Promise.resolve is used.
  resolve = get_property(ctx, this_value, atom_resolve);
  if (value_is_exception(resolve)) goto fail;
  if (!is_callable(ctx, resolve)) {
    raise_type_error(ctx, "not a function");
    goto fail;
  }
  iterator = get_iterator(ctx, arg_at(argc, argv, 0), false);
  if (value_is_exception(iterator)) goto fail;
  next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) goto fail;
  if (magic != combine_race) {
    values = create_array(ctx);
    if (value_is_exception(values)) goto fail;
    // Starts at 1 for the loop itself. With two elements the count goes 1, 2, 3, the end of the
    // loop makes it 2, and the two handlers bring it to 0. Starting at 0 would let a synchronous
    // handler finish too early.
    const script_value one = value_from_int32(1);
    counter = create_array_from(ctx, 1, &one);
    if (value_is_exception(counter)) goto fail;
  }
  for (uint32_t index = 0;; index++) {
    int done = 0;
    script_value value = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(value)) goto fail;  // the iterator's own failure: not closed
    if (done) {
      if (magic != combine_race) {
        const int64_t remaining = adjust_counter(ctx, counter, -1);
        if (remaining < 0) goto fail;
        // Zero here means that no element is outstanding, as with an empty iterable: all then
        // resolves with an empty array and any rejects with an AggregateError. An empty race stays
        // pending.
        if (remaining == 0) {
          const script_value r = finish_combinator(ctx, magic, capability[magic == combine_any ? 1 : 0], values);
          if (value_is_exception(r)) goto fail;
          release_value(ctx, r);
        }
      }
      break;
    }
    close = true;
    // Creates the slot in order before its promise is known, so the array has an entry per element
    // even while some are unsettled.
    if (magic != combine_race &&
        define_property_value_index(ctx, values, index, value_undefined, prop_cwe | flag_throw) < 0) {
      release_value(ctx, value);
      goto fail;
    }
    const script_value next_promise = call_function(ctx, resolve, this_value, 1, &value);
    release_value(ctx, value);
    if (value_is_exception(next_promise)) goto fail;
    script_value handlers[2];
    if (make_element_handlers(ctx, magic, index, values, counter, capability, handlers) < 0) {
      release_value(ctx, next_promise);
      goto fail;
    }
    // Counted before then is called, because a thenable may call its handler synchronously and the
    // decrement must find its own count.
    if (magic != combine_race && adjust_counter(ctx, counter, 1) < 0) {
      release_value(ctx, handlers[0]);
      release_value(ctx, handlers[1]);
      release_value(ctx, next_promise);
      goto fail;
    }
    const script_value r = invoke(ctx, next_promise, atom_then, 2, handlers);
    release_value(ctx, handlers[0]);
    release_value(ctx, handlers[1]);
    release_value(ctx, next_promise);
    if (value_is_exception(r)) goto fail;
    release_value(ctx, r);
    close = false;
  }
  goto done;
fail:
  // Done while the error is still pending and before it is taken below; closing may run the
  // iterator's return method.
  if (close) (void)iterator_close(ctx, iterator, true);
  {
    const script_value error = take_exception(ctx);
    const script_value r = call_function(ctx, capability[1], value_undefined, 1, const_cast<script_value*>(&error));
    release_value(ctx, error);
    // The rejection could not be delivered, so the exception is returned and the promise released
    // together with everything else.
    if (value_is_exception(r)) {
      release_value(ctx, promise);
      release_value(ctx, resolve);
      release_value(ctx, iterator);
      release_value(ctx, next);
      release_value(ctx, values);
      release_value(ctx, counter);
      release_value(ctx, capability[0]);
      release_value(ctx, capability[1]);
      return r;
    }
    release_value(ctx, r);
  }
done:
  release_value(ctx, resolve);
  release_value(ctx, iterator);
  release_value(ctx, next);
  release_value(ctx, values);
  release_value(ctx, counter);
  release_value(ctx, capability[0]);
  release_value(ctx, capability[1]);
  return promise;
}

// Returning the receiver makes subclasses produce instances of themselves from then and finally
// unless they override the species.
script_value species_getter(JSContext*, script_value this_value) { return retain_value(this_value); }

script_value return_this(JSContext*, script_value this_value, int, script_value*) { return retain_value(this_value); }

// The Async-from-Sync Iterator.

// magic: the done flag of the result built from the awaited value.
script_value async_from_sync_unwrap(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                                    script_value*) {
  // Runs once the value has been awaited: with magic 0 a value of 7 becomes { value: 7, done:
  // false }.
  return create_iterator_result(ctx, retain_value(arg_at(argc, argv, 0)), magic != 0);
}

// The rejection handler of a value the sync iterator gave: closes the
// iterator (data[0]) and passes the rejection on.
script_value async_from_sync_close(JSContext* ctx, script_value, int argc, script_value* argv, int,
                                   script_value* data) {
  // The reason is raised first so that the iterator is closed with an exception pending; returning
  // the marker then rejects the promise handed out by the iterator method.
  raise_value(ctx, retain_value(arg_at(argc, argv, 0)));
  (void)iterator_close(ctx, data[0], true);
  return value_exception;
}

// Steps 3-4 for the sync iterator's `result` (consumed): settles through
// `capability` once the value is awaited. With `close_on_rejection`, a value
// that cannot be awaited or that rejects closes `iterator` first, unless the
// iterator said it was done. 0 or -1.
int async_from_sync_continue(JSContext* ctx, script_value result, script_value* capability, script_value iterator,
                             bool close_on_rejection) {
  if (!value_is_object(result)) {
    release_value(ctx, result);
    raise_type_error(ctx, "iterator must return an object");
    return -1;
  }
  // done is read before value; both may be getters, so the order is visible to script and either
  // can throw.
  const script_value done_value = get_property(ctx, result, atom_done);
  if (value_is_exception(done_value)) {
    release_value(ctx, result);
    return -1;
  }
  const int done = to_boolean_free(ctx, done_value);
  if (done < 0) {
    release_value(ctx, result);
    return -1;
  }
  const script_value value = get_property(ctx, result, atom_value);
  release_value(ctx, result);
  if (value_is_exception(value)) return -1;
  // An iterator that reported done has finished by itself and must not be closed again.
  const bool close = close_on_rejection && !done;
  // Wraps plain values and returns real promises unchanged. It can throw, because reading the
  // constructor property of a promise may run a getter.
  const script_value wrapper = promise_resolve(ctx, value);
  release_value(ctx, value);
  if (value_is_exception(wrapper)) {
    if (close) (void)iterator_close(ctx, iterator, true);
    return -1;
  }
  // The done flag is known now but the value is not, so it travels as the function's magic until
  // the value arrives.
  script_value handlers[2] = {create_native_function_data(ctx, async_from_sync_unwrap, 1, done, 0, nullptr),
                              value_undefined};
  if (!value_is_exception(handlers[0]) && close) {
    handlers[1] = create_native_function_data(ctx, async_from_sync_close, 1, 0, 1, &iterator);
  }
  if (value_is_exception(handlers[0]) || value_is_exception(handlers[1])) {
    release_value(ctx, handlers[0]);
    release_value(ctx, wrapper);
    return -1;
  }
  // Links the awaited value straight to the method's promise: its capability is settled with the
  // iterator result, or with the rejection.
  const int status = perform_promise_then(ctx, wrapper, handlers, capability);
  release_value(ctx, handlers[0]);
  release_value(ctx, handlers[1]);
  release_value(ctx, wrapper);
  return status;
}

// next, return, throw (magic 0, 1, 2).
script_value async_from_sync_method(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                    int magic) {
  script_value capability[2];
  // Made before the receiver is checked, so a wrong receiver or a throwing sync iterator gives a
  // rejected promise and not a synchronous throw.
  const script_value promise = create_promise(ctx, capability);
  if (value_is_exception(promise)) return promise;
  auto* r = static_cast<async_from_sync_record*>(get_opaque(this_value, class_async_from_sync_iterator));
  const script_value value = arg_at(argc, argv, 0);
  int status = -1;
  // Set once the resolve function is about to be used directly; a failure after that goes to the
  // caller instead of to the reject function.
  bool settled = false;
  if (!r) {
    raise_type_error(ctx, "not an Async-from-Sync Iterator");
  } else if (magic == 0) {
    // Keeps the difference between next() and next(undefined): the argument is passed only if one
    // was given.
    const script_value result = call_function(ctx, r->next, r->iterator, argc > 0 ? 1 : 0, argv);
    if (!value_is_exception(result)) status = async_from_sync_continue(ctx, result, capability, r->iterator, true);
  } else {
    const script_value method = get_property(ctx, r->iterator, magic == 1 ? atom_return : atom_throw);
    if (value_is_exception(method)) {
      // falls through to the rejection
    } else if (is_nullish(method) && magic == 2) {
      // No throw method: the sync iterator is closed and the caller told it
      // broke the protocol (a rejection of the close wins).
      if (iterator_close(ctx, r->iterator, false) == 0) raise_type_error(ctx, "the iterator has no throw method");
    } else if (is_nullish(method)) {
      // A sync iterator without a return method has nothing to clean up, so the promise resolves
      // at once with the given value and done true.
      settled = true;
      const script_value argument = create_iterator_result(ctx, retain_value(value), true);
      if (value_is_exception(argument)) {
        // The result object could not be made and resolve was not called, so the error goes
        // through the normal rejection below.
        settled = false;
      } else {
        const script_value s = call_function(ctx, capability[0], value_undefined, 1,
                                             const_cast<script_value*>(&argument));
        release_value(ctx, argument);
        status = value_is_exception(s) ? -1 : 0;
        release_value(ctx, s);
      }
    } else {
      // throw always passes its value; return only one it was given.
      const int count = magic == 2 || argc > 0 ? 1 : 0;
      const script_value result = call_function_free(ctx, method, r->iterator, count, const_cast<script_value*>(&value));
      if (!value_is_exception(result)) {
        // Closing on rejection applies to throw, as it does to next above. After return the
        // iterator has already been asked to finish, so it is not closed a second time.
        status = async_from_sync_continue(ctx, result, capability, r->iterator, magic == 2);
      }
    }
  }
  if (status < 0 && !settled) {
    const script_value error = take_exception(ctx);
    const script_value s = call_function(ctx, capability[1], value_undefined, 1, const_cast<script_value*>(&error));
    release_value(ctx, error);
    // Marks that the reject function itself threw, which leaves an exception to return; a plain -1
    // means that the rejection was delivered and the promise is the result.
    if (value_is_exception(s)) status = -2;
    release_value(ctx, s);
  }
  release_value(ctx, capability[0]);
  release_value(ctx, capability[1]);
  if (status == -2 || (settled && status < 0)) {
    release_value(ctx, promise);
    return value_exception;
  }
  return promise;
}

const function_list_entry promise_prototype_list[] = {
    list_entry_function("then", promise_then, 2),
    list_entry_function("catch", promise_catch, 1),
    list_entry_function("finally", promise_finally, 1),
    list_entry_string("[Symbol.toStringTag]", "Promise", property_configurable),
};

// resolve and reject share one function, as do the four combinators; the last argument is the
// magic that selects the behaviour.
const function_list_entry promise_constructor_list[] = {
    list_entry_function_magic("resolve", promise_resolve_static, 1, 0),
    list_entry_function_magic("reject", promise_resolve_static, 1, 1),
    list_entry_function_magic("all", promise_combinator, 1, combine_all),
    list_entry_function_magic("allSettled", promise_combinator, 1, combine_all_settled),
    list_entry_function_magic("any", promise_combinator, 1, combine_any),
    list_entry_function_magic("race", promise_combinator, 1, combine_race),
    list_entry_function("withResolvers", promise_with_resolvers, 0),
    list_entry_function("try", promise_try, 1),
    list_entry_getset("[Symbol.species]", species_getter, nullptr),
};

// An async iterator is its own async iterable, so it can be used directly in a for await loop.
const function_list_entry async_iterator_prototype_list[] = {
    list_entry_function("[Symbol.asyncIterator]", return_this, 0),
};

const function_list_entry async_from_sync_prototype_list[] = {
    list_entry_function_magic("next", async_from_sync_method, 1, 0),
    list_entry_function_magic("return", async_from_sync_method, 1, 1),
    list_entry_function_magic("throw", async_from_sync_method, 1, 2),
};

// AsyncFunction or AsyncGeneratorFunction: its prototype object (prototype
// Function.prototype, tagged), and the constructor that compiles source.
int add_async_function_constructor(JSContext* ctx, uint32_t function_class, const char* name, int kind,
                                   script_value instance_prototype) {
  const script_value proto = create_object_with_proto(ctx, ctx->function_prototype, class_object);
  if (value_is_exception(proto)) return -1;
  // The context's slot takes over the reference, so proto is used below but not released here, not
  // even on failure.
  set_class_prototype(ctx, function_class, proto);
  if (define_property_value(ctx, proto, atom_symbol_to_string_tag, string_from_cstring(ctx, name),
                            property_configurable) < 0)
    return -1;
  // Async generators link the prototype shared by their generator objects. AsyncFunction passes
  // undefined, since its functions create no such instances, and skips this step.
  if (value_is_object(instance_prototype) &&
      link_constructor_prototype(ctx, proto, instance_prototype, property_configurable, property_configurable) < 0)
    return -1;
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(function_constructor), name,
                                                          1, call_kind_constructor_or_func_magic, kind);
  if (value_is_exception(constructor)) return -1;
  // A subclass of Function: its own prototype is the Function constructor.
  if (set_prototype(ctx, constructor, ctx->function_constructor) < 0) {
    release_value(ctx, constructor);
    return -1;
  }
  const int result = link_constructor_prototype(ctx, constructor, proto, 0, property_configurable);
  release_value(ctx, constructor);
  return result < 0 ? -1 : 0;
}

}  // namespace

// resolving_functions may be null when no script-level functions are needed; otherwise it receives
// two references that the caller must release.
script_value create_promise(JSContext* ctx, script_value* resolving_functions) {
  const script_value promise = create_promise_object(ctx, value_undefined);
  if (value_is_exception(promise)) return promise;
  if (resolving_functions && make_resolving_functions(ctx, promise, resolving_functions) < 0) {
    release_value(ctx, promise);
    return value_exception;
  }
  return promise;
}

// Returns a promise of the given constructor and stores its resolve and reject in out, both owned
// by the caller. Undefined selects the built-in promise; on failure out must not be released.
script_value create_promise_capability(JSContext* ctx, script_value* out, script_value constructor) {
  if (value_is_undefined(constructor)) return create_promise(ctx, out);
  if (!is_constructor(constructor)) return raise_type_error(ctx, "not a constructor");
  const script_value slots[2] = {value_undefined, value_undefined};
  script_value executor = create_native_function_data(ctx, capability_executor, 2, 0, 2, slots);
  if (value_is_exception(executor)) return executor;
  const script_value promise = call_constructor(ctx, constructor, constructor, 1, &executor);
  if (value_is_exception(promise)) {
    release_value(ctx, executor);
    return promise;
  }
  // The constructor passed its functions to the executor, which kept them in its own data, so they
  // are read back from the function object.
  script_value* data = value_object(executor)->u.c_function_data->data();
  for (int i = 0; i < 2; i++) {
    // Checked after construction because a constructor may skip the executor or pass it anything;
    // slots that were never filled are still undefined and fail here too.
    if (!is_callable(ctx, data[i])) {
      release_value(ctx, executor);
      release_value(ctx, promise);
      return raise_type_error(ctx, "not a function");
    }
  }
  out[0] = retain_value(data[0]);
  out[1] = retain_value(data[1]);
  release_value(ctx, executor);
  return promise;
}

script_value promise_resolve(JSContext* ctx, script_value value) {
  return promise_resolve_with(ctx, ctx->promise_constructor, value);
}

// Adds one fulfil and one reject reaction. reactions holds the two handlers and capability the two
// functions of the derived promise, which may be undefined; all are borrowed and retained by the
// records.
int perform_promise_then(JSContext* ctx, script_value promise, script_value* reactions, script_value* capability) {
  promise_data* d = data_of(promise);
  if (!d) {
    raise_type_error(ctx, "not a promise");
    return -1;
  }
  promise_reaction* r[2];
  for (int i = 0; i < 2; i++) {
    r[i] = static_cast<promise_reaction*>(ctx_alloc(ctx, sizeof(promise_reaction)));
    if (!r[i]) {
      if (i == 1) free_reaction(ctx->rt, r[0]);
      return -1;
    }
    // Makes the link point at itself, so free_reaction can unlink the record before it has been
    // put on a list.
    init_list_head(&r[i]->link);
    r[i]->resolve = retain_value(capability[0]);
    r[i]->reject = retain_value(capability[1]);
    // Anything not callable is stored as undefined, which reaction_job reads as passing the
    // outcome through.
    r[i]->handler = is_callable(ctx, reactions[i]) ? retain_value(reactions[i]) : value_undefined;
  }
  int status = 0;
  if (d->state == static_cast<int32_t>(promise_state::pending)) {
    list_add_tail(&r[0]->link, &d->reactions[0]);
    list_add_tail(&r[1]->link, &d->reactions[1]);
  } else {
    const bool is_reject = d->state == static_cast<int32_t>(promise_state::rejected);
    // The tracker was told of this rejection when it happened without a handler; the first handler
    // to arrive withdraws that report.
    if (is_reject && !d->handled) track_rejection(ctx, promise, d->result, true);
    // Even for a settled promise the handler runs from the job queue, so then returns before its
    // callback is called. Only the matching reaction is queued, and both records are freed.
    status = enqueue_reaction(ctx, r[is_reject ? 1 : 0], is_reject, d->result);
    free_reaction(ctx->rt, r[0]);
    free_reaction(ctx->rt, r[1]);
  }
  d->handled = 1;
  return status;
}

// Gives a promise the handled status without adding reactions. A rejected one is reported to the
// tracker as handled; a pending one will not be reported if it rejects later.
void mark_promise_handled(JSContext* ctx, script_value promise) {
  promise_data* d = data_of(promise);
  if (!d || d->handled) return;
  if (d->state == static_cast<int32_t>(promise_state::rejected)) track_rejection(ctx, promise, d->result, true);
  d->handled = 1;
}

promise_state get_promise_state(script_value promise, script_value* result) {
  promise_data* d = data_of(promise);
  // A value that is no promise reads as pending and leaves *result untouched; callers that care
  // must check the type first.
  if (!d) return promise_state::pending;
  // Borrowed: the promise keeps its reference, so the caller must retain the value to use it
  // beyond the promise's lifetime.
  if (result) *result = d->result;
  return static_cast<promise_state>(d->state);
}

script_value create_async_from_sync_iterator(JSContext* ctx, script_value sync_iterator) {
  const script_value next = get_property(ctx, sync_iterator, atom_next);
  if (value_is_exception(next)) return next;
  const script_value object = create_object_with_proto(
      ctx, ctx->class_prototypes[class_async_from_sync_iterator], class_async_from_sync_iterator);
  if (value_is_exception(object)) {
    release_value(ctx, next);
    return object;
  }
  auto* r = static_cast<async_from_sync_record*>(ctx_alloc(ctx, sizeof(async_from_sync_record)));
  if (!r) {
    release_value(ctx, next);
    release_value(ctx, object);
    return value_exception;
  }
  // The record takes its own reference to the iterator, while the reference to next moves in from
  // the lookup above.
  r->iterator = retain_value(sync_iterator);
  r->next = next;
  value_object(object)->u.opaque = r;
  return object;
}

int install_promise_class(JSRuntime* rt) {
  // The resolve and reject classes share their finalizer, mark function and call handler; the
  // class id alone decides what a call does.
  const struct {
    uint32_t id;
    class_def def;
  } rows[] = {
      {class_promise, {"Promise", promise_finalizer, promise_mark, nullptr, nullptr}},
      {class_promise_resolve_function,
       {"PromiseResolveFunction", resolving_finalizer, resolving_mark, resolving_function_call, nullptr}},
      {class_promise_reject_function,
       {"PromiseRejectFunction", resolving_finalizer, resolving_mark, resolving_function_call, nullptr}},
      {class_async_from_sync_iterator, {"", async_from_sync_finalizer, async_from_sync_mark, nullptr, nullptr}},
  };
  for (const auto& row : rows) {
    if (register_class(rt, row.id, row.def) < 0) return -1;
  }
  return 0;
}

int register_promise(JSContext* ctx) {
  // Promise.prototype and the constructor.
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_promise, proto);
  define_function_list(ctx, proto, promise_prototype_list, std::size(promise_prototype_list));
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(promise_constructor),
                                                          "Promise", 1, call_kind_constructor, 0);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, promise_constructor_list, std::size(promise_constructor_list));
  // The context keeps its own reference: is_builtin_constructor, promise_resolve and the species
  // defaults use this one even if script replaces the global.
  replace_value(ctx, &ctx->promise_constructor, retain_value(constructor));
  define_global_constructor(ctx, "Promise", constructor, proto);

  // The async iterator prototype; the async generator prototype made
  // earlier is moved onto it.
  if (!value_is_object(ctx->async_iterator_prototype)) {
    const script_value async_iterator = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
    if (value_is_exception(async_iterator)) return -1;
    replace_value(ctx, &ctx->async_iterator_prototype, async_iterator);
  }
  define_function_list(ctx, ctx->async_iterator_prototype, async_iterator_prototype_list,
                       std::size(async_iterator_prototype_list));
  // May be something other than an object if async generators were not set up; both the move below
  // and the link in add_async_function_constructor are then skipped.
  const script_value async_generator_proto = ctx->class_prototypes[class_async_generator];
  if (value_is_object(async_generator_proto) &&
      set_prototype_internal(ctx, true, async_generator_proto, ctx->async_iterator_prototype) < 0)
    return -1;
  // Inherits from the async iterator prototype and so gets its Symbol.asyncIterator method.
  const script_value from_sync = create_object_proto(ctx, ctx->async_iterator_prototype);
  if (value_is_exception(from_sync)) return -1;
  set_class_prototype(ctx, class_async_from_sync_iterator, from_sync);
  define_function_list(ctx, from_sync, async_from_sync_prototype_list, std::size(async_from_sync_prototype_list));

  // AsyncFunction and AsyncGeneratorFunction.
  if (add_async_function_constructor(ctx, class_async_function, "AsyncFunction", function_async, value_undefined) <
          0 ||
      add_async_function_constructor(ctx, class_async_generator_function, "AsyncGeneratorFunction",
                                     function_async_generator, async_generator_proto) < 0)
    return -1;
  // The results of the function list definitions are not checked one by one, so an exception left
  // pending by any of them is turned into a failure here.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
