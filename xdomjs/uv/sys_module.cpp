/*
 * Builds the "@sys" module for a script context and supplies the plumbing its bindings lean on. At
 * start-up install_sys_module registers declare_module, which names the exports a context may
 * have; when the module is evaluated, module_init works out the mask again and runs the init
 * function of each permitted group. Native calls report failures through the errno helpers, while
 * asynchronous ones park a promise_record and settle it from a libuv callback. run_idle_tasks
 * drives those callbacks and then the script jobs they queue, and run_startup_script repeats that
 * step until nothing is left.
 */
#include "xdomjs/uv/sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "html/dom/document.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "tool/async_dispatch.h"
#include "xdomjs/fetch_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/context_setup.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

// Starts from the process-wide mask and only ever takes bits away. With all three groups on, the
// mask is 11 (1 + 2 + 8); a network-marked context drops to 2 in debug mode and to 0 otherwise. A
// marked context without a document counts as not in debug mode.
uint32_t mask_for_context(JSContext* ctx) {
  uint32_t mask = feature_mask;
  xcontext c(ctx);
  context* full = c.full();
  if (full && full->network_marked) {
    mask &= ~(feature_fs | feature_process);
    html::document* d = full->get_document();
    if (!d || !d->is_debug_mode()) mask &= ~feature_net;
  }
  return mask;
}

uv_loop_t* current_uv_loop() { return tool::async::dispatch::current()->loop_for_start(); }

// ---- errors ----

script_value errno_error_scripted(JSContext* ctx, int32_t script_code) {
  // The _r form writes into this local buffer, so no text is allocated by libuv or shared between
  // threads.
  char text[256];
  uv_strerror_r(native_error_code(script_code), text, sizeof text);
  const script_value e = create_object_with_proto(ctx, ctx->class_prototypes[class_error], class_error);
  if (value_is_exception(e)) return e;
  // Not enumerable, so a loop over the error's keys shows neither property.
  const int flags = property_writable | property_configurable;
  if (define_property_value_named(ctx, e, "message", string_from_cstring(ctx, text), flags) < 0 ||
      define_property_value_named(ctx, e, "errno", value_from_int32(script_code), flags) < 0) {
    release_value(ctx, e);
    return value_exception;
  }
  return e;
}

script_value errno_error(JSContext* ctx, int native_code) {
  return errno_error_scripted(ctx, script_error_code(native_code));
}

// When the error object cannot be made, the exception from that failure is already pending and is
// passed on in its place.
script_value throw_errno(JSContext* ctx, int native_code) {
  const script_value e = errno_error(ctx, native_code);
  if (value_is_exception(e)) return e;
  return raise_value(ctx, e);
}

// ---- promise records ----

script_value promise_init(JSContext* ctx, promise_record& r) {
  // create_promise fills this pair with resolve at index 0 and reject at index 1.
  script_value functions[2];
  const script_value p = create_promise(ctx, functions);
  if (value_is_exception(p)) return p;
  // Old contents go only after the new promise exists, which is what leaves the record untouched
  // on failure.
  promise_free(ctx->rt, r);
  // The record takes its own reference here, and the one from create_promise goes to the caller.
  // The two functions move into the record without another retain.
  r.promise = retain_value(p);
  r.resolve = functions[0];
  r.reject = functions[1];
  return p;
}

// The record must be pending, since the function called comes out of it. The call's result has no
// reader, so an exception it raises is taken and dropped, leaving none pending in the libuv
// callback or binding that settles.
void promise_settle(JSContext* ctx, promise_record& r, bool reject, script_value value) {
  script_value arg = value;
  const script_value result = call_function(ctx, reject ? r.reject : r.resolve, value_undefined, 1, &arg);
  if (value_is_exception(result)) release_value(ctx, take_exception(ctx));
  else release_value(ctx, result);
  release_value(ctx, value);
  promise_free(ctx->rt, r);
}

