#pragma once
// The default declarations every registered tag carries before any style
// sheet: display from the tag's display class, then per-tag fonts, margins,
// flows, behaviors and system colours.

namespace html {

// Builds the defaults of every registered tag once; later calls find them
// built and do nothing (until the registries are torn down).
void ensure_tag_default_styles();

}  // namespace html
