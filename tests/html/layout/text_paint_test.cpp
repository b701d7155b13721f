/*
 * Lays out small pages and checks what painting a text block does: which flows, boxes, clips,
 * layers and carets come out, in what order and at what coordinates. A recording painter stands in
 * for the installed flow painter, so a draw call turns into strings that can be compared.
 * Selection, composition and caret positions are bookmarks into text nodes, and the painting code
 * turns them into character ranges counted over the whole block. The later tests call that range
 * conversion directly, then the spell check marks, the character mark ranges and the node walk of
 * a flow. Each test builds its own page, but the installed flow painter is global state and has to
 * be put back.
 */
#include "html/layout/text_paint.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/mark_set.h"
#include "html/dom/node.h"
#include "html/dom/selection_ctx.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_painter.h"
#include "html/layout/positioned_table.h"
#include "html/layout/text_flow.h"
#include "layout_fixture.h"
#include "tests/gool/recording_graphics.h"
#include "tool/spell_checker.h"

namespace {

// Every expected coordinate rests on this style: lines come out 10 px high and glyphs 10 px wide,
// and zero margins add no offset. Changing the size changes nearly all the numbers below.
const char* fixed_style = "<style>p{font-size:10px;margin:0}</style>";

// Copies the id unit by unit into narrow chars, which is exact for the plain ASCII ids used in
// these pages.
std::string id_of(html::element& el) {
  tool::ustring id = el.get_id();
  return std::string(id.begin(), id.end());
}

// Records each flow painted as "id@x,y" with "[s-e|s-e]" when highlighted.
struct recording_flow_painter final : html::text_flow_painter {
  std::vector<std::string> calls;
  // Holds copies of the highlights that were passed, so it can be shorter than calls: a block
  // painted without one adds no entry and the indexes of the two lists then differ.
  std::vector<html::text_highlight> highlights;
  void paint_text_flow(html::view*, gool::graphics*, html::element& block, html::tflow::text_flow&, gool::point at,
                       const html::text_highlight* h) override {
    std::string s = id_of(block) + "@" + std::to_string(at.x) + "," + std::to_string(at.y);
    // A null highlight means plain text and leaves the brackets out. That differs from a highlight
    // with two empty ranges, which prints "[0-0|0-0]". The first range is the selection, the
    // second the composition.
    if (h) {
      s += "[" + std::to_string(h->ranges[0].start) + "-" + std::to_string(h->ranges[0].end) + "|" +
           std::to_string(h->ranges[1].start) + "-" + std::to_string(h->ranges[1].end) + "]";
      highlights.push_back(*h);
    }
    calls.push_back(s);
  }
};

// Logs positioned and floating boxes into a list owned by the test. Sharing that list with
// flow_logger is what makes the order between text and boxes visible. The log pointer must be set
// before the first paint.
struct recording_boxes final : html::box_painter {
  std::vector<std::string>* log = nullptr;
  void paint(html::view*, html::element* el, gool::point, op what) override {
    // Other operations, such as drawing content inside a layer, are ignored here.
    if (what == op::paint) log->push_back("box " + id_of(*el));
  }
};

// Logs the blocks whose flows are painted ("flow id").
struct flow_logger final : html::text_flow_painter {
  std::vector<std::string>* log = nullptr;
  void paint_text_flow(html::view*, gool::graphics*, html::element& b, html::tflow::text_flow&, gool::point,
                       const html::text_highlight*) override {
    log->push_back("flow " + id_of(b));
  }
};

// A selection over fixed bookmarks; it draws carets as log lines.
struct fake_selection_ctx final : html::selection_ctx {
  // The tests treat 2 as a text range and 3 as an element selection. A text highlight appears with
  // 2 and not with 3.
  int32_t kind_value = 2;
  // Returned as the selection's root. While null, blocks anywhere on the page are highlighted; set
  // to one block, other blocks paint plain.
  html::element* only = nullptr;
  std::vector<std::string> carets;

