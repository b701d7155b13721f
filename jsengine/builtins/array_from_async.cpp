// Array.fromAsync: an asynchronous Array.from. It runs as a small state
// machine whose awaits are promise reactions: each step reads or maps one
// element and waits on the result, the settled promise resuming it.
#include "jsengine/builtins/builtin_array.h"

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
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {

// The state lives in the data slots of the resume-on-fulfilment function.
enum slot : int {
  slot_constructor,  // `this` of the call
  slot_mapper,       // undefined when not mapping
  slot_this_arg,
  slot_iterator,     // the async iterator (a sync one is wrapped), or undefined for an array-like
  slot_next,         // its next method
  slot_array_like,
  slot_result,  // the Array (or `this`'s construction) being filled
  slot_index,
  slot_length,  // of the array-like
  slot_resolve,
  slot_reject,
  slot_phase,
  slot_error,  // the failure a closing iterator reports once its return() settles
  slot_on_fulfilled,  // the two resume functions (this state's owner among them),
  slot_on_rejected,   // cleared when the call settles
  slot_count,
};

// What the pending await is for.
enum phase : int {
  phase_next_result,   // the iterator's next() result
  phase_mapped,        // the mapper's result for an iterator value
  phase_closing,       // the iterator's return() result, after a failure
  phase_element,       // an array-like element
  phase_mapped_element,
};

struct machine {
  JSContext* ctx;
  script_value* s;  // the state slots

  script_value& at(slot i) { return s[i]; }
  int phase_now() { return value_to_int32(s[slot_phase]); }
  int64_t index() {
    double d = 0;
    (void)to_float64(ctx, &d, s[slot_index]);
    return static_cast<int64_t>(d);
  }
  void set(slot i, script_value v) { replace_value(ctx, &s[i], v); }

  // Ends the call: settles the promise and drops the state.
  void settle(bool rejected, script_value v) {
    const script_value r = call_function(ctx, s[rejected ? slot_reject : slot_resolve], value_undefined, 1, &v);
    release_value(ctx, v);
    if (value_is_exception(r)) {
      release_value(ctx, take_exception(ctx));
    } else {
      release_value(ctx, r);
    }
    for (int i = 0; i < slot_count; i++) set(static_cast<slot>(i), value_undefined);
    set(slot_phase, value_from_int32(-1));
  }
  void fail() { settle(true, take_exception(ctx)); }

  // Await(v) with resumption in `next_phase`: false after a failure (the
  // exception pending).
  bool await_value(script_value v, phase next_phase) {
    const script_value promise = promise_resolve(ctx, v);
    if (value_is_exception(promise)) return false;
    set(slot_phase, value_from_int32(next_phase));
    script_value capability[2] = {value_undefined, value_undefined};
    const int status = perform_promise_then(ctx, promise, &s[slot_on_fulfilled], capability);
    release_value(ctx, promise);
    return status == 0;
  }

  // Closes the iterator after the pending failure: the failure wins, once
  // return()'s result is awaited; a failing close gives way to it.
  void close_after_failure() {
    const script_value error = take_exception(ctx);
    const script_value method = get_property(ctx, s[slot_iterator], atom_return);
    if (value_is_exception(method) || is_nullish(method)) {
      if (value_is_exception(method)) release_value(ctx, take_exception(ctx));
      return settle(true, error);
    }
    const script_value r = call_function_free(ctx, method, s[slot_iterator], 0, nullptr);
    if (value_is_exception(r)) {
      release_value(ctx, take_exception(ctx));
      return settle(true, error);
    }
    set(slot_error, error);
    const bool waiting = await_value(r, phase_closing);
    release_value(ctx, r);
    if (waiting) return;
    release_value(ctx, take_exception(ctx));
    const script_value saved = s[slot_error];
    s[slot_error] = value_undefined;
    settle(true, saved);
  }

  // Defines A[k] = v (consumed) and goes on with the next element.
  void store(script_value v) {
    const int64_t k = index();
    if (define_property_int64_flags(ctx, s[slot_result], k, v,
                                    property_configurable | property_writable | property_enumerable | flag_throw) <
        0) {
      if (value_is_undefined(s[slot_iterator])) return fail();
      return close_after_failure();
    }
    set(slot_index, value_from_int64(k + 1));
    step();
  }

  // Finishes with A.length = k.
  void finish(int64_t length) {
    if (set_property_full(ctx, s[slot_result], atom_length, value_from_int64(length), s[slot_result], flag_throw) <
        0)
      return fail();
    settle(false, retain_value(s[slot_result]));
  }

  // Asks for the next element.
  void step() {
    const int64_t k = index();
    if (value_is_undefined(s[slot_iterator])) {
      double length = 0;
      (void)to_float64(ctx, &length, s[slot_length]);
      if (k >= length) return finish(k);
      const script_value v = get_property_int64(ctx, s[slot_array_like], k);
      if (value_is_exception(v)) return fail();
      const bool waiting = await_value(v, phase_element);
      release_value(ctx, v);
      if (!waiting) fail();
      return;
    }
    if (k >= (int64_t{1} << 53) - 1) {
      raise_type_error(ctx, "too many elements");
      return close_after_failure();
    }
    const script_value r = call_function(ctx, s[slot_next], s[slot_iterator], 0, nullptr);
    if (value_is_exception(r)) return fail();
    const bool waiting = await_value(r, phase_next_result);
    release_value(ctx, r);
    if (!waiting) fail();
  }

  // Maps `v` (consumed) when there is a mapper, then stores it.
  void map_or_store(script_value v, phase mapped_phase) {
    if (value_is_undefined(s[slot_mapper])) return store(v);
    script_value call_args[2] = {v, value_from_int64(index())};
    const script_value mapped = call_function(ctx, s[slot_mapper], s[slot_this_arg], 2, call_args);
    release_value(ctx, v);
    const bool closes = mapped_phase == phase_mapped;
    if (value_is_exception(mapped)) return closes ? close_after_failure() : fail();
    const bool waiting = await_value(mapped, mapped_phase);
    release_value(ctx, mapped);
    if (!waiting) closes ? close_after_failure() : fail();
  }

  // Resumes after an await settled with `v` (borrowed).
  void resume_with(bool rejected, script_value v) {
    const int ph = phase_now();
    if (ph == phase_closing) {
      const script_value error = s[slot_error];
      s[slot_error] = value_undefined;
      return settle(true, error);
    }
    if (rejected) {
      if (ph == phase_mapped) {
        raise_value(ctx, retain_value(v));
        return close_after_failure();
      }
      return settle(true, retain_value(v));
    }
    switch (ph) {
      case phase_next_result: {
        if (!value_is_object(v)) {
          raise_type_error(ctx, "iterator result is not an object");
          return fail();
        }
        const int done = to_boolean_free(ctx, get_property(ctx, v, atom_done));
        if (done < 0) return fail();
        if (done) return finish(index());
        const script_value value = get_property(ctx, v, atom_value);
        if (value_is_exception(value)) return fail();
        return map_or_store(value, phase_mapped);
      }
      case phase_element:
        return map_or_store(retain_value(v), phase_mapped_element);
      default:  // phase_mapped, phase_mapped_element
        return store(retain_value(v));
    }
  }
};

// Resumes the call whose state `data` holds (magic 1: after a rejection,
// where data[0] is the fulfilment function holding it).
script_value from_async_resume(JSContext* ctx, script_value, int argc, script_value* argv, int rejected,
                               script_value* data) {
  script_value* s = rejected ? value_object(data[0])->u.c_function_data->data() : data;
  if (value_to_int32(s[slot_phase]) < 0) return value_undefined;  // settled already
  // Hold the owner: settling clears the slots that keep it.
  const script_value owner = retain_value(s[slot_on_fulfilled]);
  machine m{ctx, s};
  m.resume_with(rejected, arg_at(argc, argv, 0));
  release_value(ctx, owner);
  return value_undefined;
}

// Starts the work: picks the async iterator, the sync one (wrapped) or the
// array-like reading, makes the result and asks for the first element.
void start(machine& m, script_value items) {
  JSContext* ctx = m.ctx;
  script_value* s = m.s;
  if (!value_is_undefined(s[slot_mapper]) && check_function(ctx, s[slot_mapper]) < 0) return m.fail();
  // GetMethod for each kind of iterator.
  script_value method = get_property(ctx, items, atom_symbol_async_iterator);
  bool is_async = true;
  if (!value_is_exception(method) && is_nullish(method)) {
    release_value(ctx, method);
    method = get_property(ctx, items, atom_symbol_iterator);
    is_async = false;
  }
  if (value_is_exception(method)) return m.fail();
  const script_value c = s[slot_constructor];
  if (!is_nullish(method)) {
    if (!is_callable(ctx, method)) {
      release_value(ctx, method);
      raise_type_error(ctx, "not a function");
      return m.fail();
    }
    script_value iterator = call_iterator_method(ctx, items, method);
    release_value(ctx, method);
    if (value_is_exception(iterator)) return m.fail();
    if (!is_async) {
      const script_value wrapped = create_async_from_sync_iterator(ctx, iterator);
      release_value(ctx, iterator);
      if (value_is_exception(wrapped)) return m.fail();
      iterator = wrapped;
    }
    m.set(slot_iterator, iterator);
    const script_value next = get_property(ctx, iterator, atom_next);
    if (value_is_exception(next)) return m.fail();
    m.set(slot_next, next);
    const script_value result = is_constructor(c) ? call_constructor(ctx, c, c, 0, nullptr) : create_array(ctx);
    if (value_is_exception(result)) return m.fail();
    m.set(slot_result, result);
  } else {
    release_value(ctx, method);
    const script_value array_like = to_object(ctx, items);
    if (value_is_exception(array_like)) return m.fail();
    m.set(slot_array_like, array_like);
    int64_t length;
    if (get_length64(ctx, &length, array_like) < 0) return m.fail();
    m.set(slot_length, value_from_int64(length));
    script_value length_arg = value_from_int64(length);
    script_value result;
    if (is_constructor(c)) {
      result = call_constructor(ctx, c, c, 1, &length_arg);
    } else if (length > 0xFFFFFFFF) {
      result = raise_range_error(ctx, "invalid array length");
    } else {
      result = create_array(ctx);
      if (!value_is_exception(result) &&
          set_property_full(ctx, result, atom_length, length_arg, result, flag_throw) < 0) {
        release_value(ctx, result);
        result = value_exception;
      }
    }
    if (value_is_exception(result)) return m.fail();
    m.set(slot_result, result);
  }
  m.set(slot_index, value_from_int32(0));
  m.step();
}

}  // namespace

