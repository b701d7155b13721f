// vjs-run [--disassemble | --compile-only] [--module] [--file-name NAME] [--time-limit MS] file.js
// Runs a script in a fresh context and drains the pending jobs. With --module
// the file is module code; its imports (and every import() call) load files
// named relative to the importing file (compiling alone, they are empty);
// imports with `{ type: "json" }` read JSON files. --file-name compiles the text under
// another name (the base of its relative imports). The context
// has `print`, `console` (log and info print as `print` does, error and warn
// to standard error) and the `$262` host object the conformance harness
// calls (createRealm, evalScript, detachArrayBuffer, gc, global). Exit status 0 on success, 1 on
// an uncaught exception (a module's evaluation rejected included, or its
// top-level await still waiting once no job is left) or a file that cannot
// be read. With a time limit the
// runtime's interrupt handler stops the script (an uncatchable InternalError
// "interrupted") once the milliseconds have passed. JSX elements call the
// default driver, which builds [tag, attributes, children] arrays.
// --write-image OUT compiles the file (module code with --module) into a
// bytecode image instead of running it; --image runs a file written that way
// (a module's imports still load from source).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/vm/binary_image.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/module.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/builtins/operator_set.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace {

using namespace vjs;

std::chrono::steady_clock::time_point deadline;

int past_deadline(JSRuntime*, void*) { return std::chrono::steady_clock::now() >= deadline ? 1 : 0; }

// Writes the arguments' string forms on one line: to standard output, or
// with `magic` 1 to standard error.
script_value print_line(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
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
  if (magic == 1) fflush(stdout);  // keeps the two streams in the order written
  fwrite(line.data(), 1, line.size(), magic == 1 ? stderr : stdout);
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

// The error's string conversion (what the harness's own error classes
// define); its "name" and "message" when the conversion itself throws.
void report_exception(JSContext* ctx) {
  const script_value e = take_exception(ctx);
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, e);
  if (text) {
    fprintf(stderr, "uncaught %.*s\n", static_cast<int>(length), text);
    release_cstring(ctx, text);
  } else {
    release_value(ctx, take_exception(ctx));
    if (value_is_object(e)) {
      const script_value name = get_property_named(ctx, e, "name");
      const script_value message = get_property_named(ctx, e, "message");
      fprintf(stderr, "uncaught %s: %s\n", text_of(ctx, name).c_str(), text_of(ctx, message).c_str());
      release_value(ctx, name);
      release_value(ctx, message);
    } else {
      fprintf(stderr, "uncaught: ?\n");
    }
  }
  if (value_is_object(e)) {
    const script_value stack = get_property_named(ctx, e, "stack");
    if (value_is_exception(stack)) {
      release_value(ctx, take_exception(ctx));
    } else {
      if (value_is_string(stack)) fprintf(stderr, "%s", text_of(ctx, stack).c_str());
      release_value(ctx, stack);
    }
  }
  release_value(ctx, e);
}

// Every context the script made through $262.createRealm; `magic` of a
// realm's host functions is its index here. Released at exit.
std::vector<JSContext*> realms;

int install_host(JSContext* ctx);

script_value host_create_realm(JSContext* ctx, script_value, int, script_value*, int) {
  JSContext* realm = create_context(ctx->rt);
  if (!realm) return raise_internal_error(ctx, "cannot create a realm");
  realms.push_back(realm);
  if (install_host(realm) < 0) {
    release_value(realm, take_exception(realm));
    return raise_internal_error(ctx, "cannot create a realm");
  }
  const script_value global = get_global_object(realm);
  const script_value host = get_property_named(realm, global, "$262");
  release_value(realm, global);
  return host;
}

// Runs a script in the realm as a global script: its completion value, or
// its exception thrown in the caller.
script_value host_eval_script(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  JSContext* realm = realms[static_cast<size_t>(magic)];
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, argc > 0 ? argv[0] : value_undefined);
  if (!text) return value_exception;
  const script_value result = eval_code(realm, text, length, "<evalScript>", 0, 1);
  release_cstring(ctx, text);
  if (value_is_exception(result)) return raise_value(ctx, take_exception(realm));
  return result;
}

