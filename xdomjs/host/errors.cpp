/*
 * Turns a native error into the engine's matching script error and answers what the native
 * function returns.
 */
#include "xdomjs/host/errors.h"

#include "jsengine/runtime/exception.h"

namespace vjs::om {

// The message goes through "%s", so a percent sign in it is not read as a format.
script_value error::raise(JSContext* ctx) { return raise_internal_error(ctx, "%s", message_.c_str()); }

script_value type_error::raise(JSContext* ctx) { return raise_type_error(ctx, "%s", message_.c_str()); }

script_value range_error::raise(JSContext* ctx) { return raise_range_error(ctx, "%s", message_.c_str()); }

script_value assertion_error::raise(JSContext* ctx) { return raise_assertion_error(ctx, "%s", message_.c_str()); }

script_value js_error::raise(JSContext*) { return value_.release(); }

}  // namespace vjs::om
