// The WebSocket class without a network: what the constructor refuses, and
// a socket that cannot connect at all (no network library installed), which
// ends at once and lets its object go. The connection itself is tested
// against a local server in tests/http.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_page.h"

namespace {

using xdomjs_test::script_page;

TEST(websocket_script_class, refused_urls_and_no_network) {
  script_page page;
  const std::pair<const char*, const char*> cases[] = {
      {"new WebSocket()", "throws: SyntaxError: URL expected"},
      {"new WebSocket(5)", "throws: SyntaxError: URL expected"},
      {"new WebSocket('')", "throws: SyntaxError: URL expected"},
      {"new WebSocket('https://example/')", "throws: SyntaxError: ws:// or wss:// URL schema is expected"},
      {"WebSocket('ws://127.0.0.1:1/')", "throws: TypeError: must be called with new"},
      {"WebSocket.length", "2"},
      {"let s = new WebSocket('ws://127.0.0.1:1/'); [s.readyState, s.bufferedAmount, s.send('x'), "
       "s.send(new ArrayBuffer(2)), s.close(1000, 'r'), String(s)].join()",
       "3,0,true,false,true,[object WebSocket]"},
      {"WebSocket.prototype.send.call({}, 'x')", "throws: TypeError: WebSocket was deleted"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(std::string("{") + call + "}"), expected);
  }
}

}  // namespace
