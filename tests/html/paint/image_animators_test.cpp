/*
 * Checks how a frame value picks a frame of an animated image, which type tags the two animators
 * answer to, and how a running animation's image replaces the background. The frame tests tell
 * frames apart by the colour of their first pixel. The painting test puts an animation on an
 * element, draws its background into a recording graphics and searches the recorded lines.
 * Elements come from a laid-out page, which has to outlive the raw element pointers taken from it.
 */
#include <gtest/gtest.h>

#include "gool/animated_image.h"
#include "html/paint/image_animators.h"
#include "html/dom/animation.h"
#include "html/paint/painting.h"
#include "tests/html/layout/layout_fixture.h"
#include "tests/html/paint/paint_dump_graphics.h"

namespace {

// Frame 1 is solid red and frame 2 solid blue, both opaque, so one pixel is enough to tell which
// frame was returned.
tool::handle<gool::animated_image> two_frames() {
  tool::handle<gool::animated_image> img(new gool::animated_image(4, 4));
  for (int32_t i = 0; i < 2; ++i) {
    tool::handle<gool::bitmap> b(new gool::bitmap(4, 4, true));
    b->fill(i ? gool::argb(0, 0, 255, 255) : gool::argb(255, 0, 0, 255));
    img->add_frame(b.ptr(), 50, 0, 0, 0, 1);
  }
  return img;
}

TEST(image_animators, protocol) {
  tool::handle<html::fore_image_animator> fore(new html::fore_image_animator());
  tool::handle<html::back_image_animator> back(new html::back_image_animator());
  EXPECT_STREQ(fore->name().start, "image");
  EXPECT_FALSE(fore->can_stop(nullptr, nullptr));
  EXPECT_TRUE(fore->is_of_type(html::image_animator::type_tag()));
  EXPECT_TRUE(back->is_of_type(html::image_animator::type_tag()));
  // Both classes answer to the shared base tag, yet neither may pass for the other: a lookup by
  // the foreground tag must not find a background animator.
  EXPECT_FALSE(back->is_of_type(html::fore_image_animator::type_tag()));
}

TEST(image_animators, a_frame_value_shows_that_frame) {
  layout_test::page p("<div id=a style='width: 4px; height: 4px'></div>", 100);
  html::element* el = p.find("a");
  tool::handle<gool::animated_image> img = two_frames();
  // Positive frame values count from 1, so 2 is the blue frame that two_frames() added at index 1.
  tool::handle<gool::image> second = html::current_frame(p.view.ptr(), el, img.ptr(), 2, true);
  ASSERT_TRUE(second && second->is_bitmap());
  EXPECT_EQ(static_cast<gool::bitmap*>(second.ptr())->row(0)[0].word(), gool::argb(0, 0, 255, 255).word());
  // Asking for a fixed frame must leave no animator behind on the element.
  EXPECT_EQ(html::find_image_animator(el, true), nullptr);
  // -1 shows the last frame; -2 keeps the frame the element's viewer is on.
  auto first_pixel = [&](int32_t frame_value) {
    tool::handle<gool::image> shown = html::current_frame(p.view.ptr(), el, img.ptr(), frame_value, true);
    // 0 differs from the words of both opaque colours, so a missing image fails the comparison.
    return shown && shown->is_bitmap() ? static_cast<gool::bitmap*>(shown.ptr())->row(0)[0].word() : 0u;
  };
  EXPECT_EQ(first_pixel(-1), gool::argb(0, 0, 255, 255).word());
  (void)html::current_frame(p.view.ptr(), el, img.ptr(), 1, true);
  // The result of -2 depends on the call just before it: after frame 1 it is red, after frame 2
  // blue.
  EXPECT_EQ(first_pixel(-2), gool::argb(255, 0, 0, 255).word());
  (void)html::current_frame(p.view.ptr(), el, img.ptr(), 2, true);
  EXPECT_EQ(first_pixel(-2), gool::argb(0, 0, 255, 255).word());
}

TEST(image_animators, an_element_not_showing_the_image_drops_its_animator) {
  layout_test::page p("<div id=a style='width: 4px; height: 4px'></div>", 100);
  html::element* el = p.find("a");
  tool::handle<gool::animated_image> img = two_frames();
  // The element's style shows no image: the animator started for it ends
  // at its first step.
  (void)html::current_frame(p.view.ptr(), el, img.ptr(), html::style_unset, false);
  EXPECT_EQ(html::find_image_animator(el, false), nullptr);
}

// A transition's cross-fade stands in for the style's background image
// while it runs, whether or not the style has one of its own.
class cross_fade : public html::animation {
 public:
  tool::handle<gool::image> back;
  // Hands out a borrowed pointer; the handle in back keeps the image alive.
  tool::resource* current_back_image() const override { return back.ptr(); }
};

TEST(image_animators, the_animated_back_image_is_painted_in_place_of_the_style_image) {
  struct back_case {
    const char* name;
    const char* markup;
  };
  const back_case cases[] = {
      {"over a colour", "<div id=a style='width: 100px; height: 100px; background: red'></div>"},
      {"over nothing", "<div id=a style='width: 100px; height: 100px'></div>"},
      {"in a rounded box", "<div id=a style='width: 100px; height: 100px; border-radius: 8px'></div>"},
  };
  for (const back_case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_test::page p(c.markup, 200);
    html::element* el = p.find("a");
    tool::handle<cross_fade> fade(new cross_fade());
    // 50 × 25 differs from the 100 × 100 box, so the source rectangle identifies this image in the
    // log.
    fade->back = new gool::bitmap(50, 25, true);
    html::animation::set_chain(el, fade.ptr());
    tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
    html::draw_background(p.view.ptr(), g.ptr(), *el, gool::point());
    html::animation::set_chain(el, nullptr);
    bool drawn = false;
    // Only the source part is matched, because the destination and any clip lines around it may
    // differ between the cases.
    for (const std::string& call : g->calls) drawn = drawn || call.find("from 0,0,50,25") != std::string::npos;
    EXPECT_TRUE(drawn);
  }
}

}  // namespace
