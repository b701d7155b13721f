/*
 * Drives pipe_connection through its life over real loopback sockets and over a fake TLS stream:
 * connect, send, receive, close, and the ways these fail. A logging subclass records the hooks,
 * and run_until pumps the dispatch loop until the expected state is reached, since connecting and
 * closing finish in later loop passes. The loopback server works on its own thread, while the test
 * thread runs the loop. The order of the logged words is the main thing checked: "connected" or
 * "error" first, "closed" last.
 */
#include "tool/pipe_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tool/loopback_server.h"

using namespace tool;
using namespace tool::async;
using test_support::loopback_server;
using test_support::run_until;

namespace {

// Goes up in the constructor and down in the destructor of logging_connection, so a test can tell
// a released connection from a deleted one.
std::atomic<int> connections_alive{0};

// Logs every hook as a word, and collects the bytes received.
class logging_connection : public pipe_connection {
 public:
  explicit logging_connection(dispatch* d) : pipe_connection(d) { ++connections_alive; }
  std::vector<std::string> log;
  std::string received;
  std::vector<int> errors;
  int sent = 0;
  // Runs inside on_connected, after the word is logged, so a test can send at the first moment the
  // connection accepts data.
  std::function<void()> when_connected;

  bool finished() const { return state() == state_closed; }

 protected:
  // Being protected, it rules out connections on the stack; the tests create them with new and
  // hold them through a handle.
  ~logging_connection() override { --connections_alive; }
  void on_connected() override {
    log.push_back("connected");
    if (when_connected) when_connected();
  }
  void on_data(const unsigned char* bytes, size_t n) override {
    // TCP keeps no message boundaries, so the pieces are joined and the tests compare the whole
    // text.
    received.append(reinterpret_cast<const char*>(bytes), n);
  }
  void on_sent() override { ++sent; }
  void on_closed() override { log.push_back("closed"); }
  void on_error(int code) override {
    log.push_back("error");
    errors.push_back(code);
  }
};

slice<unsigned char> as_bytes(const std::string& s) {
  // The slice is built on the string's own buffer. Callers pass temporaries, which are gone once
  // the send statement ends.
  return slice<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), int32_t(s.size()));
}

}  // namespace

TEST(pipe_connection, echoes_writes_in_order) {
  loopback_server server(loopback_server::behaviour::echo);
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  // The result is 0 and the bytes are dropped, not queued: the text received at the end does not
  // contain "early".
  EXPECT_EQ(c->send(as_bytes("early")), 0);  // not connected yet
  // Captures the handle by reference, so the connection does not hold a counted reference to
  // itself through its own callback.
  c->when_connected = [&] {
    EXPECT_EQ(c->send(as_bytes("one ")), 4);
    EXPECT_EQ(c->send(as_bytes("two ")), 4);  // queued behind the first
    EXPECT_EQ(c->send(as_bytes("three")), 5);
  };
  ASSERT_TRUE(c->connect("127.0.0.1", server.port(), false));
  EXPECT_EQ(c->mode(), pipe_connection::mode_tcp);
  EXPECT_TRUE(c->is_pending());
  // 4 + 4 + 5 = 13 bytes have to come back before the order can be compared.
  ASSERT_TRUE(run_until(*d, [&] { return c->received.size() == 13; }));
  EXPECT_EQ(c->received, "one two three");
  EXPECT_EQ(c->sent, 3);
  EXPECT_TRUE(c->state_2_or_4());
  c->close();
  // The second call must have no effect: the log below holds a single "closed".
  c->close();
  ASSERT_TRUE(run_until(*d, [&] { return c->finished(); }));
  EXPECT_EQ(c->log, (std::vector<std::string>{"connected", "closed"}));
  EXPECT_TRUE(c->is_done());
}

