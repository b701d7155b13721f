#pragma once
// The "@sys" module root and the helpers its bindings share: the feature
// mask, promise records, errno errors, socket address objects, buffers
// handed to scripts and the whole-file reader. Everything here runs on the
// thread that owns the script context; libuv requests start on that
// thread's dispatch loop and complete during its idle pass.

#include <uv.h>

#include <cstdint>

#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"
#include "tool/engine_options.h"
#include "tool/string.h"

namespace vjs {

class xcontext;

namespace sys {

// The process-wide feature mask (engine option 8, kept by the engine
// options store), 0 at start. Bit 1 "fs",
// bit 2 sockets, pipes, terminals and DNS, bit 8 processes and the process
// environment. Read when a context declares the module and again when it
// evaluates it; a host changes it before creating windows.
inline std::atomic<uint32_t>& feature_mask = vorlix::script_feature_mask;
constexpr uint32_t feature_fs = 1;
constexpr uint32_t feature_net = 2;
constexpr uint32_t feature_process = 8;

// The mask as a context sees it: a context marked as coming from the network
// gets no files and no processes, and sockets only in debug mode.
uint32_t mask_for_context(JSContext* ctx);

// Declares "@sys" in a new context (the registration row the script host
// calls); a failure leaves the module out and raises nothing.
void declare_module(xcontext& c);

// Three values a pending request or handle holds: the promise and its two
// resolving functions, one reference each; all undefined when empty.
struct promise_record {
  script_value promise = value_undefined;
  script_value resolve = value_undefined;
  script_value reject = value_undefined;
  bool is_pending() const { return !value_is_undefined(promise); }
};

// The loop new requests and handles start on (the thread's dispatch).
uv_loop_t* current_uv_loop();

// A new Error with "message" (libuv's text) and "errno" (the script number)
// for a native libuv code; the exception marker when it cannot be made.
script_value errno_error(JSContext* ctx, int native_code);
// The same made pending; answers the exception marker.
script_value throw_errno(JSContext* ctx, int native_code);
// The same for a code already in script numbering.
script_value errno_error_scripted(JSContext* ctx, int32_t script_code);

// A new promise kept in `r` with its functions; a new reference to the
// promise, or the exception marker (`r` untouched).
script_value promise_init(JSContext* ctx, promise_record& r);
// Settles `r` with `value` (consumed), then empties it.
void promise_settle(JSContext* ctx, promise_record& r, bool reject, script_value value);
// Settles `r` by a libuv status: rejected with the errno error when it is
// negative, else resolved with undefined.
void settle_status(JSContext* ctx, promise_record& r, int status);
// A promise already resolved with `value` (consumed; undefined for none).
script_value promise_resolved(JSContext* ctx, script_value value);
void promise_free(JSRuntime* rt, promise_record& r);
void promise_mark(JSRuntime* rt, const promise_record& r, mark_func mark);

// Fills `out` (zeroed first) from an address object {ip, port}: 0, or -1
// with an exception pending (UV_EAFNOSUPPORT when the text is no address).
int addr_from_js(JSContext* ctx, script_value object, sockaddr_storage* out);
// A new address object; undefined for families other than IPv4 and IPv6.
script_value addr_to_js(JSContext* ctx, const sockaddr* address);

// A new ArrayBuffer adopting `block` (from the runtime's allocator) with
// `length` bytes; the block is freed with the buffer, or at once on failure.
script_value array_buffer_take(JSContext* ctx, uint8_t* block, size_t length);

// The bytes of data handed to a write: a string's UTF-8, an ArrayBuffer's
// bytes (when `allow_buffer`) or a typed array's view. False with TypeError
// "not a TypedArray" pending for anything else. A string's bytes live in
// `holder` until the caller releases it with release_bytes.
struct byte_view {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const char* owned_text = nullptr;
};
bool bytes_from_js(JSContext* ctx, script_value v, bool allow_buffer, byte_view& out);
void release_bytes(JSContext* ctx, byte_view& v);

// Reports a broken invariant of a binding and aborts.
[[noreturn]] void assert_fail(const char* location, const char* condition);
#define VJS_SYS_ASSERT(cond) \
  ((cond) ? (void)0 : ::vjs::sys::assert_fail(__FILE__ ":" VJS_SYS_STR(__LINE__), #cond))
#define VJS_SYS_STR2(x) #x
#define VJS_SYS_STR(x) VJS_SYS_STR2(x)

// Reads a whole file in 64 KiB chunks into `out` with synchronous libuv
// calls: 0 at end of file, the negative libuv code of a failed open or read,
// -1 when an append failed.
int read_whole_file(byte_buffer& out, const char* path);
// The path a File object was opened with; false for other values and once
// the File is closed (request bodies send the file, xdomjs/fetch_classes.h).
bool file_object_path(script_value v, tool::ustring& path);

// Class ids and per-context set-up of the groups (their exports assigned).
int init_error_export(JSContext* ctx, JSModuleDef* m);
int init_fs(JSContext* ctx, JSModuleDef* m);
int init_streams(JSContext* ctx, JSModuleDef* m);
int init_udp(JSContext* ctx, JSModuleDef* m);
int init_dns(JSContext* ctx, JSModuleDef* m);
int init_process(JSContext* ctx, JSModuleDef* m);

// Makes a constructor (new only, length 1) over a class set up before and
// assigns it as the module export `name`; 0 or -1.
int export_class(JSContext* ctx, JSModuleDef* m, uint32_t class_id, const char* name, native_function ctor,
                 const function_list_entry* statics, int static_count);

// A stream object of a new Pipe, for the standard streams of a child
// process: the new object with `*handle` its libuv pipe, or the exception
// marker.
script_value create_pipe_object(JSContext* ctx, uv_pipe_t** handle);

// Registers a class with the runtime once and gives the context its
// prototype built from `members`: 0, or -1 after raising.
int set_up_class(JSContext* ctx, uint32_t* id, const char* name, class_finalizer finalizer,
                 class_gc_mark mark, const function_list_entry* members, int count);

}  // namespace sys

// The idle step of the message loop: posted calls and up to 16 passes of the
// libuv loop, then the script jobs; their failures are reported.
void run_idle_tasks();
// Loads and runs a start-up script (a module) in a new bootstrap context,
// running the idle step until no work remains; answers the exit code the
// context stored (0 when none).
int32_t run_startup_script(const char* url);

// Installs "@sys" in the script host's registration table (start-up).
void install_sys_module();

}  // namespace vjs
