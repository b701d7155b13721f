// The UDP class of "@sys": one pending receive, sends that try the direct
// path first.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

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
#include "xdomjs/host/binding.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

namespace {

// Zero until init_udp has set_up_class reserve an id; udp_of, the finalizer and the mark function
// recognise UDP objects by it.
uint32_t udp_class_id = 0;

// Freed by the later of the close callback and the finalizer.
struct udp_record {
  // Borrowed: the record takes no reference to the context, unlike a send_request.
  JSContext* ctx;
  // True once libuv has let go of the handle, or from the start when the handle could not be
  // initialized.
  bool closed;
  bool finalized;
  // Embedded, so the whole record has to stay allocated until libuv has run the close callback.
  uv_udp_t handle;
  size_t receive_size;
  promise_record receive;
  // The object itself while a receive is pending; not marked.
  script_value hold;
};

// The self-reference is moved out of the record before it is released. That release may be the
// last one and run the finalizer, after which the record may be gone, so nothing here touches it
// afterwards.
void settle_receive(udp_record* r, bool reject, script_value v) {
  promise_settle(r->ctx, r->receive, reject, v);
  const script_value held = r->hold;
  r->hold = value_undefined;
  release_value(r->ctx, held);
}

// Owns itself from udp_send until `sent` deletes it. libuv keeps only a pointer to the payload, so
// the copy in `data` must live until that callback.
struct send_request {
  uv_udp_send_t req;
  JSContext* ctx;
  promise_record promise;
  std::unique_ptr<uint8_t[]> data;
};

// Null for a value that is not a UDP object, with the exception already raised; callers just
// return the marker.
udp_record* udp_of(JSContext* ctx, script_value v) {
  return static_cast<udp_record*>(get_opaque_checked(ctx, v, udp_class_id));
}

// The record outlives the close while the script still holds the object, so later method calls
// still find it.
void udp_closed(uv_handle_t* h) {
  auto* r = static_cast<udp_record*>(h->data);
  r->closed = true;
  if (r->finalized) std::free(r);
}

// Three cases: a closed record is freed here, an open handle is closed and udp_closed frees the
// record, and for a handle already closing the pending callback sees `finalized` and frees it. An
// object whose construction ran out of memory has no record at all.
void udp_finalizer(JSRuntime* rt, script_value object) {
  auto* r = static_cast<udp_record*>(get_opaque(object, udp_class_id));
  if (!r) return;
  promise_free(rt, r->receive);
  r->finalized = true;
  if (r->closed) std::free(r);
  else if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&r->handle)))
    uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), udp_closed);
}

// The `hold` reference is left out on purpose: marked, it would look like a cycle of the object
// with itself, and the object could be collected while a receive is waiting.
void udp_mark(JSRuntime* rt, script_value object, mark_func mark) {
  if (auto* r = static_cast<udp_record*>(get_opaque(object, udp_class_id))) promise_mark(rt, r->receive, mark);
}

script_value udp_construct(xcontext& c, script_value new_target, int argc, script_value* argv) {
  int32_t family = 0;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_int32(c.ctx, &family, argv[0]) < 0) return value_exception;
  const script_value o = create_from_constructor(c.ctx, new_target, udp_class_id);
  if (value_is_exception(o)) return o;
  auto* r = static_cast<udp_record*>(std::calloc(1, sizeof(udp_record)));
  if (!r) {
    release_value(c.ctx, o);
    return raise_out_of_memory(c.ctx);
  }
  r->ctx = c.ctx;
  // calloc gives zero bytes, which need not be the undefined value, so the script values are set
  // explicitly.
  r->receive = promise_record();
  r->hold = value_undefined;
  r->handle.data = r;
  const int native = native_family(family);
  if (native < 0 || uv_udp_init_ex(current_uv_loop(), &r->handle, unsigned(native)) < 0) {
    // No handle exists to close, so the record is marked closed and attached to the object;
    // releasing the object then frees it through the finalizer.
    r->closed = true;
    set_opaque(o, r);
    release_value(c.ctx, o);
    return raise_internal_error(c.ctx, "couldn't initialize %s handle", "UDP");
  }
  set_opaque(o, r);
  return o;
}

// Allocates from the runtime because the block later becomes the ArrayBuffer itself. The size
// libuv suggests is ignored in favour of the one given to recv. A failed allocation or a size of 0
// yields an empty buffer, which libuv reports to `received` as UV_ENOBUFS.
void receive_alloc(uv_handle_t* h, size_t, uv_buf_t* buf) {
  auto* r = static_cast<udp_record*>(h->data);
  auto* block = static_cast<char*>(rt_alloc(r->ctx->rt, std::max<size_t>(r->receive_size, 1)));
  *buf = uv_buf_init(block, block ? unsigned(r->receive_size) : 0);
}