// Every failure completes with on_error, then on_closed, and leaves the
// connection done; the sanitizer build checks that nothing leaks.
TEST(pipe_connection, failures_complete_with_their_error) {
  struct failure_case {
    const char* name;
    std::string host;
    int port;
    int expected_error;  // 0: any negative code
  };
  // The closed port was given out by the system a moment ago and released again, so a connection
  // to it is refused. The .invalid domain is reserved and does not resolve.
  const failure_case cases[] = {
      {"closed port", "127.0.0.1", loopback_server::closed_port(), UV_ECONNREFUSED},
      {"name that does not resolve", "no-such-host.invalid", 80, 0},
  };
  handle<dispatch> d = dispatch::current();
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    handle<logging_connection> c(new logging_connection(d.ptr()));
    // Starting succeeds even for these hosts; the failure arrives through the hooks while the loop
    // runs.
    ASSERT_TRUE(c->connect(chars(fc.host.c_str(), int32_t(fc.host.size())), fc.port, false));
    // A resolver that has to time out may take several seconds.
    ASSERT_TRUE(run_until(*d, [&] { return c->finished(); }, std::chrono::seconds(40)));
    EXPECT_EQ(c->log, (std::vector<std::string>{"error", "closed"}));
    // Stops the test here if no error was logged, since the checks below read errors[0].
    ASSERT_EQ(c->errors.size(), 1u);
    if (fc.expected_error)
      EXPECT_EQ(c->errors[0], fc.expected_error);
    else
      EXPECT_LT(c->errors[0], 0);
    EXPECT_TRUE(c->is_done());
  }
}

TEST(pipe_connection, peer_closing_mid_write_ends_in_error_or_end_of_stream) {
  loopback_server server(loopback_server::behaviour::reset_after_first_read);
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  std::string chunk(1 << 20, 'x');
  c->when_connected = [&] {
    // Queues 32 MiB, while the server reads at most 16384 bytes and then resets the connection, so
    // most of the writes are still waiting when it breaks.
    for (int i = 0; i < 32; ++i) c->send(as_bytes(chunk));
  };
  ASSERT_TRUE(c->connect("127.0.0.1", server.port(), false));
  ASSERT_TRUE(run_until(*d, [&] { return c->finished(); }));
  EXPECT_LT(c->sent, 32);  // far more than the socket buffers hold
  // The reset comes back as an error of the write or of the read.
  EXPECT_EQ(c->log, (std::vector<std::string>{"connected", "error", "closed"}));
  ASSERT_EQ(c->errors.size(), 1u);
  // Which code arrives depends on whether the reset is met first as a reset or as a write to a
  // broken connection.
  EXPECT_TRUE(c->errors[0] == UV_ECONNRESET || c->errors[0] == UV_EPIPE) << uv_err_name(c->errors[0]);
  d->process();
}

TEST(pipe_connection, close_on_an_idle_connection_does_nothing) {
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  c->close();
  // With nothing opened there is nothing to report, so on_closed does not run and the state stays
  // idle.
  EXPECT_EQ(c->state(), pipe_connection::state_idle);
  EXPECT_TRUE(c->log.empty());
  EXPECT_TRUE(c->is_done());
}

TEST(pipe_connection, released_while_resolving_is_cancelled) {
  loopback_server server(loopback_server::behaviour::echo);
  handle<dispatch> d = dispatch::current();
  d->process();  // sweeps what earlier tests left
  int before = connections_alive;
  // A plain pointer into the connection, to read its log after the handle is gone without keeping
  // the connection alive. It may be used only while the count shows that the object still exists.
  std::vector<std::string>* log = nullptr;
  {
    handle<logging_connection> c(new logging_connection(d.ptr()));
    ASSERT_TRUE(c->connect("localhost", server.port(), false));
    EXPECT_EQ(c->state(), pipe_connection::state_resolving);
    EXPECT_TRUE(c->is_pending());
    log = &c->log;
  }
  // Closing, not yet deleted: the close and the resolve must come back first.
  ASSERT_EQ(connections_alive, before + 1);
  EXPECT_EQ(*log, (std::vector<std::string>{}));
  // Deletion needs the loop to run, so that the outstanding callbacks return before the object
  // goes away. The log pointer is dead from then on.
  ASSERT_TRUE(run_until(*d, [&] { return connections_alive == before; }));
}

TEST(pipe_connection, tls_without_a_stream_maker_fails) {
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  // With no stream factory installed the failure is immediate: connect answers false and both
  // hooks have already run, without a pass of the loop.
  EXPECT_FALSE(c->connect("example.test", 443, true));
  EXPECT_EQ(c->mode(), pipe_connection::mode_tls);
  EXPECT_EQ(c->log, (std::vector<std::string>{"error", "closed"}));
  EXPECT_EQ(c->errors[0], UV_EPROTONOSUPPORT);
  EXPECT_TRUE(c->is_done());
}

