/*
 * Checks how the text of a block becomes a text flow: its characters, runs, glyph arrays, break
 * flags and fonts. Tests lay out a small page from markup, build a flow for one element and
 * compare it either with stated values or with a second flow made along a slower path. Simple text
 * may leave its glyph arrays and break flags pending until something reads them, so those tests
 * put their questions before calling whatever fills them. Working arrays and fonts outlive a
 * single flow, which is why some tests repeat an analysis after a different one.
 */
#include "html/layout/text_flow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/node.h"
#include "html/dom/selection_ctx.h"
#include "html/dom/style.h"
#include "html/layout/box_metrics.h"
#include "html/layout/relayout.h"
#include "html/layout/text_fixed_analysis.h"
#include "html/layout/text_paint.h"
#include "layout_fixture.h"
#include "tests/gool/recording_graphics.h"
#include "tool/text_breaks.h"

namespace {

using html::tflow::flow_pos;
using html::tflow::text_flow;

// The id must exist in the page, since the element is used without a null check. The flow is built
// apart from the one layout keeps in the element's record, so a test can inspect or reset it
// freely.
tool::handle<text_flow> build_flow(layout_test::page& p, const char* id) {
  html::element* el = p.find(id);
  tool::handle<text_flow> f = new text_flow();
  f->build(p.view.ptr(), el, el->children.as_slice());
  return f;
}

// Copies by iterator range, so a U+0000 that stands for an inline box stays in the string instead
// of ending it.
std::u16string text_of(const text_flow& f) { return std::u16string(f.text.begin(), f.text.end()); }

// What every analysis must deliver; answers the first broken rule, or "".
std::string contract_violation(html::view* v, text_flow& f) {
  const int32_t n = f.text.length();
  if (n == 0) return "empty text";
  // These length checks come first because the loops below index every array by text position or
  // glyph number.
  if (f.break_flags.length() != n || f.cluster_map.length() != n) return "per-character arrays differ in length";
  const int32_t glyphs = f.glyph_indices.length();
  if (f.base_advances.length() != glyphs || f.glyph_offsets.length() != glyphs) return "glyph arrays differ";
  // Where the next run has to start, in characters and in glyphs. For a<img>b the runs are 0+1,
  // 1+1 and 2+1, so next_start goes 0, 1, 2, 3 and ends equal to the text length.
  uint32_t next_start = 0;
  int32_t next_glyph = 0;
  for (int32_t r = 0; r < f.runs.length(); ++r) {
    html::tflow::text_run& run = f.runs[r];
    if (run.start != next_start || run.length == 0) return "runs do not tile the text, at run " + std::to_string(r);
    // Even an inline box needs at least one glyph, so a count of zero is a broken flow and not an
    // empty run.
    if (run.glyph_start != next_glyph || run.glyph_count <= 0) return "glyph ranges do not tile";
    if (!run.font(v)) return "run without a font";
    // Glyphs in logical order: the cluster map never goes back.
    int32_t previous = 0;
    for (uint32_t i = run.start; i < run.end(); ++i) {
      const int32_t c = f.cluster_map[int32_t(i)];
      // Cluster map values count from the run's own first glyph: they restart near 0 in each run
      // and must stay below its glyph_count, whatever glyph_start is.
      if (c < previous || c >= run.glyph_count) return "cluster map out of order in run " + std::to_string(r);
      previous = c;
    }
    const bool box_char = f.text[int32_t(run.start)] == html::tflow::inline_box_char;
    // A box character must be a run of its own. If it sat inside a longer run, its first character
    // would match while is_inline_box said no, or the other way round.
    if (box_char != run.is_inline_box(f.text.as_slice())) return "U+0000 inside a longer run";
    if (box_char && (!run.source || !run.source->is_element())) return "inline box without its element";
    if (r > 0) {
      const auto& prev = f.runs[r - 1];
      // Neighbours with the same source, level and font must be merged unless the source text has
      // a gap between them. Where collapsing drops a space, a run of length 1 at node offset 0 may
      // be followed by one at offset 2; 0 + 1 is not 2, so those two rightly stay apart.
      if (prev.source == run.source && prev.level() == run.level() && prev.run_font == run.run_font &&
          !box_char && !prev.is_inline_box(f.text.as_slice()) && prev.end() == run.start &&
          prev.node_offset + int32_t(prev.length) == run.node_offset)
        return "runs " + std::to_string(r - 1) + " and " + std::to_string(r) + " could be one";
    }
    next_start = run.end();
    next_glyph = run.glyph_start + run.glyph_count;
  }
  // Tiling alone would accept runs that stop short, so the last run must also reach the end of
  // both the text and the glyph arrays.
  if (int32_t(next_start) != n || next_glyph != glyphs) return "runs end early";
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = f.text[i];
    // Under the mask, 8 means no break after the character and 12 a required one. The letter rule
    // further down stops at U+2E80, because ideographs and similar letters above it may break
    // between one another.
    const uint8_t after = f.break_flags[i] & html::tflow::break_after_mask;
    // A no-break space keeps the white space bit but must not count as breakable, so both answers
    // are checked: the flag bits and is_breakable_space.
    if (c == 0xA0 && (!(f.break_flags[i] & html::tflow::break_white_space) || after != 8 || f.is_breakable_space(i)))
      return "U+00A0 must be white space that never breaks";
    if (c == u' ' && !f.is_breakable_space(i)) return "a space is not breakable";
    if (c == u'\n' && after != 12) return "no required break after a line feed";
    // Between two letters no break may fall.
    if (i + 1 < n && tool::is_letter(c) && tool::is_letter(f.text[i + 1]) && c < 0x2E80 && after != 8)
      return "a break is allowed inside a word at " + std::to_string(i);
  }
  // A block with no text of its own still gets a placeholder character, so that it has a run with
  // a font to measure by.
  if (f.is_placeholder_only() && f.runs.length() != 1) return "the empty block's text needs one run";
  return "";
}

