// TCP, TTY and Pipe of "@sys": libuv streams with one pending read and one
// pending accept each, writes that try the direct path first, and pipes
// that live as Unix-domain sockets in a folder private to the user.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/uv/pipe_names.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

namespace {

// These ids stay 0 until set_up_class fills them in, so code that needs an id reads the variable
// when it runs rather than copying it into a table.
uint32_t tcp_class_id = 0;
uint32_t tty_class_id = 0;
uint32_t pipe_class_id = 0;

// Used by stream_read when the script gives no size: a plain read() offers libuv one 64 KiB block
// and resolves with as many bytes as arrived, say 10.
constexpr int64_t default_read_size = 65536;

// Freed by the later of the close callback and the finalizer.
struct stream_record {
  JSContext* ctx;
  // Set once libuv has no more use for the memory: by stream_closed, or by hand when the handle's
  // init failed and there is nothing to close.
  bool closed;
  // Set when the script object is gone. Whichever of closed and finalized comes second frees the
  // record.
  bool finalized;
  // Lets accept_now create the client as the same class as the listening server.
  uint32_t class_id;
  // The libuv types share their leading handle fields, so one record can be initialized as tcp,
  // tty or pipe and then used through handle or stream by the shared functions.
  union {
    uv_handle_t handle;
    uv_stream_t stream;
    uv_tcp_t tcp;
    uv_tty_t tty;
    uv_pipe_t pipe;
  } h;
  // Set by stream_read before it starts reading, because read_alloc runs later from the loop and
  // has no other way to learn the size.
  size_t read_size;
  promise_record read;
  promise_record accept;
  bool connection_waiting;  // libuv holds an accepted connection for us
  // The object itself while a read or an accept is pending, so that the
  // promise settles although nothing else keeps the object; not marked.
  script_value hold_read;
  // Like hold_read, this is a reference from the object to itself. It must be dropped whenever the
  // accept settles, or the object could not be released.
  script_value hold_accept;
};

// The slot is cleared before the release because this may be the last reference: the finalizer
// then runs inside release_value and can free the record that contains the slot.
void drop_hold(JSContext* ctx, script_value& slot) {
  const script_value held = slot;
  slot = value_undefined;
  release_value(ctx, held);
}

// Dropping the hold may finalize the object and free r, so a caller without its own reference to
// the object must not touch r afterwards. That is why the libuv callbacks make this their last
// step. Callers hand v over and don't release it.
void settle_read(stream_record* r, bool reject, script_value v) {
  promise_settle(r->ctx, r->read, reject, v);
  drop_hold(r->ctx, r->hold_read);
}

// The counterpart of settle_read for the accept promise, with the same rule: r may be gone on
// return.
void settle_accept(stream_record* r, bool reject, script_value v) {
  promise_settle(r->ctx, r->accept, reject, v);
  drop_hold(r->ctx, r->hold_accept);
}

// One queued write. It owns a copy of the bytes, which libuv reads until write_done runs, and does
// not refer to the stream's record, so write_done works even if the object has been finalized
// meanwhile.
struct write_request {
  uv_write_t req;
  JSContext* ctx;
  promise_record promise;
  std::unique_ptr<uint8_t[]> data;
};

// One pending connect or shutdown. Both libuv types begin with the common request fields, so
// request_done can find this struct through the data pointer of either.
struct connect_request {
  union {
    uv_connect_t connect;
    uv_shutdown_t shutdown;
  } req;
  JSContext* ctx;
  promise_record promise;
};

// On null the callers return value_exception without raising anything themselves, so they count on
// get_opaque_checked to have raised the error for an object of another class.
stream_record* stream_of(JSContext* ctx, script_value v, uint32_t class_id) {
  return static_cast<stream_record*>(get_opaque_checked(ctx, v, class_id));
}

// The shared members take the class of their prototype as magic.
enum stream_kind { kind_tcp, kind_tty, kind_pipe };

// The member tables carry a kind instead of a class id because the ids are known only at run time.
// A kind other than kind_tcp or kind_tty selects the pipe class.
stream_record* kind_of(JSContext* ctx, script_value v, int kind) {
  const uint32_t id = kind == kind_tcp ? tcp_class_id : kind == kind_tty ? tty_class_id : pipe_class_id;
  return stream_of(ctx, v, id);
}

// libuv is done with the handle's memory here, not when uv_close returns. If the object is still
// alive, the record stays so that its methods can still look at it, and the finalizer frees it
// later.
void stream_closed(uv_handle_t* h) {
  auto* r = static_cast<stream_record*>(h->data);
  r->closed = true;
  if (r->finalized) std::free(r);
}

// Calling uv_close twice on one handle is an error in libuv. The check lets both stream_close and
// the finalizer come here, in either order of script close and garbage collection.
void close_handle(stream_record* r) {
  if (!uv_is_closing(&r->h.handle)) uv_close(&r->h.handle, stream_closed);
}

void stream_finalizer(JSRuntime* rt, script_value object) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  auto* r = static_cast<stream_record*>(opaque);
  // An object whose record could not be allocated has no opaque pointer yet and is released by
  // new_stream_object in that state.
  if (!r) return;
  promise_free(rt, r->read);
  promise_free(rt, r->accept);
  r->finalized = true;
  // With the handle still open or closing, the record must outlive the object. finalized is
  // already set, so stream_closed frees it when the loop runs the callback; if close() was called
  // before, close_handle does nothing and that earlier callback does the job.
  if (r->closed) std::free(r);
  else close_handle(r);
}

