#pragma once
// The names of the UI state bits: the script names of the element state
// object and the selector names of the state pseudo-classes.

#include "html/dom/ui_state.h"
#include "tool/slice.h"

namespace html {

// The bits of a selector state name ("hover", "read-only", ...); false for
// an unknown name. Names are compared exactly.
[[nodiscard]] bool state_flag_by_name(tool::chars selector_name, ui_state& out);
// The bits of a script state name ("hover", "readonly", "isltr", ...).
[[nodiscard]] bool state_flag_by_script_name(tool::chars script_name, ui_state& out);

}  // namespace html
