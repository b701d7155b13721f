#pragma once
// Carries out a queued scroll-into-view request: the element's scroll
// containers scroll so that its border box shows.

#include <cstdint>

namespace html {

class element;
class view;

// Scrolls the element's nearest scroll container (not the element itself)
// and those above it; `to_top` puts the element at the container's top,
// `mode` is the scroll mode (2 at once, 3 animated). False when nothing
// holds the element or the container is hidden.
bool scroll_into_view(view* v, element* el, bool to_top, int32_t mode);

}  // namespace html
