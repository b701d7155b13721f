#pragma once
// The registration table of context set-up: the script classes and native
// modules every realm gets, in their fixed order. The host library fills
// the rows it builds; libraries above it (system modules, storage) fill
// theirs at start-up through set_registration.

#include <cstdint>

namespace vjs {

class xcontext;

using registration = void (*)(xcontext& c);

enum class registration_row : int32_t {
  intl = 1, node, element, iterator, node_iterator, node_list, element_list, style, element_state, document,
  event, graphics, length, angle, duration, asset, tokenizer, range, selection, console, window, request,
  response, websocket, system_module, path_module, url_module, process_module, env_module, url_class, zip,
  debug_module, bjson, native_functor, navigator, reactor, css, clipboard, audio, bigfloat, bigdecimal,
  operators, sys_module, storage_module,
};
constexpr int32_t registration_rows = 44;

// Replaces a row's registration (null: the row registers nothing).
void set_registration(registration_row row, registration fn);
registration get_registration(registration_row row);
// Whether a bootstrap context registers the row too.
bool is_bootstrap_row(registration_row row);

// Calls the rows in order (only the bootstrap ones when asked), turning
// the "use math" directive on between rows 42 and 43.
void register_rows(xcontext& c, bool bootstrap_only);

}  // namespace vjs
