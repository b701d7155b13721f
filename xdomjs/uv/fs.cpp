// The "fs" export of "@sys": files, folders and watchers over libuv's file
// functions, each in a promise form and (most) in a synchronous form.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/bignum/bigint.h"
#include "tool/string.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

namespace {

// Gives scripts files, folder iteration, change watching and path helpers on top of libuv. Apart
// from whole-file reads, which run as thread-pool work, the promise forms allocate an fs_request,
// start a libuv call with fs_complete as its callback, and let that callback convert the result,
// settle the promise and free the request. Synchronous forms pass a null loop and callback. File,
// Directory and WatchFS objects hold native records; a request keeps its File or Directory alive,
// so the record outlives the work. The class ids here are filled in by init_fs.
uint32_t file_class_id = 0;
uint32_t dir_class_id = 0;
uint32_t watch_class_id = 0;

constexpr size_t path_buffer_size = 260;  // a path and its terminator fit in 259 bytes
constexpr int64_t default_read_length = 65536;

// A failed call that raises nothing of its own: the caller's catch gets
// whatever the runtime holds.
constexpr script_value silent_failure = value_exception;

// The zero fill matters: path_from_js copies only the characters, and the untouched bytes after
// them terminate the string.
struct local_path {
  char text[path_buffer_size] = {};
};

// Converts a path argument: false with nothing raised for a non-string,
// false with UV_ENAMETOOLONG raised when it does not fit.
bool path_from_js(JSContext* ctx, script_value v, local_path& out) {
  // Callers return silent_failure on false, which covers both outcomes: either an error has been
  // raised on the way or there is none to find.
  if (!value_is_string(v)) return false;
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) return false;
  tool::string local;
  const tool::chars given(text, int32_t(length));
  // Only these two prefixes, compared case-sensitively, go through the URL conversion. The length
  // test comes first, and a text of exactly seven characters already qualifies.
  if (length >= 7 && (std::strncmp(text, "file://", 7) == 0 || std::strncmp(text, "home://", 7) == 0))
    local = tool::to_utf8(tool::url::file_url_to_path(given).chars());
  else
    local = tool::string(given);
  release_cstring(ctx, text);
  // A path is never cut: one that does not fit fails whole.
  if (size_t(local.length()) + 1 > path_buffer_size - 1) {
    throw_errno(ctx, UV_ENAMETOOLONG);
    return false;
  }
  std::memcpy(out.text, local.c_str(), size_t(local.length()));
  return true;
}

// ---- records ----

struct file_record {
  JSContext* ctx;
  // Becomes -1 after a successful close, which tells the finalizer that nothing is left to close.
  int32_t fd;
  script_value path;  // undefined once closed
};

struct dir_record {
  JSContext* ctx;
  // Null once closed. While it is set, the finalizer closes it.
  uv_dir_t* dir;
  // The single slot that libuv fills on each read. It lives in the record because the asynchronous
  // read writes to it after dir_next has returned.
  uv_dirent_t entry;
  script_value path;
  // Set when a read reports the end; dir_next then answers undefined without starting a request.
  bool done;
  bool busy;  // a request on the handle runs on the pool
};

struct watch_record {
  // libuv refers to this handle until its close callback has run, so the record may be deleted
  // only in watch_closed once the handle is initialised.
  uv_fs_event_t handle;
  JSContext* ctx;
  script_value callback;  // held
  script_value object;    // not held: the finalizer closes the handle first
};

// The state of one asynchronous call, made by new_request and destroyed by free_request. Buffers
// that libuv reads from or writes to are owned here, since the script function that started the
// call has returned by the time they are used.
struct fs_request {
  uv_fs_t req;
  JSContext* ctx;
  script_value owner = value_undefined;  // the File or Directory, held
  promise_record promise;
  uint8_t* read_buffer = nullptr;  // from the runtime allocator
  std::unique_ptr<uint8_t[]> data;  // the private copy of written bytes
};

}  // namespace

// The path a File was opened with, for request bodies; false for other
// values and once the File is closed.
bool file_object_path(script_value v, tool::ustring& path) {
  // The id is still zero until init_fs has registered the class, so the test keeps the look-up
  // from running with an unset id.
  auto* r = file_class_id ? static_cast<file_record*>(get_opaque(v, file_class_id)) : nullptr;
  if (!r || !value_is_string(r->path)) return false;
  path = js_to_wstring(r->ctx, r->path);
  return true;
}

namespace {

// A null result means the value is not a File; the methods pass that on by returning
// value_exception at once.
file_record* file_of(JSContext* ctx, script_value v) {
  return static_cast<file_record*>(get_opaque_checked(ctx, v, file_class_id));
}
dir_record* dir_of(JSContext* ctx, script_value v) {
  return static_cast<dir_record*>(get_opaque_checked(ctx, v, dir_class_id));
}

// Called with a descriptor that is already open. From here on the object owns it, and either a
// close or file_finalizer gives it back.
script_value new_file_object(JSContext* ctx, int32_t fd, const char* path) {
  const script_value o = create_object_of_class(ctx, file_class_id);
  if (value_is_exception(o)) return o;
  auto* r = new file_record{ctx, fd, path ? string_from_cstring(ctx, path) : value_undefined};
  set_opaque(o, r);
  return o;
}

// Cannot overlap a request on the same file, because fs_request holds the File until free_request.
// The close is synchronous, with a null loop and callback, as the record is deleted right after
// it.
void file_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<file_record*>(get_opaque(object, file_class_id));
  if (!r) return;
  if (r->fd >= 0) {
    // Dropped without close: the descriptor goes with the object.
    uv_fs_t req;
    uv_fs_close(nullptr, &req, r->fd, nullptr);
    uv_fs_req_cleanup(&req);
  }
  release_value_rt(rt, r->path);
  delete r;
}

void dir_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<dir_record*>(get_opaque(object, dir_class_id));
  if (!r) return;
  // A folder closed by the script has a null handle here, so it is not closed a second time.
  if (r->dir) {
    uv_fs_t req;
    uv_fs_closedir(nullptr, &req, r->dir, nullptr);
    uv_fs_req_cleanup(&req);
  }
  release_value_rt(rt, r->path);
  delete r;
}

// The only place where a record with an initialised handle is deleted; libuv calls it on a later
// turn of the loop, after uv_close.
void watch_closed(uv_handle_t* h) { delete static_cast<watch_record*>(h->data); }

// Shared by the script's close and the finalizer. The callback is dropped at once and set to
// undefined, which watch_event tests, while the record itself stays until watch_closed.
void watch_stop(JSRuntime* rt, watch_record* r) {
  release_value_rt(rt, r->callback);
  r->callback = value_undefined;
  uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), watch_closed);
}

