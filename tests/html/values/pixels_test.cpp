/*
 * Checks the conversion of lengths to device pixels, font sizes and layout sizes, and the blending
 * of two lengths. Two fakes supply what a conversion may ask for: the view gives resolution,
 * viewport, monitor and system metrics, and the element gives fonts, zoom, content sizes and
 * flags. Their fixed numbers let the expected results be worked out by hand, so changing one of
 * them shifts expectations in several tests.
 */
#include "html/values/pixels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace html;

namespace {

class fake_view : public pixels_view {
 public:
  // dpi_ belongs to the base class, so it is set in the body; an initializer list cannot name an
  // inherited member.
  explicit fake_view(int dpi = 96, bool px_are_dips = false) : px_are_dips_(px_are_dips) { dpi_ = {dpi, dpi}; }
  void set_resolution(int x, int y) override { dpi_ = {x, y}; }
  bool option_flag() const override { return px_are_dips_; }
  int system_metric(int kind) override { return kind == LK_SYSTEM_SCROLLBAR_WIDTH ? 17 : 4; }
  gool::size viewport_size() override { return {800, 600}; }
  void set_viewport_dependent() override { viewport_dependent = true; }
  gool::rect monitor_rect() override { return {0, 0, 1920, 1080}; }
  // Stays true once set, so a test that reads it needs a view of its own.
  bool viewport_dependent = false;

 private:
  bool px_are_dips_;
};

class fake_element : public pixels_element {
 public:
  // At 96 dpi 12pt is 16 pixels and the root's 9pt is 12, so 2em gives 32 and 2rem gives 24, and
  // mixing up the two fonts would show.
  length_spec font = length_spec(LU_PT, 12000);
  length_spec root_font = length_spec(LU_PT, 9000);
  length_spec height = length_spec();
  uint32_t flag_word = 0;
  bool parent = true;
  // Infinity stands for no zoom: conversions made with it come out unscaled.
  float zoom = INFINITY;
  // The first two numbers are the min-content and max-content widths and the next two the matching
  // heights, which is why the keyword rows expect 10 by 30 and 200 by 40.
  element_layout_metrics metrics{10, 200, 30, 40, 150, 60};
  gool::size dim{120, 80};

  length_spec font_size(pixels_view*) override { return font; }
  length_spec root_font_size(pixels_view*) override { return root_font; }
  length_spec declared_height(pixels_view*) override { return height; }
  uint32_t flags() const override { return flag_word; }
  bool has_parent() const override { return parent; }
  float parent_zoom() const override { return zoom; }
  element_layout_metrics layout_metrics() const override { return metrics; }
  gool::size content_dim() override { return dim; }
  float ch_width(pixels_view*) override { return 8; }
  int eval_style_expression(tool::resource*, bool horizontal, pixels& converter) override {
    return horizontal ? 7 : int(converter.length().unit);
  }
};

// Drops the parse result, so an unreadable text becomes an empty length and shows up only as a
// wrong number in the caller.
length_spec L(std::u16string_view text) {
  length_spec l;
  (void)l.parse(tool::wchars(text), bare_number::number);
  return l;
}

}  // namespace

// No view is passed, so physical units count 96 pixels to the inch. Fractions round away from
// zero, 1.2 to 2 and -1.2 to -2. Units that need a font, a base or a viewport give 0.
TEST(pixels, absolute_pixels) {
  struct row {
    std::u16string_view text;
    int pixels;
  };
  const row rows[] = {
      {u"1in", 96},   {u"72pt", 96},   {u"2.54cm", 96}, {u"25.4mm", 96}, {u"6pc", 96},  {u"96dip", 96},
      {u"1.2px", 2},  {u"-1.2px", -2}, {u"3ppx", 3},    {u"medium", 2},  {u"thin", 1},  {u"thick", 3},
      {u"x-small", 10000}, {u"system-border-width", 10}, {u"2em", 0},   {u"50%", 0},    {u"5vw", 0},
      {u"smaller", 0},
  };
  for (const row& r : rows) EXPECT_EQ(L(r.text).absolute_pixels(), r.pixels) << std::string(r.text.begin(), r.text.end());
}

