/*
 * Checks how draw_cached renders an element's content into a bitmap once and then draws that
 * bitmap on later calls. The fakes stand in for the view, the application and the surfaces, and
 * log what reaches them as text. A draw goes from the view's content box to a new bitmap, through
 * an offscreen surface on which the view draws, and ends as an image on the screen surface. A
 * changed box size renders again, an empty box draws nothing, and without an offscreen surface the
 * content goes straight to the screen.
 */
#include "html/css/cached_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "tests/gool/recording_application.h"
#include "tests/gool/recording_graphics.h"

namespace {

using tool::handle;

// A surface that also records the images drawn into it.
class target_graphics : public gool_test::recording_graphics {
 public:
  void draw_image_in(gool::image*, const gool::rect& r, uint8_t opacity) override {
    log("image " + r2s(r) + " " + std::to_string(opacity));
  }
  void clear_rect(const gool::rect& r) override { log("clear " + r2s(r)); }
};

class fake_application : public gool_test::recording_application {
 public:
  // Counts bitmaps requested, including one that is thrown away because no surface could be made
  // for it.
  int bitmaps = 0;
  bool graphics_fail = false;
  // Holds a reference to the newest offscreen surface, so its log can still be read after
  // draw_cached has let go of it.
  handle<target_graphics> last;
  handle<gool::bitmap> create_bitmap(int32_t w, int32_t h) override {
    ++bitmaps;
    return handle<gool::bitmap>(new gool::bitmap(w, h, true, false));
  }
  handle<gool::graphics> create_graphics_for(gool::image*, gool::argb) override {
    // Fails after the bitmap has been created, which is the half-finished state the second test
    // needs. It leaves last as it was.
    if (graphics_fail) return nullptr;
    last = new target_graphics();
    return last.ptr();
  }
};

struct fake_view : html::cached_drawing_view {
  handle<fake_application> app{new fake_application()};
  // Left, top, right and bottom, not a size: this box is 40 wide and 20 high.
  gool::rect box{10, 20, 50, 40};
  gool::graphics* current = nullptr;
  std::vector<std::string> calls;
  gool::application* graphics_application() override { return app.ptr(); }
  gool::graphics* current_graphics() override { return current; }
  void set_current_graphics(gool::graphics* g) override { current = g; }
  gool::rect content_box(html::element*) override { return box; }
  void draw_content(html::element*, gool::graphics* g, gool::point at) override {
    // Logs which surface was passed, the origin, and whether that surface was also the view's
    // current graphics during the call.
    calls.push_back(std::string(g == app->last.ptr() ? "offscreen" : "direct") + " " + std::to_string(at.x) + "," +
                    std::to_string(at.y) + (current == g ? " current" : ""));
  }
  void offscreen_paint_done(gool::graphics*) override { calls.push_back("done"); }
};

TEST(draw_cached, renders_once_per_size_and_draws_the_bitmap) {
  fake_view v;
  handle<html::element> el = html::element::create(html::tag_id(tool::string("div"), true));
  handle<target_graphics> screen(new target_graphics());
  html::drawing_cache cache;
  // The box origin is added to the position: 100 + 10 and 200 + 20 give 110,220, and the 40 by 20
  // size puts the far corner at 150,240.
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 100, 200);
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 100, 200);
  EXPECT_EQ(v.app->bitmaps, 1);
  // Two draws, but one rendering: the second call found a bitmap of the right size.
  EXPECT_EQ(v.calls, (std::vector<std::string>{"offscreen 0,0 current", "done"}));
  EXPECT_EQ(v.current, nullptr);  // the view's graphics is restored
  EXPECT_EQ(v.app->last->calls.front(), "clear 0,0,40,20");
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"image 110,220,150,240 255", "image 110,220,150,240 255"}));

  // Only the right edge moves, so the width becomes 60 - 10 = 50 and the cached 40 wide bitmap no
  // longer fits.
  v.box = gool::rect(10, 20, 60, 40);  // resized: rendered again
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 0, 0);
  EXPECT_EQ(v.app->bitmaps, 2);
  EXPECT_EQ(cache.bitmap->width(), 50);
}

TEST(draw_cached, empty_boxes_and_failing_graphics) {
  fake_view v;
  handle<html::element> el = html::element::create(html::tag_id(tool::string("div"), true));
  handle<target_graphics> screen(new target_graphics());
  html::drawing_cache cache;
  // Left equals right, so the width is zero although the height is not.
  v.box = gool::rect(10, 20, 10, 40);
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 0, 0);
  EXPECT_TRUE(screen->calls.empty());
  EXPECT_TRUE(v.calls.empty());

  v.box = gool::rect(0, 0, 5, 5);
  v.app->graphics_fail = true;
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 3, 4);
  // The content lands on the screen surface at the caller's point. There is no "done" entry, and
  // no " current" mark, since the view's current graphics isn't switched on this path.
  EXPECT_EQ(v.calls, (std::vector<std::string>{"direct 3,4"}));
  // No half-made bitmap stays behind to be drawn unpainted next time.
  EXPECT_FALSE(cache.bitmap);
  v.app->graphics_fail = false;
  html::draw_cached(cache, v, el.ptr(), screen.ptr(), 3, 4);
  // One bitmap was dropped after the failure and one was made now that surfaces work again.
  EXPECT_EQ(v.app->bitmaps, 2);
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"image 3,4,8,9 255"}));
}

}  // namespace