void watch_finalizer(JSRuntime* rt, script_value object) {
  if (auto* r = static_cast<watch_record*>(get_opaque(object, watch_class_id))) watch_stop(rt, r);
}

// Reports the held callback to the collector, so that a cycle such as a callback closing over its
// own watcher can be found and freed.
void watch_mark(JSRuntime* rt, script_value object, mark_func mark) {
  if (auto* r = static_cast<watch_record*>(get_opaque(object, watch_class_id))) gc_mark_value(rt, r->callback, mark);
}

// ---- values ----

script_value big_field(JSContext* ctx, uint64_t v) { return create_bigint_from_int64(ctx, int64_t(v)); }

// Seconds with a fraction: tv_sec 10 and tv_nsec 500000000 give 10.5.
script_value time_field(const uv_timespec_t& t) {
  return value_from_number(double(t.tv_sec) + double(t.tv_nsec) * 1e-9);
}

script_value stat_to_js(JSContext* ctx, const uv_stat_t& s) {
  const script_value o = create_plain_object(ctx);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  struct field {
    const char* name;
    script_value value;
  };
  // All the values are created before the first is stored, so the loop below has to deal with
  // every one of them even after a failure.
  const field fields[] = {
      {"st_dev", big_field(ctx, s.st_dev)},
      {"st_mode", value_from_int64(int64_t(uint32_t(s.st_mode)))},
      {"st_nlink", big_field(ctx, s.st_nlink)},
      {"st_uid", big_field(ctx, s.st_uid)},
      {"st_gid", big_field(ctx, s.st_gid)},
      {"st_rdev", big_field(ctx, s.st_rdev)},
      {"st_ino", big_field(ctx, s.st_ino)},
      {"st_size", big_field(ctx, s.st_size)},
      {"st_blksize", big_field(ctx, s.st_blksize)},
      {"st_blocks", big_field(ctx, s.st_blocks)},
      {"st_flags", big_field(ctx, s.st_flags)},
      {"st_gen", big_field(ctx, s.st_gen)},
      {"st_atime", time_field(s.st_atim)},
      {"st_mtime", time_field(s.st_mtim)},
      {"st_ctime", time_field(s.st_ctim)},
      {"st_birthtime", time_field(s.st_birthtim)},
  };
  bool ok = true;
  for (const field& f : fields) {
    // After the first failure the loop keeps going only to release the remaining values. Leaving
    // it early would leak the big integers already created.
    if (!ok || value_is_exception(f.value)) {
      ok = false;
      release_value(ctx, f.value);
      continue;
    }
    ok = define_property_value_named(ctx, o, f.name, f.value, flags) >= 0;
  }
  // The top four bits of the 16-bit mode hold the file type. A regular file with mode 0x81A4 gives
  // 0x8000 and so gets isFile; the other two properties are then absent rather than false.
  const uint32_t type = uint32_t(s.st_mode) & 0xF000;
  if (ok && type == 0x8000) ok = define_property_value_named(ctx, o, "isFile", value_true, flags) >= 0;
  if (ok && type == 0x4000) ok = define_property_value_named(ctx, o, "isDirectory", value_true, flags) >= 0;
  if (ok && type == 0xA000) ok = define_property_value_named(ctx, o, "isSymbolicLink", value_true, flags) >= 0;
  if (!ok) {
    release_value(ctx, o);
    return value_exception;
  }
  return o;
}

// Must run before uv_fs_req_cleanup on the request that read the entry, because that cleanup frees
// the entry's name.
script_value dirent_to_js(JSContext* ctx, const uv_dirent_t& e) {
  const script_value o = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  if (define_property_value_named(ctx, o, "name", string_from_cstring(ctx, e.name ? e.name : ""), flags) < 0 ||
      define_property_value_named(ctx, o, "type", value_from_int32(int32_t(e.type)), flags) < 0) {
    release_value(ctx, o);
    return value_exception;
  }
  return o;
}

// ---- requests ----

fs_request* new_request(JSContext* ctx, script_value owner, script_value& promise) {
  auto* r = new fs_request();
  r->ctx = retain_context(ctx);
  r->req.data = r;
  promise = promise_init(ctx, r->promise);
  if (value_is_exception(promise)) {
    release_context(ctx);
    delete r;
    return nullptr;
  }
  // Taken last, so the failure path above has no owner to release. An undefined owner is used for
  // calls that work on paths.
  r->owner = retain_value(owner);
  return r;
}

// Undoes new_request and releases whatever the call attached. The context is saved first and
// released last, since the steps between need its runtime and the record that stored it is gone by
// then.
void free_request(fs_request* r) {
  JSContext* ctx = r->ctx;
  promise_free(ctx->rt, r->promise);
  release_value(ctx, r->owner);
  if (r->read_buffer) rt_free(ctx->rt, r->read_buffer);
  // Also frees results that libuv allocated, such as the realpath text and directory entry names,
  // so values have to be built from them before this point.
  uv_fs_req_cleanup(&r->req);
  delete r;
  release_context(ctx);
}

// The answer of a function that started (or failed to start) a request.
script_value started(JSContext* ctx, fs_request* r, script_value promise, int status) {
  if (status < 0) {
    release_value(ctx, promise);
    free_request(r);
    return throw_errno(ctx, status);
  }
  return promise;
}

