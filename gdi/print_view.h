#pragma once
// The print view of the alternative back-end: text is analysed by the
// script analysis and glyph runs are drawn only when their line belongs
// to the page being painted.

#include "html/view/print_view.h"

namespace gdi {

class print_view : public html::print_view {
 public:
  bool analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                         tool::slice<tool::handle<html::node>> nodes) override;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override;
  tool::ustring get_gfx_backend_name() const override { return tool::ustring(u"gdi+"); }

 protected:
  ~print_view() override = default;
};

}  // namespace gdi