// Every path must free the block or pass it on. An empty datagram also has n == 0 but comes with a
// sender address, so it goes past the first test and resolves with a zero-length buffer.
void received(uv_udp_t* h, ssize_t n, const uv_buf_t* buf, const sockaddr* from, unsigned flags) {
  auto* r = static_cast<udp_record*>(h->data);
  JSContext* ctx = r->ctx;
  if (n == 0 && !from) {
    // Nothing more to read this time: keep waiting.
    if (buf->base) rt_free(ctx->rt, buf->base);
    return;
  }
  // One promise takes one datagram; later ones wait in the socket's own queue until recv is called
  // again.
  uv_udp_recv_stop(h);
  if (n < 0 || !r->receive.is_pending()) {
    if (buf->base) rt_free(ctx->rt, buf->base);
    if (n < 0 && r->receive.is_pending()) settle_receive(r, true, errno_error(ctx, int(n)));
    return;
  }
  // The result has no prototype, so it carries only the properties set here.
  const script_value o = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(o)) {
    rt_free(ctx->rt, buf->base);
    settle_receive(r, true, take_exception(ctx));
    return;
  }
  const int prop = property_writable | property_configurable | property_enumerable;
  (void)define_property_value_named(ctx, o, "data",
                                    array_buffer_take(ctx, reinterpret_cast<uint8_t*>(buf->base), size_t(n)), prop);
  (void)define_property_value_named(ctx, o, "flags", value_from_int32(int32_t(flags)), prop);
  (void)define_property_value_named(ctx, o, "addr", from ? addr_to_js(ctx, from) : value_undefined, prop);
  settle_receive(r, false, o);
}

// Resolves with {data, flags, addr} once a datagram arrives; a second call before that raises
// UV_EBUSY. The default size exceeds the largest IPv4 UDP payload, 65507 bytes. With a smaller
// size a longer datagram is cut, which shows as PARTIAL in `flags`.
script_value udp_recv(xcontext& c, script_value this_value, int argc, script_value* argv) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  if (r->receive.is_pending()) return throw_errno(c.ctx, UV_EBUSY);
  int64_t size = 65536;
  if (!value_is_undefined(arg(argc, argv, 0)) && to_array_index64(c.ctx, &size, argv[0]) < 0) return value_exception;
  if (size > max_array_buffer_length) return raise_range_error(c.ctx, "invalid array buffer length");
  r->receive_size = size_t(size);
  // Starting before the promise exists is fine, because the callbacks run only from the loop and
  // not inside this call.
  const int status = uv_udp_recv_start(&r->handle, receive_alloc, received);
  if (status < 0) return throw_errno(c.ctx, status);
  const script_value p = promise_init(c.ctx, r->receive);
  // Without a promise nobody would take the datagram, so receiving stops. Otherwise the object
  // keeps itself alive until settle_receive, even if the script drops it.
  if (value_is_exception(p)) uv_udp_recv_stop(&r->handle);
  else r->hold = retain_value(this_value);
  return p;
}

void sent(uv_udp_send_t* req, int status) {
  auto* s = static_cast<send_request*>(req->data);
  JSContext* ctx = s->ctx;
  settle_status(ctx, s->promise, status);
  delete s;
  // Released last, since settling the promise still needs the context.
  release_context(ctx);
}

// Without an address `to` stays null, which suits a connected socket. Errors of the direct attempt
// are not raised: the queued request tries again and reports the final outcome.
script_value udp_send(xcontext& c, script_value this_value, int argc, script_value* argv) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  byte_view bytes;
  if (!bytes_from_js(c.ctx, arg(argc, argv, 0), false, bytes)) return value_exception;
  sockaddr_storage address;
  const sockaddr* to = nullptr;
  if (!value_is_undefined(arg(argc, argv, 1))) {
    if (addr_from_js(c.ctx, argv[1], &address) < 0) {
      release_bytes(c.ctx, bytes);
      return value_exception;
    }
    to = reinterpret_cast<const sockaddr*>(&address);
  }
  uv_buf_t b = uv_buf_init(const_cast<char*>(reinterpret_cast<const char*>(bytes.data)), unsigned(bytes.size));
  const int direct = uv_udp_try_send(&r->handle, &b, 1, to);
  if (direct >= 0 && size_t(direct) == bytes.size) {
    release_bytes(c.ctx, bytes);
    return promise_resolved(c.ctx, value_undefined);
  }
  // A datagram goes whole or not at all: the request sends a copy of it.
  auto* s = new send_request();
  s->req.data = s;
  // The copy is needed because the script may change or free its bytes before the loop sends them.
  s->data.reset(new uint8_t[std::max<size_t>(bytes.size, 1)]);
  std::memcpy(s->data.get(), bytes.data, bytes.size);
  b = uv_buf_init(reinterpret_cast<char*>(s->data.get()), unsigned(bytes.size));
  release_bytes(c.ctx, bytes);
  const script_value p = promise_init(c.ctx, s->promise);
  if (value_is_exception(p)) {
    delete s;
    return p;
  }
  // libuv copies the address into the request, so the local storage may go out of scope.
  const int status = uv_udp_send(&s->req, &r->handle, &b, 1, to, sent);
  if (status < 0) {
    release_value(c.ctx, p);
    promise_free(c.ctx->rt, s->promise);
    delete s;
    return throw_errno(c.ctx, status);
  }
  // Retained only once the request is queued, to be balanced in `sent`; that callback runs from
  // the loop, never inside uv_udp_send.
  s->ctx = retain_context(c.ctx);
  return p;
}

