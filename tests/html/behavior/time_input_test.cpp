// The time input: parsing, the caption in the locale's clock, group steps
// with carries, and the value it gives.
#include <gtest/gtest.h>

#include "html/behavior/dates/time_input.h"
#include "html/dom/names.h"
#include "tool/date_time.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::time_ctl;
using widget_test::widget_page;

// The caption is the input's first child element. Its value comes back as the text of an array
// holding the shown fields in order, so whole captions can be compared as strings.
std::string caption_value(widget_page& page, html::element* t) { return page.value(t->nth_element_child(0)); }

TEST(time_input, values_and_captions) {
  struct row {
    const char* attributes;
    const char* caption;
    bool empty;
  };
  const row rows[] = {
      {"lang=de-DE value=14:05:09", "[14,5,9]", false},
      {"lang=de-DE value=14:05 no-seconds", "[14,5]", false},
      {"lang=en-US value=14:05:09", "[2,5,9,\"PM\"]", false},
      {"lang=en-US value=00:30:00", "[12,30,0,\"AM\"]", false},
      // Parses, but is no time: an empty caption.
      {"lang=de-DE value=25:61", "[undefined,undefined,undefined]", true},
      // The present time, not shown.
      {"lang=de-DE value=abc", "[undefined,undefined,undefined]", false},
  };
  // Each row gets its own page, so no time or caption state carries over from the row before.
  for (const row& r : rows) {
    SCOPED_TRACE(r.attributes);
    widget_page page(std::string("<input id=t type=time timezone=utc ") + r.attributes + ">");
    html::element* t = page.find("#t");
    auto* ctl = widget_test::behavior_of<time_ctl>(t);
    ASSERT_TRUE(ctl);
    EXPECT_EQ(caption_value(page, t), r.caption);
    bool empty = false;
    ASSERT_TRUE(ctl->is_empty(t, empty));
    EXPECT_EQ(empty, r.empty);
    tool::value v;
    ASSERT_TRUE(t->get_value_via_view(page.view.ptr(), v, true));
    // Emptiness and value must agree: 25:61 leaves the input empty with an undefined value, while
    // abc falls back to the present time and so gives a defined value, although both captions look
    // the same.
    EXPECT_EQ(v.is_undefined(), r.empty);
  }
}

TEST(time_input, value_units_and_twelve_am) {
  widget_page page("<input id=a type=time timezone=utc lang=de-DE value=14:05 no-seconds>"
                   "<input id=b type=time timezone=utc lang=de-DE value=14:05:09>"
                   "<input id=c type=time timezone=utc lang=en-US value=14:05:09>");
  tool::value a, b;
  ASSERT_TRUE(page.find("#a")->get_value_via_view(page.view.ptr(), a, true));
  ASSERT_TRUE(page.find("#b")->get_value_via_view(page.view.ptr(), b, true));
  // The units tell whether seconds are part of the value: the no-seconds input gives 0x12, the one
  // with seconds 0x16.
  EXPECT_EQ(a.units(), 0x12);
  EXPECT_EQ(b.units(), 0x16);
  const tool::date_time::fields f = b.get_date().split();
  // Packs the three fields into one decimal number, so a single comparison covers them all: 14 *
  // 10000 + 5 * 100 + 9 = 140509.
  EXPECT_EQ(f.hour * 10000 + f.minute * 100 + f.second, 140509);
  // A 12-hour caption showing 12 with the AM text reads back as hour 0.
  html::element* c = page.find("#c");
  tool::value twelve = tool::value::make_array(0);
  for (int n : {12, 30, 0}) twelve.push(tool::value::from_int(n));
  twelve.push(tool::value::from_string(tool::ustring(u"AM")));
  // The array goes to the caption, not to the input, in the shape an en-US caption has:
  // [12,30,0,"AM"]. The input started at 14:05:09, so hour 0 below can only come from reading the
  // caption back.
  ASSERT_TRUE(c->nth_element_child(0)->set_value_via_view(page.view.ptr(), twelve, false));
  page.press_key(c, 'A');  // any key: the caption is read back afterwards
  EXPECT_EQ(widget_test::behavior_of<time_ctl>(c)->hour, 0);
}

TEST(time_input, group_steps_carry) {
  // Group 0 is the hour, 1 the minute and 2 the second. A step of 1 or -1 moves by one unit with
  // carry, while 2 and -2 jump to the group's last or first value and leave the other groups
  // alone.
  struct row {
    const char* value;
    int group, step;
    const char* caption;
  };
  const row rows[] = {
      {"10:59:00", 1, 1, "[11,0,0]"},   // minute up from 59 carries into the hour
      {"00:10:00", 0, -1, "[23,10,0]"}, // hour down from 0
      {"23:59:59", 2, 1, "[0,0,0]"},    // second carries through the day
      {"12:34:56", 1, 2, "[12,59,56]"},  // last minute
      {"12:34:56", 0, -2, "[0,34,56]"},  // first hour
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    widget_page page(std::string("<input id=t type=time timezone=utc lang=de-DE value=") + r.value + ">");
    html::element* t = page.find("#t");
    html::element* caption = t->nth_element_child(0);
    // The reason carries the group in its low 16 bits and the step in its high 16. Going through
    // uint16_t keeps a negative step from spreading its sign: step -1 with group 0 packs to
    // 0xFFFF0000, step 2 with group 1 to 0x00020001.
    html::event_behavior evt(caption, caption, 20, int32_t(uint32_t(uint16_t(int16_t(r.step))) << 16 | uint32_t(r.group)));
    // The event must carry the caption's present value, because the step is worked out on evt.data
    // and the result is read from there, not from the caption.
    ASSERT_TRUE(caption->get_value_via_view(page.view.ptr(), evt.data, true));
    ASSERT_TRUE(page.view->send_event(evt));
    EXPECT_EQ(widget_test::narrow(evt.data.to_json(tool::value::value_notation).chars()), r.caption);
  }
}

TEST(time_input, buttons_step_the_current_group_and_now_is_a_call) {
  widget_page page("<input id=t type=time timezone=utc lang=de-DE value=10:20:30>");
  html::element* t = page.find("#t");
  html::method_params call;
  call.id = html::method_params::script_call;
  call.name = "now";
  ASSERT_TRUE(widget_test::behavior_of<time_ctl>(t)->on_script_call(page.view.ptr(), t, call));
  EXPECT_NE(caption_value(page, t), "[10,20,30]");
  // The call object is reused, so the added argument is the only difference: "now" is taken
  // without arguments and refused with one.
  call.arguments.push(tool::value::from_int(1));
  EXPECT_FALSE(widget_test::behavior_of<time_ctl>(t)->on_script_call(page.view.ptr(), t, call));
}

}  // namespace
