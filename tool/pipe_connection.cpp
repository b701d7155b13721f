/*
 * Drives one outgoing connection, plain TCP through libuv or TLS through a stream made by a
 * factory, as a state machine. For TCP, connect starts name resolution, on_resolved takes the
 * address list, and connect_next_address tries the entries in turn until transport_connected
 * starts reading. After that transport_read delivers data, and send starts a write or queues it
 * behind the one in flight. Errors go through fail, which reports and then closes; closing ends in
 * transport_closed, which calls on_closed. Callbacks compare state_ before acting, because libuv
 * may still deliver results after close.
 */
#include "tool/pipe_connection.h"

#include <netdb.h>

#include <atomic>
#include <cstdio>

namespace tool::async {

namespace {

// Null until a factory is set, and then a TLS connect fails with UV_EPROTONOSUPPORT. Being atomic,
// it may be set on one thread while another connects.
std::atomic<tls_stream_factory> the_tls_factory{nullptr};

unsigned char* bytes_of(array<unsigned char>& a) { return a.begin(); }

}  // namespace

void set_tls_stream_factory(tls_stream_factory factory) { the_tls_factory.store(factory); }

pipe_connection::pipe_connection(dispatch* owner) : entity(owner) {
  // The libuv callbacks are static and find their object through these pointers. uv_tcp_init
  // leaves data alone, so setting it once also serves the handles reopened for retries.
  tcp_.data = this;
  resolve_req_.data = this;
  connect_req_.data = this;
  write_req_.data = this;
}

pipe_connection::~pipe_connection() { free_addresses(); }

bool pipe_connection::is_pending() const {
  // Resolving counts as pending, so a connection released while it resolves
  // is cancelled rather than left to connect with no owner.
  return state_ == state_resolving || state_ == 2 || state_ == state_connecting ||
         state_ == state_connected;
}

bool pipe_connection::is_done() const {
  // The state alone is not enough: the handle and the resolve request are members, and libuv holds
  // pointers to them until their callbacks have run. A cancelled resolve can report back after the
  // state is already closed.
  return (state_ == state_idle || state_ == state_closed) && !resolve_pending_ && !tcp_open_;
}

void pipe_connection::free_addresses() {
  if (addresses_) uv_freeaddrinfo(addresses_);
  addresses_ = next_address_ = nullptr;
}

void pipe_connection::fail(int code) {
  on_error(code);
  close();
}

bool pipe_connection::connect(chars host, int port, bool tls) {
  if (state_ != state_idle || !owner()) return false;
  mode_ = tls ? mode_tls : mode_tcp;
  host_.assign(host.begin(), host.size());
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  uv_loop_t* loop = owner()->loop_for_start();

  if (tls) {
    // The state must leave idle before anything can fail, because close ignores an idle connection
    // and fail would then report the error without on_closed following.
    state_ = state_connecting;
    tls_stream_factory factory = the_tls_factory.load();
    if (factory) tls_ = factory(loop, *this);
    int r = tls_ ? tls_->connect(host_.c_str(), port) : UV_EPROTONOSUPPORT;
    if (r < 0) {
      fail(r);
      return false;
    }
    return true;
  }

  state_ = state_resolving;
  int r = uv_tcp_init(loop, &tcp_);
  if (r == 0) {
    tcp_open_ = true;
    // Both IPv4 and IPv6 addresses are asked for; fixing the socket type keeps an address from
    // being listed once per type.
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    r = uv_getaddrinfo(loop, &resolve_req_, &on_resolved, host_.c_str(), port_text, &hints);
    resolve_pending_ = r == 0;
  }
  if (r < 0) {
    fail(r);
    return false;
  }
  return true;
}

void pipe_connection::on_resolved(uv_getaddrinfo_t* req, int status, struct addrinfo* list) {
  auto* self = static_cast<pipe_connection*>(req->data);
  self->resolve_pending_ = false;
  if (self->state_ != state_resolving) {  // closed while resolving
    if (list) uv_freeaddrinfo(list);
    return;
  }
  if (status < 0) {
    if (list) uv_freeaddrinfo(list);
    self->fail(status);
    return;
  }
  // The connection now owns the list: addresses_ keeps the head for freeing while next_address_
  // walks along it.
  self->addresses_ = self->next_address_ = list;
  self->state_ = state_connecting;
  self->connect_next_address();
}

// Tries the next resolved address; the handle is fresh for each try.
void pipe_connection::connect_next_address() {
  // Reported when there is no address to try; otherwise r holds the error of the last attempt.
  int r = UV_EADDRNOTAVAIL;
  while (next_address_) {
    struct addrinfo* a = next_address_;
    next_address_ = a->ai_next;
    r = uv_tcp_connect(&connect_req_, &tcp_, a->ai_addr, &on_tcp_connect);
    if (r == 0) return;
    if (next_address_) {
      // The refused attempt may have left a socket of the wrong family:
      // start over on a new handle (see on_tcp_closed).
      tcp_closing_ = true;
      uv_close(reinterpret_cast<uv_handle_t*>(&tcp_), &on_tcp_closed);
      return;
    }
  }
  free_addresses();
  fail(r);
}

void pipe_connection::on_tcp_connect(uv_connect_t* req, int status) {
  auto* self = static_cast<pipe_connection*>(req->data);
  if (self->state_ != state_connecting) return;  // closed meanwhile
  // With no address left, the failure of the last one goes on to transport_connected, which
  // reports it.
  if (status < 0 && self->next_address_) {
    self->tcp_closing_ = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&self->tcp_), &on_tcp_closed);
    return;
  }
  self->free_addresses();
  self->transport_connected(status);
}

