/*
 * Checks how runtimes and contexts are created and torn down, and what hangs off them: the class
 * table, evaluation, mode flags, numeric operation tables and the job queue. The first test builds
 * and destroys its own runtime; the others work on the fixture's `rt` and `ctx`. References are
 * counted by hand, so a value made here is either released or passed to a call that takes it over.
 * Two tests compare blocks() before and after to show that memory is given back.
 */
#include "jsengine/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/job.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

TEST(runtime, creation_sets_the_initial_state) {
  JSRuntime* rt = create_runtime();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->gc_threshold, 0x40000u);
  EXPECT_EQ(rt->allocation.limit, no_memory_limit);
  EXPECT_EQ(rt->gc_phase, gc_phase_idle);
  // Bits and size describe one table and must agree: 1 << 4 = 16.
  EXPECT_EQ(rt->shape_hash_bits, 4);
  EXPECT_EQ(rt->shape_hash_size, 16);
  EXPECT_TRUE(value_is_null(rt->current_exception));
  EXPECT_TRUE(value_is_undefined(rt->jsx_factory));
  // The next line expects id 48, and a table indexed from 0 needs 49 entries to reach it.
  EXPECT_GE(rt->class_count, 49);
  EXPECT_EQ(rt->class_array[class_generator].class_id, 48u);
  EXPECT_EQ(rt->class_array[class_proxy].class_id, 0u);  // registered with Proxy, not here
  EXPECT_GT(rt->allocation.block_count, 0u);
  destroy_runtime(rt);
}

TEST_F(engine_test, releasing_a_context_returns_its_blocks) {
  // Taken while the fixture's own context is alive, so the difference is due to the second context
  // alone.
  const uint64_t before = blocks();
  JSContext* second = create_context(rt);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(blocks(), before);
  release_context(second);
  // Its native functions hold the context: the collector frees the cycle.
  run_gc(rt);
  EXPECT_EQ(blocks(), before);
}

TEST_F(engine_test, bare_context_has_only_the_base_objects) {
  JSContext* bare = create_bare_context(rt);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(value_is_object(bare->class_prototypes[class_object]));
  EXPECT_TRUE(value_is_object(bare->class_prototypes[class_array]));
  EXPECT_TRUE(value_is_object(bare->function_prototype));
  for (script_value proto : bare->native_error_prototypes) EXPECT_TRUE(value_is_object(proto));
  EXPECT_NE(bare->array_shape, nullptr);
  // This sets a bare context apart from the fixture's, for which get_global_object() returns an
  // object.
  EXPECT_TRUE(value_is_null(bare->global_object));
  EXPECT_EQ(bare->bigfloat_environment.precision, 113);
  EXPECT_EQ(bare->bigfloat_environment.flags, 456u);
  EXPECT_NE(bare->random_state, 0u);
  release_context(bare);
}

TEST_F(engine_test, class_prototypes_and_globals) {
  script_value global = get_global_object(ctx);
  EXPECT_TRUE(value_is_object(global));
  EXPECT_EQ(value_ref_count(global), 3);  // the context, globalThis and ours
  release_value(ctx, global);

  // The new object has one reference, which set_class_prototype() takes, so `proto` is not
  // released here. get_class_prototype() adds a second for `again`, hence the count of 2.
  script_value proto = create_object_with_proto(ctx, value_null, class_object);
  set_class_prototype(ctx, class_date, proto);  // takes over the reference
  script_value again = get_class_prototype(ctx, class_date);
  EXPECT_EQ(again, proto);
  EXPECT_EQ(value_ref_count(again), 2);
  release_value(ctx, again);

  script_value name = class_name_value(ctx, class_array);
  EXPECT_EQ(text(name), "Array");
  release_value(ctx, name);
}

TEST_F(engine_test, host_classes_grow_the_table_and_every_context) {
  const class_def def = {"Widget", nullptr, nullptr, nullptr, nullptr};
  const int before = rt->class_count;
  // Id 70 needs at least 71 entries. The prototype array of a context that already exists must
  // keep up with the class table, or reading slot 70 below would run past its end; the new slot
  // starts as null.
  ASSERT_EQ(register_class(rt, 70, def), 0);
  EXPECT_GE(rt->class_count, 71);
  EXPECT_GE(rt->class_count, before);
  EXPECT_TRUE(value_is_null(ctx->class_prototypes[70]));
  EXPECT_EQ(register_class(rt, 70, def), -1);  // in use
  EXPECT_EQ(register_class(rt, class_array, def), -1);
  // 0x10000 is one past the largest 16-bit number; such an id is refused and the table is not
  // extended to hold it.
  EXPECT_EQ(register_class(rt, 0x10000, def), -1);
  script_value name = class_name_value(ctx, 70);
  EXPECT_EQ(text(name), "Widget");
  release_value(ctx, name);

  // Zero stands for "no id yet": reserve_class_id() then picks a new id and stores it through the
  // pointer.
  uint32_t first = 0;
  uint32_t second = 0;
  EXPECT_GE(reserve_class_id(&first), static_cast<uint32_t>(first_host_class_id));
  EXPECT_EQ(reserve_class_id(&first), first);  // an assigned id is kept
  EXPECT_EQ(reserve_class_id(&second), first + 1);
}

