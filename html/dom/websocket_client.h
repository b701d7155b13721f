#pragma once
// A WebSocket client connection as the script host sees it. The network
// library makes the connections through one maker hook installed at
// start-up, so the script host links neither sockets nor TLS.

#include <cstddef>
#include <cstdint>

#include "tool/resource.h"
#include "tool/slice.h"

namespace tool::async {
class dispatch;
}

namespace html {

// What a connection reports, on the thread of the dispatch it runs on.
class websocket_events {
 public:
  virtual void on_open() = 0;
  virtual void on_text(const char16_t* text, size_t count) = 0;
  virtual void on_binary(const uint8_t* bytes, size_t count) = 0;
  virtual void on_close() = 0;
  // Text may be null.
  virtual void on_error(const char* text, size_t length) = 0;

 protected:
  ~websocket_events() = default;
};

class websocket_client : public virtual tool::resource {
 public:
  // The stream states of a connection.
  enum : int32_t { resolving = 1, connecting = 3, connected = 4, closing = 5 };

  // Starts connecting to a "ws" or "wss" URL; false when it cannot start.
  [[nodiscard]] virtual bool connect_to_url(tool::chars url) = 0;
  // One whole frame; false when the stream is neither connecting nor
  // connected.
  virtual bool send_frame(const uint8_t* bytes, size_t count, int32_t opcode) = 0;
  // Closes the stream without a close frame; on_close follows.
  virtual void close_stream() = 0;
  virtual int32_t stream_state() const = 0;
  // Bytes of the block being written now (0 when no write is in flight).
  virtual size_t bytes_in_flight() const = 0;

  // Borrowed: the owner clears it before it goes.
  websocket_events* events = nullptr;

 protected:
  ~websocket_client() override = default;
};

using websocket_client_maker = tool::handle<websocket_client> (*)(tool::async::dispatch* owner);
void set_websocket_client_maker(websocket_client_maker maker);
// A new connection on `owner`'s loop; null when no network library is
// installed.
tool::handle<websocket_client> make_websocket_client(tool::async::dispatch* owner);

}  // namespace html
