#pragma once
// Whether a URL reaches the network: the loader sends such requests out,
// and documents whose URL is one count as from the network.

#include "tool/url.h"

namespace html {

// A URL with a host and a non-zero port.
inline bool is_network_url(const tool::url& u) { return !u.host.is_empty() && u.port != 0; }

}  // namespace html
