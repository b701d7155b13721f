/*
 * Checks what the debugger hook can learn from a running script. The hook on_debugger is called
 * both for line markers, which it gathers in lines_seen, and for `debugger` statements, where it
 * stores variables, closure variables, backtrace and depth in globals. The scripts then read those
 * globals and return them as text for comparison. Further tests cover a pending exception, line
 * markers in loops and the lookup of class names.
 */
#include "jsengine/vm/debugger.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

// Shared between the hook, a plain function without access to the fixture, and the tests; SetUp
// empties it.
std::vector<int> lines_seen;

// At a `debugger` statement: stores what the inspection functions answer in
// the globals seen_vars, seen_closure and seen_trace.
void on_debugger(JSContext* ctx, atom, int line, const uint8_t* pc, int kind) {
  // Kind 0 is a line marker, which only adds its line; other kinds go on to the inspection.
  if (kind == 0) {
    lines_seen.push_back(line);
    return;
  }
  const script_value global = ctx->global_object;
  (void)define_property_value_named(ctx, global, "seen_vars", debug_frame_variables(ctx, 0), property_writable);
  (void)define_property_value_named(ctx, global, "seen_outer_vars", debug_frame_variables(ctx, 3),
                                    property_writable);
  (void)define_property_value_named(ctx, global, "seen_closure", debug_frame_closure_variables(ctx, 0),
                                    property_writable);
  (void)define_property_value_named(ctx, global, "seen_trace", debug_backtrace(ctx, pc), property_writable);
  (void)define_property_value_named(ctx, global, "seen_depth", value_from_int32(debug_stack_depth(ctx)),
                                    property_writable);
}

class debugger_test : public engine_test {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the hook is installed in the context used by the
    // fixture.
    engine_test::SetUp();
    ctx->debugger_hook = on_debugger;
    lines_seen.clear();
  }
};

TEST_F(debugger_test, frame_inspection_at_a_breakpoint) {
  // At the breakpoint the frames are inner 0, cb 1, the native map 2, outer 3 and the script 4,
  // which gives a depth of 5 and makes level 3 the frame with `a` and `v`. The closure of inner
  // holds `a` but not `v`, which it does not use.
  const std::string source =
      "var a_global = 0;\n"
      "function outer(a) { var v = 2;\n"
      "  function inner(x) { { debugger; let late = 3; } return x + a; }\n"
      "  return [1].map(function cb(e) { return inner(e); })[0]; }\n"
      "outer(5);\n"
      "JSON.stringify([seen_vars, seen_outer_vars, seen_closure, seen_depth]) + ' ' +\n"
      "  seen_trace.map(f => f.name + (f.lineno ? ':' + f.lineno : '') + (f.filename ? '@' + f.filename : '')).join()";
  EXPECT_EQ(run_script(source, "dbg.js"),
            R"([{"x":1},{"a":5,"v":2},{"a":5},5] inner:3@dbg.js,cb:4@dbg.js,(native),outer:4@dbg.js,<script>:5@dbg.js)");
}

TEST_F(debugger_test, pending_exception_and_this) {
  const std::string source =
      "function f() { var self = this; debugger; return self; }\n"
      "f.call({k: 1}); var with_this = JSON.stringify(seen_vars);\n"
      "f(); with_this + ' ' + JSON.stringify(Object.keys(seen_vars))";
  EXPECT_EQ(run_script(source, "dbg.js"), R"({"self":{"k":1},"this":{"k":1}} ["self"])");
  // Raised by hand, with no script running, so the variables of level 0 show the pending value
  // under "<exception>", a key no variable name can clash with.
  raise_value(ctx, value_from_int32(7));
  const script_value vars = debug_frame_variables(ctx, 0);
  ASSERT_FALSE(value_is_exception(vars));
  const script_value e = get_property_named(ctx, vars, "<exception>");
  EXPECT_EQ(text(e), "7");
  release_value(ctx, e);
  release_value(ctx, vars);
  release_value(ctx, take_exception(ctx));
}

TEST_F(debugger_test, line_markers_kept_on_request) {
  // Set before the script is compiled and run. With the flag off, the same hook records no lines.
  ctx->keep_line_markers = true;
  EXPECT_EQ(run_script("var x = 1;\nx++;\nx++;\nx", "lines.js"), "3");
  EXPECT_NE(std::find(lines_seen.begin(), lines_seen.end(), 2), lines_seen.end());
  EXPECT_NE(std::find(lines_seen.begin(), lines_seen.end(), 3), lines_seen.end());
  lines_seen.clear();
  ctx->keep_line_markers = false;
  EXPECT_EQ(run_script("var y = 1;\ny++;\ny", "lines.js"), "2");
  EXPECT_TRUE(lines_seen.empty());
}

// Every iteration passes a line of the loop header before the body's line:
// a for loop's test and update run after the body, a for-of loop's step and
// a while loop's test too.
TEST_F(debugger_test, loops_pass_their_header_line_each_iteration) {
  ctx->keep_line_markers = true;
  const struct {
    const char* source;
    int body_line;
  } cases[] = {
      {"var n = 0;\nfor (var i = 0; i < 2; i++) {\n  n += i;\n}\nn", 3},
      {"var n = 0;\nfor (var x of [1, 2]) {\n  n += x;\n}\nn", 3},
      {"var n = 0;\nfor (var k in {a: 1, b: 2}) {\n  n++;\n}\nn", 3},
      {"var n = 0;\nfor (let i = 0;\n     i < 2; i++)\n  n += i;\nn", 4},
      {"var n = 0;\nwhile (n < 2) {\n  n++;\n}\nn", 3},
  };
  for (const auto& [source, body_line] : cases) {
    SCOPED_TRACE(source);
    lines_seen.clear();
    EXPECT_NE(run_script(source, "loop.js"), "");
    // Consecutive markers of one line are one stop.
    lines_seen.erase(std::unique(lines_seen.begin(), lines_seen.end()), lines_seen.end());
    std::vector<int> header_then_body;
    for (size_t i = 0; i + 1 < lines_seen.size(); i++) {
      if (lines_seen[i + 1] == body_line) header_then_body.push_back(lines_seen[i]);
    }
    EXPECT_EQ(header_then_body.size(), 2u);
    for (int line : header_then_body) EXPECT_LT(line, body_line);
  }
}

TEST_F(debugger_test, class_names) {
  // A class declaration makes no property on the global object, so the `var` PointClass is what
  // lets the test fetch the constructor by name.
  ASSERT_EQ(run_script("class Point {} var PointClass = Point, point = new Point(), plain = {}, f = () => 1; 0", "names.js"), "0");
  const struct {
    const char* global;
    const char* name;
  } cases[] = {{"point", "Point"}, {"plain", "undefined"}, {"f", "undefined"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global);
    const script_value v = get_property_named(ctx, ctx->global_object, c.global);
    const script_value name = object_class_name(ctx, v);
    EXPECT_EQ(text(name), c.name);
    release_value(ctx, name);
    release_value(ctx, v);
  }
  const script_value point_class = get_property_named(ctx, ctx->global_object, "PointClass");
  // Takes the constructor itself, where object_class_name above is given an instance.
  const script_value name = constructor_function_name(ctx, point_class);
  EXPECT_EQ(text(name), "Point");
  release_value(ctx, name);
  release_value(ctx, point_class);
}

}  // namespace
