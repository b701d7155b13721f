// "number", "integer" and "decimal": content, normalizing, stepping with
// clamps, validity and the events they post.
#include <gtest/gtest.h>

#include <climits>

#include "html/behavior/dates/numeric.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

// Sums up the element's children as tag names in order, with the plus and minus classes appended,
// so one string comparison covers which parts exist, how many and in what order.
std::string content(html::element* el) {
  std::string out;
  for (int32_t i = 0; i < el->element_child_count(); ++i) {
    html::element* c = el->nth_element_child(i);
    out += (out.empty() ? "" : " ") + std::string(html::tag_name(c->tag_id()).c_str());
    if (c->has_class(u"plus")) out += ".plus";
    if (c->has_class(u"minus")) out += ".minus";
  }
  return out;
}

TEST(numeric, content_and_normalizing) {
  struct row {
    const char* markup;
    const char* content;
    const char* value;
  };
  // A number 0.000004 away from a whole one snaps to it, while 2.99999, off by 0.00001, is kept.
  // An integer drops its fraction rather than rounding, so 7.9 gives 7, and a decimal writes 2 as
  // 2.0. Buttons appear only in the row that has a step.
  const row rows[] = {
      {"<input id=n type=number value=3.000001>", "caption", "3"},
      {"<input id=n type=number value=2.99999>", "caption", "2.99999"},
      {"<input id=n type=number value=-4.000004>", "caption", "-4"},
      {"<input id=n type=integer value=7.9 step=1>", "caption button.plus button.minus", "7"},
      {"<input id=n type=decimal value=2>", "caption", "2.0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.markup);
    widget_page page(r.markup);
    html::element* n = page.find("#n");
    ASSERT_TRUE(n);
    EXPECT_EQ(content(n), r.content);
    EXPECT_EQ(page.value(n), r.value);
  }
}

TEST(numeric, step_added_later_rebuilds_with_buttons) {
  widget_page page("<input id=n type=integer value=4 min=1 max=100>");
  html::element* n = page.find("#n");
  ASSERT_TRUE(n);
  EXPECT_EQ(content(n), "caption");
  // The bounds limit the text length: max=100 needs three characters.
  EXPECT_EQ(widget_test::narrow(n->nth_element_child(0)->attributes.get(html::attribute_id("maxlength")).chars()), "3");
  (void)n->set_attribute(html::attribute_id("step"), u"2", page.view.ptr());
  // Attaching again must replace the old content, not add to it, or the list below would hold a
  // second caption.
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::numeric_ctl>(n)->attach(page.view.ptr(), n));
  EXPECT_EQ(content(n), "caption button.plus button.minus");
}

TEST(numeric, steps_clamp_and_post) {
  struct row {
    const char* name;
    const char* attributes;
    bool up;
    const char* value;
    bool posted;
  };
  // The step is added first and the result clamped, max before min: 4 + 2 = 6 comes down to 5,
  // while 7 + 1 = 8 goes to 5 and then up to 10 because min has the last word. Text that is no
  // number counts as 0, so one step of 3 down gives -3. Sums outside the 32-bit range stop at its
  // ends, and an unchanged value posts nothing.
  const row rows[] = {
      {"integer up to max", "type=integer step=2 max=5 value=4", true, "5", true},
      {"already at max", "type=integer step=2 max=5 value=5", true, "5", false},
      {"min wins over max", "type=integer step=1 min=10 max=5 value=7", true, "10", true},
      {"down from text starts at 0", "type=integer step=3 value=abc", false, "-3", true},
      {"saturates at the top", "type=integer step=2147483647 value=2147483000", true, "2147483647", true},
      {"saturates at the bottom", "type=integer step=2147483647 value=-2147483000", false, "-2147483648", true},
      {"number steps by a fraction", "type=number step=0.5 value=1", true, "1.5", true},
      {"number whole again", "type=number step=0.5 value=1.5", true, "2", true},
      {"decimal clamps to min", "type=decimal step=5 min=-1 value=2", false, "-1.0", true},
      {"no step: nothing", "type=number value=1", true, "1", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    widget_page page(std::string("<input id=n ") + r.attributes + ">");
    html::element* n = page.find("#n");
    ASSERT_TRUE(n);
    // Relies on the code of the Down key being one below that of Up.
    page.press_key(n, html::behavior::KEY_UP - (r.up ? 0 : 1));
    EXPECT_EQ(page.value(n), r.value);
    // Equality demands exactly one matching post, with reason 1 for a key; the buttons in the next
    // test give reason 2.
    EXPECT_EQ(page.view->take("post 4") == "post 4 n<n r1", r.posted) << page.view->take();
  }
  // A held modifier does not stop the step.
  widget_page page("<input id=n type=integer step=1 value=1>");
  html::element* n = page.find("#n");
  ASSERT_TRUE(n);
  page.press_key(n, html::behavior::KEY_UP, html::MOD_SHIFT);
  EXPECT_EQ(page.value(n), "2");
  page.press_key(n, html::behavior::KEY_DOWN, html::MOD_CTRL);
  EXPECT_EQ(page.value(n), "1");
}

TEST(numeric, buttons_wheel_and_validity) {
  widget_page page("<input id=n type=integer step=1 min=0 max=3 value=1>");
  html::element* n = page.find("#n");
  ASSERT_TRUE(n);
  // Empties the log so that events from building the page do not count below.
  page.view->take();
  // Child 1 is the plus button and child 2 the minus one, so the value goes 1, 2, 1, 0.
  page.click(n->nth_element_child(1));
  EXPECT_EQ(page.value(n), "2");
  page.click(n->nth_element_child(2));
  page.click(n->nth_element_child(2));
  EXPECT_EQ(page.value(n), "0");
  EXPECT_EQ(page.view->take("post 4"), "post 4 n<n r2; post 4 n<n r2; post 4 n<n r2");
  // Setting a value, unlike stepping, does not clamp it: 9 is over the max of 3, and the element
  // is marked invalid instead.
  ASSERT_TRUE(n->set_value_via_view(page.view.ptr(), tool::value::from_int(9), false));
  EXPECT_TRUE(n->state.has_high(html::STATE2_INVALID));  // above max
  // A default-constructed value empties the field, and an empty field is not invalid here.
  ASSERT_TRUE(n->set_value_via_view(page.view.ptr(), tool::value(), false));
  EXPECT_FALSE(n->state.has_high(html::STATE2_INVALID));
  EXPECT_TRUE(n->state.has_low(html::STATE_EMPTY));
  bool empty = false;
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::numeric_ctl>(n)->is_empty(n, empty));
  EXPECT_TRUE(empty);
  // Text that is no number (one character fits: max and min have one digit).
  ASSERT_TRUE(n->set_value_via_view(page.view.ptr(), tool::value::from_string(u"-"), false));
  // Such text reads as undefined but still counts as content, so the element is invalid without
  // being empty.
  EXPECT_EQ(page.value(n), "undefined");
  EXPECT_TRUE(n->state.has_high(html::STATE2_INVALID));
  EXPECT_FALSE(n->state.has_low(html::STATE_EMPTY));
}