// A waiting receive is resolved with {data: undefined}, not rejected, so a read loop can end
// normally. Closing twice does nothing. Sends still queued are cancelled by libuv, and their
// promises reject through `sent`.
script_value udp_close(xcontext& c, script_value this_value, int, script_value*) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  if (r->receive.is_pending()) {
    const script_value o = create_object_with_proto(c.ctx, value_null, class_object);
    if (!value_is_exception(o))
      (void)define_property_value_named(c.ctx, o, "data", value_undefined,
                                        property_writable | property_configurable | property_enumerable);
    settle_receive(r, false, value_is_exception(o) ? value_undefined : o);
  }
  if (!r->closed && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&r->handle)))
    uv_close(reinterpret_cast<uv_handle_t*>(&r->handle), udp_closed);
  return value_undefined;
}

script_value udp_fileno(xcontext& c, script_value this_value, int, script_value*) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  uv_os_fd_t fd = -1;
  const int status = uv_fileno(reinterpret_cast<uv_handle_t*>(&r->handle), &fd);
  return status < 0 ? throw_errno(c.ctx, status) : value_from_int32(fd);
}

// Serves two methods through the magic number in the member table: 0 asks for the local address, 1
// for the connected peer's.
script_value udp_name(xcontext& c, script_value this_value, int, script_value*, int peer) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  sockaddr_storage address{};
  int length = sizeof address;
  const int status = peer ? uv_udp_getpeername(&r->handle, reinterpret_cast<sockaddr*>(&address), &length)
                          : uv_udp_getsockname(&r->handle, reinterpret_cast<sockaddr*>(&address), &length);
  return status < 0 ? throw_errno(c.ctx, status) : addr_to_js(c.ctx, reinterpret_cast<sockaddr*>(&address));
}

script_value udp_connect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  sockaddr_storage address;
  if (addr_from_js(c.ctx, arg(argc, argv, 0), &address) < 0) return value_exception;
  const int status = uv_udp_connect(&r->handle, reinterpret_cast<const sockaddr*>(&address));
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

script_value udp_bind(xcontext& c, script_value this_value, int argc, script_value* argv) {
  udp_record* r = udp_of(c.ctx, this_value);
  if (!r) return value_exception;
  sockaddr_storage address;
  if (addr_from_js(c.ctx, arg(argc, argv, 0), &address) < 0) return value_exception;
  int32_t flags = 0;
  if (!value_is_undefined(arg(argc, argv, 1)) && to_int32(c.ctx, &flags, argv[1]) < 0) return value_exception;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return throw_errno(c.ctx, UV_EINVAL);
  // Other bits are dropped silently: flags 7 arrives as 5, IPV6ONLY and REUSEADDR.
  const int status = uv_udp_bind(&r->handle, reinterpret_cast<const sockaddr*>(&address),
                                 unsigned(flags) & (UV_UDP_IPV6ONLY | UV_UDP_REUSEADDR));
  return status < 0 ? throw_errno(c.ctx, status) : value_undefined;
}

const function_list_entry udp_members[] = {
    list_entry_function("close", native_entry<udp_close>, 0),
    list_entry_function("recv", native_entry<udp_recv>, 1),
    list_entry_function("send", native_entry<udp_send>, 2),
    list_entry_function("fileno", native_entry<udp_fileno>, 0),
    list_entry_function_magic("getsockname", native_entry_magic<udp_name>, 0, 0),
    list_entry_function_magic("getpeername", native_entry_magic<udp_name>, 0, 1),
    list_entry_function("connect", native_entry<udp_connect>, 1),
    list_entry_function("bind", native_entry<udp_bind>, 2),
    list_entry_string("[Symbol.toStringTag]", "UDP", 1),
};

// The values equal libuv's own flags, so they pass through untranslated. PARTIAL is for testing
// the flags of a received datagram; bind ignores it.
const function_list_entry udp_statics[] = {
    list_entry_int32("IPV6ONLY", 1, 0),
    list_entry_int32("PARTIAL", 2, 0),
    list_entry_int32("REUSEADDR", 4, 0),
};

}  // namespace

// The class has to be set up first, since export_class builds the constructor over the id and
// prototype made there.
int init_udp(JSContext* ctx, JSModuleDef* m) {
  if (set_up_class(ctx, &udp_class_id, "UDP", udp_finalizer, udp_mark, udp_members, int(std::size(udp_members))) < 0)
    return -1;
  return export_class(ctx, m, udp_class_id, "UDP", native_entry<udp_construct>, udp_statics,
                      int(std::size(udp_statics)));
}

}  // namespace vjs::sys
