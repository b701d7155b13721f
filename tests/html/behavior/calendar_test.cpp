// The calendar: markup of its four views, selection, moves and zooms by
// keys, mouse and script calls, and the value it gives.
#include <gtest/gtest.h>

#include "html/behavior/dates/calendar.h"
#include "html/behavior/dates/dates.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::calendar_ctl;
using widget_test::widget_page;

// Looks up the first `td:current` under the calendar and returns its value attribute, or "-" when
// no cell matches. A test can therefore check for "no selection" with the same string comparison
// it uses for a date.
std::string current_cell(widget_page& page, html::element* cal) {
  html::element* cell = html::find_first_element(page.view.ptr(), cal, false, false, u"td:current");
  return cell ? widget_test::narrow(cell->attributes.get(html::ATTR_VALUE).chars()) : "-";
}

// Reads only the first match in the subtree, so a selector that fits a whole row of cells answers
// for the leftmost one: `th.weekday` gives the day the week starts on. "-" means nothing matched.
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
  // The first day cell is the top left of the grid. March 1st 2024 is a Friday, so a week starting
  // on Monday opens with February 26th, which must be marked as belonging to another month.
  html::element* first = html::find_first_element(page.view.ptr(), c, false, false, u"td.day");
  ASSERT_TRUE(first);
  EXPECT_EQ(widget_test::narrow(first->attributes.get(html::ATTR_VALUE).chars()), "2024-02-26");
  EXPECT_TRUE(first->has_class(u"other-month"));
  EXPECT_NE(page.value(c).find("2024-03-05"), std::string::npos) << page.value(c);
}
}  // namespace

namespace {

// Calls the control directly and returns whether it took the call; the call's own answer goes to
// `result`. The page is updated before returning, so callers can look up cells of the new view at
// once. The element must already carry a calendar control, as the pointer is used unchecked.
bool script_call(widget_page& page, html::element* el, const char* name, std::initializer_list<tool::value> args,
                 tool::value& result) {
  html::method_params call;
  call.id = html::method_params::script_call;
  call.name = name;
  for (const tool::value& a : args) call.arguments.push(a);
  const bool taken = widget_test::behavior_of<calendar_ctl>(el)->on_script_call(page.view.ptr(), el, call);
  page.update();
  result = call.result;
  return taken;
}

TEST(calendar, keys_move_the_selection_and_post_input) {
  struct row {
    const char* value;
    int32_t key, modifiers;
    const char* selected;
  };
  // `selected` is the value of the current cell after the key, with "-" for none. Up and Down move
  // seven days: March 5th less seven is February 27th, because February 2024 has 29 days.
  const row rows[] = {
      {"2024-03-05", html::behavior::KEY_RIGHT, 0, "2024-03-06"},
      {"2024-03-05", html::behavior::KEY_UP, 0, "2024-02-27"},      // a row back, into February
      {"2024-03-31", html::behavior::KEY_DOWN, 0, "2024-04-07"},
      {"2024-03-05", html::behavior::KEY_END, 0, "2024-03-31"},
      {"2024-03-05", html::behavior::KEY_HOME, 0, "2024-03-01"},
      {"2024-03-05", html::behavior::KEY_PAGE_DOWN, 0, "2024-04-05"},
      {"2024-03-05", html::behavior::KEY_PAGE_UP, 1, "2023-03-05"},  // Shift: a year
      {"2024-01-31", html::behavior::KEY_PAGE_DOWN, 0, "-"},        // February 31st has no cell
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.value) + " key " + std::to_string(r.key));
    // Each row gets its own page, so no selection or recorded event carries over from the row
    // before.
    widget_page page(std::string("<widget id=c type=calendar lang=en-US timezone=utc firstdayofweek=1 value=") +
                     r.value + "></widget>");
    html::element* c = page.find("#c");
    // Clears what setting up the page recorded, so that the check below sees just the events of
    // the key press.
    page.view->take();
    // The key counts as handled even in the row where the move ends on a day without a cell; that
    // row differs only in posting no event.
    EXPECT_TRUE(page.press_key(c, r.key, r.modifiers));
    EXPECT_EQ(current_cell(page, c), r.selected);
    EXPECT_EQ(page.view->take("post 6"), std::string(r.selected) == "-" ? "" : "post 6 c<c r1");
  }
}

