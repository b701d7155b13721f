// "spawn" with its Process class, and the process-environment functions of
// "@sys".
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

namespace {

// Filled in by init_process; spawn makes objects of this class and process_of checks against it.
uint32_t process_class_id = 0;

// Most argument strings a spawn takes, as for any argument list.
constexpr int64_t max_spawn_arguments = 65536;

// Freed by the later of the close callback and the finalizer.
struct process_record {
  JSContext* ctx;
  // Set by process_closed, once libuv has let go of the handle.
  bool closed;
  // Set when no script object refers to the record any more.
  bool finalized;
  // Part of the record itself, so the record must outlive the close callback.
  uv_process_t handle;
  // Pipe objects for the streams spawned with "pipe", undefined for the others; the record owns
  // one reference to each.
  script_value stdio[3];
  bool exited;
  int64_t exit_status;
  int term_signal;
  promise_record wait;
  // The object itself while a wait is pending, so that `spawn(...).wait()`
  // settles although nothing else keeps the Process; not marked.
  script_value self;
};

// Gives null for an object of another class, and the callers then return the exception marker.
process_record* process_of(JSContext* ctx, script_value v) {
  return static_cast<process_record*>(get_opaque_checked(ctx, v, process_class_id));
}

// Runs from the event loop after uv_close. If the object is still alive, the record stays for its
// getters and process_finalizer frees it later.
void process_closed(uv_handle_t* h) {
  auto* r = static_cast<process_record*>(h->data);
  r->closed = true;
  if (r->finalized) delete r;
}

// May be called more than once: both the exit of the child and the finalizer come here, and a
// second uv_close on one handle is not allowed.
void close_process(process_record* r) {
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&r->handle)))
    uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), process_closed);
}

void release_stdio(JSRuntime* rt, process_record* r) {
  for (script_value& v : r->stdio) {
    release_value_rt(rt, v);
    // Cleared so that a later call, or the getters, cannot meet a reference that was already given
    // up.
    v = value_undefined;
  }
}

void process_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<process_record*>(get_opaque(object, process_class_id));
  // A spawn that failed leaves an object without a record, and there is nothing to free then.
  if (!r) return;
  promise_free(rt, r->wait);
  release_stdio(rt, r);
  // Must be set before the handle is closed, since process_closed reads it to decide who deletes
  // the record.
  r->finalized = true;
  if (r->closed) delete r;
  else close_process(r);
}

void process_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<process_record*>(get_opaque(object, process_class_id));
  if (!r) return;
  promise_mark(rt, r->wait, mark);
  // The record's references are invisible to the collector otherwise, so cycles through a pipe
  // object could not be found.
  for (script_value v : r->stdio) gc_mark_value(rt, v, mark);
}

// Builds the result of a wait. The same two numbers appear under two pairs of names, and the
// object has no prototype.
script_value exit_object(JSContext* ctx, const process_record* r) {
  const script_value o = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1.
  const int32_t status = int32_t(uint32_t(uint64_t(r->exit_status)));
  (void)define_property_value_named(ctx, o, "exit_status", value_from_int32(status), flags);
  (void)define_property_value_named(ctx, o, "term_signal", value_from_int32(r->term_signal), flags);
  (void)define_property_value_named(ctx, o, "exitCode", value_from_int32(status), flags);
  (void)define_property_value_named(ctx, o, "terminationSignal", value_from_int32(r->term_signal), flags);
  return o;
}

// Called by libuv once when the child ends. It stores the result, settles a pending wait, closes
// the handle and lastly drops the reference that kept the object alive for the wait.
void process_exited(uv_process_t* h, int64_t exit_status, int term_signal) {
  auto* r = static_cast<process_record*>(h->data);
  // A child ended by a signal did not succeed: it reports 1, as a killed
  // child does elsewhere, never the 0 this system gives.
  r->exit_status = term_signal != 0 && exit_status == 0 ? 1 : exit_status;
  r->term_signal = term_signal;
  // From here on process_wait answers from the stored result and process_kill refuses to signal.
  r->exited = true;
  if (r->wait.is_pending()) {
    JSContext* ctx = r->ctx;
    const script_value o = exit_object(ctx, r);
    // If the result object cannot be made, the wait is rejected with that error rather than left
    // pending.
    if (value_is_exception(o)) promise_settle(ctx, r->wait, true, take_exception(ctx));
    else promise_settle(ctx, r->wait, false, o);
  }
  close_process(r);
  // The field is cleared first because the release may run process_finalizer at once. The record
  // survives that: closed is still false, as libuv calls process_closed only in a later step of
  // the loop.
  const script_value self = r->self;
  r->self = value_undefined;
  release_value(r->ctx, self);
}

