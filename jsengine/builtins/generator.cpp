/*
 * Runs functions that can pause: generators, async functions and async generators. Each call
 * copies its arguments into a heap buffer that outlives the call, and the interpreter is
 * re-entered on that frame for each step. At an await or yield the frame leaves its operand on the
 * stack top; the code here takes it, then either writes the next input into that slot or raises an
 * exception with throw_flag set, and resumes. Async kinds get that input from promise reactions,
 * and async generators also queue their requests. The state or is_active field tells whether the
 * frame still exists, so it is freed once.
 */
#include "jsengine/builtins/generator.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_handlers.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/vm/interpreter.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

// The suspended-call state.

int async_state_init(JSContext* ctx, async_state* s, script_value function, script_value this_value, int argc,
                     script_value* argv) {
  JSFunctionBytecode* b = function_bytecode_of(function);
  stack_frame& f = s->frame;
  init_list_head(&f.var_refs);
  f.flags = b->mode;
  f.current_pc = b->byte_code;
  f.prev = nullptr;
  f.ctx = ctx;
  // One buffer holds arguments, then variables, then the operand stack. Surplus arguments are kept
  // and missing ones get slots: with argc 1, arg_count 3, var_count 2 and stack_size 4, n is 3,
  // the total is 9, var_buf starts at slot 3 and the stack at slot 5.
  const int n = argc > b->arg_count ? argc : b->arg_count;
  size_t total = static_cast<size_t>(n) + b->var_count + b->stack_size;
  // A function without arguments, variables or stack would otherwise ask for zero bytes, where a
  // null result could not be told from a failure.
  if (total == 0) total = 1;
  s->buffer = static_cast<script_value*>(ctx_alloc(ctx, sizeof(script_value) * total));
  // Nothing has been retained yet, so after -1 the caller must not pass this state to
  // async_state_free.
  if (!s->buffer) return -1;
  f.current_function = retain_value(function);
  s->this_value = retain_value(this_value);
  s->argc = argc;
  s->throw_flag = 0;
  f.arg_count = n;
  f.arg_buf = s->buffer;
  f.var_buf = s->buffer + n;
  f.stack_pointer = f.var_buf + b->var_count;
  for (int i = 0; i < argc; i++) s->buffer[i] = retain_value(argv[i]);
  // Covers the missing arguments and all variables. Freeing and marking walk every slot below
  // stack_pointer, so none of them may stay uninitialised.
  for (int i = argc; i < n + b->var_count; i++) s->buffer[i] = value_undefined;
  return 0;
}

// The callers here read the result as follows. An exception means the body threw. For async
// functions undefined means finished and another value means an await. For generators an int is a
// suspension (0 await, 1 yield, 2 yield*) and a non-int means finished. Except at the first
// suspension of a generator, the operand or return value is then on the stack top.
script_value async_state_resume(JSContext* ctx, async_state* s) { return interpret_resume_state(ctx, s); }

void async_state_free(JSRuntime* rt, async_state* s) {
  // Closing the captured variables comes first, while the buffer slots still hold their values.
  close_var_refs(rt, &s->frame);
  // The stack pointer bounds the live slots: arguments, variables and the operands pushed so far.
  // When it is null the slots are not walked, and only the buffer, the function and the this value
  // are released.
  if (s->frame.stack_pointer) {
    for (script_value* p = s->buffer; p < s->frame.stack_pointer; p++) release_value_rt(rt, *p);
  }
  rt_free(rt, s->buffer);
  s->buffer = nullptr;
  release_value_rt(rt, s->frame.current_function);
  release_value_rt(rt, s->this_value);
}

// Must visit the same references that async_state_free releases, over the same slot range, or the
// collector's view of the counts would not match what the frame owns.
void async_state_mark(JSRuntime* rt, async_state* s, mark_func mark) {
  gc_mark_value(rt, s->frame.current_function, mark);
  gc_mark_value(rt, s->this_value, mark);
  if (s->frame.stack_pointer) {
    for (script_value* p = s->buffer; p < s->frame.stack_pointer; p++) gc_mark_value(rt, *p, mark);
  }
}

