#pragma once
// Whether the style resolver is working on this thread. Code that may be
// reached from selector matching (a behavior answering `:empty` reads its
// element's value) must not start another resolution or a layout then.

#include <cstdint>

namespace html {

inline thread_local int32_t style_resolution_depth = 0;

inline bool style_resolution_running() { return style_resolution_depth > 0; }

}  // namespace html