// The strings a spawn copies, freed when it returns.
struct spawn_strings {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
  bool has_env = false;
  bool has_cwd = false;
};

// Converts a value to text and copies it, so the engine's string can be released at once. On false
// an exception is pending.
bool string_of(JSContext* ctx, script_value v, std::string& out) {
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) return false;
  out.assign(text, length);
  release_cstring(ctx, text);
  return true;
}

// Fills s.args from a string or an array. A string is one argument and is not split: "ls -l" names
// a program called "ls -l".
bool read_args(JSContext* ctx, script_value v, spawn_strings& s) {
  if (value_is_string(v)) {
    s.args.emplace_back();
    return string_of(ctx, v, s.args.back());
  }
  // Three outcomes: negative means the test itself threw, 0 is no array, and anything else is one.
  const int array = value_is_object(v) ? is_array(ctx, v) : 0;
  if (array < 0) return false;
  if (!array) {
    raise_type_error(ctx, "only string and array are allowed");
    return false;
  }
  int64_t length = 0;
  if (to_array_index64(ctx, &length, get_property_named(ctx, v, "length")) < 0) return false;
  // Checked before the loop, so a huge length costs no work: 65536 passes, 65537 is a range error.
  if (length > max_spawn_arguments) {
    raise_range_error(ctx, "too many arguments");
    return false;
  }
  for (int64_t i = 0; i < length; ++i) {
    const script_value item = get_property_int64(ctx, v, i);
    if (value_is_exception(item)) return false;
    // The slot is added first and filled in place. On failure it stays behind half done, which is
    // harmless as spawn gives up the whole list.
    s.args.emplace_back();
    const bool ok = string_of(ctx, item, s.args.back());
    release_value(ctx, item);
    if (!ok) return false;
  }
  return true;
}

// Turns the object's own enumerable string keys into "NAME=value" entries; inherited and symbol
// keys are left out. A value is converted to text, so {PORT: 80} gives "PORT=80".
bool read_env(JSContext* ctx, script_value env, spawn_strings& s) {
  property_enum* keys = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &keys, &count, value_object(env), keys_string | keys_enumerable_only) < 0)
    return false;
  bool ok = true;
  // Set even when there are no keys, so that an empty object means an empty environment and not
  // the inherited one.
  s.has_env = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    const script_value value = get_property(ctx, env, keys[i].name);
    const char* name = atom_to_cstring_alloc(ctx, keys[i].name);
    std::string text;
    // A failure in any of the three steps ends the loop only after this round's name and value are
    // released and before the key list is freed.
    ok = !value_is_exception(value) && name && string_of(ctx, value, text);
    if (ok) s.env.push_back(std::string(name) + "=" + text);
    if (name) release_cstring(ctx, name);
    release_value(ctx, value);
  }
  free_property_enum(ctx, keys, count);
  return ok;
}

// "inherit" (1), "pipe" (2), "ignore" (3), anything else 0 (the default).
int stdio_choice(const std::string& text) {
  if (text == "inherit") return 1;
  if (text == "pipe") return 2;
  if (text == "ignore") return 3;
  return 0;
}

