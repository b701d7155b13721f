#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/value.h"

// Generators, async functions and async generators: frames that outlive
// their call, suspended in an `async_state` and resumed by the interpreter.
namespace vjs {

// A suspended call: the frame with its own value buffer
// [arguments][variables][value stack].
struct async_state {
  script_value this_value;  // owned
  int argc;                 // as passed by the caller
  int throw_flag;           // 1: the next resumption unwinds with the pending exception
  stack_frame frame;        // current_function owned; stack_pointer while suspended
  script_value* buffer;     // owned
};

// 0, or -1 when the buffer cannot be allocated.
[[nodiscard]] int async_state_init(JSContext* ctx, async_state* s, script_value function, script_value this_value,
                                   int argc, script_value* argv);
// A suspension code (int32 0 await, 1 yield, 2 yield*), undefined when the
// body ended (its value on the frame's stack top), or the exception marker.
script_value async_state_resume(JSContext* ctx, async_state* s);
void async_state_free(JSRuntime* rt, async_state* s);
void async_state_mark(JSRuntime* rt, async_state* s, mark_func mark);

enum class generator_state : int32_t {
  suspended_start = 0,
  suspended_yield = 1,
  suspended_yield_star = 2,
  executing = 3,
  completed = 4,
};

struct generator_data {
  generator_state state;
  async_state frame_state;
};

struct async_function_data {
  gc_header header;  // kind 4; the count: the running call and each await resolving function
  script_value resolve;
  script_value reject;
  int32_t is_active;  // the async_state exists
  async_state frame_state;
};

enum class async_generator_state : int32_t {
  suspended_start = 0,
  suspended_yield = 1,
  suspended_yield_star = 2,
  executing = 3,
  awaiting_return = 4,
  completed = 5,
};

struct async_generator_request {
  list_head link;
  int32_t completion;  // 0 next, 1 return, 2 throw
  script_value value;
  script_value promise;
  script_value resolve;
  script_value reject;
};

struct async_generator_data {
  JSObject* generator;  // not counted
  async_generator_state state;
  async_state frame_state;
  list_head queue;  // oldest first
};

// Generator.prototype next / return / throw (call kind 12, magic 0 / 1 / 2).
script_value generator_next(JSContext* ctx, script_value this_value, int argc, script_value* argv, int* done,
                            int magic);
// AsyncGenerator.prototype next / return / throw (magic 0 / 1 / 2); always a promise.
script_value async_generator_next(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);

// Registers the generator and async classes' handlers (48, 53-58).
[[nodiscard]] int install_generator_classes(JSRuntime* rt);
// Gives a context its Generator and AsyncGenerator prototypes. 0 or -1.
[[nodiscard]] int add_generator_prototypes(JSContext* ctx);

}  // namespace vjs