// Reports the promises to the collector but leaves out hold_read and hold_accept. If those were
// visited, the object's reference to itself would look like a cycle with no outside owner, and a
// pending read could be collected.
void stream_mark(JSRuntime* rt, script_value object, mark_func mark) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  if (auto* r = static_cast<stream_record*>(opaque)) {
    promise_mark(rt, r->read, mark);
    promise_mark(rt, r->accept, mark);
  }
}

// A zeroed record with its object; the handle is for the caller to init.
script_value new_stream_object(JSContext* ctx, uint32_t class_id, script_value new_target, stream_record** out) {
  // An undefined new_target means the object is made from C++, as in accept_now and
  // create_pipe_object. Otherwise the prototype comes from the script's constructor, which makes
  // subclasses work.
  const script_value o = value_is_undefined(new_target) ? create_object_of_class(ctx, class_id)
                                                        : create_from_constructor(ctx, new_target, class_id);
  if (value_is_exception(o)) return o;
  auto* r = static_cast<stream_record*>(std::calloc(1, sizeof(stream_record)));
  if (!r) {
    release_value(ctx, o);
    return raise_out_of_memory(ctx);
  }
  r->ctx = ctx;
  r->class_id = class_id;
  // The record comes from calloc, so no constructor has run for these members; they get their
  // empty state explicitly.
  r->read = promise_record();
  r->accept = promise_record();
  r->hold_read = value_undefined;
  r->hold_accept = value_undefined;
  // libuv's init functions leave data alone, so it can be set before the caller initializes the
  // handle. The callbacks find the record through it.
  r->h.handle.data = r;
  *out = r;
  // The record is not attached yet. The caller must call set_opaque after a successful init or go
  // through init_failed; releasing the object without either would leak the record.
  return o;
}

// After a failed handle init: the object goes without a handle to close.
script_value init_failed(JSContext* ctx, script_value o, stream_record* r, const char* what) {
  // With closed set, the finalizer triggered by the release below frees the record directly
  // instead of passing an uninitialized handle to uv_close. The record has to be attached first,
  // or the finalizer would not find it.
  r->closed = true;
  set_opaque(o, r);
  release_value(ctx, o);
  return raise_internal_error(ctx, "couldn't initialize %s handle", what);
}

// ---- constructors ----

script_value tcp_construct(xcontext& c, script_value new_target, int argc, script_value* argv) {
  // A missing family stays 0 and goes through native_family like a number given by the script.
  int32_t family = 0;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_int32(c.ctx, &family, argv[0]) < 0) return value_exception;
  stream_record* r = nullptr;
  const script_value o = new_stream_object(c.ctx, tcp_class_id, new_target, &r);
  if (value_is_exception(o)) return o;
  const int native = native_family(family);
  // The negative check comes first, so a family that native_family rejects does not reach libuv as
  // a huge unsigned value. Both failures end in the same error.
  if (native < 0 || uv_tcp_init_ex(current_uv_loop(), &r->h.tcp, unsigned(native)) < 0)
    return init_failed(c.ctx, o, r, "TCP");
  set_opaque(o, r);
  return o;
}