// Reads the arguments and options first, while a failure needs no clean-up beyond local strings.
// Then it makes the object and its record, sets up the three streams, and ties record and object
// together only once uv_spawn has succeeded.
script_value spawn(xcontext& c, script_value, int argc, script_value* argv) {
  JSContext* ctx = c.ctx;
  spawn_strings s;
  if (!read_args(ctx, arg(argc, argv, 0), s)) return value_exception;
  int choices[3] = {0, 0, 0};
  bool set_user = false, set_group = false;
  const script_value options = arg(argc, argv, 1);
  if (!value_is_undefined(options)) {
    // The order matters: the index picks the branch below, and 4 to 6 become streams 0 to 2, so
    // "stdout" at 5 sets choices[1].
    const char* const names[] = {"env", "cwd", "uid", "gid", "stdin", "stdout", "stderr"};
    for (int i = 0; i < 7; ++i) {
      const script_value v = get_property_named(ctx, options, names[i]);
      if (value_is_exception(v)) return v;
      bool ok = true;
      if (i == 0) {
        // An env that is not an object is ignored, and the child inherits the environment.
        if (value_is_object(v)) ok = read_env(ctx, v, s);
      } else if (!value_is_undefined(v)) {
        if (i == 1) {
          ok = string_of(ctx, v, s.cwd);
          s.has_cwd = true;
        } else if (i == 2 || i == 3) {
          int32_t id = 0;
          // The id is converted only so that a bad value throws; the number itself is not used.
          ok = to_int32(ctx, &id, v) == 0;
          (i == 2 ? set_user : set_group) = true;
        } else {
          std::string text;
          ok = string_of(ctx, v, text);
          choices[i - 4] = stdio_choice(text);
        }
      }
      release_value(ctx, v);
      if (!ok) return value_exception;
    }
  }
  // Only an empty array gets here without arguments. Refusing it keeps args[0] below from being
  // the closing null.
  if (s.args.empty()) return throw_errno(ctx, UV_EINVAL);
  // Switching to another user is refused, as on the platform whose numbers
  // scripts see; here libuv would carry it out.
  if (set_user || set_group) return throw_errno(ctx, UV_ENOTSUP);

  const script_value object = create_object_of_class(ctx, process_class_id);
  if (value_is_exception(object)) return object;
  // The parentheses zero the plain members, so closed, finalized and exited start out false.
  auto* r = new process_record();
  r->ctx = ctx;
  r->handle.data = r;
  r->self = value_undefined;
  for (script_value& v : r->stdio) v = value_undefined;

  uv_stdio_container_t stdio[3];
  // Choices 0 and 1 both keep this default: the child shares the parent's descriptor of the same
  // number.
  for (int i = 0; i < 3; ++i) {
    stdio[i].flags = UV_INHERIT_FD;
    stdio[i].data.fd = i;
    if (choices[i] == 3) {
      stdio[i].flags = UV_IGNORE;
    } else if (choices[i] == 2) {
      uv_pipe_t* pipe = nullptr;
      const script_value p = create_pipe_object(ctx, &pipe);
      // The handle is not yet known to libuv, so the record is deleted directly here, without
      // uv_close. Pipes made in earlier rounds are released with it.
      if (value_is_exception(p)) {
        release_stdio(ctx->rt, r);
        delete r;
        release_value(ctx, object);
        return p;
      }
      r->stdio[i] = p;
      // The direction is the child's: it reads from stdin and writes to the other two, so the
      // parent writes to the first pipe and reads from the rest.
      stdio[i].flags = uv_stdio_flags(UV_CREATE_PIPE | (i == 0 ? UV_READABLE_PIPE : UV_WRITABLE_PIPE));
      stdio[i].data.stream = reinterpret_cast<uv_stream_t*>(pipe);
    }
  }
  // These hold pointers into the strings of s, which must not change or move until uv_spawn
  // returns. Both lists end with a null, as exec expects.
  std::vector<char*> args, env;
  for (std::string& a : s.args) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : s.env) env.push_back(e.data());
  env.push_back(nullptr);

  uv_process_options_t o;
  // Zeroing matters for the fields not set below, such as the user and group ids, which libuv
  // ignores without their flags.
  std::memset(&o, 0, sizeof o);
  o.exit_cb = process_exited;
  o.file = args[0];
  o.args = args.data();
  // A null here makes the child inherit this process's environment.
  o.env = s.has_env ? env.data() : nullptr;
  o.cwd = s.has_cwd ? s.cwd.c_str() : nullptr;
  o.flags = UV_PROCESS_WINDOWS_HIDE;
  o.stdio_count = 3;
  o.stdio = stdio;
  const int status = uv_spawn(current_uv_loop(), &r->handle, &o);
  // uv_spawn has initialized the handle even though it failed, so it must go through uv_close. No
  // object holds the record yet; finalized is set so that process_closed deletes it.
  if (status < 0) {
    const script_value error = throw_errno(ctx, status);
    release_stdio(ctx->rt, r);
    r->finalized = true;
    close_process(r);
    release_value(ctx, object);
    return error;
  }
  // Done last, yet in time: libuv reports an exit from the running loop, not from within uv_spawn.
  set_opaque(object, r);
  return object;
}

