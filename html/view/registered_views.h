#pragma once
// The views of the window registry, for callers that serve every window.

#include "html/dom/view.h"
#include "tool/array.h"

namespace html {

// The registered views, the last entered first, each with a reference.
tool::array<tool::handle<view>> registered_views_newest_first();

}  // namespace html
