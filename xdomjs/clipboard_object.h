#pragma once
// The global "Clipboard" object (read, readText, write, writeText, has) and
// the conversions between script arrays and native string arrays that
// other bindings share.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html::clipboard {
class data;
}

namespace vjs {

class xcontext;

// A script array to wide strings; om::type_error "Array expected" for
// anything else.
tool::array<tool::ustring> js_to_wstring_array(JSContext* ctx, script_value v);
// A new script array of strings, or the exception marker.
script_value wstring_array_to_js(JSContext* ctx, const tool::array<tool::ustring>& items);

// Clipboard data from an object of "text", "html", "link", "file" and
// "json" members (what Clipboard.write takes); other names are ignored.
tool::handle<html::clipboard::data> js_to_clipboard_data(xcontext& c, script_value object);

void register_clipboard_object(xcontext& c);

}  // namespace vjs
