#pragma once
// The disabled test of the event paths, without the rest of the effective
// state (emptiness and focusability cost a walk of the behaviors).

namespace html {

class element;

// Whether the element or one of its ancestors is disabled: the disabled bit
// of element::effective_state.
bool is_disabled_in_chain(element* el);

}  // namespace html
