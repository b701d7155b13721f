#pragma once
// The text of a script expression's value in a document's script context,
// or "throws: " and the error it raised: the whole error, or its message
// alone.

#include <string>

#include "jsengine/runtime/exception.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"

namespace script_test {

enum class error_text { whole, message };

inline std::string eval_text(vjs::context* c, const std::string& source, error_text form = error_text::whole) {
  if (!c) return "no context";
  try {
    vjs::hvalue r = c->eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), "<test>");
    return vjs::js_to_string(c->ctx, r.get()).c_str();
  } catch (const vjs::exec_exception&) {
    const vjs::script_value e = vjs::take_exception(c->ctx);
    std::string text("throws: ");
    if (form == error_text::message) {
      vjs::hvalue message = vjs::hvalue::adopt(c->get_property_named(e, "message"));
      text += vjs::js_to_string(c->ctx, message.get()).c_str();
    } else {
      text += vjs::js_to_string(c->ctx, e).c_str();
    }
    vjs::release_value(c->ctx, e);
    return text;
  }
}

}  // namespace script_test
