#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/window.h"
#include "html/layout/text_flow.h"
#include "platform/gdiplus/gdi_fonts.h"
#include "platform/gdiplus/usp10.h"
#include "tests/gdi/back_end.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/utf8.h"

namespace gdi {
std::string usp_error_text(int32_t hr);
}

namespace {

tool::handle<html::tflow::text_flow> analysed(layout_test::page& p) {
  html::element* el = p.find("p");
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  if (!el || !gdi::analyse_text_flow(p.view.ptr(), el, *f, el->children.as_slice())) return nullptr;
  return f;
}

// The after-conditions (bits 2-3) and the white-space bit of each unit.
std::string afters(const html::tflow::text_flow& f) {
  std::string out;
  for (uint8_t b : f.break_flags) out += char('0' + ((b >> 2) & 3)) + std::string(b & 0x10 ? "w" : "") + " ";
  return out;
}

TEST(gdi_text_analysis, break_conditions_per_unit) {
  ASSERT_TRUE(gdi_test::back_end());
  struct break_case {
    const char* markup;
    const char* afters;
  };
  const break_case cases[] = {
      // A space gives an allowed break after it; the last unit keeps
      // "not allowed" even when it is white space.
      {"<p id=p style='white-space:pre'>ab cd</p>", "2 2 1w 2 2 "},
      {"<p id=p style='white-space:pre'>ab </p>", "2 2 2w "},
      {"<p id=p style='white-space:pre'>a\nb</p>", "2 1w 2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    layout_test::page p(c.markup, 400);
    auto f = analysed(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(afters(*f), c.afters);
    ASSERT_GT(f->break_flags.length(), 0);
    EXPECT_EQ(f->break_flags[0] & 3, 2);  // nothing before the first
  }
}

TEST(gdi_text_analysis, right_to_left_runs_are_stored_in_logical_order) {
  ASSERT_TRUE(gdi_test::back_end());
  layout_test::page p("<p id=p style='font-family:\"DejaVu Sans\"'>ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</p>", 400);
  auto f = analysed(p);
  ASSERT_TRUE(f);
  bool saw_rtl = false;
  int32_t next = 0;
  for (const auto& r : f->runs) {
    EXPECT_EQ(r.glyph_start, next);
    next += r.glyph_count;
    if (r.level() & 1) {
      saw_rtl = true;
      // Cluster entries grow with the characters, from the run's start.
      for (uint32_t i = r.start + 1; i < r.end(); ++i) EXPECT_GE(f->cluster_map[int32_t(i)], f->cluster_map[int32_t(i - 1)]);
      EXPECT_GT(f->base_advances[r.glyph_start], 0);
    }
  }
  EXPECT_TRUE(saw_rtl);
  EXPECT_EQ(next, f->glyph_indices.length());
}

TEST(gdi_text_analysis, control_characters_never_ask_for_a_fallback) {
  ASSERT_TRUE(gdi_test::back_end());
  layout_test::page p("<p id=p style='font-family:vx-fixed; white-space:pre'>a\tb\xC3\xA9</p>", 400);
  auto f = analysed(p);
  ASSERT_TRUE(f);
  std::vector<std::string> fonts;
  for (auto& r : f->runs)
    fonts.push_back(r.run_font ? std::string(tool::to_utf8(r.run_font->family.c_str(), r.run_font->family.length()).c_str()) : "-");
  ASSERT_EQ(fonts.size(), 2u);  // "a\tb" in the box font, the accent in a fallback
  EXPECT_EQ(fonts[0], "vx-fixed");
  EXPECT_NE(fonts[1], "vx-fixed");
}

TEST(gdi_script_analysis, shaping_refuses_a_short_buffer_and_odd_text_is_safe) {
  ASSERT_TRUE(gdi_test::back_end());
  HFONT font = CreateFontW(-16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 5, 0, u"DejaVu Sans");
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, font);
  SCRIPT_CACHE cache = nullptr;
  SCRIPT_ANALYSIS a;
  uint16_t glyphs[4], clusters[8];
  SCRIPT_VISATTR visual[4];
  int n = 0;
  EXPECT_EQ(ScriptShape(dc, &cache, u"abcdefgh", 8, 4, &a, glyphs, clusters, visual, &n), USP_E_OUTOFMEMORY);
  // Lone surrogates and a long line go through itemising, breaking and
  // shaping without harm.
  std::u16string text(1 << 19, u'x');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = i % 2 ? u' ' : char16_t(0xD800 + (i % 3));
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  ASSERT_EQ(ScriptItemize(text.data(), int(text.size()), int(items.size()), nullptr, nullptr, items.data(), &count), 0);
  EXPECT_GE(count, 1);
  std::vector<SCRIPT_LOGATTR> attrs(text.size());
  EXPECT_EQ(ScriptBreak(text.data(), int(text.size()), &items[0].a, attrs.data()), 0);
  std::vector<uint16_t> many(text.size() * 3 / 2 + 16), many_clusters(text.size());
  std::vector<SCRIPT_VISATTR> many_visual(many.size());
  EXPECT_EQ(ScriptShape(dc, &cache, text.data(), int(text.size()), int(many.size()), &items[0].a, many.data(),
                        many_clusters.data(), many_visual.data(), &n),
            0);
  EXPECT_GT(n, 0);
  // Too few item slots.
  EXPECT_EQ(ScriptItemize(u"ab \x05D0\x05D1", 5, 2, nullptr, nullptr, items.data(), &count), USP_E_OUTOFMEMORY);
  ScriptFreeCache(&cache);
  DeleteDC(dc);
  DeleteObject(font);
}

TEST(gdi_script_analysis, error_texts) {
  struct text_case {
    int32_t hr;
    const char* text;
  };
  const text_case cases[] = {{USP_E_INVALIDARG, "invalid arg"},
                             {USP_E_OUTOFMEMORY, "out of memory"},
                             {USP_E_SCRIPT_NOT_IN_FONT, "script not in the font"},
                             {int32_t(0x80004005u), "text_analysis failure 80004005"}};
  for (const auto& c : cases) EXPECT_EQ(gdi::usp_error_text(c.hr), c.text);
}

TEST(gdi_glyph_run, positions_of_right_to_left_runs_extend_to_the_left) {
  const float advances[] = {10, 20, 30};
  GpPointF out[3];
  gdi::glyph_positions(advances, nullptr, 3, true, 100, 50, out);
  EXPECT_EQ(out[0].X, 90);
  EXPECT_EQ(out[1].X, 70);
  EXPECT_EQ(out[2].X, 40);
  gdi::glyph_positions(advances, nullptr, 3, false, 100, 50, out);
  EXPECT_EQ(out[0].X, 100);
  EXPECT_EQ(out[2].X, 130);
  EXPECT_EQ(out[2].Y, 50);
}

}  // namespace