  int32_t selection_kind(html::view*) override { return kind_value; }
  bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
  html::element* root_element() override { return only; }
  gool::argb selection_back_color(html::view*) override { return gool::argb(0, 0, 255); }
  gool::argb selection_back_color_inactive(html::view*) override { return gool::argb(128, 128, 128); }
  gool::argb selection_text_color(html::view*) override { return gool::argb(255, 255, 255); }
  // Returning true reports the caret as drawn. The rectangle is logged as "left,top,right,bottom",
  // so a 1 px wide caret at 30 reads "30,0,31,10".
  bool draw_caret(html::view*, gool::graphics*, const gool::rect& r) override {
    carets.push_back(gool_test::recording_graphics::r2s(r));
    return true;
  }
};

// Installs the recording painter around each test and supplies a recording graphics object. Both
// collect across draw calls within a test, so a test that checks a second step clears the lists
// first.
class text_paint : public ::testing::Test {
 protected:
  // The painter installed before (the engine's own, once painting is
  // installed) comes back for the tests that run after.
  void SetUp() override {
    previous = html::installed_text_flow_painter();
    html::set_text_flow_painter(&painter);
  }
  // The installed pointer refers to a member of this fixture, so it has to be replaced before the
  // fixture is destroyed.
  void TearDown() override { html::set_text_flow_painter(previous); }
  html::text_flow_painter* previous = nullptr;
  recording_flow_painter painter;
  tool::handle<gool_test::recording_graphics> gfx{new gool_test::recording_graphics()};
};

// Makes a bookmark in the first child of el, which must be a text node. With after set, the
// position lies behind the character at pos, so (2, true) resolves to the same offset as 3.
html::bookmark at_text(html::element* el, int32_t pos, bool after = false) {
  return html::bookmark(el->children[0].ptr(), pos, after);
}

// A text block that is its own formatting root holds its floats: nothing
// else paints them. They paint after the lines, where layout put them
// (moved by the block's scroll); a text block that is not a root paints
// none (its root's walk does).
TEST_F(text_paint, a_formatting_root_paints_its_own_floats) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=root style='overflow:hidden;width:200px'>"
                          "<b id=fl style='float:right;display:block;width:20px;height:10px'></b>text</p>"
                          "<div><p id=inner>text<b id=f2 style='float:left;display:block;width:20px;height:10px'></b></p></div>",
                      400);
  std::vector<std::string> log;
  // Unlike recording_boxes this one logs the position too, because the point of the test is where
  // the float lands.
  struct placing_boxes final : html::box_painter {
    std::vector<std::string>* log = nullptr;
    void paint(html::view*, html::element* el, gool::point at, op what) override {
      if (what == op::paint) log->push_back(id_of(*el) + "@" + std::to_string(at.x) + "," + std::to_string(at.y));
    }
  } boxes;
  boxes.log = &log;
  flow_logger flow_log;
  flow_log.log = &log;
  // Replaces the fixture's painter so that flows and boxes go into one list and their order can be
  // compared.
  html::set_text_flow_painter(&flow_log);
  html::element* root = p.find("root");
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *root, gool::point(5, 7), html::clip_overflow::yes, {&boxes});
  // The float sits at the right edge of the 200 px block: 5 + 200 - 20 = 185. Its top is the
  // block's own, 7.
  EXPECT_EQ(log, (std::vector<std::string>{"flow root", "fl@185,7"}));
  log.clear();
  root->layout_record()->content_shift_y = 3;
  // The scroll shift applies even when clipping is off: 7 - 3 = 4.
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *root, gool::point(5, 7), html::clip_overflow::no, {&boxes});
  EXPECT_EQ(log, (std::vector<std::string>{"flow root", "fl@185,4"}));
  log.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("inner"), gool::point(0, 0), html::clip_overflow::yes,
                        {&boxes});
  EXPECT_EQ(log, (std::vector<std::string>{"flow inner"}));
  // flow_log is a local of this test, so the fixture's painter goes back before it leaves scope.
  html::set_text_flow_painter(&painter);
}

