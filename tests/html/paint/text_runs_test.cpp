// Glyph runs of a text block painted under a selection.
#include <string>

#include <gtest/gtest.h>

#include "html/dom/selection_ctx.h"
#include "html/layout/text_paint.h"
#include "tests/gool/recording_graphics.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

// A text range between fixed bookmarks.
struct range_selection final : html::selection_ctx {
  int32_t selection_kind(html::view*) override { return 2; }
  bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
  html::element* root_element() override { return nullptr; }
};

size_t runs_painted(layout_test::page& p, html::element& block, html::selection_ctx* selection) {
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  html::text_paint_context context;
  context.selection = selection;
  p.view->shaped_runs.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), block, gool::point(0, 0), html::clip_overflow::yes, context);
  return p.view->shaped_runs.size();
}

// The runs a selection does not cover (and its empty second range) are
// drawn as well as the covered one: a focused text box showed no text.
TEST(text_runs, a_selection_leaves_no_run_unpainted) {
  layout_test::page p("<style>p{font-size:10px;margin:0}</style><p id=a>abc <b>def</b> ghi</p>", 400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  const size_t runs = runs_painted(p, *a, nullptr);
  ASSERT_GE(runs, 3u);
  tool::handle<range_selection> selection(new range_selection());
  selection->anchor = html::bookmark(a->children[0].ptr(), 0, false);
  selection->caret = html::bookmark(a->children[0].ptr(), 2, false);
  EXPECT_EQ(runs_painted(p, *a, selection.ptr()), runs);
  // Collapsed: a caret only.
  selection->anchor = selection->caret;
  EXPECT_EQ(runs_painted(p, *a, selection.ptr()), runs);
}

}  // namespace
