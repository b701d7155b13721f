/*
 * Implements the Iterator constructor, the methods of Iterator.prototype, and the two object
 * classes behind them. Lazy methods (map, filter, take, drop, flatMap) only check their argument,
 * read the next method once and store both in a helper object; values are pulled when
 * `helper_next` runs `helper_step`. Eager methods (reduce, toArray, forEach, some, every, find)
 * consume the iterator at once, mostly through `walk`. When a callback fails or stops early the
 * underlying iterator is closed, but when its own next step fails it is not. A helper's state
 * field guards its stored values against reentrant calls. `install_iterator_classes` registers the
 * classes on the runtime, and `add_iterator_builtins` then fills in a context.
 */
#include "jsengine/builtins/builtin_iterator.h"

#include <cmath>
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
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// These values double as the magic numbers in the prototype's method table, where `iterator_map`
// and `iterator_limit` cast them back.
enum helper_kind : uint8_t { helper_map, helper_filter, helper_take, helper_drop, helper_flat_map };
// A helper runs like a generator: not started, paused after a value, running
// (a reentrant call is refused), or done.
enum helper_state : uint8_t { state_start, state_paused, state_running, state_done };

// An Iterator Helper (class 58): the underlying iterator and what the helper
// does with its values. Its values are released once it is done.
struct iterator_helper {
  // Owned by the helper, like the four values after it. All five are reset to undefined once the
  // helper is done.
  script_value iterator;
  script_value next;        // the underlying next method
  script_value function;    // the mapper or predicate; undefined for take and drop
  script_value inner;       // flatMap: the inner iterator being walked, else undefined
  // Set and cleared together with `inner`.
  script_value inner_next;
  double remaining;         // take and drop: values left to take or skip (may be +Infinity)
  int64_t counter;          // the index passed to the function
  // Fixed at creation; `helper_step` branches on it at every turn.
  helper_kind kind;
  // Must be checked before the values above are used, since a done helper no longer holds them.
  helper_state state;
};

// What Iterator.from wraps (class 59): an iterator that does not inherit
// from Iterator.prototype, with its next method.
struct iterator_wrap {
  // Both references are owned and kept until the wrapper is finalized; unlike a helper, a wrapper
  // has no done state.
  script_value iterator;
  script_value next;
};

// A `remaining` of this value is not counted down: take(Infinity) passes everything through, and
// drop(Infinity) skips to the end of the iterator.
constexpr double infinity = __builtin_inf();

// Each slot is set to undefined after its release, so calling this again from the finalizer of a
// finished helper releases nothing twice.
void release_helper_values(JSRuntime* rt, iterator_helper* h) {
  for (script_value* v : {&h->iterator, &h->next, &h->function, &h->inner, &h->inner_next}) {
    release_value_rt(rt, *v);
    *v = value_undefined;
  }
}

void helper_finalizer(JSRuntime* rt, script_value object) {
  auto* h = static_cast<iterator_helper*>(value_object(object)->u.opaque);
  // `create_helper` can release the object before its data is attached, in which case there is
  // nothing to free.
  if (!h) return;
  release_helper_values(rt, h);
  rt_free(rt, h);
}

// Reports every value the helper owns, so the collector can find cycles that run through it, such
// as a mapper closure that refers to the helper. The list must match the one in
// `release_helper_values`.
void helper_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* h = static_cast<iterator_helper*>(value_object(object)->u.opaque);
  if (!h) return;
  for (script_value v : {h->iterator, h->next, h->function, h->inner, h->inner_next}) gc_mark_value(rt, v, mark);
}

void wrap_finalizer(JSRuntime* rt, script_value object) {
  auto* w = static_cast<iterator_wrap*>(value_object(object)->u.opaque);
  if (!w) return;
  release_value_rt(rt, w->iterator);
  release_value_rt(rt, w->next);
  rt_free(rt, w);
}

