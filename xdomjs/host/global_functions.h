#pragma once
// The realm's global functions and accessors (window, document, the pixel
// ratios, scrolling, listeners, module and script loading, the test hook)
// and the application object of the bootstrap realm (start, run, quit).

#include "jsengine/runtime/forward.h"

namespace vjs {

// The document realm's list in its fixed order: the timers, "fetch", then
// the functions and accessors of this file.
void define_document_globals(JSContext* ctx);
// The bootstrap realm's shorter list (no document, view, timers or events).
void define_bootstrap_globals(JSContext* ctx);
// The "application" global of a bootstrap realm.
void define_application_object(JSContext* ctx);

}  // namespace vjs
