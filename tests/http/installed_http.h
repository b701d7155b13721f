#pragma once
// The network library for one test. Its makers are process-wide hooks: the
// guard takes them out again when the test ends, so a later test in the same
// process starts, as a host that never installed the library does, with no
// HTTP client, WebSocket maker or TLS streams.

#include "html/dom/request.h"
#include "html/dom/websocket_client.h"
#include "http/install.h"
#include "tool/pipe_connection.h"

namespace http_test {

inline void uninstall_http() {
  html::set_http_client_maker(nullptr);
  html::set_websocket_client_maker(nullptr);
  tool::async::set_tls_stream_factory(nullptr);
}

class installed_http {
 public:
  installed_http() { http::install_http(); }
  ~installed_http() { uninstall_http(); }
  installed_http(const installed_http&) = delete;
  installed_http& operator=(const installed_http&) = delete;
};

}  // namespace http_test