// Goes through one block's paint order, then the cases that paint less: no glyph runs, hidden
// blocks, and clipping with scroll. The steps reuse the same page and log, so their order matters.
TEST_F(text_paint, paints_the_flow_between_the_positioned_layers) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=a style='position:relative'>abc<span id=ab style='position:relative'>x</span></p>"
                          "<p id=hid style='visibility:hidden'>hidden</p>"
                          "<p id=sc style='overflow:hidden;height:10px'>scrolled</p>",
                      400);
  std::vector<std::string> log;
  recording_boxes boxes;
  boxes.log = &log;
  html::element* a = p.find("a");
  // An inline box positioned inside the text block, registered with it.
  html::positioned_table table(a);
  // Registers the span by hand if layout has not done so already. Either way the table must end up
  // with exactly one entry, or the box would be missing or painted twice in the log.
  if (table.entries().is_empty()) (void)table.add(p.view.ptr(), p.find("ab"));
  ASSERT_EQ(table.entries().length(), 1);
  flow_logger flow_log;
  flow_log.log = &log;
  html::set_text_flow_painter(&flow_log);
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(5, 7), html::clip_overflow::yes, {&boxes});
  EXPECT_EQ(log, (std::vector<std::string>{"flow a", "box ab"}));

  // Without glyph runs only the positioned descendants are painted.
  log.clear();
  auto* flow = dynamic_cast<html::tflow::text_flow*>(a->layout_record());
  ASSERT_TRUE(flow);
  // Emptying the runs after layout leaves the block without text to paint while its positioned
  // table stays filled.
  flow->glyph_runs.size(0);
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(5, 7), html::clip_overflow::yes, {&boxes});
  EXPECT_EQ(log, (std::vector<std::string>{"box ab"}));

  // A hidden block paints nothing, nor one its host hides from layout.
  log.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("hid"), gool::point(0, 0), html::clip_overflow::yes);
  EXPECT_TRUE(log.empty());
  a->flags |= html::EF_HIDDEN_FROM_LAYOUT;
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *a, gool::point(5, 7), html::clip_overflow::yes, {&boxes});
  // The flag is set after layout and cleared right after the draw, which shows that painting
  // itself tests it and not just layout.
  a->flags &= ~html::EF_HIDDEN_FROM_LAYOUT;
  EXPECT_TRUE(log.empty());
  // The remaining steps read painter.calls, so the recording painter has to be back by now. It has
  // seen none of the earlier draws, which is why the count below starts at 1.
  html::set_text_flow_painter(&painter);

  // A clipping block paints inside its padding box, moved by its scroll.
  html::element* sc = p.find("sc");
  sc->layout_record()->content_shift_y = 4;
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *sc, gool::point(10, 20), html::clip_overflow::yes);
  ASSERT_EQ(painter.calls.size(), 1u);
  // The scroll moves the text but not the clip: the flow goes to 20 - 4 = 16, while the clip stays
  // on the block's box, 10 + 400 = 410 wide and 20 + 10 = 30 high.
  EXPECT_EQ(painter.calls[0], "sc@10,16");
  EXPECT_EQ(gfx->calls, (std::vector<std::string>{"clip 10,20,410,30", "pop-clip"}));
  // Unclipped when the caller says so.
  gfx->calls.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *sc, gool::point(10, 20), html::clip_overflow::no);
  EXPECT_TRUE(gfx->calls.empty());
  EXPECT_EQ(painter.calls.size(), 2u);
}

// The block positions are chosen against a band from 10 to 30. The first draw, at 0, covers 0 to
// 10 and only touches the band, so nothing is recorded. The second, at 10, is taken. The third, at
// 20, is in the band as well but must not replace it.
TEST_F(text_paint, the_first_block_in_the_band_is_recorded) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>one</p><p id=b>two</p>", 400);
  html::first_text_block_probe probe;
  probe.collecting = true;
  probe.band_top = 10;
  probe.band_bottom = 30;
  html::text_paint_context context;
  context.probe = &probe;
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("a"), gool::point(0, 0), html::clip_overflow::yes, context);
  EXPECT_FALSE(probe.block);
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("b"), gool::point(0, 10), html::clip_overflow::yes, context);
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("a"), gool::point(0, 20), html::clip_overflow::yes, context);
  EXPECT_EQ(probe.block.ptr(), p.find("b"));
}

