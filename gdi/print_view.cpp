/*
 * Routes a print view's text through the same analysis and glyph drawing functions the window
 * uses, but leaves out runs whose line skips_line rejects.
 */
#include "gdi/print_view.h"

#include "gdi/window.h"
#include "html/layout/text_flow.h"

namespace gdi {

bool print_view::analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                                   tool::slice<tool::handle<html::node>> nodes) {
  return gdi::analyse_text_flow(this, block, flow, nodes);
}

void print_view::shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                            gool::argb color, const html::style* s) {
  // The range check comes first because the next test indexes glyph_runs with run.
  if (run < 0 || run >= flow.glyph_runs.length()) return;
  if (skips_line(flow, flow.glyph_runs[run].line, at.y)) return;
  draw_glyph_run(g, flow, run, color, s, at.x, at.y);
}

}  // namespace gdi
