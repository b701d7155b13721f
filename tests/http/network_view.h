#pragma once
// A test view whose requests go to the HTTP clients, and a load that pumps
// the view until the request completed on its thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "html/css/master_style.h"
#include "html/view/test_view.h"
#include "http/http_connection.h"
#include "platform/wininet/wininet.h"
#include "tests/http/installed_http.h"
#include "tests/http/server_process.h"
#include "tool/async_dispatch.h"
#include "tool/utf8.h"
#include "tool/engine_options.h"

namespace http_test {

inline std::string text_of(const tool::array<uint8_t>& data) { return std::string(data.begin(), data.end()); }

inline std::string header(html::request* rq, const char* name) {
  const tool::string* v = rq->response_headers.get_ptr(tool::string(name));
  return v ? std::string(v->c_str()) : std::string("<none>");
}

class network_view : public ::testing::Test {
 protected:
  void SetUp() override {
    http::install_http();
    v = html::test_view::create();
  }
  void TearDown() override {
    http::close_connections();
    vorlix::reset_engine_options();
    html::set_extra_ca_file(tool::chars());
    wininet_set_silence_limit(60);
    wininet_set_error_dialog_hook(nullptr);
    wininet_set_extra_ca_file(nullptr);
    run_for(std::chrono::milliseconds(20));
    v->shutdown();
    uninstall_http();
  }
  // Runs the loop and the posted work for a while.
  void run_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      (void)v->dispatcher->process();
      (void)v->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Starts a request for `url` through the view and pumps until it completed
  // on the view's thread (at most 20 s).
  tool::handle<html::request> load(const std::string& url, int32_t kind = 5,
                                   const std::function<void(html::request*)>& setup = nullptr) {
    tool::ustring wide = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
    tool::handle<html::request> rq = html::request::create(wide.chars(), kind);
    if (setup) setup(rq.ptr());
    auto completed = std::make_shared<bool>(false);
    html::add_request_callback(rq.ptr(), [completed](html::request*) {
      *completed = true;
      return true;
    });
    EXPECT_TRUE(v->request_data(rq.ptr(), false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!*completed && std::chrono::steady_clock::now() < deadline) {
      (void)v->dispatcher->process();
      (void)v->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(*completed) << url;
    return rq;
  }

  // A body over a 1 MiB limit: the limit is read, and the request fails
  // with the answer's status.
  void expect_cut_at_the_limit(const std::string& url_of_1500000_bytes) {
    (void)vorlix::set_engine_option_value(vorlix::OPTION_MAX_RESPONSE_MIB, 1);
    tool::handle<html::request> rq = load(url_of_1500000_bytes);
    EXPECT_EQ(rq->status, 200);
    EXPECT_FALSE(rq->succeeded);
    EXPECT_EQ(rq->data.length(), 1 << 20);
  }

  // An https answer redirecting to plain http (a closed port here): the
  // redirect is not followed, and the request fails with the refusal's
  // status rather than the failed connection's.
  void expect_no_redirect_out_of_https(const server_process& tls) {
    const std::string target = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(unused_port()) + "%2Fx";
    tool::handle<html::request> rq = load(tls.url("/to/" + target, "https"));
    EXPECT_EQ(rq->status, html::insecure_redirect_status);
    EXPECT_FALSE(rq->succeeded);
    EXPECT_EQ(rq->redirect_count, 1);
  }

  // An answer announcing 100 MB and sending 10 bytes: the body's room grew
  // with the bytes that came, not with the announcement.
  void expect_room_to_follow_the_bytes(const std::string& url_of_lying_length) {
    tool::handle<html::request> rq = load(url_of_lying_length);
    EXPECT_EQ(text_of(rq->data), "0123456789");
    EXPECT_LT(rq->data.capacity(), 1 << 20);
  }

  tool::handle<html::test_view> v;
};

// network_view with one server of the folder for the whole suite.
template <bool http11, const char* script>
class served_view : public network_view {
 protected:
  static void SetUpTestSuite() { server = new server_process("", "", http11, script); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(server->port(), 0);
    network_view::SetUp();
  }
  static inline server_process* server = nullptr;
};

inline constexpr char http_server[] = "test_server.py";
inline constexpr char ws_server[] = "ws_server.py";

}  // namespace http_test
