#pragma once
// The network switches of the commands that load pages (--own-client,
// --ca FILE) and the wait for a view's network requests.

#include <cstdint>

namespace html {
class view;
}

namespace vorlix_dev {

// Takes a network switch at argv[i] (and its value, moving i past it);
// false when argv[i] is none. Sets `bad` for a switch without its value.
bool read_network_switch(int argc, char** argv, int& i, bool& bad);
// Installs the HTTP clients with the switches read.
void start_network();
// Runs the view's loop and posted work until none of its requests is in
// flight or `limit_ms` passed; true when requests had been in flight.
bool wait_for_network(html::view* v, int64_t limit_ms = 120000);

}  // namespace vorlix_dev
