#pragma once
// A per-thread count of :current bits set on elements by code other than
// the list that owns them (element::set_state and widgets marking another
// widget's items). A list clears stray :current items by walking all of
// its elements only when the count moved since its last walk.

#include <cstdint>

namespace html {

uint32_t current_state_generation();
void note_current_state_change();

}  // namespace html
