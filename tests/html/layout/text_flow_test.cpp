#include "html/layout/text_flow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/box_metrics.h"
#include "html/layout/text_fixed_analysis.h"
#include "layout_fixture.h"
#include "tool/text_breaks.h"

namespace {

using html::tflow::flow_pos;
using html::tflow::text_flow;

tool::handle<text_flow> build_flow(layout_test::page& p, const char* id) {
  html::element* el = p.find(id);
  tool::handle<text_flow> f = new text_flow();
  f->build(p.view.ptr(), el, el->children.as_slice());
  return f;
}

std::u16string text_of(const text_flow& f) { return std::u16string(f.text.begin(), f.text.end()); }

// What every analysis must deliver; answers the first broken rule, or "".
std::string contract_violation(html::view* v, text_flow& f) {
  const int32_t n = f.text.length();
  if (n == 0) return "empty text";
  if (f.break_flags.length() != n || f.cluster_map.length() != n) return "per-character arrays differ in length";
  const int32_t glyphs = f.glyph_indices.length();
  if (f.base_advances.length() != glyphs || f.glyph_offsets.length() != glyphs) return "glyph arrays differ";
  uint32_t next_start = 0;
  int32_t next_glyph = 0;
  for (int32_t r = 0; r < f.runs.length(); ++r) {
    html::tflow::text_run& run = f.runs[r];
    if (run.start != next_start || run.length == 0) return "runs do not tile the text, at run " + std::to_string(r);
    if (run.glyph_start != next_glyph || run.glyph_count <= 0) return "glyph ranges do not tile";
    if (!run.font(v)) return "run without a font";
    // Glyphs in logical order: the cluster map never goes back.
    int32_t previous = 0;
    for (uint32_t i = run.start; i < run.end(); ++i) {
      const int32_t c = f.cluster_map[int32_t(i)];
      if (c < previous || c >= run.glyph_count) return "cluster map out of order in run " + std::to_string(r);
      previous = c;
    }
    const bool box_char = f.text[int32_t(run.start)] == html::tflow::inline_box_char;
    if (box_char != run.is_inline_box(f.text.as_slice())) return "U+0000 inside a longer run";
    if (box_char && (!run.source || !run.source->is_element())) return "inline box without its element";
    if (r > 0) {
      const auto& prev = f.runs[r - 1];
      if (prev.source == run.source && prev.level() == run.level() && prev.run_font == run.run_font &&
          !box_char && !prev.is_inline_box(f.text.as_slice()) && prev.end() == run.start &&
          prev.node_offset + int32_t(prev.length) == run.node_offset)
        return "runs " + std::to_string(r - 1) + " and " + std::to_string(r) + " could be one";
    }
    next_start = run.end();
    next_glyph = run.glyph_start + run.glyph_count;
  }
  if (int32_t(next_start) != n || next_glyph != glyphs) return "runs end early";
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = f.text[i];
    const uint8_t after = f.break_flags[i] & html::tflow::break_after_mask;
    if (c == 0xA0 && (!(f.break_flags[i] & html::tflow::break_white_space) || after != 8 || f.is_breakable_space(i)))
      return "U+00A0 must be white space that never breaks";
    if (c == u' ' && !f.is_breakable_space(i)) return "a space is not breakable";
    if (c == u'\n' && after != 12) return "no required break after a line feed";
    // Between two letters no break may fall.
    if (i + 1 < n && tool::is_letter(c) && tool::is_letter(f.text[i + 1]) && c < 0x2E80 && after != 8)
      return "a break is allowed inside a word at " + std::to_string(i);
  }
  if (f.is_placeholder_only() && f.runs.length() != 1) return "the empty block's text needs one run";
  return "";
}

TEST(text_flow, fixed_analysis_keeps_the_contract) {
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
  EXPECT_EQ(text_of(*empty), u"\u2009");
  ASSERT_EQ(empty->runs.length(), 1);
  EXPECT_EQ(empty->base_advances[0], 0.0f);

  tool::handle<text_flow> box = build_flow(p, "box");
  EXPECT_EQ(text_of(*box), std::u16string(u"a\0b", 3));
  ASSERT_EQ(box->runs.length(), 3);
  EXPECT_EQ(box->runs[1].source.ptr(), p.find("img"));
  EXPECT_EQ(box->base_advances[0], 10.0f);  // one em
  EXPECT_EQ(box->break_flags[0] & html::tflow::break_after_mask, html::tflow::break_after_allowed);
  EXPECT_EQ(p.find("img")->owner_element_link(), p.find("box"));

  EXPECT_EQ(text_of(*build_flow(p, "pre")), u"a\nb\nc");

  tool::handle<text_flow> bidi = build_flow(p, "bidi");
  ASSERT_EQ(bidi->runs.length(), 3);
  EXPECT_EQ(bidi->runs[0].level(), 0);
  EXPECT_EQ(bidi->runs[1].level(), 1);
  EXPECT_EQ(bidi->runs[1].node_offset, 3);

  EXPECT_EQ(text_of(*build_flow(p, "spaces")), u"a b");
}