// Reports the same two references that the finalizer releases.
void wrap_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* w = static_cast<iterator_wrap*>(value_object(object)->u.opaque);
  if (!w) return;
  gc_mark_value(rt, w->iterator, mark);
  gc_mark_value(rt, w->next, mark);
}

// Closes `iterator` after a failure, keeping the pending exception.
script_value close_after_throw(JSContext* ctx, script_value iterator) {
  (void)iterator_close(ctx, iterator, true);
  return value_exception;
}

// GetIteratorFlattenable: an object's iterator (the object itself when it
// has no [Symbol.iterator]), with its next method in `*next`. Strings count
// as iterable when `strings` is set; other primitives are refused.
script_value get_iterator_flattenable(JSContext* ctx, script_value v, bool strings, script_value* next) {
  *next = value_undefined;
  // The string exception serves Iterator.from, which accepts "abc"; flatMap passes false, so a
  // mapper that returns a string is refused.
  if (!value_is_object(v) && !(strings && value_is_string(v))) return raise_type_error(ctx, "not an object");
  const script_value method = get_property(ctx, v, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  script_value iterator;
  // An object with no iterator method is taken to be an iterator already and gets a second
  // reference, so the caller owns the result in either case.
  if (is_nullish(method)) {
    iterator = retain_value(v);
  } else if (!is_callable(ctx, method)) {
    release_value(ctx, method);
    return raise_type_error(ctx, "not a function");
  } else {
    // This call also releases `method`, so only the refusal branch above has to do so itself.
    iterator = call_function_free(ctx, method, v, 0, nullptr);
    if (value_is_exception(iterator)) return iterator;
  }
  // Catches a method that returned a primitive, and also a string that has no iterator method and
  // so reached this point unchanged.
  if (!value_is_object(iterator)) {
    release_value(ctx, iterator);
    return raise_type_error(ctx, "not an object");
  }
  *next = get_property(ctx, iterator, atom_next);
  // `*next` is put back to undefined, so a caller never finds the exception marker in it.
  if (value_is_exception(*next)) {
    *next = value_undefined;
    release_value(ctx, iterator);
    return value_exception;
  }
  return iterator;
}

// IteratorStep without reading the result's value: 1 done, 0 not, -1.
int step_skipping_value(JSContext* ctx, script_value iterator, script_value next) {
  int done;
  // A `done` of 2 means the call returned a result object whose "done" has not been read yet; any
  // other value is already the answer.
  const script_value r = iterator_call_next(ctx, iterator, next, 0, nullptr, &done);
  if (value_is_exception(r)) return -1;
  if (done != 2) {
    release_value(ctx, r);
    return done;
  }
  // An exception from reading "done" passes through the conversion and comes out as -1. "value" is
  // deliberately not read, so a getter on it does not run for skipped values.
  done = to_boolean_free(ctx, get_property(ctx, r, atom_done));
  release_value(ctx, r);
  return done;
}

// Runs the helper's work up to its next value: the value with `*done` 0,
// undefined with `*done` 1 at the end, or the exception marker.
script_value helper_step(JSContext* ctx, iterator_helper* h, int* done) {
  *done = 0;
  // A further turn is needed when filter rejects a value or when flatMap has just opened an inner
  // iterator; every other outcome returns.
  for (;;) {
    int finished;
    if (h->kind == helper_flat_map && !value_is_undefined(h->inner)) {
      const script_value v = iterator_step(ctx, h->inner, h->inner_next, &finished);
      // The inner iterator failed by itself, so only the outer one still has to be closed.
      if (value_is_exception(v)) return close_after_throw(ctx, h->iterator);
      if (!finished) return v;
      // The inner iterator is exhausted. Clearing both slots lets this same turn go on to pull the
      // next outer value.
      replace_value(ctx, &h->inner, value_undefined);
      replace_value(ctx, &h->inner_next, value_undefined);
    }
    // The count is checked before pulling. With take(2), the first two calls lower it from 2 to 1
    // and from 1 to 0, and the third finds 0 and ends without asking for a third value.
    if (h->kind == helper_take) {
      if (h->remaining == 0) {
        *done = 1;
        // The underlying iterator may have more to give, so it is closed here; this lets a
        // generator run its finally blocks. An error from closing becomes the result.
        return iterator_close(ctx, h->iterator, false) < 0 ? value_exception : value_undefined;
      }
      if (h->remaining != infinity) h->remaining--;
    }
    // Runs its course on the first call only, since `remaining` is 0 afterwards. With drop(2) over
    // 5, 6, 7 it discards 5 and 6, and the code below returns 7.
    while (h->kind == helper_drop && h->remaining > 0) {
      if (h->remaining != infinity) h->remaining--;
      const int skipped = step_skipping_value(ctx, h->iterator, h->next);
      // No closing here: the iterator itself failed, and one that throws from its own next step is
      // treated as finished.
      if (skipped < 0) return value_exception;
      if (skipped) {
        *done = 1;
        return value_undefined;
      }
    }
    // Pulls one value from the underlying iterator, whatever the kind. Failure and exhaustion both
    // end the helper without closing it.
    const script_value v = iterator_step(ctx, h->iterator, h->next, &finished);
    if (value_is_exception(v)) return v;
    if (finished) {
      *done = 1;
      return value_undefined;
    }
    if (h->kind == helper_take || h->kind == helper_drop) return v;
    // The index counts values pulled from the underlying iterator, so for filter it also advances
    // on rejected values.
    script_value call_args[2] = {v, value_from_int64(h->counter++)};
    const script_value r = call_function(ctx, h->function, value_undefined, 2, call_args);
    if (h->kind == helper_filter) {
      // `r` may be the exception marker from a throwing predicate. The conversion turns that into
      // -1, so one check covers both failures.
      const int selected = to_boolean_free(ctx, r);
      if (selected < 0) {
        release_value(ctx, v);
        return close_after_throw(ctx, h->iterator);
      }
      if (selected) return v;
      release_value(ctx, v);
      continue;
    }
    // The callback is finished with `v`, so it is released before the result is examined and no
    // later return has to do it.
    release_value(ctx, v);
    if (value_is_exception(r)) return close_after_throw(ctx, h->iterator);
    if (h->kind == helper_map) return r;
    // flatMap: walk the mapped value's iterator next.
    script_value inner_next;
    // Failure here means the mapper returned something that cannot be iterated, which closes the
    // outer iterator just as a throwing mapper does.
    const script_value inner = get_iterator_flattenable(ctx, r, false, &inner_next);
    release_value(ctx, r);
    if (value_is_exception(inner)) return close_after_throw(ctx, h->iterator);
    // Plain assignment is enough: this point is reached only while `inner` is undefined, so no
    // reference is overwritten. The next turn starts walking the new inner iterator.
    h->inner = inner;
    h->inner_next = inner_next;
  }
}

// Gives null with an exception pending when `v` is not a helper object.
iterator_helper* helper_of(JSContext* ctx, script_value v) {
  return static_cast<iterator_helper*>(get_opaque_checked(ctx, v, class_iterator_helper));
}

// Returns the bare value and reports the end through `*done`, leaving the result object to the
// caller.
script_value helper_next(JSContext* ctx, script_value this_value, int, script_value*, int* done, int) {
  iterator_helper* h = helper_of(ctx, this_value);
  if (!h) return value_exception;
  *done = 1;
  if (h->state == state_running) return raise_type_error(ctx, "iterator helper is already running");
  if (h->state == state_done) return value_undefined;
  // Set before any script code can run. A callback that calls next() or return() on the same
  // helper then gets a TypeError instead of releasing values that `helper_step` is still using.
  h->state = state_running;
  const script_value result = helper_step(ctx, h, done);
  // Both the end and a failure are final. The values are released at once, not at collection time,
  // and later calls answer undefined with done.
  if (value_is_exception(result) || *done) {
    h->state = state_done;
    release_helper_values(ctx->rt, h);
  } else {
    h->state = state_paused;
  }
  return result;
}

// return(): a helper not yet started closes its iterator at once; a paused
// one is resumed with a return, which closes flatMap's inner iterator first.
script_value helper_return(JSContext* ctx, script_value this_value, int, script_value*) {
  iterator_helper* h = helper_of(ctx, this_value);
  if (!h) return value_exception;
  if (h->state == state_running) return raise_type_error(ctx, "iterator helper is already running");
  if (h->state != state_done) {
    // Remembered because the state is overwritten before the iterators are closed.
    const bool paused = h->state == state_paused;
    // Changed before closing, since closing runs script code. A reentrant call finds a started
    // helper running and is refused, while one that never started is already done and simply
    // reports the end.
    h->state = paused ? state_running : state_done;
    int status = 0;
    // If closing the inner iterator fails, the outer one is still closed, but its own outcome is
    // ignored so that the first exception is the one reported.
    if (paused && !value_is_undefined(h->inner) && iterator_close(ctx, h->inner, false) < 0) {
      (void)iterator_close(ctx, h->iterator, true);
      status = -1;
    }
    if (status == 0) status = iterator_close(ctx, h->iterator, false);
    h->state = state_done;
    // Held back until both iterators are closed, because closing uses the stored references.
    release_helper_values(ctx->rt, h);
    if (status < 0) return value_exception;
  }
  // Also the answer for a helper that was already done, whose iterator is not touched again.
  return create_iterator_result(ctx, value_undefined, true);
}

// The start of every method taking a function: `this` must be an object and
// the function callable, else `this` is closed with the TypeError. The next
// method of `this`, or the exception marker.
script_value start_with_function(JSContext* ctx, script_value this_value, script_value f) {
  // A primitive `this` is refused without closing, as there is no iterator object to close.
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  if (!is_callable(ctx, f)) {
    raise_type_error(ctx, "not a function");
    return close_after_throw(ctx, this_value);
  }
  // Read only after the function has been checked, so a bad argument is reported without running a
  // getter for "next".
  return get_property(ctx, this_value, atom_next);
}

// Takes over the reference to `next`, even on failure, and retains `iterator` and `function` for
// itself. Nothing is pulled from the iterator here.
script_value create_helper(JSContext* ctx, script_value iterator, script_value next, helper_kind kind,
                           script_value function, double remaining) {
  const script_value object = create_object_of_class(ctx, class_iterator_helper);
  if (value_is_exception(object)) {
    release_value(ctx, next);
    return object;
  }
  auto* h = static_cast<iterator_helper*>(ctx_alloc(ctx, sizeof(iterator_helper)));
  if (!h) {
    release_value(ctx, next);
    release_value(ctx, object);
    return value_exception;
  }
  *h = {retain_value(iterator), next, retain_value(function), value_undefined, value_undefined, remaining, 0, kind,
        state_start};
  set_opaque(object, h);
  return object;
}

// map (magic helper_map), filter and flatMap.
script_value iterator_map(JSContext* ctx, script_value this_value, int argc, script_value* argv, int kind) {
  const script_value f = arg_at(argc, argv, 0);
  const script_value next = start_with_function(ctx, this_value, f);
  if (value_is_exception(next)) return next;
  // The last argument is the take or drop count, which these kinds do not use.
  return create_helper(ctx, this_value, next, static_cast<helper_kind>(kind), f, 0);
}

// take (magic helper_take) and drop: the limit must be a number, not NaN,
// not negative and not past 2^53 - 1 unless infinite, else `this` is closed
// with the error.
script_value iterator_limit(JSContext* ctx, script_value this_value, int argc, script_value* argv, int kind) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  double limit;
  // The conversion may run script code and throw, and `this` is closed in that case as well.
  if (to_float64(ctx, &limit, arg_at(argc, argv, 0)) < 0) return close_after_throw(ctx, this_value);
  if (std::isnan(limit) || (std::isfinite(limit) && limit > 9007199254740991.0)) {
    raise_range_error(ctx, "limit is not a safe integer");
    return close_after_throw(ctx, this_value);
  }
  // Adding 0.0 turns -0 into +0. A limit of 2.9 becomes 2, and -0.5 becomes 0 and is accepted,
  // while -1 and -Infinity fall to the check below.
  limit = std::trunc(limit) + 0.0;
  if (limit < 0) {
    raise_range_error(ctx, "negative limit");
    return close_after_throw(ctx, this_value);
  }
  // Read after the limit has been validated, so a bad limit is reported without touching "next".
  const script_value next = get_property(ctx, this_value, atom_next);
  if (value_is_exception(next)) return next;
  return create_helper(ctx, this_value, next, static_cast<helper_kind>(kind), value_undefined, limit);
}

