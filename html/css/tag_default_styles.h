#pragma once
// The default declarations every registered tag carries before any style
// sheet: display from the tag's display class, then per-tag fonts, margins,
// flows, behaviors and system colours.

namespace html {

// Builds the defaults of every registered tag once; later calls find them
// built and do nothing (until the registries are torn down).
void ensure_tag_default_styles();

class style_prop_bag;
// The declarations of the table that layout makes around table parts
// standing outside one: `display: table` and nothing else, so that it
// inherits what it inherits and takes no tag's or sheet's rules.
style_prop_bag* anonymous_table_style();

}  // namespace html
