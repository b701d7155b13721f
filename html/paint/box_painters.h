#pragma once
// The style-side painters the element painters and widgets compose.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/paint/box_geometry.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace gool {
class brush;
class graphics;
class image;
class path;
}

namespace html {

class element;
class gradient;
class style;
class view;
struct image_layer;

// The background of `box` (graphics coordinates): its border-shape or
// rounded path clips the fill.
void draw_background_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el);
// The same with the element's position (its ::marker and ::shade layers
// paint there) and, when known, the radii fitted to `box`.
void draw_background_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el,
                         gool::point pos, const corner_radii* fitted);
// Colour, image, gradient of the background into the box.
void fill_background(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el);
// Whether the style's background has a visible colour, a loaded picture or
// a gradient (backdrop filters and lower layers left aside).
bool has_plain_background(const style& s);
// The foreground of `box`; `shown`, when given, is drawn with the
// foreground layer's placement in place of the style's image.
void draw_foreground_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el,
                         gool::image* shown = nullptr);
// The picture an element shows in place of its style's foreground image:
// its first animation's current image, else the first image a behavior of
// its chain renders; null for none.
gool::image* shown_foreground_image(element& el);
// The picture an element shows in place of its style's background image:
// its first animation's current back image (a cross-fade between the old
// and the new image while a transition runs); null for none.
gool::image* shown_background_image(element& el);
// Box shadows of the style around `box` (its border box).
void draw_box_shadows(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths,
                      element* el);
// The borders of the style in `box` with the given widths.
void draw_borders_in(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths);
// The same with the outer radii already fitted to `box`; `keeper`, when
// given, keeps a rounded ring's path between paints.
void draw_borders_fitted(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths,
                         const corner_radii& outer, element* keeper = nullptr);
// The outline around the border box `box`.
void draw_outline_in(view* v, gool::graphics* g, const style& s, const gool::rect& box);
// A whole styled box in a bare rectangle (scrollbar parts): margins,
// background, shadows, borders, foreground.
void draw_box_in_margins(view* v, gool::graphics* g, const style& s, const gool::rect& r, element* el);

// A gradient of any kind filling `box`.
void fill_gradient(view* v, gool::graphics* g, const style& s, const gradient& gr, const gool::rect& box);
// A conic gradient drawn into `box`, worked out pixel by pixel.
void draw_conic_gradient(view* v, gool::graphics* g, const style& s, const gradient& gr, const gool::rect& box);
// The brush of a gradient over `box`; null for a gradient of no kind.
tool::handle<gool::brush> make_gradient_brush(view* v, const gradient& gr, const gool::rect& box, const style& s);

// The area a layer's image is placed in: its origin box, in the
// coordinates where `box` is its clip box; `box` itself when the layer
// names no other origin or there is no element.
gool::rect origin_area(const element* el, const image_layer& layer, const gool::rect& box);
// The image of a background or foreground layer into `box`, its clip box.
void draw_image_layer(view* v, gool::graphics* g, const style& s, const image_layer& layer, const gool::rect& box,
                      bool foreground, element* el);
// The same with another image than the layer's own.
void draw_layer_image(view* v, gool::graphics* g, const style& s, const image_layer& layer, gool::image* image,
                      const gool::rect& box, bool foreground, element* el);
// A layer's image mirrored or transposed as the style's mapping asks
// (the image itself when it asks neither); null when the image gives none.
tool::handle<gool::image> mapped_layer_image(const style& s, gool::image* image, bool foreground);

// The band between two rounded rectangles, filled even-odd; empty when the
// graphics makes no paths.
path_lease ring_path(gool::graphics* g, const gool::rect& outer, const corner_radii& outer_radii,
                     const gool::rect& inner, const corner_radii& inner_radii, float shift);

// A line band in a border or outline style: dotted draws dashes as long as
// the width, dashed three widths long; other styles fill. Vertical bands
// dash downwards.
void fill_band(gool::graphics* g, const gool::rect& r, gool::argb c, int32_t style_code, int32_t width, bool vertical);
// An image of the engine's built-in resources, decoded once per process
// under `decoded_name`; null when missing.
gool::image* builtin_image(tool::wchars resource, const char* decoded_name);

// The style's text colour; black when none is set.
gool::argb text_color(const style& s);
// The element's ::marker and ::shade elements whose z-index (unset: -1) is
// `layer`: -1 after the background, 0 inside its clip, 1 after the
// foreground, 2 after the outline.
bool has_marker_or_shade(const element& el);
void draw_pseudo_elements(view* v, gool::graphics* g, element& el, gool::point pos, int32_t layer);

// A border or decoration colour: unset means the text colour.
gool::argb color_or_text(const style& s, const struct color_value& c);

}  // namespace html