namespace {

// Takes the value the frame left on its stack top; the slot becomes undefined.
script_value take_top(async_state* s) {
  // Ownership moves to the caller. Overwriting the slot keeps a later async_state_free, or the
  // store of the next input, from releasing the value a second time.
  script_value& top = s->frame.stack_pointer[-1];
  const script_value v = top;
  top = value_undefined;
  return v;
}

// Replaces the value the frame left on its stack top and pushes `kind`.
void put_top_and_kind(JSContext* ctx, async_state* s, script_value value, int kind) {
  // The value is borrowed and retained here. For return(5) on a suspended yield the stack top goes
  // from the old operand to 5 with 1 above it, where 0, 1 and 2 stand for next, return and throw.
  script_value& top = s->frame.stack_pointer[-1];
  release_value(ctx, top);
  top = retain_value(value);
  *s->frame.stack_pointer++ = value_from_int32(kind);
}

// Generators.

void generator_finalize(JSRuntime* rt, script_value object) {
  auto* g = static_cast<generator_data*>(value_object(object)->u.opaque);
  // The opaque pointer is set only as the last step of creation, so an object dropped or marked
  // earlier has none.
  if (!g) return;
  if (g->state != generator_state::completed) async_state_free(rt, &g->frame_state);
  rt_free(rt, g);
}

void generator_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* g = static_cast<generator_data*>(value_object(object)->u.opaque);
  if (g && g->state != generator_state::completed) async_state_mark(rt, &g->frame_state, mark);
}

// Frees the frame and records that it is gone. Repeated calls do nothing, which keeps the
// finalizer and the error paths from freeing the frame twice.
void complete_generator(JSContext* ctx, generator_data* g) {
  if (g->state == generator_state::completed) return;
  async_state_free(ctx->rt, &g->frame_state);
  g->state = generator_state::completed;
}

// The start shared by generators and async generators: makes the frame of
// `g`, runs it up to its first suspension and makes the object of
// `class_id` holding `g`. After a failure `discard(g, frame_made)` frees `g`.
template <typename Data, typename Discard>
script_value start_generator(JSContext* ctx, Data* g, script_value function, script_value this_value, int argc,
                             script_value* argv, uint32_t class_id, Discard discard) {
  // The flag passed to discard says whether the frame exists. It is false only here, since a
  // failed init leaves nothing to free.
  if (async_state_init(ctx, &g->frame_state, function, this_value, argc, argv) < 0) {
    discard(g, false);
    return value_exception;
  }
  // The body's code up to the first suspension runs during the call itself, so an exception there
  // is returned to the caller and no generator object is made.
  const script_value r = async_state_resume(ctx, &g->frame_state);
  if (value_is_exception(r)) {
    discard(g, true);
    return r;
  }
  release_value(ctx, r);
  const script_value object = create_from_constructor(ctx, function, class_id);
  if (value_is_exception(object)) {
    discard(g, true);
    return object;
  }
  // From here the object owns g and its finalizer frees it; before this point each failure has to
  // go through discard.
  value_object(object)->u.opaque = g;
  return object;
}

script_value call_generator_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                                     script_value* argv, int) {
  auto* g = static_cast<generator_data*>(ctx_alloc_zeroed(ctx, sizeof(generator_data)));
  if (!g) return value_exception;
  g->state = generator_state::suspended_start;
  return start_generator(ctx, g, function, this_value, argc, argv, class_generator,
                         [ctx](generator_data* d, bool frame_made) {
                           if (frame_made) complete_generator(ctx, d);
                           rt_free(ctx->rt, d);
                         });
}

// Async functions.

void async_function_data_free(JSRuntime* rt, async_function_data* d) {
  // The frame exists only while is_active is set. It is clear when async_state_init failed and
  // after finish_async_function.
  if (d->is_active) async_state_free(rt, &d->frame_state);
  d->is_active = 0;
  release_value_rt(rt, d->resolve);
  release_value_rt(rt, d->reject);
  // The record was entered in the collector's list by call_async_function and has to leave it
  // before its memory goes.
  remove_gc_object(&d->header);
  rt_free(rt, d);
}