TEST(text_flow, fixed_analysis_keeps_the_contract) {
  // The rows aim at places where characters and source drift apart: collapsed spaces, direction
  // changes, boxes nested in a link, three kinds of line end, a soft hyphen, a surrogate pair that
  // takes two UTF-16 units, and a base letter with a combining mark.
  layout_test::page p(
      "<style>img{width:20px;height:10px} pre{white-space:pre}</style>"
      "<p id=plain>Hello, <b>bold</b>  world!</p>"
      "<p id=bidi>abc \u05D0\u05D1\u05D2 def <span dir=rtl>\u05D3\u05D4 xy</span></p>"
      "<p id=box>a<img>b <a href=x>link <img> in</a></p>"
      "<p id=empty> </p>"
      "<pre id=pre>one\r\ntwo\rthree\nfour</pre>"
      "<p id=nbsp>a&nbsp;b c\u00AD d</p>"
      "<p id=astral>\xF0\x9F\x98\x80 e\xCC\x81</p>"
      "<p id=br>one<br>two</p>",
      400);
  for (const char* id : {"plain", "bidi", "box", "empty", "pre", "nbsp", "astral", "br"}) {
    SCOPED_TRACE(id);
    tool::handle<text_flow> f = build_flow(p, id);
    EXPECT_EQ(contract_violation(p.view.ptr(), *f), "");
  }
}

TEST(text_flow, fixed_analysis_content) {
  layout_test::page p(
      "<style>img{width:20px;height:10px} pre{white-space:pre} p{font-size:10px}</style>"
      "<p id=empty> </p>"
      "<p id=box>a<img id=img>b</p>"
      "<pre id=pre>a\r\nb\rc</pre>"
      "<p id=bidi>ab \u05D0\u05D1 cd</p>"
      "<p id=spaces>a <b> b</b></p>",
      400);
  tool::handle<text_flow> empty = build_flow(p, "empty");
  // The lone space collapses away, and the flow holds a thin space as placeholder. Its advance is
  // 0, so the empty block gains no width from it.
  EXPECT_EQ(text_of(*empty), u"\u2009");
  ASSERT_EQ(empty->runs.length(), 1);
  EXPECT_EQ(empty->base_advances[0], 0.0f);

  tool::handle<text_flow> box = build_flow(p, "box");
  // The length is passed because the literal holds a NUL; without the 3 the expected string would
  // stop after a.
  EXPECT_EQ(text_of(*box), std::u16string(u"a\0b", 3));
  ASSERT_EQ(box->runs.length(), 3);
  EXPECT_EQ(box->runs[1].source.ptr(), p.find("img"));
  EXPECT_EQ(box->base_advances[0], 10.0f);  // one em
  // A line may break between a letter and a following image, even with no space there.
  EXPECT_EQ(box->break_flags[0] & html::tflow::break_after_mask, html::tflow::break_after_allowed);
  // Building the flow also links the inline element to the block that owns its text, which is a
  // side effect beyond the flow itself.
  EXPECT_EQ(p.find("img")->owner_element_link(), p.find("box"));

  // CR LF counts as one line end and a lone CR as another, so five source characters plus the
  // letters' breaks come out as a, b and c with a single line feed between them.
  EXPECT_EQ(text_of(*build_flow(p, "pre")), u"a\nb\nc");

  tool::handle<text_flow> bidi = build_flow(p, "bidi");
  // The text splits into "ab " at level 0, the two Hebrew letters at level 1 and " cd" at level 0.
  // The middle run starts at node offset 3, after a, b and the space.
  ASSERT_EQ(bidi->runs.length(), 3);
  EXPECT_EQ(bidi->runs[0].level(), 0);
  EXPECT_EQ(bidi->runs[1].level(), 1);
  EXPECT_EQ(bidi->runs[1].node_offset, 3);

  // Collapsing works across element borders: the space before <b> and the one that opens it leave
  // one space together.
  EXPECT_EQ(text_of(*build_flow(p, "spaces")), u"a b");
}

// The backslash follows the language of the text's own element: the
// block's, or one set on an inline element inside it.
TEST(text_flow, backslashes_follow_the_nearest_language) {
  // Japanese text shows a backslash as U+00A5 and Korean text as U+20A9. The <i> inside the
  // lang=ko element has no language of its own, so its nearest ancestor with one decides, not the
  // outer div.
  layout_test::page p(
      "<div lang=ja><p id=p>a\\b <i>c\\d</i> <b lang=ko>e\\f <i>g\\h</i></b></p></div>"
      "<p id=plain>a\\b</p>",
      400);
  EXPECT_EQ(text_of(*build_flow(p, "p")), u"a\u00A5b c\u00A5d e\u20A9f g\u20A9h");
  EXPECT_EQ(text_of(*build_flow(p, "plain")), u"a\\b");
}

TEST(text_flow, nul_in_a_text_node_is_not_a_box) {
  layout_test::page p("<p id=p>x</p>", 400);
  html::element* el = p.find("p");
  // The text node's data is set directly so that the NUL reaches the analysis whatever the parser
  // would do with it. The cast relies on the paragraph's only child being its text node, and the 3
  // keeps the characters after the NUL.
  ASSERT_TRUE(static_cast<html::text*>(el->children[0].ptr())->data.assign(tool::wchars(u"a\0b", 3)));
  tool::handle<text_flow> f = build_flow(p, "p");
  // U+0000 in a flow marks an inline box, so one that comes from real text is replaced by U+FFFD
  // and the text stays a single run.
  EXPECT_EQ(text_of(*f), u"a\uFFFDb");
  EXPECT_EQ(f->runs.length(), 1);
}