// The two numbers after the font are the base width and height: plain 50% takes half of 300, a
// height percentage half of 100. On the 144 dpi view px count as dips, so 10px is 10 * 144 / 96 =
// 15.
TEST(pixels, to_pixels) {
  fake_view v96, v144(144, true);
  length_spec font(LU_PT, 12000);
  EXPECT_EQ(L(u"2em").to_pixels(font, 0, 0, &v96), 32);  // 24pt at 96 dpi
  EXPECT_EQ(L(u"2ex").to_pixels(font, 0, 0, &v96), 16);
  // An em of a pixel font needs no resolution, so a null view still gives 2 * 10.
  EXPECT_EQ(L(u"2em").to_pixels(length_spec(LU_PX, 10000), 0, 0, nullptr), 20);
  EXPECT_EQ(L(u"50%").to_pixels(font, 300, 100, &v96), 150);
  EXPECT_EQ(length_spec(LU_HEIGHT_PERCENT, 50000).to_pixels(font, 300, 100, &v96), 50);
  EXPECT_EQ(L(u"10px").to_pixels(font, 0, 0, &v144), 15);  // px are dips
  EXPECT_EQ(L(u"10px").to_pixels(font, 0, 0, &v96), 10);
  EXPECT_EQ(L(u"1.2px").to_pixels(font, 0, 0, nullptr), 2);
  EXPECT_EQ(L(u"50vw").to_pixels(font, 0, 0, &v96), 400);
  EXPECT_EQ(L(u"50vmin").to_pixels(font, 0, 0, &v96), 300);
  EXPECT_EQ(L(u"50vw").to_pixels(font, 0, 0, nullptr), 0);
  EXPECT_EQ(L(u"medium").to_pixels(font, 0, 0, &v144), 3);
  EXPECT_EQ(L(u"system-scrollbar-width").to_pixels(font, 0, 0, &v96), 17);
  EXPECT_EQ(length_spec(LU_KEYWORD, LK_AUTO).to_pixels(font, 0, 0, &v96), 0);
  EXPECT_EQ(L(u"1in").to_pixels(font, 0, 0, &v144), 144);
  // The call gets one font and no root font, so a root-relative length has nothing to resolve
  // against and gives 0.
  EXPECT_EQ(L(u"3rem").to_pixels(font, 0, 0, &v96), 0);
}

// Results are thousandths of a point. Pixels convert by 72 / 96: 16px is 12pt, 1vw of 800 is 8
// pixels or 6pt, and the 17 pixel metric is 12.75pt. Relative sizes move along steps and stop at
// the ends, so larger from 36 stays 36 and smaller from 5 gives 7.5, more than the parent. A flex
// length takes the parent's size.
TEST(pixels, resolve_font_size) {
  struct row {
    const char* name;
    length_spec l;
    length_spec parent;
    int32_t pt1000;
  };
  const row rows[] = {
      {"medium", length_spec(LU_KEYWORD, LK_MEDIUM), length_spec(LU_PT, 10000), 14000},
      {"smaller from 14", length_spec(LU_RELATIVE, -1), length_spec(LU_PT, 14000), 12000},
      {"larger from 36", length_spec(LU_RELATIVE, 1), length_spec(LU_PT, 36000), 36000},
      {"smaller from 5", length_spec(LU_RELATIVE, -1), length_spec(LU_PT, 5000), 7500},
      {"em", L(u"1.5em"), length_spec(LU_PT, 10000), 15000},
      {"em of px parent", L(u"2em"), length_spec(LU_PX, 16000), 24000},
      {"ex", L(u"1ex"), length_spec(LU_PT, 10000), 5000},
      {"percent", L(u"50%"), length_spec(LU_PT, 10000), 5000},
      {"px", L(u"16px"), length_spec(LU_PT, 10000), 12000},
      {"dip", L(u"16dip"), length_spec(LU_PT, 10000), 12000},
      {"cm", L(u"2.54cm"), length_spec(LU_PT, 10000), 72000},
      {"vw", L(u"1vw"), length_spec(LU_PT, 10000), 6000},
      {"flex", L(u"2*"), length_spec(LU_PT, 11000), 11000},
      {"system metric", length_spec(LU_KEYWORD, LK_SYSTEM_SCROLLBAR_WIDTH), length_spec(LU_PT, 10000), 12750},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_view view;
    // resolve_font_size rewrites the length in place, so it works on a copy of the const row.
    length_spec l = r.l;
    l.resolve_font_size(&view, r.parent);
    EXPECT_EQ(l.unit, LU_PT);
    EXPECT_EQ(l.value, r.pt1000);
  }
  fake_view view;
  length_spec inherit(LU_KEYWORD, LK_INHERIT);
  inherit.resolve_font_size(&view, length_spec(LU_PX, 3000));
  // Inherit copies the parent as it is, so the unit stays px and is not turned into points.
  EXPECT_EQ(inherit, length_spec(LU_PX, 3000));
  length_spec vw = L(u"1vw");
  vw.resolve_font_size(&view, length_spec(LU_PT, 1000));
  EXPECT_TRUE(view.viewport_dependent);
  length_spec w(LU_WIDTH_PERCENT, 5000);
  w.resolve_font_size(&view, length_spec(LU_PT, 1000));
  // This unit is left unresolved, so a caller cannot assume points after the call.
  EXPECT_EQ(w.unit, LU_WIDTH_PERCENT);
}