void release_async_function_data(JSRuntime* rt, async_function_data* d) {
  if (--d->header.ref_count == 0) async_function_data_free(rt, d);
}

// Drops the frame as soon as the body has ended, while the record itself may live on through
// resolving functions that still count it.
void finish_async_function(JSContext* ctx, async_function_data* d) {
  if (d->is_active) async_state_free(ctx->rt, &d->frame_state);
  d->is_active = 0;
}

void async_function_resume(JSContext* ctx, async_function_data* d);

script_value call_async_resolving_function(JSContext* ctx, script_value function, script_value, int argc,
                                           script_value* argv, int) {
  JSObject* p = value_object(function);
  auto* d = static_cast<async_function_data*>(p->u.opaque);
  // Once the activation has finished there is no frame to resume, so a late call is ignored.
  if (!d || !d->is_active) return value_undefined;
  const script_value value = argc > 0 ? argv[0] : value_undefined;
  const bool is_reject = p->class_id() == class_async_function_reject;
  d->frame_state.throw_flag = is_reject;
  // A rejection becomes a pending exception that the resumed body sees as thrown at its await. A
  // fulfilment goes into the stack slot that take_top cleared, and so becomes the value of the
  // await expression.
  if (is_reject) {
    raise_value(ctx, retain_value(value));
  } else {
    script_value& top = d->frame_state.frame.stack_pointer[-1];
    release_value(ctx, top);
    top = retain_value(value);
  }
  async_function_resume(ctx, d);
  return value_undefined;
}

void async_resolving_function_finalize(JSRuntime* rt, script_value object) {
  auto* d = static_cast<async_function_data*>(value_object(object)->u.opaque);
  if (d) release_async_function_data(rt, d);
}

void async_resolving_function_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* d = static_cast<async_function_data*>(value_object(object)->u.opaque);
  // Reports the shared record as one counted reference rather than marking its contents. Both
  // functions of a pair may point to the same record, and mark_async_function_data visits what it
  // holds.
  if (d) mark(rt, &d->header);
}

// Settles through one of the activation's resolving functions; failures of
// the call are dropped (the promise is what reports).
void settle_with(JSContext* ctx, script_value function, script_value value) {
  const script_value r = call_function(ctx, function, value_undefined, 1, &value);
  if (value_is_exception(r)) {
    // Taking the exception clears it from the context, so it cannot surface in whatever runs next.
    const script_value ignored = take_exception(ctx);
    release_value(ctx, ignored);
  }
  release_value(ctx, r);
}

// Subscribes the activation to the promise for the borrowed value. Returns -1 with an exception
// pending on failure; on success the body continues later through call_async_resolving_function.
int await_value(JSContext* ctx, async_function_data* d, script_value value) {
  const script_value promise = promise_resolve(ctx, value);
  if (value_is_exception(promise)) return -1;
  script_value functions[2];
  for (int i = 0; i < 2; i++) {
    functions[i] = create_object_with_proto(ctx, ctx->function_prototype,
                                            i == 0 ? class_async_function_resolve : class_async_function_reject);
    if (value_is_exception(functions[i])) {
      // The first function already points to d, so releasing it also gives back its count on d
      // through the finalizer.
      if (i == 1) release_value(ctx, functions[0]);
      release_value(ctx, promise);
      return -1;
    }
    // Each function owns one count on the activation, returned by its finalizer. While a function
    // is alive, the record stays alive across the wait.
    d->header.ref_count++;
    value_object(functions[i])->u.opaque = d;
  }
  script_value none[2] = {value_undefined, value_undefined};
  const int r = perform_promise_then(ctx, promise, functions, none);
  release_value(ctx, promise);
  // Drops the local references on both the success and the failure path, whatever
  // perform_promise_then returned.
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  return r;
}