// Walks `this` (with its next method `next`) to the end, calling `visit` with
// each value (consumed) and its index. `visit` answers 0 to go on, 1 to stop
// (`this` is then closed normally) or -1 after a failure (`this` is closed
// with it). Returns 0 at the end, 1 when stopped, -1.
template <typename Visit>
int walk(JSContext* ctx, script_value iterator, script_value next, int64_t first_index, Visit visit) {
  // The index starts where the caller says: 0 for most, 1 when reduce has already used the first
  // value as its accumulator.
  for (int64_t k = first_index;; k++) {
    int done;
    const script_value v = iterator_step(ctx, iterator, next, &done);
    // The iterator's own failure ends the walk without closing it.
    if (value_is_exception(v)) return -1;
    if (done) return 0;
    const int status = visit(v, k);
    if (status < 0) {
      (void)iterator_close(ctx, iterator, true);
      return -1;
    }
    // An error raised while closing turns a successful stop into a failure, so the caller must
    // still drop what it collected.
    if (status > 0) return iterator_close(ctx, iterator, false) < 0 ? -1 : 1;
  }
}

// Magic numbers for `iterator_visit`, used in the prototype's method table.
enum reduction : int { reduce_for_each, reduce_some, reduce_every, reduce_find };

// forEach, some, every and find.
script_value iterator_visit(JSContext* ctx, script_value this_value, int argc, script_value* argv, int kind) {
  const script_value f = arg_at(argc, argv, 0);
  const script_value next = start_with_function(ctx, this_value, f);
  if (value_is_exception(next)) return next;
  // Owns a reference once find has matched; for the other kinds it stays undefined.
  script_value found = value_undefined;
  const int status = walk(ctx, this_value, next, 0, [&](script_value v, int64_t k) {
    script_value call_args[2] = {v, value_from_int64(k)};
    const script_value r = call_function(ctx, f, value_undefined, 2, call_args);
    if (kind == reduce_for_each) {
      release_value(ctx, v);
      // The callback's result is discarded, so only an exception matters and the walk never stops
      // early.
      return release_and_test_exception(ctx, r) ? -1 : 0;
    }
    const int truthy = to_boolean_free(ctx, r);
    if (truthy > 0 && kind == reduce_find) {
      // The reference to `v` moves to `found` instead of being released, because it is the
      // method's result.
      found = v;
      return 1;
    }
    release_value(ctx, v);
    if (truthy < 0) return -1;
    // every stops at the first falsy result, while some and find stop at the first truthy one. For
    // every, a result of 0 therefore answers 1, which ends the walk.
    return kind == reduce_every ? !truthy : truthy;
  });
  release_value(ctx, next);
  if (status < 0) {
    // find can have a match and still fail when closing the iterator throws; the match is dropped
    // then.
    release_value(ctx, found);
    return value_exception;
  }
  // A status of 1 means stopped early. An iterator with no values gives 0, so some answers false
  // and every answers true.
  switch (kind) {
    case reduce_some:
      return value_from_bool(status == 1);
    case reduce_every:
      return value_from_bool(status == 0);
    // find returns its match, or undefined if there was none; forEach returns undefined.
    default:
      return found;
  }
}