// Draws four blocks with one selection running from "ab|cdef" to "ghi|jkl". The block in between
// is covered whole and the one after it gets no highlight at all.
TEST_F(text_paint, selection_highlights_each_block_it_covers) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>abcdef</p><p id=m>middle</p><p id=b>ghijkl</p><p id=o>out</p>",
                      400);
  html::view* v = p.view.ptr();
  html::element* a = p.find("a");
  html::element* b = p.find("b");
  // Held by a handle for the whole test; context.selection below points at the same object.
  tool::handle<fake_selection_ctx> held(new fake_selection_ctx());
  fake_selection_ctx& sel = *held;
  sel.anchor = at_text(a, 2);
  sel.caret = at_text(b, 3);
  html::text_paint_context context;
  context.selection = &sel;
  for (const char* id : {"a", "m", "b", "o"})
    html::draw_text_block(v, gfx.ptr(), *p.find(id), gool::point(0, 0), html::clip_overflow::yes, context);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"a@0,0[2-6|0-0]", "m@0,0[0-6|0-0]", "b@0,0[0-3|0-0]", "o@0,0"}));
  ASSERT_EQ(painter.highlights.size(), 3u);
  // Colors built from three components are fully opaque, hence the leading FF. Blue is in the
  // lowest byte, and 128 becomes 80.
  EXPECT_EQ(painter.highlights[0].back_color.word(), 0xFF0000FFu);
  EXPECT_EQ(painter.highlights[0].back_color_inactive.word(), 0xFF808080u);
  EXPECT_EQ(painter.highlights[0].text_color.word(), 0xFFFFFFFFu);
  // The caret lies in the last block only: after "ghi", 10 px glyphs.
  EXPECT_EQ(sel.carets, (std::vector<std::string>{"30,0,31,10"}));

  // Ends given backwards order the same way; the second range paints too.
  painter.calls.clear();
  std::swap(sel.anchor, sel.caret);
  // The composition end is behind character 1, so its range is 0 to 2. It overlaps nothing of the
  // selection's 2 to 6, and each is reported in its own slot.
  sel.composition_start = at_text(a, 0);
  sel.composition_end = at_text(a, 1, true);
  html::draw_text_block(v, gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"a@0,0[2-6|0-2]"}));

  // Kinds above a text range, and selections that do not accept the block,
  // leave plain text.
  painter.calls.clear();
  sel.kind_value = 3;
  html::draw_text_block(v, gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
  // The kind goes back to a text range so that only the root restriction is left to suppress the
  // highlight.
  sel.kind_value = 2;
  sel.only = b;
  html::draw_text_block(v, gfx.ptr(), *a, gool::point(0, 0), html::clip_overflow::yes, context);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"a@0,0", "a@0,0"}));
}

// Anchor and caret stay unset, so a caret here can come from the drop position alone. The flow
// painter still gets a highlight, with both ranges empty.
TEST_F(text_paint, a_drop_caret_paints_the_caret_without_a_range) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>abcdef</p>", 400);
  html::element* a = p.find("a");
  tool::handle<fake_selection_ctx> held(new fake_selection_ctx());
  fake_selection_ctx& sel = *held;
  sel.drop_caret = at_text(a, 4);
  html::draw_text_block_caret(p.view.ptr(), gfx.ptr(), *a, gool::point(100, 50), sel);
  ASSERT_EQ(painter.calls.size(), 1u);
  EXPECT_EQ(painter.calls[0], "a@100,50[0-0|0-0]");
  // Four glyphs into the block: 100 + 4 * 10 = 140, 1 px wide, from the block's top at 50 to the
  // end of its 10 px line at 60.
  EXPECT_EQ(sel.carets, (std::vector<std::string>{"140,50,141,60"}));

  // Neither a range nor a drop caret: plain text, no caret.
  painter.calls.clear();
  sel.drop_caret = html::bookmark();
  sel.carets.clear();
  html::draw_text_block_caret(p.view.ptr(), gfx.ptr(), *a, gool::point(0, 0), sel);
  EXPECT_EQ(painter.calls, (std::vector<std::string>{"a@0,0"}));
  EXPECT_TRUE(sel.carets.empty());
}

