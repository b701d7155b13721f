#pragma once
// Whether the style resolver is working on this thread. Code that may be
// reached from selector matching (a behavior answering `:empty` reads its
// element's value) must not start another resolution or a layout then.

#include <cstdint>

namespace html {

inline thread_local int32_t style_resolution_depth = 0;

inline bool style_resolution_running() { return style_resolution_depth > 0; }

// Counts the style drops of elements with element children (generated
// boxes included) on this thread: such a drop may change what rules see
// below it and the boxes made there. A drop of a childless element changes
// that element alone.
inline thread_local uint64_t subtree_restyles = 0;

// Counts those of the drops above whose element had a style. Nothing was
// computed under an element since its style went (children are styled
// after their parent), so the drop of an element without one (each
// insertion into a document being built) leaves what was computed from
// rules and parent records alone valid; a sheet or constant change
// restyles from a styled root and is counted here.
inline thread_local uint64_t styled_subtree_restyles = 0;

}  // namespace html
