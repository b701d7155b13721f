#pragma once
// The cascade's side of the tree's style resolver hook.

#include "html/dom/style_resolver.h"

namespace html {

// Installs the cascade's resolver for the tree. Runs once at start-up
// (with the null record); calling it again changes nothing.
void install_cascade_hooks();

}  // namespace html
