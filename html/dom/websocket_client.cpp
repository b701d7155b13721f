/*
 * Holds the connection maker in an atomic pointer that setter and factory share without a lock.
 */
#include "html/dom/websocket_client.h"

#include <atomic>

namespace html {

namespace {

std::atomic<websocket_client_maker> maker_{nullptr};

}  // namespace

void set_websocket_client_maker(websocket_client_maker maker) { maker_.store(maker); }

tool::handle<websocket_client> make_websocket_client(tool::async::dispatch* owner) {
  // One load, so the null test and the call use the same pointer.
  websocket_client_maker maker = maker_.load();
  return maker ? maker(owner) : tool::handle<websocket_client>();
}

}  // namespace html
