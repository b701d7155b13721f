#pragma once
// Console lines: the formatter with its printf-like specifiers, and the
// Console class behind every context's "console".

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

class xcontext;

// The process-wide native side of every "console" object.
class xconsole : public tool::resource {
 public:
  static xconsole* instance();
};

// The text of a console call whose first argument is a format.
tool::ustring format_console_message(xcontext& c, tool::wchars format, int argc, script_value* argv);
tool::ustring xml_escape(tool::wchars text);
// The JSON text of a value (indented by `space`); "[object]" when the value
// has none.
tool::ustring json_text(xcontext& c, script_value v, int32_t space);

// The items of a script array, held; om::type_error "Array expected" for
// anything else.
tool::array<hvalue> array_to_values(JSContext* ctx, script_value v);

void register_console_class(xcontext& c);
// A new Console object over the process's console.
script_value console_to_js(JSContext* ctx);

}  // namespace vjs
