#pragma once
// Range (a free pair of document positions, the means of marking text) and
// Selection (a live view of an editing behavior's selection).

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace html {
struct bookmark;
}

namespace vjs {

class xcontext;

// A new Range object over a new range with the two positions.
script_value range_to_js(JSContext* ctx, const html::bookmark& start, const html::bookmark& end);

// Registrations (context set-up rows).
void register_range_class(xcontext& c);
void register_selection_class(xcontext& c);

}  // namespace vjs
