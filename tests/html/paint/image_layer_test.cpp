// Placement and size of background images, read from the drawing calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gool/bitmap.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/paint/box_painters.h"
#include "html/paint/painting.h"
#include "html/view/test_view.h"
#include "tests/html/paint/paint_dump_graphics.h"

namespace {

// A length left as {} in the case tables stays unset; only those built here or by keyword() carry
// a value.
html::length_spec px(int32_t n) {
  html::length_spec l;
  l.set_number(html::LU_PX, n);
  return l;
}

html::length_spec keyword(int32_t code) { return html::length_spec(html::LU_KEYWORD, code); }

// A 300 × 300 test view with painting installed.
tool::handle<html::test_view> painting_view() {
  html::install_painting();
  tool::handle<html::test_view> view = html::test_view::create();
  view->client_width = 300;
  view->client_height = 300;
  return view;
}

// The first bitmap drawing call, empty without one.
std::string first_bitmap(const paint_test::dump_graphics& g) {
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  for (const std::string& call : g.calls)
    if (call.rfind("bitmap", 0) == 0) return call;
  // No expected string is empty, so a layer that draws no bitmap fails its comparison.
  return std::string();
}

struct layer_case {
  const char* name;
  int32_t image_width, image_height;
  int32_t repeat;
  // Copied onto the layer as they are; right is the inset from the area's right edge.
  html::length_spec width, height, right;
  const char* first_draw;
};

// The area is 100 × 100. Cover takes the larger scale of a 200 × 100 image, max(0.5, 1) = 1, so it
// keeps its size and runs past the right edge; contain takes the smaller, 0.5, giving 100 × 50. A
// right inset of 10 puts the right edge of a 20 px image at 90 and its left edge at 70.
TEST(image_layer, size_position_and_repeat) {
  const layer_case cases[] = {
      {"cover fits the height", 200, 100, 0, keyword(html::LK_COVER), {}, {}, "bitmap 0,0,200,100 from 0,0,200,100 @255"},
      {"contain fits the width", 200, 100, 0, keyword(html::LK_CONTAIN), {}, {}, "bitmap 0,0,100,50 from 0,0,200,100 @255"},
      {"right inset", 20, 20, 0, {}, {}, px(10), "bitmap 70,0,90,20 from 0,0,20,20 @255"},
      {"stretch with keep-ratio leaves the last row and column", 50, 50, 0x8004, {}, {}, {},
       "bitmap 0,0,99,99 from 0,0,50,50 @255"},
      {"stretch fills the area", 50, 25, 4, {}, {}, {}, "bitmap 0,0,100,100 from 0,0,50,25 @255"},
      {"repeat tiles at the given size", 40, 40, 1, px(20), px(20), {}, "bitmap 0,0,20,20 from 0,0,40,40 @255"},
      {"repeat-x tiles at the bitmap's size", 40, 40, 2, px(20), px(20), {}, "bitmap 0,0,40,40 from 0,0,40,40 @255"},
  };
  tool::handle<html::test_view> view = painting_view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh style for each case keeps the sizes and insets of one case out of the next.
    tool::handle<html::style> s = html::style::make_private();
    html::image_layer& layer = s->box.background;
    // The record is filled in by hand with a bitmap of the wanted size, so no image has to be
    // loaded.
    tool::handle<html::image_rec> rec(new html::image_rec());
    rec->image = new gool::bitmap(c.image_width, c.image_height, true);
    layer.image.record = rec;
    layer.repeat = c.repeat;
    layer.width = c.width;
    layer.height = c.height;
    layer.position_right = c.right;
    tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
    // These backgrounds are placed from the given rectangle alone, so no element is passed.
    html::draw_image_layer(view.ptr(), g.ptr(), *s, layer, gool::rect(0, 0, 100, 100), false, nullptr);
    // Tiling may add further bitmap lines; the first one already shows the tile's origin and size.
    EXPECT_EQ(first_bitmap(*g), c.first_draw);
  }
}