script_value array_from_async(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  script_value functions[2];
  const script_value promise = create_promise(ctx, functions);
  if (value_is_exception(promise)) return promise;
  script_value slots[slot_count];
  for (script_value& v : slots) v = value_undefined;
  slots[slot_constructor] = this_value;
  slots[slot_mapper] = arg_at(argc, argv, 1);
  slots[slot_this_arg] = arg_at(argc, argv, 2);
  slots[slot_resolve] = functions[0];
  slots[slot_reject] = functions[1];
  slots[slot_phase] = value_from_int32(0);
  const script_value on_fulfilled = create_native_function_data(ctx, from_async_resume, 1, 0, slot_count, slots);
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  if (value_is_exception(on_fulfilled)) {
    release_value(ctx, promise);
    return on_fulfilled;
  }
  const script_value on_rejected = create_native_function_data(ctx, from_async_resume, 1, 1, 1, &on_fulfilled);
  if (value_is_exception(on_rejected)) {
    release_value(ctx, on_fulfilled);
    release_value(ctx, promise);
    return on_rejected;
  }
  script_value* s = value_object(on_fulfilled)->u.c_function_data->data();
  // The state's own references, dropped when it settles (ours is kept
  // through the start, which may settle).
  s[slot_on_fulfilled] = retain_value(on_fulfilled);
  s[slot_on_rejected] = on_rejected;
  machine m{ctx, s};
  start(m, arg_at(argc, argv, 0));
  release_value(ctx, on_fulfilled);
  return promise;
}

}  // namespace vjs
