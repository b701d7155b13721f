/*
 * Draws vector images on a capturing surface and checks where they land, when their path is built
 * again and how stock icons are found. The surface applies its scale and translation to the bounds
 * of each drawn path, so the tests compare device rectangles and need no pixels. Reuse of a built
 * path is seen by comparing pointers. The stock icon tests share one list behind static functions,
 * so each sets up the list it needs before looking up names.
 */
#include "gool/path_image.h"

#include <gtest/gtest.h>

#include <string>

#include "gool/paint_hooks.h"
#include "tests/gool/path_capture_graphics.h"
#include "tests/gool/recording_application.h"

namespace {

using namespace gool;
using gool_test::path_capture_graphics;

tool::handle<path_image> make(const char* data) { return new path_image(tool::string(data)); }

TEST(path_image, size_dependent_paths_span_the_destination) {
  tool::handle<path_image> img = make("M 0 0 L 1* 0 L 1* 1* Z");
  EXPECT_EQ(img->pixel_size(), size(10, 10));
  EXPECT_TRUE(img->is_size_dependent());
  // The same image is drawn at 40 by 30 and then at 100 by 20 away from the origin, so the second
  // pass also shows that nothing sticks from the first size.
  for (rectf d : {rectf(0, 0, 40, 30), rectf(5, 5, 105, 25)}) {
    tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
    img->draw_f(gfx.ptr(), d, rect(), 255);
    ASSERT_EQ(gfx->drawn.size(), 1u);
    rectf b = gfx->drawn[0].device_bounds;
    EXPECT_FLOAT_EQ(b.left, d.left);
    EXPECT_FLOAT_EQ(b.top, d.top);
    EXPECT_FLOAT_EQ(b.right, d.right);
    EXPECT_FLOAT_EQ(b.bottom, d.bottom);
    // Depth 0 means that each save() during the draw had its restore().
    EXPECT_EQ(gfx->state_depth(), 0);
  }
}

TEST(path_image, fixed_paths_scale_into_the_destination_with_their_stroke) {
  tool::handle<path_image> img = make("M 0 0 L 10 0 L 10 20 Z");
  EXPECT_EQ(img->pixel_size(), size(10, 20));
  EXPECT_FALSE(img->is_size_dependent());
  tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
  const rectf d(5, 5, 45, 85);
  img->draw_f(gfx.ptr(), d, rect(), 255);
  ASSERT_EQ(gfx->drawn.size(), 1u);
  // The stroke (1 pixel unstyled) lies inside: the bounds grown by half the
  // stroke, in device units, are the destination.
  const auto& drawn = gfx->drawn[0];
  // The stroke is scaled with the path on each axis. Across, 10 + 1 units fill 40 pixels, a scale
  // of about 3.64; down, 20 + 1 units fill 80, about 3.81.
  float half_x = gfx->stroke_width / 2 * drawn.scale_x, half_y = gfx->stroke_width / 2 * drawn.scale_y;
  EXPECT_FLOAT_EQ(gfx->stroke_width, 1);
  EXPECT_NEAR(drawn.device_bounds.left - half_x, d.left, 1e-4);
  EXPECT_NEAR(drawn.device_bounds.right + half_x, d.right, 1e-4);
  EXPECT_NEAR(drawn.device_bounds.top - half_y, d.top, 1e-4);
  EXPECT_NEAR(drawn.device_bounds.bottom + half_y, d.bottom, 1e-4);
}

// The first surface returns null from state() and the second gets a rectangle of zero width.
// Neither draw may reach draw_path(), and the second must leave the state stack balanced.
TEST(path_image, nothing_is_drawn_without_state_or_area) {
  tool::handle<path_image> img = make("M 0 0 L 10 0 L 10 20 Z");
  tool::handle<path_capture_graphics> stateless(new path_capture_graphics());
  stateless->has_state = false;
  img->draw_f(stateless.ptr(), {0, 0, 10, 10}, rect(), 255);
  EXPECT_TRUE(stateless->drawn.empty());
  tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
  img->draw_f(gfx.ptr(), {0, 0, 0, 10}, rect(), 255);
  EXPECT_TRUE(gfx->drawn.empty());
  EXPECT_EQ(gfx->state_depth(), 0);
}

TEST(path_image, builds_again_only_for_a_new_box_of_a_size_dependent_path) {
  tool::handle<path_image> sized = make("M0 0 L1* 1*");
  tool::handle<path> a = sized->build(nullptr, 30, 20, 0, 0);
  // Equal pointers mean that the built path was reused. The handles a, b and c keep the older
  // paths alive, so a new path cannot get the same address and make the inequality checks below
  // misleading.
  EXPECT_EQ(a.ptr(), sized->build(nullptr, 30, 20, 0, 0).ptr());
  tool::handle<path> b = sized->build(nullptr, 40, 20, 0, 0);
  EXPECT_NE(a.ptr(), b.ptr());
  EXPECT_EQ(b->bounds().right, 40);
  // The box is still 40 by 20, but a changed origin alone also asks for a new path.
  EXPECT_NE(b.ptr(), sized->build(nullptr, 40, 20, 1, 0).ptr());

  tool::handle<path_image> fixed = make("M0 0 L5 5");
  tool::handle<path> c = fixed->build(nullptr, 30, 20, 0, 0);
  // A path without size-dependent parts ignores the box, so going from 30 by 20 to 99 by 99 keeps
  // it.
  EXPECT_EQ(c.ptr(), fixed->build(nullptr, 99, 99, 0, 0).ptr());
  fixed->drop_caches();
  EXPECT_NE(c.ptr(), fixed->build(nullptr, 30, 20, 0, 0).ptr());

  // A path of another application is built again by that application.
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  tool::handle<path> d = fixed->build(app.ptr(), 30, 20, 0, 0);
  // A single entry shows that the application's create_path() ran once, although a path built
  // without an application was already there.
  EXPECT_EQ(app->calls, std::vector<std::string>{"path"});
  EXPECT_EQ(d.ptr(), fixed->build(app.ptr(), 30, 20, 0, 0).ptr());
}

TEST(path_image, tiles_cover_the_destination) {
  tool::handle<path_image> img = make("M 0 0 L 10 0 L 10 20 Z");
  tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
  img->draw_tiled(gfx.ptr(), rect(0, 0, 25, 25), rect(), point(0, 0));
  EXPECT_EQ(gfx->drawn.size(), 6u);  // columns 0, 10, 20; rows 0, 20
  // The clip has to come before the first tile, because tiles overhang: the column at 20 reaches x
  // = 30 and the row at 20 reaches y = 40.
  EXPECT_EQ(gfx->calls.front(), "clip 0,0,25,25");
  // A cell size from the source rectangle.
  tool::handle<path_capture_graphics> cells(new path_capture_graphics());
  img->draw_tiled(cells.ptr(), rect(0, 0, 25, 25), rect(0, 0, 5, 5), point(0, 0));
  // Cells of 5 by 5 give five columns and five rows over 25 by 25.
  EXPECT_EQ(cells->drawn.size(), 25u);
}

TEST(stock_path_image, icons_from_the_list) {
  // Each line is name, view box and path data, parted by colons. Lines with a bad box or without
  // fields are skipped and do not end the load, as the "offset" line after them is still found.
  // Lines may end in \n or \r\n.
  stock_path_image::load_icon_list(
      "wide:0 0 48 24:M0 0L48 24\n"
      "bad-numbers:0 0 x:M0 0\n"
      "no-path-field\n"
      "wide:0 0 1 1:M0 0\r\n"
      "offset:10 20 10 10:M10 20 L20 30\r\n");
  EXPECT_FALSE(stock_path_image::by_name("missing"));
  EXPECT_FALSE(stock_path_image::by_name("bad-numbers"));
  // Names must match whole; "wid" is only the beginning of "wide".
  EXPECT_FALSE(stock_path_image::by_name("wid"));
  tool::handle<stock_path_image> wide = stock_path_image::by_name("wide");
  ASSERT_TRUE(wide);
  EXPECT_NE(wide.ptr(), stock_path_image::by_name("wide").ptr());  // a new image per request
  EXPECT_EQ(wide->view_box().right, 48);  // the first line of a name wins
  EXPECT_EQ(wide->pixel_size(), size(24, 24));
  // The name is built from a start and a size, so it needs no terminating zero.
  EXPECT_EQ(std::string(wide->class_name().start, size_t(wide->class_name().size())), "stock_icon");

  tool::handle<path_capture_graphics> gfx(new path_capture_graphics());
  wide->draw_f(gfx.ptr(), {0, 0, 100, 100}, rect(), 255);
  ASSERT_EQ(gfx->drawn.size(), 1u);
  // Uniform scale 100 / 48, centred vertically.
  rectf b = gfx->drawn[0].device_bounds;
  EXPECT_NEAR(b.left, 0, 1e-4);
  EXPECT_NEAR(b.right, 100, 1e-4);
  // The 24 units of height become 50 pixels, and the 50 left over are split into 25 above and 25
  // below.
  EXPECT_NEAR(b.top, 25, 1e-3);
  EXPECT_NEAR(b.bottom, 75, 1e-3);

  tool::handle<stock_path_image> offset = stock_path_image::by_name("offset");
  ASSERT_TRUE(offset);
  tool::handle<path_capture_graphics> gfx2(new path_capture_graphics());
  offset->draw_f(gfx2.ptr(), {0, 0, 30, 30}, rect(), 255);
  ASSERT_EQ(gfx2->drawn.size(), 1u);
  // The view box starts at 10,20, so that corner is moved to 0,0 before scaling by 3; the path's
  // bottom is (30 - 20) * 3 = 30.
  EXPECT_NEAR(gfx2->drawn[0].device_bounds.left, 0, 1e-4);
  EXPECT_NEAR(gfx2->drawn[0].device_bounds.bottom, 30, 1e-4);
}

TEST(stock_path_image, reads_the_engine_archive_once) {
  // The reader below captures nothing, so it can only count in a static variable.
  static int reads = 0;
  set_engine_resource_reader([](tool::wchars name) {
    ++reads;
    // Static, so the bytes stay valid after the reader returns; the size passed on leaves out the
    // terminating zero.
    static const char list[] = "dot:0 0 2 2:M0 0L2 2\n";
    return tool::wchars(u"microns-icons.txt") == name
               ? tool::bytes(reinterpret_cast<const uint8_t*>(list), int32_t(sizeof list - 1))
               : tool::bytes();
  });
  // A list that is already loaded would keep the reader from being asked.
  stock_path_image::forget_icon_list();
  EXPECT_TRUE(stock_path_image::by_name("dot"));
  EXPECT_FALSE(stock_path_image::by_name("wide"));
  // One read serves both lookups, the hit and the miss.
  EXPECT_EQ(reads, 1);
  // Removing the reader and the list keeps this test's icon out of later lookups, as the last
  // check shows.
  set_engine_resource_reader(nullptr);
  stock_path_image::forget_icon_list();
  EXPECT_FALSE(stock_path_image::by_name("dot"));
}

}  // namespace