// A clipping block whose background is not opaque paints inside a layer,
// its own content layer included; an opaque one only clips.
TEST_F(text_paint, a_clipping_block_paints_in_a_layer_unless_its_background_is_opaque) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=clear style='overflow:hidden;height:10px'>clear</p>"
                          "<p id=solid style='overflow:hidden;height:10px;background-color:#ffffff'>solid</p>",
                      400);
  // Notes how many layers are open at the moment the block's content is drawn, so "clear in 1"
  // means the call came from inside exactly one layer.
  struct layer_boxes final : html::box_painter {
    gool_test::recording_graphics* g = nullptr;
    std::vector<std::string> log;
    void paint(html::view*, html::element* el, gool::point, op what) override {
      if (what == op::draw_content) log.push_back(id_of(*el) + " in " + std::to_string(g->layer_count()));
    }
  } boxes;
  boxes.g = gfx.ptr();
  struct layer_case { const char* id; std::vector<std::string> content; };
  // The opaque block has an empty list because its content is never requested through the box
  // painter.
  const layer_case cases[] = {{"clear", {"clear in 1"}}, {"solid", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    boxes.log.clear();
    html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find(c.id), gool::point(0, 0), html::clip_overflow::yes,
                          {&boxes});
    EXPECT_EQ(boxes.log, c.content);
    // A layer that was opened must be closed again by the time the draw returns, or later painting
    // would end up inside it.
    EXPECT_EQ(gfx->layer_count(), 0);
  }
  // Without clipping there is no layer either.
  boxes.log.clear();
  html::draw_text_block(p.view.ptr(), gfx.ptr(), *p.find("clear"), gool::point(0, 0), html::clip_overflow::no,
                        {&boxes});
  EXPECT_TRUE(boxes.log.empty());
}