// The shared callback of the fs_request calls. It switches on the request type libuv recorded,
// builds the answer while the request's data is still valid, and frees the request on both paths.
void fs_complete(uv_fs_t* req) {
  auto* r = static_cast<fs_request*>(req->data);
  JSContext* ctx = r->ctx;
  const auto result = req->result;
  if (result < 0) {
    // A failed read or close must free the handle for further use too; without this the folder
    // would answer UV_EBUSY from then on.
    if (req->fs_type == UV_FS_READDIR || req->fs_type == UV_FS_CLOSEDIR) {
      if (auto* d = static_cast<dir_record*>(get_opaque(r->owner, dir_class_id))) d->busy = false;
    }
    promise_settle(ctx, r->promise, true, errno_error(ctx, int(result)));
    free_request(r);
    return;
  }
  script_value value = value_undefined;
  switch (req->fs_type) {
    case UV_FS_OPEN:
    // The result is the new descriptor. For mkstemp, req->path is the template with its
    // placeholder characters filled in, so the File knows its real name.
    case UV_FS_MKSTEMP: value = new_file_object(ctx, int32_t(result), req->path); break;
    case UV_FS_CLOSE: {
      auto* f = static_cast<file_record*>(get_opaque(r->owner, file_class_id));
      VJS_SYS_ASSERT((f) != nullptr);
      // The descriptor is already closed; clearing it keeps file_finalizer from closing a number
      // that the system may have given to another file.
      f->fd = -1;
      release_value(ctx, f->path);
      f->path = value_undefined;
      break;
    }
    case UV_FS_READ:
      // The result is the number of bytes read, so a short read gives a shorter buffer and the end
      // of the file gives an empty one.
      value = array_buffer_take(ctx, r->read_buffer, size_t(result));
      // The block now belongs to the array buffer; left set, free_request would free it as well.
      r->read_buffer = nullptr;
      break;
    case UV_FS_WRITE: value = value_from_int64(result); break;
    case UV_FS_STAT:
    case UV_FS_LSTAT:
    case UV_FS_FSTAT: value = stat_to_js(ctx, req->statbuf); break;
    case UV_FS_CHMOD:
    case UV_FS_UNLINK:
    case UV_FS_RMDIR:
    case UV_FS_MKDIR:
    case UV_FS_RENAME:
    case UV_FS_COPYFILE: break;
    case UV_FS_MKDTEMP: value = string_from_cstring(ctx, req->path); break;
    case UV_FS_REALPATH: value = string_from_cstring(ctx, static_cast<const char*>(req->ptr)); break;
    case UV_FS_OPENDIR: {
      value = create_object_of_class(ctx, dir_class_id);
      auto* dir = static_cast<uv_dir_t*>(req->ptr);
      // With no object to own the handle, it is closed here synchronously.
      if (value_is_exception(value)) {
        uv_fs_t close_req;
        uv_fs_closedir(nullptr, &close_req, dir, nullptr);
        uv_fs_req_cleanup(&close_req);
        break;
      }
      auto* d = new dir_record{ctx, dir, {}, string_from_cstring(ctx, req->path), false, false};
      set_opaque(value, d);
      break;
    }
    // Answers in the shape of an iterator result: zero entries read means the end and gives done
    // true with no value, and one entry gives done false and the entry as value.
    case UV_FS_READDIR: {
      auto* d = static_cast<dir_record*>(get_opaque(r->owner, dir_class_id));
      VJS_SYS_ASSERT((d) != nullptr);
      d->busy = false;
      value = create_object_with_proto(ctx, value_null, class_object);
      if (value_is_exception(value)) break;
      const int flags = property_writable | property_configurable | property_enumerable;
      (void)define_property_value_named(ctx, value, "done", value_from_bool(result == 0), flags);
      if (result == 0) d->done = true;
      else (void)define_property_value_named(ctx, value, "value", dirent_to_js(ctx, d->entry), flags);
      break;
    }
    case UV_FS_CLOSEDIR: {
      auto* d = static_cast<dir_record*>(get_opaque(r->owner, dir_class_id));
      VJS_SYS_ASSERT((d) != nullptr);
      d->busy = false;
      // Cleared only after the close succeeded, so that neither dir_next nor the finalizer touches
      // the freed handle.
      d->dir = nullptr;
      release_value(ctx, d->path);
      d->path = value_undefined;
      break;
    }
    default: assert_fail(__FILE__, "known request type");
  }
  // Covers the cases above that failed to build their value: the pending exception is taken from
  // the context and becomes the rejection reason.
  if (value_is_exception(value)) promise_settle(ctx, r->promise, true, take_exception(ctx));
  else promise_settle(ctx, r->promise, false, value);
  free_request(r);
}

// ---- module functions ----

// A request started by `start(loop, req, callback)`: run at once when `sync`
// (answering `sync_value`, or throwing the errno error), else as a promise
// with `owner` kept until completion.
template <typename Start>
script_value fs_call(JSContext* ctx, bool sync, script_value sync_value, script_value owner, Start&& start) {
  // The synchronous form returns sync_value as it was passed, with no reference taken; its callers
  // pass plain constants. Results such as statbuf are dropped by the cleanup, so operations that
  // need them have their own synchronous functions.
  if (sync) {
    uv_fs_t req;
    const int status = start(nullptr, &req, nullptr);
    uv_fs_req_cleanup(&req);
    return status < 0 ? throw_errno(ctx, status) : sync_value;
  }
  script_value promise;
  fs_request* r = new_request(ctx, owner, promise);
  if (!r) return value_exception;
  // The start function captures the caller's locals by reference. That holds because it runs
  // before this returns, and libuv copies path strings when a callback is given.
  return started(ctx, r, promise, start(current_uv_loop(), &r->req, fs_complete));
}


// Only ever clears ok, so a caller may convert several values and test once. Undefined gives the
// fallback and leaves ok alone.
int32_t int_or(JSContext* ctx, script_value v, int32_t fallback, bool& ok) {
  int32_t out = fallback;
  if (!value_is_undefined(v) && to_int32(ctx, &out, v) < 0) ok = false;
  return out;
}

// Flags and mode of "open": false after a failed conversion.
bool open_arguments(JSContext* ctx, int argc, script_value* argv, int& flags, int& mode) {
  // The mode is converted only after the text has been read and released, so a failed mode
  // conversion leaves nothing to free.
  const char* text = value_to_cstring(ctx, nullptr, arg(argc, argv, 1));
  if (!text) return false;
  flags = native_open_flags(open_flags_from_text(text));
  release_cstring(ctx, text);
  bool ok = true;
  mode = int_or(ctx, arg(argc, argv, 2), 0666, ok);
  return ok;
}

// Magic 1 selects the synchronous form. Path, flags and mode are converted before any request
// exists, which keeps those early returns free of cleanup.
script_value fs_open(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  int flags = 0, mode = 0;
  if (!open_arguments(c.ctx, argc, argv, flags, mode)) return value_exception;
  if (magic) {
    uv_fs_t req;
    const int fd = uv_fs_open(nullptr, &req, path.text, flags, mode, nullptr);
    // The File copies its name from req.path here because the cleanup below resets that pointer.
    const script_value v = fd < 0 ? throw_errno(c.ctx, fd) : new_file_object(c.ctx, fd, req.path);
    uv_fs_req_cleanup(&req);
    return v;
  }
  script_value promise;
  fs_request* r = new_request(c.ctx, value_undefined, promise);
  if (!r) return value_exception;
  return started(c.ctx, r, promise, uv_fs_open(current_uv_loop(), &r->req, path.text, flags, mode, fs_complete));
}

enum path_op { op_stat, op_lstat, op_unlink, op_rmdir, op_realpath, op_readdir };

