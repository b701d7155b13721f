// The graphics sub-table: shapes, gradients, text layouts, image painting,
// wrapped values and element snapshots.
#include <cmath>
#include <cstring>
#include <string>

#include "gool/bitmap.h"
#include "tests/api/api_fixture.h"
#include "tests/d2d/test_fonts.h"

namespace api_test {
namespace {

using engine_api_graphics = window_test;

// A free function rather than a local pointer, so that painters written as lambdas without
// captures can still reach the table.
const vorlix_graphics_api* gx() { return engine()->graphics_api(); }

// The pixel at (x, y) as straight 0xAARRGGBB.
uint32_t pixel(vorlix_image img, int x, int y) {
  // The handle is first taken as a gool::image and then narrowed to a bitmap, so this helper is
  // only for images backed by one.
  auto* b = static_cast<gool::bitmap*>(reinterpret_cast<gool::image*>(img));
  gool::argb c = b->pixels().row(y)[x];
  // Pixels are stored with the colour already multiplied by alpha. Undoing that lets a half
  // transparent green compare as full green with a lower alpha.
  return c.unpremultiplied().word();
}

// Paints through a host painter given as a lambda without captures.
template <typename F>
int32_t paint(vorlix_image img, F painter, void* param = nullptr) {
  // The painter becomes a plain function pointer here, which is why it can't capture. Whatever it
  // needs from the test goes through param.
  return gx()->image_paint(img, painter, param);
}

TEST_F(engine_api_graphics, shapes_and_gradients_land_on_the_bitmap) {
  vorlix_image img = nullptr;
  ASSERT_EQ(gx()->image_create(&img, 40, 20, 1), 0);
  ASSERT_EQ(paint(img, [](void*, vorlix_graphics g, uint32_t w, uint32_t h) {
              EXPECT_EQ(w, 40u);
              EXPECT_EQ(h, 20u);
              // Left half: a rounded rectangle in opaque red; its corner stays clear.
              const float radii[8] = {8, 8, 8, 8, 8, 8, 8, 8};
              gx()->graphics_fill_color(g, gx()->make_rgba(255, 0, 0, 255));
              // A line colour with zero alpha keeps an outline from adding ink along the edges
              // that are sampled below.
              gx()->graphics_line_color(g, gx()->make_rgba(255, 0, 0, 0));
              EXPECT_EQ(gx()->graphics_rounded_rectangle(g, 0, 0, 20, 20, radii), 0);
              // Right half: a horizontal gradient from green to blue.
              const vorlix_color_stop stops[2] = {{gx()->make_rgba(0, 255, 0, 255), 0}, {gx()->make_rgba(0, 0, 255, 255), 1}};
              // The gradient replaces the red fill for the shapes drawn after it. It runs from x =
              // 20 to x = 40, matching the rectangle.
              EXPECT_EQ(gx()->graphics_fill_linear_gradient(g, 20, 0, 40, 0, stops, 2), 0);
              EXPECT_EQ(gx()->graphics_rectangle(g, 20, 0, 40, 20), 0);
              // A clip left pushed is popped by image_paint.
              EXPECT_EQ(gx()->graphics_push_clip_box(g, 0, 0, 5, 5, 1), 0);
            }),
            0);
  EXPECT_EQ(pixel(img, 10, 10), 0xFFFF0000u);
  // The corner's centre of curvature is (8, 8) and this pixel's centre is about 10.6 away from it,
  // beyond the radius of 8, so it stays clear.
  EXPECT_EQ(pixel(img, 0, 0) >> 24, 0u);
  // Sampled just inside the ends of the gradient: the middle of pixel 21 is 7.5 percent of the way
  // along and that of pixel 38 is 92.5 percent, so about 236 of 255 is expected in green and then
  // in blue.
  const uint32_t left = pixel(img, 21, 10), right = pixel(img, 38, 10);
  EXPECT_GT((left >> 8) & 0xFF, 200u);  // mostly green
  EXPECT_GT(right & 0xFF, 200u);        // mostly blue
  EXPECT_EQ(gx()->image_release(img), 0);

  // A star, a radial stroke, bad stops and counts.
  ASSERT_EQ(gx()->image_create(&img, 30, 30, 1), 0);
  ASSERT_EQ(paint(img, [](void*, vorlix_graphics g, uint32_t, uint32_t) {
              gx()->graphics_fill_color(g, gx()->make_rgba(0, 0, 0, 255));
              // The last argument is the number of rays, and the next line shows that zero rays
              // are refused.
              EXPECT_EQ(gx()->graphics_star(g, 15, 15, 14, 5, 0, 5), 0);
              EXPECT_EQ(gx()->graphics_star(g, 15, 15, 14, 5, 0, 0), 1);
              // Missing stops and a count of zero are both refused with 1, while a single stop is
              // enough.
              EXPECT_EQ(gx()->graphics_line_radial_gradient(g, 15, 15, 10, 10, nullptr, 2), 1);
              const vorlix_color_stop one[1] = {{0xFFFFFFFFu, 0.5f}};
              EXPECT_EQ(gx()->graphics_line_radial_gradient(g, 15, 15, 10, 10, one, 0), 1);
              EXPECT_EQ(gx()->graphics_line_radial_gradient(g, 15, 15, 10, 10, one, 1), 0);
              EXPECT_EQ(gx()->graphics_rounded_rectangle(g, 0, 0, 1, 1, nullptr), 1);
            }),
            0);
  EXPECT_EQ(pixel(img, 15, 15), 0xFF000000u);  // the star's centre
  // This pixel is about 19 from the centre, beyond the star's outer radius of 14.
  EXPECT_EQ(pixel(img, 1, 1) >> 24, 0u);       // outside it
  EXPECT_EQ(gx()->image_paint(img, nullptr, nullptr), 1);
  EXPECT_EQ(gx()->image_release(img), 0);
}

TEST_F(engine_api_graphics, wrapped_values_unwrap_by_kind) {
  vorlix_image img = nullptr;
  vorlix_path path = nullptr;
  ASSERT_EQ(gx()->image_create(&img, 2, 2, 1), 0);
  ASSERT_EQ(gx()->path_create(&path), 0);
  vorlix_value v;
  // The value must be initialised before the first wrap, because wrapping replaces whatever the
  // value held.
  ASSERT_EQ(engine()->value_init(&v), 0);
  ASSERT_EQ(gx()->value_wrap_image(img, &v), 0);
  vorlix_image back = nullptr;
  // The two handles start as non-null markers, so the test can see them being cleared. Asking for
  // the wrong kind isn't an error: the call answers 0 and gives back null.
  vorlix_path not_path = reinterpret_cast<vorlix_path>(1);
  vorlix_text not_text = reinterpret_cast<vorlix_text>(1);
  EXPECT_EQ(gx()->value_unwrap_image(&v, &back), 0);
  EXPECT_EQ(back, img);
  EXPECT_EQ(gx()->value_unwrap_path(&v, &not_path), 0);
  EXPECT_EQ(not_path, nullptr);
  EXPECT_EQ(gx()->value_unwrap_text(&v, &not_text), 0);
  EXPECT_EQ(not_text, nullptr);
  EXPECT_EQ(gx()->value_unwrap_image(&v, nullptr), 1);
  ASSERT_EQ(gx()->value_wrap_path(path, &v), 0);  // the value drops the image and holds the path
  vorlix_path path_back = nullptr;
  EXPECT_EQ(gx()->value_unwrap_path(&v, &path_back), 0);
  EXPECT_EQ(path_back, path);
  EXPECT_EQ(gx()->value_wrap_graphics(nullptr, &v), 1);
  EXPECT_EQ(engine()->value_clear(&v), 0);
  // Wrapping doesn't take over the test's own references, so both objects are still released here
  // after the value has been cleared.
  EXPECT_EQ(gx()->image_release(img), 0);
  EXPECT_EQ(gx()->path_release(path), 0);
}

TEST_F(engine_api_graphics, text_layouts_measure_wrap_and_draw) {
  // The test fonts are chosen before the page is built, so that its text is laid out with them.
  d2d_test::use_test_fonts();
  vorlix_element root = page_root(
      "<html><body style='margin:0; font: 16px sans-serif'><div id=t style='color:rgb(0,0,255)'>x</div></body></html>");
  vorlix_element t = select_first(root, "#t");
  ASSERT_NE(t, nullptr);
  const std::u16string words = u"one two three four";
  vorlix_text text = nullptr;
  ASSERT_EQ(gx()->text_create_for_element(&text, words.data(), uint32_t(words.size()), t, nullptr), 0);
  float min_width = 0, max_width = 0, height = 0, ascent = 0, descent = 0;
  uint32_t lines = 0;
  // No box has been set yet, so the four words stay on one line, and for a single line the ascent
  // and descent add up to the height.
  ASSERT_EQ(gx()->text_get_metrics(text, &min_width, &max_width, &height, &ascent, &descent, &lines), 0);
  EXPECT_EQ(lines, 1u);
  EXPECT_GT(max_width, min_width);
  EXPECT_GT(ascent, 0);
  EXPECT_FLOAT_EQ(ascent + descent, height);

  // Drawn centred on the bitmap (keypad 5), in the element's colour.
  vorlix_image img = nullptr;
  ASSERT_EQ(gx()->image_create(&img, 200, 100, 1), 0);
  ASSERT_EQ(paint(img, [](void* p, vorlix_graphics g, uint32_t w, uint32_t h) {
              EXPECT_EQ(gx()->graphics_draw_text(g, *static_cast<vorlix_text*>(p), float(w) / 2, float(h) / 2, 5), 0);
              // Positions follow the keypad digits, so 10 is outside the range and is refused.
              EXPECT_EQ(gx()->graphics_draw_text(g, *static_cast<vorlix_text*>(p), 0, 0, 10), 1);
            }, &text),
            0);
  // The bounds start the wrong way round, so the first inked pixel sets both.
  int inked = 0, top = 100, bottom = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (pixel(img, x, y) >> 24) {
        ++inked;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        EXPECT_EQ(pixel(img, x, y) & 0xFFFF00u, 0u) << "only blue ink";
      }
  // This check also guards the next one: on a blank bitmap top and bottom would stay at 100 and 0,
  // whose middle is 50, and the centring check would pass.
  EXPECT_GT(inked, 50);
  // The ink of the letters isn't centred exactly within the line's height, hence the tolerance.
  EXPECT_LT(std::abs((top + bottom) / 2 - 50), 12) << "centred vertically";
  EXPECT_EQ(gx()->image_release(img), 0);
  // Laid out in a narrow box it wraps.
  ASSERT_EQ(gx()->text_set_box(text, min_width, 200), 0);
  // Outputs that aren't wanted may be null, so only the line count is asked for.
  ASSERT_EQ(gx()->text_get_metrics(text, nullptr, nullptr, nullptr, nullptr, nullptr, &lines), 0);
  EXPECT_GT(lines, 1u);
  EXPECT_EQ(gx()->text_release(text), 0);

  // A style of its own; bad arguments.
  const std::u16string style = u"font-size: 40px";
  ASSERT_EQ(gx()->text_create_with_style(&text, words.data(), uint32_t(words.size()), t, style.data(), uint32_t(style.size())), 0);
  float big_height = 0;
  ASSERT_EQ(gx()->text_get_metrics(text, nullptr, nullptr, &big_height, nullptr, nullptr, nullptr), 0);
  // The layout's own style wins over the element's 16px: 40 / 16 = 2.5, which leaves some slack
  // over the factor of 2.
  EXPECT_GT(big_height, height * 2);
  EXPECT_EQ(gx()->text_release(text), 0);
  EXPECT_EQ(gx()->text_create_with_style(&text, words.data(), 3, t, nullptr, 0), 1);
  EXPECT_EQ(gx()->text_create_for_element(&text, words.data(), 3, nullptr, nullptr), 1);
  vorlix_element loose = nullptr;
  ASSERT_EQ(engine()->element_create("div", nullptr, &loose), VORLIX_OK);
  EXPECT_EQ(gx()->text_create_for_element(&text, words.data(), 3, loose, nullptr), 1);  // in no view
  EXPECT_EQ(engine()->element_unuse(loose), VORLIX_OK);
  EXPECT_EQ(gx()->text_get_metrics(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(engine_api_graphics, images_draw_and_elements_snapshot) {
  vorlix_element root = page_root(
      "<html><body style='margin:0'><div id=g style='margin:3px; width:30px; height:20px; background:rgb(0,255,0);"
      " border-left:4px solid rgb(255,0,0)'></div><div id=e style='height:0'></div></body></html>");
  vorlix_element g = select_first(root, "#g");
  ASSERT_NE(g, nullptr);
  vorlix_image shot = nullptr;
  ASSERT_EQ(gx()->image_from_element(&shot, g), 0);
  uint32_t w = 0, h = 0;
  int32_t alpha = 0;
  ASSERT_EQ(gx()->image_get_info(shot, &w, &h, &alpha), 0);
  // The snapshot is the border box, 4 of border plus 30 of content, and the 3px margin is left
  // out. Columns 0 to 3 are therefore red and columns 4 to 33 green.
  EXPECT_EQ(w, 34u);  // the border box
  EXPECT_EQ(h, 20u);
  EXPECT_EQ(pixel(shot, 1, 10), 0xFFFF0000u);   // the border
  EXPECT_EQ(pixel(shot, 20, 10), 0xFF00FF00u);  // the background
  // The refused call is given the handle of the first snapshot, which is still drawn and released
  // further down, so a failure must leave it untouched.
  EXPECT_EQ(gx()->image_from_element(&shot, select_first(root, "#e")), 2) << "an empty box";
  EXPECT_EQ(gx()->image_from_element(nullptr, g), 1);

  // The snapshot drawn scaled into part of another bitmap, half transparent.
  vorlix_image canvas = nullptr;
  ASSERT_EQ(gx()->image_create(&canvas, 20, 20, 1), 0);
  ASSERT_EQ(paint(canvas, [](void* p, vorlix_graphics g, uint32_t, uint32_t) {
              float w = 10, h = 10, opacity = 0.5f;
              // The source starts at column 10, past the red border, and takes 20 by 20 pixels.
              // They are scaled to 10 by 10 at (5, 5), so the canvas is covered from 5 up to 15
              // both ways.
              uint32_t sx = 10, sy = 0, sw = 20, sh = 20;  // the green part only
              EXPECT_EQ(gx()->graphics_draw_image(g, *static_cast<vorlix_image*>(p), 5, 5, &w, &h, &sx, &sy, &sw, &sh, &opacity), 0);
              EXPECT_EQ(gx()->graphics_draw_image(g, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
            }, &shot),
            0);
  const uint32_t inside = pixel(canvas, 10, 10);
  // Half of 255 is 127.5, and the tolerance allows for rounding. The colour itself must still read
  // as full green once alpha is divided out.
  EXPECT_NEAR(int(inside >> 24), 128, 3);
  EXPECT_EQ(inside & 0x00FFFFFFu, 0x0000FF00u);
  // Both points lie outside the covered square, one before 5 and one after 15, so scaling must not
  // spill over.
  EXPECT_EQ(pixel(canvas, 2, 2) >> 24, 0u);
  EXPECT_EQ(pixel(canvas, 17, 17) >> 24, 0u);
  EXPECT_EQ(gx()->image_release(canvas), 0);
  EXPECT_EQ(gx()->image_release(shot), 0);
}

}  // namespace
}  // namespace api_test
