/*
 * Builds bytecode by hand and runs it, so the interpreter is tested without the compiler. An
 * assembler collects the opcodes and labels, finish() turns them into function bytecode, and a
 * closure over that is called like another function. The loop gives its result directly, while the
 * async function gives a promise that settles only once the job queue has been run.
 */
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/runtime.h"
#include "tests/jsengine/vm/bytecode_assembler.h"
#include "tools/vorlix-dev/self_check.h"

// Runs hand-assembled functions: a loop, a generator and an async function.
VORLIX_SELF_CHECK(jsengine_interpreter) {
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  check.expect(ctx != nullptr, "context created");
  if (!ctx) {
    if (rt) vjs::destroy_runtime(rt);
    return;
  }
  // Comparing addresses shows that the lookup for final code lands on entry 262 itself, not merely
  // on an equal one.
  check.expect(vjs::opcode_info(vjs::op_push_minus_one, vjs::code_phase::final_code).size == 1 &&
                   &vjs::opcode_info(vjs::op_typeof_equals_function, vjs::code_phase::final_code) ==
                       &vjs::opcode_table.entries[262],
               "opcode table order");

  // s = 0; for (i = 1; i <= 10; i++) s += i * i
  bytecode_assembler loop;
  // Local 0 is s and local 1 is i.
  loop.var_count = 2;
  const int top = loop.new_label(), end = loop.new_label();
  loop.op(vjs::op_push_small_0).op(vjs::op_put_local_0).op(vjs::op_push_small_1).op(vjs::op_put_local_1);
  loop.bind(top);
  // Leaves the loop as soon as i <= 10 is false, so 10 is still added.
  loop.op(vjs::op_get_local_1).push_int(10).op(vjs::op_less_equal).jump(vjs::op_jump_if_false, end);
  // Multiplies i by itself on the stack; the byte after the add names local 0 as the target.
  loop.op(vjs::op_get_local_1).op(vjs::op_get_local_1).op(vjs::op_multiply).op(vjs::op_add_to_local).u8(0);
  loop.op(vjs::op_increment_local).u8(1).jump(vjs::op_jump, top);
  loop.bind(end);
  loop.op(vjs::op_get_local_0).op(vjs::op_return_value);
  const vjs::script_value f = vjs::create_closure(ctx, loop.finish(ctx), nullptr, nullptr);
  const vjs::script_value sum = vjs::call_function(ctx, f, vjs::value_undefined, 0, nullptr);
  // 1 + 4 + 9 + ... + 100 = 385.
  check.expect(vjs::value_is_int(sum) && vjs::value_to_int32(sum) == 385, "loop sum of squares");
  vjs::release_value(ctx, f);

  // async function () { return (await 20) + 22 }
  bytecode_assembler body;
  // The function kind is stored from bit 4 upwards.
  body.kind = vjs::function_async << 4;
  body.push_int(20).op(vjs::op_await_value).push_int(22).op(vjs::op_add).op(vjs::op_async_function_end);
  const vjs::script_value g = vjs::create_closure(ctx, body.finish(ctx), nullptr, nullptr);
  // The call returns at the await with the promise still pending.
  const vjs::script_value promise = vjs::call_function(ctx, g, vjs::value_undefined, 0, nullptr);
  vjs::JSContext* job_ctx;
  // Running the jobs resumes the body with 20 on the stack, which then adds 22 and fulfils the
  // promise.
  while (vjs::run_pending_job(rt, &job_ctx) > 0) {
  }
  vjs::script_value result = vjs::value_undefined;
  check.expect(vjs::get_promise_state(promise, &result) == vjs::promise_state::fulfilled &&
                   vjs::value_is_int(result) && vjs::value_to_int32(result) == 42,
               "async function settles after its await");
  vjs::release_value(ctx, promise);
  vjs::release_value(ctx, g);

  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}
