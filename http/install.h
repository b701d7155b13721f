#pragma once
// Start-up of the network library: the view's client maker and the size of
// the worker pool that the blocking request jobs share.

namespace http {

// Installs the HTTP client maker; call once before the first view loads.
void install_http();

}  // namespace http
