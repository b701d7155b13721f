/*
 * Checks promises, async functions and async iteration by what scripts push to a global log, whose
 * order shows in which turn of the job queue a callback ran. run_logged runs the script, drains
 * the jobs and then reads the log, so the expected text covers both the synchronous part and what
 * it queued. Two further tests work below the script level: one installs a native rejection
 * tracker on the runtime, the other repeats a call under a growing memory limit and inspects the
 * promise it returns.
 */
#include "jsengine/builtins/promise.h"

#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/property.h"

namespace {

using namespace vjs;

class promise_test : public engine_test {
 protected:
  // Runs `source`, then every queued job; the global `log` joined by spaces
  // (or "!" and the message of the first failure).
  std::string run_logged(const std::string& source) {
    // The braces give the source a block scope, so cases that share a context can declare class P
    // or class Q again without a redeclaration error. A var still becomes a global and outlives
    // the script, which the rejection tracker test relies on for p. The log starts empty on each
    // run.
    const std::string r = run_script("var log = []; {" + source + "}", "promise.js");
    if (!r.empty() && r[0] == '!') return r;
    // The failed job left its exception pending; taking its text also keeps it from leaking into
    // the next script.
    if (!drain_jobs()) return "!" + take_exception_text();
    return run_script("log.join(' ')", "log.js");
  }