TEST(calendar, january_31st_a_month_on_keeps_the_day) {
  widget_page page("<widget id=c type=calendar lang=en-US timezone=utc value=2024-01-31></widget>");
  html::element* c = page.find("#c");
  page.press_key(c, html::behavior::KEY_PAGE_DOWN);
  EXPECT_EQ(text_of(page, c, u"div.month.button"), "February");
  EXPECT_EQ(current_cell(page, c), "-");
  // The control holds the day unclamped: January 31st plus a month is stored as February 31st,
  // which matches no cell in the grid.
  EXPECT_EQ(widget_test::behavior_of<calendar_ctl>(c)->current.iso_text(), "2024-02-31");
}

TEST(calendar, values_that_show_no_day) {
  widget_page page("<widget id=a type=calendar lang=en-US value=2024-2></widget>"
                   "<widget id=b type=calendar lang=en-US value=2023-02-30></widget>");
  html::element* a = page.find("#a");
  // A value with a year and month but no day still picks the month to show, while no cell is
  // current and the value reads as undefined.
  EXPECT_EQ(text_of(page, a, u"div.month.button"), "February");
  EXPECT_EQ(current_cell(page, a), "-");
  EXPECT_EQ(page.value(a), "undefined");
  // Today is taken in the widget's own time zone, since the date there can differ from the UTC
  // one.
  const html::calendar_date today = html::calendar_date::today(html::behavior::timezone_of(page.find("#b")));
  EXPECT_EQ(current_cell(page, page.find("#b")), today.iso_text());  // a bad date falls back to today
}

TEST(calendar, zoom_views_and_mode) {
  widget_page page("<widget id=c type=calendar lang=en-US timezone=utc value=2024-03-05></widget>");
  html::element* c = page.find("#c");
  tool::value result;
  // The caption's year zooms out twice: to the decade of years.
  html::element* year = html::find_first_element(page.view.ptr(), c, false, false, u"div.year.button");
  ASSERT_TRUE(year);
  page.click(year);
  page.update();
  // Without an argument `mode` returns the name of the current view; with one it switches the
  // view.
  ASSERT_TRUE(script_call(page, c, "mode", {}, result));
  EXPECT_EQ(widget_test::narrow(result.to_string().chars()), "years");
  // The range runs one year past the decade on both sides: 2020 to 2029 becomes 2019 to 2030. The
  // century caption below does the same with decades, giving 1990 to 2100.
  EXPECT_EQ(text_of(page, c, u"div.decade.button"), "2019-2030");
  EXPECT_EQ(current_cell(page, c), "2024-03-05");
  // stepUp() moves one cell, stepDown(3) three back.
  ASSERT_TRUE(script_call(page, c, "stepUp", {}, result));
  // A step is one cell of the current view, here a year, and the month and day stay: 2024 goes up
  // to 2025, then three back to 2022.
  EXPECT_EQ(current_cell(page, c), "2025-03-05");
  ASSERT_TRUE(script_call(page, c, "stepDown", {tool::value::from_int(3)}, result));
  EXPECT_EQ(current_cell(page, c), "2022-03-05");
  // Century view, then a decade cell zooms back in.
  ASSERT_TRUE(script_call(page, c, "mode", {tool::value::from_string(tool::ustring(u"century"))}, result));
  EXPECT_EQ(text_of(page, c, u"div.century.button"), "1990-2100");
  html::element* decade = html::find_first_element(page.view.ptr(), c, false, false, u"td.decade:nth-child(3)");
  ASSERT_TRUE(decade);
  page.click(decade);
  page.update();
  ASSERT_TRUE(script_call(page, c, "mode", {}, result));
  EXPECT_EQ(widget_test::narrow(result.to_string().chars()), "years");
  // Months: Enter on a month cell zooms into days.
  ASSERT_TRUE(script_call(page, c, "mode", {tool::value::from_string(tool::ustring(u"months"))}, result));
  EXPECT_EQ(text_of(page, c, u"td.month"), "Jan");
  // The selection is still in March, so Right moves it to April and Enter opens April's days.
  page.press_key(c, html::behavior::KEY_RIGHT);
  page.press_key(c, html::behavior::KEY_ENTER);
  page.update();
  ASSERT_TRUE(script_call(page, c, "mode", {}, result));
  EXPECT_EQ(widget_test::narrow(result.to_string().chars()), "days");
  EXPECT_EQ(text_of(page, c, u"div.month.button"), "April");
  // An unknown mode sets days without drawing.
  ASSERT_TRUE(script_call(page, c, "mode", {tool::value::from_string(tool::ustring(u"weeks"))}, result));
  // The call is still taken, but its result is the boolean false.
  EXPECT_TRUE(result.is_bool() && !result.payload_int64());
}

