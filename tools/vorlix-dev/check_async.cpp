// The asynchronous dispatch's main road: a call posted from another thread,
// a pooled task, a timer cancelled before it fires, and a TCP connection to
// an echo server on 127.0.0.1 that runs in the same loop.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tool/async_task.h"
#include "tool/async_timer.h"
#include "tool/pipe_connection.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

using namespace tool;
using namespace tool::async;

// The pool fills `sum` in execute(), and the owner's side sets `completed`. The check reads both
// fields only once is_done() holds, so neither needs a lock.
class sum_task : public task {
 public:
  explicit sum_task(dispatch* d) : task(d) {}
  long sum = 0;
  bool completed = false;

 protected:
  void execute() override {
    // Adds up to 100 * 101 / 2 = 5050, the total the check expects.
    for (int i = 1; i <= 100; ++i) sum += i;
  }
  void on_complete() override { completed = true; }
};

class echo_client : public pipe_connection {
 public:
  explicit echo_client(dispatch* d) : pipe_connection(d) {}
  std::string received;
  int errors = 0;

 protected:
  void on_connected() override {
    send(slice<unsigned char>(reinterpret_cast<const unsigned char*>("hello"), 5));
  }
  void on_data(const unsigned char* b, size_t n) override {
    received.append(reinterpret_cast<const char*>(b), n);
    // TCP keeps no message boundaries, so the echo may arrive as "he" and then "llo". Counting the
    // accumulated bytes closes the connection only once all five are in.
    if (received.size() >= 5) close();
  }
  void on_error(int) override { ++errors; }
};

// A one-client echo server on the dispatch's own loop.
struct echo_server {
  // libuv keeps pointers to these handles until the loop has processed their closing, so the
  // struct must stay in place through stop() and the loop turns after it.
  uv_tcp_t listener{}, client{};
  bool client_open = false;
  char buffer[256];
  uv_write_t write_req{};
  int port = 0;

  bool start(uv_loop_t* loop) {
    sockaddr_in addr{};
    // Port 0 lets the system pick a free port, which avoids clashes with other programs. The
    // number is read back with uv_tcp_getsockname once the socket is bound.
    uv_ip4_addr("127.0.0.1", 0, &addr);
    listener.data = this;
    if (uv_tcp_init(loop, &listener) || uv_tcp_bind(&listener, reinterpret_cast<sockaddr*>(&addr), 0)) return false;
    int len = sizeof addr;
    uv_tcp_getsockname(&listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return uv_listen(reinterpret_cast<uv_stream_t*>(&listener), 1, &on_connection) == 0;
  }
  static void on_connection(uv_stream_t* l, int status) {
    auto* self = static_cast<echo_server*>(l->data);
    // There is a single client handle, so a further connection is left unaccepted rather than
    // initialising a handle already in use.
    if (status < 0 || self->client_open) return;
    uv_tcp_init(l->loop, &self->client);
    self->client.data = self;
    // Set before the accept is tried: once initialised, the handle needs a uv_close even if
    // accepting fails.
    self->client_open = true;
    if (uv_accept(l, reinterpret_cast<uv_stream_t*>(&self->client)) == 0)
      uv_read_start(reinterpret_cast<uv_stream_t*>(&self->client), &on_alloc, &on_read);
  }
  static void on_alloc(uv_handle_t* h, size_t, uv_buf_t* buf) {
    auto* self = static_cast<echo_server*>(h->data);
    *buf = uv_buf_init(self->buffer, sizeof self->buffer);
  }
  static void on_read(uv_stream_t* s, ssize_t n, const uv_buf_t* buf) {
    auto* self = static_cast<echo_server*>(s->data);
    if (n > 0) {
      uv_buf_t out = uv_buf_init(buf->base, unsigned(n));
      uv_write(&self->write_req, s, &out, 1, nullptr);
    } else if (n < 0) {
      // A negative count means end of stream or an error, while zero only means nothing to read
      // now. The handle itself stays open until stop().
      uv_read_stop(s);
    }
  }
  // uv_close only requests the closing; the handles are finished with during later loop turns,
  // which the last run_until of the check provides.
  void stop() {
    uv_close(reinterpret_cast<uv_handle_t*>(&listener), nullptr);
    if (client_open) uv_close(reinterpret_cast<uv_handle_t*>(&client), nullptr);
  }
};

// Runs the dispatch until `done` or about five seconds have passed.
template <typename Done>
bool run_until(dispatch& d, Done done) {
  // 5000 rounds of at least 1 ms each give the limit of roughly five seconds; time spent in
  // process() comes on top.
  for (int i = 0; i < 5000 && !done(); ++i) {
    d.process();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asked again, so a condition met in the very last round still counts.
  return done();
}

}  // namespace

VORLIX_SELF_CHECK(async) {
  handle<dispatch> d = dispatch::current();
  check.expect(!d->process(), "an idle dispatch has nothing to do");

  bool posted_ran = false;
  std::thread poster([&] { d->post([&] { posted_ran = true; }); });
  // Joining first guarantees the call is already queued, so a single process() is enough. The flag
  // is then written and read on this thread.
  poster.join();
  d->process();
  check.expect(posted_ran, "a call posted from another thread runs at the next process");

  handle<sum_task> work(new sum_task(d.ptr()));
  check.expect(work->start(), "a task starts");
  check.expect(run_until(*d, [&] { return work->is_done(); }) && work->completed && work->sum == 5050,
               "a task executes on the pool and completes on the owner");

  bool fired = false;
  handle<timer> clock(new timer(d.ptr(), [&] { fired = true; }));
  // Cancelled before the loop gets another turn, so the timer has had no chance to fire.
  clock->cancel();
  check.expect(run_until(*d, [&] { return clock->is_done(); }) && !fired, "a cancelled timer never fires");

  echo_server server;
  bool listening = server.start(d->loop());
  check.expect(listening, "the echo server listens on 127.0.0.1");
  if (listening) {
    handle<echo_client> client(new echo_client(d.ptr()));
    check.expect(client->connect("127.0.0.1", server.port, false), "a connection starts");
    bool closed = run_until(*d, [&] { return client->state() == pipe_connection::state_closed; });
    check.expect(closed && client->received == "hello" && client->errors == 0,
                 "a loopback connection echoes its bytes and closes");
  }
  server.stop();
  // `server` lives on this stack frame, so its handles must finish closing here, before the
  // function returns.
  check.expect(run_until(*d, [&] { return !d->has_pending_work(); }), "the loop ends with nothing pending");
}