  // False when a job ended with an exception (left pending).
  bool drain_jobs() {
    JSContext* job_ctx;
    // A positive result means that a job ran, and that job may have queued others, so the loop
    // goes on until the queue reports 0.
    for (;;) {
      const int r = run_pending_job(rt, &job_ctx);
      if (r == 0) return true;
      if (r < 0) return false;
    }
  }
};

struct order_case {
  const char* name;
  const char* source;
  const char* log;
};

// The log order follows from how many jobs a chain needs. In the finally case "f" is logged by the
// first round of jobs, and the callback that throws 4 rejects its promise at once, so "t4" comes
// in the next round. The values 1 and 2 pass through only after the promise made from the
// callback's result has settled, which takes more jobs, so "1 r2" comes last. In the self
// resolution case r(p) is put off to a job because p is not yet assigned while the executor runs.
const order_case order_cases[] = {
    {"first resolution wins", "new Promise(r => { r(1); r(2); }).then(v => log.push(v));", "1"},
    {"reactions run in registration order, later thens behind queued jobs",
     "var p = Promise.resolve(); p.then(() => log.push('a')); Promise.resolve().then(() => log.push('b'));"
     "p.then(() => log.push('c'));",
     "a b c"},
    {"self resolution", "var p = new Promise(r => Promise.resolve().then(() => r(p)));"
     "p.catch(e => log.push(e instanceof TypeError, e.message));",
     "true promise self resolution"},
    {"thenables are called in a job of their own",
     "Promise.resolve({ then(f) { log.push('then'); f(2); } }).then(v => log.push(v)); log.push('sync');",
     "sync then 2"},
    {"a throwing then getter rejects",
     "Promise.resolve({ get then() { throw 5; } }).catch(e => log.push('caught', e));", "caught 5"},
    {"the executor's exception rejects", "new Promise(() => { throw 3; }).catch(e => log.push(e));", "3"},
    {"resolve returns the same promise", "var p = Promise.resolve(1); log.push(Promise.resolve(p) === p);"
     "class Q extends Promise {} log.push(Q.resolve(p) === p, Q.resolve(p) instanceof Q);",
     "true false true"},
    {"all", "Promise.all([1, Promise.resolve(2), { then(f) { f(3); } }]).then(v => log.push(v.join()));"
     "Promise.all([]).then(v => log.push(Array.isArray(v), v.length));",
     "true 0 1,2,3"},
    {"all rejects with the first reason",
     "Promise.all([new Promise(() => {}), Promise.reject('no')]).catch(e => log.push(e));", "no"},
    {"allSettled", "Promise.allSettled([1, Promise.reject(2)]).then(v => log.push(JSON.stringify(v)));",
     "[{\"status\":\"fulfilled\",\"value\":1},{\"status\":\"rejected\",\"reason\":2}]"},
    {"any", "Promise.any([Promise.reject(1), Promise.resolve(2)]).then(v => log.push(v));"
     "Promise.any([]).catch(e => log.push(e instanceof AggregateError, e.errors.length, e.hasOwnProperty('message')));"
     "Promise.any([Promise.reject(1), Promise.reject(2)]).catch(e => log.push(e.errors.join()));",
     "true 0 false 2 1,2"},
    {"race", "Promise.race([new Promise(() => {}), Promise.resolve(7), 8]).then(v => log.push(v));", "7"},
    {"a throwing iterator rejects and is not closed",
     "var it = { [Symbol.iterator]() { return { next() { throw 'bad'; }, return() { log.push('closed'); } }; } };"
     "Promise.all(it).catch(e => log.push(e));",
     "bad"},
    {"a failing resolve closes the iterator",
     "var it = { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; },"
     " return() { log.push('closed'); return {}; } }; } };"
     "class P extends Promise {} P.resolve = () => { throw 'r'; }; P.all(it).catch(e => log.push(e));",
     "closed r"},
    {"finally passes the value and the reason through",
     "Promise.resolve(1).finally(() => 9).then(v => log.push(v));"
     "Promise.reject(2).finally(() => log.push('f')).catch(e => log.push('r' + e));"
     "Promise.resolve(3).finally(() => { throw 4; }).catch(e => log.push('t' + e));",
     "f t4 1 r2"},
    {"then on a subclass builds the subclass",
     "class P extends Promise {} var p = P.resolve(1).then(v => v);"
     "log.push(p instanceof P, p.finally(() => {}) instanceof P);",
     "true true"},
    {"a capability executor called twice", "function C(e) { e(() => {}, () => {}); e(() => {}, () => {}); }"
     "try { Promise.resolve.call(C, 1); } catch (e) { log.push(e.message); }",
     "resolving function already set"},
    {"non-promise this", "try { Promise.prototype.then.call({}, () => {}); } catch (e) { log.push(e.message); }"
     "try { Promise.resolve.call(1); } catch (e) { log.push(e.message); }",
     "Promise object expected not an object"},
    {"async function order", "async function f() { log.push('in'); await null; log.push('after'); return 4; }"
     "f().then(v => log.push(v)); log.push('out');",
     "in out after 4"},
    {"for await over a sync iterable awaits its values",
     "(async () => { for await (const v of [Promise.resolve('a'), 'b']) log.push(v); })();", "a b"},
    {"async yield* over a sync iterable",
     "async function* g() { yield* [Promise.resolve(1), 2]; }"
     "(async () => { for await (const v of g()) log.push(v); })();",
     "1 2"},
    {"async generator requests drain in order",
     "async function* g() { yield 1; yield 2; } var it = g();"
     "it.next().then(r => log.push(r.value)); it.next().then(r => log.push(r.value));"
     "it.return(7).then(r => log.push(r.value, r.done)); it.next().then(r => log.push(r.done));",
     "1 2 7 true true"},
    {"a failed await set-up is thrown into the async generator",
     "async function* g() { var p = Promise.resolve(); Object.defineProperty(p, 'constructor', { get() { throw 'ctor'; } });"
     " try { await p; } catch (e) { log.push('caught ' + e); } yield 1; }"
     "g().next().then(r => log.push(r.value));",
     "caught ctor 1"},
    {"async-from-sync return without a return method",
     "async function* g() { yield* { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; } }; } }; }"
     "var it = g(); it.next().then(() => it.return(5)).then(r => log.push(r.value, r.done));",
     "5 true"},
    {"withResolvers", "var r = Promise.withResolvers(); r.promise.then(v => log.push(v)); log.push(Object.keys(r).join());"
     " r.resolve(1); r.reject(2);"
     "class Q extends Promise {} log.push(Q.withResolvers().promise instanceof Q);",
     "promise,resolve,reject true 1"},
    {"try calls at once with the arguments and catches",
     "Promise.try((a, b) => a + b, 2, 3).then(v => log.push(v)); Promise.try(() => { throw 'e'; }).catch(e => log.push(e));"
     "Promise.try(() => { log.push('sync'); });",
     "sync 5 e"},
    {"fromAsync awaits values, then maps",
     "Array.fromAsync([Promise.resolve(1), 2], x => x * 10).then(v => log.push(v.join()));"
     "Array.fromAsync({ length: 2, 0: 'a', 1: Promise.resolve('b') }).then(v => log.push(v.join()));"
     "Array.fromAsync({ async *[Symbol.asyncIterator]() { yield 'x'; } }).then(v => log.push(v.join()));",
     "a,b x 10,20"},
    {"fromAsync rejects, never throws", "Array.fromAsync([1], 5).catch(e => log.push(e.name));"
     "Array.fromAsync(null).catch(e => log.push(e.name)); log.push('sync');",
     "sync TypeError TypeError"},
    {"fromAsync closes the iterator when the mapper throws",
     "var it = { [Symbol.iterator]() { return { next: () => ({ value: 1, done: false }),"
     " return() { log.push('closed'); return {}; } }; } };"
     "Array.fromAsync(it, () => { throw 'm'; }).catch(e => log.push(e));",
     "closed m"},
    {"the constructors", "log.push(Object.getPrototypeOf(async function () {}).constructor.name,"
     " Object.getPrototypeOf(async function* () {}).constructor.name, typeof Promise.prototype.finally,"
     " Object.prototype.toString.call(Promise.resolve()), Promise.length);",
     "AsyncFunction AsyncGeneratorFunction function [object Promise] 1"},
};

TEST_F(promise_test, reaction_order_and_results) {
  // The cases run one after another in the same context. Each run drains its jobs before the next
  // begins, so a late callback cannot write into the log of a later case.
  for (const order_case& c : order_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_logged(c.source), c.log);
  }
}

