/*
 * Checks font lookup, glyph drawing, text effects and colour filters by the names, metrics and
 * pixels that come out. The fixture makes a new application for each of its tests. Font tests ask
 * it for a family or font and compare the answer, while drawing tests put box-shaped glyphs into a
 * small bitmap and read single pixels once the graphics object has left its scope. The filter
 * tests need no application: they queue effects in a builder and apply them to a bitmap. Boxes and
 * offsets lie on whole pixels, which is why many colours can be compared exactly.
 */
#include "d2d/application.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "d2d/filter_graph.h"
#include "d2d/graphics.h"
#include "d2d/offscreen_graphics.h"
#include "d2d/text_renderer.h"
#include "tests/d2d/test_fonts.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

std::vector<uint8_t> read_bytes(const char* path) {
  // A file that cannot be opened gives an empty vector and no error, so callers have to check for
  // emptiness.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class d2d_application : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_ready);
    app = d2d::application::create();
    ASSERT_TRUE(app);
  }
  // Answers the family chosen for a CSS list at weight 400, upright. The collection it was found
  // in is dropped, and the name is turned into UTF-8 so that a failed comparison prints readably.
  std::string family_of(const char16_t* list) {
    tool::handle<dwrite::font_collection> c;
    const tool::ustring name = app->find_font(tool::wchars::from_cstr(list), 400, false, c);
    return dwrite::to_utf8(std::u16string(name.chars().begin(), name.chars().end()));
  }
  // The base font is vx-fixed whatever the list says, so "vx-fixed" as the answer means the search
  // ended at the base font, while "none" means the call itself reported failure.
  std::string fallback_family(const char16_t* list, uint32_t code_point, const char16_t* language = u"en") {
    tool::handle<gool::font> base = app->create_font({tool::ustring(u"vx-fixed"), 16, 400, false});
    tool::handle<gool::font> out;
    if (!app->find_fallback_font(out, tool::wchars::from_cstr(list), base.ptr(), tool::wchars::from_cstr(language), 0,
                                 code_point))
      return "none";
    return dwrite::to_utf8(std::u16string(out->family.chars().begin(), out->family.chars().end()));
  }
  // One box glyph ('a') of the fixed test font at 10 px.
  d2d1::glyph_run box_glyph_run() {
    box_font = app->create_font({tool::ustring(u"vx-fixed"), 10, 400, false});
    auto* f = dynamic_cast<d2d::font*>(box_font.ptr());
    d2d1::glyph_run run;
    if (!f || !f->font_face()) return run;
    box_glyph = f->glyph_index('a');
    run.face = f->font_face();
    run.em_size = 10;
    run.count = 1;
    run.indices = &box_glyph;
    return run;
  }
  tool::handle<d2d::application> app;
  tool::handle<gool::font> box_font;
  uint16_t box_glyph = 0;
};

TEST_F(d2d_application, finds_families_by_css_lists) {
  struct lookup_case {
    const char16_t* list;
    const char* family;
  };
  // The rows cover how a list is read: unknown names are skipped, quotes are stripped, a semicolon
  // separates like a comma, and generic names match in any case. When nothing resolves, even for
  // an empty list, the answer is DejaVu Sans.
  const lookup_case cases[] = {
      {u"No Such Font, Liberation Sans", "Liberation Sans"},
      // Nothing the test fonts bind to the first three: the generic name.
      {u"'Helvetica Neue', Helvetica, Arial, sans-serif", "segoe ui"},
      {u"No Such Font", "DejaVu Sans"},
      {u"", "DejaVu Sans"},
      {u"MONOSPACE", "courier new"},  // no Consolas here: the next of the list
      {u"serif", "times new roman"},
      {u"sans-serif", "segoe ui"},
      {u"system-ui, Arial", "DejaVu Sans"},
      {u"'vx-fixed';serif", "vx-fixed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(family_of(c.list), c.family);
  }
}

TEST_F(d2d_application, fonts_are_pooled_and_measured) {
  tool::handle<gool::font> a = app->create_font({tool::ustring(u"Times New Roman"), 16, 400, false});
  tool::handle<gool::font> b = app->create_font({tool::ustring(u"Times New Roman"), 16, 400, false});
  ASSERT_TRUE(a);
  // Comparing addresses and not values proves the pooling: two equal requests give the same font
  // object.
  EXPECT_EQ(a.ptr(), b.ptr());
  EXPECT_TRUE(a->has_glyph(32));
  EXPECT_TRUE(a->has_glyph('A'));
  // The answer concerns this font alone. DejaVu Sans does have this code point, as the fallback
  // test shows, but has_glyph does not look there.
  EXPECT_FALSE(a->has_glyph(0x1F600));
  // The box font: ascent 0.8 em truncated, descent the rest of the rounded
  // line height.
  tool::handle<gool::font> box = app->create_font({tool::ustring(u"vx-fixed"), 13, 400, false});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->ascent, 10);  // 10.4
  EXPECT_EQ(box->descent, 3);  // 13 - 10
  gool::glyph_metrics m;
  ASSERT_TRUE(box->get_glyph_metrics(box->glyph_index('x'), m));
  // The box glyph is one em wide, so its advance equals the font size, and so does the width of
  // "ch".
  EXPECT_FLOAT_EQ(m.advance_width, 13);
  EXPECT_FLOAT_EQ(box->ch_width(), 13);
}

