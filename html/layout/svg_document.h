#pragma once
// The document an SVG file is loaded into when it is used as an image. It
// is an SVG root: painting fits its viewBox into the box it is drawn at.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/dom/document.h"

namespace gool {
class graphics;
}

namespace html {

class svg_document : public document {
 public:
  static tool::handle<svg_document> create(tool::wchars url);

  // The fill and stroke colours of the root style, set from the element
  // that draws the image. True when either differs from what was stored
  // (the first call always changes them).
  bool set_root_colors(gool::argb fill, gool::argb stroke);
  bool has_root_colors() const { return has_root_colors_; }
  // The colour the root's shapes fill with: the drawing element's when one
  // was set, else black (the initial fill).
  gool::argb root_fill() const { return fill_; }
  gool::argb root_stroke() const { return stroke_; }

  // The intrinsic size for the view: the root's viewBox size (its width
  // and height without a viewBox, 100 each without either).
  gool::size intrinsic_size(view* v);
  // The size of the part with this id: its viewBox's share of the
  // document's size. False without one.
  bool fragment_box(view* v, tool::wchars id, gool::sizef& out);

  // The element the document is being drawn for while a rendering is made
  // (its colours and style apply); null between renderings.
  element* drawing_element() const { return drawing_element_.ptr(); }
  void set_drawing_element(element* el) { drawing_element_ = el; }

  // Paints the document, laid out at `box`, at (0, 0) into `gfx`.
  void paint(view* v, gool::graphics* gfx, gool::size box);
  // Paints the element with this id into `gfx` over its box.
  void paint_fragment(view* v, gool::graphics* gfx, tool::wchars id, gool::sizef box);

 protected:
  explicit svg_document(tool::wchars url);
  ~svg_document() override = default;

 private:
  gool::argb fill_{0, 0, 0, 255};
  gool::argb stroke_{0, 0, 0, 0};
  bool has_root_colors_ = false;
  tool::weak_handle<element> drawing_element_;
};

}  // namespace html
