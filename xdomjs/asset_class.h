#pragma once
// The Asset class: a script object holding an object-model asset, whose
// class description (passport) gives it its methods, properties, items and
// iteration, or one counted native resource (a style set, for example) that
// scripts pass back to the engine.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"
#include "tool/vom.h"

namespace vjs {

class xcontext;

// A new Asset object holding a reference to `r`, or the exception marker.
script_value wrap_asset(JSContext* ctx, tool::resource* r);
// The resource of an Asset object, or null.
tool::resource* asset_of(script_value v);

// A new Asset object holding a reference to `asset` (null for none), or the
// exception marker.
script_value asset_to_js(JSContext* ctx, vom_asset_t* asset);
// The asset of an Asset object (null for one holding a resource);
// om::type_error "Asset expected" for any other value.
vom_asset_t* js_to_asset(JSContext* ctx, script_value v);
// The asset of an Asset object; null for anything else.
vom_asset_t* asset_record_of(script_value v);
// The asset's class description; null for none (or no asset).
const vom_passport_t* asset_passport(vom_asset_t* asset);

void register_asset_class(xcontext& c);

}  // namespace vjs
