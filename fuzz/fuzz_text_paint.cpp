// Fuzz target of text painting: the bytes are markup with STYLE elements.
// The page is laid out in a headless view, spell-checked against a small
// word list, and every text block is painted plain, under a selection from
// its start to the middle of its text, and with a caret keeper, into the
// tests' recording graphics (the flow painter counts what it is handed).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/node.h"
#include "html/dom/selection_ctx.h"
#include "html/layout/layout.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_paint.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_graphics.h"
#include "tool/format.h"
#include "tool/spell_checker.h"

namespace {

struct counting_painter final : html::text_flow_painter {
  int64_t glyphs = 0;
  void paint_text_flow(html::view*, gool::graphics*, html::element&, html::tflow::text_flow& flow, gool::point,
                       const html::text_highlight* h) override {
    glyphs += flow.glyph_runs.length();
    if (h) glyphs += h->ranges[0].end - h->ranges[0].start;
  }
};

// A selection between two bookmarks of one flow; carets go nowhere. The
// drop caret doubles as the composition's start.
struct fixed_selection final : html::selection_ctx {
  int32_t selection_kind(html::view*) override { return 2; }
  bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
  html::element* root_element() override { return nullptr; }
  gool::argb selection_back_color(html::view*) override { return gool::argb(0, 0, 255); }
  gool::argb selection_back_color_inactive(html::view*) override { return gool::argb(0, 0, 128); }
  gool::argb selection_text_color(html::view*) override { return gool::argb(255, 255, 255); }
};

void paint(html::view* v, html::element* el, gool::graphics* g) {
  auto* flow = dynamic_cast<html::tflow::text_flow*>(el->layout_record());
  if (!flow) return;
  tool::handle<html::tflow::text_flow> hold(flow);
  html::draw_text_block(v, g, *el, gool::point(3, 4), html::clip_overflow::yes);
  tool::handle<fixed_selection> sel(new fixed_selection());
  const int32_t n = flow->text.length();
  sel->anchor = flow->bookmark_of_char(0, false);
  sel->caret = flow->bookmark_of_char(n / 2, true);
  sel->composition_end = sel->caret;
  html::text_paint_context context;
  context.selection = sel.ptr();
  html::draw_text_block(v, g, *el, gool::point(0, 0), html::clip_overflow::no, context);
  sel->drop_caret = flow->bookmark_of_char(n, false);
  sel->composition_start = sel->drop_caret;
  html::draw_text_block(v, g, *el, gool::point(0, 0), html::clip_overflow::no, context);
  int32_t start = 0, end = 0;
  (void)html::selection_range(v, *flow, *el, sel->caret, sel->anchor, start, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_fixture::bound(1024, 4096)) return 0;  // larger pages are only slower
  fuzz_fixture::viewed_page page(data, size);
  tool::handle<html::test_view>& view = page.view;
  tool::handle<html::document>& doc = page.doc;
  counting_painter painter;
  html::set_text_flow_painter(&painter);
  doc->layout_to_size(view.ptr(), 640, 480);
  const tool::wchars words[] = {u"the", u"a", u"text", u"word"};
  tool::handle<tool::spell_checker> checker(new tool::word_list_spell_checker(tool::slice<tool::wchars>(words, 4)));
  html::spell_check(view.ptr(), *doc, *checker);
  // Every element, walked with an explicit stack.
  tool::array<html::element*> stack;
  stack.push(doc.ptr());
  int32_t visited = 0;
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  while (!stack.is_empty() && visited < int32_t(fuzz_fixture::bound(32, 128))) {
    html::element* el = stack.pop();
    ++visited;
    paint(view.ptr(), el, gfx.ptr());
    gfx->calls.clear();
    for (const auto& child : el->children)
      if (child->is_element()) stack.push(static_cast<html::element*>(child.ptr()));
  }
  html::set_text_flow_painter(nullptr);
  doc->unload(view.ptr());
  return 0;
}