// Uses the keep-ratio stretch value, because a 0 × 0 image has no ratio to keep.
TEST(image_layer, an_image_without_size_draws_nothing) {
  html::install_painting();
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::style> s = html::style::make_private();
  tool::handle<html::image_rec> rec(new html::image_rec());
  rec->image = new gool::bitmap(0, 0, true);
  s->box.background.image.record = rec;
  s->box.background.repeat = 0x8004;
  tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
  html::draw_image_layer(view.ptr(), g.ptr(), *s, s->box.background, gool::rect(0, 0, 100, 100), false, nullptr);
  // The whole log must be empty: a stray clip or save line would fail this too, not just a bitmap.
  EXPECT_TRUE(g->calls.empty());
}

// A foreground image is the element's icon: where it was painted is kept in
// its layout record, in content coordinates, whatever the box was moved by.
TEST(image_layer, a_foreground_image_keeps_its_area) {
  // Expected areas are in content coordinates. With the box's right edge at 142 and an inset of
  // 12, the 20 px icon spans 110 to 130; less the origin's 40 that is 70 to 90. Its top, 28 - 30,
  // is -2. Stretching keeps the left edge at 70 and runs on to 142 - 40 = 102 and 82 - 30 = 52.
  struct icon_case {
    const char* name;
    int32_t repeat;
    int32_t attachment;
    gool::rect expected;
  };
  // The border box reaches 2 px out of the content box; the graphics puts
  // the content origin at (40, 30).
  const icon_case cases[] = {
      {"no-repeat at the right inset", 0, html::style_unset, gool::rect(70, -2, 90, 18)},
      {"stretch from the inset to the far edges", 4, html::style_unset, gool::rect(70, -2, 102, 52)},
      {"fixed attachment keeps nothing", 0, 1, gool::rect()},
  };
  tool::handle<html::test_view> view = painting_view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> el = html::element::create(html::tag_id("div", 3));
    tool::handle<html::layout_data> ld(new html::layout_data());
    ld->content_width = 100;
    ld->content_height = 50;
    // With 2 px on each side the 100 × 50 content gives a 104 × 54 border box, the size of box
    // below; the two must be changed together.
    for (int16_t& side : ld->border) side = 2;
    // The test keeps its own handle to the record, so it can read what painting wrote there.
    el->set_layout_record(ld.ptr());
    tool::handle<html::style> s = html::style::make_private();
    html::image_layer& layer = s->box.foreground;
    tool::handle<html::image_rec> rec(new html::image_rec());
    rec->image = new gool::bitmap(20, 20, true);
    layer.image.record = rec;
    layer.repeat = c.repeat;
    layer.attachment = c.attachment;
    layer.position_right = px(12);
    tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
    const gool::rect box(38, 28, 142, 82);  // the border box moved by (40, 30)
    // The true flag marks the layer as foreground, and the element supplies the record that
    // receives the area.
    html::draw_image_layer(view.ptr(), g.ptr(), *s, layer, box, true, el.ptr());
    EXPECT_EQ(ld->marker_area, c.expected);
    // A background image is no icon.
    ld->marker_area = gool::rect();
    html::draw_image_layer(view.ptr(), g.ptr(), *s, layer, box, false, el.ptr());
    // The area was cleared before this second draw, so anything found here would have been written
    // by the background call.
    EXPECT_TRUE(ld->marker_area.is_empty());
  }
}

