#include "html/view/behavior_calls.h"

#include "html/css/element_style.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "platform/user32.h"

namespace html {

bool call_behavior_method(view* v, element* el, tool::chars name, tool::slice<tool::value> args,
                          tool::value& result) {
  if (!v) return false;
  method_params params;
  params.id = method_params::script_call;
  params.name = tool::string(name);
  for (const tool::value& a : args) params.arguments.push(a);
  tool::handle<element> hold(el);
  const tool::handle<ctl>& head = el ? el->behaviors : v->view_behaviors;
  for (tool::handle<ctl> b = head, after = next_of(b); b; b = after, after = next_of(b))
    if (b->on_script_call(v, el, params)) {
      result = params.result;
      return true;
    }
  if (!el || name.size() == 0 || name.start[0] != '_') return false;
  if (name == tool::chars("_notifyWinEvent", 15)) {
    if (args.size() != 1 || !args[0].is_int()) return false;
    NotifyWinEvent(DWORD(args[0].get_int()), HWND(v->get_hwnd()), LONG(el->uid()), 0);
    result = tool::value::from_bool(true);
    return true;
  }
  if (name == tool::chars("_applied_style_rules_", 21)) {
    result = applied_style_rules(*el, v);
    return true;
  }
  if (name == tool::chars("_used_style_properties_", 23)) {
    result = used_style_properties(*el, v);
    return true;
  }
  return false;
}

}  // namespace html