script_value tty_construct(xcontext& c, script_value new_target, int argc, script_value* argv) {
  // There is no default for the descriptor: a missing argument is undefined, which converts to 0,
  // the standard input.
  int32_t fd = 0;
  if (to_int32(c.ctx, &fd, arg(argc, argv, 0)) < 0) return value_exception;
  const int readable = to_boolean(c.ctx, arg(argc, argv, 1));
  stream_record* r = nullptr;
  const script_value o = new_stream_object(c.ctx, tty_class_id, new_target, &r);
  if (value_is_exception(o)) return o;
  if (uv_tty_init(current_uv_loop(), &r->h.tty, fd, readable) < 0) return init_failed(c.ctx, o, r, "TTY");
  set_opaque(o, r);
  return o;
}

script_value pipe_construct(xcontext& c, script_value new_target, int, script_value*) {
  stream_record* r = nullptr;
  const script_value o = new_stream_object(c.ctx, pipe_class_id, new_target, &r);
  if (value_is_exception(o)) return o;
  // The final 0 turns off libuv's IPC mode, so the pipe carries bytes and not handles. The other
  // two places that init a pipe do the same.
  if (uv_pipe_init(current_uv_loop(), &r->h.pipe, 0) < 0) return init_failed(c.ctx, o, r, "Pipe");
  set_opaque(o, r);
  return o;
}

// ---- reading ----

void read_alloc(uv_handle_t* h, size_t, uv_buf_t* buf) {
  auto* r = static_cast<stream_record*>(h->data);
  // The block comes from the runtime's allocator because read_done hands it to an ArrayBuffer
  // without copying. At least 1 byte is requested even for read(0), but the buffer length stays 0,
  // which libuv reports to read_done as UV_ENOBUFS. A failed allocation also gives length 0 and
  // ends the same way.
  auto* block = static_cast<char*>(rt_alloc(r->ctx->rt, std::max<size_t>(r->read_size, 1)));
  *buf = uv_buf_init(block, block ? unsigned(r->read_size) : 0);
}

void read_done(uv_stream_t* s, ssize_t n, const uv_buf_t* buf) {
  auto* r = static_cast<stream_record*>(s->data);
  JSContext* ctx = r->ctx;
  // Reading must go on here: stopping would leave the promise pending with no callback left to
  // settle it. The block still has to be freed, since read_alloc supplies a new one next time.
  if (n == 0) {
    // Nothing this time (EAGAIN): wait for the next callback.
    if (buf->base) rt_free(ctx->rt, buf->base);
    return;
  }
  // One read() takes one chunk. Stopping leaves further data in the kernel until the script reads
  // again, so a slow reader holds back the sender.
  uv_read_stop(s);
  // With no promise waiting there is nobody to give the bytes to, and the block is just freed.
  if (!r->read.is_pending()) {
    if (buf->base) rt_free(ctx->rt, buf->base);
    return;
  }
  if (n < 0) {
    if (buf->base) rt_free(ctx->rt, buf->base);
    // End of stream is not an error: the promise resolves with undefined, the same result
    // stream_close gives a pending read. Other negative codes reject.
    if (n == UV_EOF) settle_read(r, false, value_undefined);
    else settle_read(r, true, errno_error(ctx, int(n)));
    return;
  }
  // The buffer takes over the block, and its length is what arrived rather than what was asked
  // for: 10 bytes read into a 65536-byte block give a length of 10.
  const script_value b = array_buffer_take(ctx, reinterpret_cast<uint8_t*>(buf->base), size_t(n));
  if (value_is_exception(b)) settle_read(r, true, take_exception(ctx));
  else settle_read(r, false, b);
}

script_value stream_read(xcontext& c, script_value this_value, int argc, script_value* argv, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  // There is one promise slot per stream, so a second read() before the first settles throws EBUSY
  // instead of overwriting it.
  if (r->read.is_pending()) return throw_errno(c.ctx, UV_EBUSY);
  int64_t size = default_read_size;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_array_index64(c.ctx, &size, argv[0]) < 0) return value_exception;
  if (size > max_array_buffer_length) return raise_range_error(c.ctx, "invalid array buffer length");
  r->read_size = size_t(size);
  // Starting before the promise exists lets an error be thrown with nothing to undo. read_done
  // cannot run in between, because libuv calls it from the loop and not from uv_read_start.
  const int status = uv_read_start(&r->h.stream, read_alloc, read_done);
  if (status < 0) return throw_errno(c.ctx, status);
  const script_value p = promise_init(c.ctx, r->read);
  // Without a promise there must be no active reading, so the start is undone. On success the
  // object holds itself until settle_read.
  if (value_is_exception(p)) uv_read_stop(&r->h.stream);
  else r->hold_read = retain_value(this_value);
  return p;
}

