// Animations through a window of the back-end against golden PNGs:
// content effects (the pictures taken before and after a class change and
// a frame of the run, side by side) and image transitions cross-fading.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d2d/application.h"
#include "d2d/window.h"
#include "gool/bitmap.h"
#include "html/css/style_animators.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/dom/window_params.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/back_end.h"
#include "tests/d2d/test_fonts.h"

namespace {

// Set during static initialisation, before main runs, and asserted in SetUp, so a failed font
// setup stops a test before it draws anything.
const bool fonts_ready = d2d_test::use_test_fonts();

// A box whose content changes colour and place when it gets the class "on".
std::string page_with(const char* effect) {
  // The effect name is spliced into the transition shorthand, so "blend" gives "transition: blend
  // 400ms linear". With content-box sizing the bordered box measures 144 by 84 (120 + 20 + 4 by 60
  // + 20 + 4), and with its margins it stays inside the 200 by 120 window.
  return std::string(
             "<html style='background:rgb(255,255,255)'><body style='margin:0'><style>"
             "#box { margin: 10px; width: 120px; height: 60px; padding: 10px; background: rgb(230,230,230);"
             " border: 2px solid rgb(90,90,90); transition: ") +
         effect +
         " 400ms linear }"
         "#box.on { background: rgb(200,220,250) }"
         "#box > div { width: 40px; height: 40px; margin-left: 0; background: rgb(220,40,40) }"
         "#box.on > div { margin-left: 80px; background: rgb(40,160,60); border-radius: 20px }"
         "</style><div #box><div></div></div></body></html>";
}

class animation_render : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_ready);
    // A fatal assertion in SetUp keeps the test body from running, so the tests may rely on a
    // current application.
    ASSERT_TRUE(back_end_.start());
  }
  void TearDown() override {
    // The window is absent when a test failed before opening one, and its handle may already be
    // dead, hence the three checks. The pump afterwards handles what the destruction queued while
    // window_ and back_end_ still exist.
    if (window_ && window_->handle() && IsWindow(window_->handle())) DestroyWindow(window_->handle());
    driver.pump();
  }
  // Creates the window from page text held in memory, shows it and lets it settle. The pointer
  // returned is borrowed: window_ holds the reference, and a second call would replace it. Null
  // means that no window of this back-end, or no system handle, came out.
  d2d::window* open(const std::string& page, const char* url = "test:effect.htm") {
    mswin::window_params p(mswin::window_params::FRAME_WINDOW);
    // A popup without extended styles has no caption or border, so its client area is the full 200
    // by 120, the same size as the bitmaps the tests render into.
    p.style = WS_POPUP;
    p.ex_style = 0;
    p.width = 200;
    p.height = 120;
    p.url = tool::string(url);
    p.pushed = 1;
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())));
    tool::handle<tool::resource> made = d2d::application::current_app()->create_frame_window(&p);
    window_ = dynamic_cast<d2d::window*>(made.ptr());
    if (!window_ || !window_->handle()) return nullptr;
    ShowWindow(window_->handle(), SW_SHOWNORMAL);
    // Eight steps of 16 ms move the driver's time on by 128 ms, pumping after each, so messages
    // that follow the showing are handled before a test changes a class.
    for (int i = 0; i < 8; ++i) {
      driver.advance(16);
      driver.pump();
    }
    return window_.ptr();
  }
  // Starts the effect by the class change, steps it `ms` into its 400 ms
  // and answers [before | after | window frame over the capture area].
  tool::handle<gool::bitmap> strip_at(const char* effect, int32_t ms) {
    d2d::window* w = open(page_with(effect));
    if (!w) return nullptr;
    tool::handle<html::element> box = w->root->get_element_by_id(tool::wchars(u"box"));
    if (!box) return nullptr;
    (void)box->set_attribute(html::ATTR_CLASS, tool::wchars(u"on"), w);
    (void)w->process_updates();
    // Looked up only after process_updates, because the class change has to reach the styles
    // before a transition can start. A missing animator or picture gives a null strip, which the
    // caller asserts on.
    tool::handle<html::effect_animator> fx = html::find_effect_animator(*box);
    if (!fx || !fx->before_image || !fx->after_image) return nullptr;
    // The view's clock is the real one: the step is given its time.
    EXPECT_EQ(fx->step(w, box.ptr(), uint32_t(fx->start_time_ms + ms)), 16);
    const int32_t cw = fx->capture_width, ch = fx->capture_height;
    tool::handle<gool::bitmap> frame(new gool::bitmap(200, 120, true));
    {
      // The graphics object has a scope of its own, so it is released before the pixels of the
      // frame are read.
      tool::handle<gool::graphics> g =
          gool::process_application()->create_bitmap_graphics(frame.ptr(), gool::argb(0, 0, 0, 0));
      if (!g || !w->render_to(g.ptr(), gool::rect())) return nullptr;
    }
    // The capture area in the window: the content-box origin plus the
    // capture offset.
    const gool::rect content = box->content_box(w, html::element::space_view);
    // These are window coordinates of the capture's top left corner. For example, a content box at
    // 22 with a capture_dx of -12 puts fx0 at 10.
    const int32_t fx0 = content.left + fx->capture_dx, fy0 = content.top + fx->capture_dy;
    // Three cells of cw columns each: the before picture starts at column 0, the after picture at
    // cw, the window's frame at 2 * cw.
    tool::handle<gool::bitmap> strip(new gool::bitmap(3 * cw, ch, true));
    (void)strip->ensure_pixels();
    (void)fx->before_image->ensure_pixels_for_reading();
    (void)fx->after_image->ensure_pixels_for_reading();
    (void)frame->ensure_pixels_for_reading();
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        strip->row(y)[x] = fx->before_image->row(y)[x];
        strip->row(y)[cw + x] = fx->after_image->row(y)[x];
        const int32_t wx = fx0 + x, wy = fy0 + y;
        // The capture area may reach past the window. Those pixels are skipped, which keeps the
        // read inside the frame and leaves the strip's own initial value in place.
        if (wx >= 0 && wy >= 0 && wx < 200 && wy < 120) strip->row(y)[2 * cw + x] = frame->row(wy)[wx];
      }
    return strip;
  }

  // Members are destroyed in reverse order: the window reference goes first, then the back-end,
  // and the driver last, so the order of these three declarations matters.
  platform::testing::test_driver driver;
  d2d_test::back_end_holder back_end_;
  tool::handle<d2d::window> window_;
};

