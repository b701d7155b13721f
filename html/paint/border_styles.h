#pragma once
// Border and outline styles drawn in stripes and shades: double, groove,
// ridge, inset and outset.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/paint/box_geometry.h"

namespace gool {
class graphics;
}

namespace html {

// The border-style codes drawn here.
enum striped_border_style : int32_t {
  border_double = 4,
  border_groove = 5,
  border_ridge = 6,
  border_inset = 7,
  border_outset = 8,
};

inline bool is_striped_border_style(int32_t code) { return code >= border_double && code <= border_outset; }

// The shades of a colour that show a shadowed and a lit face: its
// brightest channel a third of full scale down or up (never past full).
// Black's are a dark and a light grey.
gool::argb darker_shade(gool::argb c);
gool::argb lighter_shade(gool::argb c);

// All four sides of a border in `box` with the side widths, each in its
// style and colour (indexed by `side`: left, top, right, bottom). Sides
// meet along the diagonals from the outer to the inner corners. With
// `outer` radii the stripes are rounded rings; `shift` moves the rounded
// paths by half a pixel where the graphics needs it. Solid, dotted and
// dashed sides are drawn as the other border painters draw them.
void draw_styled_sides(gool::graphics* g, const gool::rect& box, const side_widths& w, const corner_radii& outer,
                       const int32_t styles[4], const gool::argb colors[4], float shift);

}  // namespace html