// Sends a signal to the child, 15 (SIGTERM) when none is given.
script_value process_kill(xcontext& c, script_value this_value, int argc, script_value* argv) {
  process_record* r = process_of(c.ctx, this_value);
  if (!r) return value_exception;
  int32_t signal = 15;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_int32(c.ctx, &signal, argv[0]) < 0) return value_exception;
  // Only these four numbers are accepted, so kill(1) throws UV_ENOSYS. Signal 0 delivers nothing
  // and just tests whether the process can be signalled.
  if (signal != 0 && signal != 2 && signal != 9 && signal != 15) return throw_errno(c.ctx, UV_ENOSYS);
  // An ended child's id may name another process by now: never signal it.
  if (r->exited) return throw_errno(c.ctx, UV_ESRCH);
  if (r->closed || uv_is_closing(reinterpret_cast<uv_handle_t*>(&r->handle))) return throw_errno(c.ctx, UV_EINVAL);
  const int status = uv_process_kill(&r->handle, signal);
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

// Gives a promise for the exit result, resolved at once with a new object if the child has already
// ended.
script_value process_wait(xcontext& c, script_value this_value, int, script_value*) {
  process_record* r = process_of(c.ctx, this_value);
  if (!r) return value_exception;
  if (r->exited) return promise_resolved(c.ctx, exit_object(c.ctx, r));
  // A later wait replaces the pending one; the earlier promise stays pending.
  const script_value p = promise_init(c.ctx, r->wait);
  // Taken only once however many waits follow, because process_exited releases a single reference.
  if (!value_is_exception(p) && value_is_undefined(r->self)) r->self = retain_value(this_value);
  return p;
}

script_value process_pid(xcontext& c, script_value this_value) {
  process_record* r = process_of(c.ctx, this_value);
  return r ? value_from_int32(r->handle.pid) : value_exception;
}

// Gives the caller its own reference to the stream's pipe object, or undefined when that stream
// was not spawned with "pipe".
script_value process_stdio(xcontext& c, script_value this_value, int which) {
  process_record* r = process_of(c.ctx, this_value);
  return r ? retain_value(r->stdio[which]) : value_exception;
}

// ---- the process environment ----

// Calls a libuv text function with a 1024-byte buffer, again with the size
// it asks for when that is too small; the text, or the exception marker.
template <typename F>
script_value text_call(JSContext* ctx, F&& call) {
  char local[1024];
  size_t size = sizeof local;
  int status = call(local, &size);
  // The size asked for includes the closing zero, the size of a success does not: a text of 2000
  // bytes first yields 2001, then 2000. There is one retry only, so a text that grows in between
  // ends in an error.
  if (status == UV_ENOBUFS) {
    std::string bigger(size, '\0');
    status = call(bigger.data(), &size);
    if (status < 0) return throw_errno(ctx, status);
    return string_from_utf8(ctx, bigger.data(), size);
  }
  if (status < 0) return throw_errno(ctx, status);
  return string_from_utf8(ctx, local, size);
}

script_value env_hrtime(xcontext& c, script_value, int, script_value*) {
  // A BigInt, since nanoseconds pass 2^53, the limit of exact integers in a double, after about
  // 104 days.
  return create_bigint_from_int64(c.ctx, int64_t(uv_hrtime()));
}

script_value env_gettimeofday(xcontext& c, script_value, int, script_value*) {
  uv_timeval64_t t;
  const int status = uv_gettimeofday(&t);
  if (status < 0) return throw_errno(c.ctx, status);
  // Whole milliseconds, the rest cut off: 1700000000 s and 123456 us give 1700000000123.
  return value_from_number(double(t.tv_sec * 1000 + t.tv_usec / 1000));
}

