// The WebSocket script class in a page: what its object lives by (the
// connection while it is open, not script references) and a realm that
// ends with a socket still open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/install.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "tool/async_dispatch.h"
#include "tests/http/installed_http.h"
#include "tests/http/server_process.h"
#include "tests/xdomjs/script_view.h"

namespace {

class websocket_class : public ::testing::Test {
 protected:
  void SetUp() override { http::install_http(); }
  void TearDown() override { http_test::uninstall_http(); }

  // Runs the page's loop until `expression` reads "true" (at most 10 s).
  static bool run_until(xdomjs_test::script_view& page, const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (page.eval(expression) == "true") return true;
      (void)page.view->dispatcher->process();
      (void)page.view->pump();
    }
    return false;
  }

  http_test::server_process server{"", "", false, "ws_server.py"};
};

TEST_F(websocket_class, an_open_socket_outlives_its_last_reference_until_it_closed) {
  xdomjs_test::script_view page(xdomjs_test::page(""));
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/echo";
  EXPECT_EQ(page.eval("var heard = []; (function () { const s = new WebSocket('" + url + "');"
                      "s.onopen = () => s.send('kept'); s.onmessage = e => { heard.push(e.data); s.close(); };"
                      "s.addEventListener('close', () => heard.push('listener saw ' + s.readyState));"
                      "s.onclose = () => heard.push('closed'); })(); 'made'"),
            "made");
  vjs::run_gc(page.context()->ctx->rt);
  ASSERT_TRUE(run_until(page, "heard.length == 3"));
  EXPECT_EQ(page.eval("heard.join()"), "kept,listener saw 3,closed");
}

TEST_F(websocket_class, a_realm_ending_with_an_open_socket_closes_it_quietly) {
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/echo";
  {
    xdomjs_test::script_view page(xdomjs_test::page(""));
    EXPECT_EQ(page.eval("var opened = false; var s = new WebSocket('" + url + "'); s.onopen = () => opened = true;"
                        "s.onclose = () => console.log('close after the realm'); 'made'"),
              "made");
    ASSERT_TRUE(run_until(page, "opened"));
    EXPECT_EQ(page.eval("s.readyState"), "1");
  }
  // The page's view shut down with the socket open: nothing is heard of it
  // and nothing leaks (the sanitizer's leak check at exit).
  tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
  for (int i = 0; i < 20; ++i) (void)d->process();
}

}  // namespace