TEST_F(animation_render, blend_cross_fades_the_ink_box_pictures) {
  // 200 of 400 ms under linear timing is progress 0.5, where both pictures weigh the same.
  tool::handle<gool::bitmap> strip = strip_at("blend", 200);
  ASSERT_TRUE(strip);
  d2d_test::expect_golden_picture(*strip, VORLIX_SOURCE_DIR "/tests/data/animation/effect-blend.png",
                                  "effect-blend");
}

TEST_F(animation_render, slide_left_brings_the_after_content_in_from_the_right) {
  // 300 of 400 ms is progress 0.75, away from the symmetrical midpoint, so a slide running the
  // wrong way or at the wrong pace changes the picture.
  tool::handle<gool::bitmap> strip = strip_at("slide-left", 300);
  ASSERT_TRUE(strip);
  d2d_test::expect_golden_picture(*strip, VORLIX_SOURCE_DIR "/tests/data/animation/effect-slide-left.png",
                                  "effect-slide-left");
}

// Background and foreground images change with the class; half way the
// window shows both pictures of each at half strength.
TEST_F(animation_render, image_transitions_cross_fade_the_two_pictures) {
  // The preload box uses columns.png from the start, so the picture is already requested before
  // the class change makes it the target of both transitions.
  const std::string page =
      "<html style='background:rgb(255,255,255)'><body style='margin:0'><style>"
      "div { display: inline-block; width: 72px; height: 48px; margin: 8px }"
      "#back { background: url(rows.png) repeat; transition: background-image 400ms linear }"
      "#back.on { background-image: url(columns.png) }"
      "#fore { foreground: url(rows.png) no-repeat 0 0; transition: foreground-image 400ms linear }"
      "#fore.on { foreground-image: url(columns.png) }"
      "#preload { width: 8px; height: 8px; background: url(columns.png) }"
      "</style><div #back></div><div #fore></div><div #preload></div></body></html>";
  // The file URL gives the relative names rows.png and columns.png a directory to resolve against.
  d2d::window* w = open(page, "file://" VORLIX_SOURCE_DIR "/tests/data/animation/cross-fade.htm");
  ASSERT_TRUE(w);
  tool::handle<html::element> back = w->root->get_element_by_id(tool::wchars(u"back"));
  tool::handle<html::element> fore = w->root->get_element_by_id(tool::wchars(u"fore"));
  ASSERT_TRUE(back && fore);
  (void)back->set_attribute(html::ATTR_CLASS, tool::wchars(u"on"), w);
  (void)fore->set_attribute(html::ATTR_CLASS, tool::wchars(u"on"), w);
  (void)w->process_updates();
  // Each element has an animator with its own start time, so each is stepped relative to that one
  // and both stand at 200 of 400 ms when the frame is drawn.
  for (html::element* el : {back.ptr(), fore.ptr()}) {
    tool::handle<html::css_std_property_animator> a = html::find_property_animator(*el);
    ASSERT_TRUE(a);
    // The background transition must have set up back_morph and the foreground one fore_morph;
    // without this check a missing morph would show only as a picture mismatch.
    ASSERT_TRUE(el == back.ptr() ? a->back_morph : a->fore_morph);
    // The view's clock is the real one: the step is given its time.
    EXPECT_EQ(a->step(w, el, a->start_time + 200), 16);
  }
  tool::handle<gool::bitmap> frame(new gool::bitmap(200, 120, true));
  {
    tool::handle<gool::graphics> g =
        gool::process_application()->create_bitmap_graphics(frame.ptr(), gool::argb(0, 0, 0, 0));
    ASSERT_TRUE(g && w->render_to(g.ptr(), gool::rect()));
  }
  d2d_test::expect_golden_picture(*frame, VORLIX_SOURCE_DIR "/tests/data/animation/image-cross-fade.png",
                                  "image-cross-fade");
}

}  // namespace
