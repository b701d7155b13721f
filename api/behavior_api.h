#pragma once
// Host-driven behaviors: procedures attached to windows and elements, and
// the behaviors a host answers the attach-behavior notice with.

#include "api/vorlix_api.h"

namespace api {

// Makes host-driven behaviors speak to their procedures (start-up, once).
void install_behavior_forwarding();

int32_t window_attach_handler(vorlix_window w, vorlix_element_proc proc, void* tag, uint32_t mask);
int32_t window_detach_handler(vorlix_window w, vorlix_element_proc proc, void* tag);
int32_t element_attach_handler(vorlix_element e, vorlix_element_proc proc, void* tag);
int32_t element_handler_asset(vorlix_element e, vorlix_element_proc proc, void* tag, vom_asset_t** out);
int32_t element_detach_handler(vorlix_element e, vorlix_element_proc proc, void* tag);

}  // namespace api
