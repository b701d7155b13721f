#pragma once
// Process-wide settings a host makes through the embedding API.

#include "tool/format.h"

namespace html {

// The handler that receives diagnostics made where no view is current and
// those of views without a sink of their own (a null function silences them).
void set_process_debug_handler(tool::debug_output_handler handler);

}  // namespace html