// Both forms share this switch; a null loop and callback make the call synchronous. For op_readdir
// it only opens the folder, and the entries are read later through the Directory object.
int start_path_op(uv_loop_t* loop, uv_fs_t* req, path_op op, const char* path, uv_fs_cb cb) {
  switch (op) {
    case op_stat: return uv_fs_stat(loop, req, path, cb);
    case op_lstat: return uv_fs_lstat(loop, req, path, cb);
    case op_unlink: return uv_fs_unlink(loop, req, path, cb);
    case op_rmdir: return uv_fs_rmdir(loop, req, path, cb);
    case op_realpath: return uv_fs_realpath(loop, req, path, cb);
    case op_readdir: return uv_fs_opendir(loop, req, path, cb);
  }
  return UV_EINVAL;
}

// Marks the synchronous form of a one-path operation in its magic.
constexpr int sync_flag = 0x100;

// stat, lstat, unlink, rmdir, realpath, readdir (as opendir): one path; the
// synchronous unlink and rmdir answer true.
script_value fs_path_op(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  const bool sync = magic & sync_flag;
  return fs_call(c.ctx, sync, value_true, value_undefined, [&](uv_loop_t* loop, uv_fs_t* req, uv_fs_cb cb) {
    return start_path_op(loop, req, path_op(magic & 0xFF), path.text, cb);
  });
}

// Unlike the promise form, a failed call answers null and raises nothing, so a script can test for
// existence without a catch. The statbuf is part of the request and is converted before the
// cleanup.
script_value fs_stat_sync(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  uv_fs_t req;
  const int status = start_path_op(nullptr, &req, path_op(magic), path.text, nullptr);
  const script_value v = status < 0 ? value_null : stat_to_js(c.ctx, req.statbuf);
  uv_fs_req_cleanup(&req);
  return v;
}

// rename and copyfile: two paths (and copy flags).
script_value fs_two_paths(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  // Bit 0 is the synchronous form and bit 1 the copy: 0 and 1 are rename, 2 and 3 are copyfile.
  const bool sync = magic & 1;
  const bool copy = magic & 2;
  local_path from, to;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), from)) return silent_failure;
  if (!path_from_js(c.ctx, arg(argc, argv, 1), to)) return silent_failure;
  int32_t flags = 0;
  // A flags argument that is not a number is ignored and leaves 0.
  if (copy && value_is_number(arg(argc, argv, 2)) && to_int32(c.ctx, &flags, argv[2]) < 0) return value_exception;
  return fs_call(c.ctx, sync, value_true, value_undefined, [&](uv_loop_t* loop, uv_fs_t* req, uv_fs_cb cb) {
    // Keeps only the three copy flags exported below, 1, 2 and 4; a script value of 9 is passed on
    // as 1.
    return copy ? uv_fs_copyfile(loop, req, from.text, to.text, flags & 7, cb)
                : uv_fs_rename(loop, req, from.text, to.text, cb);
  });
}

// mkdtemp (0) and mkstemp (1): a template, no URL conversion.
script_value fs_make_temp(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  const char* text = value_to_cstring(c.ctx, nullptr, arg(argc, argv, 0));
  if (!text) return value_exception;
  script_value promise;
  fs_request* r = new_request(c.ctx, value_undefined, promise);
  if (!r) {
    release_cstring(c.ctx, text);
    return value_exception;
  }
  uv_loop_t* loop = current_uv_loop();
  const int status = magic ? uv_fs_mkstemp(loop, &r->req, text, fs_complete)
                           : uv_fs_mkdtemp(loop, &r->req, text, fs_complete);
  // The template can go even though the request is still running, because libuv made its own copy
  // when it was started.
  release_cstring(c.ctx, text);
  return started(c.ctx, r, promise, status);
}

script_value fs_chmod(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  int32_t mode = 0;
  if (to_int32(c.ctx, &mode, arg(argc, argv, 1)) < 0) return value_exception;
  // The synchronous form answers undefined, while those of mkdir, rename and copyfile answer true.
  return fs_call(c.ctx, magic, value_undefined, value_undefined, [&](uv_loop_t* loop, uv_fs_t* req, uv_fs_cb cb) {
    return uv_fs_chmod(loop, req, path.text, mode, cb);
  });
}

script_value fs_mkdir(xcontext& c, script_value, int argc, script_value* argv, int magic) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  int32_t mode = 0777;
  // A mode that is not a number is ignored and leaves 0777, which the system may narrow further.
  if (value_is_number(arg(argc, argv, 1)) && to_int32(c.ctx, &mode, argv[1]) < 0) return value_exception;
  return fs_call(c.ctx, magic, value_true, value_undefined, [&](uv_loop_t* loop, uv_fs_t* req, uv_fs_cb cb) {
    return uv_fs_mkdir(loop, req, path.text, mode, cb);
  });
}

// Opens, reads and closes the folder in one call and answers an array of entries, where the
// promise form answers a Directory object to step through.
script_value fs_readdir_sync(xcontext& c, script_value, int argc, script_value* argv) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  uv_fs_t req;
  int status = uv_fs_opendir(nullptr, &req, path.text, nullptr);
  if (status < 0) {
    uv_fs_req_cleanup(&req);
    return throw_errno(c.ctx, status);
  }
  auto* dir = static_cast<uv_dir_t*>(req.ptr);
  // Cleaning up the request of an opendir does not free the folder handle; that remains until
  // uv_fs_closedir below.
  uv_fs_req_cleanup(&req);
  const script_value list = create_array(c.ctx);
  uint32_t index = 0;
  uv_dirent_t entry;
  dir->dirents = &entry;
  // One entry is read per round into the slot above, so each status is 1 for an entry, 0 at the
  // end or a negative error.
  dir->nentries = 1;
  while (!value_is_exception(list)) {
    status = uv_fs_readdir(nullptr, &req, dir, nullptr);
    // The entry is converted before the cleanup on the next line, which frees its name.
    if (status > 0) (void)set_property_index(c.ctx, list, index++, dirent_to_js(c.ctx, entry));
    uv_fs_req_cleanup(&req);
    if (status <= 0) break;
  }
  // Reached also when the array could not be created, since the loop is then skipped, so the
  // handle is closed on that path too.
  uv_fs_closedir(nullptr, &req, dir, nullptr);
  uv_fs_req_cleanup(&req);
  return list;
}

// One whole-file read on the thread pool. The worker touches only the bytes, the path and the
// result; the context and promise are used on the loop's thread. After a success the record lives
// on as the owner of the buffer's memory.
struct read_file_work {
  uv_work_t work;
  byte_buffer bytes;
  JSContext* ctx;
  int result = -1;
  // A copy, because the local_path it comes from is gone before the worker runs.
  std::string path;
  promise_record promise;
};

