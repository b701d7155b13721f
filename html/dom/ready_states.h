#pragma once
// The values of document::ready_state once loading starts (before that it
// is document::ready_state_initial).

#include <cstdint>

namespace html {

inline constexpr int32_t ready_state_loading = 0;  // its scripts run (once parsed), or it was unloaded
inline constexpr int32_t ready_state_ready = 1;    // parsed and its scripts run
inline constexpr int32_t ready_state_loaded = 2;   // everything it loads has arrived

// Whether the document's scripts have run (ready or loaded).
inline bool is_ready_state_ready(int32_t state) { return state == ready_state_ready || state == ready_state_loaded; }

}  // namespace html