// Folds the values through `f`, owning the accumulator throughout. Without an initial value, 5, 6,
// 7 and an adding function give the calls f(5, 6, 1) and f(11, 7, 2), and the result 18.
script_value iterator_reduce(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value f = arg_at(argc, argv, 0);
  const script_value next = start_with_function(ctx, this_value, f);
  if (value_is_exception(next)) return next;
  script_value accumulator;
  int64_t first_index = 0;
  // Goes by the argument count, so an explicitly passed undefined is a real initial value.
  if (argc > 1) {
    accumulator = retain_value(argv[1]);
  } else {
    int done;
    accumulator = iterator_step(ctx, this_value, next, &done);
    // With neither an initial value nor a first element there is nothing to return, which is a
    // TypeError.
    if (!value_is_exception(accumulator) && done) accumulator = raise_type_error(ctx, "empty iterator");
    if (value_is_exception(accumulator)) {
      release_value(ctx, next);
      return accumulator;
    }
    first_index = 1;
  }
  const int status = walk(ctx, this_value, next, first_index, [&](script_value v, int64_t k) {
    script_value call_args[3] = {accumulator, v, value_from_int64(k)};
    const script_value r = call_function(ctx, f, value_undefined, 3, call_args);
    release_value(ctx, v);
    if (value_is_exception(r)) return -1;
    // The old accumulator is released only after the call succeeded. On failure it stays in place
    // and is released once, after the walk.
    release_value(ctx, accumulator);
    accumulator = r;
    return 0;
  });
  release_value(ctx, next);
  if (status < 0) {
    release_value(ctx, accumulator);
    return value_exception;
  }
  return accumulator;
}