TEST(text_flow, walking_positions) {
  // The literal is split before d because a hex escape takes every hex digit that follows: "\x81d"
  // would be read as one escape.
  layout_test::page p("<style>p{font-size:16px}</style><p id=p>ab<b>c\xCC\x81" "d</b></p>", 400);
  tool::handle<text_flow> f = build_flow(p, "p");
  ASSERT_EQ(text_of(*f), u"abc\u0301d");
  ASSERT_EQ(f->runs.length(), 2);
  flow_pos pos;
  // The runs are [0, 2) for ab and [2, 5) for c, U+0301 and d, so index 3 falls in run 1, which
  // ends at 5.
  f->locate(pos, 3);
  EXPECT_EQ(pos.run, 1);
  EXPECT_EQ(pos.run_end, 5);
  // An index past the end settles in the last run instead of running off the array.
  f->locate(pos, 99);
  EXPECT_EQ(pos.run, 1);
  f->locate(pos, 0);
  EXPECT_EQ(pos.run, 0);
  // Two steps from 0 pass a and b and must cross the run border, which leaves the position on c in
  // run 1.
  f->next_cluster(pos);
  f->next_cluster(pos);
  EXPECT_EQ(pos.index, 2);
  EXPECT_EQ(pos.run, 1);
  flow_pos from = pos;
  f->next_cluster(pos);
  // c + U+0301 shape to two glyphs here, so the cluster steps unit by unit.
  EXPECT_EQ(pos.index, 3);
  f->locate(pos, 5);
  // The end of the text is a valid position too, and its glyph index is the total glyph count.
  EXPECT_EQ(f->glyph_index(pos), 5);
  // From index 2 to 5 lie three glyphs of one em each, 48 in all.
  EXPECT_EQ(f->cluster_width(from, pos), 3 * 16.0f);
}

TEST(text_flow, reorder_runs_by_levels) {
  tool::handle<text_flow> f = new text_flow();
  struct order_case { const char* name; std::vector<int> levels; std::vector<int> order; };
  // Each level from the highest down reverses the stretches at or above it. In the nested case,
  // level 2 turns 0 1 2 3 4 5 into 0 1 3 2 4 5, then level 1 reverses the middle four to give 0 4
  // 2 3 1 5.
  const order_case cases[] = {
      {"nested", {0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
      {"all rtl", {1, 1, 1}, {2, 1, 0}},
      {"ltr in rtl", {1, 2, 2, 1}, {3, 1, 2, 0}},
      {"one", {1}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One flow serves all cases, so the runs of the previous case are cleared first.
    f->runs.size(0);
    for (int l : c.levels) {
      html::tflow::text_run r;
      // The level shares its word with other bits. Setting one of them here proves that the order
      // depends on the level alone.
      r.level_word = uint16_t(l | 0x2000);
      f->runs.push(r);
    }
    tool::array<int32_t> order;
    f->reorder_runs(0, f->runs.length(), order);
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()), c.order);
  }
}

TEST(text_flow, letter_spacing_stops_before_unspaced_text) {
  layout_test::page p(
      "<style>p{font-size:10px} .s{letter-spacing:2px}</style>"
      "<p id=p>a<span class=s>bc</span>d</p>"
      "<p id=q class=s>ab<span>c</span></p>",
      400);
  tool::handle<text_flow> f = build_flow(p, "p");
  ASSERT_EQ(f->base_advances.length(), 4);
  // The spacing is added after a cluster and belongs to the cluster's own element: a has none and
  // stays at 10, b gets 10 + 2, and c loses its share because d follows without spacing.
  EXPECT_EQ(f->base_advances[0], 10.0f);
  EXPECT_EQ(f->base_advances[1], 12.0f);
  EXPECT_EQ(f->base_advances[2], 10.0f);  // `d` has no spacing: none before it
  EXPECT_EQ(f->base_advances[3], 10.0f);
  tool::handle<text_flow> q = build_flow(p, "q");
  // The span inherits the spacing: every cluster, the last included.
  EXPECT_EQ(std::vector<float>(q->base_advances.begin(), q->base_advances.end()),
            (std::vector<float>{12, 12, 12}));
}

TEST(text_flow, reset_waits_for_a_running_walk) {
  layout_test::page p("<p id=p>abc</p>", 400);
  tool::handle<text_flow> f = build_flow(p, "p");
  // While busy is nonzero, reset must leave the arrays alone, since a walk may still be indexing
  // them. Once it is back to 0 the same call empties them.
  f->busy = 1;
  f->reset();
  EXPECT_EQ(f->text.length(), 3);
  f->busy = 0;
  f->reset();
  EXPECT_TRUE(f->text.is_empty());
  EXPECT_TRUE(f->runs.is_empty());
  // Asking about index 0 of an empty flow must answer false, not read past the array.
  EXPECT_FALSE(f->is_breakable_space(0));
}

}  // namespace

