#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"

namespace {

using namespace vjs;

// Scripts push what they see onto a global `out`; the test runs them, the
// collector and the job queue in the order a host would.
class weak_ref_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    ASSERT_EQ(run("var out = []; var fr = new FinalizationRegistry(function (held) { out.push(held) }); 0"), "0");
  }

  // Runs every pending job; returns how many failed.
  int drain() {
    int failures = 0;
    for (;;) {
      JSContext* job_ctx = nullptr;
      const int r = run_pending_job(rt, &job_ctx);
      if (r == 0) return failures;
      if (r < 0) {
        failures++;
        release_value(job_ctx, take_exception(job_ctx));
      }
    }
  }

  std::string out() { return run("out.join()"); }
};

TEST_F(weak_ref_test, cleanup_runs_as_a_job_after_the_target_is_freed) {
  // Freed by its count as the function returns, yet the callback waits for
  // the job queue.
  EXPECT_EQ(run("(function () { fr.register({}, 'counted') })(); out.push('script end'); out.join()"), "script end");
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(out(), "script end,counted");
}

TEST_F(weak_ref_test, cycles_symbols_and_tokens) {
  EXPECT_EQ(run("var c = {}; c.self = c; fr.register(c, 'cycle'); c = null;"
                "fr.register(Symbol('s'), 'symbol');"
                "var token = {}; fr.register({}, 'unregistered', token);"
                "fr.unregister(token)"),
            "true");  // its cell was pending: unregister still removes it
  run_gc(rt);
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(out(), "symbol,cycle");
  EXPECT_EQ(run("fr.unregister(token)"), "false");
}

TEST_F(weak_ref_test, a_freed_registry_calls_nothing) {
  EXPECT_EQ(run("var kept = {}; (function () { var r = new FinalizationRegistry(function () { out.push('late') });"
                " r.register(kept, 'x') })(); kept = null; 0"),
            "0");
  run_gc(rt);
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(out(), "");
}

TEST_F(weak_ref_test, a_throwing_callback_leaves_the_rest_to_another_job) {
  EXPECT_EQ(run("var calls = 0; var bad = new FinalizationRegistry(function (h) { out.push(h);"
                " if (calls++ == 0) throw new Error('first') });"
                "var a = {}, b = {}; bad.register(a, 'a'); bad.register(b, 'b'); a = b = null; 0"),
            "0");
  EXPECT_EQ(drain(), 1);
  EXPECT_EQ(run("out.sort().join()"), "a,b");
}

TEST_F(weak_ref_test, weak_ref_keeps_its_target_until_the_job_ends) {
  EXPECT_EQ(run("var wr = (function () { return new WeakRef({ x: 1 }) })(); wr.deref().x"), "1");
  run_gc(rt);
  EXPECT_EQ(run("wr.deref().x"), "1");  // still the same synchronous run
  EXPECT_EQ(drain(), 0);                // ends it
  run_gc(rt);
  EXPECT_EQ(run("wr.deref()"), "undefined");
}

TEST_F(weak_ref_test, weak_map_entries_go_with_their_symbol_keys) {
  // The value's only holder is the entry: it is freed when the key is.
  EXPECT_EQ(run("var wm = new WeakMap(); (function () { var k = Symbol('k'); var v = {};"
                " wm.set(k, v); fr.register(v, 'value'); out.push(wm.get(k) === v) })(); out.join()"),
            "true");
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(out(), "true,value");
  EXPECT_EQ(run("try { wm.set(Symbol.for('g'), 1) } catch (e) { e instanceof TypeError }"), "true");
}

}  // namespace
