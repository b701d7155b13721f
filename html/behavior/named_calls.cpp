/*
 * Passes a script member call to the behavior attached to an element and hands the answer back,
 * with writes going through the same path as a one-argument call.
 */
#include "html/behavior/named_calls.h"

#include "html/dom/ctl.h"
#include "html/dom/element.h"

namespace html::behavior {

int32_t run_named_call(vom_asset_t* self, const char* name, uint32_t argc, const vorlix_value* argv,
                       vorlix_value* result) {
  tool::handle<ctl> behavior(ctl::from_vom_asset(self));
  tool::handle<element> el(behavior ? behavior->attached_to.ptr() : nullptr);
  if (!el) return 0;
  method_params params;
  params.id = method_params::script_call;
  params.name = tool::string(name);
  // Arguments and result are reinterpreted in place, so both value types must share one layout.
  const tool::value* args = reinterpret_cast<const tool::value*>(argv);
  for (uint32_t i = 0; i < argc; ++i) params.arguments.push(args[i]);
  // `result` is written only after a handled call.
  if (!behavior->on_script_call(el->get_view(), el.ptr(), params)) return 0;
  *reinterpret_cast<tool::value*>(result) = params.result;
  return 1;
}

int32_t set_by_named_call(vom_asset_t* self, const char* name, const vorlix_value* value) {
  tool::value answer;
  if (!run_named_call(self, name, 1, value, reinterpret_cast<vorlix_value*>(&answer))) return 0;
  // A setter that answers false refused the value.
  return answer.is_bool() && answer.to_int() == 0 ? 0 : 1;
}

}  // namespace html::behavior