script_value env_uname(xcontext& c, script_value, int, script_value*) {
  uv_utsname_t u;
  const int status = uv_os_uname(&u);
  if (status < 0) return throw_errno(c.ctx, status);
  const script_value o = create_object_with_proto(c.ctx, value_null, class_object);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  (void)define_property_value_named(c.ctx, o, "sysname", string_from_cstring(c.ctx, u.sysname), flags);
  (void)define_property_value_named(c.ctx, o, "release", string_from_cstring(c.ctx, u.release), flags);
  (void)define_property_value_named(c.ctx, o, "version", string_from_cstring(c.ctx, u.version), flags);
  (void)define_property_value_named(c.ctx, o, "machine", string_from_cstring(c.ctx, u.machine), flags);
  return o;
}

script_value env_isatty(xcontext& c, script_value, int argc, script_value* argv) {
  int32_t fd = 0;
  if (to_int32(c.ctx, &fd, arg(argc, argv, 0)) < 0) return value_exception;
  // A negative descriptor is simply no terminal and gives false without asking libuv.
  return value_from_bool(fd >= 0 && uv_guess_handle(fd) == UV_TTY);
}

script_value env_environ(xcontext& c, script_value, int, script_value*) {
  uv_env_item_t* items = nullptr;
  int count = 0;
  const int status = uv_os_environ(&items, &count);
  if (status < 0) return throw_errno(c.ctx, status);
  // Without a prototype, a variable named like an Object.prototype member is an ordinary entry,
  // and a missing one reads as undefined.
  const script_value o = create_object_with_proto(c.ctx, value_null, class_object);
  if (!value_is_exception(o)) {
    const int flags = property_writable | property_configurable | property_enumerable;
    for (int i = 0; i < count; ++i)
      (void)define_property_value_named(c.ctx, o, items[i].name, string_from_cstring(c.ctx, items[i].value), flags);
  }
  // Reached also when the object could not be made, so the list is freed on both ways.
  uv_os_free_environ(items, count);
  return o;
}

script_value env_getenv(xcontext& c, script_value, int argc, script_value* argv) {
  std::string name;
  if (!string_of(c.ctx, arg(argc, argv, 0), name)) return value_exception;
  // A variable that is not set makes libuv return UV_ENOENT, which is thrown; an empty value gives
  // an empty string.
  return text_call(c.ctx, [&](char* b, size_t* n) { return uv_os_getenv(name.c_str(), b, n); });
}

script_value env_setenv(xcontext& c, script_value, int argc, script_value* argv) {
  std::string name, value;
  if (!string_of(c.ctx, arg(argc, argv, 0), name) || !string_of(c.ctx, arg(argc, argv, 1), value))
    return value_exception;
  // Changes this process's own environment, replacing an earlier value; children spawned later
  // without an env option inherit it.
  const int status = uv_os_setenv(name.c_str(), value.c_str());
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

script_value env_unsetenv(xcontext& c, script_value, int argc, script_value* argv) {
  std::string name;
  if (!string_of(c.ctx, arg(argc, argv, 0), name)) return value_exception;
  const int status = uv_os_unsetenv(name.c_str());
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

// One body for four exports; which is the magic number from function_exports, and the two must be
// kept in step.
script_value env_path(xcontext& c, script_value, int, script_value*, int which) {
  switch (which) {
    case 0: return text_call(c.ctx, uv_cwd);
    case 1: return text_call(c.ctx, uv_os_homedir);
    case 2: return text_call(c.ctx, uv_os_tmpdir);
    default: return text_call(c.ctx, uv_exepath);
  }
}

script_value env_random(xcontext& c, script_value, int argc, script_value* argv) {
  size_t size = 0;
  uint8_t* data = get_array_buffer_bytes(c.ctx, &size, arg(argc, argv, 0));
  if (!data) return value_exception;
  // The default length is the whole buffer, not what follows the offset: on 16 bytes, offset 4
  // alone gives 4 + 16 = 20 and a range error.
  int64_t offset = 0, length = int64_t(size);
  if (!value_is_undefined(arg(argc, argv, 1)) && to_array_index64(c.ctx, &offset, argv[1]) < 0) return value_exception;
  if (!value_is_undefined(arg(argc, argv, 2)) && to_array_index64(c.ctx, &length, argv[2]) < 0) return value_exception;
  if (offset + length > int64_t(size)) return raise_range_error(c.ctx, "array buffer overflow");
  // uv_random itself takes no more than this many bytes in one call.
  if (length > 0x7FFFFFFF) return throw_errno(c.ctx, UV_E2BIG);
  // With neither loop nor callback the call is synchronous, so the bytes are in place on return.
  // Any failure is reported to the script as UV_EIO.
  const int status = uv_random(nullptr, nullptr, data + offset, size_t(length), 0, nullptr);
  return status < 0 ? throw_errno(c.ctx, UV_EIO) : value_undefined;
}

// Adapts a getter that serves several properties to the engine's signature, passing on the magic
// number that tells them apart.
template <script_value (*F)(xcontext&, script_value, int)>
script_value getter_magic(JSContext* ctx, script_value this_value, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return F(c, this_value, magic); });
}

