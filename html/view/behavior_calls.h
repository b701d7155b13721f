#pragma once
// Named calls to widgets: scripts and other widgets call a behavior method
// by name (a dropdown asks its list to "doSelectAll"), with the engine's
// own fallback names beginning with "_".

#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class element;
class view;

// Offers the call to the element's behaviors (the view's own chain without
// an element), in chain order; the first that takes it answers true. When
// none does, names beginning with "_" fall back to the engine:
// "_notifyWinEvent" with one integer raises that accessibility event for
// the element. Anything else answers false and leaves `result` untouched.
[[nodiscard]] bool call_behavior_method(view* v, element* el, tool::chars name, tool::slice<tool::value> args,
                                        tool::value& result);

}  // namespace html