void settle_status(JSContext* ctx, promise_record& r, int status) {
  if (status < 0) promise_settle(ctx, r, true, errno_error(ctx, status));
  else promise_settle(ctx, r, false, value_undefined);
}

// Uses a record that lives only for this call: settling empties it and drops its reference, and
// the caller keeps the one promise_init returned. `value` is released on both paths.
script_value promise_resolved(JSContext* ctx, script_value value) {
  promise_record r;
  const script_value p = promise_init(ctx, r);
  if (value_is_exception(p)) {
    release_value(ctx, value);
    return p;
  }
  promise_settle(ctx, r, false, value);
  return p;
}

// Resetting to undefined makes a second call harmless and turns is_pending() false. It takes the
// runtime and not a context, so finalizers can use it.
void promise_free(JSRuntime* rt, promise_record& r) {
  release_value_rt(rt, r.promise);
  release_value_rt(rt, r.resolve);
  release_value_rt(rt, r.reject);
  r = promise_record();
}

// Has to visit the same three values that promise_free releases; a field added to the record
// belongs in both.
void promise_mark(JSRuntime* rt, const promise_record& r, mark_func mark) {
  gc_mark_value(rt, r.promise, mark);
  gc_mark_value(rt, r.resolve, mark);
  gc_mark_value(rt, r.reject, mark);
}

// ---- addresses ----

int addr_from_js(JSContext* ctx, script_value object, sockaddr_storage* out) {
  std::memset(out, 0, sizeof *out);
  const script_value ip_value = get_property_named(ctx, object, "ip");
  if (value_is_exception(ip_value)) return -1;
  size_t length = 0;
  const char* ip = value_to_cstring(ctx, &length, ip_value);
  release_value(ctx, ip_value);
  if (!ip) return -1;
  int32_t port = 0;
  // Reading "port" can run a script getter and fail, so the address text has to be released on
  // this path as well.
  if (to_int32_free(ctx, &port, get_property_named(ctx, object, "port")) < 0) {
    release_cstring(ctx, ip);
    return -1;
  }
  // Keeps the low 16 bits without raising: 65616 becomes 80 and -1 becomes 65535.
  const int p = port & 0xFFFF;
  int status = uv_ip4_addr(ip, p, reinterpret_cast<sockaddr_in*>(out));
  if (status != 0) {
    // The failed IPv4 attempt may have written a family and port, so the storage is cleared before
    // it is read as another structure.
    std::memset(out, 0, sizeof *out);
    status = uv_ip6_addr(ip, p, reinterpret_cast<sockaddr_in6*>(out));
  }
  release_cstring(ctx, ip);
  if (status != 0) {
    std::memset(out, 0, sizeof *out);
    throw_errno(ctx, UV_EAFNOSUPPORT);
    return -1;
  }
  return 0;
}

