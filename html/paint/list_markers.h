#pragma once
// List markers: bullets, counters, single characters.

#include <cstdint>

#include "gool/geom.h"
#include "html/layout/list_marker_text.h"
#include "tool/string.h"

namespace html {

class element;
class view;

// Where a tree line meets the item, in its parent's content coordinates:
// the middle of the start side of the item's marker image, else the item's
// start border edge at the middle of its first line.
gool::point marker_anchor(view* v, element& item);
// No later element sibling of the item is visible (false without parent).
bool is_last_visible_sibling(view* v, element& item);
// A visible item with no LI element before it among its siblings.
bool is_first_list_item(view* v, element& item);

}  // namespace html