void async_function_resume(JSContext* ctx, async_function_data* d) {
  d->header.ref_count++;  // the resumption holds the activation
  // Runs the body to its next await or its end. An await subscribes and returns with the frame
  // kept; an end settles the promise of the call and frees the frame.
  const script_value r = async_state_resume(ctx, &d->frame_state);
  bool failed = value_is_exception(r);
  if (!failed) {
    const script_value value = take_top(&d->frame_state);
    if (value_is_undefined(r)) {
      settle_with(ctx, d->resolve, value);
      release_value(ctx, value);
      finish_async_function(ctx, d);
    } else {
      // A failure to set up the await does not go back into the body: it rejects the function's
      // promise below and ends the activation.
      failed = await_value(ctx, d, value) < 0;
      release_value(ctx, value);
    }
  }
  if (failed) {
    const script_value error = take_exception(ctx);
    settle_with(ctx, d->reject, error);
    release_value(ctx, error);
    finish_async_function(ctx, d);
  }
  // May free d, so nothing can use it afterwards.
  release_async_function_data(ctx->rt, d);
}

script_value call_async_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                                 script_value* argv, int) {
  auto* d = static_cast<async_function_data*>(ctx_alloc_zeroed(ctx, sizeof(async_function_data)));
  if (!d) return value_exception;
  // This count belongs to the running call and is given back on every path out of it.
  d->header.ref_count = 1;
  add_gc_object(ctx->rt, &d->header, gc_kind_async_function);
  // Both fields are released by async_function_data_free, so they need valid values before
  // create_promise can fail.
  d->resolve = value_undefined;
  d->reject = value_undefined;
  script_value functions[2];
  const script_value promise = create_promise(ctx, functions);
  if (value_is_exception(promise)) {
    release_async_function_data(ctx->rt, d);
    return promise;
  }
  // The record takes over both functions, so the error path below releases only the promise and
  // the record.
  d->resolve = functions[0];
  d->reject = functions[1];
  if (async_state_init(ctx, &d->frame_state, function, this_value, argc, argv) < 0) {
    release_value(ctx, promise);
    release_async_function_data(ctx->rt, d);
    return value_exception;
  }
  // Set only once the frame exists, because freeing and marking rely on it.
  d->is_active = 1;
  // The body starts at once, in the caller's turn, and runs to its first await. Errors thrown by
  // it reject the promise and are not returned from here.
  async_function_resume(ctx, d);
  release_async_function_data(ctx->rt, d);
  return promise;
}

// Async generators.

void free_request(JSRuntime* rt, async_generator_request* r) {
  list_del(&r->link);
  release_value_rt(rt, r->value);
  release_value_rt(rt, r->promise);
  release_value_rt(rt, r->resolve);
  release_value_rt(rt, r->reject);
  rt_free(rt, r);
}

// The frame is freed on the way into completed, and awaiting_return is entered only from
// completed, so neither state has one.
bool has_frame(async_generator_state s) {
  return s != async_generator_state::awaiting_return && s != async_generator_state::completed;
}

void async_generator_free(JSRuntime* rt, async_generator_data* g) {
  while (!list_empty(&g->queue)) free_request(rt, reinterpret_cast<async_generator_request*>(g->queue.next));
  if (has_frame(g->state)) async_state_free(rt, &g->frame_state);
  rt_free(rt, g);
}

void async_generator_finalize(JSRuntime* rt, script_value object) {
  auto* g = static_cast<async_generator_data*>(value_object(object)->u.opaque);
  if (g) async_generator_free(rt, g);
}

void async_generator_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* g = static_cast<async_generator_data*>(value_object(object)->u.opaque);
  if (!g) return;
  for (list_head* el = g->queue.next; el != &g->queue; el = el->next) {
    // The cast from list node to request holds only while link is the first member of the request.
    auto* r = reinterpret_cast<async_generator_request*>(el);
    gc_mark_value(rt, r->value, mark);
    gc_mark_value(rt, r->promise, mark);
    gc_mark_value(rt, r->resolve, mark);
    gc_mark_value(rt, r->reject, mark);
  }
  if (has_frame(g->state)) async_state_mark(rt, &g->frame_state, mark);
}

