#pragma once
// The Asset class: a script object holding one counted native resource
// (a style set, for example) that scripts pass back to the engine.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"

namespace vjs {

class xcontext;

// A new Asset object holding a reference to `r`, or the exception marker.
script_value wrap_asset(JSContext* ctx, tool::resource* r);
// The resource of an Asset object, or null.
tool::resource* asset_of(script_value v);

void register_asset_class(xcontext& c);

}  // namespace vjs