script_value addr_to_js(JSContext* ctx, const sockaddr* address) {
  // Long enough for any numeric IPv6 address, whose text needs at most 46 bytes with its
  // terminator.
  char text[64] = {};
  int port = 0;
  const int flags = property_writable | property_configurable | property_enumerable;
  if (address->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(address);
    uv_ip4_name(a, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    uv_ip6_name(a, text, sizeof text);
    port = ntohs(a->sin6_port);
  } else {
    return value_undefined;
  }
  const script_value o = create_plain_object(ctx);
  if (value_is_exception(o)) return o;
  const bool v6 = address->sa_family == AF_INET6;
  // The family is given in script numbering, not the platform's AF_ value. The && chain stops at
  // the first property that cannot be defined.
  bool ok = define_property_value_named(ctx, o, "family", value_from_int32(v6 ? script_af_inet6 : script_af_inet),
                                        flags) >= 0 &&
            define_property_value_named(ctx, o, "ip", string_from_cstring(ctx, text), flags) >= 0 &&
            define_property_value_named(ctx, o, "port", value_from_int32(port), flags) >= 0;
  if (ok && v6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    // Both fields are unsigned 32-bit numbers and could turn negative as an int32. The flow
    // information is stored in network order and needs ntohl; the scope id is in host order
    // already.
    ok = define_property_value_named(ctx, o, "flowinfo", value_from_int64(ntohl(a->sin6_flowinfo)), flags) >= 0 &&
         define_property_value_named(ctx, o, "scopeId", value_from_int64(a->sin6_scope_id), flags) >= 0;
  }
  if (!ok) {
    release_value(ctx, o);
    return value_exception;
  }
  return o;
}

// ---- buffers ----

namespace {
// Release callback of adopted buffers; it must match the allocator the block came from, so blocks
// from malloc or new cannot be passed to array_buffer_take.
void free_taken_block(JSRuntime* rt, void*, void* data) { rt_free(rt, data); }
}  // namespace

// Ownership of the block passes in whatever the outcome, so a caller must not free it after a
// failure.
script_value array_buffer_take(JSContext* ctx, uint8_t* block, size_t length) {
  const script_value b = create_array_buffer(ctx, class_array_buffer, value_undefined, length, block,
                                             free_taken_block, nullptr, buffer_bytes::adopt);
  if (value_is_exception(b)) rt_free(ctx->rt, block);
  return b;
}

// For a buffer or typed array the view points into the script's own memory and holds no reference.
// It must be used before any script can run again, and copied if an asynchronous request needs it
// later.
bool bytes_from_js(JSContext* ctx, script_value v, bool allow_buffer, byte_view& out) {
  out = byte_view();
  if (value_is_string(v)) {
    size_t length = 0;
    const char* text = value_to_cstring(ctx, &length, v);
    if (!text) return false;
    out.owned_text = text;
    out.data = reinterpret_cast<const uint8_t*>(text);
    out.size = length;
    return true;
  }
  if (value_is_object(v)) {
    const uint32_t id = value_object(v)->class_id();
    if (allow_buffer && id == class_array_buffer) {
      uint8_t* data = nullptr;
      size_t size = 0;
      if (peek_array_buffer(&data, v, &size)) {
        out.data = data;
        out.size = size;
        return true;
      }
    }
    if (is_typed_array_class_id(id)) {
      uint32_t offset = 0, length = 0;
      const script_value buffer = get_typed_array_buffer(ctx, &offset, v, &length);
      if (value_is_exception(buffer)) return false;
      uint8_t* data = nullptr;
      size_t size = 0;
      // The sum is taken in size_t so that two 32-bit values cannot wrap. Offset 8 with length 8
      // over a 12-byte buffer gives 16 > 12 and ends in the TypeError below.
      const bool ok = peek_array_buffer(&data, buffer, &size) && size_t(offset) + length <= size;
      release_value(ctx, buffer);
      if (ok) {
        out.data = data + offset;
        out.size = length;
        return true;
      }
    }
  }
  raise_type_error(ctx, "not a %s", "TypedArray");
  return false;
}

// Fit for every kind of view, since only a string's view has text to release; the view is emptied,
// so calling twice does no harm.
void release_bytes(JSContext* ctx, byte_view& v) {
  if (v.owned_text) release_cstring(ctx, v.owned_text);
  v = byte_view();
}

// ---- the rest ----

void assert_fail(const char* location, const char* condition) {
  std::fprintf(stderr, "%s:%s Assertion `%s' failed.\n", location, "", condition);
  // abort() does not promise to flush stdio, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// A null callback makes each uv_fs call synchronous, so no loop is needed. The one request object
// is reused, which is why it is cleaned up after each operation. On a failure, the chunks appended
// before it stay in `out`.
int read_whole_file(byte_buffer& out, const char* path) {
  uv_fs_t request;
  const int fd = uv_fs_open(nullptr, &request, path, O_RDONLY | O_CLOEXEC, 0, nullptr);
  uv_fs_req_cleanup(&request);
  if (fd < 0) return fd;
  // A block of this call's own: as a thread-local it was zeroed at the
  // start of every thread of the process, file reader or not.
  constexpr size_t chunk = 65536;
  std::unique_ptr<uint8_t, decltype(&std::free)> owned(static_cast<uint8_t*>(std::malloc(chunk)), &std::free);
  uint8_t* block = owned.get();
  int64_t offset = 0;
  int result = block ? 0 : UV_ENOMEM;
  // Reads at explicit offsets until a read returns 0: a 100000-byte file takes reads of 65536,
  // 34464 and 0 bytes. A short read is not taken for the end. Without a block the loop is skipped,
  // and the descriptor is still closed below.
  while (block) {
    uv_buf_t b = uv_buf_init(reinterpret_cast<char*>(block), chunk);
    const int n = uv_fs_read(nullptr, &request, fd, &b, 1, offset, nullptr);
    uv_fs_req_cleanup(&request);
    if (n < 0) result = n;
    if (n <= 0) break;
    if (out.append(block, size_t(n)) < 0) {
      result = -1;
      break;
    }
    offset += n;
  }
  uv_fs_close(nullptr, &request, fd, nullptr);
  uv_fs_req_cleanup(&request);
  return result;
}

// The id is shared through the caller's static variable, the class is registered once per runtime,
// and the prototype is made anew for each context. That is why only the registration is guarded.
int set_up_class(JSContext* ctx, uint32_t* id, const char* name, class_finalizer finalizer, class_gc_mark mark,
                 const function_list_entry* members, int count) {
  reserve_class_id(id);
  if (!is_class_registered(ctx->rt, *id)) {
    const class_def def{name, finalizer, mark, nullptr, nullptr};
    if (register_class(ctx->rt, *id, def) < 0) return -1;
  }
  const script_value proto = create_plain_object(ctx);
  if (value_is_exception(proto)) return -1;
  define_function_list(ctx, proto, members, count);
  set_class_prototype(ctx, *id, proto);
  return 0;
}

// ---- the "Error" export ----

namespace {

// Makes the same error object the bindings raise, from a script code; the new target is not
// consulted.
script_value error_construct(xcontext& c, script_value, int argc, script_value* argv) {
  int32_t code = 0;
  if (to_int32(c.ctx, &code, arg(argc, argv, 0)) < 0) return value_exception;
  return errno_error_scripted(c.ctx, code);
}

script_value error_strerror(xcontext& c, script_value, int argc, script_value* argv) {
  int32_t code = 0;
  if (to_int32(c.ctx, &code, arg(argc, argv, 0)) < 0) return value_exception;
  char text[256];
  uv_strerror_r(native_error_code(code), text, sizeof text);
  return string_from_cstring(c.ctx, text);
}

}  // namespace

// Puts a constructor, a static strerror and one UV_ constant per row of the error table on the
// export. The constants hold script codes and are neither writable nor enumerable.
int init_error_export(JSContext* ctx, JSModuleDef* m) {
  const script_value ctor = create_native_function(ctx, reinterpret_cast<void*>(native_entry<error_construct>),
                                                   "Error", 1, call_kind_constructor, 0);
  if (value_is_exception(ctor)) return -1;
  static const function_list_entry strerror_entry = list_entry_function("strerror", native_entry<error_strerror>, 1);
  define_function_list(ctx, ctor, &strerror_entry, 1);
  int count = 0;
  const error_code_row* rows = error_code_rows(count);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "UV_%s", rows[i].name);
    (void)define_property_value_named(ctx, ctor, name, value_from_int32(rows[i].script_code), property_configurable);
  }
  return assign_module_export(ctx, m, "Error", ctor);
}

