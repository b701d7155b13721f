/*
 * Evaluates two source texts in one context: a program whose value is known, and one that cannot
 * be parsed. The value of the program is that of its last expression statement, so functions,
 * classes, getters and block-scoped loops all feed one number.
 */
#include <cstring>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"
#include "tools/vorlix-dev/self_check.h"

// Compiles and runs a small program; a syntax error is reported as one.
VORLIX_SELF_CHECK(jsengine_compiler) {
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  check.expect(ctx != nullptr, "context created");
  if (!ctx) {
    if (rt) vjs::destroy_runtime(rt);
    return;
  }
  const char* program =
      "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
      "class P { constructor(x) { this.x = x; } get twice() { return this.x * 2; } }\n"
      "var s = 0; for (let i = 0; i < 10; i++) s += i; fib(10) + new P(s).twice;";
  const vjs::script_value r = vjs::eval_code(ctx, program, strlen(program), "check.js", 0, 1);
  // fib(10) is 55; s is 0 + 1 + ... + 9 = 45, and twice doubles it to 90.
  check.expect(vjs::value_is_int(r) && vjs::value_to_int32(r) == 55 + 90, "program result");
  vjs::release_value(ctx, r);
  const char* bad = "var = 1;";
  const vjs::script_value e = vjs::eval_code(ctx, bad, strlen(bad), "bad.js", 0, 1);
  check.expect(vjs::value_is_exception(e), "syntax error raised");
  // The marker in e is not the error. The error waits in the context and is taken out and released
  // here, before the context goes.
  vjs::release_value(ctx, vjs::take_exception(ctx));
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}