// A selected element with the caret on it: when the block's text gives no
// caret there, the element's square caret is drawn at its border box.
TEST_F(text_paint, a_selected_element_without_a_text_caret_draws_its_square) {
  layout_test::page p(std::string(fixed_style) +
                          "<p id=e style='padding:3px'>abc</p>",
                      400);
  html::element* e = p.find("e");
  // The border box runs from -3 to 13 around the 10 px line.
  struct caret_case { const char* name; int32_t kind; bool at_end; std::vector<std::string> carets; };
  const caret_case cases[] = {
      {"after the element: bottom left", 3, true, {"97,61,99,63"}},
      {"before the element: top left", 3, false, {"97,47,99,49"}},
      {"not an element selection", 2, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<fake_selection_ctx> held(new fake_selection_ctx());
    fake_selection_ctx& sel = *held;
    sel.kind_value = c.kind;
    // Anchor and caret are put at opposite ends of the element, so at_end alone decides which edge
    // the caret is on.
    sel.anchor = c.at_end ? e->start_position() : e->end_position();
    sel.caret = c.at_end ? e->end_position() : e->start_position();
    html::draw_text_block_caret(p.view.ptr(), gfx.ptr(), *e, gool::point(100, 50), sel);
    EXPECT_EQ(sel.carets, c.carets);
  }
}

// Offsets count through the whole block, across node borders: "abc" is 0 to 2, the bold "de" 3 and
// 4, and "f" 5, so the text ends at 6.
TEST_F(text_paint, selection_range_ends) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>abc<b>de</b>f</p><p id=z>zz</p>", 400);
  html::view* v = p.view.ptr();
  html::element* a = p.find("a");
  auto* flow = dynamic_cast<html::tflow::text_flow*>(a->layout_record());
  ASSERT_TRUE(flow);
  html::node* bold = a->children[1].ptr();
  // Position 1 in the bold text is offset 3 + 1 = 4 in the block.
  html::bookmark in_bold(static_cast<html::element*>(bold)->children[0].ptr(), 1, false);
  // When ok is false, start and end are not compared, so their zeros in the table carry no
  // meaning.
  struct range_case {
    const char* name;
    html::bookmark from, to;
    bool ok;
    int32_t start, end;
  };
  // A collapsed range still succeeds, with equal ends. A range that runs on into a later block is
  // cut at this block's end, 6, and position 5 in the three-character node becomes 3. A range
  // lying wholly in another block or with an unset end fails.
  const range_case cases[] = {
      {"inside, across nodes", at_text(a, 1), in_bold, true, 1, 4},
      {"collapsed", in_bold, in_bold, true, 4, 4},
      {"after-position end", at_text(a, 0), at_text(a, 2, true), true, 0, 3},
      {"end at a node's text end stops there", at_text(a, 1), at_text(a, 3), true, 1, 3},
      {"end past a node's text takes its nearest edge", at_text(a, 0), at_text(a, 5), true, 0, 3},
      {"only the start inside", in_bold, at_text(p.find("z"), 1), true, 4, 6},
      {"block after the range", at_text(p.find("z"), 0), at_text(p.find("z"), 1), false, 0, 0},
      {"invalid end", at_text(a, 0), html::bookmark(), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t start = -1, end = -1;
    ASSERT_EQ(html::selection_range(v, *flow, *a, c.from, c.to, start, end), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

// Remembers what it was asked to check.
struct logging_checker final : tool::spell_checker {
  // Does the real checking and must be set before the first call, since both methods forward to
  // it.
  tool::handle<tool::spell_checker> inner;
  std::vector<std::u16string> checked;
  bool check(tool::wchars text, const callback& report) override {
    // Copies the text so the log stays usable after the call returns.
    checked.emplace_back(text.start, size_t(text.size()));
    return inner->check(text, report);
  }
  tool::array<tool::ustring> suggest(tool::wchars word) override { return inner->suggest(word); }
};

// Renders one text child as a string with a '^' for each character marked as misspelled and a '.'
// for the others, so a whole word's range can be read at a glance. The child at the given index
// must be a text node.
std::string marked(html::element* el, int32_t child = 0) {
  html::node* t = el->children[child].ptr();
  std::string out;
  for (int32_t i = 0; i < t->text_chars().size(); ++i)
    out += t->char_mark_matches(i, tool::chars("misspell", 8)) ? '^' : '.';
  return out;
}

// Checks both where the marks land and that a block is not checked twice. The second half depends
// on the state left by the first, so the calls cannot be reordered.
TEST_F(text_paint, spell_check_marks_misspelled_words_once_per_layout) {
  layout_test::page p(std::string(fixed_style) +
                          "<div id=d><p id=a>Hello wrold <span style='visibility:hidden'>xyzzy</span>ok</p>"
                          "<p id=b>teh world</p></div>",
                      400);
  html::view* v = p.view.ptr();
  // The list is in lower case, yet "Hello" in the page is expected to pass unmarked.
  const tool::wchars words[] = {u"hello", u"world", u"ok", u"the"};
  tool::handle<logging_checker> checker(new logging_checker());
  checker->inner = new tool::word_list_spell_checker(tool::slice<tool::wchars>(words, 4));
  html::spell_check(v, *p.find("d"), *checker);
  // Only the first text node is read: "Hello " takes 0 to 5, "wrold" 6 to 10, and the space after
  // it 11.
  EXPECT_EQ(marked(p.find("a")), "......^^^^^.");
  EXPECT_EQ(marked(p.find("b")), "^^^......");
  // The hidden span's text never reaches the checker.
  for (const auto& s : checker->checked) EXPECT_EQ(s.find(u"xyzzy"), std::u16string::npos);
  EXPECT_TRUE(html::is_spell_checked(*p.find("a")));

  // Checked blocks are not checked again until their layout is dropped.
  const size_t calls = checker->checked.size();
  html::spell_check(v, *p.find("d"), *checker);
  EXPECT_EQ(checker->checked.size(), calls);
  // Dropping the layout also drops the block's checked state. The text is then changed and laid
  // out again before the next check, so that check works on the new words.
  p.find("b")->drop_layout(v);
  EXPECT_FALSE(html::is_spell_checked(*p.find("b")));
  p.find("b")->children[0]->set_text_chars(tool::wchars(u"the world"), v);
  p.doc->layout_to_size(v, 400, 600);
  html::spell_check(v, *p.find("d"), *checker);
  EXPECT_GT(checker->checked.size(), calls);
  EXPECT_EQ(marked(p.find("b")), ".........");
  // The other block kept its layout, and its marks are still there after the second pass.
  EXPECT_EQ(marked(p.find("a")), "......^^^^^.");
}

// Follows one mark through setting and partial clearing. The first range ends behind character 3
// and so covers 1, 2 and 3. Clearing from 2 on leaves just character 1.
TEST(char_mark_range, adds_and_clears_a_mark_over_inclusive_ends) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>abcdef</p>", 400);
  html::element* a = p.find("a");
  const tool::chars found("found", 5);
  EXPECT_GT(html::set_char_mark_range(at_text(a, 1), at_text(a, 3, true), found, p.view.ptr()), 0);
  html::node* t = a->children[0].ptr();
  std::string s;
  for (int32_t i = 0; i < 6; ++i) s += t->char_mark_matches(i, found) ? '^' : '.';
  EXPECT_EQ(s, ".^^^..");
  (void)html::clear_char_mark_range(at_text(a, 2), at_text(a, 5), found, p.view.ptr());
  s.clear();
  for (int32_t i = 0; i < 6; ++i) s += t->char_mark_matches(i, found) ? '^' : '.';
  EXPECT_EQ(s, ".^....");
  // An unset start bookmark gives no range, and the result 0 says that nothing was marked.
  EXPECT_EQ(html::set_char_mark_range(html::bookmark(), at_text(a, 3), found, p.view.ptr()), 0);
}

// A text block's flow and a flow built on its own visit the nodes they
// were built from, in order, and stop at the first the callback takes.
TEST(visit_flow_nodes, visits_the_nodes_the_flow_was_built_from) {
  layout_test::page p(std::string(fixed_style) + "<p id=a>x<b>y</b>z</p>", 400);
  html::element* a = p.find("a");
  // Lists the visited nodes by type and adds whether the walk was stopped. The count starts at 1,
  // so a stop_at of 0 never matches and the walk runs to its end.
  auto names = [](const html::tflow::text_flow& flow, int32_t stop_at) {
    std::string out;
    int32_t seen = 0;
    const bool stopped = html::tflow::visit_flow_nodes(flow, [&](html::node* n) {
      out += n->is_text() ? "text " : "element ";
      return ++seen == stop_at;
    });
    return out + (stopped ? "stopped" : "done");
  };
  auto* block = html::text_block_data::of(a->layout_record());
  ASSERT_NE(block, nullptr);
  block->ensure_text(p.view.ptr(), a);
  // Three nodes, not four: the bold element is visited as one node and the text inside it is not
  // reported separately.
  EXPECT_EQ(names(*block, 0), "text element text done");
  EXPECT_EQ(names(*block, 2), "text element stopped");
  tool::handle<html::tflow::text_flow> own = new html::tflow::text_flow();
  // Building from the same child list without the block's own layout data must give the same
  // sequence.
  own->build(p.view.ptr(), a, a->children.as_slice());
  EXPECT_EQ(names(*own, 0), "text element text done");
}

}  // namespace
