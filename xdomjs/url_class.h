#pragma once
// The URL script class (one parsed tool::url per object) and the "@url"
// module with its path and file-URL conversions.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"
#include "tool/url.h"

namespace vjs {

class xcontext;

// The native side of a URL object: one parsed record.
class xurl : public tool::resource {
 public:
  tool::url record;
};

// A new URL object parsed from the text, or the exception marker.
script_value url_to_js(JSContext* ctx, tool::chars text);

void register_url_class(xcontext& c);
void register_url_module(xcontext& c);

}  // namespace vjs
