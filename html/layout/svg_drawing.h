#pragma once
// SVG drawings inside the engine: the root (`svg` in an HTML document, or
// the root of an SVG document) fits its viewBox into its content box; its
// shapes build their geometry from their attributes, take their paint from
// their style, draw with fills, strokes, dashes and gradients and answer
// hit tests. The records live in the elements' layout records (their
// helper slot), rebuilt when the style or the attributes change.

#include <cstdint>
#include <vector>

#include "gool/affine_mtx.h"
#include "gool/brush.h"
#include "gool/flattened_path.h"
#include "gool/geom.h"
#include "html/dom/attribute_list.h"
#include "html/dom/layout_records.h"
#include "html/dom/style.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace gool {
class graphics;
}

namespace html {

class document;
class element;
class view;

namespace svg {

// Tag ids of the SVG vocabulary.
enum : int32_t {
  tag_svg = 125, tag_g = 126, tag_path = 127, tag_rect = 128, tag_circle = 129, tag_ellipse = 130,
  tag_line = 131, tag_polyline = 132, tag_polygon = 133, tag_switch = 134, tag_use = 135, tag_defs = 136,
  tag_mask = 137, tag_radial_gradient = 138, tag_linear_gradient = 139, tag_stop = 140,
};

// Nesting below a root deeper than this is not drawn or hit-tested.
constexpr int32_t max_depth = 256;

// A shape's geometry (in the root's user space) and paint.
class shape_data : public tool::resource {
 public:
  uint8_t dirty = 1;
  // Held, so a later record at the same address is not taken for it.
  tool::handle<style> last_style;
  attribute_list last_attributes;
  gool::rectf bounds;  // left, top, right, bottom; empty at start
  tool::handle<gool::flattened_path> geometry;
  // The same figures as the drawing back-end's path, made when first drawn.
  tool::handle<gool::path> drawn;
  gool::affine_mtx transform;
  tool::handle<gool::brush> fill, stroke;
  float stroke_width = 1;
  int32_t line_cap = 0, line_join = 0;
  float miter_limit = 4;
  std::vector<float> dashes;
  float dash_offset = 0;

  tool::chars class_name() const override { return tool::chars("html::svg::shape_data"); }

 protected:
  ~shape_data() override = default;
};

// The root's record and the style and attributes it was computed from. A
// root is also a shape of the drawing around it (a nested `svg`): one
// record serves both.
class root_data : public shape_data {
 public:
  svg_viewport_record viewport;
  tool::handle<style> viewport_style;
  attribute_list viewport_attributes;

  tool::chars class_name() const override { return tool::chars("html::svg::root_data"); }

 protected:
  ~root_data() override = default;
};

// preserveAspectRatio text into the flags of the viewport record.
int32_t preserve_flags(tool::wchars text);
// The `text-anchor` attribute: "inherit" the inherit mark, "start" 0,
// "middle" 1, "end" 2 (any case); otherwise unset.
int32_t text_anchor(const attribute_list& attributes);

// Whether the element is an SVG root: an `svg` element or the root of an
// SVG document.
bool is_root(const element& el);
// The nearest SVG root at or above the element; null when none.
element* nearest_root(element* el);

// Computes the root's record (once per style and attribute change) and
// writes its intrinsic sizes.
svg_viewport_record& compute_viewport(view* v, element& root);
// The record an image of one part of an SVG document (`#id`) is drawn by:
// the document's, with the part's viewBox when it has one (else the
// document's size as the viewBox size), and the part's share of the
// document's size. False, with the document's record, when no element has
// the id.
bool compute_fragment(view* v, document& doc, tool::wchars id, svg_viewport_record& out);
// A root's own layout: it takes the width (height) it is given, its
// children have no boxes; the width answers the record's height. An SVG
// document's intrinsic sizes are its record's width and height.
int32_t root_layout_at_width(view* v, element& root, int32_t width);
int32_t root_layout_at_height(view* v, element& root, int32_t height);
// The viewBox onto (0, 0, width, height).
gool::affine_mtx viewbox_transform(const svg_viewport_record& rec, float width, float height);
// The root's intrinsic width (height): the viewBox size; unset without one.
int32_t intrinsic_width(view* v, element& root);
int32_t intrinsic_height(view* v, element& root);
// The size an SVG file takes as an image (an IMG source, a CSS background):
// the root's own positive `width` and `height` attributes, a missing one
// from the other by the viewBox's ratio, else the viewBox size (each side
// 0 when unset). A file drawn at 40 x 40 whose viewBox is 100 x 135 is
// 40 x 40, as in a browser.
gool::size image_size(view* v, element& root);

// Builds the element's geometry and paint when its style or attributes
// changed; null for an element outside a root.
shape_data* build_geometry(view* v, element& el);
// The element's bounds grown by its stroke, united with its SVG children's
// unless it clips.
gool::rectf svg_bounds(view* v, element& el);

// The brush a paint reference ("#id" or "url(#id)") names: a linear or
// radial gradient over the element's bounds or the root's viewBox; null
// for anything else.
tool::handle<gool::brush> gradient_brush(view* v, element& el, tool::wchars reference, int32_t opacity);
// Appends the stops of a gradient element; true when an offset was given
// in percent.
bool gradient_stops(view* v, tool::array<gool::gradient_brush::stop>& stops, element& gradient);

// Draws a root whose content box lands at `at`, clipped to it.
void draw_root(view* v, gool::graphics* g, element& root, gool::point at);
// Draws one element with its children in the current user space.
void draw_element(view* v, gool::graphics* g, element& el);
// Draws the children of a root or an element.
void draw_children(view* v, gool::graphics* g, element& el);

// The element under `p` (the root's own space: its content box at 0, 0);
// the root itself when no shape is hit, null outside its box.
element* root_element_at(view* v, element& root, gool::point p);

}  // namespace svg
}  // namespace html