TEST_F(d2d_application, memory_fonts_install_once_and_resolve) {
  const std::vector<uint8_t> bytes = read_bytes(VORLIX_SOURCE_DIR "/tests/data/fonts/vx-fixed.ttf");
  ASSERT_FALSE(bytes.empty());
  const tool::bytes data(bytes.data(), int32_t(bytes.size()));
  // Both calls report success: repeating an installation is not an error, although it adds no
  // second style.
  EXPECT_TRUE(app->install_font(u"Web Box", 400, false, data));
  EXPECT_TRUE(app->install_font(u"Web Box", 400, false, data));
  // Installing the same face twice keeps one.
  tool::handle<gool::application::memory_font_family> fam;
  // Only a 400 upright face exists, yet a request for 700 italic gets it as the nearest match, at
  // index 0. The family comes back through the last argument.
  EXPECT_EQ(gool::application::best_memory_face(u"Web Box", 700, true, fam), 0);
  ASSERT_TRUE(fam);
  EXPECT_EQ(fam->styles.length(), 1);
  EXPECT_TRUE(app->memory_face(u"Web Box", 700, true));
  // The installed name is found ahead of the generic one and is returned as given to install_font,
  // not as the file's own family name.
  EXPECT_EQ(family_of(u"Web Box, serif"), "Web Box");
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"Web Box"), 10, 400, false});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ascent, 8);
  // Bad bytes install nothing.
  const uint8_t junk[] = {0, 1, 0, 0, 9, 9, 9, 9};
  EXPECT_FALSE(app->install_font(u"Junk", 400, false, tool::bytes(junk, 8)));
  EXPECT_FALSE(app->install_font(u"Empty", 400, false, tool::bytes()));
  // A false result alone would not show whether a family entry was left behind, so the name is
  // looked up as well.
  EXPECT_FALSE(app->memory_face(u"Junk", 400, false));
}