// Collects the remaining values into an array, using the next method read at the start. It has no
// callback and runs to the end, so there is no early stop that would need the iterator closed.
script_value iterator_to_array(JSContext* ctx, script_value this_value, int, script_value*) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  const script_value next = get_property(ctx, this_value, atom_next);
  if (value_is_exception(next)) return next;
  array_builder items;
  int status = items.start(ctx, 0);
  while (status == 0) {
    int done;
    const script_value v = iterator_step(ctx, this_value, next, &done);
    if (value_is_exception(v)) {
      status = -1;
    } else if (done) {
      break;
    } else {
      status = items.append(ctx, v);
    }
  }
  release_value(ctx, next);
  if (status < 0) {
    // Drops the values gathered so far; the exception stays pending.
    items.discard(ctx);
    return value_exception;
  }
  return items.finish();
}

// 1 when `home` is on the prototype chain of `v`, 0 when not, -1.
int inherits_from(JSContext* ctx, script_value v, script_value home) {
  // Each step of the loop consumes the reference it is given, so the walk starts with one of its
  // own and leaves the caller's alone.
  script_value p = retain_value(v);
  for (;;) {
    p = get_prototype_free(ctx, p);
    if (value_is_exception(p)) return -1;
    // The end of the chain was reached. `v` itself is not compared, only the objects above it.
    if (!value_is_object(p)) return 0;
    if (value_object(p) == value_object(home)) {
      release_value(ctx, p);
      return 1;
    }
  }
}

