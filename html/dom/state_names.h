#pragma once
// The names of the UI state bits, listed once: the script names of the
// element state object, the selector names of the state pseudo-classes and
// the state names style expressions read.

#include <cstdint>

#include "html/dom/ui_state.h"
#include "tool/slice.h"

namespace html {

// Where a row's selector name is understood.
enum state_name_use : uint8_t {
  STATE_USE_PSEUDO_CLASS = 0x1,  // a state pseudo-class of a selector (":hover")
  STATE_USE_STYLE_NAME = 0x2,    // a state name of style expressions and state queries
};

// One state name row. The exclusive pairs (checked/unchecked,
// expanded/collapsed, ltr/rtl, the two editable states) name their partner
// in `clears`: a selector testing one cannot also test the other.
struct state_name_row {
  const char* script;    // the state object's name; null: none
  const char* selector;  // the name in style; null: none
  uint8_t uses;          // state_name_use bits of `selector`
  ui_state bits;
  ui_state clears;
};

// Every row, in one table.
tool::slice<state_name_row> state_name_rows();

// The row whose selector name is `name` and is understood where `use` says;
// null when none. Names are compared exactly.
const state_name_row* find_state_name(tool::chars name, state_name_use use);

// The bits of a state name of style ("hover", "read-only", "readonly", ...);
// false for an unknown name.
[[nodiscard]] bool state_flag_by_name(tool::chars selector_name, ui_state& out);
// The bits of a script state name ("hover", "readonly", "isltr", ...).
[[nodiscard]] bool state_flag_by_script_name(tool::chars script_name, ui_state& out);

}  // namespace html