// One report to the tracker, with the reason kept as text so that it can be compared after the
// script value is gone.
struct tracker_call {
  bool handled;
  std::string reason;
};

// Matches the runtime's tracker signature; opaque is the vector that the test registered along
// with it. A reason that cannot be turned into text is recorded as an empty string, so the number
// of calls stays right.
void record_rejection(JSContext* ctx, script_value, script_value reason, bool is_handled, void* opaque) {
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, reason);
  // The text is copied into the std::string before it is released below.
  static_cast<std::vector<tracker_call>*>(opaque)->push_back({is_handled, text ? std::string(text, length) : ""});
  if (text) release_cstring(ctx, text);
}

TEST_F(promise_test, rejection_tracker_sees_unhandled_then_handled) {
  std::vector<tracker_call> calls;
  // The tracker is set before the first script because a rejection without a reaction is reported
  // while that script runs or its jobs drain.
  rt->rejection_tracker = record_rejection;
  rt->rejection_tracker_opaque = &calls;
  EXPECT_EQ(run_logged("var p = Promise.reject(1);"), "");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].handled);
  EXPECT_EQ(calls[0].reason, "1");
  // p is the global left by the previous script. Attaching the handler late makes a second report,
  // with handled true, and the reaction still runs with the reason 1.
  EXPECT_EQ(run_logged("p.catch(e => log.push('late ' + e));"), "late 1");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].handled);
  // A rejection that already has a reaction is not reported.
  EXPECT_EQ(run_logged("Promise.resolve().then(() => { throw 3; }).catch(() => {});"), "");
  EXPECT_EQ(calls.size(), 2u);
  // calls is a local of this test while the runtime belongs to the fixture, so the pointer must
  // not be used past this point.
  rt->rejection_tracker = nullptr;
}

// Under a tight memory limit, queueing a reaction either works or raises the
// out-of-memory error (nothing at all when even that could not be made), and
// an async function's promise never stays pending for lack of a queued job.
// The code is compiled and the lazily made built-ins are made before the
// limit is set.
TEST_F(promise_test, queueing_under_a_memory_limit_reports_failure) {
  // The closing 0 makes the script's result a plain number instead of the promise that step()
  // returns.
  ASSERT_EQ(run_script("async function f() { await null; return 'done'; }"
                       "function step() { Promise.resolve(1).then(v => v); return f(); } step(); 0",
                       "setup.js"),
            "0");
  // Jobs left from the warm-up would otherwise run under the first limit and use up its headroom.
  ASSERT_TRUE(drain_jobs());
  const script_value step = get_property_named(ctx, ctx->global_object, "step");
  int failures = 0;
  int fulfilled = 0;
  // Sweeps 128 limits, from 0 to 4064 spare bytes in steps of 32, so that the allocation that
  // fails moves further along the call and its jobs.
  for (uint64_t headroom = 0; headroom < 4096; headroom += 32) {
    // The limit is measured from the bytes in use now, so memory kept by earlier rounds does not
    // shrink the headroom of this one.
    set_memory_limit(rt, rt->allocation.byte_count + headroom);
    const script_value r = call_function(ctx, step, value_undefined, 0, nullptr);
    // The jobs run under the same limit as the call, since the await resumes in a job. When the
    // call itself fails, the drain is skipped and its exception stays pending for the check below.
    const bool ok = !value_is_exception(r) && drain_jobs();
    // Lifted before the checks, because making the text of a value or an error needs memory too.
    set_memory_limit(rt, no_memory_limit);
    if (!ok) {
      const std::string message = take_exception_text();
      EXPECT_EQ(message, "out of memory");
      failures++;
    } else {
      // result is read while r is still held and is not released here, unlike message, which is a
      // reference of its own.
      script_value result = value_undefined;
      const promise_state state = get_promise_state(r, &result);
      ASSERT_NE(state, promise_state::pending) << "headroom " << headroom;
      if (state == promise_state::fulfilled) {
        EXPECT_EQ(text(result), "done");
        fulfilled++;
      } else {
        // Even when no new error could be made, the rejection carries one.
        ASSERT_TRUE(value_is_object(result)) << "headroom " << headroom;
        const script_value message = get_property_named(ctx, result, "message");
        EXPECT_EQ(text(message), "out of memory");
        release_value(ctx, message);
      }
    }
    release_value(ctx, r);
  }
  release_value(ctx, step);
  // The sweep must cross the border: with no failure the limit was never felt, and with no
  // fulfilled promise the range was too small to let step finish. A promise rejected for lack of
  // memory counts towards neither.
  EXPECT_GT(failures, 0);
  EXPECT_GT(fulfilled, 0);
}

}  // namespace
