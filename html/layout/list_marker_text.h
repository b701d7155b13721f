#pragma once
// List-item markers: their type, number and text, and the room an inside
// marker takes at the start of the item's first line.

#include <cstdint>

#include "tool/string.h"

namespace html {

class element;
class style;
class view;

// The item's marker type: its list-style-type, else none for an LI (its
// list gives it one) and a disc for another list item.
int32_t list_marker_type(const element& item, const style& s);
// The item's number for a text marker: its place among its parent's
// element children for index markers, its list ordinal for counters, 0 for
// a character.
int32_t list_marker_number(view* v, element& el, int32_t type);
// The text of a counter marker for list-style-type `type` and number `n`:
// the value as counter() writes it followed by a dot ("3.", "iv.", "03."),
// "3" for index, the character itself for a code of 32 or more.
tool::ustring marker_text(int32_t type, int32_t n);
// The width an inside marker takes before the item's first line: the
// marker and a space after it; 0 for an outside marker, no marker or an
// element that is no list item.
int32_t inside_marker_width(view* v, element* item);

}  // namespace html