script_value iterator_from(JSContext* ctx, script_value, int argc, script_value* argv) {
  script_value next;
  const script_value iterator = get_iterator_flattenable(ctx, arg_at(argc, argv, 0), true, &next);
  if (value_is_exception(iterator)) return iterator;
  const int inherits = inherits_from(ctx, iterator, ctx->iterator_prototype);
  // An iterator that already inherits the prototype methods is returned as it is. Its next method
  // is dropped because whoever uses the iterator will read it again.
  if (inherits != 0) {
    release_value(ctx, next);
    if (inherits > 0) return iterator;
    release_value(ctx, iterator);
    return value_exception;
  }
  const script_value wrapper = create_object_of_class(ctx, class_iterator_wrap);
  // Failure to create the object and failure to allocate its data meet in the one cleanup below.
  auto* w = value_is_exception(wrapper) ? nullptr : static_cast<iterator_wrap*>(ctx_alloc(ctx, sizeof(iterator_wrap)));
  if (!w) {
    release_value(ctx, wrapper);
    release_value(ctx, next);
    release_value(ctx, iterator);
    return value_exception;
  }
  *w = {iterator, next};
  // The wrapper now owns the references to `iterator` and `next`, so neither is released here.
  set_opaque(wrapper, w);
  return wrapper;
}