// The backslash follows the language of the text's own element: the
// block's, or one set on an inline element inside it.
TEST(text_flow, backslashes_follow_the_nearest_language) {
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
  ASSERT_TRUE(static_cast<html::text*>(el->children[0].ptr())->data.assign(tool::wchars(u"a\0b", 3)));
  tool::handle<text_flow> f = build_flow(p, "p");
  EXPECT_EQ(text_of(*f), u"a\uFFFDb");
  EXPECT_EQ(f->runs.length(), 1);
}

TEST(text_flow, walking_positions) {
  layout_test::page p("<style>p{font-size:16px}</style><p id=p>ab<b>c\xCC\x81" "d</b></p>", 400);
  tool::handle<text_flow> f = build_flow(p, "p");
  ASSERT_EQ(text_of(*f), u"abc\u0301d");
  ASSERT_EQ(f->runs.length(), 2);
  flow_pos pos;
  f->locate(pos, 3);
  EXPECT_EQ(pos.run, 1);
  EXPECT_EQ(pos.run_end, 5);
  f->locate(pos, 99);
  EXPECT_EQ(pos.run, 1);
  f->locate(pos, 0);
  EXPECT_EQ(pos.run, 0);
  f->next_cluster(pos);
  f->next_cluster(pos);
  EXPECT_EQ(pos.index, 2);
  EXPECT_EQ(pos.run, 1);
  flow_pos from = pos;
  f->next_cluster(pos);
  // c + U+0301 shape to two glyphs here, so the cluster steps unit by unit.
  EXPECT_EQ(pos.index, 3);
  f->locate(pos, 5);
  EXPECT_EQ(f->glyph_index(pos), 5);
  EXPECT_EQ(f->cluster_width(from, pos), 3 * 16.0f);
}

TEST(text_flow, reorder_runs_by_levels) {
  tool::handle<text_flow> f = new text_flow();
  struct order_case { const char* name; std::vector<int> levels; std::vector<int> order; };
  const order_case cases[] = {
      {"nested", {0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
      {"all rtl", {1, 1, 1}, {2, 1, 0}},
      {"ltr in rtl", {1, 2, 2, 1}, {3, 1, 2, 0}},
      {"one", {1}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f->runs.size(0);
    for (int l : c.levels) {
      html::tflow::text_run r;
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
  f->busy = 1;
  f->reset();
  EXPECT_EQ(f->text.length(), 3);
  f->busy = 0;
  f->reset();
  EXPECT_TRUE(f->text.is_empty());
  EXPECT_TRUE(f->runs.is_empty());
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
  auto describe = [&](const char* id) {
    tool::handle<text_flow> f = build_flow(p, id);
    std::string out = std::to_string(f->text.length()) + " chars:";
    for (const auto& r : f->runs)
      out += " [" + std::to_string(r.start) + "+" + std::to_string(r.length) + " L" + std::to_string(r.level()) + "]";
    out += " flags:";
    for (uint8_t b : f->break_flags) out += " " + std::to_string(b);
    return out;
  };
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
  auto describe = [&](html::element* el, html::tflow::simple_text path) {
    tool::handle<text_flow> f = new text_flow();
    html::tflow::analyse_fixed(p.view.ptr(), el, *f, el->children.as_slice(), path);
    f->apply_letter_spacing(p.view.ptr(), el);
    std::string out = "text";
    for (char16_t c : f->text) out += " " + std::to_string(int(c));
    out += "\nruns";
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
      ASSERT_EQ(breaks.length(), f->text.length());
      std::string expected, actual;
      uint8_t before = 0;
      for (int32_t c = 0; c < f->text.length(); ++c) {
        const uint8_t after = breaks[c] == tool::line_break::required  ? html::tflow::break_after_required
                              : breaks[c] == tool::line_break::allowed ? html::tflow::break_after_allowed
                                                                        : html::tflow::break_after_none;
        const uint8_t space = f->text[c] == u' ' ? html::tflow::break_white_space : 0;
        expected += " " + std::to_string(before | after | space);
        actual += " " + std::to_string(f->break_flags[c]);
        before = uint8_t(after >> 2);
      }
      EXPECT_EQ(actual, expected);
    }
  }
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
    d.italic = s->character.font_style != html::style_unset && s->character.font_style != 0;
    return d;
  };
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
      if (d.weight != html::style_unset) {
        EXPECT_EQ(f->weight, d.weight);
      }
      EXPECT_EQ(f->italic, d.italic);
      EXPECT_TRUE(f->family == d.family);
    }
  }
  // The sizes differ where the styles do: the cases are not all one font.
  const html::style* zs = p.find("zoomed")->used_style_of(v);
  EXPECT_EQ(html::length_pixels(v, p.find("zoomed"), zs->character.font_size, 0, 0, false), 20);
  EXPECT_EQ(html::tflow::fixed_font_of(v, p.find("big"), p.find("big")->used_style_of(v))->size, 13);
}

}  // namespace
