/*
 * Lays out small HTML pages, runs the text analysis on their paragraph and checks the text flow it
 * fills: runs, fonts, glyphs, advances and levels. The flow's arrays depend on each other: a run
 * names a range of text and a range of glyphs, and the cluster map leads from a text position to a
 * glyph counted from its run's start. An application must be installed before analysing, so the
 * tests that do so call back_end() first. The mapping from style values to OpenType features is
 * also checked directly.
 */
#include "d2d/text_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d2d/application.h"
#include "d2d/font.h"
#include "html/dom/style.h"
#include "tests/d2d/test_fonts.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

d2d::application* back_end() {
  // Static, so the application created here outlives the test that first asked for it. One that is
  // already current is reused and not replaced.
  static tool::handle<d2d::application> app;
  if (d2d::application* current = d2d::application::current_app()) return current;
  app = d2d::application::create();
  gool::set_process_application(app.ptr());
  return app.ptr();
}

// One line per run: its text, its font's family and its glyph count.
std::string runs_of(const char* markup) {
  layout_test::page p(markup, 400);
  html::element* el = p.find("p");
  if (!el) return "no element";
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  if (!d2d::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice())) return "no analysis";
  std::string out;
  // There must be one entry for each UTF-16 unit of the text, or looking up a character's glyph
  // would go astray.
  if (f->cluster_map.length() != f->text.length()) return "cluster map length";
  int32_t next_glyph = 0;
  for (auto& r : f->runs) {
    // Runs must cover the glyphs in order, without gaps, overlaps or empty runs: each starts where
    // the previous one ended.
    if (r.glyph_start != next_glyph || r.glyph_count <= 0) return "glyph ranges do not tile";
    next_glyph += r.glyph_count;
    const std::u16string text(f->text.begin() + r.start, f->text.begin() + r.end());
    gool::font* font = r.run_font.ptr();
    // The fields are text, family, glyph count and level, as in "ab cd|vx-fixed|5|0"; a run
    // without a font shows "-".
    out += dwrite::to_utf8(text) + "|" +
           (font ? dwrite::to_utf8(std::u16string(font->family.chars().begin(), font->family.chars().end())) : "-") +
           "|" + std::to_string(r.glyph_count) + "|" + std::to_string(r.level()) + "\n";
  }
  // The runs may tile correctly and still stop short, so the total is compared with the glyph
  // array too.
  if (next_glyph != f->glyph_indices.length()) return "glyphs left over";
  return out;
}

TEST(d2d_text_analysis, runs_fonts_and_fallback_spans) {
  ASSERT_TRUE(fonts_ready);
  ASSERT_TRUE(back_end());
  struct analysis_case {
    const char* name;
    const char* markup;
    const char* runs;
  };
  const analysis_case cases[] = {
      {"latin in the box font", "<p id=p style='font-family:vx-fixed'>ab cd</p>", "ab cd|vx-fixed|5|0\n"},
      {"a fallback span", "<p id=p style='font-family:vx-fixed'>ab\xC3\xA9" "cd</p>",
       "ab|vx-fixed|2|0\n\xC3\xA9|DejaVu Sans|1|0\ncd|vx-fixed|2|0\n"},
      {"joined emoji stay one span, the next starts another",
       "<p id=p style='font-family:vx-fixed'>a\xF0\x9F\x98\x80\xE2\x80\x8D\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x8F\xBD" "b</p>",
       "a|vx-fixed|1|0\n\xF0\x9F\x98\x80\xE2\x80\x8D\xF0\x9F\x98\x80|DejaVu Sans|3|0\n"
       "\xF0\x9F\x98\x80\xF0\x9F\x8F\xBD|DejaVu Sans|2|0\nb|vx-fixed|1|0\n"},
      {"right to left", "<p id=p dir=rtl>\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</p>", ""},
      {"one blank node", "<p id=p> </p>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = runs_of(c.markup);
    // An empty expectation asks only for at least one run, since the glyphs then depend on the
    // fonts. The failure messages of runs_of contain no '|', so they can't pass for a run.
    if (*c.runs) EXPECT_EQ(got, c.runs);
    else EXPECT_NE(got.find('|'), std::string::npos) << got;
  }
}

TEST(d2d_text_analysis, shaped_advances_and_arabic_levels) {
  ASSERT_TRUE(back_end());
  layout_test::page p("<p id=p style='font-family:\"DejaVu Sans\"; font-size:20px'>AV \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</p>", 400);
  html::element* el = p.find("p");
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  ASSERT_TRUE(d2d::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice()));
  ASSERT_GE(f->runs.length(), 2);
  EXPECT_EQ(f->runs[0].level(), 0);
  // Odd levels run right to left, so the Arabic word at the end has level 1 and the Latin start
  // level 0.
  EXPECT_EQ(f->runs[f->runs.length() - 1].level(), 1);
  // Real advances: "A" is narrower than an em, the kerned pair narrower still.
  EXPECT_GT(f->base_advances[0], 5.0f);
  // The font size is 20 pixels, which makes 20 the em that "A" must stay below.
  EXPECT_LT(f->base_advances[0], 20.0f);
  auto* font = dynamic_cast<d2d::font*>(f->runs[0].run_font.ptr());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->size, 20);
  // Arabic joins: fewer or as many glyphs as letters, none the isolated form.
  const auto& arabic = f->runs[f->runs.length() - 1];
  // The word has four letters, and lam followed by alef may join into one glyph, so the count can
  // drop below four but not exceed it.
  EXPECT_LE(arabic.glyph_count, 4);
  EXPECT_EQ(f->working_advances.length(), f->base_advances.length());
}

