#pragma once
// TLS for the engine's stream connections (https in the own HTTP client,
// wss in the WebSocket client) over mbedtls: the peer's certificate must
// chain to the system's authorities (or the extra file) and name the host.

namespace http {

// Installs the TLS stream maker of the stream connections.
void install_tls();
// A PEM file of authorities trusted besides the system's; null for none.
void set_extra_authorities(const char* pem_file);

}  // namespace http
