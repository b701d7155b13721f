// Glyph runs of a text block painted under a selection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/ctl.h"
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
  // The partly selected first run is drawn once per band.
  EXPECT_EQ(runs_painted(p, *a, selection.ptr()), runs + 1);
  // Collapsed: a caret only.
  selection->anchor = selection->caret;
  EXPECT_EQ(runs_painted(p, *a, selection.ptr()), runs);
}

// A run selected in its middle is drawn three times, each clipped to its
// band: before, inside and after the selection.
TEST(text_runs, a_partly_selected_run_is_drawn_by_bands) {
  layout_test::page p("<style>p{font-size:10px;margin:0}</style><p id=a>abcd</p>", 400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  p.view->text_log = [&gfx](const std::string& line) { gfx->log(line); };
  tool::handle<range_selection> selection(new range_selection());
  selection->anchor = html::bookmark(a->children[0].ptr(), 1, false);
  selection->caret = html::bookmark(a->children[0].ptr(), 3, false);
  html::text_paint_context context;
  context.selection = selection.ptr();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
  p.view->text_log = nullptr;
  std::vector<std::string> bands;
  int32_t texts = 0;
  for (const std::string& line : gfx->calls) {
    if (line.rfind("text \"abcd\"", 0) == 0) ++texts;
    if (line.rfind("clip ", 0) == 0) bands.push_back(line.substr(5, line.find(',', line.find(',', 5) + 1) - 5));
  }
  EXPECT_EQ(texts, 3);
  // Left and top of each band's clip (the bands run the full height).
  ASSERT_GE(bands.size(), 3u);
  const std::vector<std::string> last(bands.end() - 3, bands.end());
  EXPECT_EQ(last[0].substr(0, last[0].find(',')), "0");
  EXPECT_EQ(last[1].substr(0, last[1].find(',')), "10");
  EXPECT_EQ(last[2].substr(0, last[2].find(',')), "30");
}

// A composition with no selection over it draws the run as it is and a
// one-pixel line under the composed glyphs, at the bottom of the line.
TEST(text_runs, a_composition_is_underlined) {
  layout_test::page p("<style>p{font-size:10px;margin:0;line-height:20px}</style><p id=a>abcd</p>", 400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  tool::handle<range_selection> selection(new range_selection());
  selection->anchor = selection->caret = html::bookmark(a->children[0].ptr(), 0, false);
  selection->composition_start = html::bookmark(a->children[0].ptr(), 1, false);
  selection->composition_end = html::bookmark(a->children[0].ptr(), 3, false);
  html::text_paint_context context;
  context.selection = selection.ptr();
  p.view->shaped_runs.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
  EXPECT_EQ(p.view->shaped_runs.size(), 1u);
  int32_t lines = 0;
  for (const std::string& call : gfx->calls)
    if (call.rfind("fill ", 0) == 0 && call.find(" 10,19,30,20") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
}

// An inline box the selection covers whole is drawn on the selection
// colour and covered, border box and all, by the overlay colour after it
// paints; one outside the selection gets neither.
TEST(text_runs, a_selected_inline_box_stands_on_the_selection_colour) {
  struct coloured_selection final : html::selection_ctx {
    int32_t selection_kind(html::view*) override { return 2; }
    bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
    html::element* root_element() override { return nullptr; }
    gool::argb selection_back_color(html::view*) override { return gool::argb::from_word(0xFF0000FF); }
    gool::argb selection_back_color_inactive(html::view*) override { return gool::argb::from_word(0x800000FF); }
  };
  layout_test::page p("<style>p{font-size:10px;margin:0} i{display:inline-block;width:10px;height:10px;"
                      "border:1px solid red}</style><p id=a>ab<i id=i1></i>cd<i id=i2></i></p>",
                      400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a && p.find("i1") && p.find("i2"));
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  tool::handle<coloured_selection> selection(new coloured_selection());
  selection->anchor = html::bookmark(a->children[0].ptr(), 1, false);
  selection->caret = html::bookmark(a->children[2].ptr(), 1, false);
  html::text_paint_context context;
  context.selection = selection.ptr();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::no, context);
  const gool::rect first = p.find("i1")->border_box(p.view.ptr(), html::element::space_layout);
  const gool::rect second = p.find("i2")->border_box(p.view.ptr(), html::element::space_layout);
  auto at = [](const gool::rect& r) {
    return " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  int32_t back = -1, border = -1, overlay = -1, others = 0;
  for (size_t i = 0; i < gfx->calls.size(); ++i) {
    const std::string& call = gfx->calls[i];
    if (call.rfind("fill ff0000ff " + std::to_string(first.left) + ",0,", 0) == 0) back = int32_t(i);
    if (call.find("ffff0000") != std::string::npos && border < 0) border = int32_t(i);
    if (call == "fill 800000ff" + at(first)) overlay = int32_t(i);
    others += call.find(std::to_string(second.left) + ",") != std::string::npos &&
              call.find("0000ff") != std::string::npos;
  }
  EXPECT_GE(back, 0);
  EXPECT_GT(border, back);
  EXPECT_GT(overlay, border);
  EXPECT_EQ(others, 0);
}

// The element the view's overlay marks: its runs get the overlay's stripes.
struct overlay_mark final : html::ctl {
  tool::string name() const override { return tool::string("highlighter"); }
};

TEST(text_runs, runs_inside_the_highlighted_element_get_the_overlay) {
  layout_test::page p("<style>p{font-size:10px;margin:0}</style><p id=a>ab <span id=s>cd</span> ef</p>", 400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  auto tiles = [&] {
    tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
    html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::no);
    int32_t n = 0;
    for (const std::string& call : gfx->calls) n += call.rfind("bitmap", 0) == 0 || call.rfind("tile", 0) == 0;
    return n;
  };
  EXPECT_EQ(tiles(), 0);
  tool::handle<overlay_mark> mark(new overlay_mark());
  ASSERT_TRUE(p.find("s")->append_behavior(p.view.ptr(), mark.ptr()));
  EXPECT_GT(tiles(), 0);
}

}  // namespace

// With the view's switch word asking for selected text only (a selection's
// drag image), runs the selection misses are not drawn and a partly
// selected run only inside its selected band; 255, 0 and -1 draw all.
TEST(text_runs, the_switch_word_paints_selected_text_only) {
  layout_test::page p("<style>p{font-size:10px;margin:0}</style><p id=a>abcd <b>efg</b> hij</p>", 400);
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  const size_t all_runs = runs_painted(p, *a, nullptr);
  ASSERT_GE(all_runs, 3u);
  tool::handle<range_selection> selection(new range_selection());
  selection->anchor = html::bookmark(a->children[0].ptr(), 1, false);
  selection->caret = html::bookmark(a->children[0].ptr(), 3, false);
  struct row {
    int32_t word;
    bool selected_only;
  };
  for (const row r : {row{255, false}, row{0, false}, row{-1, false}, row{1, true}, row{2, true}}) {
    SCOPED_TRACE(r.word);
    p.view->switch_word = r.word;
    tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
    p.view->text_log = [&gfx](const std::string& line) { gfx->log(line); };
    html::text_paint_context context;
    context.selection = selection.ptr();
    p.view->shaped_runs.clear();
    html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
    p.view->text_log = nullptr;
    std::vector<std::string> clips;
    size_t texts = 0;
    for (const std::string& line : gfx->calls) {
      if (line.rfind("clip ", 0) == 0) clips.push_back(line.substr(5, line.find(',') - 5));
      if (line.rfind("text \"", 0) == 0) ++texts;
    }
    if (r.selected_only) {
      // One band of the first run, clipped to the selection's left edge.
      EXPECT_EQ(texts, 1u);
      ASSERT_FALSE(clips.empty());
      EXPECT_EQ(clips.back(), "10");
    } else {
      EXPECT_EQ(texts, all_runs + 2);
    }
    // Without a selection nothing is selected, so nothing is drawn.
    EXPECT_EQ(runs_painted(p, *a, nullptr), r.selected_only ? 0u : all_runs);
  }
  p.view->switch_word = html::tri_unset;
}