// Used in place of the runtime's allocator because the buffer grows on a pool thread. Both opaque
// pointers are unused.
void* plain_realloc(void*, void* block, size_t size) { return byte_buffer::default_realloc(nullptr, block, size); }

// Called when the array buffer gives up its memory; the opaque pointer is the read_file_work that
// owns the bytes, so both go together.
void free_read_file_bytes(JSRuntime*, void* opaque, void*) {
  auto* w = static_cast<read_file_work*>(opaque);
  w->bytes.release();
  delete w;
}

void read_file_done(uv_work_t* work, int status) {
  auto* w = static_cast<read_file_work*>(work->data);
  JSContext* ctx = w->ctx;
  // A negative status means that the work did not run, for instance after a cancel, and takes
  // precedence over the result field. A result of -1 from the read itself is reported as
  // UV_ENOMEM.
  const int code = status < 0 ? status : w->result;
  if (code < 0) {
    promise_settle(ctx, w->promise, true, errno_error(ctx, code == -1 && status == 0 ? UV_ENOMEM : code));
    w->bytes.release();
    delete w;
  } else {
    // The buffer adopts the bytes and the record; both go with it.
    promise_record promise = w->promise;
    // The promise is moved out before the record is handed over: from then on the record's
    // lifetime is that of the buffer, not of this function.
    w->promise = promise_record();
    // An empty file may leave no block at all. Appending a byte forces an allocation, and
    // resetting the size to 0 then gives an empty buffer with a real pointer.
    if (!w->bytes.data && w->bytes.append_byte(0) == 0) w->bytes.size = 0;
    const script_value b = create_array_buffer(ctx, class_array_buffer, value_undefined, size_t(w->bytes.size),
                                               w->bytes.data, free_read_file_bytes, w, buffer_bytes::adopt);
    if (value_is_exception(b)) {
      w->bytes.release();
      delete w;
      promise_settle(ctx, promise, true, take_exception(ctx));
    } else {
      promise_settle(ctx, promise, false, b);
    }
  }
  release_context(ctx);
}

script_value fs_read_file(xcontext& c, script_value, int argc, script_value* argv) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  auto* w = new read_file_work();
  byte_buffer::init(&w->bytes, plain_realloc, nullptr);
  w->work.data = w;
  w->path = path.text;
  const script_value promise = promise_init(c.ctx, w->promise);
  if (value_is_exception(promise)) {
    delete w;
    return promise;
  }
  w->ctx = retain_context(c.ctx);
  const int status = uv_queue_work(
      current_uv_loop(), &w->work,
      [](uv_work_t* work) {
        auto* rec = static_cast<read_file_work*>(work->data);
        rec->result = read_whole_file(rec->bytes, rec->path.c_str());
      },
      read_file_done);
  // The work was never queued, so read_file_done will not run and each thing taken above is given
  // back here.
  if (status < 0) {
    release_value(c.ctx, promise);
    promise_free(c.ctx->rt, w->promise);
    release_context(c.ctx);
    delete w;
    return throw_errno(c.ctx, status);
  }
  return promise;
}

script_value fs_read_file_sync(xcontext& c, script_value, int argc, script_value* argv) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  byte_buffer bytes;
  byte_buffer::init(&bytes, plain_realloc, nullptr);
  const int result = read_whole_file(bytes, path.text);
  // The script gets its own copy of the bytes, which is why the local buffer can be released on
  // both paths.
  script_value v = result < 0 ? throw_errno(c.ctx, result == -1 ? UV_ENOMEM : result)
                              : create_array_buffer_copy(c.ctx, bytes.data, size_t(bytes.size));
  bytes.release();
  return v;
}

void watch_event(uv_fs_event_t* handle, const char* filename, int events, int status) {
  auto* r = static_cast<watch_record*>(handle->data);
  // The callback is undefined until fs_watch has finished and again after watch_stop, so an event
  // in either state is ignored.
  if (value_is_undefined(r->callback)) return;
  JSContext* ctx = r->ctx;
  script_value args[3] = {filename ? string_from_cstring(ctx, filename) : value_undefined,
                          value_from_int32(events), value_from_int32(script_error_code(status))};
  // The script may close the watcher from inside its callback, which drops the record's reference;
  // this extra one keeps the function alive until the call returns.
  const script_value callback = retain_value(r->callback);
  const script_value result = call_function(ctx, callback, r->object, 3, args);
  release_value(ctx, callback);
  release_value(ctx, args[0]);
  xcontext c(ctx);
  // No script code is waiting for this call, so an exception is reported through the context
  // instead of being returned.
  if (value_is_exception(result)) c.report_exception();
  else release_value(ctx, result);
}

script_value fs_watch(xcontext& c, script_value, int argc, script_value* argv) {
  if (argc < 2) return silent_failure;
  if (!is_callable(c.ctx, argv[1])) return raise_type_error(c.ctx, "no callback function provided");
  local_path path;
  if (!path_from_js(c.ctx, argv[0], path)) return silent_failure;
  auto* r = new watch_record();
  r->ctx = c.ctx;
  r->callback = value_undefined;
  r->handle.data = r;
  int status = uv_fs_event_init(current_uv_loop(), &r->handle);
  if (status < 0) {
    // The handle was never initialised, so the record is deleted directly; after this point it has
    // to go through uv_close and watch_closed.
    delete r;
    return throw_errno(c.ctx, status);
  }
  status = uv_fs_event_start(&r->handle, watch_event, path.text, 0);
  if (status < 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), watch_closed);
    return throw_errno(c.ctx, status);
  }
  const script_value o = create_object_of_class(c.ctx, watch_class_id);
  if (value_is_exception(o)) {
    uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), watch_closed);
    return o;
  }
  // Filled in only when nothing more can fail, so the error paths above have no callback reference
  // to release. The object is attached last and owns the record from then on.
  r->callback = retain_value(argv[1]);
  r->object = o;
  set_opaque(o, r);
  return o;
}

