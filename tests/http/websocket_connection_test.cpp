/*
 * Runs a websocket_connection against the suite's ws_server.py and checks the events it reports. A
 * subclass turns each callback into one line of text, so a whole exchange can be compared as a
 * list of strings, order included. The fixture creates the socket on the view's dispatcher, and
 * the waits pump that dispatcher until enough lines have arrived or a deadline passes. The last
 * test needs neither server nor view: it checks the arithmetic between two successive mask keys.
 */
#include "http/websocket_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/tls_stream.h"
#include "tests/http/network_view.h"
#include "tests/http/server_process.h"

namespace {

using http_test::server_process;

// A connection that logs what it hears, one line per event.
class logging_socket final : public http::websocket_connection {
 public:
  explicit logging_socket(tool::async::dispatch* d) : websocket_connection(d) {}
  std::vector<std::string> log;
  bool closed = false;

 protected:
  void on_open() override { log.push_back("open"); }
  void on_text(const char16_t* text, size_t count) override {
    log.push_back("text " + std::string(tool::to_utf8(tool::wchars(text, int32_t(count))).c_str()));
  }
  void on_binary(const uint8_t* bytes, size_t count) override {
    // Logs the length and the last byte, which is enough to spot a payload cut short or shifted;
    // an empty message has no last byte, so its line ends in a space.
    log.push_back("binary " + std::to_string(count) + " " + (count ? std::to_string(bytes[count - 1]) : ""));
  }
  void on_close() override {
    log.push_back("close");
    closed = true;
  }
  void on_error(const char* text, size_t length) override {
    log.push_back("error " + (text ? std::string(text, length) : std::string()));
  }
};

class websocket : public http_test::served_view<false, http_test::ws_server> {
 protected:
  // Connects to `path` and runs until `done` says so (at most 10 s).
  tool::handle<logging_socket> open(const std::string& url, const std::function<bool(logging_socket&)>& done) {
    tool::handle<logging_socket> s(new logging_socket(v->dispatcher.ptr()));
    EXPECT_TRUE(s->connect_to_url(tool::chars(url.c_str(), int32_t(url.size()))));
    // Running out of time is not reported here: the socket comes back with whatever it logged, and
    // the caller's comparison of the log fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(*s) && std::chrono::steady_clock::now() < deadline) run_for(std::chrono::milliseconds(2));
    return s;
  }
  std::string ws(const std::string& path) { return "ws://127.0.0.1:" + std::to_string(server->port()) + path; }
};

size_t lines(const logging_socket& s) { return s.log.size(); }

TEST_F(websocket, server_frames_become_events) {
  struct frames_case {
    const char* path;
    std::vector<std::string> log;
  };
  const frames_case cases[] = {
      // Three fragments with a ping between them; a masked frame; a ping
      // answered with a masked pong the server reports back.
      {"/script", {"open", "text hello world", "text masked", "text pong:mid", "text pong:abc"}},
      {"/bad-utf8", {"open", "error invalid utf-8 sequence", "close"}},
      {"/opcode", {"open", "error unexpected websocket message, opcode 3 (0x3)", "close"}},
      {"/huge", {"open", "error message too big", "close"}},
      {"/close", {"open", "close"}},
      {"/split", {"open", "text split ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t want = c.log.size();
    // Waits for the number of lines, not their content, so a wrong event still ends the wait and
    // shows up in the comparison below.
    tool::handle<logging_socket> s = open(ws(c.path), [&](logging_socket& x) { return lines(x) >= want; });
    EXPECT_EQ(s->log, c.log);
    s->close();
    run_for(std::chrono::milliseconds(5));
  }
}

TEST_F(websocket, messages_of_every_length_go_out_masked) {
  tool::handle<logging_socket> s = open(ws("/echo"), [](logging_socket& x) { return lines(x) >= 1; });
  ASSERT_EQ(s->log, std::vector<std::string>{"open"});
  // The sizes cover the three length encodings of a WebSocket frame: up to 125 in the header byte
  // itself, up to 65535 in 16 extra bits, and 64 bits beyond that.
  for (size_t n : {size_t(0), size_t(125), size_t(200), size_t(65535), size_t(70000)}) {
    // The fill byte depends on the size, so the echoes can be told apart: 65535 % 251 is 24 and
    // 70000 % 251 is 222.
    std::vector<uint8_t> bytes(n, uint8_t(n % 251));
    EXPECT_TRUE(s->send_frame(bytes.data(), n, 2));
  }
  const std::string text = "h\xC3\xA9llo";
  EXPECT_TRUE(s->send_frame(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1));
  // Seven lines are "open", five binary echoes and one text echo. The wait for the close below
  // shares this deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lines(*s) < 7 && std::chrono::steady_clock::now() < deadline) run_for(std::chrono::milliseconds(2));
  EXPECT_EQ(s->log, (std::vector<std::string>{"open", "binary 0 ", "binary 125 125", "binary 200 200",
                                              "binary 65535 24", "binary 70000 222", "text h\u00e9llo"}));
  // close sends no frame; the stream ends and on_close follows.
  s->close();
  while (!s->closed && std::chrono::steady_clock::now() < deadline) run_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(s->closed);
  EXPECT_FALSE(s->send_frame(nullptr, 0, 1));
}

TEST_F(websocket, refused_upgrades_and_connections_are_errors) {
  tool::handle<logging_socket> refused = open(ws("/refuse"), [](logging_socket& x) { return lines(x) >= 1; });
  EXPECT_EQ(refused->log, std::vector<std::string>{"error got bad status connecting to " + ws("/refuse") +
                                                   ": HTTP/1.1 404 Not Found"});
  refused->close();
  const std::string nowhere = "ws://127.0.0.1:" + std::to_string(http_test::unused_port()) + "/";
  // Waits for the close rather than the first line, because the error is logged before it.
  tool::handle<logging_socket> gone = open(nowhere, [](logging_socket& x) { return x.closed; });
  EXPECT_EQ(gone->log, (std::vector<std::string>{"error connection refused", "close"}));
}

TEST(websocket_masks, the_minimal_standard_generator) {
  const uint32_t a = http::next_mask_key();
  const uint32_t b = http::next_mask_key();
  EXPECT_NE(a, b);
  // Unsigned arithmetic wraps modulo 2^32, so an overflowing product still gives the right
  // difference. For a = 200000 the quotient is 1 and b is 3361400000 - 2147483647 = 1213916353.
  EXPECT_EQ(b, uint32_t(16807u * a - (a / 127773u) * 2147483647u));
}

}  // namespace
