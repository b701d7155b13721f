// The date input: the caption in the locale's order, group steps, the
// popup calendar picked by mouse, and Escape back to the opening date.
#include <gtest/gtest.h>

#include "html/behavior/dates/date_input.h"
#include "html/dom/names.h"
#include "tool/date_time.h"
#include "html/dom/ui_state.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::date_ctl;
using widget_test::widget_page;

// The tests build a page from markup around a date input, drive the widget through the page
// helper, and read back the value of its first child, the caption. A caption's value prints as a
// bracketed list of three numbers in display order, while the input itself yields a date, or
// undefined when it holds none. The popup test keeps one page throughout, so each of its steps
// starts from the date and popup state that the step before it left.
std::string caption_value(widget_page& page, html::element* d) { return page.value(d->nth_element_child(0)); }

TEST(date_input, order_of_the_locale) {
  struct row {
    const char* lang;
    const char* caption;
  };
  const row rows[] = {{"en-US", "[3,5,2024]"}, {"de-DE", "[5,3,2024]"}, {"ja-JP", "[2024,3,5]"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.lang);
    widget_page page(std::string("<input id=d type=date timezone=utc value=2024-03-05 lang=") + r.lang + ">");
    html::element* d = page.find("#d");
    ASSERT_TRUE(widget_test::behavior_of<date_ctl>(d));
    EXPECT_EQ(caption_value(page, d), r.caption);
    EXPECT_FALSE(d->state.has_high(html::STATE2_INVALID));
    tool::value v;
    ASSERT_TRUE(d->get_value_via_view(page.view.ptr(), v, true));
    EXPECT_EQ(v.units(), 0x10);
    EXPECT_EQ(v.get_date().ticks, tool::date_time(2024, 3, 5).ticks);
  }
}

TEST(date_input, empty_and_bad_values) {
  // One input has no value and the other names a day that February lacks. Both must end up invalid
  // and undefined; the bad date must not roll over to 2 March.
  widget_page page("<input id=a type=date><input id=b type=date value=2023-02-30>");
  for (const char* id : {"#a", "#b"}) {
    html::element* d = page.find(id);
    EXPECT_TRUE(d->state.has_high(html::STATE2_INVALID));
    EXPECT_EQ(page.value(d), "undefined");
  }
}

TEST(date_input, group_steps) {
  struct row {
    const char* value;
    int group, step;  // de-DE: day, month, year
    const char* data;
  };
  // Stepping one group leaves the others alone: 29 February plus one day is 1 February, not 1
  // March. A day step of 2 lands on the month's last day, 10 to 29, and the year stops at 9999.
  const row rows[] = {
      {"2024-01-15", 1, -1, "[15,12,2024]"},  // month down from 1 wraps, the year stays
      {"2024-12-15", 1, 1, "[15,1,2024]"},
      {"2024-03-01", 0, -1, "[29,3,2024]"},   // day 0 is February's last day
      {"2024-02-29", 0, 1, "[1,2,2024]"},
      {"2024-02-10", 0, 2, "[29,2,2024]"},
      {"9999-02-10", 2, 1, "[10,2,9999]"},
      {"0001-02-10", 2, -1, "[10,2,0]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    widget_page page(std::string("<input id=d type=date timezone=utc lang=de-DE value=") + r.value + ">");
    html::element* d = page.find("#d");
    html::element* caption = d->nth_element_child(0);
    // The step sits in the high 16 bits and the group index in the low ones. Narrowing to 16 bits
    // first keeps a negative step out of the group: step -1 on group 1 packs to 0xFFFF0001.
    html::event_behavior evt(caption, caption, 20, int32_t(uint32_t(uint16_t(int16_t(r.step))) << 16 | uint32_t(r.group)));
    // The event goes in with the caption's current value and comes back with the stepped one, so
    // the result is read from evt.data.
    ASSERT_TRUE(caption->get_value_via_view(page.view.ptr(), evt.data, true));
    page.view->take();
    ASSERT_TRUE(page.view->send_event(evt));
    EXPECT_EQ(widget_test::narrow(evt.data.to_json(tool::value::value_notation).chars()), r.data);
    EXPECT_EQ(page.view->take("post 6"), "post 6 d<d r1");
  }
}

TEST(date_input, popup_pick_and_escape) {
  widget_page page("<input id=d type=date timezone=utc lang=de-DE value=2024-03-05>");
  html::element* d = page.find("#d");
  auto* ctl = widget_test::behavior_of<date_ctl>(d);
  ASSERT_TRUE(ctl);
  ctl->show_popup(page.view.ptr(), d);
  page.update();
  html::element* popup = ctl->popup_element(d);
  ASSERT_TRUE(popup);
  html::element* cal = popup->nth_element_child(0);
  ASSERT_TRUE(cal);
  EXPECT_TRUE(popup->state.has_low(html::STATE_POPUP));
  // Arrows move the calendar's selection and the date input follows.
  page.press_key(cal, html::behavior::KEY_RIGHT);
  EXPECT_EQ(caption_value(page, d), "[6,3,2024]");
  EXPECT_TRUE(popup->state.has_low(html::STATE_POPUP));
  // Escape restores the date of the opening.
  page.press_key(d, html::behavior::KEY_ESCAPE);
  EXPECT_EQ(caption_value(page, d), "[5,3,2024]");
  EXPECT_FALSE(popup->state.has_low(html::STATE_POPUP));
  // A mouse pick closes the popup.
  ctl->show_popup(page.view.ptr(), d);
  page.update();
  ASSERT_EQ(ctl->popup_element(d), popup);  // made once, shown again
  // The cell is found by its value attribute, which is independent of the locale's order and of
  // the cell's place in the grid.
  html::element* cell = html::find_first_element(page.view.ptr(), cal, false, false, u"td[value='2024-03-12']");
  ASSERT_TRUE(cell);
  page.view->take();
  page.click(cell);
  page.update();
  EXPECT_EQ(caption_value(page, d), "[12,3,2024]");
  EXPECT_FALSE(popup->state.has_low(html::STATE_POPUP));
}

}  // namespace