TEST(numeric, intrinsic_width_without_max_and_value_is_64_dip) {
  widget_page page("<input id=a type=number><input id=b type=number value=123456789012>");
  // Neither input has a max to size by. Without a value the width rests at 64; the twelve digits
  // need more.
  int32_t a = 0, b = 0;
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::numeric_ctl>(page.find("#a"))
                  ->intrinsic_width(page.view.ptr(), page.find("#a"), a));
  ASSERT_TRUE(widget_test::behavior_of<html::behavior::numeric_ctl>(page.find("#b"))
                  ->intrinsic_width(page.view.ptr(), page.find("#b"), b));
  EXPECT_EQ(a, 64);
  EXPECT_GT(b, 64);
}

// Laid out by the master sheet: the widget's own width when none is given,
// the caption beside the buttons and plus above minus, all inside the
// element's box at every width (mirrored right to left).
TEST(numeric, buttons_stay_inside_the_box_at_every_width) {
  widget_page page(
      "<body style='margin:0; font: 12px sans-serif'><input id=auto type=number step=1>"
      "<input id=narrow type=number step=1 style='width:50px'><input id=wide type=number step=1 style='width:150px'>"
      "<input id=rtl type=number step=1 dir=rtl><input id=plain type=number></body>");
  // Lays the page out before any box is read.
  page.update();
  struct row {
    const char* id;
    int content_width;  // 0: not checked
  };
  // Only the inputs without a width of their own are held to 64; the other two check placement
  // alone.
  for (const row& r : {row{"#auto", 64}, row{"#narrow", 0}, row{"#wide", 0}, row{"#rtl", 64}}) {
    SCOPED_TRACE(r.id);
    html::element* n = page.find(r.id);
    ASSERT_TRUE(n);
    ASSERT_EQ(content(n), "caption button.plus button.minus");
    // The boxes are all taken in view space, so the edges of the element and its parts can be
    // compared directly.
    const gool::rect box = n->border_box(page.view.ptr(), html::element::space_view);
    if (r.content_width) {
      EXPECT_EQ(n->content_box(page.view.ptr(), html::element::space_view).width(), r.content_width);
    }
    const gool::rect caption = n->nth_element_child(0)->border_box(page.view.ptr(), html::element::space_view);
    const gool::rect plus = n->nth_element_child(1)->border_box(page.view.ptr(), html::element::space_view);
    const gool::rect minus = n->nth_element_child(2)->border_box(page.view.ptr(), html::element::space_view);
    for (const gool::rect& part : {caption, plus, minus}) {
      EXPECT_GE(part.left, box.left);
      EXPECT_LE(part.right, box.right);
      EXPECT_GE(part.top, box.top);
      EXPECT_LE(part.bottom, box.bottom);
    }
    EXPECT_GT(plus.width(), 0);
    EXPECT_GT(plus.height(), 0);
    // The buttons share a left edge and may touch but not overlap, plus on top.
    EXPECT_EQ(plus.left, minus.left);
    EXPECT_LE(plus.bottom, minus.top);
    if (std::string(r.id) == "#rtl") {
      EXPECT_LE(plus.right, caption.left);
    } else {
      EXPECT_GE(plus.left, caption.right);
    }
  }
  // Without a step there are no buttons: the caption fills the 64 dip.
  html::element* plain = page.find("#plain");
  EXPECT_EQ(plain->content_box(page.view.ptr(), html::element::space_view).width(), 64);
  EXPECT_EQ(plain->nth_element_child(0)->border_box(page.view.ptr(), html::element::space_view).width(), 64);
}

}  // namespace
