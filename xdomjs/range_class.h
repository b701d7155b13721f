#pragma once
// Range (a free pair of document positions, the means of marking text) and
// Selection (a live view of an editing behavior's selection).

#include "html/dom/bookmark.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"

namespace vjs {

class xcontext;

// The native object behind a Range: two positions, unset when made, kept
// as given (not ordered, not checked). Others may share one with a Range
// object (the tokenizer's token positions).
struct range_record : tool::resource {
  html::bookmark start;
  html::bookmark end;
};

// A new Range object over a new range with the two positions.
script_value range_to_js(JSContext* ctx, const html::bookmark& start, const html::bookmark& end);
// A new Range object over `r` itself: it shows every later change of `r`.
script_value range_record_to_js(JSContext* ctx, range_record* r);

// Registrations (context set-up rows).
void register_range_class(xcontext& c);
void register_selection_class(xcontext& c);

}  // namespace vjs