TEST_F(d2d_application, falls_back_by_script_and_coverage) {
  struct fallback_case {
    const char* name;
    const char16_t* list;
    uint32_t code_point;
    const char* family;
  };
  // The rows follow the order of the search: the listed families, the default list, a scan of the
  // collection, and last the base font. In the final row the call still succeeds although no font
  // has the character.
  const fallback_case cases[] = {
      {"listed family has it", u"Liberation Serif", 'a', "Liberation Serif"},
      {"arabic through the default list", u"vx-fixed", 0x0633, "DejaVu Sans"},
      {"emoji by scanning the collection", u"Liberation Mono", 0x1F600, "DejaVu Sans"},
      {"kana nobody has: the base font", u"", 0x3042, "vx-fixed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fallback_family(c.list, c.code_point), c.family);
  }
  // Hiragana and Han characters belong to different classes, so Japanese kana can be given other
  // fonts than ideographs.
  EXPECT_EQ(d2d::script_class_of(0x3042), 3);
  EXPECT_EQ(d2d::script_class_of(0x4E2D), 2);
  EXPECT_EQ(d2d::script_class_of(0x05D0), 5);
  EXPECT_EQ(d2d::script_class_of(0x1F600), 7);
}

TEST_F(d2d_application, bitmap_graphics_over_the_limit_is_refused) {
  // Only the width is extreme here. The refusal shows as an empty handle, so callers have to test
  // the result before drawing.
  tool::handle<gool::bitmap> wide(new gool::bitmap(16385, 1, true, false));
  EXPECT_FALSE(app->create_bitmap_graphics(wide.ptr(), gool::argb(0, 0, 0, 0)));
  tool::handle<gool::bitmap> fits(new gool::bitmap(16, 16, true));
  EXPECT_TRUE(app->create_bitmap_graphics(fits.ptr(), gool::argb(0, 0, 0, 0)));
  EXPECT_TRUE(app->create_path());
}

TEST_F(d2d_application, glyph_runs_draw_with_shadows) {
  tool::handle<gool::bitmap> b(new gool::bitmap(40, 20, true));
  tool::handle<gool::font> box = app->create_font({tool::ustring(u"vx-fixed"), 10, 400, false});
  auto* f = dynamic_cast<d2d::font*>(box.ptr());
  ASSERT_TRUE(f && f->font_face());
  // The run keeps a pointer to this array, which therefore has to outlive the drawing call.
  const uint16_t glyphs[] = {f->glyph_index('a'), f->glyph_index('b')};
  d2d1::glyph_run run;
  run.face = f->font_face();
  run.em_size = 10;
  run.count = 2;
  run.indices = glyphs;
  {
    tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(b.ptr(), gool::argb(0, 0, 0, 0)));
    // Each entry holds a colour, an x and y offset and a blur. The run covers x 0..20 and y 2..12,
    // so the first shadow fills x 20..40 without touching it, and the second would lie around the
    // run itself.
    const d2d::text_shadow shadows[] = {{gool::argb(0, 0, 255), 20, 0, 0}, {gool::argb(0, 255, 0), 0, 0, 1000.5f}};
    app->draw_glyph_run(g.ptr(), run, 0, 10, gool::argb(255, 0, 0), tool::slice<d2d::text_shadow>(shadows, 2));
  }
  EXPECT_EQ(b->row(5)[5].word(), 0xFFFF0000u);   // the run: box glyphs, 8 above and 2 below the baseline
  EXPECT_EQ(b->row(5)[25].word(), 0xFF0000FFu);  // the plain shadow 20 to the right
  EXPECT_EQ(b->row(1)[5].word(), 0u);            // above the glyphs: the absurd blur drew nothing
}

TEST_F(d2d_application, shadow_rings_fade_the_colour) {
  tool::handle<gool::bitmap> b(new gool::bitmap(30, 30, true));
  const d2d1::glyph_run run = box_glyph_run();
  ASSERT_TRUE(run.face);
  {
    tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(b.ptr(), gool::argb(0, 0, 0, 0)));
    // The origin is the left end of the baseline, so a baseline at 18 with an ascent of 8 puts the
    // top of the box at 10.
    app->draw_shadow_run(g.ptr(), run, 10, 18, gool::argb(0, 0, 0, 255), 4);
  }
  // Inside the glyph all five layers add up; far outside nothing.
  const int inside = b->row(14)[15].a;
  const int ring = b->row(12)[8].a;  // 1.5 pixels left of the box (10..20, 10..20)
  // Only the order of strengths is checked: the ring is visible but weaker than the inside. The
  // exact fall-off may change without breaking the test.
  EXPECT_GT(inside, 100);
  EXPECT_GT(ring, 0);
  EXPECT_LT(ring, inside);
  EXPECT_EQ(b->row(0)[0].a, 0);
}

