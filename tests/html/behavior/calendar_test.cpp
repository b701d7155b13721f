// The calendar: markup of its four views, selection, moves and zooms by
// keys, mouse and script calls, and the value it gives.
#include <gtest/gtest.h>

#include "html/behavior/dates/calendar.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::calendar_ctl;
using widget_test::widget_page;

std::string current_cell(widget_page& page, html::element* cal) {
  html::element* cell = html::find_first_element(page.view.ptr(), cal, false, false, u"td:current");
  return cell ? widget_test::narrow(cell->attributes.get(html::ATTR_VALUE).chars()) : "-";
}

std::string text_of(widget_page& page, html::element* cal, const char16_t* selector) {
  html::element* e = html::find_first_element(page.view.ptr(), cal, false, false, tool::wchars::from_cstr(selector));
  return e ? widget_test::narrow(e->get_text_via_behaviors(page.view.ptr()).chars()) : "-";
}

TEST(calendar, day_view_markup) {
  widget_page page("<widget id=c type=calendar lang=en-US value=2024-03-05 firstdayofweek=1></widget>");
  html::element* c = page.find("#c");
  ASSERT_TRUE(c);
  auto* cal = widget_test::behavior_of<calendar_ctl>(c);
  ASSERT_TRUE(cal);
  EXPECT_EQ(current_cell(page, c), "2024-03-05");
  EXPECT_EQ(text_of(page, c, u"div.month.button"), "March");
  EXPECT_EQ(text_of(page, c, u"div.year.button"), "2024");
  EXPECT_EQ(text_of(page, c, u"th.weekday"), "Mon");
  html::element* first = html::find_first_element(page.view.ptr(), c, false, false, u"td.day");
  ASSERT_TRUE(first);
  EXPECT_EQ(widget_test::narrow(first->attributes.get(html::ATTR_VALUE).chars()), "2024-02-26");
  EXPECT_TRUE(first->has_class(u"other-month"));
  EXPECT_NE(page.value(c).find("2024-03-05"), std::string::npos) << page.value(c);
}
}  // namespace