namespace {

// The analysis reuses its working arrays from block to block: what a long,
// right-to-left, marked-up paragraph left there must not reach the next.
TEST(text_flow, an_analysis_is_the_same_after_any_other) {
  layout_test::page p(
      "<p id=short>ab cd</p>"
      "<p id=long dir=rtl>\u05D0\u05D1 one <b>two \u05D2\u05D3</b> three-four five\nsix <i>seven</i> "
      "\u05D4\u05D5\u05D6 eight nine ten eleven twelve</p>"
      "<p id=pre style='white-space:pre'>x\ty  z</p>",
      400);
  // The flow is released when the call returns, so only working arrays kept outside it can carry
  // anything from one description to the next.
  auto describe = [&](const char* id) {
    tool::handle<text_flow> f = build_flow(p, id);
    std::string out = std::to_string(f->text.length()) + " chars:";
    for (const auto& r : f->runs)
      out += " [" + std::to_string(r.start) + "+" + std::to_string(r.length) + " L" + std::to_string(r.level()) + "]";
    out += " flags:";
    for (uint8_t b : f->break_flags) out += " " + std::to_string(b);
    return out;
  };
  // Both references are taken before the long paragraph is analysed for the first time, so they
  // cannot hold anything left over from it.
  const std::string short_first = describe("short"), pre_first = describe("pre");
  (void)describe("long");
  EXPECT_EQ(describe("short"), short_first);
  (void)describe("long");
  EXPECT_EQ(describe("pre"), pre_first);
}

// A block of plain text has its flow filled straight from the text; what
// that makes must be what collecting the text makes, field by field. Rows
// just outside plain text check that they still take the collecting path.
TEST(text_flow, plain_text_is_analysed_as_collected_text) {
  layout_test::page p(
      "<style>p{font-size:13px} .pre{white-space:pre} .nowrap{white-space:nowrap} .up{text-transform:uppercase}"
      " .wide{letter-spacing:2px} .c{text-align:center}</style>"
      "<p id=cell>c12x3</p><p id=words>two words, then-some (more) a/b 1.5%!</p>"
      "<p id=pre class=pre>pre text</p><p id=nowrap class=nowrap>no wrap here</p>"
      "<p id=wide class=wide>spaced out</p><p id=center class=c>in the middle</p>"
      "<p id=doubled>two  spaces</p><p id=lead> lead</p><p id=trail>trail </p>"
      "<p id=predoubled class=pre>a  b </p><p id=tab>a\tb</p><p id=slash lang=ja>a\\b</p>"
      "<p id=upper class=up>shout</p><p id=rtl dir=rtl>abc def</p><p id=hebrew>aאb</p>"
      "<p id=inline>a<b>b</b></p><p id=nbsp>a b</p><p id=empty></p>",
      400);
  // Writes every array of the flow as text, so that a mismatch shows the field that differs. The
  // path is a parameter: direct asks for the shortcut, collected forces the general way on the
  // same element.
  auto describe = [&](html::element* el, html::tflow::simple_text path) {
    tool::handle<text_flow> f = new text_flow();
    html::tflow::analyse_fixed(p.view.ptr(), el, *f, el->children.as_slice(), path);
    // analyse_fixed is called here in place of build, so the spacing step is run by hand; the wide
    // row then compares spaced advances too.
    f->apply_letter_spacing(p.view.ptr(), el);
    std::string out = "text";
    for (char16_t c : f->text) out += " " + std::to_string(int(c));
    out += "\nruns";
    // The source is written as whether it is the block's first child, not as an address. In the
    // inline row that gives 1 for the run of a and 0 for the run of b, whose text node lies inside
    // <b>.
    for (const auto& r : f->runs)
      out += " [" + std::to_string(r.node_offset) + " " + std::to_string(r.start) + "+" + std::to_string(r.length) +
             " g" + std::to_string(r.glyph_start) + "+" + std::to_string(r.glyph_count) + " w" +
             std::to_string(r.level_word) + " b" + std::to_string(r.backend_word) + " s" +
             std::to_string(r.source.ptr() == el->children[0].ptr()) + " f" +
             (r.run_font ? std::to_string(r.run_font->size) : "-") + " m" + std::to_string(r.marks.bits()) +
             (r.shaper ? " shaper" : "") + "]";
    out += "\nflags";
    for (uint8_t b : f->break_flags) out += " " + std::to_string(b);
    out += "\nclusters";
    for (uint16_t c : f->cluster_map) out += " " + std::to_string(c);
    out += "\nglyphs";
    for (uint16_t g : f->glyph_indices) out += " " + std::to_string(g);
    out += "\nadvances";
    for (float a : f->base_advances) out += " " + std::to_string(a);
    out += "\nworking";
    for (float a : f->working_advances) out += " " + std::to_string(a);
    out += "\noffsets";
    for (const auto& o : f->glyph_offsets) out += " " + std::to_string(o.advance) + "/" + std::to_string(o.ascender);
    return out;
  };
  // Every id here must match a paragraph in the markup above. A new condition for taking the
  // direct path deserves a row that just meets it and one that just misses it.
  for (const char* id : {"cell", "words", "pre", "nowrap", "wide", "center", "doubled", "lead", "trail", "predoubled",
                         "tab", "slash", "upper", "rtl", "hebrew", "inline", "nbsp", "empty"}) {
    SCOPED_TRACE(id);
    html::element* el = p.find(id);
    ASSERT_TRUE(el);
    EXPECT_EQ(describe(el, html::tflow::simple_text::direct), describe(el, html::tflow::simple_text::collected));
  }
}

// Plain text takes its break flags in one pass; they must be what the full
// line-break rules give, in the documented encoding, whether the text is
// plain or not (the last rows take the general path).
TEST(text_flow, plain_break_flags_follow_the_full_rules) {
  // White space is pre-wrap, so the doubled, leading and trailing spaces survive and reach the
  // rules. Each text appears twice, with and without a language, since the language is an input to
  // the line-break rules.
  const char* const texts[] = {"c12x3", "a", "ab cd", "a  b", "  lead", "trail  ", "one, two; three: 4 x.y",
                               "12 34 56", "a ,b", "1.5", "a-b c", "(a) b"};
  std::string markup = "<style>p{white-space:pre-wrap}</style>";
  for (size_t i = 0; i < std::size(texts); ++i)
    markup += "<p id=t" + std::to_string(i) + ">" + texts[i] + "</p><p id=l" + std::to_string(i) + " lang=de>" +
              texts[i] + "</p>";
  layout_test::page p(markup, 400);
  for (size_t i = 0; i < std::size(texts); ++i) {
    for (const char* prefix : {"t", "l"}) {
      SCOPED_TRACE(std::string(prefix) + texts[i]);
      html::element* el = p.find((prefix + std::to_string(i)).c_str());
      ASSERT_TRUE(el);
      tool::handle<text_flow> f = build_flow(p, (prefix + std::to_string(i)).c_str());
      tool::array<tool::line_break> breaks;
      const tool::ustring language = el->get_lang(p.view.ptr());
      tool::find_line_breaks(f->text.as_slice(), language.chars(), breaks);
      // The loop below reads breaks by character index, so a shorter array must stop the test
      // here.
      ASSERT_EQ(breaks.length(), f->text.length());
      std::string expected, actual;
      // Nothing precedes the first character, so its before bits are 0.
      uint8_t before = 0;
      for (int32_t c = 0; c < f->text.length(); ++c) {
        const uint8_t after = breaks[c] == tool::line_break::required  ? html::tflow::break_after_required
                              : breaks[c] == tool::line_break::allowed ? html::tflow::break_after_allowed
                                                                        : html::tflow::break_after_none;
        const uint8_t space = f->text[c] == u' ' ? html::tflow::break_white_space : 0;
        expected += " " + std::to_string(before | after | space);
        actual += " " + std::to_string(f->break_flags[c]);
        // The break after one character is also the break before the next, stored two bits lower:
        // 8 becomes 2 and 12 becomes 3. With no break after either of the first two characters, c
        // in c12x3 gets 8 and the 1 gets 2 | 8 = 10.
        before = uint8_t(after >> 2);
      }
      EXPECT_EQ(actual, expected);
    }
  }
}

// Simple text leaves break flags that follow from its text to the first
// reader. The answers given from the text meanwhile, and the flags made
// later, must be what the analysis makes at once, in blocks that wrap or
// not; texts the language may break (the last rows) make theirs at once.
TEST(text_flow, pending_break_flags_answer_as_made_ones) {
  const char* const texts[] = {"c12x3", "a", "ab cd", "a b c d", "one, two; three: 4 x.y", "12 34", "a-b", "(a) b"};
  const char* const white_space[] = {"normal", "nowrap", "pre", "pre-wrap"};
  std::string markup;
  for (size_t w = 0; w < std::size(white_space); ++w)
    for (size_t i = 0; i < std::size(texts); ++i)
      markup += "<p id=t" + std::to_string(w) + "_" + std::to_string(i) + " lang=de style='white-space:" +
                white_space[w] + "'>" + texts[i] + "</p>";
  layout_test::page p(markup, 400);
  html::view* v = p.view.ptr();
  int pending = 0;
  for (size_t w = 0; w < std::size(white_space); ++w) {
    for (size_t i = 0; i < std::size(texts); ++i) {
      SCOPED_TRACE(std::string(white_space[w]) + " " + texts[i]);
      html::element* el = p.find(("t" + std::to_string(w) + "_" + std::to_string(i)).c_str());
      ASSERT_TRUE(el);
      // Two flows of the same element: waiting may put off its break flags, made has them at once
      // and serves as the reference.
      tool::handle<text_flow> waiting = new text_flow(), made = new text_flow();
      html::tflow::analyse_fixed(v, el, *waiting, el->children.as_slice(), html::tflow::simple_text::direct,
                                 html::tflow::glyph_fill::when_read);
      html::tflow::analyse_fixed(v, el, *made, el->children.as_slice());
      ASSERT_FALSE(made->breaks_pending);
      pending += waiting->breaks_pending != 0;
      // These questions have to come before ensure_break_flags; afterwards they could be answered
      // from the finished flags, and the answers derived from the text would go untested.
      EXPECT_EQ(waiting->is_one_segment(), made->is_one_segment());
      // Runs from -1 to the length itself, so an index just outside the text at either end must
      // get the same answer too.
      for (int32_t c = -1; c <= made->text.length(); ++c)
        EXPECT_EQ(waiting->is_breakable_space(c), made->is_breakable_space(c)) << c;
      waiting->ensure_break_flags();
      EXPECT_FALSE(waiting->breaks_pending);
      EXPECT_EQ(waiting->break_flags.as_slice(), made->break_flags.as_slice());
    }
  }
  // Plain texts wait wherever they are; the others only where lines do not wrap.
  EXPECT_EQ(pending, 6 * 4 + 2 * 2);
}

TEST(text_flow, fixed_fonts_are_shared_by_equal_descriptions_only) {
  using html::tflow::shared_fixed_font;
  auto describe = [](const char16_t* family, float size, int32_t weight, bool italic) {
    gool::font_description d;
    d.family = tool::ustring(family);
    d.size = size;
    d.weight = weight;
    d.italic = italic;
    return d;
  };
  // The handle stays alive through the whole test, so the font's address cannot be reused and
  // comparing pointers is meaningful.
  const tool::handle<gool::font> base = shared_fixed_font(describe(u"serif", 10, 400, false));
  EXPECT_EQ(shared_fixed_font(describe(u"serif", 10, 400, false)).ptr(), base.ptr());
  // Each field of the description tells fonts apart.
  const gool::font_description others[] = {
      describe(u"sans", 10, 400, false),
      describe(u"serif", 12, 400, false),
      describe(u"serif", 10, 700, false),
      describe(u"serif", 10, 400, true),
  };
  for (const auto& d : others) {
    const tool::handle<gool::font> f = shared_fixed_font(d);
    EXPECT_NE(f.ptr(), base.ptr());
    EXPECT_TRUE(f->family == d.family);
    EXPECT_EQ(f->size, d.size);
    EXPECT_EQ(f->weight, d.weight);
    EXPECT_EQ(f->italic, d.italic);
  }
  // Past the kept descriptions an old one is made again, with its own sizes.
  for (int32_t size = 20; size < 40; ++size) (void)shared_fixed_font(describe(u"serif", float(size), 400, false));
  const tool::handle<gool::font> again = shared_fixed_font(describe(u"serif", 10, 400, false));
  // Size and ascent are checked together: a font made again in a slot used for sizes 20 to 39 must
  // not keep the metrics of its predecessor.
  EXPECT_EQ(again->size, 10);
  EXPECT_EQ(again->ascent, 8);
}

// Blocks asked one after another for their fixed fonts each get the font of
// their own size (with the zoom above them), weight, slant and family,
// whatever was asked before.
TEST(text_flow, fixed_fonts_follow_each_block_in_any_order) {
  layout_test::page p(
      "<style>p{font-size:10px} .b{font-weight:bold} .i{font-style:italic} .s{font-family:serif}"
      " .big{font-size:13px} .z{zoom:2}</style>"
      "<p id=plain>a</p><p id=twin>b</p><p id=big class=big>c</p><p id=bold class=b>d</p>"
      "<p id=italic class=i>e</p><p id=serif class=s>f</p><div class=z><p id=zoomed>g</p></div>"
      "<div class=z><p id=zoomed_big class=big>h</p></div>",
      400);
  const char* ids[] = {"plain", "twin", "big", "bold", "italic", "serif", "zoomed", "zoomed_big"};
  html::view* v = p.view.ptr();
  // What the block's own style gives: its size converted afresh.
  auto expected = [&](html::element* el) {
    const html::style* s = el->used_style_of(v);
    gool::font_description d;
    d.family = s->character.font_family;
    d.size = float(html::length_pixels(v, el, s->character.font_size, 0, 0, false));
    d.weight = s->character.font_weight;
    // An unset style and 0 both mean upright.
    d.italic = s->character.font_style != html::style_unset && s->character.font_style != 0;
    return d;
  };
  // All 64 ordered pairs are tried, a block after itself included. The first lookup only sets up
  // whatever is remembered from the last block; the second must not be misled by it.
  for (const char* before : ids) {
    for (const char* id : ids) {
      SCOPED_TRACE(std::string(before) + " then " + id);
      html::element* first = p.find(before);
      html::element* el = p.find(id);
      ASSERT_TRUE(first && el);
      (void)html::tflow::fixed_font_of(v, first, first->used_style_of(v));
      const tool::handle<gool::font> f = html::tflow::fixed_font_of(v, el, el->used_style_of(v));
      const gool::font_description d = expected(el);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->size, d.size);
      // Where the style leaves the weight unset, the font picks its own, so there is nothing to
      // compare.
      if (d.weight != html::style_unset) {
        EXPECT_EQ(f->weight, d.weight);
      }
      EXPECT_EQ(f->italic, d.italic);
      EXPECT_TRUE(f->family == d.family);
    }
  }
  // The sizes differ where the styles do: the cases are not all one font.
  const html::style* zs = p.find("zoomed")->used_style_of(v);
  // 10px under zoom 2 gives 20, while the big block stays at 13 because no zoom lies above it.
  EXPECT_EQ(html::length_pixels(v, p.find("zoomed"), zs->character.font_size, 0, 0, false), 20);
  EXPECT_EQ(html::tflow::fixed_font_of(v, p.find("big"), p.find("big")->used_style_of(v))->size, 13);
}

}  // namespace

