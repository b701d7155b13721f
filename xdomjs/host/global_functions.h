#pragma once
// The realm's global functions beyond the timers: scrolling the document,
// module evaluation from text and the test hook; and the application object
// of the bootstrap realm (start, run, quit).

#include "jsengine/runtime/forward.h"

namespace vjs {

void define_document_functions(JSContext* ctx);
// The "application" global of a bootstrap realm.
void define_application_object(JSContext* ctx);

}  // namespace vjs