// ---- writing ----

void write_done(uv_write_t* req, int status) {
  auto* w = static_cast<write_request*>(req->data);
  JSContext* ctx = w->ctx;
  settle_status(ctx, w->promise, status);
  delete w;
  release_context(ctx);
}

script_value stream_write(xcontext& c, script_value this_value, int argc, script_value* argv, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  byte_view bytes;
  if (!bytes_from_js(c.ctx, arg(argc, argv, 0), true, bytes)) return value_exception;
  uv_buf_t b = uv_buf_init(const_cast<char*>(reinterpret_cast<const char*>(bytes.data)), unsigned(bytes.size));
  // The direct write first: it often takes everything, with no copy.
  const int sent = bytes.size ? uv_try_write(&r->h.stream, &b, 1) : 0;
  if (sent >= 0 && size_t(sent) == bytes.size) {
    release_bytes(c.ctx, bytes);
    return promise_resolved(c.ctx, value_undefined);
  }
  // A negative result means nothing was sent, so the whole input is queued, and a real error shows
  // up again through uv_write. After a partial write only the rest goes: with 100 bytes and sent
  // at 60, skip is 60 and 40 bytes are copied.
  const size_t skip = sent > 0 ? size_t(sent) : 0;
  auto* w = new write_request();
  w->req.data = w;
  // The copy is needed because the view is released below and the script may change its buffer
  // before libuv gets to write it.
  w->data.reset(new uint8_t[bytes.size - skip]);
  std::memcpy(w->data.get(), bytes.data + skip, bytes.size - skip);
  b = uv_buf_init(reinterpret_cast<char*>(w->data.get()), unsigned(bytes.size - skip));
  release_bytes(c.ctx, bytes);
  const script_value p = promise_init(c.ctx, w->promise);
  if (value_is_exception(p)) {
    delete w;
    return p;
  }
  const int status = uv_write(&w->req, &r->h.stream, &b, 1, write_done);
  // When uv_write itself refuses, write_done will not be called, so the promise and the request
  // are cleaned up here. The context has not been retained yet and needs no release.
  if (status < 0) {
    release_value(c.ctx, p);
    promise_free(c.ctx->rt, w->promise);
    delete w;
    return throw_errno(c.ctx, status);
  }
  // Taking the reference after uv_write is early enough, since libuv defers write_done to the
  // loop. It keeps the context alive until that callback.
  w->ctx = retain_context(c.ctx);
  return p;
}

// ---- closing ----

script_value stream_close(xcontext& c, script_value this_value, int, script_value*, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  // Pending promises resolve with undefined rather than reject. They are settled here because
  // closing the handle stops read and connection callbacks, so nothing else would settle them. The
  // caller's reference to this_value keeps r valid after the holds are dropped.
  if (r->read.is_pending()) settle_read(r, false, value_undefined);
  if (r->accept.is_pending()) settle_accept(r, false, value_undefined);
  if (!r->closed) close_handle(r);
  return value_undefined;
}

script_value stream_fileno(xcontext& c, script_value this_value, int, script_value*, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  // The descriptor still belongs to libuv. A handle that has none yet, or is closing, gives
  // UV_EBADF, which is thrown.
  uv_os_fd_t fd = -1;
  const int status = uv_fileno(&r->h.handle, &fd);
  return status < 0 ? throw_errno(c.ctx, status) : value_from_int32(fd);
}

// ---- connections ----

void request_done(uv_req_t* req, int status) {
  auto* q = static_cast<connect_request*>(req->data);
  JSContext* ctx = q->ctx;
  settle_status(ctx, q->promise, status);
  delete q;
  release_context(ctx);
}

void connect_done(uv_connect_t* req, int status) { request_done(reinterpret_cast<uv_req_t*>(req), status); }
void shutdown_done(uv_shutdown_t* req, int status) { request_done(reinterpret_cast<uv_req_t*>(req), status); }