TEST(calendar, keeps_the_size_measured_at_set_up_in_every_view) {
  // Unmeasured, the calendar has no size of its own: the content decides.
  tool::handle<calendar_ctl> fresh(new calendar_ctl());
  int32_t none = 0;
  // A control that was never attached gets null for both view and element, so it has to answer
  // false without using them.
  EXPECT_FALSE(fresh->intrinsic_width(nullptr, nullptr, none));
  EXPECT_FALSE(fresh->intrinsic_height(nullptr, nullptr, 0, none));

  // An `auto` size is the size the widget answers.
  widget_page page("<widget id=c type=calendar lang=en-US timezone=utc value=2024-03-05 "
                   "style='width: auto; height: auto'></widget>");
  html::element* c = page.find("#c");
  auto* cal = widget_test::behavior_of<calendar_ctl>(c);
  ASSERT_TRUE(cal);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(cal->intrinsic_width(page.view.ptr(), c, width));
  ASSERT_TRUE(cal->intrinsic_height(page.view.ptr(), c, width, height));
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  const gool::rect days = c->content_box(page.view.ptr(), 0);
  EXPECT_EQ(days.width(), width);
  EXPECT_EQ(days.height(), height);
  tool::value result;
  // The list ends with days, so the last pass also checks that coming back to the first view
  // restores its size.
  for (const char16_t* mode : {u"months", u"years", u"century", u"days"}) {
    SCOPED_TRACE(widget_test::narrow(tool::wchars::from_cstr(mode)));
    ASSERT_TRUE(script_call(page, c, "mode", {tool::value::from_string(tool::ustring(mode))}, result));
    const gool::rect box = c->content_box(page.view.ptr(), 0);
    EXPECT_EQ(box.width(), days.width());
    EXPECT_EQ(box.height(), days.height());
  }
}

TEST(calendar, century_today_marks_only_the_current_decade_start) {
  widget_page page("<widget id=c type=calendar mode=century lang=en-US timezone=utc value=2020-01-01></widget>");
  html::element* c = page.find("#c");
  const int32_t year = html::calendar_date::today(0).year;
  html::element* marked = html::find_first_element(page.view.ptr(), c, false, false, u"td.today");
  // A decade cell stands for its first year, so the expected outcome depends on the year of the
  // run: 2030 has a marked cell, 2031 has none.
  if (year % 10 == 0) {
    ASSERT_TRUE(marked);
  } else {
    EXPECT_FALSE(marked);
  }
}

TEST(calendar, inside_a_date_popup_reads_the_input) {
  widget_page page("<input id=i type=date timezone=+05:00 firstdayofweek=7>");
  html::element* input = page.find("#i");
  tool::handle<html::element> hold_popup = html::element::create(html::tag_id("popup", 5));
  html::element* popup = hold_popup.ptr();
  tool::handle<html::element> cal = html::element::create(html::tag_id("widget", 6));
  (void)cal->set_attribute(html::ATTR_TYPE, u"calendar", page.view.ptr());
  // The calendar gets no time zone or first weekday of its own; the values checked below can come
  // only from the input that the popup is appended to.
  popup->append_child(cal.ptr(), page.view.ptr());
  input->append_child(popup, page.view.ptr());
  page.update();
  // A popup's content is laid out (and its behaviors attached) once shown.
  ASSERT_TRUE(page.view->show_popup(popup, input, 1, 2, 0, 0, 0));
  page.update();
  auto* ctl = widget_test::behavior_of<calendar_ctl>(cal.ptr());
  ASSERT_TRUE(ctl);
  // The offset counts units of 100 nanoseconds: an hour is 3600 seconds of 10,000,000 units, or
  // 36,000,000,000.
  EXPECT_EQ(ctl->zone_offset, 5 * 36000000000LL);
  // The attribute counts from 1 for Monday and the control from 0, so 7 becomes 6, which is
  // Sunday.
  EXPECT_EQ(ctl->first_day_of_week(page.view.ptr(), cal.ptr()), 6);
  EXPECT_EQ(text_of(page, cal.ptr(), u"th.weekday"), "Sun");
}

}  // namespace