// A local image lies on the scrolled content: its area is the scroll
// extent, moved up by the scroll position. The image-use flags go up.
TEST(image_layer, local_attachment_moves_with_the_content) {
  // Scroll attachment sets the image at the bottom of the border box: 82 - 20 = 62. Local
  // attachment uses the 200 px extent instead: the content origin at y 30 less the shift of 30
  // puts it at 0 to 200, so the image lies at 180 to 200, and its x starts at the content edge,
  // 40, rather than the border edge, 38.
  tool::handle<html::test_view> view = painting_view();
  tool::handle<html::element> el = html::element::create(html::tag_id("div", 3));
  tool::handle<html::layout_data> ld(new html::layout_data());
  ld->content_width = 100;
  ld->content_height = 50;
  for (int16_t& side : ld->border) side = 2;
  ld->scroll.exists = true;
  // Taller than the 50 px content box, so the two attachments give different bottoms.
  ld->scroll.extent = gool::rect(0, 0, 100, 200);
  ld->content_shift_y = 30;
  el->set_layout_record(ld.ptr());
  tool::handle<html::style> s = html::style::make_private();
  html::image_layer& layer = s->box.background;
  tool::handle<html::image_rec> rec(new html::image_rec());
  rec->image = new gool::bitmap(20, 20, true);
  layer.image.record = rec;
  layer.repeat = 0;
  layer.position_bottom = px(0);
  const gool::rect box(38, 28, 142, 82);  // the border box moved by (40, 30)
  struct attachment_case {
    const char* name;
    int32_t attachment;
    const char* first_draw;
  };
  const attachment_case cases[] = {
      {"scroll: at the bottom of the box", html::style_unset, "bitmap 38,62,58,82 from 0,0,20,20 @255"},
      {"local: at the bottom of the content, scrolled up by 30", 2, "bitmap 40,180,60,200 from 0,0,20,20 @255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the attachment changes between the cases; the layer, record and element are shared.
    layer.attachment = c.attachment;
    tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
    html::draw_image_layer(view.ptr(), g.ptr(), *s, layer, box, false, el.ptr());
    EXPECT_EQ(first_bitmap(*g), c.first_draw);
    // Drawn past the box, the local image is clipped to it.
    if (c.attachment == 2) {
      EXPECT_NE(std::find(g->calls.begin(), g->calls.end(), "clip 38,28,142,82"), g->calls.end());
    }
    // The graphics is new for each case, so the flag can only come from this draw.
    EXPECT_EQ(html::paint_state_of(g.ptr()).image_used[0], 1);
  }
}

// The style's mapping groups of the two image layers: 3 mirrors, 4
// transposes; the position groups leave the image alone.
TEST(image_layer, mapping_mirrors_or_transposes_the_layer_image) {
  // The groups used here start at bit 12 for the background image, 15 for the foreground position
  // and 18 for the foreground image. A value in one group must not affect a layer that reads
  // another.
  struct mapping_case {
    const char* name;
    uint32_t mapping;
    bool foreground;
    gool::size size;
    uint32_t first_pixel;
  };
  // Words hold alpha in the top byte, then red, green and blue.
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  // Mirroring the red-blue row brings blue to the front and keeps 2 × 1. Transposing leaves the
  // first pixel red, so there only the size, 1 × 2, shows that it happened.
  const mapping_case cases[] = {
      {"unmapped", 0, false, {2, 1}, red},
      {"background mirrored", 3u << 12, false, {2, 1}, blue},
      {"background transposed", 4u << 12, false, {1, 2}, red},
      {"foreground mirrored", 3u << 18, true, {2, 1}, blue},
      {"foreground position only", 3u << 15, true, {2, 1}, red},
      {"background group asked of the foreground", 3u << 12, true, {2, 1}, red},
  };
  // One source bitmap serves all the cases, so mapping has to leave it unchanged: mirrored in
  // place, it would be turned back to red first by the second mirroring case.
  tool::handle<gool::bitmap> b(new gool::bitmap(2, 1, true));
  b->row(0)[0] = gool::argb(255, 0, 0);
  b->row(0)[1] = gool::argb(0, 0, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::style> s = html::style::make_private();
    s->character.mapping = c.mapping;
    tool::handle<gool::image> shown = html::mapped_layer_image(*s, b.ptr(), c.foreground);
    ASSERT_TRUE(shown && shown->is_bitmap());
    auto& pixels = static_cast<gool::bitmap&>(*shown);
    EXPECT_EQ(pixels.pixel_size(), c.size);
    // Asked for before row() is read, since a mapped image need not have its pixels at hand yet.
    ASSERT_TRUE(pixels.ensure_pixels_for_reading());
    EXPECT_EQ(pixels.row(0)[0].word(), c.first_pixel);
  }
  // No image in gives an empty handle back.
  EXPECT_FALSE(html::mapped_layer_image(*html::style::make_private(), nullptr, false));
}

}  // namespace