TEST(pixels, element_conversions) {
  fake_view view;
  fake_element el;
  struct row {
    const char* name;
    length_spec l;
    float width;
    float height;
  };
  // The bases are 200 wide and 100 high. width(50%) is 60 wide, half the content width of 120, and
  // height(50%) is 40 wide, half the content height of 80. The expression row has no expression
  // object attached and expects 0, not the 7 that fake_element would return.
  const row rows[] = {
      {"em", L(u"2em"), 32, 32},
      {"rem", L(u"2rem"), 24, 24},
      {"percent", L(u"50%"), 100, 50},
      {"px", L(u"10.5px"), 10.5f, 10.5f},
      {"pt", L(u"72pt"), 96, 96},
      {"medium", length_spec(LU_KEYWORD, LK_MEDIUM), 2, 2},
      {"auto", length_spec(LU_KEYWORD, LK_AUTO), 0, 0},
      {"min-content", length_spec(LU_KEYWORD, LK_MIN_CONTENT), 10, 30},
      {"max-content", length_spec(LU_KEYWORD, LK_MAX_CONTENT), 200, 40},
      {"system metric", length_spec(LU_KEYWORD, LK_SYSTEM_SCROLLBAR_WIDTH), 17, 17},
      {"flex", L(u"2*"), 0, 0},
      {"vw", L(u"50vw"), 400, 400},
      {"ch", L(u"2ch"), 16, 16},
      {"width(n%)", length_spec(LU_WIDTH_PERCENT, 50000), 60, 75},
      {"height(n%) with unset height", length_spec(LU_HEIGHT_PERCENT, 50000), 40, 50},
      {"expression", length_spec(LU_EXPRESSION, 0), 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pixels p(&view, &el, r.l, 200, 100);
    EXPECT_FLOAT_EQ(p.width(), r.width);
    EXPECT_FLOAT_EQ(p.height(), r.height);
  }
  // The vw row sets this; the rows share one view.
  EXPECT_TRUE(view.viewport_dependent);
}

TEST(pixels, height_percent_of_declared_height) {
  fake_view view;
  fake_element el;
  // 72pt is 96 pixels, so half of it is 48: an absolute declared height wins over the base of 100.
  el.height = L(u"72pt");
  pixels p(&view, &el, length_spec(LU_HEIGHT_PERCENT, 50000), 200, 100);
  EXPECT_FLOAT_EQ(p.height(), 48);
  el.height = L(u"50%");
  pixels q(&view, &el, length_spec(LU_HEIGHT_PERCENT, 50000), 200, 0);
  EXPECT_FLOAT_EQ(q.height(), 20);  // base 0: the laid-out height
}

TEST(pixels, flag_zoom_and_bases) {
  fake_view view;
  fake_element el;
  // Under this flag a percentage height and a viewport length collapse to 0, while a percentage
  // width still uses its base.
  el.flag_word = pixels_element::no_size_flag;
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50%"), 200, 100).height(), 0);
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50%"), 200, 100).width(), 100);
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50vw"), 200, 100).width(), 0);
  el.flag_word = 0;
  // Zoom scales points but not ppx or px: 10pt is 13.33 pixels and doubles to 26.67, while the
  // other two stay 10.
  el.zoom = 2;
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"10pt"), 0, 0).width(), 2 * 10 * 96 / 72.0f);
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"10ppx"), 0, 0).width(), 10);
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"10px"), 0, 0).width(), 10);
  el.zoom = INFINITY;
  // No base: 0 for an element with a parent, the monitor for a root.
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50%"), 0, 0).width(), 0);
  el.parent = false;
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50%"), 0, 0).width(), 960);
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"50%"), 0, 0).height(), 540);
}

