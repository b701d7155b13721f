#include <gtest/gtest.h>

#include "gool/animated_image.h"
#include "html/paint/image_animators.h"
#include "html/paint/painting.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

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
  EXPECT_FALSE(back->is_of_type(html::fore_image_animator::type_tag()));
}

TEST(image_animators, a_frame_value_shows_that_frame) {
  layout_test::page p("<div id=a style='width: 4px; height: 4px'></div>", 100);
  html::element* el = p.find("a");
  tool::handle<gool::animated_image> img = two_frames();
  tool::handle<gool::image> second = html::current_frame(p.view.ptr(), el, img.ptr(), 2, true);
  ASSERT_TRUE(second && second->is_bitmap());
  EXPECT_EQ(static_cast<gool::bitmap*>(second.ptr())->row(0)[0].word(), gool::argb(0, 0, 255, 255).word());
  EXPECT_EQ(html::find_image_animator(el, true), nullptr);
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

}  // namespace
