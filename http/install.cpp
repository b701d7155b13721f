#include "http/install.h"

#include <cstdlib>

#include "html/dom/request.h"
#include "http/http_connection.h"
#include "http/tls_stream.h"
#include "http/win_inet_client.h"

namespace http {

namespace {

// Request jobs block a pool thread for up to a minute; libuv's default of
// four would leave file and DNS work waiting behind a few slow downloads.
constexpr const char* pool_size = "16";

tool::handle<html::inet_client> make_client(bool own_client) {
  if (own_client) {
    trust_configured_authorities();
    return tool::handle<html::inet_client>(new inet_client_internal());
  }
  return html::win_inet_client::make();
}

}  // namespace

void trust_configured_authorities() {
  const tool::string extra = html::network_options().extra_ca_file;
  if (!extra.is_empty()) set_extra_authorities(extra.c_str());
}

void install_http() {
  // Only when the host set nothing, and before the pool's first use.
  (void)setenv("UV_THREADPOOL_SIZE", pool_size, 0);
  html::set_http_client_maker(make_client);
  install_tls();
  install_websocket_client();
}

}  // namespace http