namespace {

// A view that fills every flow's glyph arrays as it builds it, as real-font
// back-ends do: the general path, for comparison with the pending glyphs
// the fixed analysis leaves to simple text.
class filled_glyphs_view final : public html::test_view {
 public:
  static tool::handle<html::test_view> create() { return tool::handle<html::test_view>(new filled_glyphs_view()); }
  // Leaves the fill argument at its default, which makes the glyphs and break flags at once. The
  // comparison test below asserts that no cell of this view has either pending.
  bool analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                         tool::slice<tool::handle<html::node>> nodes) override {
    html::tflow::analyse_fixed(this, block, flow, nodes);
    return true;
  }
};

// Carries only the anchor and caret that reading sets; the overrides give fixed answers, so no
// document or root element is needed.
struct range_selection final : html::selection_ctx {
  int32_t selection_kind(html::view*) override { return 2; }
  bool select_range(html::view*, const html::bookmark&, const html::bookmark&) override { return false; }
  html::element* root_element() override { return nullptr; }
};

// The readers of a laid-out text block.
enum class reader { dump, paint, paint_selected, caret, hit, element_hit, stop };

// What `what` learns of a text block: the page's line dump, its painted
// calls (plain, or under a selection of its second and third characters),
// the caret at each position, the position or element hit along its line,
// or which positions are caret stops.
std::vector<std::string> reading(layout_test::page& p, html::element& cell, reader what) {
  // The cell must already be laid out, as its record is used unchecked. Results are plain strings
  // because the two pages compared have different nodes, so pointers would not match.
  html::view* v = p.view.ptr();
  std::vector<std::string> out;
  html::node* t = cell.children.is_empty() ? nullptr : cell.children[0].ptr();
  const int32_t length = t ? int32_t(t->text_chars().length) : 0;
  html::layout_data* d = cell.layout_record();
  // Hides the text_of for flows declared above; within this function the name formats a rectangle.
  auto text_of = [](const gool::rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  switch (what) {
    case reader::dump: out.push_back(p.dump(html::dump_detail::lines)); break;
    case reader::paint:
    case reader::paint_selected: {
      tool::handle<range_selection> selection(new range_selection());
      if (t) {
        // Positions 1 and 3 enclose characters 1 and 2. In a cell of one character the anchor sits
        // at the end of the text and the caret beyond it, so painting must cope with a range
        // outside the text.
        selection->anchor = html::bookmark(t, 1, false);
        selection->caret = html::bookmark(t, 3, false);
      }
      tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
      // Text output is logged into the same recording as the other drawing calls, which keeps
      // their relative order in the comparison.
      p.view->text_log = [&gfx](const std::string& line) { gfx->log(line); };
      html::text_paint_context context;
      if (what == reader::paint_selected) context.selection = selection.ptr();
      html::draw_text_block(v, gfx.ptr(), cell, gool::point(3, 4), html::clip_overflow::yes, context);
      // The callback holds a reference to the local gfx, so it must be cleared before this block
      // ends or the view would keep a dangling one.
      p.view->text_log = nullptr;
      out = gfx->calls;
      break;
    }
    case reader::caret:
      // Goes up to the length inclusive, as the caret may also stand after the last character.
      for (int32_t i = 0; i <= length; ++i) {
        gool::rect r;
        out.push_back(d->caret_rect(v, cell, html::bookmark(t, i, false), r) ? text_of(r) : "none");
      }
      break;
    case reader::hit:
    case reader::element_hit: {
      int32_t top = 0, bottom = 0, baseline = 0;
      if (!d->line_metrics(v, cell, false, top, bottom, baseline)) return {"no line"};
      out.push_back("line " + std::to_string(top) + " " + std::to_string(bottom) + " " + std::to_string(baseline));
      // Probes start 2 left of the content and go up to 2 past its right edge. With a width of 10
      // they fall at -2, 1, 4, 7 and 10, so misses on the left and at the end are covered as well.
      for (int32_t x = -2; x < d->content_width + 2; x += 3) {
        const gool::point at(x, (top + bottom) / 2);
        html::bookmark bm;
        if (what == reader::element_hit) {
          html::element* under = d->inline_element_at(v, cell, at);
          out.push_back(under == &cell ? "cell" : under ? "other" : "none");
        } else if (d->position_at(v, cell, at, bm)) {
          // The plus keeps the two sides of a position apart; without it a hit on the wrong half
          // of a character could pass.
          out.push_back(std::to_string(bm.pos) + (bm.after ? "+" : ""));
        } else {
          out.push_back("none");
        }
      }
      break;
    }
    case reader::stop:
      for (int32_t i = 0; i <= length; ++i)
        out.push_back(d->contains_bookmark(html::bookmark(t, i, false)) ? "stop" : "inside");
      break;
  }
  return out;
}

}  // namespace