namespace {

// These lists must agree with what the init functions assign, because an export has to be declared
// before it can be given a value.
const char* const net_exports[] = {"dns", "TCP", "TTY", "Pipe", "UDP"};
const char* const process_exports[] = {"AF_INET", "AF_INET6", "AF_UNSPEC", "hrtime", "gettimeofday", "uname",
                                       "isatty", "environ", "getenv", "setenv", "unsetenv", "cwd",
                                       "homedir", "tmpdir", "exepath", "random", "spawn"};

// Runs at evaluation and fills in the exports declared earlier. "Error" comes first and whatever
// the mask, so even a context with no features can import it. The first failing group ends the
// evaluation with -1.
int module_init(JSContext* ctx, JSModuleDef* m) {
  const uint32_t mask = mask_for_context(ctx);
  if (init_error_export(ctx, m) < 0) return -1;
  if (mask & feature_net) {
    if (init_dns(ctx, m) < 0 || init_streams(ctx, m) < 0 || init_udp(ctx, m) < 0) return -1;
  }
  if ((mask & feature_fs) && init_fs(ctx, m) < 0) return -1;
  if ((mask & feature_process) && init_process(ctx, m) < 0) return -1;
  return 0;
}

}  // namespace

void declare_module(xcontext& c) {
  JSContext* ctx = c.ctx;
  const uint32_t mask = mask_for_context(ctx);
  JSModuleDef* m = create_native_module(ctx, "@sys", module_init);
  bool ok = m && declare_module_export(ctx, m, "Error") == 0;
  // Once `ok` is false no further export is declared, so the first exception is the one cleared at
  // the end.
  if (ok && (mask & feature_net))
    for (const char* name : net_exports) ok = ok && declare_module_export(ctx, m, name) == 0;
  if (ok && (mask & feature_fs)) ok = declare_module_export(ctx, m, "fs") == 0;
  if (ok && (mask & feature_process))
    for (const char* name : process_exports) ok = ok && declare_module_export(ctx, m, name) == 0;
  if (!ok && has_exception(ctx)) release_value(ctx, take_exception(ctx));
}

}  // namespace vjs::sys

