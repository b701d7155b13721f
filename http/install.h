#pragma once
// Start-up of the network library: the view's client maker and the size of
// the worker pool that the blocking request jobs share.

namespace http {

// Installs the HTTP client maker; call once before the first view loads.
void install_http();
// Installs the maker of the script host's WebSocket connections (part of
// install_http).
void install_websocket_client();
// Hands the engine options' extra trusted authorities to the TLS streams.
void trust_configured_authorities();

}  // namespace http