// A host's outline effect: fills or strokes in the colours it was given.
class outline_effect : public d2d::glyph_outline_effect {
 public:
  // The graphics pointer is borrowed, so an effect must not be used after its graphics object is
  // gone.
  outline_effect(d2d::graphics* g, bool fill, bool stroke) : g_(g), fill_(fill), stroke_(stroke) {}
  tool::handle<d2d1::brush> fill_brush(const d2d1::glyph_run&) override {
    // A null brush means that this part of the glyph is not painted, which lets one class serve
    // the fill, stroke and empty cases.
    return fill_ ? g_->solid_brush(gool::argb(0, 0, 255)) : nullptr;
  }
  tool::handle<d2d1::brush> stroke_brush() override { return stroke_ ? g_->solid_brush(gool::argb(0, 255, 0)) : nullptr; }
  // The stroke is centred on the outline, one pixel to each side, so around the left edge at 10 it
  // covers 9..11.
  float stroke_width() override { return 2; }
  tool::handle<d2d1::stroke_style> stroke_style() override { return nullptr; }

 private:
  d2d::graphics* g_;
  bool fill_, stroke_;
};

TEST_F(d2d_application, laid_out_text_draws_through_its_effects) {
  const d2d1::glyph_run run = box_glyph_run();
  ASSERT_TRUE(run.face);
  // The box glyph covers x 10..20, y 10..20 with its baseline at 18; the
  // 2 px stroke covers column 9 whole.
  struct effect_case {
    const char* name;
    int effect;  // 0 brush, 1 fill outline, 2 stroke outline, 3 empty outline, 4 something else
    uint32_t inside, edge;
  };
  // The inside sample is (15, 15) and the edge sample (9, 15). A fill reaches only the first; a
  // stroke reaches only the second, because the middle of the box lies well away from the outline.
  const effect_case cases[] = {
      {"a brush draws the run", 0, 0xFFFF0000u, 0},
      {"an outline effect's fill", 1, 0xFF0000FFu, 0},
      {"an outline effect's stroke straddles the edge", 2, 0, 0xFF00FF00u},
      {"an outline effect without brushes", 3, 0, 0},
      {"an effect of another kind", 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<gool::bitmap> b(new gool::bitmap(30, 30, true));
    {
      tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(b.ptr(), gool::argb(0, 0, 0, 0)));
      // Declared after the graphics object, so it is released before it; the effect made below
      // keeps a bare pointer to that object.
      tool::handle<tool::resource> effect;
      if (c.effect == 0) effect = g->solid_brush(gool::argb(255, 0, 0));
      else if (c.effect == 4) effect = new d2d1::path_geometry();
      else effect = new outline_effect(g.ptr(), c.effect == 1, c.effect == 2);
      d2d::text_renderer r(g.ptr());
      // Success is expected in each case, also where nothing is painted: an unknown or empty
      // effect is not a drawing error.
      EXPECT_EQ(r.draw_glyph_run(10, 18, run, effect.ptr()), d2d1::ok);
    }
    EXPECT_EQ(b->row(15)[15].word(), c.inside);
    EXPECT_EQ(b->row(15)[9].word(), c.edge);
  }
  // Underlines and strike-throughs fill their band with a brush effect only.
  tool::handle<gool::bitmap> b(new gool::bitmap(30, 30, true));
  {
    tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(b.ptr(), gool::argb(0, 0, 0, 0)));
    d2d::text_renderer r(g.ptr());
    const auto red = g->solid_brush(gool::argb(255, 0, 0));
    // The three numbers are width, thickness and offset from the baseline: x 5..25 and y 13..15
    // for the underline. The strike-through below would cover y 16..18, since 20 - 4 is 16.
    EXPECT_EQ(r.draw_underline(5, 10, {20, 2, 3}, red.ptr()), d2d1::ok);
    tool::handle<tool::resource> other(new outline_effect(g.ptr(), true, true));
    EXPECT_EQ(r.draw_strikethrough(5, 20, {20, 2, -4}, other.ptr()), d2d1::ok);
    EXPECT_EQ(r.draw_inline_object(), d2d::text_renderer::no_interface);
    EXPECT_FALSE(r.is_pixel_snapping_disabled());
  }
  EXPECT_EQ(b->row(13)[10].word(), 0xFFFF0000u);  // 10 + 3, two rows thick
  EXPECT_EQ(b->row(14)[10].word(), 0xFFFF0000u);
  EXPECT_EQ(b->row(15)[10].word(), 0u);
  EXPECT_EQ(b->row(16)[10].word(), 0u);  // the strike-through had no brush
}

