#include "jsengine/vm/callee_name.h"

#include <string>

#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

class callee_name_test : public engine_test {};

struct callee_case {
  const char* name;
  const char* source;  // a script whose last statement throws
  const char* expected;
};

// Each script sets up a few bindings; the failing call is the last one.
const char* const prelude =
    "var tokens = [1, 2]; var obj = { f: 1, inner: { g: null }, list: [0] }; let x = 5;"
    "function make() { return {}; } var i = 0;";

TEST_F(callee_name_test, calls_name_their_callee) {
  const callee_case cases[] = {
      {"method of a variable", "tokens.peek(-1)", "TypeError: tokens.peek is not a function"},
      {"member chain", "obj.inner.g(1, 2)", "TypeError: obj.inner.g is not a function"},
      {"variable", "x()", "TypeError: x is not a function"},
      {"global undefined", "undefined()", "TypeError: undefined is not a function"},
      {"local in a function", "(function () { let local = 1; local(); })()", "TypeError: local is not a function"},
      {"argument", "(function (cb) { cb(); })(3)", "TypeError: cb is not a function"},
      {"closure variable", "(() => { const c = 1; return () => c(); })()()", "TypeError: c is not a function"},
      {"element with a number", "obj.list[0]()", "TypeError: obj.list[0] is not a function"},
      {"element with a name", "tokens[i]()", "TypeError: tokens[i] is not a function"},
      {"element with a string", "obj['f']()", "TypeError: obj.f is not a function"},
      {"element with an expression", "tokens[i + 1]()", "TypeError: tokens[...] is not a function"},
      {"member of a call result", "make().missing()", "TypeError: make(...).missing is not a function"},
      {"this", "(function () { this.nope(); }).call({})", "TypeError: this.nope is not a function"},
      {"private method slot", "new (class { #m = 1; constructor() { this.#m(); } })()",
       "TypeError: this.#m is not a function"},
      {"arguments with branches", "obj.f(x ? 1 : 2, [i, i])", "TypeError: obj.f is not a function"},
      {"spread arguments", "obj.f(...tokens)", "TypeError: obj.f is not a function"},
      {"optional chain", "obj?.f()", "TypeError: obj.f is not a function"},
      {"tagged template", "obj.inner.g`text`", "TypeError: obj.inner.g is not a function"},
      {"a callee that is no name", "(obj.f || obj.inner.g)()", "TypeError: expression is not a function"},
      {"new of a value", "new x()", "TypeError: x is not a constructor"},
      {"new of a member", "new obj.f(1)", "TypeError: obj.f is not a constructor"},
      {"new of an arrow", "new (() => 1)()", "TypeError: expression is not a constructor"},
      // Native code calling a value names nothing: its frame is at no call.
      {"a callback of a built-in", "[1].map(5)", "TypeError: not a function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per script: the global `let` stays in its context.
    release_context(ctx);
    ctx = create_context(rt);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(run(std::string(prelude) + c.source), c.expected);
  }
}

TEST_F(callee_name_test, long_callees_keep_their_end) {
  // A chain is followed back a few members deep; the rest is left out.
  EXPECT_EQ(run("var o = { a: { b: { c: { d: { e: { f: { g: { h: {} } } } } } } } }; o.a.b.c.d.e.f.g.h.call()"),
            "TypeError: c.d.e.f.g.h.call is not a function");
  // Reading back stops after a few thousand instructions: a callee far
  // behind its arguments is "expression".
  std::string sum = "0";
  for (int k = 0; k < 3000; k++) sum += "+x";
  EXPECT_EQ(run("var x = 1; x(" + sum + ")"), "TypeError: expression is not a function");
  // A long name keeps its end.
  const std::string name = "name" + std::string(120, 'x') + "End";
  EXPECT_EQ(run("var " + name + " = 1; " + name + "()"),
            "TypeError: ..." + name.substr(name.size() - 93) + " is not a function");
}

}  // namespace