// Returns the request with its promise set and a context reference taken, both of which are undone
// by exactly one of request_done and refused. On null the exception is raised and nothing is left
// to clean up.
connect_request* new_connect_request(JSContext* ctx, script_value& promise) {
  auto* q = new connect_request();
  q->req.connect.data = q;
  promise = promise_init(ctx, q->promise);
  if (value_is_exception(promise)) {
    delete q;
    return nullptr;
  }
  q->ctx = retain_context(ctx);
  return q;
}

// For a libuv call that failed at once, so that its callback will not come: undoes
// new_connect_request and throws the status instead of returning a promise.
script_value refused(JSContext* ctx, connect_request* q, script_value promise, int status) {
  release_value(ctx, promise);
  promise_free(ctx->rt, q->promise);
  delete q;
  release_context(ctx);
  return throw_errno(ctx, status);
}

script_value tcp_shutdown(xcontext& c, script_value this_value, int, script_value*) {
  stream_record* r = stream_of(c.ctx, this_value, tcp_class_id);
  if (!r) return value_exception;
  script_value p;
  connect_request* q = new_connect_request(c.ctx, p);
  if (!q) return value_exception;
  // Names the same pointer through the union member that libuv will use.
  q->req.shutdown.data = q;
  // libuv lets queued writes finish before it shuts down the sending side, so shutdown() can
  // follow write() without waiting for it.
  const int status = uv_shutdown(&q->req.shutdown, &r->h.stream, shutdown_done);
  return status < 0 ? refused(c.ctx, q, p, status) : p;
}

// Takes the waiting connection into a new object and settles the accept.
void accept_now(stream_record* server) {
  JSContext* ctx = server->ctx;
  server->connection_waiting = false;
  stream_record* client = nullptr;
  const bool is_pipe = server->class_id == pipe_class_id;
  // A TTY cannot get here, since its member table has neither listen nor accept.
  VJS_SYS_ASSERT(is_pipe || server->class_id == tcp_class_id);
  const script_value o = new_stream_object(ctx, server->class_id, value_undefined, &client);
  if (value_is_exception(o)) {
    settle_accept(server, true, take_exception(ctx));
    return;
  }
  // The client must be on the server's own loop, which uv_accept requires.
  int status = is_pipe ? uv_pipe_init(server->h.handle.loop, &client->h.pipe, 0)
                       : uv_tcp_init(server->h.handle.loop, &client->h.tcp);
  if (status < 0) {
    // The same steps as in init_failed, but the error goes to the promise.
    client->closed = true;
    set_opaque(o, client);
    release_value(ctx, o);
    settle_accept(server, true, errno_error(ctx, status));
    return;
  }
  set_opaque(o, client);
  status = uv_accept(&server->h.stream, &client->h.stream);
  if (status < 0) {
    // The client's handle is initialized by now, so this release leads to a normal close through
    // the finalizer.
    release_value(ctx, o);
    settle_accept(server, true, errno_error(ctx, status));
    return;
  }
  settle_accept(server, false, o);
}

void connection_arrived(uv_stream_t* s, int status) {
  auto* r = static_cast<stream_record*>(s->data);
  // An error without a pending accept has no promise to reject, and the callback just returns.
  if (status < 0) {
    if (r->accept.is_pending()) settle_accept(r, true, errno_error(r->ctx, status));
    return;
  }
  // Without a pending accept libuv keeps the connection until the next one.
  r->connection_waiting = true;
  // Example: two clients connect before accept() is called. The first sets connection_waiting and
  // libuv stops taking more; accept() then takes it at once, after which libuv goes on to the
  // second and calls back here.
  if (r->accept.is_pending()) accept_now(r);
}

script_value stream_listen(xcontext& c, script_value this_value, int argc, script_value* argv, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  // The queue length handed to the system when the script gives none.
  int32_t backlog = 511;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_int32(c.ctx, &backlog, argv[0]) < 0) return value_exception;
  const int status = uv_listen(&r->h.stream, backlog, connection_arrived);
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

script_value stream_accept(xcontext& c, script_value this_value, int, script_value*, int kind) {
  stream_record* r = kind_of(c.ctx, this_value, kind);
  if (!r) return value_exception;
  if (r->accept.is_pending()) return throw_errno(c.ctx, UV_EBUSY);
  const script_value p = promise_init(c.ctx, r->accept);
  if (value_is_exception(p)) return p;
  // The hold must be in place before accept_now, which drops it while settling. Set afterwards, it
  // would stay on a finished accept and keep the object alive. The returned promise may therefore
  // be settled already.
  r->hold_accept = retain_value(this_value);
  if (r->connection_waiting) accept_now(r);
  return p;
}

