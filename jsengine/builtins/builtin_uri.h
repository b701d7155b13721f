#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The global URI functions and escape/unescape.
namespace vjs {

// magic 1: decodeURIComponent (every escape); 0: decodeURI (reserved kept).
script_value uri_decode(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
// magic 1: encodeURIComponent; 0: encodeURI (reserved characters kept).
script_value uri_encode(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);
script_value escape_string(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value unescape_string(JSContext* ctx, script_value this_value, int argc, script_value* argv);

}  // namespace vjs
