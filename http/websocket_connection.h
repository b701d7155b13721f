#pragma once
// The WebSocket client protocol: a stream connection (TLS for "wss") that
// upgrades with HTTP/1.1, then reads and writes frames; a derived class
// hears of the opening, messages, closing and errors.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/array.h"
#include "tool/pipe_connection.h"
#include "tool/url.h"

namespace http {

class websocket_connection : public tool::async::pipe_connection {
 public:
  // Largest message assembled; a bigger one is an error that closes.
  static constexpr size_t max_message = size_t(64) << 20;
  // Largest upgrade answer buffered before its empty line.
  static constexpr size_t max_handshake = 16384;

  // Connects to a "ws" or "wss" URL; false when the connection cannot start.
  [[nodiscard]] bool connect_to_url(tool::chars url_text);
  // One frame with FIN set (masked when the flag says so); false when the
  // stream is neither connecting nor connected.
  bool send_frame(const uint8_t* bytes, size_t count, int32_t opcode);

  bool mask_outgoing = true;

 protected:
  explicit websocket_connection(tool::async::dispatch* owner);
  ~websocket_connection() override = default;

  virtual void on_open() = 0;
  virtual void on_text(const char16_t* text, size_t count) = 0;
  virtual void on_binary(const uint8_t* bytes, size_t count) = 0;
  virtual void on_close() = 0;
  // Text may be null.
  virtual void on_error(const char* text, size_t length) = 0;

  void on_connected() override;
  void on_data(const unsigned char* bytes, size_t count) override;
  void on_closed() override;
  void on_error(int code) override;

 private:
  bool read_handshake();
  void consume(size_t count);
  void read_frames();
  // Handles one complete message (or control frame); false when the
  // stream was closed.
  bool deliver(int32_t opcode, tool::array<uint8_t>& payload);
  void fail_and_close(const char* text);

  tool::url url_;
  tool::string url_text_;
  int32_t message_opcode_ = 8;
  tool::array<uint8_t> message_;
  // Received bytes; those before input_pos_ were consumed.
  std::vector<uint8_t> input_;
  size_t input_pos_ = 0;
  bool handshake_done_ = false;
  // Set once this layer closed the stream: nothing more is read.
  bool stopped_ = false;
};

// The masking keys' generator (the minimal standard one), for tests.
uint32_t next_mask_key();

}  // namespace http
