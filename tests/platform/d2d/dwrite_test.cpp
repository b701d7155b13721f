/*
 * Checks the font layer against a small fixed-width font and the families of the test
 * configuration. Tests that need exact numbers load vx-fixed from bytes, so advances, glyph
 * numbers and outline bounds can be worked out by hand. Those on lookup, Arabic joining and
 * fallback go through the system collection, which depends on the test fonts being selected during
 * static initialisation. Shaping results are flattened to text by one helper, so a mismatch prints
 * the whole run.
 */
#include "platform/d2d/dwrite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/d2d/test_fonts.h"

namespace {

using namespace dwrite;

// Initialised before main runs the tests, so the test fonts are chosen before a test body asks for
// the system collection. The result is kept because an assertion has to wait for a test to run in.
const bool fonts_ready = d2d_test::use_test_fonts();

// A path that cannot be opened gives an empty vector, not a null pointer. from_memory refuses
// empty bytes, so a missing file shows up as a null face.
font_bytes read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const box_font = VORLIX_SOURCE_DIR "/tests/data/fonts/vx-fixed.ttf";

// glyph:advance@cluster per glyph, offsets when present.
std::string dump(const std::vector<shaped_glyph>& glyphs) {
  std::ostringstream out;
  for (const auto& g : glyphs) {
    out << g.index << ':' << g.advance << '@' << g.cluster;
    // Offsets are printed when non-zero, which keeps plain runs short: glyph 34 with advance 10 in
    // cluster 0 is just "34:10@0".
    if (g.offset.advance_offset != 0 || g.offset.ascender_offset != 0)
      out << '(' << g.offset.advance_offset << ',' << g.offset.ascender_offset << ')';
    // The space follows the last glyph too, so expected strings must end with one.
    out << ' ';
  }
  return out.str();
}

font* system_font(const char16_t* family, int32_t weight = 400, font_style style = font_style::normal) {
  font_collection* c = font_collection::system();
  const int32_t at = c->find_family_name(family);
  // Tested while still signed: cast first, -1 would become family 4294967295. Callers must be
  // ready for null.
  if (at < 0) return nullptr;
  return c->family(uint32_t(at))->first_matching_font(weight, style);
}

TEST(dwrite_collection, lists_the_test_fonts_in_a_stable_order_with_aliases) {
  ASSERT_TRUE(fonts_ready);
  font_collection* c = font_collection::system();
  ASSERT_GT(c->family_count(), 3u);
  // Strictly less, so two neighbours with the same name fail as well as two in the wrong order.
  for (uint32_t i = 1; i < c->family_count(); ++i) EXPECT_LT(c->family(i - 1)->name(), c->family(i)->name());
  // The name is written in lower case here and on the next line, where "dejavu sans" must find
  // DejaVu Sans: lookup ignores case.
  EXPECT_GE(c->find_family_name(u"vx-fixed"), 0);
  EXPECT_GE(c->find_family_name(u"dejavu sans"), 0);
  struct alias_case {
    const char16_t* name;
    const char16_t* family;
  };
  // The engine's own Windows names, then names the test configuration binds
  // (its generic aliases); a null family: fontconfig binds nothing present
  // to it, so a CSS list goes on to its next name, as fc-match does.
  const alias_case cases[] = {{u"Times New Roman", u"Liberation Serif"},
                              {u"courier new", u"Liberation Mono"},
                              {u"Segoe UI", u"DejaVu Sans"},
                              {u"Verdana", u"DejaVu Sans"},
                              {u"Tahoma", u"DejaVu Sans"},
                              {u"sans-serif", u"DejaVu Sans"},
                              {u"Monospace", u"DejaVu Sans Mono"},
                              {u"Arial", nullptr},
                              {u"Helvetica", nullptr},
                              {u"No Such Family", nullptr}};
  for (int round = 0; round < 2; ++round) {  // the second from the remembered answers
    for (const auto& a : cases) {
      SCOPED_TRACE(to_utf8(a.name));
      const int32_t at = c->find_family_name(a.name);
      // Handled before the fatal ASSERT_GE below, which would end the test at the first name that
      // is meant to be missing.
      if (!a.family) {
        EXPECT_EQ(at, -1);
        continue;
      }
      ASSERT_GE(at, 0);
      EXPECT_EQ(c->family(uint32_t(at))->name(), a.family);
    }
  }
}

TEST(dwrite_face, box_font_metrics_match_the_fixed_font) {
  auto face = font_face::from_memory(read_font(box_font), 0);
  ASSERT_TRUE(face);
  const font_metrics& m = face->metrics();
  EXPECT_EQ(m.design_units_per_em, 1000);
  EXPECT_EQ(m.ascent, 800);
  EXPECT_EQ(m.descent, 200);
  EXPECT_EQ(face->family_name(), u"vx-fixed");
  const uint16_t a = face->glyph_index('A');
  // Glyph 0 is the font's missing-glyph shape, so a non-zero index shows that 'A' is really
  // mapped.
  ASSERT_NE(a, 0);
  glyph_metrics g;
  ASSERT_TRUE(face->design_glyph_metrics(a, g));
  EXPECT_EQ(g.advance_width, 1000u);
  // 1000 design units on a 1000-unit em at size 16 give 1000 * 16 / 1000 = 16.
  EXPECT_EQ(face->design_advance(a, 16), 16);
  EXPECT_FALSE(face->design_glyph_metrics(60000, g));
  // One past the last Unicode code point, 0x10FFFF; the answer is the missing glyph, not a
  // failure.
  EXPECT_EQ(face->glyph_index(0x110000), 0);
}

TEST(dwrite_face, refuses_bad_font_bytes) {
  EXPECT_FALSE(font_face::from_memory(nullptr, 0));
  EXPECT_FALSE(font_face::from_memory(std::make_shared<std::vector<uint8_t>>(), 0));
  EXPECT_FALSE(font_face::from_memory(std::make_shared<std::vector<uint8_t>>(100, uint8_t(0x41)), 0));
  font_bytes real = read_font(box_font);
  // These 200 bytes are a genuine start of a font, so unlike the run of 0x41 they cannot be
  // refused on their first bytes alone.
  auto truncated = std::make_shared<std::vector<uint8_t>>(real->begin(), real->begin() + 200);
  EXPECT_FALSE(font_face::from_memory(truncated, 0));
  // The same bytes load with index 0 in other tests, so here the face index alone is the cause of
  // the refusal.
  EXPECT_FALSE(font_face::from_memory(real, 5));
  EXPECT_FALSE(font_face::from_memory(real, -1));
  EXPECT_FALSE(font_collection::from_memory(truncated));
  EXPECT_FALSE(font_face::from_file("/nonexistent.ttf", 0));
}

TEST(dwrite_face, outlines_follow_the_run) {
  auto face = font_face::from_memory(read_font(box_font), 0);
  const uint16_t glyphs[] = {face->glyph_index('A'), face->glyph_index(' '), face->glyph_index('B')};
  d2d1::glyph_run run;
  // The run holds plain pointers to the face and the glyph array, so both must outlive the outline
  // call.
  run.face = face.ptr();
  run.em_size = 10;
  run.count = 3;
  run.indices = glyphs;
  tool::handle<d2d1::path_geometry> g(new d2d1::path_geometry());
  tool::handle<d2d1::geometry_sink> sink;
  ASSERT_EQ(g->open(sink), d2d1::ok);
  ASSERT_EQ(face->glyph_run_outline(run, sink.ptr()), d2d1::ok);
  ASSERT_EQ(sink->close(), d2d1::ok);
  EXPECT_EQ(g->figure_count(), 2u);  // the space has no outline
  // The baseline is y = 0 and y grows downwards: ascent 800 at size 10 gives top -8, descent 200
  // gives bottom 2. The space still advances, so B covers 20 to 30.
  const d2d1::rect_f b = g->bounds(d2d1::matrix());
  EXPECT_NEAR(b.left, 0, 1e-4);
  EXPECT_NEAR(b.right, 30, 1e-4);
  EXPECT_NEAR(b.top, -8, 1e-4);
  EXPECT_NEAR(b.bottom, 2, 1e-4);
}

TEST(dwrite_shape, dumps_of_latin_arabic_and_bad_text) {
  font* sans = system_font(u"DejaVu Sans");
  ASSERT_TRUE(sans && sans->face());
  auto box = font_face::from_memory(read_font(box_font), 0);
  struct shape_case {
    const char* name;
    font_face* face;
    std::u16string text;
    bool rtl;
    const char* expected;
  };
  // In this font a glyph number is the character code less 31: 'A' is 65, so 34. A lone surrogate
  // becomes glyph 0 but keeps its own cluster. The literal is split before 'b' because \xD800
  // would otherwise take it as another hex digit.
  const shape_case cases[] = {
      {"box font", box.ptr(), u"Ab c", false, "34:10@0 67:10@1 1:10@2 68:10@3 "},
      {"lone surrogates", box.ptr(), std::u16string(u"a\xD800" "b\xDC00", 4), false, "66:10@0 0:10@1 67:10@2 0:10@3 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(shape(c.face, 10, c.text.data(), uint32_t(c.text.size()), "", c.rtl)), c.expected);
  }
  // Arabic joins: four letters give four glyphs, logical order, right to
  // left clusters, none of them the isolated forms the characters map to.
  const std::u16string arabic = u"\u0633\u0644\u0627\u0645";
  const auto glyphs = shape(sans->face(), 16, arabic.data(), uint32_t(arabic.size()), "Arab", true);
  // Three is enough because lam followed by alef may join into a single ligature glyph.
  ASSERT_GE(glyphs.size(), 3u);
  // First and last clusters of 0 and 3 pin logical order; visual order for right-to-left text
  // would swap them.
  EXPECT_EQ(glyphs.front().cluster, 0u);
  EXPECT_EQ(glyphs.back().cluster, 3u);
  // glyph_index gives the unjoined form of the letter, so a different glyph proves that joining
  // took place.
  EXPECT_NE(glyphs.front().index, sans->face()->glyph_index(0x0633));
  EXPECT_TRUE(shape(sans->face(), 16, arabic.data(), 0, "", false).empty());
  EXPECT_TRUE(shape(nullptr, 16, arabic.data(), 4, "", false).empty());
  EXPECT_TRUE(shape(sans->face(), std::numeric_limits<float>::quiet_NaN(), arabic.data(), 4, "", false).empty());
}

TEST(dwrite_shape, a_megabyte_line_shapes) {
  auto box = font_face::from_memory(read_font(box_font), 0);
  std::u16string line(1 << 19, u'x');  // 1 MB of UTF-16
  for (size_t i = 0; i < line.size(); i += 7) line[i] = u' ';
  const auto glyphs = shape(box.ptr(), 12, line.data(), uint32_t(line.size()), "Latn", false);
  ASSERT_EQ(glyphs.size(), line.size());
  // The last cluster is 524287, far above 65535, so a cluster cut to 16 bits would be caught here.
  EXPECT_EQ(glyphs.back().cluster, line.size() - 1);
}

TEST(dwrite_fallback, finds_fonts_by_coverage) {
  struct fallback_case {
    const char* name;
    uint32_t code_point;
    const char16_t* family;
  };
  const fallback_case cases[] = {
      {"emoji", 0x1F600, u"Noto Color Emoji"},
      {"arabic", 0x0633, u"DejaVu Sans"},
      {"latin in a mono request", 'a', u"DejaVu Sans Mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Latin case asks for monospace because DejaVu Sans has 'a' too: the answer must come from
    // the request, not from coverage alone.
    const std::u16string request = c.code_point == 'a' ? u"monospace" : c.code_point == 0x1F600 ? u"emoji" : u"";
    tool::handle<font> f = fallback_font(c.code_point, request, 400, font_style::normal);
    ASSERT_TRUE(f);
    EXPECT_EQ(to_utf8(f->family_name()), to_utf8(c.family));
    EXPECT_TRUE(f->has_character(c.code_point));
  }
  // Outside Unicode altogether, while the next line uses a valid code point that no font covers.
  EXPECT_FALSE(fallback_font(0x110000, u"", 400, font_style::normal));
  EXPECT_FALSE(fallback_font(0x10FFFD, u"", 400, font_style::normal));  // private use: nobody
}

TEST(dwrite_family, matches_weight_and_style_in_css_order) {
  tool::handle<font_family> fam(new font_family(u"x"));
  const int32_t weights[] = {300, 400, 600, 700};
  for (int32_t w : weights) fam->add(new font(std::string(), 0, w, font_style::normal, u"x"));
  fam->add(new font(std::string(), 0, 400, font_style::italic, u"x"));
  struct match_case {
    int32_t weight;
    font_style style;
    int32_t got;
    font_style got_style;
  };
  // 500 tries 400 before anything heavier; 650 looks upwards first and gets 700; 200 finds nothing
  // lighter and moves up to 300. Style outranks weight: 700 oblique takes the italic at 400 rather
  // than the upright 700.
  const match_case cases[] = {{400, font_style::normal, 400, font_style::normal},
                              {500, font_style::normal, 400, font_style::normal},
                              {650, font_style::normal, 700, font_style::normal},
                              {200, font_style::normal, 300, font_style::normal},
                              {400, font_style::italic, 400, font_style::italic},
                              {700, font_style::oblique, 400, font_style::italic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    font* f = fam->first_matching_font(c.weight, c.style);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->weight(), c.got);
    EXPECT_EQ(f->style(), c.got_style);
  }
}

TEST(dwrite_utf8, round_trips_and_replaces_bad_sequences) {
  // The four characters take one, two, three and four bytes in UTF-8, and the last is a surrogate
  // pair in UTF-16.
  EXPECT_EQ(from_utf8(to_utf8(u"a\u00E9\u4E2D\U0001F600")), u"a\u00E9\u4E2D\U0001F600");
  // The three bytes are U+FFFD in UTF-8, the replacement for a surrogate without its partner.
  EXPECT_EQ(to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(from_utf8("\xFF"), u"\uFFFD");
}

}  // namespace