script_value fs_splitpath(xcontext& c, script_value, int argc, script_value* argv) {
  local_path path;
  if (!path_from_js(c.ctx, arg(argc, argv, 0), path)) return silent_failure;
  const char* text = path.text;
  const size_t length = std::strlen(text);
  // Skips a drive prefix before looking for separators.
  size_t start = length >= 2 && text[1] == ':' ? 2 : 0;
  size_t folder_end = start;  // after the last separator
  // Both slashes count, and the last one wins. For "C:\a\b.txt" folder_end becomes 5, which gives
  // the folder "C:\a" and the name "b.txt". A plain "b.txt" leaves it at 0 and is refused below.
  for (size_t i = start; i < length; ++i)
    if (text[i] == '/' || text[i] == '\\') folder_end = i + 1;
  // The folder part loses its trailing separator; with none there is no
  // folder to answer.
  if (folder_end == 0 || folder_end >= path_buffer_size) return silent_failure;
  const script_value list = create_array(c.ctx);
  if (value_is_exception(list)) return list;
  (void)set_property_index(c.ctx, list, 0, string_from_utf8(c.ctx, text, folder_end - 1));
  (void)set_property_index(c.ctx, list, 1, string_from_utf8(c.ctx, text + folder_end, length - folder_end));
  return list;
}

script_value fs_match(xcontext& c, script_value, int argc, script_value* argv) {
  if (argc < 2) return silent_failure;
  size_t text_length = 0, pattern_length = 0;
  const char* text = value_to_cstring(c.ctx, &text_length, argv[0]);
  if (!text) return value_exception;
  const char* pattern = value_to_cstring(c.ctx, &pattern_length, argv[1]);
  if (!pattern) {
    release_cstring(c.ctx, text);
    return value_exception;
  }
  // Any result of zero or more counts as a match; the script sees only true or false.
  const bool matched = tool::match(tool::chars(text, int32_t(text_length)),
                                   tool::chars(pattern, int32_t(pattern_length))) >= 0;
  release_cstring(c.ctx, text);
  release_cstring(c.ctx, pattern);
  return value_from_bool(matched);
}

// ---- File ----

script_value file_read(xcontext& c, script_value this_value, int argc, script_value* argv, int magic) {
  file_record* f = file_of(c.ctx, this_value);
  if (!f) return value_exception;
  int64_t length = default_read_length;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_array_index64(c.ctx, &length, argv[0]) < 0) return value_exception;
  // A negative position makes libuv read at the file's current position and advance it; zero or
  // more reads at that offset.
  int64_t position = -1;
  if (!value_is_undefined(arg(argc, argv, 1)) && to_int64(c.ctx, &position, argv[1]) < 0) return value_exception;
  if (length > max_array_buffer_length) return raise_range_error(c.ctx, "invalid array buffer length");
  // At least one byte is requested, so a read of length 0 does not depend on what the allocator
  // does with a zero size.
  auto* block = static_cast<uint8_t*>(rt_alloc(c.ctx->rt, size_t(std::max<int64_t>(length, 1))));
  if (!block) return raise_out_of_memory(c.ctx);
  // This descriptor is a local, which is enough for the asynchronous form too: libuv copies the
  // descriptor, while the block it points to must stay.
  uv_buf_t b = uv_buf_init(reinterpret_cast<char*>(block), unsigned(length));
  if (magic) {
    uv_fs_t req;
    const int n = uv_fs_read(nullptr, &req, f->fd, &b, 1, position, nullptr);
    uv_fs_req_cleanup(&req);
    if (n < 0) {
      rt_free(c.ctx->rt, block);
      return throw_errno(c.ctx, n);
    }
    return array_buffer_take(c.ctx, block, size_t(n));
  }
  script_value promise;
  fs_request* r = new_request(c.ctx, this_value, promise);
  if (!r) {
    rt_free(c.ctx->rt, block);
    return value_exception;
  }
  // From here the request owns the block, and free_request releases it if the start or the read
  // fails.
  r->read_buffer = block;
  return started(c.ctx, r, promise, uv_fs_read(current_uv_loop(), &r->req, f->fd, &b, 1, position, fs_complete));
}

// Accepts what bytes_from_js can turn into bytes and answers the number written, which may be
// smaller than the number given. As in file_read, a negative position means the current one.
script_value file_write(xcontext& c, script_value this_value, int argc, script_value* argv, int magic) {
  file_record* f = file_of(c.ctx, this_value);
  if (!f) return value_exception;
  byte_view bytes;
  if (!bytes_from_js(c.ctx, arg(argc, argv, 0), true, bytes)) return value_exception;
  int64_t position = -1;
  if (!value_is_undefined(arg(argc, argv, 1)) && to_int64(c.ctx, &position, argv[1]) < 0) {
    release_bytes(c.ctx, bytes);
    return value_exception;
  }
  // The request writes its own copy: the script may change its buffer now.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(bytes.size, 1)]);
  std::memcpy(copy.get(), bytes.data, bytes.size);
  uv_buf_t b = uv_buf_init(reinterpret_cast<char*>(copy.get()), unsigned(bytes.size));
  release_bytes(c.ctx, bytes);
  if (magic) {
    uv_fs_t req;
    const int n = uv_fs_write(nullptr, &req, f->fd, &b, 1, position, nullptr);
    uv_fs_req_cleanup(&req);
    return n < 0 ? throw_errno(c.ctx, n) : value_from_int32(n);
  }
  script_value promise;
  fs_request* r = new_request(c.ctx, this_value, promise);
  if (!r) return value_exception;
  // Moving the pointer does not move the block, so the address already stored in b stays valid
  // until the request is freed.
  r->data = std::move(copy);
  return started(c.ctx, r, promise, uv_fs_write(current_uv_loop(), &r->req, f->fd, &b, 1, position, fs_complete));
}

script_value file_close(xcontext& c, script_value this_value, int, script_value*, int magic) {
  file_record* f = file_of(c.ctx, this_value);
  if (!f) return value_exception;
  if (magic) {
    uv_fs_t req;
    const int status = uv_fs_close(nullptr, &req, f->fd, nullptr);
    uv_fs_req_cleanup(&req);
    // The record is changed only after a successful close. The promise form leaves the same
    // changes to fs_complete.
    if (status < 0) return throw_errno(c.ctx, status);
    f->fd = -1;
    release_value(c.ctx, f->path);
    f->path = value_undefined;
    return value_undefined;
  }
  script_value promise;
  fs_request* r = new_request(c.ctx, this_value, promise);
  if (!r) return value_exception;
  return started(c.ctx, r, promise, uv_fs_close(current_uv_loop(), &r->req, f->fd, fs_complete));
}

script_value file_fileno(xcontext& c, script_value this_value, int, script_value*) {
  file_record* f = file_of(c.ctx, this_value);
  // Answers -1 once the File is closed.
  return f ? value_from_int32(f->fd) : value_exception;
}

