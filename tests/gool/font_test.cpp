/*
 * Checks that a font is identified by its description, that copies start without measured metrics,
 * and that fixed_font derives its metrics from the size alone. The base font has no glyphs, so
 * tests that need widths use fixed_font.
 */
#include "gool/font.h"

#include <cmath>

#include <gtest/gtest.h>

#include "gool/fixed_font.h"

namespace {

tool::handle<gool::font> make(const char16_t* family, float size, int32_t weight = 400, bool italic = false) {
  return new gool::font(gool::font_description{tool::ustring(family), size, weight, italic});
}

TEST(font, equality_and_hash_follow_the_description) {
  auto a = make(u"Arial", 12);
  EXPECT_TRUE(a->equals(*make(u"Arial", 12)));
  EXPECT_EQ(a->hash(), make(u"Arial", 12)->hash());
  struct differs { const char* name; tool::handle<gool::font> other; };
  // Each case changes one field of the description; family names are compared with case.
  const differs cases[] = {
      {"family case", make(u"arial", 12)},
      {"weight", make(u"Arial", 12, 700)},
      {"italic", make(u"Arial", 12, 400, true)},
      {"size", make(u"Arial", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(a->equals(*c.other));
    EXPECT_NE(a->hash(), c.other->hash());
  }
  // NaN differs from itself, so a font of that size does not even equal itself.
  auto nan = make(u"Arial", std::nanf(""));
  EXPECT_FALSE(nan->equals(*nan));
}

TEST(font, copy_takes_the_description_and_drops_the_metrics) {
  auto a = make(u"Arial", 12);
  a->design_metrics = 0;
  a->extra = 7;
  a->ascent = 10;
  a->cap_height = 8;
  tool::handle<gool::font> b = new gool::font(*a);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_EQ(b->extra, 7u);
  // Measured values return to their unmeasured state, 0 for the ascent and infinity for
  // cap_height, while extra is copied.
  EXPECT_EQ(b->ascent, 0);
  EXPECT_TRUE(std::isinf(b->cap_height));
}

TEST(font, ch_width_is_the_zero_advance_or_zero) {
  EXPECT_EQ(make(u"x", 12)->ch_width(), 0.0f);  // the base has no glyphs
  tool::handle<gool::font> f = new gool::fixed_font(gool::font_description{tool::ustring(u"x"), 16, 400, false});
  EXPECT_EQ(f->ch_width(), 16.0f);
}

TEST(fixed_font, metrics_are_proportional_to_the_size) {
  tool::handle<gool::font> f = new gool::fixed_font(gool::font_description{tool::ustring(u"x"), 16, 400, false});
  int32_t ascent = 0, descent = 0, x_height = 0;
  f->metrics(ascent, descent, x_height);
  // For size 16 the ascent and descent add up to 16, the x-height is half of it and the cap height
  // 0.7 of it.
  EXPECT_EQ(ascent, 13);
  EXPECT_EQ(descent, 3);
  EXPECT_EQ(x_height, 8);
  EXPECT_FLOAT_EQ(f->cap_height, 11.2f);
  // Only the low 16 bits of the code point are kept.
  EXPECT_EQ(f->glyph_index(0x1F600), 0xF600);
  tool::handle<gool::font> bad = new gool::fixed_font(gool::font_description{tool::ustring(u"x"), -3, 400, false});
  EXPECT_EQ(bad->ch_width(), 0.0f);
}

}  // namespace