TEST(d2d_filters, matrices_as_the_css_functions_want) {
  d2d::filter_graph_builder f;
  EXPECT_TRUE(f.contrast(1));
  EXPECT_TRUE(f.grayscale(0));
  EXPECT_TRUE(f.grayscale(1));
  EXPECT_TRUE(f.invert());
  // A refused effect is not added, while a blur of zero is. That makes five: contrast, two
  // grayscales, invert and blur.
  EXPECT_FALSE(f.brightness(NAN));
  EXPECT_TRUE(f.blur(0));
  ASSERT_EQ(f.effects().size(), 5u);
  const d2d::filter_graph_builder::color_matrix identity;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(f.effects()[0].matrix.m[i][j], identity.m[i][j]);
      EXPECT_EQ(f.effects()[1].matrix.m[i][j], identity.m[i][j]);
    }
  // Rows are input channels and columns output channels: 0.299 is the share of red in the new
  // green, 0.587 the share of green in the new blue.
  EXPECT_FLOAT_EQ(f.effects()[2].matrix.m[0][1], 0.299f);
  EXPECT_FLOAT_EQ(f.effects()[2].matrix.m[1][2], 0.587f);

  tool::handle<gool::bitmap> px(new gool::bitmap(3, 1, true));
  px->row(0)[0] = gool::argb(255, 0, 0);
  px->row(0)[1] = gool::argb(0, 255, 0);
  px->row(0)[2] = gool::argb(0, 0, 0, 0);
  d2d::filter_graph_builder invert;
  invert.invert();
  invert.apply(px.ptr());
  // Each colour channel becomes 255 minus itself while alpha is kept, so red turns into cyan and
  // green into magenta.
  EXPECT_EQ(px->row(0)[0].word(), 0xFF00FFFFu);
  EXPECT_EQ(px->row(0)[1].word(), 0xFFFF00FFu);
  EXPECT_EQ(px->row(0)[2].word(), 0u);  // transparent stays transparent

  d2d::filter_graph_builder rotate;
  // The angle is in radians, and two pi is a full turn, so the colour has to return to itself. One
  // step of tolerance allows for rounding.
  rotate.hue_rotate(3.1415927f * 2);
  px->row(0)[0] = gool::argb(200, 100, 50);
  rotate.apply(px.ptr());
  EXPECT_NEAR(px->row(0)[0].r, 200, 1);
  EXPECT_NEAR(px->row(0)[0].b, 50, 1);
}

TEST(d2d_filters, a_drop_shadow_lies_under_its_content) {
  tool::handle<gool::bitmap> px(new gool::bitmap(10, 10, true));
  px->fill(gool::argb(0, 0, 0, 0));
  px->row(2)[2] = gool::argb(255, 0, 0);
  d2d::filter_graph_builder f;
  ASSERT_TRUE(f.drop_shadow(3, 4, 0, gool::argb(0, 0, 255)));
  // The refused shadow must leave the builder as it was, so the apply below draws just the first
  // one.
  EXPECT_FALSE(f.drop_shadow(NAN, 0, 0, gool::argb(0, 0, 255)));
  f.apply(px.ptr());
  EXPECT_EQ(px->row(2)[2].word(), 0xFFFF0000u);
  // The single red pixel at column 2, row 2 moves by 3 and 4, so its shadow lands at column 5, row
  // 6. Pixels are addressed by row first.
  EXPECT_EQ(px->row(6)[5].word(), 0xFF0000FFu);
  EXPECT_EQ(px->row(0)[0].word(), 0u);
  d2d::filter_graph_builder far;
  // These values are far beyond what a 32-bit integer holds, so the offsets and the blur must be
  // bounded before they are used as pixel positions.
  far.drop_shadow(1e30f, -1e30f, 1e30f, gool::argb(0, 0, 255));  // off the layer: no shadow, no crash
  far.apply(px.ptr());
  EXPECT_EQ(px->row(2)[2].word(), 0xFFFF0000u);
}

}  // namespace