// The last number of each stream getter is the index into the record's stdio array.
const function_list_entry process_members[] = {
    list_entry_function("kill", native_entry<process_kill>, 1),
    list_entry_function("wait", native_entry<process_wait>, 0),
    list_entry_getset("pid", getter_entry<process_pid>, nullptr),
    list_entry_getset_magic("stdin", getter_magic<process_stdio>, nullptr, 0),
    list_entry_getset_magic("stdout", getter_magic<process_stdio>, nullptr, 1),
    list_entry_getset_magic("stderr", getter_magic<process_stdio>, nullptr, 2),
    list_entry_string("[Symbol.toStringTag]", "Process", 1),
};

struct function_export {
  const char* name;
  native_function_magic function;
  int length;
  int magic;
};

// Drops the magic number, so functions that need none have the same type as env_path's entry and
// fit in one table.
template <binding_body F>
script_value plain(JSContext* ctx, script_value this_value, int argc, script_value* argv, int) {
  return native_entry<F>(ctx, this_value, argc, argv);
}

const function_export function_exports[] = {
    {"hrtime", plain<env_hrtime>, 0, 0},
    {"gettimeofday", plain<env_gettimeofday>, 0, 0},
    {"uname", plain<env_uname>, 0, 0},
    {"isatty", plain<env_isatty>, 1, 0},
    {"environ", plain<env_environ>, 0, 0},
    {"getenv", plain<env_getenv>, 0, 0},
    {"setenv", plain<env_setenv>, 2, 0},
    {"unsetenv", plain<env_unsetenv>, 1, 0},
    {"cwd", native_entry_magic<env_path>, 0, 0},
    {"homedir", native_entry_magic<env_path>, 0, 1},
    {"tmpdir", native_entry_magic<env_path>, 0, 2},
    {"exepath", native_entry_magic<env_path>, 0, 3},
    {"random", plain<env_random>, 3, 0},
};

}  // namespace

// Fills the module's exports: constants, the table of functions, then the Process class and spawn.
// It stops with -1 at the first failure, and exports assigned before that stay assigned.
int init_process(JSContext* ctx, JSModuleDef* m) {
  const struct {
    const char* name;
    int32_t value;
  } constants[] = {{"AF_INET", script_af_inet}, {"AF_INET6", script_af_inet6}, {"AF_UNSPEC", 0}};
  for (const auto& k : constants)
    if (assign_module_export(ctx, m, k.name, value_from_int32(k.value)) < 0) return -1;
  for (const function_export& f : function_exports) {
    const script_value fn = create_native_function(ctx, reinterpret_cast<void*>(f.function), f.name, f.length,
                                                   call_kind_generic_magic, f.magic);
    if (value_is_exception(fn) || assign_module_export(ctx, m, f.name, fn) < 0) return -1;
  }
  // Comes before spawn is exported, because spawn needs the class id set here.
  if (set_up_class(ctx, &process_class_id, "Process", process_finalizer, process_mark, process_members,
                   int(std::size(process_members))) < 0)
    return -1;
  const script_value fn = create_native_function(ctx, native_entry<spawn>, "spawn", 2);
  if (value_is_exception(fn)) return -1;
  return assign_module_export(ctx, m, "spawn", fn);
}

}  // namespace vjs::sys
