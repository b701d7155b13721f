#pragma once
// Process-wide settings a host makes through the embedding API.

#include "html/dom/media.h"
#include "tool/format.h"

namespace html {

// The handler that receives diagnostics made where no view is current and
// those of views without a sink of their own (a null function silences them).
void set_process_debug_handler(tool::debug_output_handler handler);

// Merges `vars` into the process-wide media-variable defaults that new views
// copy. For a host setting up before it creates windows on other threads.
void set_default_media_vars(const media_variables& vars);

}  // namespace html