void complete_async_generator(JSContext* ctx, async_generator_data* g) {
  if (has_frame(g->state)) async_state_free(ctx->rt, &g->frame_state);
  g->state = async_generator_state::completed;
}

// Settles the oldest request with `value` (borrowed): fulfilled with
// {value, done} or rejected with the value.
void async_generator_settle(JSContext* ctx, async_generator_data* g, bool rejected, script_value value, bool done) {
  if (list_empty(&g->queue)) return;
  auto* r = reinterpret_cast<async_generator_request*>(g->queue.next);
  // The request leaves the queue before its function is called, so code reached from that call
  // finds the next request at the head. The link is then made to point to itself, which lets
  // free_request unlink it again without harm.
  list_del(&r->link);
  init_list_head(&r->link);
  script_value argument = rejected ? retain_value(value) : create_iterator_result(ctx, retain_value(value), done);
  if (value_is_exception(argument)) argument = take_exception(ctx);
  settle_with(ctx, rejected ? r->reject : r->resolve, argument);
  release_value(ctx, argument);
  free_request(ctx->rt, r);
}

void async_generator_resume_next(JSContext* ctx, async_generator_data* g);

script_value async_generator_resolving_function(JSContext* ctx, script_value, int argc, script_value* argv,
                                                int magic, script_value* data) {
  auto* g = static_cast<async_generator_data*>(value_object(data[0])->u.opaque);
  // The magic number selects the continuation: 0 and 1 fulfil or reject an await in the body, 2
  // and 3 do the same for the operand of a return request.
  if (!g) return value_undefined;
  const script_value value = argc > 0 ? argv[0] : value_undefined;
  if (magic < 2) {
    // A body waiting on an await stays in the executing state, so another state means there is no
    // await to continue.
    if (g->state != async_generator_state::executing) return value_undefined;
    g->frame_state.throw_flag = magic;
    if (magic == 1) {
      raise_value(ctx, retain_value(value));
    } else {
      script_value& top = g->frame_state.frame.stack_pointer[-1];
      release_value(ctx, top);
      top = retain_value(value);
    }
  } else {
    // A return request on a completed generator has its operand.
    g->state = async_generator_state::completed;
    // The settled operand answers the waiting return request: return(p) with p fulfilled by 7
    // gives {value: 7, done: true}, and a rejected p rejects the request.
    async_generator_settle(ctx, g, magic == 3, value, true);
  }
  // Requests queued meanwhile are served too.
  async_generator_resume_next(ctx, g);
  return value_undefined;
}

// Awaits `value` (borrowed): magic base 0 for an await in the body, 2 for
// the operand of a return request.
int async_generator_await(JSContext* ctx, async_generator_data* g, script_value value, int magic_base) {
  const script_value promise = promise_resolve(ctx, value);
  if (value_is_exception(promise)) return -1;
  // The functions carry the generator object and not g, because g belongs to that object and is
  // freed by its finalizer.
  const script_value generator = object_value(g->generator);
  script_value functions[2];
  for (int i = 0; i < 2; i++) {
    functions[i] = create_native_function_data(ctx, async_generator_resolving_function, 1, magic_base + i, 1,
                                               &generator);
    if (value_is_exception(functions[i])) {
      if (i == 1) release_value(ctx, functions[0]);
      release_value(ctx, promise);
      return -1;
    }
  }
  script_value none[2] = {value_undefined, value_undefined};
  const int r = perform_promise_then(ctx, promise, functions, none);
  release_value(ctx, promise);
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  return r;
}