// ---- TCP addresses ----

script_value tcp_name(xcontext& c, script_value this_value, int, script_value*, int peer) {
  stream_record* r = stream_of(c.ctx, this_value, tcp_class_id);
  if (!r) return value_exception;
  // sockaddr_storage has room for IPv4 and IPv6 addresses alike; length tells libuv the space
  // available.
  sockaddr_storage address{};
  int length = sizeof address;
  const int status = peer ? uv_tcp_getpeername(&r->h.tcp, reinterpret_cast<sockaddr*>(&address), &length)
                          : uv_tcp_getsockname(&r->h.tcp, reinterpret_cast<sockaddr*>(&address), &length);
  return status < 0 ? throw_errno(c.ctx, status) : addr_to_js(c.ctx, reinterpret_cast<sockaddr*>(&address));
}

script_value tcp_connect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  stream_record* r = stream_of(c.ctx, this_value, tcp_class_id);
  if (!r) return value_exception;
  sockaddr_storage address;
  // The address is converted before the request is created, so a bad argument leaves nothing to
  // undo.
  if (addr_from_js(c.ctx, arg(argc, argv, 0), &address) < 0) return value_exception;
  script_value p;
  connect_request* q = new_connect_request(c.ctx, p);
  if (!q) return value_exception;
  const int status =
      uv_tcp_connect(&q->req.connect, &r->h.tcp, reinterpret_cast<const sockaddr*>(&address), connect_done);
  return status < 0 ? refused(c.ctx, q, p, status) : p;
}

script_value tcp_bind(xcontext& c, script_value this_value, int argc, script_value* argv) {
  stream_record* r = stream_of(c.ctx, this_value, tcp_class_id);
  if (!r) return value_exception;
  sockaddr_storage address;
  if (addr_from_js(c.ctx, arg(argc, argv, 0), &address) < 0) return value_exception;
  int32_t flags = 0;
  if (!value_is_undefined(arg(argc, argv, 1)) && to_int32(c.ctx, &flags, argv[1]) < 0) return value_exception;
  // Only the lowest bit, exported as IPV6ONLY, gets through: flags of 3 act as 1, and 2 acts as 0.
  const int status = uv_tcp_bind(&r->h.tcp, reinterpret_cast<const sockaddr*>(&address), unsigned(flags) & 1u);
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

// ---- Pipe names ----

// The socket path for a pipe name argument; false with the error raised.
bool pipe_path_from_js(JSContext* ctx, script_value v, std::string& out) {
  size_t length = 0;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) return false;
  // The name is copied with its explicit length, so an embedded zero byte reaches pipe_socket_path
  // instead of cutting the name short. The C string is released before the status is checked,
  // which covers both outcomes.
  const int status = pipe_socket_path(std::string(text, length), out);
  release_cstring(ctx, text);
  if (status < 0) {
    throw_errno(ctx, status);
    return false;
  }
  return true;
}

script_value pipe_bind(xcontext& c, script_value this_value, int argc, script_value* argv) {
  stream_record* r = stream_of(c.ctx, this_value, pipe_class_id);
  if (!r) return value_exception;
  std::string path;
  if (!pipe_path_from_js(c.ctx, arg(argc, argv, 0), path)) return value_exception;
  const int status = uv_pipe_bind(&r->h.pipe, path.c_str());
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

script_value pipe_connect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  stream_record* r = stream_of(c.ctx, this_value, pipe_class_id);
  if (!r) return value_exception;
  std::string path;
  if (!pipe_path_from_js(c.ctx, arg(argc, argv, 0), path)) return value_exception;
  script_value p;
  connect_request* q = new_connect_request(c.ctx, p);
  if (!q) return value_exception;
  // Unlike uv_tcp_connect this returns nothing: failures such as a missing socket arrive in
  // connect_done and settle the promise, so there is no call to refused.
  uv_pipe_connect(&q->req.connect, &r->h.pipe, path.c_str(), connect_done);
  return p;
}

