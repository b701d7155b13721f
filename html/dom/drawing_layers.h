#pragma once
// An element is painted in four layers: background, content, foreground and
// outline. Before the element draws a layer itself, its widgets and then the
// view's hooks may take the layer over. The drawing operations belong to
// painting, which html_dom does not link: painting installs one
// `element_painter` at start-up.

#include <cstdint>

#include "gool/geom.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class view;

// What painting draws for an element. Every call gets the clip area and the
// offset of the element's origin on the graphics.
class element_painter {
 public:
  virtual void draw_background(view* v, gool::graphics* g, element& el, const gool::rect& clip,
                               gool::point offset) = 0;
  virtual void draw_borders(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset) = 0;
  virtual void draw_items(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset) = 0;
  virtual void draw_foreground(view* v, gool::graphics* g, element& el, const gool::rect& clip,
                               gool::point offset) = 0;
  virtual void draw_list_marker(view* v, gool::graphics* g, element& el, const gool::rect& clip,
                                gool::point offset) = 0;
  virtual void draw_scrollbars(view* v, gool::graphics* g, element& el, const gool::rect& clip,
                               gool::point offset) = 0;
  // A drawer that replaces the element's content (an image, a plug-in);
  // true when it drew the layer.
  virtual bool draw_replacement(view* v, gool::graphics* g, element& el, const gool::rect& clip,
                                gool::point offset) = 0;
  // Opens a graphics layer clipped to `border_box` with the element's
  // rounded corners; false when no path could be made (nothing opened).
  [[nodiscard]] virtual bool push_rounded_clip(view* v, gool::graphics* g, element& el, const gool::rect& border_box,
                                               gool::point offset) = 0;
  virtual void pop_clip(gool::graphics* g) = 0;

  // The element's paint entry: `pos` is where its content-box origin lies
  // on the graphics. `allow_painter` is false when an animation paints the
  // element itself and must not be asked again.
  virtual void paint(view*, gool::graphics*, element&, gool::point /*pos*/, bool /*allow_painter*/) {}
  // The content alone with the element's style current (content effects).
  virtual void draw_with_style(view*, gool::graphics*, element&, gool::point /*pos*/, bool /*allow_painter*/) {}
  // The outline pass a container runs after its children.
  virtual void draw_outlines(view*, gool::graphics*, element&, gool::point /*pos*/, bool /*visit_children*/,
                             bool /*own_outline*/, bool /*apply_transform*/) {}
  // Lays the element out at its size when its layout is stale.
  virtual void ensure_size(view*, element&) {}
  // Whether a point of the element's own space that lies in its border box
  // falls outside its rounded corners (no hit there).
  virtual bool outside_rounded_corners(view*, element&, gool::point /*p*/) { return false; }
  // A new frame starts on `g` with `root` as the element it renders.
  virtual void begin_frame(view*, gool::graphics*, element* /*root*/) {}

 protected:
  ~element_painter() = default;
};

// Installed once at start-up; null before (the layers then draw nothing of
// their own, the hooks are still asked).
void set_element_painter(element_painter* painter);
element_painter* installed_element_painter();

// The element operations of painting, forwarded to the installed painter
// (nothing without one).
void paint_element(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter = true);
void draw_element_with_style(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter = true);
void draw_element_outlines(view* v, gool::graphics* g, element& el, gool::point pos, bool visit_children,
                           bool own_outline, bool apply_transform);
void ensure_element_size(view* v, element& el);
// Starts a frame on `g`; a root other than the document marks the element
// the graphics renders by itself (a popup window's element).
void begin_paint_frame(view* v, gool::graphics* g, element* root);
// The element `g` renders by itself (marked by its frame, or by an element
// snapshot through mark_rendered_root), null while it paints a document.
element* rendered_root(const gool::graphics* g);
// Marks (null: clears) the element `g` renders by itself.
void mark_rendered_root(const gool::graphics* g, element* root);

// The layers. Each asks the element's widgets in chain order, then the
// view's hook when the element has the matching hook bit, then draws. The
// caller keeps the element alive while a layer draws (the paint entry
// holds it), as a widget may take it out of the tree.
void draw_background_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset);
// `with_replacement`: a replacement drawer of the element may take the
// content.
void draw_content_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset,
                        bool with_replacement);
// The foreground, the list marker, then the outline hooks; answers the
// view's outline hook (false when the element has no outline hook bit or
// a widget drew the outline).
bool draw_foreground_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset);

// The boxes the layers use, in the element's own space: the content size
// grown by the paddings, and that grown by the borders.
gool::rect layer_padding_box(const element& el);
gool::rect layer_border_box(const element& el);

}  // namespace html
