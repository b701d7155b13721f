/*
 * Checks how gdi fonts are realised, pooled and looked up by family name. Tests that need real
 * fonts first call gdi_test::back_end(), which sets up the test fonts and installs the gdi
 * application, and then work through that application or the gdi family functions. The range test
 * builds a bare gdi::font and hands it its own glyph ranges instead.
 */
#include "gdi/font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/gdi/back_end.h"

namespace {

TEST(gdi_font, realised_metrics_follow_the_integer_rules) {
  gdi::application* app = gdi_test::back_end();
  ASSERT_TRUE(app);
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"DejaVu Sans"), 15.6f, 400, false});
  auto* own = dynamic_cast<gdi::font*>(f.ptr());
  ASSERT_TRUE(own && own->hfont() && own->native());
  LOGFONTW lf{};
  ASSERT_TRUE(GetFontLogfont(own->hfont(), &lf));
  // The size 15.6 is rounded to 16, and the minus sign makes GDI take it as the em height rather
  // than the cell height.
  EXPECT_EQ(lf.lfHeight, -16);
  uint16_t em = 0, ascent = 0, spacing = 0;
  ASSERT_EQ(GdipGetFontDesignMetrics(own->native(), &em, &ascent, &spacing), Ok);
  const float scale = 16.0f / em;
  // The line height rounds up and the ascent down; the descent takes the remainder, so both always
  // add up to the whole line.
  const int line = int(std::ceil(spacing * scale)), a = int(std::floor(ascent * scale));
  EXPECT_EQ(own->ascent, a);
  EXPECT_EQ(own->descent, line - a);
  EXPECT_EQ(own->x_height, line / 2);
  EXPECT_TRUE(own->has_glyph('A'));
  EXPECT_FALSE(own->has_glyph(0x1F600));  // never above U+FFFF
  EXPECT_NE(own->glyph_index('A'), 0);
}

TEST(gdi_font, ranges_are_searched_by_their_first_unit) {
  tool::handle<gdi::font> f(new gdi::font(gool::font_description{}));
  // Each range is a first unit and a count, so {32, 94} covers 32 to 125. They are given out of
  // order on purpose of the lookup.
  f->set_ranges({{200, 10}, {32, 94}});
  struct glyph_case {
    uint32_t code_point;
    bool has;
  };
  // The last case has 40 in its low 16 bits, so cutting the code point down to one unit would
  // wrongly find it.
  const glyph_case cases[] = {{31, false}, {32, true}, {125, true}, {126, false},
                              {200, true}, {209, true}, {210, false}, {0x10000 + 40, false}};
  for (const auto& c : cases) EXPECT_EQ(f->has_glyph(c.code_point), c.has) << c.code_point;
}

TEST(gdi_font, the_pool_tells_family_texts_apart_by_case) {
  gdi::application* app = gdi_test::back_end();
  ASSERT_TRUE(app);
  auto a = app->create_font({tool::ustring(u"DejaVu Sans"), 12, 400, false});
  auto b = app->create_font({tool::ustring(u"dejavu sans"), 12, 400, false});
  auto c = app->create_font({tool::ustring(u"DejaVu Sans"), 12, 400, false});
  EXPECT_NE(a.ptr(), b.ptr());
  EXPECT_EQ(a.ptr(), c.ptr());
  // A family nobody has is pooled all the same, realised with the default.
  auto d = app->create_font({tool::ustring(u"No Such Family"), 12, 400, false});
  EXPECT_TRUE(d);
}

TEST(gdi_font, family_lists_resolve_to_one_name) {
  gdi_test::back_end();
  struct family_case {
    const char16_t* list;
    const char16_t* family;
  };
  // Generic names match in any case, missing families are skipped, and a list that yields nothing
  // falls back to the default.
  const family_case cases[] = {
      {u"SERIF", u"times new roman"},
      {u"No Such, DejaVu Sans Mono", u"DejaVu Sans Mono"},
      {u"system-ui", gdi::default_font_family},
      {u"", gdi::default_font_family},
      {u"nothing;at all", gdi::default_font_family},
  };
  for (const auto& c : cases) EXPECT_EQ(gdi::resolve_family_list(tool::wchars::from_cstr(c.list)), tool::ustring(c.family));
}

TEST(gdi_font, memory_fonts_install_once_and_resolve_by_name) {
  gdi::application* app = gdi_test::back_end();
  ASSERT_TRUE(app);
  std::ifstream in(VORLIX_SOURCE_DIR "/tests/data/fonts/vx-fixed.ttf", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const tool::bytes data(bytes.data(), int32_t(bytes.size()));
  EXPECT_TRUE(app->install_font(tool::wchars::from_cstr(u"Boxes From Memory"), 400, false, data));
  // A second install under another letter case still succeeds.
  EXPECT_TRUE(app->install_font(tool::wchars::from_cstr(u"boxes from memory"), 400, false, data));
  EXPECT_TRUE(gdi::is_installed_family(tool::wchars::from_cstr(u"BOXES FROM MEMORY")));
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(app->install_font(tool::wchars::from_cstr(u"junk"), 400, false, tool::bytes(junk, 4)));
}

}  // namespace