void pipe_connection::transport_connected(int status) {
  if (state_ != state_connecting) return;
  if (status < 0) {
    fail(status);
    return;
  }
  // Set before reading starts, because transport_read drops whatever arrives in any other state.
  state_ = state_connected;
  int r = mode_ == mode_tls
              ? tls_->start_reading()
              : uv_read_start(reinterpret_cast<uv_stream_t*>(&tcp_), &on_tcp_alloc, &on_tcp_read);
  if (r < 0) {
    fail(r);
    return;
  }
  on_connected();
}

void pipe_connection::on_tcp_alloc(uv_handle_t* h, size_t suggested, uv_buf_t* buf) {
  auto* self = static_cast<pipe_connection*>(h->data);
  if (!self->read_buffer_.size(int32_t(suggested))) self->read_buffer_.size(0);  // UV_ENOBUFS follows
  *buf = uv_buf_init(reinterpret_cast<char*>(bytes_of(self->read_buffer_)),
                     unsigned(self->read_buffer_.length()));
}

void pipe_connection::on_tcp_read(uv_stream_t* s, ssize_t count, const uv_buf_t* buf) {
  auto* self = static_cast<pipe_connection*>(s->data);
  // The buffer keeps its length for the next read: cutting it would zero
  // the whole buffer on every read.
  self->transport_read(reinterpret_cast<const unsigned char*>(buf->base), count);
}

void pipe_connection::transport_read(const unsigned char* bytes, ptrdiff_t count) {
  if (state_ != state_connected) return;
  // End of file closes without an error report. A count of 0 is libuv's way of saying that nothing
  // can be read now, so it is ignored.
  if (count > 0)
    on_data(bytes, size_t(count));
  else if (count == UV_EOF)
    close();
  else if (count < 0)
    fail(int(count));
}

int32_t pipe_connection::send(slice<unsigned char> bytes) {
  if (state_ != state_connected) return 0;
  // libuv reads from write_buffer_ until the write callback, so new bytes must not replace it
  // while a write is in flight. The returned size means accepted, not written; write failures
  // arrive through on_error.
  if (write_in_flight_) {
    if (write_queue_.push(array<unsigned char>(bytes)) < 0) return 0;
  } else {
    if (!write_buffer_.assign(bytes)) return 0;
    start_write();
  }
  return bytes.size();
}

void pipe_connection::start_write() {
  write_in_flight_ = true;
  int r;
  if (mode_ == mode_tls) {
    r = tls_->write(bytes_of(write_buffer_), size_t(write_buffer_.length()));
  } else {
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(bytes_of(write_buffer_)),
                               unsigned(write_buffer_.length()));
    r = uv_write(&write_req_, reinterpret_cast<uv_stream_t*>(&tcp_), &buf, 1, &on_tcp_write);
  }
  if (r < 0) {
    // A write that failed to start brings no callback, so the flag is cleared here.
    write_in_flight_ = false;
    fail(r);
  }
}

void pipe_connection::on_tcp_write(uv_write_t* req, int status) {
  static_cast<pipe_connection*>(req->data)->transport_written(status);
}

void pipe_connection::transport_written(int status) {
  write_in_flight_ = false;
  // Writes cancelled by our own close are not reported as errors.
  if (state_ != state_connected) return;
  if (status < 0) {
    fail(status);
    return;
  }
  on_sent();
  write_buffer_.size(0);
  if (state_ == state_connected && !write_in_flight_ && write_queue_.length() > 0) {
    write_buffer_ = write_queue_.remove(0);
    start_write();
  }
}

void pipe_connection::close() {
  if (state_ == state_idle || state_ == state_closing || state_ == state_closed) return;
  // Changed first, so that callbacks arriving during the close see it and do nothing more.
  // Cancelling the resolve may fail if it is already running, but on_resolved then frees the list.
  // Queued writes are dropped unsent.
  state_ = state_closing;
  if (resolve_pending_) uv_cancel(reinterpret_cast<uv_req_t*>(&resolve_req_));
  write_queue_.size(0);
  if (mode_ == mode_tls) {
    if (tls_)
      tls_->close();
    else
      transport_closed();
    return;
  }
  if (tcp_open_ && !tcp_closing_) {
    tcp_closing_ = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&tcp_), &on_tcp_closed);
  } else if (!tcp_open_) {
    transport_closed();
  }
  // Otherwise a retry's close is under way; its callback finishes closing.
}

// A libuv handle may be initialised again only after its close callback, so a retry has to pass
// through here. With two addresses and the first refused, on_tcp_connect closes the handle, this
// function opens it anew and the second address is tried. If close was called in between, the
// state is closing and the connection ends instead.
void pipe_connection::on_tcp_closed(uv_handle_t* h) {
  auto* self = static_cast<pipe_connection*>(h->data);
  self->tcp_closing_ = false;
  self->tcp_open_ = false;
  if (self->state_ == state_connecting) {
    // Closed to try the next address.
    int r = uv_tcp_init(self->owner() ? self->owner()->loop() : h->loop, &self->tcp_);
    if (r < 0) {
      self->free_addresses();
      self->fail(r);
      return;
    }
    self->tcp_open_ = true;
    self->connect_next_address();
    return;
  }
  self->transport_closed();
}

void pipe_connection::transport_closed() {
  // Keeps on_closed from being called twice. It comes last, when the addresses and the write
  // buffer are released and the state is final.
  if (state_ == state_closed) return;
  free_addresses();
  write_in_flight_ = false;
  write_buffer_.size(0);
  state_ = state_closed;
  on_closed();
}

}  // namespace tool::async
