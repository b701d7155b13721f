#pragma once
// border-image: the source cut into nine pieces and laid over the border
// area in place of the border styles.

#include "gool/geom.h"
#include "html/paint/box_geometry.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class style;
class view;

// Draws the style's border image around the border box `box` (graphics
// coordinates) with the used border widths `widths`. False, nothing drawn,
// when the style has no border image or its source is not there (not
// loaded, or failed): the border styles are drawn then.
bool draw_border_image(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths);

}  // namespace html
