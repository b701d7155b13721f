#pragma once
// The base a host gave a view for its "home:" URLs. Without one, "home:"
// names files relative to the program's folder.

#include "tool/string.h"

namespace html {

class view;

// Stores `base` for the view; an empty text forgets it.
void set_home_url(view* v, tool::chars base);
// The view's base, or empty.
tool::string home_url(view* v);

}  // namespace html
