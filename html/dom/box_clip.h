#pragma once
// The rectangle that clip: rect() keeps of an absolutely positioned box.

#include "gool/geom.h"

namespace html {

class element;
class style;
class view;

// The part of the box and its descendants that shows, in the box's own
// coordinates (those of its border box): each side an offset from the
// border box's top-left, an auto side the border box's edge. False when
// the box has no such clip (clip: auto, or a box not absolutely or fixed
// positioned).
bool clip_rect_of(view* v, element& el, const style& s, gool::rect& out);

}  // namespace html
