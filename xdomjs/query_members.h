#pragma once
// The Element members that search the tree, read and write attributes and
// hit-test: querySelector and its short forms, closest, matches, the
// getElementsBy family, the attribute members, elementFromPoint,
// rangeFromPoint and box.

namespace vjs {

class xcontext;

// Defines the members on Element.prototype (after the Element class).
void define_element_query_members(xcontext& c);

}  // namespace vjs
