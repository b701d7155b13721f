#pragma once
// The view's highlighter: a striped translucent overlay that marks one
// element of a view at a time (for hosts and inspectors). It has no factory
// and no CSS name; only the highlighting operations below create it.

#include "gool/image.h"
#include "html/behavior/behavior.h"

namespace html::behavior {

class highlighted_ctl : public ctl {
 public:
  tool::string name() const override { return tool::string("highlighter"); }
  bool is_atomic(const element*) const override { return false; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  // Tiles the stripes over the element's border box; answers false, so the
  // element's own foreground is painted too.
  bool draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;

  // "highlight.png" of the engine archive, decoded on first use.
  gool::image* get_image();
  element* marked() const { return element_.ptr(); }

 protected:
  ~highlighted_ctl() override = default;

 private:
  tool::handle<gool::image> image_;
  tool::weak_handle<element> element_;
};

// Moves the view's overlay to `el`, or removes it with null; false when
// `el` is null or belongs to another view (the overlay is removed then).
bool highlight_element(view* v, element* el);
// The element that carries the view's overlay, or null.
element* get_highlighted(view* v);

}  // namespace html::behavior
