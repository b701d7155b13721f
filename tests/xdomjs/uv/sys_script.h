#pragma once
// A start-up context with "@sys" under a chosen feature mask, for the tests
// of the module: runs a module's source, then the idle step until the
// module stores its outcome in `globalThis.result` (or five seconds pass).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "tool/async_dispatch.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/uv/sys.h"

namespace xdomjs_uv_test {

class sys_script {
 public:
  explicit sys_script(uint32_t mask) {
    vjs::sys::feature_mask = mask;
    vjs::install_sys_module();
    context = vjs::bootstrap_context::create();
  }
  ~sys_script() {
    // What the script left open closes with its objects.
    context->shut_down();
    context = nullptr;
    settle_loop();
    vjs::sys::feature_mask = 0;
  }
  vjs::JSContext* ctx() const { return context->ctx; }

  // Runs `source` as a module; answers `globalThis.result` as text once it
  // is defined, or "error: " and the reported text when the module failed.
  // Reported exceptions collect in `globalThis.reports`.
  std::string run(const std::string& source) {
    vjs::xcontext c(ctx());
    vjs::hvalue handler = c.eval(vjs::value_undefined,
                                 "globalThis.reports = []; (e) => { reports.push(String(e && e.message)); return true; }",
                                 "<handler>");
    context->unhandled_exception_handler = handler;
    (void)c.eval(vjs::value_undefined, "globalThis.result = undefined", "<reset>");
    if (!context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "test.mjs", true, 1))
      return "error: " + reports();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      vjs::run_idle_tasks();
      if (has_result()) break;
      uv_run(tool::async::dispatch::current()->loop(), UV_RUN_NOWAIT);
    }
    return result_text();
  }

 private:
  bool has_result() {
    const vjs::script_value v = vjs::get_property_named(ctx(), ctx()->global_object, "result");
    const bool defined = !vjs::value_is_undefined(v) && !vjs::value_is_exception(v);
    vjs::release_value(ctx(), v);
    return defined;
  }
  std::string reports() {
    vjs::xcontext c(ctx());
    vjs::hvalue v = c.eval(vjs::value_undefined, "reports.join()", "<reports>");
    return vjs::js_to_string(ctx(), v.get()).c_str();
  }
  std::string result_text() {
    const vjs::script_value v = vjs::get_property_named(ctx(), ctx()->global_object, "result");
    std::string text = vjs::value_is_undefined(v) ? "(no result)" : vjs::js_to_string(ctx(), v).c_str();
    vjs::release_value(ctx(), v);
    return text;
  }
  static void settle_loop() {
    for (int i = 0; i < 64 && tool::async::dispatch::current()->process(); ++i) {
    }
  }

 public:
  tool::handle<vjs::bootstrap_context> context;
};

// The body of an async function whose answer becomes the result; a throw
// becomes "throws: " with the error's message and errno.
inline std::string async_module(const std::string& imports, const std::string& body) {
  return imports +
         "\n(async () => {\n" + body +
         "\n})().then((v) => { globalThis.result = String(v); },"
         " (e) => { globalThis.result = 'throws: ' + (e && e.errno !== undefined ? e.errno + ' ' : '') +"
         " String(e && e.message); });";
}

}  // namespace xdomjs_uv_test