// Cells of one short text lay out with their glyph arrays pending; each
// reader fills them first. What layout, the dump, painting, the caret,
// hit tests and selection find must be what filled arrays give, and an
// edited cell lays out the same way again.
TEST(text_flow, pending_glyphs_answer_as_filled_ones) {
  struct cell_case {
    const char* style;
    const char* text;
    const char* attributes = "";
  };
  // The rows vary what can change a short text's layout: fonts and fractional sizes, alignment,
  // wrapping and forced breaks, indents, zero size and line height. The edit row has to stay last,
  // because its id is computed from the number of rows.
  const cell_case cells[] = {
      {"", "c12x3"},
      {"", "x"},
      {"font-size:13px", "abc"},
      {"font-size:10.6px", "abc"},
      {"font-family:serif;font-weight:bold;font-style:italic", "Bold"},
      {"white-space:nowrap", "ab cd"},
      {"white-space:pre", "ab cd"},
      {"", "ab cd"},
      {"", "a-b"},
      {"letter-spacing:2px", "spaced"},
      {"direction:rtl", "rtl"},
      {"text-align:center;width:60px", "mid"},
      {"text-align:right;width:60px", "end"},
      {"text-align:justify;width:60px", "just"},
      {"vertical-align:middle;height:40px", "down"},
      {"vertical-align:bottom;height:40px", "low"},
      {"width:12px", "toolong"},
      {"width:12px;word-break:break-all", "toolong"},
      {"text-indent:5px", "indent"},
      {"font-size:0", "zero"},
      {"padding:3px 4px;border:2px solid", "box"},
      {"white-space:pre-wrap", "ab cd"},
      {"width:25px", "ab cd ef"},
      {"width:25px;white-space:nowrap", "ab cd ef"},
      {"", "a.b, c:d; e"},
      {"width:12px", "ab-cd ef", "lang=de"},
      {"line-height:25px", "tall"},
      {"line-height:0.2", "tight"},
      {"", "edit"},
  };
  std::string markup =
      "<html><head><style>html,body{margin:0;padding:0;font-size:10px} table{border-spacing:0}"
      " td{padding:1px}</style></head><body><table id=t><tr>";
  for (size_t i = 0; i < std::size(cells); ++i) {
    // A new table row opens before cells 5, 11, 17 and 23, so the first row holds five cells and
    // the others six.
    if (i % 6 == 5) markup += "</tr><tr>";
    markup += "<td id=c" + std::to_string(i) + " " + cells[i].attributes + " style='" + cells[i].style + "'>" +
              cells[i].text + "</td>";
  }
  markup += "</tr></table></body></html>";
  const std::string edited = "c" + std::to_string(std::size(cells) - 1);
  auto edit = [&](layout_test::page& p) {
    html::view* v = p.view.ptr();
    html::element* e = p.find(edited.c_str());
    e->set_text(v, u"edited more");
    // The old layout and the table's remembered widths must both go before the relayout, otherwise
    // the longer text could be placed with measurements of the old one.
    e->drop_layout(v);
    v->invalidate_intrinsics(p.find("t"));
    // The row group lays the edited cell out again through its table.
    EXPECT_TRUE(html::layout_if_needed(v, *e->parent_element()->parent_element()));
    // "edited more" has 11 characters, so this shows that the record was rebuilt from the new
    // text.
    ASSERT_EQ(html::tflow::text_flow::of(e->layout_record())->text.length(), 11);
  };
  auto flow_of = [](layout_test::page& p, size_t i) {
    html::element* el = p.find(("c" + std::to_string(i)).c_str());
    return el ? html::tflow::text_flow::of(el->layout_record()) : nullptr;
  };

  for (const bool edited_first : {false, true}) {
    SCOPED_TRACE(edited_first ? "after an edit" : "first layout");
    // Both pages are built anew for each reader, because reading fills the arrays and the next
    // reader would no longer find them pending.
    for (const reader what : {reader::dump, reader::paint, reader::paint_selected, reader::caret, reader::hit,
                              reader::element_hit, reader::stop}) {
      SCOPED_TRACE(int(what));
      // Each reader meets the records as layout left them.
      layout_test::page pending(markup, 400);
      layout_test::page filled(markup, 400, 600, filled_glyphs_view::create());
      if (edited_first) {
        edit(pending);
        edit(filled);
      }
      // The pending state is gathered over all cells before any of them is read, as the readings
      // below change it.
      bool any_pending = false, any_breaks_pending = false;
      for (size_t i = 0; i < std::size(cells); ++i) {
        const html::tflow::text_flow* a = flow_of(pending, i);
        const html::tflow::text_flow* b = flow_of(filled, i);
        ASSERT_TRUE(a && b);
        any_pending |= a->glyphs_pending != 0;
        any_breaks_pending |= a->breaks_pending != 0;
        EXPECT_FALSE(b->glyphs_pending);
        EXPECT_FALSE(b->breaks_pending);
      }
      // Without a pending cell the comparison would show nothing.
      EXPECT_TRUE(any_pending);
      EXPECT_TRUE(any_breaks_pending);
      for (size_t i = 0; i < std::size(cells); ++i) {
        const std::string id = "c" + std::to_string(i);
        SCOPED_TRACE(id + " " + cells[i].style);
        html::element* a = pending.find(id.c_str());
        html::element* b = filled.find(id.c_str());
        // The results are compared before the arrays are examined: this call is what makes the
        // pending page fill its glyphs.
        EXPECT_EQ(reading(pending, *a, what), reading(filled, *b, what));
        const html::tflow::text_flow* fa = flow_of(pending, i);
        const html::tflow::text_flow* fb = flow_of(filled, i);
        // The reader filled the arrays, as the general analysis does.
        EXPECT_FALSE(fa->glyphs_pending);
        // A reader need not have used the break flags, so they are made here if still pending.
        // This works through a const flow, so the filling counts as caching and not as a change.
        fa->ensure_break_flags();
        EXPECT_EQ(fa->break_flags.as_slice(), fb->break_flags.as_slice());
        EXPECT_EQ(fa->cluster_map.as_slice(), fb->cluster_map.as_slice());
        EXPECT_EQ(fa->glyph_indices.as_slice(), fb->glyph_indices.as_slice());
        EXPECT_EQ(fa->base_advances.as_slice(), fb->base_advances.as_slice());
        EXPECT_EQ(fa->working_advances.as_slice(), fb->working_advances.as_slice());
        EXPECT_EQ(fa->glyph_offsets.length(), fb->glyph_offsets.length());
        // The loop indexes both flows by the same number, so a difference in length has to end the
        // test here.
        ASSERT_EQ(fa->glyph_runs.length(), fb->glyph_runs.length());
        for (int32_t r = 0; r < fa->glyph_runs.length(); ++r) {
          const html::tflow::glyph_run& ga = fa->glyph_runs[r];
          const html::tflow::glyph_run& gb = fb->glyph_runs[r];
          EXPECT_EQ(ga.x, gb.x);
          EXPECT_EQ(ga.glyph_start, gb.glyph_start);
          EXPECT_EQ(ga.glyph_count, gb.glyph_count);
          EXPECT_EQ(ga.line, gb.line);
          EXPECT_EQ(ga.vertical_align, gb.vertical_align);
          // The two pages must hold the very same font object, which works because equal
          // descriptions share one font across views.
          EXPECT_EQ(ga.run_font.ptr(), gb.run_font.ptr());
        }
        // Line limits come from layout, done before the glyphs were filled, so equal run numbers
        // show that pending glyphs did not move a line break.
        ASSERT_EQ(fa->lines.length(), fb->lines.length());
        for (int32_t l = 0; l < fa->lines.length(); ++l) {
          EXPECT_EQ(fa->lines[l].first_run, fb->lines[l].first_run);
          EXPECT_EQ(fa->lines[l].last_run, fb->lines[l].last_run);
        }
      }
    }
  }
}