// Serves the queue from its head until it is empty or the generator has to wait for a promise.
// With two next requests queued, the first yield answers the first request and the loop resumes
// the body again for the second.
void async_generator_resume_next(JSContext* ctx, async_generator_data* g) {
  for (;;) {
    if (list_empty(&g->queue)) return;
    auto* r = reinterpret_cast<async_generator_request*>(g->queue.next);
    switch (g->state) {
      case async_generator_state::suspended_start:
        if (r->completion == 0) {
          g->frame_state.throw_flag = 0;
          break;
        }
        // A return or throw before the body has begun never enters it. The frame is dropped and
        // the same request is handled again in the completed state.
        complete_async_generator(ctx, g);
        continue;
      case async_generator_state::suspended_yield:
      case async_generator_state::suspended_yield_star:
        // At a plain yield a throw is raised directly in the body. At a yield* it is passed as a
        // value and kind like the others, so the body's own code deals with it.
        if (r->completion == 2 && g->state == async_generator_state::suspended_yield) {
          raise_value(ctx, retain_value(r->value));
          g->frame_state.throw_flag = 1;
        } else {
          put_top_and_kind(ctx, &g->frame_state, r->value, r->completion);
          g->frame_state.throw_flag = 0;
        }
        break;
      // Reached when an await has settled or could not be set up. The stack top or the pending
      // exception is already prepared, so the frame is resumed as it is.
      case async_generator_state::executing:
        break;
      // The head request is still waiting for its operand; later ones stay queued until the
      // resolving function runs this loop again.
      case async_generator_state::awaiting_return:
        return;
      case async_generator_state::completed:
        // Every queued request is answered; a return request first awaits
        // its operand and its handlers go on draining.
        if (r->completion == 0) {
          async_generator_settle(ctx, g, false, value_undefined, true);
          continue;
        }
        if (r->completion == 2) {
          async_generator_settle(ctx, g, true, r->value, true);
          continue;
        }
        // Set before subscribing, so that requests arriving during the wait are only queued.
        g->state = async_generator_state::awaiting_return;
        if (async_generator_await(ctx, g, r->value, 2) < 0) {
          g->state = async_generator_state::completed;
          const script_value error = take_exception(ctx);
          async_generator_settle(ctx, g, true, error, true);
          release_value(ctx, error);
          continue;
        }
        return;
    }
    g->state = async_generator_state::executing;
    const script_value result = async_state_resume(ctx, &g->frame_state);
    if (value_is_exception(result)) {
      const script_value error = take_exception(ctx);
      // The generator is completed before the request is settled, so a request made from the
      // settling call finds no frame to resume.
      complete_async_generator(ctx, g);
      async_generator_settle(ctx, g, true, error, true);
      release_value(ctx, error);
      continue;
    }
    const script_value value = take_top(&g->frame_state);
    if (value_is_int(result) && value_to_int32(result) == 0) {
      // The state stays executing and the request stays at the head, since an await answers
      // nobody. The resolving function comes back into this loop.
      const int r2 = async_generator_await(ctx, g, value, 0);
      release_value(ctx, value);
      if (r2 < 0) {
        // Report the failure as if the await had rejected.
        g->frame_state.throw_flag = 1;
        continue;
      }
      return;
    }
    if (value_is_int(result)) {
      // The new state must be in place before settling, as it decides how the next request is
      // passed to the body.
      g->state = value_to_int32(result) == 1 ? async_generator_state::suspended_yield
                                             : async_generator_state::suspended_yield_star;
      async_generator_settle(ctx, g, false, value, false);
    } else {
      release_value(ctx, result);
      complete_async_generator(ctx, g);
      async_generator_settle(ctx, g, false, value, true);
    }
    release_value(ctx, value);
  }
}

script_value call_async_generator_function(JSContext* ctx, script_value function, script_value this_value,
                                           int argc, script_value* argv, int) {
  auto* g = static_cast<async_generator_data*>(ctx_alloc_zeroed(ctx, sizeof(async_generator_data)));
  if (!g) return value_exception;
  g->state = async_generator_state::suspended_start;
  // Needed before start_generator, whose failure path walks the queue in async_generator_free.
  init_list_head(&g->queue);
  const script_value object = start_generator(ctx, g, function, this_value, argc, argv, class_async_generator,
                                              [ctx](async_generator_data* d, bool frame_made) {
                                                // Without a frame the state has to say completed, or
                                                // async_generator_free would free one that was never
                                                // made.
                                                if (!frame_made) d->state = async_generator_state::completed;
                                                async_generator_free(ctx->rt, d);
                                              });
  // A plain back pointer without a count: the object owns g, so a counted one would keep both
  // alive for good.
  if (!value_is_exception(object)) g->generator = value_object(object);
  return object;
}

}  // namespace

