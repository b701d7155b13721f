#pragma once
// The "WebSocket" script class of document contexts: a connection made in
// the constructor whose opening, messages, closing and errors become
// "open", "message", "close" and "error" events of the object.

namespace vjs {

class xcontext;

void register_websocket_class(xcontext& c);

}  // namespace vjs