TEST(pixels, dips_and_image_positions) {
  fake_view view(144, true);
  fake_element el;
  EXPECT_FLOAT_EQ(pixels(&view, &el, L(u"10px"), 0, 0).width(), 15);
  // The same length is 15 device pixels on this view, and dips scales it back by 96 / 144.
  EXPECT_FLOAT_EQ(dips(&view, &el, L(u"10px"), 0, 0).width(), 10);
  EXPECT_FLOAT_EQ(dips(&view, &el, L(u"10px"), 0, 0).height(), 10);
  // The percentage applies to the free space, area minus image: 300 - 100 = 200 and 200 - 50 =
  // 150, so 100% puts the image against the far edge.
  image_position_pixels at_end(&view, &el, L(u"100%"), 300, 200, 100, 50);
  EXPECT_FLOAT_EQ(at_end.width(), 200);
  EXPECT_FLOAT_EQ(at_end.height(), 150);
  image_position_pixels at_start(&view, &el, L(u"0%"), 300, 200, 100, 50);
  EXPECT_FLOAT_EQ(at_start.width(), 0);
}

// unset is a state apart from 0: an empty length sets neither field, and a flex length sets only
// flex, still in thousandths.
TEST(pixels, layout_sizes) {
  fake_view view;
  fake_element el;
  layout_size empty = length_spec().to_layout_width(&view, &el, 100);
  EXPECT_EQ(empty.pixels, layout_size::unset);
  EXPECT_EQ(empty.flex, layout_size::unset);
  layout_size flex = L(u"2*").to_layout_width(&view, &el, 100);
  EXPECT_EQ(flex.flex, 2000);
  EXPECT_EQ(flex.pixels, layout_size::unset);
  EXPECT_EQ(L(u"33%").to_layout_height(&view, &el, 100).pixels, 33);
}

TEST(pixels, interpolate) {
  fake_view view;
  fake_element el;
  length_spec r;
  EXPECT_TRUE(r.interpolate(L(u"10px"), L(u"20px"), 0.5, &view, &el));
  EXPECT_EQ(r, L(u"15px"));
  // The result tells whether r changed. It already holds 15px from the call above, so the same
  // blend returns false; these calls depend on their order.
  EXPECT_FALSE(r.interpolate(L(u"10px"), L(u"20px"), 0.5, &view, &el));
  EXPECT_TRUE(r.interpolate(L(u"50%"), L(u"10px"), 0.5, &view, &el));  // 10px counts as 0%
  EXPECT_EQ(r, L(u"25%"));
  // Units that do not match meet in device pixels: 96 + (32 - 96) * 0.25 = 80, stored as 80000.
  EXPECT_TRUE(r.interpolate(L(u"1in"), L(u"2em"), 0.25, &view, &el));  // 96 and 32 device pixels
  EXPECT_EQ(r.unit, LU_PPX);
  EXPECT_EQ(r.value, 80000);
  // The px side counts as no flex, so half of 4000 is 2000.
  EXPECT_TRUE(r.interpolate(L(u"10px"), L(u"4*"), 0.5, &view, &el));
  EXPECT_EQ(r, length_spec(LU_FLEX, 2000));
}