script_value file_stat(xcontext& c, script_value this_value, int, script_value*) {
  file_record* f = file_of(c.ctx, this_value);
  if (!f) return value_exception;
  // Passing the File as owner keeps the record and its descriptor from being finalized while the
  // request runs. The synchronous answer is unused because sync is false.
  return fs_call(c.ctx, false, value_undefined, this_value, [&](uv_loop_t* loop, uv_fs_t* req, uv_fs_cb cb) {
    return uv_fs_fstat(loop, req, f->fd, cb);
  });
}

script_value file_path(xcontext& c, script_value this_value) {
  file_record* f = file_of(c.ctx, this_value);
  return f ? retain_value(f->path) : value_exception;
}

// ---- Directory ----

script_value dir_next(xcontext& c, script_value this_value, int, script_value*) {
  dir_record* d = dir_of(c.ctx, this_value);
  if (!d) return value_exception;
  // Tested before the handle, so a folder read to its end keeps answering undefined even after it
  // has been closed.
  if (d->done) return value_undefined;
  // One request at a time: the entry slot and the handle are shared.
  if (d->busy || !d->dir) return throw_errno(c.ctx, d->dir ? UV_EBUSY : UV_EBADF);
  script_value promise;
  fs_request* r = new_request(c.ctx, this_value, promise);
  if (!r) return value_exception;
  d->dir->dirents = &d->entry;
  d->dir->nentries = 1;
  const int status = uv_fs_readdir(current_uv_loop(), &r->req, d->dir, fs_complete);
  // Set only when the request has started, because only then does fs_complete run to clear it. The
  // callback comes from the loop, so it cannot run before this line.
  if (status >= 0) d->busy = true;
  return started(c.ctx, r, promise, status);
}

script_value dir_close(xcontext& c, script_value this_value, int, script_value*) {
  dir_record* d = dir_of(c.ctx, this_value);
  if (!d) return value_exception;
  if (d->busy || !d->dir) return throw_errno(c.ctx, d->dir ? UV_EBUSY : UV_EBADF);
  script_value promise;
  fs_request* r = new_request(c.ctx, this_value, promise);
  if (!r) return value_exception;
  const int status = uv_fs_closedir(current_uv_loop(), &r->req, d->dir, fs_complete);
  // Blocks dir_next and a second close while the pool frees the handle; d->dir is still set until
  // fs_complete clears it.
  if (status >= 0) d->busy = true;
  return started(c.ctx, r, promise, status);
}

script_value dir_path(xcontext& c, script_value this_value) {
  dir_record* d = dir_of(c.ctx, this_value);
  return d ? retain_value(d->path) : value_exception;
}

// The Directory is its own iterator, so all loops over one object share a single position.
script_value dir_iterator(xcontext& c, script_value this_value, int, script_value*) {
  if (!dir_of(c.ctx, this_value)) return value_exception;
  return retain_value(this_value);
}

// ---- WatchFS ----

script_value watch_close(xcontext& c, script_value this_value, int, script_value*) {
  auto* r = static_cast<watch_record*>(get_opaque_checked(c.ctx, this_value, watch_class_id));
  if (!r) return value_exception;
  // Detached before stopping, so the finalizer finds no record and does not close the handle
  // twice. Later calls on the object then fail the check above.
  set_opaque(this_value, nullptr);
  watch_stop(c.ctx->rt, r);
  return value_undefined;
}

script_value watch_path(xcontext& c, script_value this_value) {
  auto* r = static_cast<watch_record*>(get_opaque_checked(c.ctx, this_value, watch_class_id));
  if (!r) return value_exception;
  char buffer[1024];
  size_t size = sizeof buffer;
  // The size goes in as the capacity and comes out as the path's length without a terminator, so
  // the text is built from both. A longer path gives an error instead of being cut.
  const int status = uv_fs_event_getpath(&r->handle, buffer, &size);
  if (status < 0) return throw_errno(c.ctx, status);
  return string_from_utf8(c.ctx, buffer, size);
}

// ---- lists ----

template <binding_body_magic F>
constexpr auto m = native_entry_magic<F>;

// The last number is the magic handed to the function: 0 for the promise form and 1 for the
// synchronous one, which has both a "$" name and a "Sync" name.
const function_list_entry file_members[] = {
    list_entry_function_magic("read", m<file_read>, 2, 0),
    list_entry_function_magic("$read", m<file_read>, 2, 1),
    list_entry_function_magic("readSync", m<file_read>, 2, 1),
    list_entry_function_magic("write", m<file_write>, 2, 0),
    list_entry_function_magic("$write", m<file_write>, 2, 1),
    list_entry_function_magic("writeSync", m<file_write>, 2, 1),
    list_entry_function_magic("close", m<file_close>, 0, 0),
    list_entry_function_magic("$close", m<file_close>, 0, 1),
    list_entry_function_magic("closeSync", m<file_close>, 0, 1),
    list_entry_function("fileno", native_entry<file_fileno>, 0),
    list_entry_function("stat", native_entry<file_stat>, 0),
    list_entry_getset("path", getter_entry<file_path>, nullptr),
    list_entry_string("[Symbol.toStringTag]", "File", 1),
};

const function_list_entry dir_members[] = {
    list_entry_function("next", native_entry<dir_next>, 0),
    list_entry_function("close", native_entry<dir_close>, 0),
    list_entry_getset("path", getter_entry<dir_path>, nullptr),
    list_entry_string("[Symbol.toStringTag]", "Dir", 1),
    list_entry_function("[Symbol.asyncIterator]", native_entry<dir_iterator>, 0),
};

const function_list_entry watch_members[] = {
    list_entry_function("close", native_entry<watch_close>, 0),
    list_entry_getset("path", getter_entry<watch_path>, nullptr),
    list_entry_string("[Symbol.toStringTag]", "WatchFS", 1),
};

// The "sync" object of the module: the synchronous functions under plain names. Each magic here
// must select the synchronous branch of its function, such as 3 for copyfile, which is the copy
// bit plus the sync bit.
const function_list_entry sync_members[] = {
    list_entry_function_magic("open", m<fs_open>, 3, 1),
    list_entry_function_magic("stat", m<fs_stat_sync>, 1, op_stat),
    list_entry_function_magic("lstat", m<fs_stat_sync>, 1, op_lstat),
    list_entry_function_magic("rmdir", m<fs_path_op>, 1, op_rmdir | sync_flag),
    list_entry_function_magic("unlink", m<fs_path_op>, 1, op_unlink | sync_flag),
    list_entry_function_magic("chmod", m<fs_chmod>, 2, 1),
    list_entry_function_magic("rename", m<fs_two_paths>, 2, 1),
    list_entry_function_magic("mkdir", m<fs_mkdir>, 2, 1),
    list_entry_function("readdir", native_entry<fs_readdir_sync>, 1),
    list_entry_function("readfile", native_entry<fs_read_file_sync>, 1),
    list_entry_function("readFile", native_entry<fs_read_file_sync>, 1),
    list_entry_function_magic("copyfile", m<fs_two_paths>, 3, 3),
    list_entry_function_magic("copyFile", m<fs_two_paths>, 3, 3),
    list_entry_function("splitpath", native_entry<fs_splitpath>, 1),
    list_entry_function("match", native_entry<fs_match>, 2),
};

