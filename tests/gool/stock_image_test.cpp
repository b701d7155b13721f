/*
 * Covers the built-in images: lookup by name or id, mirroring, pixel size and the outlines they
 * draw. Images are found through by_name and drawn into a path_capture_graphics, which records
 * paths and calls that the tests compare as text. Pixel sizes depend on the shared
 * _resolution_provider, so the test that changes it has to put the old value back.
 */
#include "gool/stock_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gool/resolution_provider.h"
#include "tests/gool/path_capture_graphics.h"

namespace {

using namespace gool;
using gool_test::figures_text;
using gool_test::path_capture_graphics;

TEST(stock_image, names) {
  tool::handle<stock_image> a = stock_image::by_name("arrow-left");
  ASSERT_TRUE(a);
  // Pointer equality: a repeated lookup gives the same object, not an equal copy.
  EXPECT_EQ(a.ptr(), stock_image::by_name("arrow-left").ptr());
  EXPECT_EQ(std::string(a->url().c_str()), "stock:arrow-left");
  EXPECT_EQ(stock_image::by_name("circle")->glyph_id(), 114);
  EXPECT_EQ(stock_image::by_name("chevron-down-hollow")->glyph_id(), 119);
  // Lookup needs the exact full name: prefixes, extra suffixes, another case, a trailing space and
  // the empty name all find nothing.
  for (const char* bad : {"arr", "arrow", "arrow-left-hollow-xyz", "Arrow-left", "", "disk "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(stock_image::by_name(tool::chars::from_cstr(bad)));
  }
  // An id without an image gives an empty handle, and so does a negative one.
  EXPECT_FALSE(stock_image::by_id(20));
  EXPECT_FALSE(stock_image::by_id(200));
  EXPECT_FALSE(stock_image::by_id(-1));
}

TEST(stock_image, mirrors) {
  struct mirror_case {
    const char* from;
    const char* to;
  };
  // Left and right swap while the hollow style is kept; images with no sideways direction, such as
  // arrow-up and disk, are their own mirror.
  const mirror_case mirrors[] = {
      {"arrow-left-hollow", "arrow-right-hollow"}, {"arrow-ne", "arrow-nw"}, {"arrow-se-hollow", "arrow-sw-hollow"},
      {"arrow-e", "arrow-w"},  {"chevron-left", "chevron-right"}, {"arrow-up", "arrow-up"}, {"disk", "disk"},
  };
  for (const auto& m : mirrors) {
    SCOPED_TRACE(m.from);
    tool::handle<image> mirrored = stock_image::by_name(tool::chars::from_cstr(m.from))->mirrored();
    EXPECT_EQ(mirrored.ptr(), stock_image::by_name(tool::chars::from_cstr(m.to)).ptr());
  }
}

TEST(stock_image, sizes_follow_the_resolution) {
  struct size_case {
    const char* name;
    size at_96, at_144;
  };
  // The 144 dpi sizes are the 96 dpi ones times 1.5 with the fraction dropped: 7 gives 10.5 and
  // becomes 10, 5 gives 7.5 and becomes 7.
  const size_case sizes[] = {
      {"arrow-left", {4, 7}, {6, 10}},   {"arrow-down-hollow", {7, 4}, {10, 6}}, {"arrow-ne", {5, 5}, {7, 7}},
      {"checkmark", {7, 7}, {10, 10}},   {"chevron-right", {6, 7}, {9, 10}},     {"chevron-up", {7, 6}, {10, 9}},
  };
  point saved = _resolution_provider.get_resolution();
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    tool::handle<stock_image> img = stock_image::by_name(tool::chars::from_cstr(s.name));
    // The same image object is measured at both resolutions, so its size has to follow the
    // provider at the time of the call.
    _resolution_provider.set_resolution(96, 96);
    EXPECT_EQ(img->pixel_size(), s.at_96);
    _resolution_provider.set_resolution(144, 144);
    EXPECT_EQ(img->pixel_size(), s.at_144);
  }
  _resolution_provider.set_resolution(saved.x, saved.y);
}

TEST(stock_image, glyph_shapes) {
  struct shape_case {
    const char* name;
    rectf destination;
    const char* figures;
    bool fill;
  };
  // Expected outlines in destination coordinates. For arrow-left-hollow the 5 by 9 box shrinks by
  // 0.5 on each side, so x runs from 0.5 to 4.5 and the tip sits at the middle height, 4.5. The
  // checkmark reaches y = -1, above its box, and the chevron covers 8 by 12 of its 10 by 14 box.
  const shape_case shapes[] = {
      // Filled glyphs take no stroke by default: e = 0.
      {"arrow-right", {0, 0, 4, 8}, "0,0 4,4 0,8 z", true},
      {"arrow-down", {10, 10, 18, 14}, "10,10 18,10 14,14 z", true},
      // Hollow glyphs are stroked 1 pixel wide and drawn inside by half of it.
      {"arrow-left-hollow", {0, 0, 5, 9}, "0.5,4.5 4.5,0.5 4.5,8.5 z", false},
      {"arrow-nw-hollow", {0, 0, 5, 5}, "0.5,0.5 4.5,0.5 0.5,4.5 z", false},
      {"checkmark", {0, 0, 7, 7}, "0,1 0,3 2,5 6,1 6,-1 2,3 z", true},
      {"chevron-right", {0, 0, 10, 14}, "2,0 8,6 2,12 0,10 4,6 0,2 z", true},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
    stock_image::by_name(tool::chars::from_cstr(s.name))->draw_f(gfx.ptr(), s.destination, rect(), 255);
    ASSERT_EQ(gfx->drawn.size(), 1u);
    EXPECT_EQ(figures_text(gfx->drawn[0].p.ptr()), s.figures);
    EXPECT_TRUE(static_cast<flattened_path*>(gfx->drawn[0].p.ptr())->is_even_odd());
    EXPECT_EQ(gfx->drawn[0].fill, s.fill);
    // The stroke flag is set for filled and hollow glyphs alike; the fill flag is what tells them
    // apart.
    EXPECT_TRUE(gfx->drawn[0].stroke);
  }
}

TEST(stock_image, ellipses_rectangles_and_no_state) {
  tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
  stock_image::by_name("circle")->draw_f(gfx.ptr(), {0, 0, 10, 10}, rect(), 255);
  stock_image::by_name("frame")->draw_f(gfx.ptr(), {0, 0, 10, 10}, rect(), 255);
  EXPECT_EQ(gfx->calls.back(), "rect");
  // Searched for in the whole list, because the frame drawn afterwards adds its own calls; 5 is
  // half of the 10 pixel box.
  EXPECT_NE(std::find(gfx->calls.begin(), gfx->calls.end(), "ellipse 5,5"), gfx->calls.end());

  tool::handle<path_capture_graphics> stateless(new path_capture_graphics());
  // When the graphics reports no state, drawing must stop before its first call.
  stateless->has_state = false;
  stock_image::by_name("arrow-up")->draw_f(stateless.ptr(), {0, 0, 10, 10}, rect(), 255);
  EXPECT_TRUE(stateless->calls.empty());
}

}  // namespace
