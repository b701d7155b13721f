#pragma once
// Process-wide settings a host makes through the embedding API.

#include "tool/format.h"

namespace html {

// The handler that receives diagnostics made where no view is current and
// those of views without a sink of their own (a null function silences them).
void set_process_debug_handler(tool::debug_output_handler handler);

class view;

// The host's text notification for a view: answers whether the view has a
// host callback that took the text. The embedding API installs it.
using host_text_handler = bool (*)(view* v, const char* text);
void set_host_text_handler(host_text_handler handler);
// Passes `text` (UTF-8; null is empty) to the view's host; false without one.
bool pass_text_to_host(view* v, const char* text);

}  // namespace html