script_value pipe_name(xcontext& c, script_value this_value, int, script_value*, int peer) {
  stream_record* r = stream_of(c.ctx, this_value, pipe_class_id);
  if (!r) return value_exception;
  char buffer[1024];
  // On input the capacity, on output the length of the path. The string is built from that length
  // and not from a terminator; a path that does not fit gives an error.
  size_t size = sizeof buffer;
  const int status = peer ? uv_pipe_getpeername(&r->h.pipe, buffer, &size)
                          : uv_pipe_getsockname(&r->h.pipe, buffer, &size);
  if (status < 0) return throw_errno(c.ctx, status);
  const std::string name = pipe_name_of_path(std::string(buffer, size));
  return string_from_utf8(c.ctx, name.data(), name.size());
}

// ---- TTY ----

script_value tty_set_mode(xcontext& c, script_value this_value, int argc, script_value* argv) {
  stream_record* r = stream_of(c.ctx, this_value, tty_class_id);
  if (!r) return value_exception;
  int32_t mode = 0;
  if (to_int32(c.ctx, &mode, arg(argc, argv, 0)) < 0) return value_exception;
  // The number is passed on as libuv's own mode, so the MODE_ constants in tty_statics must keep
  // libuv's values. A missing argument converts to 0, the normal mode.
  const int status = uv_tty_set_mode(&r->h.tty, uv_tty_mode_t(mode));
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

script_value tty_win_size(xcontext& c, script_value this_value, int, script_value*) {
  stream_record* r = stream_of(c.ctx, this_value, tty_class_id);
  if (!r) return value_exception;
  int width = 0, height = 0;
  const int status = uv_tty_get_winsize(&r->h.tty, &width, &height);
  if (status < 0) return throw_errno(c.ctx, status);
  // A null prototype makes this a bare record with no inherited members.
  const script_value o = create_object_with_proto(c.ctx, value_null, class_object);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  (void)define_property_value_named(c.ctx, o, "width", value_from_int32(width), flags);
  (void)define_property_value_named(c.ctx, o, "height", value_from_int32(height), flags);
  return o;
}

// ---- lists ----

const function_list_entry tcp_members[] = {
    list_entry_function_magic("close", native_entry_magic<stream_close>, 0, kind_tcp),
    list_entry_function_magic("read", native_entry_magic<stream_read>, 1, kind_tcp),
    list_entry_function_magic("write", native_entry_magic<stream_write>, 1, kind_tcp),
    list_entry_function("shutdown", native_entry<tcp_shutdown>, 0),
    list_entry_function_magic("fileno", native_entry_magic<stream_fileno>, 0, kind_tcp),
    list_entry_function_magic("listen", native_entry_magic<stream_listen>, 1, kind_tcp),
    list_entry_function_magic("accept", native_entry_magic<stream_accept>, 0, kind_tcp),
    list_entry_function_magic("getsockname", native_entry_magic<tcp_name>, 0, 0),
    list_entry_function_magic("getpeername", native_entry_magic<tcp_name>, 0, 1),
    list_entry_function("connect", native_entry<tcp_connect>, 1),
    list_entry_function("bind", native_entry<tcp_bind>, 1),
    list_entry_string("[Symbol.toStringTag]", "TCP", 1),
};

const function_list_entry tty_members[] = {
    list_entry_function_magic("close", native_entry_magic<stream_close>, 0, kind_tty),
    list_entry_function_magic("read", native_entry_magic<stream_read>, 1, kind_tty),
    list_entry_function_magic("write", native_entry_magic<stream_write>, 1, kind_tty),
    list_entry_function_magic("fileno", native_entry_magic<stream_fileno>, 0, kind_tty),
    list_entry_function("setMode", native_entry<tty_set_mode>, 1),
    list_entry_function("getWinSize", native_entry<tty_win_size>, 0),
    list_entry_string("[Symbol.toStringTag]", "TTY", 1),
};

// For the shared stream functions the last number is the stream kind, while for getsockname and
// getpeername it is the peer flag, 0 or 1. The two must not be mixed up when adding entries.
const function_list_entry pipe_members[] = {
    list_entry_function_magic("close", native_entry_magic<stream_close>, 0, kind_pipe),
    list_entry_function_magic("read", native_entry_magic<stream_read>, 1, kind_pipe),
    list_entry_function_magic("write", native_entry_magic<stream_write>, 1, kind_pipe),
    list_entry_function_magic("fileno", native_entry_magic<stream_fileno>, 0, kind_pipe),
    list_entry_function_magic("listen", native_entry_magic<stream_listen>, 1, kind_pipe),
    list_entry_function_magic("accept", native_entry_magic<stream_accept>, 0, kind_pipe),
    list_entry_function_magic("getsockname", native_entry_magic<pipe_name>, 0, 0),
    list_entry_function_magic("getpeername", native_entry_magic<pipe_name>, 0, 1),
    list_entry_function("connect", native_entry<pipe_connect>, 1),
    list_entry_function("bind", native_entry<pipe_bind>, 1),
    list_entry_string("[Symbol.toStringTag]", "Pipe", 1),
};

const function_list_entry tcp_statics[] = {list_entry_int32("IPV6ONLY", 1, 0)};
const function_list_entry tty_statics[] = {
    list_entry_int32("MODE_NORMAL", 0, 0),
    list_entry_int32("MODE_RAW", 1, 0),
    list_entry_int32("MODE_IO", 2, 0),
};

}  // namespace

