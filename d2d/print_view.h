#pragma once
// Printing with the 2-D back-end: its print view (text analysed and shaped
// by this back-end, glyph runs drawn only when their line belongs to the
// page being painted) and the graphics of a printed page, which draws
// straight onto the printer's page surface.

#include "d2d/graphics.h"
#include "html/view/print_view.h"
#include "platform/win32_types.h"

namespace d2d {

class print_view : public html::print_view {
 public:
  bool analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                         tool::slice<tool::handle<html::node>> nodes) override;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override;
  bool is_direct2d() const override { return true; }

 protected:
  ~print_view() override = default;
};

// A graphics over the page surface of a printer device context; null
// outside a page.
tool::handle<gool::graphics> create_page_graphics(HDC dc);

}  // namespace d2d