// Visits what the record owns. The frame is included only while active, matching
// async_function_data_free.
void mark_async_function_data(JSRuntime* rt, async_function_data* d, mark_func mark) {
  gc_mark_value(rt, d->resolve, mark);
  gc_mark_value(rt, d->reject, mark);
  if (d->is_active) async_state_mark(rt, &d->frame_state, mark);
}

// One function serves next, return and throw, told apart by magic 0, 1 and 2. It reports through
// done: 0 after a yield, 2 after a yield* and 1 when finished or failed.
script_value generator_next(JSContext* ctx, script_value this_value, int argc, script_value* argv, int* done,
                            int magic) {
  *done = 1;
  JSObject* p = object_or_null(this_value);
  auto* g = p && p->class_id() == class_generator ? static_cast<generator_data*>(p->u.opaque) : nullptr;
  if (!g) return raise_type_error(ctx, "not a generator");
  const script_value argument = argc > 0 ? argv[0] : value_undefined;
  switch (g->state) {
    case generator_state::executing:
      // The body called back into its own generator; resuming would re-enter a frame that is in
      // use.
      return raise_type_error(ctx, "cannot invoke a running generator");
    case generator_state::suspended_start:
      if (magic == 0) {
        g->frame_state.throw_flag = 0;
        break;
      }
      // return(7) on a generator that has not begun drops the frame and falls through, giving 7
      // with done 1. throw raises its argument instead, without running the body.
      complete_generator(ctx, g);
      [[fallthrough]];
    case generator_state::completed:
      if (magic == 0) return value_undefined;
      if (magic == 1) return retain_value(argument);
      return raise_value(ctx, retain_value(argument));
    case generator_state::suspended_yield:
      if (magic == 2) {
        raise_value(ctx, retain_value(argument));
        g->frame_state.throw_flag = 1;
        break;
      }
      // next and return at a plain yield are passed exactly as at a yield*, as a value and a kind.
      [[fallthrough]];
    case generator_state::suspended_yield_star:
      put_top_and_kind(ctx, &g->frame_state, argument, magic);
      g->frame_state.throw_flag = 0;
      break;
  }
  g->state = generator_state::executing;
  const script_value result = async_state_resume(ctx, &g->frame_state);
  // Stands for a plain yield; the branches below change it for a yield* or an ended body.
  g->state = generator_state::suspended_yield;
  if (value_is_exception(result)) {
    complete_generator(ctx, g);
    return result;
  }
  // The value is moved out before complete_generator can release the frame that holds it.
  const script_value value = take_top(&g->frame_state);
  if (value_is_int(result)) {
    if (value_to_int32(result) == 2) {
      g->state = generator_state::suspended_yield_star;
      *done = 2;
    } else {
      *done = 0;
    }
    return value;
  }
  release_value(ctx, result);
  complete_generator(ctx, g);
  *done = 1;
  return value;
}

script_value async_generator_next(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                  int magic) {
  script_value functions[2];
  const script_value promise = create_promise(ctx, functions);
  if (value_is_exception(promise)) return promise;
  JSObject* p = object_or_null(this_value);
  auto* g = p && p->class_id() == class_async_generator ? static_cast<async_generator_data*>(p->u.opaque) : nullptr;
  if (!g) {
    raise_type_error(ctx, "not an AsyncGenerator object");
    // A wrong receiver is reported by rejecting the returned promise, not by throwing from the
    // call.
    const script_value error = take_exception(ctx);
    settle_with(ctx, functions[1], error);
    release_value(ctx, error);
    release_value(ctx, functions[0]);
    release_value(ctx, functions[1]);
    return promise;
  }
  auto* r = static_cast<async_generator_request*>(ctx_alloc(ctx, sizeof(async_generator_request)));
  if (!r) {
    release_value(ctx, functions[0]);
    release_value(ctx, functions[1]);
    release_value(ctx, promise);
    return value_exception;
  }
  r->completion = magic;
  r->value = retain_value(argc > 0 ? argv[0] : value_undefined);
  // The request holds its own reference to the promise and takes over the two functions; the other
  // reference to the promise goes to the caller.
  r->promise = retain_value(promise);
  r->resolve = functions[0];
  r->reject = functions[1];
  list_add_tail(&r->link, &g->queue);
  // While the body is running or awaiting, the request is only queued, because the loop would take
  // the executing state as permission to resume the frame. The loop already in charge serves it
  // later.
  if (g->state != async_generator_state::executing) async_generator_resume_next(ctx, g);
  return promise;
}