// The constants are fixed numbers, so the copy flags must stay within the mask in fs_two_paths.
// Operations with a synchronous twin are listed once per name with the matching magic.
const function_list_entry fs_members[] = {
    list_entry_int32("UV_DIRENT_UNKNOWN", 0, 1),
    list_entry_int32("UV_DIRENT_FILE", 1, 1),
    list_entry_int32("UV_DIRENT_DIR", 2, 1),
    list_entry_int32("UV_DIRENT_LINK", 3, 1),
    list_entry_int32("UV_DIRENT_FIFO", 4, 1),
    list_entry_int32("UV_DIRENT_SOCKET", 5, 1),
    list_entry_int32("UV_DIRENT_CHAR", 6, 1),
    list_entry_int32("UV_DIRENT_BLOCK", 7, 1),
    list_entry_int32("UV_FS_COPYFILE_EXCL", 1, 1),
    list_entry_int32("UV_FS_COPYFILE_FICLONE", 2, 1),
    list_entry_int32("UV_FS_COPYFILE_FICLONE_FORCE", 4, 1),
    list_entry_int32("S_IFMT", 0xF000, 1),
    list_entry_int32("S_IFIFO", 0x1000, 1),
    list_entry_int32("S_IFCHR", 0x2000, 1),
    list_entry_int32("S_IFDIR", 0x4000, 1),
    list_entry_int32("S_IFBLK", 0, 1),
    list_entry_int32("S_IFREG", 0x8000, 1),
    list_entry_int32("S_IFSOCK", 0, 1),
    list_entry_int32("S_IFLNK", 0xA000, 1),
    list_entry_function_magic("open", m<fs_open>, 3, 0),
    list_entry_function_magic("$open", m<fs_open>, 3, 1),
    list_entry_function_magic("openSync", m<fs_open>, 3, 1),
    list_entry_function_magic("stat", m<fs_path_op>, 1, op_stat),
    list_entry_function_magic("lstat", m<fs_path_op>, 1, op_lstat),
    list_entry_function_magic("$stat", m<fs_stat_sync>, 1, op_stat),
    list_entry_function_magic("statSync", m<fs_stat_sync>, 1, op_stat),
    list_entry_function_magic("$lstat", m<fs_stat_sync>, 1, op_lstat),
    list_entry_function_magic("lstatSync", m<fs_stat_sync>, 1, op_lstat),
    list_entry_function_magic("realpath", m<fs_path_op>, 1, op_realpath),
    list_entry_function_magic("unlink", m<fs_path_op>, 1, op_unlink),
    list_entry_function_magic("$unlink", m<fs_path_op>, 1, op_unlink | sync_flag),
    list_entry_function_magic("unlinkSync", m<fs_path_op>, 1, op_unlink | sync_flag),
    list_entry_function_magic("rename", m<fs_two_paths>, 2, 0),
    list_entry_function_magic("mkdtemp", m<fs_make_temp>, 1, 0),
    list_entry_function_magic("mkstemp", m<fs_make_temp>, 1, 1),
    list_entry_function_magic("rmdir", m<fs_path_op>, 1, op_rmdir),
    list_entry_function_magic("$rmdir", m<fs_path_op>, 1, op_rmdir | sync_flag),
    list_entry_function_magic("rmdirSync", m<fs_path_op>, 1, op_rmdir | sync_flag),
    list_entry_function_magic("chmod", m<fs_chmod>, 2, 0),
    list_entry_function_magic("$chmod", m<fs_chmod>, 2, 1),
    list_entry_function_magic("chmodSync", m<fs_chmod>, 2, 1),
    list_entry_function_magic("mkdir", m<fs_mkdir>, 2, 0),
    list_entry_function_magic("$mkdir", m<fs_mkdir>, 2, 1),
    list_entry_function_magic("mkdirSync", m<fs_mkdir>, 2, 1),
    list_entry_function_magic("copyfile", m<fs_two_paths>, 3, 2),
    list_entry_function_magic("copyFile", m<fs_two_paths>, 3, 2),
    list_entry_function_magic("$copyfile", m<fs_two_paths>, 3, 3),
    list_entry_function_magic("copyfileSync", m<fs_two_paths>, 3, 3),
    list_entry_function_magic("readdir", m<fs_path_op>, 1, op_readdir),
    list_entry_function("$readdir", native_entry<fs_readdir_sync>, 1),
    list_entry_function("readdirSync", native_entry<fs_readdir_sync>, 1),
    list_entry_function("readFile", native_entry<fs_read_file>, 1),
    list_entry_function("readfile", native_entry<fs_read_file>, 1),
    list_entry_function("$readFile", native_entry<fs_read_file_sync>, 1),
    list_entry_function("$readfile", native_entry<fs_read_file_sync>, 1),
    list_entry_function("readFileSync", native_entry<fs_read_file_sync>, 1),
    list_entry_function("watch", native_entry<fs_watch>, 1),
    list_entry_function("splitpath", native_entry<fs_splitpath>, 1),
    list_entry_function("match", native_entry<fs_match>, 2),
    list_entry_object("sync", sync_members, int(std::size(sync_members)), 3),
};

}  // namespace

int init_fs(JSContext* ctx, JSModuleDef* module) {
  // The chain stops at the first class that cannot be set up. The classes come before the export
  // because the functions create objects with these ids.
  if (set_up_class(ctx, &file_class_id, "File", file_finalizer, nullptr, file_members,
                   int(std::size(file_members))) < 0 ||
      set_up_class(ctx, &dir_class_id, "Directory", dir_finalizer, nullptr, dir_members,
                   int(std::size(dir_members))) < 0 ||
      set_up_class(ctx, &watch_class_id, "WatchFS", watch_finalizer, watch_mark, watch_members,
                   int(std::size(watch_members))) < 0)
    return -1;
  const script_value fs = create_plain_object(ctx);
  if (value_is_exception(fs)) return -1;
  define_function_list(ctx, fs, fs_members, int(std::size(fs_members)));
  return assign_module_export(ctx, module, "fs", fs);
}

}  // namespace vjs::sys
