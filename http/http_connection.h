#pragma once
// The engine's own HTTP/1.1 client: a request goes out on a stream
// connection of the view's loop (TLS for https), its answer is parsed with
// http_parser, and a connection kept alive waits 5 s for the next request
// to the same scheme, host and port.

#include <http_parser.h>

#include "html/dom/request.h"
#include "tool/async_timer.h"
#include "tool/pipe_connection.h"
#include "tool/url.h"

namespace http {

class http_connection final : public tool::async::pipe_connection {
 public:
  explicit http_connection(tool::async::dispatch* owner);

  // Takes the request and writes it (connected and idle) or connects.
  void start(html::request* rq);
  // Same scheme, host and port, connected and idle.
  bool is_idle_for(const tool::url& u) const;
  // Whether the connection serves `rq` now.
  bool serves(const html::request* rq) const { return rq_.ptr() == rq; }
  bool is_idle() const { return idle_timer_ && !rq_; }

  void cancel() override;

  // Reads an answer for `rq` from bytes handed in here instead of the
  // stream, ending with the end of the stream (the fuzz target's entry).
  void begin_answer(html::request* rq);
  void feed(const unsigned char* bytes, size_t count) { on_data(bytes, count); }
  void feed_end() { on_closed(); }

 protected:
  ~http_connection() override = default;
  void on_connected() override;
  void on_data(const unsigned char* bytes, size_t count) override;
  void on_sent() override;
  void on_closed() override;
  void on_error(int code) override;

 private:
  friend struct parser_callbacks;
  void reset_parser();
  void write_request();
  void store_pending_header();
  void complete_message();
  // True when this connection is done with the request: it continues at the
  // Location on another connection, or failed there (a redirect out of https).
  bool follow_redirect(tool::chars location);
  // Ends the request (when still held) and lets go of it.
  void end_request(int32_t status, bool ok);
  void keep_idle();

  http_parser parser_{};
  tool::url url_;
  tool::handle<html::request> rq_;
  tool::handle<tool::async::timer> idle_timer_;
  bool connected_ = false;
  bool keep_alive_ = false;
  bool answer_started_ = false;
  bool body_cut_ = false;
  size_t announced_ = 0;  // the answer's Content-Length, 0 without one
  int32_t status_ = 0;
  tool::array<uint8_t> body_;  // what was sent: a redirect sends it again
  tool::string header_name_;
  tool::string header_value_;
  bool header_pending_ = false;
};

// The view's client over these connections.
class inet_client_internal final : public html::inet_client {
 public:
  void send(html::view* v, html::request* rq) override;
  // Closes the calling thread's connection serving `rq`, if any.
  void cancel(html::request* rq) override;
  // Starts the request on an idle connection to its scheme, host and port,
  // else on a new one of `d`'s loop.
  static void start_on_pool(html::request* rq, tool::async::dispatch* d);

 protected:
  ~inet_client_internal() override = default;
};

// "Host: host:port\r\n" (the port whenever the URL has one, the default
// too), else "Host: host\r\n".
tool::string host_line(const tool::url& u);

// Closes the calling thread's connections (idle and busy, their requests
// dropped); tests and shutdown call it.
void close_connections();

}  // namespace http
