#pragma once
// The layout library's start-up: installs the engine and the element
// measures the document model calls, and the SVG image factory of graphics.
// `html::init_engine` calls it after the style library's start-up; calling
// it again changes nothing.

namespace html {

void install_layout_engine();

}  // namespace html
