// vjs-run [--disassemble | --compile-only] [--time-limit MS] file.js
// Runs a script in a fresh context with a `print` global and drains the
// pending jobs. Exit status 0 on success, 1 on an uncaught exception or a
// file that cannot be read. With a time limit the runtime's interrupt
// handler stops the script (an uncatchable InternalError "interrupted") once
// the milliseconds have passed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "jsengine/atom.h"
#include "jsengine/byte_buffer.h"
#include "jsengine/compiler_internal.h"
#include "jsengine/compiler_services.h"
#include "jsengine/context.h"
#include "jsengine/exception.h"
#include "jsengine/function_bytecode.h"
#include "jsengine/gc.h"
#include "jsengine/job.h"
#include "jsengine/native_function.h"
#include "jsengine/property.h"
#include "jsengine/runtime.h"
#include "jsengine/shape.h"
#include "jsengine/string.h"

namespace {

using namespace vjs;

std::chrono::steady_clock::time_point deadline;

int past_deadline(JSRuntime*, void*) { return std::chrono::steady_clock::now() >= deadline ? 1 : 0; }

script_value print(JSContext* ctx, script_value, int argc, script_value* argv) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i) line += ' ';
    size_t length = 0;
    const char* text = value_to_cstring(ctx, &length, argv[i]);
    if (!text) return value_exception;
    line.append(text, length);
    release_cstring(ctx, text);
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  return value_undefined;
}

std::string text_of(JSContext* ctx, script_value v) {
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) {
    release_value(ctx, take_exception(ctx));
    return "?";
  }
  std::string result(text, length);
  release_cstring(ctx, text);
  return result;
}

void report_exception(JSContext* ctx) {
  const script_value e = take_exception(ctx);
  if (value_is_object(e)) {
    const script_value name = get_property_named(ctx, e, "name");
    const script_value message = get_property_named(ctx, e, "message");
    const script_value stack = get_property_named(ctx, e, "stack");
    fprintf(stderr, "uncaught %s: %s\n", text_of(ctx, name).c_str(), text_of(ctx, message).c_str());
    if (value_is_string(stack)) fprintf(stderr, "%s", text_of(ctx, stack).c_str());
    release_value(ctx, name);
    release_value(ctx, message);
    release_value(ctx, stack);
  } else {
    fprintf(stderr, "uncaught: %s\n", text_of(ctx, e).c_str());
  }
  release_value(ctx, e);
}

void dump_function(JSContext* ctx, JSFunctionBytecode* b, byte_buffer* out) {
  char name[64];
  (void)out->printf("function %s (args %d, locals %d, stack %d):\n",
                    b->function_name ? atom_to_cstring(ctx->rt, name, sizeof name, b->function_name) : "<anonymous>",
                    b->arg_count, b->var_count, b->stack_size);
  disassemble(ctx, out, b->byte_code, b->byte_code_length, code_phase::final_code, b->cpool);
  for (int i = 0; i < b->cpool_count; i++) {
    if (value_tag(b->cpool[i]) == tag_function_bytecode) {
      dump_function(ctx, static_cast<JSFunctionBytecode*>(value_ptr(b->cpool[i])), out);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool disassemble_only = false;
  bool compile_only = false;
  long time_limit_ms = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--disassemble") == 0) {
      disassemble_only = true;
    } else if (strcmp(argv[i], "--compile-only") == 0) {
      compile_only = true;
    } else if (strcmp(argv[i], "--time-limit") == 0 && i + 1 < argc) {
      time_limit_ms = std::strtol(argv[++i], nullptr, 10);
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    fprintf(stderr, "usage: vjs-run [--disassemble | --compile-only] [--time-limit MS] file.js\n");
    return 1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "vjs-run: cannot read %s\n", path);
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JSRuntime* rt = create_runtime();
  JSContext* ctx = create_context(rt);
  if (time_limit_ms > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
    rt->interrupt_handler = past_deadline;
  }
  int status = 0;
  {
    const script_value global = get_global_object(ctx);
    (void)define_property_value(ctx, global, atom_from_cstring(ctx, "print"),
                                create_native_function(ctx, print, "print", 1),
                                property_writable | property_configurable);
    release_value(ctx, global);
  }
  if (compile_only) {
    const script_value f = eval_code(ctx, source.c_str(), source.size(), path, 0x20, 1);
    if (value_is_exception(f)) {
      report_exception(ctx);
      status = 1;
    } else {
      release_value(ctx, f);
    }
  } else if (disassemble_only) {
    const script_value f = eval_code(ctx, source.c_str(), source.size(), path, 0x20, 1);
    if (value_is_exception(f)) {
      report_exception(ctx);
      status = 1;
    } else {
      byte_buffer out;
      byte_buffer::init(&out, byte_buffer::default_realloc, nullptr);
      dump_function(ctx, static_cast<JSFunctionBytecode*>(value_ptr(f)), &out);
      fwrite(out.data, 1, static_cast<size_t>(out.size), stdout);
      out.release();
      release_value(ctx, f);
    }
  } else {
    const script_value result = eval_code(ctx, source.c_str(), source.size(), path, 0x40, 1);
    if (value_is_exception(result)) {
      report_exception(ctx);
      status = 1;
    } else {
      release_value(ctx, result);
    }
    for (;;) {
      JSContext* job_ctx = nullptr;
      const int r = run_pending_job(rt, &job_ctx);
      if (r == 0) break;
      if (r < 0) {
        report_exception(job_ctx);
        status = 1;
      }
    }
  }
  fflush(stdout);
  release_context(ctx);
  destroy_runtime(rt);
  return status;
}
