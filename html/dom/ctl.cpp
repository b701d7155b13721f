#include "html/dom/ctl.h"

#include "html/dom/element.h"

namespace html {

bool ctl::dispatch_method(view* v, element* el, method_params& params) {
  if (params.id == method_params::script_call && on_script_call(v, el, params)) return true;
  return on_method_call(v, el, params);
}

bool ctl::value_as_text(view* v, element* el, tool::ustring& out) {
  tool::value val;
  if (!get_value(v, el, val) || val.is_undefined()) return false;
  out = val.to_string();
  return true;
}

}  // namespace html
