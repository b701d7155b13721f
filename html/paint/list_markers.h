#pragma once
// List markers: bullets, counters, single characters.

#include <cstdint>

#include "gool/geom.h"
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

// The text of a counter marker for list-style-type `type` and number `n`:
// "3." for decimal, roman and alphabetic ordinals with a dot, "3" for
// index, the character itself for a character code (10 or more, not 11).
// Roman and alphabetic ordinals below 1 print in decimal.
tool::ustring marker_text(int32_t type, int32_t n);

}  // namespace html
