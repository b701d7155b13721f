/*
 * Builds small pages around horizontal and vertical slider inputs and checks the value, the
 * published knob position and the text of a linked element. Each test lays out its own page, so
 * nothing carries over from one test to the next. Inside a test the order matters: keys and mouse
 * events act on the value that the step before left behind. Values are compared as text, read back
 * through the page helper.
 */
#include <gtest/gtest.h>

#include "html/behavior/slider.h"
#include "html/css/element_style.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::slider_ctl;

// The text inside an element. Empty text returns early, so its characters are not passed to the
// narrowing helper.
std::string text_of(html::element* el) {
  tool::ustring t;
  el->append_text(t);
  return t.is_empty() ? std::string() : widget_test::narrow(t.chars());
}
using widget_test::widget_page;

// The knob offset as the slider publishes it in a CSS variable on its own element. An unset
// variable gives an empty string, so a slider that published nothing fails the comparison.
std::string position(widget_page& page, html::element* el) {
  tool::value v;
  if (!html::get_css_variable(*el, page.view.ptr(), html::attribute_id("slider-position"), v, nullptr)) return "";
  return widget_test::narrow(v.to_string().chars());
}

TEST(slider, values_snap_clamp_and_order_the_range) {
  struct slider_case {
    const char* name;
    const char* attributes;
    const char* value;
    bool inverted;
  };
  // Snapping picks the nearest multiple of the step: with step 3, 8 is 2.67 steps and becomes 9,
  // while 7 is 2.33 steps and becomes 6; with step 0.25, 0.4 is 1.6 steps and becomes 0.5.
  const slider_case cases[] = {
      {"real mode keeps fractions", "min=0 max=10 value=7.6", "7.6", false},
      {"integer step rounds up past half", "min=0 max=10 step=3 value=8", "9", false},
      {"a remainder below half rounds down", "min=0 max=10 step=3 value=7", "6", false},
      {"swapped bounds invert", "min=10 max=0 value=4", "4", true},
      {"equal bounds span 100", "min=5 max=5 value=90", "90", false},
      {"clamped to max", "min=0 max=100 value=150", "100", false},
      {"no value reads min", "min=20 max=40", "20", false},
      {"real step snaps", "min=0 max=1 step=0.25 value=0.4", "0.5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    widget_page page(std::string("<input type=hslider id=s ") + c.attributes + ">");
    html::element* s = page.find("#s");
    auto* ctl = widget_test::behavior_of<slider_ctl>(s);
    ASSERT_TRUE(ctl);
    EXPECT_EQ(page.value(s), c.value);
    EXPECT_EQ(ctl->is_inverted(), c.inverted);
  }
  widget_page page("<input type=hslider id=s min=5 max=5>");
  auto* ctl = widget_test::behavior_of<slider_ctl>(page.find("#s"));
  // Equal bounds stretch the range to 100 above min: 5 + 100 = 105. That is why 90 passes
  // unclamped in the table.
  EXPECT_EQ(ctl->max_value(), 105);
}

TEST(slider, publishes_the_knob_offset) {
  widget_page page(
      "<input type=hslider id=h min=0 max=100 value=25 style='width:200px;height:20px;padding:0;border:none'>"
      "<input type=vslider id=v min=0 max=100 value=25 style='width:20px;height:200px;padding:0;border:none'>");
  page.update();
  // A quarter of the 200 pixel track is 50. The vertical offset counts from the top while the
  // value grows upwards, so the same 25 lands at 200 - 50 = 150. Zero padding and no border keep
  // the track at exactly 200.
  EXPECT_EQ(position(page, page.find("#h")), "50ppx");
  EXPECT_EQ(position(page, page.find("#v")), "150ppx");
  // The knob carries the value.
  html::element* knob = page.find("#h > button");
  ASSERT_TRUE(knob);
  tool::ustring knob_value;
  ASSERT_TRUE(knob->attributes.try_get(html::ATTR_VALUE, knob_value));
  EXPECT_EQ(widget_test::narrow(knob_value.chars()), "25");
}

TEST(slider, keys_wheel_and_right_to_left) {
  widget_page page(
      "<input type=hslider id=s min=0 max=60 step=5 value=30 style='width:200px'>"
      "<div dir=rtl><input type=hslider id=r min=0 max=60 value=30 style='width:200px'></div>");
  html::element* s = page.find("#s");
  struct key_case {
    int32_t key;
    const char* value;
  };
  // The rows form one chain starting at 30, so reordering them changes the expected values.
  // PageDown adds max(5, 60 / 6) = 10 to the 30 that ArrowLeft restored.
  const key_case keys[] = {
      {html::behavior::KEY_RIGHT, "35"}, {html::behavior::KEY_LEFT, "30"},
      {html::behavior::KEY_PAGE_DOWN, "40"},  // max(step, range / 6)
      {html::behavior::KEY_END, "60"},  {html::behavior::KEY_HOME, "0"},
  };
  for (const auto& k : keys) {
    EXPECT_TRUE(page.press_key(s, k.key));
    EXPECT_EQ(page.value(s), k.value) << k.key;
  }
  EXPECT_FALSE(page.press_key(s, html::behavior::KEY_UP));  // vertical keys only
  // Right to left: the attribute appears and ArrowRight decreases.
  html::element* r = page.find("#r");
  EXPECT_TRUE(r->attributes.contains(html::attribute_id("inverted")));
  EXPECT_TRUE(page.press_key(r, html::behavior::KEY_RIGHT));
  EXPECT_EQ(page.value(r), "29");
}

TEST(slider, dragging_updates_the_buddy) {
  widget_page page(
      "<body style='margin:0'><input type=hslider id=s min=0 max=100 buddy=out "
      "style='width:200px;height:20px;margin:0;padding:0;border:none'><span id=out></span></body>");
  html::element* s = page.find("#s");
  // Mouse events take view coordinates, so the box is read in view space. With margin, padding and
  // border removed, a pixel offset from its left edge maps straight to a value: 100 of 200 is 50,
  // and 150 is 75.
  const gool::rect box = s->border_box(page.view.ptr(), html::element::space_view);
  const int32_t y = (box.top + box.bottom) / 2;
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {box.left + 100, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {box.left + 100, y}, 0);
  EXPECT_EQ(page.value(s), "50");
  EXPECT_EQ(text_of(page.find("#out")), "50");
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {box.left + 150, y}, 0);
  EXPECT_EQ(page.value(s), "75");
  EXPECT_EQ(text_of(page.find("#out")), "75");
  // Past the end, captured: the value stops at max.
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {box.left + 900, y}, 0);
  EXPECT_EQ(page.value(s), "100");
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {box.left + 900, y}, 0);
  EXPECT_EQ(page.view->get_capture(), nullptr);
}

}  // namespace