namespace {

// A TLS stream stand-in that connects on the next loop pass and echoes what
// is written.
class echo_tls_stream : public tls_stream {
 public:
  echo_tls_stream(uv_loop_t* loop, pipe_connection& c) : conn_(c) {
    uv_idle_init(loop, &idle_);
    // The libuv callbacks receive just the handle, so it carries the way back to the stream.
    idle_.data = this;
  }
  ~echo_tls_stream() override = default;
  // Static because the connection owns the stream it gets from the factory, and the test has no
  // other way to see which host was passed on.
  static std::string last_host;
  int connect(const char* host, int port) override {
    last_host = std::string(host) + ":" + std::to_string(port);
    return uv_idle_start(&idle_, [](uv_idle_t* h) {
      auto* self = static_cast<echo_tls_stream*>(h->data);
      // An idle handle fires on each loop pass until stopped; without this the connection would be
      // told again and again that it is connected.
      uv_idle_stop(h);
      self->conn_.transport_connected(0);
    });
  }
  int start_reading() override { return 0; }
  // The echo is delivered before the write is reported as done, both from inside this call, so the
  // connection must cope with its callbacks running before write returns.
  int write(const unsigned char* b, size_t n) override {
    conn_.transport_read(b, ptrdiff_t(n));
    conn_.transport_written(0);
    return 0;
  }
  void close() override {
    // idle_ is a member, and libuv uses its memory until the close callback runs. The connection
    // is therefore told from that callback, not straight from close().
    uv_close(reinterpret_cast<uv_handle_t*>(&idle_), [](uv_handle_t* h) {
      static_cast<echo_tls_stream*>(h->data)->conn_.transport_closed();
    });
  }

 private:
  pipe_connection& conn_;
  uv_idle_t idle_{};
};
std::string echo_tls_stream::last_host;

}  // namespace

TEST(pipe_connection, tls_mode_runs_over_the_installed_stream) {
  set_tls_stream_factory([](uv_loop_t* loop, pipe_connection& c) -> std::unique_ptr<tls_stream> {
    return std::make_unique<echo_tls_stream>(loop, c);
  });
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  c->when_connected = [&] { c->send(as_bytes("hello")); };
  ASSERT_TRUE(c->connect("secure.test", 443, true));
  // The host name goes to the stream unresolved, so the connection skips the resolving state.
  EXPECT_EQ(c->state(), pipe_connection::state_connecting);  // no resolving step
  EXPECT_EQ(echo_tls_stream::last_host, "secure.test:443");
  ASSERT_TRUE(run_until(*d, [&] { return c->received == "hello"; }));
  c->close();
  ASSERT_TRUE(run_until(*d, [&] { return c->finished(); }));
  EXPECT_EQ(c->log, (std::vector<std::string>{"connected", "closed"}));
  // The factory is shared by the whole process; resetting it keeps it out of tests that expect
  // none.
  set_tls_stream_factory(nullptr);
}

// Runs under nss_wrapper (see tests/tool/CMakeLists.txt), which resolves
// "two-addresses.test" to 127.0.0.2 and then 127.0.0.1; the server listens
// on 127.0.0.1 only, so the first address is refused.
TEST(pipe_connection_addresses, tries_every_resolved_address_in_order) {
  // Without the wrapper the host name has no such pair of addresses, so the test is skipped rather
  // than failed.
  if (!std::getenv("NSS_WRAPPER_HOSTS")) GTEST_SKIP() << "needs the nss_wrapper host table";
  loopback_server server(loopback_server::behaviour::echo);
  handle<dispatch> d = dispatch::current();
  handle<logging_connection> c(new logging_connection(d.ptr()));
  c->when_connected = [&] { c->send(as_bytes("again")); };
  ASSERT_TRUE(c->connect("two-addresses.test", server.port(), false));
  ASSERT_TRUE(run_until(*d, [&] { return c->received == "again"; }));
  c->close();
  ASSERT_TRUE(run_until(*d, [&] { return c->finished(); }));
  // The refusal by the first address must not show: an "error" is expected only when no address
  // works, and here the second one does.
  EXPECT_EQ(c->log, (std::vector<std::string>{"connected", "closed"}));
}
