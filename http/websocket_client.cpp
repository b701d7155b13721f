// The network library's WebSocket connections for the script host: the
// protocol connection, reporting to the events sink its owner sets.

#include "html/dom/websocket_client.h"
#include "http/install.h"
#include "http/websocket_connection.h"

namespace http {

namespace {

// Joins the protocol connection to the interface the script host uses: calls go down to
// websocket_connection, its events go up to the sink. The sink may be unset, so each event checks
// for it.
class script_websocket final : public websocket_connection, public html::websocket_client {
 public:
  // The protocol requires a client to mask its frames.
  explicit script_websocket(tool::async::dispatch* owner) : websocket_connection(owner) { mask_outgoing = true; }

  bool connect_to_url(tool::chars url) override { return websocket_connection::connect_to_url(url); }
  bool send_frame(const uint8_t* bytes, size_t count, int32_t opcode) override {
    return websocket_connection::send_frame(bytes, count, opcode);
  }
  void close_stream() override { close(); }
  int32_t stream_state() const override { return state(); }
  // The qualified name matters: unqualified, the call would find this override and recurse.
  size_t bytes_in_flight() const override { return pipe_connection::bytes_in_flight(); }

 protected:
  ~script_websocket() override = default;

  void on_open() override {
    if (events) events->on_open();
  }
  void on_text(const char16_t* text, size_t count) override {
    if (events) events->on_text(text, count);
  }
  void on_binary(const uint8_t* bytes, size_t count) override {
    if (events) events->on_binary(bytes, count);
  }
  void on_close() override {
    if (events) events->on_close();
  }
  // The text can be null with length 0, when the connection failed without a libuv error code.
  void on_error(const char* text, size_t length) override {
    if (events) events->on_error(text, length);
  }
  using websocket_connection::on_error;
};

tool::handle<html::websocket_client> make_websocket(tool::async::dispatch* owner) {
  if (!owner) return {};
  // Done before the connection exists, because the TLS stream reads the file name when it
  // connects.
  trust_configured_authorities();
  return tool::handle<html::websocket_client>(new script_websocket(owner));
}

}  // namespace

void install_websocket_client() { html::set_websocket_client_maker(make_websocket); }

}  // namespace http