script_value host_detach_array_buffer(JSContext* ctx, script_value, int argc, script_value* argv, int) {
  if (detach_array_buffer(ctx, argc > 0 ? argv[0] : value_undefined) < 0) return value_exception;
  return value_null;
}

script_value host_gc(JSContext* ctx, script_value, int, script_value*, int) {
  run_gc(ctx->rt);
  return value_undefined;
}

// imageCopy(value): the value written as a binary image (object references
// allowed) and read back.
script_value image_copy(JSContext* ctx, script_value, int argc, script_value* argv) {
  size_t size = 0;
  uint8_t* image = write_object(ctx, &size, argc > 0 ? argv[0] : value_undefined, image_references);
  if (!image) return value_exception;
  const script_value copy = read_object(ctx, image, size, image_references, nullptr);
  rt_free(ctx->rt, image);
  return copy;
}

// `print`, `imageCopy` and `$262` on the context's global object. 0 or -1.
int install_host(JSContext* ctx) {
  constexpr int flags = property_writable | property_configurable;
  const int realm_index = static_cast<int>(std::find(realms.begin(), realms.end(), ctx) - realms.begin());
  // The big-number classes and Operators, as the script host's realms get
  // them: this shell runs the bare engine, without the host's set-up.
  if (init_bigfloat(ctx) < 0 || init_bigdecimal(ctx) < 0 || init_operators(ctx) < 0) return -1;
  ctx->big_number_extension = 1;
  const script_value global = get_global_object(ctx);
  const script_value host = create_plain_object(ctx);
  int status = value_is_exception(host) ? -1 : 0;
  if (status == 0) {
    const struct {
      const char* name;
      void* function;
      int length;
    } functions[] = {
        {"createRealm", reinterpret_cast<void*>(host_create_realm), 0},
        {"evalScript", reinterpret_cast<void*>(host_eval_script), 1},
        {"detachArrayBuffer", reinterpret_cast<void*>(host_detach_array_buffer), 1},
        {"gc", reinterpret_cast<void*>(host_gc), 0},
    };
    for (const auto& f : functions) {
      const script_value fn = create_native_function(ctx, f.function, f.name, f.length, call_kind_generic_magic,
                                                     realm_index);
      if (define_property_value_named(ctx, host, f.name, fn, flags) < 0) status = -1;
    }
    if (define_property_value_named(ctx, host, "global", retain_value(global), flags) < 0) status = -1;
    if (define_property_value_named(ctx, global, "$262", retain_value(host), flags) < 0) status = -1;
    if (define_property_value_named(ctx, global, "print",
                                    create_native_function(ctx, reinterpret_cast<void*>(print_line), "print", 1,
                                                           call_kind_generic_magic, 0),
                                    flags) < 0) {
      status = -1;
    }
    // console.log and info print as `print` does; error and warn go to
    // standard error.
    const script_value console = create_plain_object(ctx);
    if (value_is_exception(console)) status = -1;
    const struct {
      const char* name;
      int stream;
    } console_functions[] = {{"log", 0}, {"info", 0}, {"error", 1}, {"warn", 1}};
    for (const auto& f : console_functions) {
      if (status < 0) break;
      const script_value fn = create_native_function(ctx, reinterpret_cast<void*>(print_line), f.name, 0,
                                                     call_kind_generic_magic, f.stream);
      if (define_property_value_named(ctx, console, f.name, fn, flags) < 0) status = -1;
    }
    if (status == 0 && define_property_value_named(ctx, global, "console", console, flags) < 0) status = -1;
    if (define_property_value_named(ctx, global, "imageCopy",
                                    create_native_function(ctx, image_copy, "imageCopy", 1), flags) < 0) {
      status = -1;
    }
  }
  release_value(ctx, host);
  release_value(ctx, global);
  return status;
}