// The class must have been set up in this context first, because its prototype is looked up and
// linked to the new constructor. The function object is handed to the module export and not
// released here. With a static_count of 0, statics may be null, as for Pipe.
int export_class(JSContext* ctx, JSModuleDef* m, uint32_t class_id, const char* name, native_function ctor,
                 const function_list_entry* statics, int static_count) {
  const script_value f =
      create_native_function(ctx, reinterpret_cast<void*>(ctor), name, 1, call_kind_constructor, 0);
  if (value_is_exception(f)) return -1;
  const script_value proto = get_class_prototype(ctx, class_id);
  (void)link_constructor_prototype(ctx, f, proto, 0, property_writable | property_configurable);
  release_value(ctx, proto);
  if (static_count) define_function_list(ctx, f, statics, static_count);
  return assign_module_export(ctx, m, name, f);
}

int init_streams(JSContext* ctx, JSModuleDef* m) {
  // All three classes are set up before the first export, as export_class needs their prototypes.
  // The first failure ends the chain with -1.
  if (set_up_class(ctx, &tcp_class_id, "TCP", stream_finalizer, stream_mark, tcp_members,
                   int(std::size(tcp_members))) < 0 ||
      set_up_class(ctx, &tty_class_id, "TTY", stream_finalizer, stream_mark, tty_members,
                   int(std::size(tty_members))) < 0 ||
      set_up_class(ctx, &pipe_class_id, "Pipe", stream_finalizer, stream_mark, pipe_members,
                   int(std::size(pipe_members))) < 0)
    return -1;
  if (export_class(ctx, m, tcp_class_id, "TCP", native_entry<tcp_construct>, tcp_statics,
                   int(std::size(tcp_statics))) < 0 ||
      export_class(ctx, m, tty_class_id, "TTY", native_entry<tty_construct>, tty_statics,
                   int(std::size(tty_statics))) < 0 ||
      export_class(ctx, m, pipe_class_id, "Pipe", native_entry<pipe_construct>, nullptr, 0) < 0)
    return -1;
  return 0;
}

// Gives C++ code a Pipe object together with its initialized but unconnected handle. The handle
// lives inside the object's record, so the caller must keep the object alive while using it and
// must not free it. On failure *handle is not written.
script_value create_pipe_object(JSContext* ctx, uv_pipe_t** handle) {
  // This may run before init_streams, so the class is set up on demand. Registration belongs to
  // the runtime and the prototype to the context, hence two checks; the first also keeps an
  // unregistered id from being used as an index.
  if (!is_class_registered(ctx->rt, pipe_class_id) ||
      value_is_undefined(ctx->class_prototypes[pipe_class_id])) {
    if (set_up_class(ctx, &pipe_class_id, "Pipe", stream_finalizer, stream_mark, pipe_members,
                     int(std::size(pipe_members))) < 0)
      return value_exception;
  }
  stream_record* r = nullptr;
  const script_value o = new_stream_object(ctx, pipe_class_id, value_undefined, &r);
  if (value_is_exception(o)) return o;
  if (uv_pipe_init(current_uv_loop(), &r->h.pipe, 0) < 0) return init_failed(ctx, o, r, "Pipe");
  set_opaque(o, r);
  *handle = &r->h.pipe;
  return o;
}

}  // namespace vjs::sys