// Calls the next method captured by Iterator.from and hands back its result object untouched.
// Arguments given to the wrapper are not passed on.
script_value wrap_next(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* w = static_cast<iterator_wrap*>(get_opaque_checked(ctx, this_value, class_iterator_wrap));
  if (!w) return value_exception;
  return call_function(ctx, w->next, w->iterator, 0, nullptr);
}

script_value wrap_return(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* w = static_cast<iterator_wrap*>(get_opaque_checked(ctx, this_value, class_iterator_wrap));
  if (!w) return value_exception;
  // Looked up at each call, unlike "next", which was captured when the wrapper was made.
  const script_value method = get_property(ctx, w->iterator, atom_return);
  if (value_is_exception(method)) return method;
  // An iterator without a return method has nothing to clean up, so a finished result is made up
  // for it.
  if (is_nullish(method)) return create_iterator_result(ctx, value_undefined, true);
  return call_function_free(ctx, method, w->iterator, 0, nullptr);
}

// new Iterator() is refused: only a subclass may be constructed.
script_value iterator_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  const script_value active = ctx->rt->current_frame->current_function;
  // A call without `new` has no object as new target and is refused here as well. In a subclass,
  // the new target is the subclass and differs from the running function.
  if (!value_is_object(new_target) || (value_is_object(active) && value_object(new_target) == value_object(active)))
    return raise_type_error(ctx, "Iterator cannot be constructed directly");
  script_value proto = get_property(ctx, new_target, atom_prototype);
  if (value_is_exception(proto)) return proto;
  if (!value_is_object(proto)) {
    release_value(ctx, proto);
    JSContext* realm = get_function_realm(ctx, new_target);
    if (!realm) return value_exception;
    // Used when the subclass's "prototype" is not an object, and taken from the realm the subclass
    // belongs to.
    proto = retain_value(realm->iterator_prototype);
  }
  const script_value object = create_object_with_proto(ctx, proto, class_object);
  release_value(ctx, proto);
  return object;
}

// Iterator.prototype's "constructor" and [Symbol.toStringTag] are accessors:
// the getter gives the value, and the setter defines an own data property on
// any object but Iterator.prototype itself (so that assigning either on an
// object inheriting from it still works).
script_value prototype_slot_get(JSContext* ctx, script_value, int magic) {
  // Magic 0 is "constructor" and 1 is the tag, the same numbering as in the setter and the method
  // table.
  return magic == 0 ? retain_value(ctx->iterator_constructor) : string_from_cstring(ctx, "Iterator");
}

script_value prototype_slot_set(JSContext* ctx, script_value this_value, script_value v, int magic) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  // Refuses writes to the shared prototype, so a plain assignment cannot change it for every
  // iterator in the realm.
  if (value_object(this_value) == value_object(ctx->iterator_prototype))
    return raise_type_error(ctx, "cannot set a property of Iterator.prototype");
  const atom name = magic == 0 ? atom_constructor : atom_symbol_to_string_tag;
  const int own = get_own_property(ctx, nullptr, value_object(this_value), name);
  if (own < 0) return value_exception;
  // An existing own property is assigned normally, which respects its setter or read-only state.
  // Otherwise a new data property is defined directly, since an ordinary assignment would find the
  // inherited accessor and end up here again.
  const int status = own ? set_property_full(ctx, this_value, name, retain_value(v), this_value, flag_throw)
                         : define_property_value(ctx, this_value, name, retain_value(v),
                                                 property_configurable | property_writable | property_enumerable |
                                                     flag_throw);
  return status < 0 ? value_exception : value_undefined;
}

