#pragma once
// The disabled test of the event paths, without the rest of the effective
// state (emptiness and focusability cost a walk of the behaviors).

#include <cstdint>

namespace html {

class element;

// Whether the element or one of its ancestors is disabled: the disabled bit
// of element::effective_state.
bool is_disabled_in_chain(element* el);

// is_disabled_in_chain for every element of an upward walk, `chain[i + 1]`
// being the element the walk reached after `chain[i]` (its parent, or the
// owner of a popup). The answers are found from the top down, each from the
// one above, so a walk costs its length rather than its square. `out`
// receives `count` answers.
void disabled_in_chain_each(element* const* chain, int32_t count, bool* out);

}  // namespace html