TEST_F(engine_test, eval_of_non_strings_returns_the_value) {
  script_value s = string_from_cstring(ctx, "1 + 1");
  // Int32 results can be compared directly and need no release, because the number is held in the
  // value itself.
  EXPECT_EQ(eval_object(ctx, value_undefined, value_from_int32(3), 0, -1), value_from_int32(3));
  // A string is compiled and run: its completion value.
  EXPECT_EQ(eval_object(ctx, value_undefined, s, 0, -1), value_from_int32(2));
  release_value(ctx, s);
}

TEST_F(engine_test, strict_and_math_mode_come_from_the_innermost_frame) {
  EXPECT_FALSE(is_strict_mode(ctx));
  stack_frame frame{};
  frame.flags = frame_strict | frame_math;
  rt->current_frame = &frame;
  EXPECT_TRUE(is_strict_mode(ctx));
  EXPECT_TRUE(is_math_mode(ctx));
  frame.flags = 0;
  EXPECT_FALSE(is_strict_mode(ctx));
  // The frame lives on this test's stack, so the runtime must let go of it before the function
  // returns.
  rt->current_frame = nullptr;
}

TEST_F(engine_test, releasing_plain_values_does_nothing) {
  const uint64_t before = blocks();
  // Numbers, null, undefined and the exception marker own no block, so both release calls must
  // leave them alone.
  for (script_value v : {value_null, value_undefined, value_from_int32(5), value_from_float64(2.5), value_exception}) {
    release_value(ctx, v);
    release_value_rt(rt, v);
  }
  EXPECT_EQ(blocks(), before);
}

TEST_F(engine_test, numeric_operations_default_to_unsupported) {
  // The defaults differ in how they refuse: to_string and unary_arithmetic raise an exception,
  // from_string gives NaN, and compare is a null pointer that must be tested before a call.
  const numeric_operations& ops = rt->big_decimal_operations;
  EXPECT_TRUE(value_is_exception(ops.to_string(ctx, value_undefined)));
  EXPECT_EQ(take_exception_text(), "unsupported operation");
  EXPECT_EQ(ops.from_string(ctx, "1", 10, 0, nullptr), value_nan);
  script_value result = value_undefined;
  script_value operand = string_from_cstring(ctx, "operand");
  EXPECT_EQ(ops.unary_arithmetic(ctx, &result, 0, operand), -1);  // consumes the operand
  EXPECT_EQ(take_exception_text(), "unsupported operation");
  EXPECT_EQ(ops.compare, nullptr);
}

// Jobs record their first argument in this list.
std::vector<std::string> job_log;

// Arguments are borrowed, but the result belongs to the caller, so argv[1] is retained before it
// is returned. The text is copied into the log before release_cstring() ends its lifetime.
script_value logging_job(JSContext* ctx, int argc, script_value* argv) {
  size_t length = 0;
  const char* s = value_to_cstring(ctx, &length, argv[0]);
  job_log.emplace_back(s, length);
  release_cstring(ctx, s);
  return argc > 1 ? retain_value(argv[1]) : value_undefined;
}

script_value failing_job(JSContext* ctx, int, script_value*) { return raise_type_error(ctx, "job failed"); }

TEST_F(engine_test, jobs_run_oldest_first_and_report_exceptions) {
  job_log.clear();
  // A non-null dummy that is never dereferenced: it shows that an empty queue writes null to the
  // output.
  JSContext* job_ctx = reinterpret_cast<JSContext*>(1);
  EXPECT_EQ(run_pending_job(rt, &job_ctx), 0);
  EXPECT_EQ(job_ctx, nullptr);

  for (const char* name : {"first", "second"}) {
    script_value arg = string_from_cstring(ctx, name);
    ASSERT_EQ(enqueue_job(ctx, logging_job, 1, &arg), 0);
    release_value(ctx, arg);  // the job holds its own reference
  }
  ASSERT_EQ(enqueue_job(ctx, failing_job, 0, nullptr), 0);
  script_value result_arg[2] = {string_from_cstring(ctx, "third"), string_from_cstring(ctx, "result")};
  ASSERT_EQ(enqueue_job(ctx, logging_job, 2, result_arg), 0);
  release_value(ctx, result_arg[0]);
  release_value(ctx, result_arg[1]);

  // Four jobs are waiting: "first", "second", the failing one and "third". A call gives 1 when the
  // job ran, -1 when it threw and 0 when none is left. The failed job leaves the queue too, so the
  // next call reaches "third".
  EXPECT_EQ(run_pending_job(rt, &job_ctx), 1);
  EXPECT_EQ(job_ctx, ctx);
  EXPECT_EQ(run_pending_job(rt, &job_ctx), 1);
  EXPECT_EQ(run_pending_job(rt, &job_ctx), -1);
  EXPECT_EQ(job_ctx, ctx);
  EXPECT_EQ(take_exception_text(), "job failed");
  EXPECT_EQ(run_pending_job(rt, &job_ctx), 1);  // its result is released
  EXPECT_EQ(run_pending_job(rt, &job_ctx), 0);
  EXPECT_EQ(job_log, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(engine_test, unrun_jobs_are_freed_with_the_runtime_roots) {
  script_value arg = string_from_cstring(ctx, "pending");
  ASSERT_EQ(enqueue_job(ctx, logging_job, 1, &arg), 0);
  release_value(ctx, arg);
  // Leaves an exception pending, so that clear_runtime_roots() has both a job and an exception to
  // drop.
  raise_type_error(ctx, "left pending");
  clear_runtime_roots(rt);
  EXPECT_TRUE(list_empty(&rt->job_list));
  EXPECT_TRUE(value_is_null(rt->current_exception));
}

}  // namespace
