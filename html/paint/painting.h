#pragma once
// Painting of elements: the paint entry with its opacity, filter and
// transform layers, the box painters (backgrounds, borders, outlines,
// shadows, image layers, list markers) and the text-flow painter. The
// document model and layout reach it through the hooks
// `install_painting()` sets.

#include <cstdint>

#include "gool/affine_mtx.h"
#include "gool/argb.h"
#include "gool/geom.h"
#include "html/layout/box_painter.h"
#include "tool/resource.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class style;
class view;

// Installs the element painter, the text-flow painter and the fill-and-
// stroke setter of path images. Called once at start-up.
void install_painting();

// Boxes painted by their owner rather than their parent (floats,
// positioned descendants, a row group's rows and their outlines) on one
// graphics.
class graphics_box_painter final : public box_painter {
 public:
  explicit graphics_box_painter(gool::graphics* g) : graphics_(g) {}
  void paint(view* v, element* el, gool::point at, op what) override;
  void paint_background(view* v, element* el, const gool::rect& box, const gool::rect& clip) override;

 private:
  gool::graphics* graphics_;
};

// What painting keeps per graphics while it paints: the style and element
// being painted, the backdrop flag, the outline counter and the element
// the frame renders.
struct paint_state {
  const style* current_style = nullptr;
  element* current_element = nullptr;
  uint8_t backdrop_painting = 0;
  int32_t outline_counter = 0;
  element* root_element = nullptr;
  // When not transparent, glyph runs paint in this colour (a list marker's
  // text takes the marker colour rather than its own style's).
  gool::argb text_color_override = gool::argb(0, 0, 0, 0);
  // Set to 1 when an element's image is painted; the graphics' owner may
  // clear and read them to learn whether a frame showed element images.
  uint8_t image_used[2] = {0, 0};
};
// The state of `g` (made on first use; a few graphics at a time).
paint_state& paint_state_of(gool::graphics* g);

// The element paint operations (the installed painter forwards to these).
void paint(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter);
void draw_with_style(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter);
void draw_outlines(view* v, gool::graphics* g, element& el, gool::point pos, bool visit_children, bool own_outline,
                   bool apply_transform);
void ensure_size(view* v, element& el);
// Releases the element's cached content layer, when it keeps one, and sets
// `*dropped` (the window then repaints whole). Every cached layer on the
// way up from a changed element goes, so none paints stale content.
void drop_cached_layer(view* v, element& el, bool* dropped);
// Lays the element (or a popup) out again at its current size.
void relayout_at_size(view* v, element& el);
// The element's transform about its origin, moved to `origin` (the content-
// box origin on the graphics); false without a transform.
bool own_transform(view* v, element& el, gool::affine_mtx& m, gool::point origin);

// Box painters; `pos` is the element's content-box origin on the graphics.
void draw_background(view* v, gool::graphics* g, element& el, gool::point pos);
void draw_foreground(view* v, gool::graphics* g, element& el, gool::point pos);
void draw_borders(view* v, gool::graphics* g, element& el, gool::point pos);
void draw_outline(view* v, gool::graphics* g, element& el, gool::point pos);
void draw_list_marker(view* v, gool::graphics* g, element& el, gool::point pos);
void draw_items(view* v, gool::graphics* g, element& el, gool::point pos);

// The colour as CSS text: "rgb(r,g,b)" when opaque, else
// "rgba(r,g,b,a%)" with the alpha as a rounded percentage.
tool::string color_css_text(gool::argb c);
// The colour with its alpha scaled by opacity / 256 below 255.
gool::argb with_opacity(gool::argb c, int32_t opacity);

}  // namespace html