// Methods that share an implementation are told apart by the magic number at the end of their
// entry.
const function_list_entry iterator_prototype_list[] = {
    list_entry_function_magic("map", iterator_map, 1, helper_map),
    list_entry_function_magic("filter", iterator_map, 1, helper_filter),
    list_entry_function_magic("take", iterator_limit, 1, helper_take),
    list_entry_function_magic("drop", iterator_limit, 1, helper_drop),
    list_entry_function_magic("flatMap", iterator_map, 1, helper_flat_map),
    list_entry_function("reduce", iterator_reduce, 1),
    list_entry_function("toArray", iterator_to_array, 0),
    list_entry_function_magic("forEach", iterator_visit, 1, reduce_for_each),
    list_entry_function_magic("some", iterator_visit, 1, reduce_some),
    list_entry_function_magic("every", iterator_visit, 1, reduce_every),
    list_entry_function_magic("find", iterator_visit, 1, reduce_find),
    list_entry_getset_magic("constructor", prototype_slot_get, prototype_slot_set, 0),
    list_entry_getset_magic("[Symbol.toStringTag]", prototype_slot_get, prototype_slot_set, 1),
};

const function_list_entry iterator_constructor_list[] = {
    list_entry_function("from", iterator_from, 1),
};

// The next entry uses the form that returns value and done separately, while return builds its own
// result object.
const function_list_entry helper_prototype_list[] = {
    list_entry_iterator_next(helper_next),
    list_entry_function("return", helper_return, 0),
    list_entry_string("[Symbol.toStringTag]", "Iterator Helper", property_configurable),
};

// Both functions return complete result objects, so next is listed as an ordinary function here.
const function_list_entry wrap_prototype_list[] = {
    list_entry_function("next", wrap_next, 0),
    list_entry_function("return", wrap_return, 0),
};

}  // namespace

// Ties the finalizers and mark functions to the two class ids. This must happen before a helper or
// wrapper is created, as their data is freed and traced through these hooks.
int install_iterator_classes(JSRuntime* rt) {
  if (register_class(rt, class_iterator_helper, {"Iterator Helper", helper_finalizer, helper_mark, nullptr, nullptr}) <
          0 ||
      register_class(rt, class_iterator_wrap, {"Object", wrap_finalizer, wrap_mark, nullptr, nullptr}) < 0)
    return -1;
  return 0;
}

int add_iterator_builtins(JSContext* ctx) {
  const script_value proto = ctx->iterator_prototype;
  define_function_list(ctx, proto, iterator_prototype_list, std::size(iterator_prototype_list));
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(iterator_constructor),
                                                          "Iterator", 0, call_kind_constructor_or_func, 0);
  if (value_is_exception(constructor)) return -1;
  // `prototype_slot_get` answers "constructor" from this field. The context holds its own
  // reference, because defining the global below takes over the other.
  ctx->iterator_constructor = retain_value(constructor);
  define_function_list(ctx, constructor, iterator_constructor_list, std::size(iterator_constructor_list));
  (void)define_property_value(ctx, constructor, atom_prototype, retain_value(proto), 0);
  (void)define_property_value_named(ctx, ctx->global_object, "Iterator", constructor,
                                    property_writable | property_configurable);
  // Both class prototypes inherit from Iterator.prototype, so the result of map or Iterator.from
  // has the full set of methods and can be chained. It also means Iterator.from returns such
  // objects without wrapping them again.
  for (uint32_t id : {class_iterator_helper, class_iterator_wrap}) {
    const script_value p = create_object_proto(ctx, proto);
    if (value_is_exception(p)) return -1;
    // The context takes over `p`, which stays valid for the list definitions below.
    set_class_prototype(ctx, id, p);
    if (id == class_iterator_helper) {
      define_function_list(ctx, p, helper_prototype_list, std::size(helper_prototype_list));
    } else {
      define_function_list(ctx, p, wrap_prototype_list, std::size(wrap_prototype_list));
    }
  }
  // Several steps above discard their status, so a failure in them shows up here as a pending
  // exception.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