int install_generator_classes(JSRuntime* rt) {
  // These two classes already have table entries and only get their handlers filled in, while the
  // rows below are registered in full.
  rt->class_array[class_generator].finalizer = generator_finalize;
  rt->class_array[class_generator].gc_mark = generator_mark;
  rt->class_array[class_generator_function].call = call_generator_function;
  const struct {
    uint32_t id;
    class_def def;
  } rows[] = {
      {class_async_function, {"AsyncFunction", free_bytecode_function, mark_bytecode_function, call_async_function, nullptr}},
      {class_async_function_resolve,
       {"AsyncFunctionResolve", async_resolving_function_finalize, async_resolving_function_mark,
        call_async_resolving_function, nullptr}},
      {class_async_function_reject,
       {"AsyncFunctionReject", async_resolving_function_finalize, async_resolving_function_mark,
        call_async_resolving_function, nullptr}},
      {class_async_generator_function,
       {"AsyncGeneratorFunction", free_bytecode_function, mark_bytecode_function, call_async_generator_function,
        nullptr}},
      {class_async_generator, {"AsyncGenerator", async_generator_finalize, async_generator_mark, nullptr, nullptr}},
  };
  for (const auto& row : rows) {
    if (register_class(rt, row.id, row.def) < 0) return -1;
  }
  return 0;
}

int add_generator_prototypes(JSContext* ctx) {
  const script_value generator_proto = create_object_proto(ctx, ctx->iterator_prototype);
  if (value_is_exception(generator_proto)) return -1;
  set_class_prototype(ctx, class_generator, generator_proto);
  static const char* const names[] = {"next", "return", "throw"};
  // The index doubles as the magic number, so the order of names must match the kinds that
  // generator_next and async_generator_next test for.
  for (int magic = 0; magic < 3; magic++) {
    const script_value f = create_native_function(ctx, reinterpret_cast<void*>(generator_next), names[magic], 1,
                                                  call_kind_iterator_next, magic);
    if (value_is_exception(f) ||
        define_property_value_named(ctx, generator_proto, names[magic], f,
                                    property_writable | property_configurable) < 0)
      return -1;
  }
  if (define_property_value(ctx, generator_proto, atom_symbol_to_string_tag,
                            string_from_cstring(ctx, "Generator"), property_configurable) < 0)
    return -1;
  const script_value async_proto = create_object_proto(ctx, ctx->async_iterator_prototype);
  if (value_is_exception(async_proto)) return -1;
  set_class_prototype(ctx, class_async_generator, async_proto);
  for (int magic = 0; magic < 3; magic++) {
    // Uses another call kind than the generator methods above, because async_generator_next has no
    // done parameter and puts that flag into the result object.
    const script_value f = create_native_function(ctx, reinterpret_cast<void*>(async_generator_next),
                                                  names[magic], 1, call_kind_generic_magic, magic);
    if (value_is_exception(f) ||
        define_property_value_named(ctx, async_proto, names[magic], f,
                                    property_writable | property_configurable) < 0)
      return -1;
  }
  if (define_property_value(ctx, async_proto, atom_symbol_to_string_tag,
                            string_from_cstring(ctx, "AsyncGenerator"), property_configurable) < 0)
    return -1;
  return 0;
}

}  // namespace vjs