namespace vjs {

void run_idle_tasks() {
  // Posted calls and libuv completions go first, so the jobs they queue by settling promises run
  // in this same step.
  tool::async::dispatch::current()->process();
  // A thread that never ran a script has no runtime to make here.
  thread_runtime* runtime = thread_runtime::current_if_any();
  if (!runtime) return;
  try {
    runtime->run_pending_jobs();
  } catch (const exec_exception&) {
    // The failure was reported where it happened.
  }
}

// The exit code is -1 when the script cannot be loaded. The context is shut down on both paths,
// after its exit code has been read.
int32_t run_startup_script(const char* url) {
  tool::handle<bootstrap_context> c = bootstrap_context::create();
  int32_t exit_code = 0;
  if (c->load_script_file(tool::chars::from_cstr(url))) {
    thread_runtime& runtime = thread_runtime::current();
    tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
    // The script's handles and requests keep the loop going; the dispatch
    // never waits, so an idle pass that found nothing sleeps briefly.
    for (;;) {
      // The step comes before the test because loading alone can leave jobs queued, and those may
      // start the first handle or request. Both sources have to be empty to stop: a job can start
      // a request, and a completion can queue a job.
      run_idle_tasks();
      if (!d->has_pending_work() && !runtime.has_pending_jobs()) break;
      // With active handles and nothing ready, UV_RUN_ONCE can block for an event, which keeps
      // this loop from spinning. Jobs queued by the callbacks it runs wait for the next
      // run_idle_tasks.
      uv_run(d->loop(), UV_RUN_ONCE);
    }
    exit_code = c->exit_code;
  } else {
    exit_code = -1;
  }
  c->shut_down();
  return exit_code;
}

// Besides the module, this hands the host a way to get the path out of a File object without
// depending on the fs binding.
void install_sys_module() {
  set_registration(registration_row::sys_module, sys::declare_module);
  set_file_path_reader(sys::file_object_path);
}

}  // namespace vjs
