#pragma once
// The Element members that search the tree, read and write attributes and
// hit-test: querySelector and its short forms, closest, matches, the
// getElementsBy family, the attribute members, elementFromPoint,
// rangeFromPoint and box.

#include "gool/geom.h"

namespace html {
class element;
class view;
}  // namespace html

namespace vjs {

class xcontext;

// Defines the members on Element.prototype (after the Element class).
void define_element_query_members(xcontext& c);

// Boxes of `box` that widgets and painting give, in the element's own
// device pixels (its content box's top-left corner at 0, 0); empty when
// there is none.
// The selection of the first behavior that keeps one: the caret rectangles
// at caret and anchor for a caret or text selection, the selected elements'
// border boxes for an element or cell selection.
gool::rect selection_box(html::view* v, html::element* el);
// Where the element's foreground image (its icon) was last painted.
gool::rect icon_box(html::element* el);

}  // namespace vjs
