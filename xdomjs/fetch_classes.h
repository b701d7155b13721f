#pragma once
// The fetch function and the Request and Response classes: script wrappers
// around a view's resource request record, any number per record.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace html {
class request;
}

namespace vjs {

class xcontext;

// New wrappers around `rq` (one reference each); the exception marker when
// the object cannot be made.
script_value new_request_object(JSContext* ctx, html::request* rq);
script_value new_response_object(JSContext* ctx, html::request* rq);
// The request of a Request object; null for any other value.
// om::type_error "Request was deleted" when the object's request is gone.
html::request* js_to_request(script_value v);

// The path of a `File` object of the "@sys" file system (a library above
// this one, which installs the reader at start-up); false for other values
// and for a closed File.
using file_path_reader = bool (*)(script_value v, tool::ustring& path);
void set_file_path_reader(file_path_reader reader);

// The Request and Response classes.
void register_request_class(xcontext& c);
void register_response_class(xcontext& c);
// The global "fetch", defined with the document realm's global functions.
void define_fetch_global(JSContext* ctx);

}  // namespace vjs