// The module loader: reads the file the normalised name names and compiles
// it as a module (not yet linked).
JSModuleDef* load_module_file(JSContext* ctx, const char* module_name, void*) {
  std::ifstream in(module_name, std::ios::binary);
  if (!in) {
    raise_reference_error(ctx, "could not load module '%s'", module_name);
    return nullptr;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const script_value m = eval_code(ctx, text.c_str(), text.size(), module_name, 0x21, 1);
  if (value_is_exception(m)) return nullptr;
  auto* record = static_cast<JSModuleDef*>(value_ptr(m));
  release_value(ctx, m);  // the context's list keeps the record
  return record;
}

// The text of a module that is not code (a JSON module).
char* load_module_text(JSContext* ctx, const char* module_name, size_t* length, void*) {
  std::ifstream in(module_name, std::ios::binary);
  if (!in) {
    raise_reference_error(ctx, "could not load module '%s'", module_name);
    return nullptr;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* copy = static_cast<char*>(ctx_alloc(ctx, text.size() + 1));
  if (!copy) return nullptr;
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  *length = text.size();
  return copy;
}

// Compiling alone needs no imported code: every import finds an empty module.
JSModuleDef* load_empty_module(JSContext* ctx, const char* module_name, void*) {
  const script_value m = eval_code(ctx, "", 0, module_name, 0x21, 1);
  if (value_is_exception(m)) return nullptr;
  auto* record = static_cast<JSModuleDef*>(value_ptr(m));
  release_value(ctx, m);
  return record;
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

// Compiles `source` (a global script, or module code with `code_type` 1) and
// writes its bytecode image to `out_path`. 0 or -1 (with an exception pending,
// or after a message for a file error).
int write_image_file(JSContext* ctx, const std::string& source, const char* path, int code_type,
                     const char* out_path) {
  const int flags = 0x20 | (code_type == 1 ? 1 : 0x40);
  const script_value f = eval_code(ctx, source.c_str(), source.size(), path, flags, 1);
  if (value_is_exception(f)) return -1;
  size_t size = 0;
  uint8_t* image = write_object(ctx, &size, f, image_bytecode);
  release_value(ctx, f);
  if (!image) return -1;
  FILE* out = fopen(out_path, "wb");
  const bool written = out && fwrite(image, 1, size, out) == size;
  if (out && fclose(out) != 0) fprintf(stderr, "vjs-run: cannot write %s\n", out_path);
  rt_free(ctx->rt, image);
  if (!written) {
    raise_internal_error(ctx, "cannot write %s", out_path);
    return -1;
  }
  return 0;
}

// Runs a script from its bytecode image, as the global script it was, or
// links and evaluates the module it holds (its imports load from source):
// then the promise of its evaluation.
script_value run_image(JSContext* ctx, const std::string& image, bool* is_module) {
  const script_value f =
      read_object(ctx, reinterpret_cast<const uint8_t*>(image.data()), image.size(), image_bytecode, nullptr);
  if (value_is_exception(f)) return f;
  *is_module = value_tag(f) == tag_module;
  if (*is_module) return run_module(ctx, f, module_result::evaluation_promise);
  const script_value global = get_global_object(ctx);
  const script_value result = run_compiled(ctx, f, global);
  release_value(ctx, global);
  return result;
}

// Runs a global script before the program (shared helpers that every module
// of a module program sees as globals); -1 after reporting its failure.
int run_prelude(JSContext* ctx, const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "vjs-run: cannot read %s\n", path);
    return -1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const script_value result = eval_code(ctx, text.c_str(), text.size(), path, 0x40, 1);
  if (value_is_exception(result)) {
    report_exception(ctx);
    return -1;
  }
  release_value(ctx, result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool disassemble_only = false;
  bool compile_only = false;
  long time_limit_ms = 0;
  int code_type = 0;
  const char* image_out = nullptr;
  bool from_image = false;
  const char* path = nullptr;
  const char* file_name = nullptr;
  const char* prelude_path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--module") == 0) {
      code_type = 1;
    } else if (strcmp(argv[i], "--file-name") == 0 && i + 1 < argc) {
      file_name = argv[++i];
    } else if (strcmp(argv[i], "--disassemble") == 0) {
      disassemble_only = true;
    } else if (strcmp(argv[i], "--compile-only") == 0) {
      compile_only = true;
    } else if (strcmp(argv[i], "--time-limit") == 0 && i + 1 < argc) {
      time_limit_ms = std::strtol(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--write-image") == 0 && i + 1 < argc) {
      image_out = argv[++i];
    } else if (strcmp(argv[i], "--image") == 0) {
      from_image = true;
    } else if (strcmp(argv[i], "--prelude") == 0 && i + 1 < argc) {
      prelude_path = argv[++i];
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    fprintf(stderr, "usage: vjs-run [--disassemble | --compile-only | --write-image OUT | --image] [--module] [--file-name NAME] "
                    "[--time-limit MS] [--prelude SCRIPT] file.js\n");
    return 1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "vjs-run: cannot read %s\n", path);
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!file_name) file_name = path;
  JSRuntime* rt = create_runtime();
  JSContext* ctx = create_context(rt);
  rt->module_loader = compile_only || disassemble_only ? load_empty_module : load_module_file;
  rt->module_source = load_module_text;
  if (time_limit_ms > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
    rt->interrupt_handler = past_deadline;
  }
  int status = 0;
  realms.push_back(ctx);
  if (install_host(ctx) < 0 || install_default_jsx_driver(ctx) < 0) {
    report_exception(ctx);
    return 1;
  }
  if (image_out) {
    if (write_image_file(ctx, source, file_name, code_type, image_out) < 0) {
      report_exception(ctx);
      status = 1;
    }
  } else if (compile_only) {
    const script_value f = eval_code(ctx, source.c_str(), source.size(), file_name, 0x20 | code_type, 1);
    if (value_is_exception(f)) {
      report_exception(ctx);
      status = 1;
    } else {
      release_value(ctx, f);
    }
  } else if (disassemble_only) {
    const script_value f = eval_code(ctx, source.c_str(), source.size(), file_name, 0x20 | code_type, 1);
    if (value_is_exception(f)) {
      report_exception(ctx);
      status = 1;
    } else if (value_tag(f) == tag_module) {
      byte_buffer out;
      byte_buffer::init(&out, byte_buffer::default_realloc, nullptr);
      const script_value function = static_cast<JSModuleDef*>(value_ptr(f))->function;
      dump_function(ctx, static_cast<JSFunctionBytecode*>(value_ptr(function)), &out);
      fwrite(out.data, 1, static_cast<size_t>(out.size), stdout);
      out.release();
      release_value(ctx, f);
    } else {
      byte_buffer out;
      byte_buffer::init(&out, byte_buffer::default_realloc, nullptr);
      dump_function(ctx, static_cast<JSFunctionBytecode*>(value_ptr(f)), &out);
      fwrite(out.data, 1, static_cast<size_t>(out.size), stdout);
      out.release();
      release_value(ctx, f);
    }
  } else if (prelude_path && run_prelude(ctx, prelude_path) < 0) {
    status = 1;
  } else {
    // Module code answers the promise of its evaluation: it may await.
    script_value result;
    bool is_module = code_type == 1;
    if (from_image) {
      result = run_image(ctx, source, &is_module);
    } else if (code_type == 1) {
      result = eval_code(ctx, source.c_str(), source.size(), file_name, 0x60 | code_type, 1);
      if (!value_is_exception(result)) result = run_module(ctx, result, module_result::evaluation_promise);
    } else {
      result = eval_code(ctx, source.c_str(), source.size(), file_name, 0x40, 1);
    }
    if (value_is_exception(result)) {
      report_exception(ctx);
      status = 1;
      result = value_undefined;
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
    if (is_module && value_is_object(result) && value_object(result)->class_id() == class_promise) {
      script_value outcome = value_undefined;
      switch (get_promise_state(result, &outcome)) {
        case promise_state::rejected:
          raise_value(ctx, retain_value(outcome));
          report_exception(ctx);
          status = 1;
          break;
        case promise_state::pending:
          fprintf(stderr, "vjs-run: the module's top-level await never completed\n");
          status = 1;
          break;
        case promise_state::fulfilled:
          break;
      }
    }
    release_value(ctx, result);
  }
  fflush(stdout);
  for (JSContext* realm : realms) release_context(realm);
  destroy_runtime(rt);
  return status;
}
