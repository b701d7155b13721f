#pragma once
// The cascade's side of the tree's style resolver hook.

#include "html/dom/style_resolver.h"

namespace html {

// The style library's start-up: the shared null record, the cascade's
// resolver for the tree and the engine-resource hooks of graphics and image
// records. `html::init_engine` calls it (a program that uses the style
// library without the view calls it itself); calling it again changes
// nothing. Nothing of this library installs itself at load time.
void install_cascade_hooks();

// Its parts, each defined beside what it installs.
void install_null_style();
void install_engine_resource_hooks();

}  // namespace html
