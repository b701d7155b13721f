// The demonstration: one dispatch loop runs a pooled task, a timer and a
// loopback TCP echo connection, and every completion arrives on the owning
// thread, in the order the operations finish.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/tool/loopback_server.h"
#include "tool/async_task.h"
#include "tool/async_timer.h"
#include "tool/pipe_connection.h"

using namespace tool;
using namespace tool::async;
using test_support::loopback_server;
using test_support::run_until;

namespace {

struct completion {
  std::string what;
  std::thread::id thread;
};
std::vector<completion> completions;

void record(const char* what) { completions.push_back({what, std::this_thread::get_id()}); }

class summing_task : public task {
 public:
  explicit summing_task(dispatch* d) : task(d) {}
  long sum = 0;

 protected:
  void execute() override {
    for (int i = 1; i <= 1000; ++i) sum += i;
  }
  void on_complete() override { record("task"); }
};

class echo_client : public pipe_connection {
 public:
  explicit echo_client(dispatch* d) : pipe_connection(d) {}
  std::string received;

 protected:
  void on_connected() override {
    record("connected");
    const char text[] = "ping";
    send(slice<unsigned char>(reinterpret_cast<const unsigned char*>(text), 4));
  }
  void on_data(const unsigned char* b, size_t n) override {
    received.append(reinterpret_cast<const char*>(b), n);
    if (received == "ping") {
      record("echo");
      close();
    }
  }
  void on_closed() override { record("closed"); }
  void on_error(int) override { record("error"); }
};

}  // namespace

TEST(async_loopback_demo, completions_arrive_on_the_owner_in_order) {
  loopback_server server(loopback_server::behaviour::echo);
  handle<dispatch> d = dispatch::current();
  completions.clear();

  handle<summing_task> work(new summing_task(d.ptr()));
  ASSERT_TRUE(work->start());
  bool timer_fired = false;
  handle<timer> clock(new timer(d.ptr(), [&] {
    record("timer");
    timer_fired = true;
  }));
  handle<echo_client> client(new echo_client(d.ptr()));
  ASSERT_TRUE(client->connect("127.0.0.1", server.port(), false));

  // The task and the echo finish within milliseconds; the timer after 5 s.
  ASSERT_TRUE(run_until(*d, [&] { return timer_fired; }, std::chrono::seconds(20)));
  EXPECT_EQ(work->sum, 500500);
  EXPECT_EQ(client->received, "ping");

  std::vector<std::string> order;
  for (const auto& c : completions) {
    order.push_back(c.what);
    EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.what;
  }
  // The task may finish before or after the connection's steps; the
  // connection's own steps and the timer keep their order.
  std::vector<std::string> connection_steps;
  for (const auto& w : order)
    if (w != "task") connection_steps.push_back(w);
  EXPECT_EQ(connection_steps, (std::vector<std::string>{"connected", "echo", "closed", "timer"}));
  EXPECT_EQ(std::count(order.begin(), order.end(), "task"), 1);

  d->process();
  EXPECT_TRUE(work->is_done());
  EXPECT_TRUE(client->is_done());
  EXPECT_TRUE(clock->is_done());
  EXPECT_FALSE(d->has_pending_work());
}
