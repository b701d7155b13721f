#pragma once
// Printing with the 2-D back-end: its print view (text analysed and shaped
// by this back-end, glyph runs drawn only when their line belongs to the
// page being painted) and the graphics of a printed page, which draws
// straight onto the printer's page surface.

#include "d2d/graphics.h"
#include "gool/print_target.h"
#include "html/view/print_view.h"
#include "platform/ole32.h"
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

// Printing through the print control: each page is recorded into a command
// list and handed, with a print ticket made from the printer's settings, to
// the spooler's package target for the job.
class d2d_print_target : public gool::print_target {
 public:
  // Pages of |page| / dpi x 96 device-independent pixels; the callback's
  // device units scaled by that size over the physical size. False when
  // printing cannot start (no back-end, no ticket, package target or print
  // control): nothing printed is no success.
  bool print(tool::wchars document_name, const page_callback& pages) override;
  // The print ticket of the settings in a new stream (`out` is released
  // first); E_FAIL without the ticket provider's functions.
  HRESULT make_print_ticket(IStream*& out);

 protected:
  ~d2d_print_target() override = default;
};

}  // namespace d2d