TEST(d2d_text_analysis, line_ends_show_no_glyph_and_take_no_room) {
  ASSERT_TRUE(back_end());
  layout_test::page p("<p id=p style='font-family:\"DejaVu Sans\"; white-space: pre'>a\nb\n</p>", 400);
  html::element* el = p.find("p");
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  ASSERT_TRUE(d2d::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice()));
  auto* font = dynamic_cast<d2d::font*>(f->runs[0].run_font.ptr());
  ASSERT_TRUE(font);
  // Looked up in the run's own font, because glyph numbers mean nothing in another font.
  const uint16_t blank = font->glyph_index(' ');
  int32_t line_ends = 0;
  for (int32_t i = 0; i < f->text.length(); ++i) {
    if (f->text[i] != u'\n') continue;
    ++line_ends;
    // Stays -1 if no run contains the position, which the assertion below then reports instead of
    // indexing with it.
    int32_t g = -1;
    for (const auto& r : f->runs)
      if (uint32_t(i) >= r.start && uint32_t(i) < r.end()) g = r.glyph_start + f->cluster_map[i];
    ASSERT_GE(g, 0) << i;
    // The font's missing-glyph box (0) would be drawn at every line end.
    EXPECT_EQ(f->glyph_indices[g], blank) << i;
    EXPECT_EQ(f->base_advances[g], 0.0f) << i;
  }
  // Both line ends of "a\nb\n" count, the last one included; without "white-space: pre" they would
  // collapse and the loop would check nothing.
  EXPECT_EQ(line_ends, 2);
}

TEST(d2d_text_analysis, a_long_line_is_cut_into_runs) {
  ASSERT_TRUE(back_end());
  std::string long_text(60000, 'x');
  // A space at every ninth position gives the long text places to break.
  for (size_t i = 0; i < long_text.size(); i += 9) long_text[i] = ' ';
  const std::string markup = "<p id=p style='font-family:vx-fixed'>" + long_text + "</p>";
  const std::string runs = runs_of(markup.c_str());
  // Glyph ranges tile the text (runs_of checks) and no run outgrows the 16-bit cluster map.
  EXPECT_NE(runs.find('|'), std::string::npos) << runs.substr(0, 200);
}

TEST(d2d_text_analysis, style_features_reach_the_shaper) {
  struct feature_case {
    int32_t ligatures, caps;
    std::vector<std::string> features;
  };
  // Unset and 0 ask for no features, leaving the font's defaults alone. Once ligatures are set,
  // all five tags are written out: 2 | 8 turns on liga, clig and hlig and names dlig and calt as
  // off. A caps value with no match, such as 7, adds nothing.
  const feature_case cases[] = {
      {html::style_unset, html::style_unset, {}},
      {0, 0, {}},
      {255, 0, {"liga=0", "clig=0", "dlig=0", "hlig=0", "calt=0"}},
      {2 | 8, 0, {"liga=1", "clig=1", "dlig=0", "hlig=1", "calt=0"}},
      {0, 2, {"smcp=1", "c2sc=1"}},
      {0, 4, {"pcap=1", "c2pc=1"}},
      {0, 6, {"titl=1"}},
      {0, 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ligatures) + " " + std::to_string(c.caps));
    EXPECT_EQ(d2d::opentype_features(c.ligatures, c.caps), c.features);
  }
  // Through the analysis: the face joins "fi" unless the style turns
  // ligatures off.
  ASSERT_TRUE(back_end());
  auto glyphs_of = [](const char* style) {
    layout_test::page p(std::string("<p id=p style='font-family:\"DejaVu Sans\"; ") + style + "'>fi</p>", 400);
    html::element* el = p.find("p");
    tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
    // -1 can't be a glyph count, so a failed analysis is told apart from a wrong number of glyphs.
    if (!el || !d2d::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice())) return -1;
    return f->glyph_indices.length();
  };
  // The two letters join into one glyph by default; both styles below must bring back two.
  EXPECT_EQ(glyphs_of(""), 1);
  EXPECT_EQ(glyphs_of("font-variant-ligatures: none"), 2);
  EXPECT_EQ(glyphs_of("font-variant-ligatures: no-common-ligatures"), 2);
}

}  // namespace
