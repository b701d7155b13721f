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

  // The style the root inherits from: the root style when the drawing
  // element set its colours, else the document's own parent style.
  style* parent_style(view* v) override;
  // Sets the fill and stroke colours of the root style from the element
  // that draws the image (a fully transparent stroke leaves the stroke
  // alone); the root style starts as a copy of the parent style. True when
  // the root style changed (the first call always changes it).
  bool set_root_colors(view* v, gool::argb fill, gool::argb stroke);
  // Drops the root style: the document inherits its parent style again.
  // True when there was one.
  bool clear_root_colors();
  const style* root_style() const { return root_style_.ptr(); }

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
  tool::handle<style> root_style_;
  tool::weak_handle<element> drawing_element_;
};

}  // namespace html
