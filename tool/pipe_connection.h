#pragma once

#include <memory>
#include <string>

#include "tool/async_dispatch.h"
#include "tool/slice.h"

namespace tool::async {

class pipe_connection;

// The TLS stream a connection in TLS mode runs over. The networking layer
// supplies it through `set_tls_stream_factory`; it reports back through the
// connection's transport_* entry points, on the dispatch's thread.
class tls_stream {
 public:
  virtual ~tls_stream() = default;
  // Connects to host:port and runs the handshake, sending `host` as the
  // server name. A negative code when it cannot start.
  virtual int connect(const char* host, int port) = 0;
  // Starts delivering decrypted bytes through transport_read.
  virtual int start_reading() = 0;
  // Encrypts and sends the bytes; completion through transport_written.
  virtual int write(const unsigned char* bytes, size_t count) = 0;
  // Closes the stream; transport_closed follows, possibly at once.
  virtual void close() = 0;
};

using tls_stream_factory = std::unique_ptr<tls_stream> (*)(uv_loop_t* loop, pipe_connection& connection);

// Installs the maker of TLS streams; null (the default) makes TLS
// connections fail with UV_EPROTONOSUPPORT.
void set_tls_stream_factory(tls_stream_factory factory);

// A TCP (or TLS) stream connection driven by the dispatch's loop: resolve,
// connect, read, write one buffer at a time, close. Subclasses (the HTTP and
// WebSocket clients) receive the events through the on_* hooks. Every error
// goes to on_error and then closes the connection.
class pipe_connection : public entity {
 public:
  enum : int32_t {
    state_idle = 0,
    state_resolving = 1,
    state_connecting = 3,  // TCP connect, or the TLS handshake
    state_connected = 4,
    state_closing = 5,
    state_closed = 6,
  };
  enum : int32_t { mode_none = 0, mode_tcp = 2, mode_tls = 3 };

  // Starts connecting to host:port: resolves the name, then tries the
  // resolved addresses in order. False (after on_error and close) when libuv
  // refuses to start, or when the connection was started before.
  [[nodiscard]] bool connect(chars host, int port, bool tls);

  // Sends a copy of the bytes, queued behind a write in flight, so writes go
  // out one at a time in the order of the calls. Returns the number of bytes
  // taken: 0 when the connection is not connected.
  int32_t send(slice<unsigned char> bytes);

  // Starts closing; on_closed follows. Nothing in states 0, 5 and 6.
  virtual void close();

  int32_t state() const { return state_; }
  // Bytes of the block being written now; queued blocks are not counted.
  size_t bytes_in_flight() const { return write_in_flight_ ? size_t(write_buffer_.length()) : 0; }
  int32_t mode() const { return mode_; }
  virtual bool state_2_or_4() const { return state_ == 2 || state_ == state_connected; }
  virtual bool state_3_or_4() const { return state_ == state_connecting || state_ == state_connected; }

  void cancel() override { close(); }
  // Resolving (1), connecting (3) or connected (4); 2 also counts.
  bool is_pending() const override;
  // Idle or closed, and no request or handle of libuv still refers to us.
  bool is_done() const override;

  // Entry points for the TLS stream (and the TCP callbacks).
  void transport_connected(int status);
  // count >= 0: bytes; UV_EOF: end of stream; other negative: error.
  void transport_read(const unsigned char* bytes, ptrdiff_t count);
  void transport_written(int status);
  void transport_closed();

 protected:
  explicit pipe_connection(dispatch* owner);
  ~pipe_connection() override;

  virtual void on_connected() {}
  virtual void on_data(const unsigned char* /*bytes*/, size_t /*count*/) {}
  virtual void on_sent() {}
  virtual void on_closed() {}
  virtual void on_error(int /*code*/) {}

 private:
  static void on_resolved(uv_getaddrinfo_t* req, int status, struct addrinfo* list);
  static void on_tcp_connect(uv_connect_t* req, int status);
  static void on_tcp_alloc(uv_handle_t* h, size_t suggested, uv_buf_t* buf);
  static void on_tcp_read(uv_stream_t* s, ssize_t count, const uv_buf_t* buf);
  static void on_tcp_write(uv_write_t* req, int status);
  static void on_tcp_closed(uv_handle_t* h);

  void fail(int code);
  void connect_next_address();
  void start_write();
  void free_addresses();

  int32_t state_ = state_idle;
  int32_t mode_ = mode_none;
  uv_tcp_t tcp_{};
  std::unique_ptr<tls_stream> tls_;
  uv_getaddrinfo_t resolve_req_{};
  uv_connect_t connect_req_{};
  uv_write_t write_req_{};
  struct addrinfo* addresses_ = nullptr;  // resolved list, kept while trying
  struct addrinfo* next_address_ = nullptr;
  std::string host_;
  bool resolve_pending_ = false;
  bool tcp_open_ = false;     // initialised, not yet through its close callback
  bool tcp_closing_ = false;  // uv_close called on it
  bool write_in_flight_ = false;
  array<unsigned char> read_buffer_;
  array<unsigned char> write_buffer_;
  array<array<unsigned char>> write_queue_;
};

}  // namespace tool::async
