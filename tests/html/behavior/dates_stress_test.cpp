// A seeded random driver over the date, time and number widgets: bad
// values (impossible dates, years 0 and 9999, times past midnight, numbers
// in exponent form, NaN and infinities, the 32-bit ends), unknown locales,
// clicks, keys and wheels. Nothing may crash, and a calendar never has two
// current cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::all_elements;
using widget_test::widget_page;
namespace b = html::behavior;

// Each seed gets a fresh page of these widgets and a run of random steps. A step picks one
// element, applies one action to it, pumps the view, then gathers the elements again and checks
// every calendar among them. The tables below supply the texts, languages and keys. The seed and
// step number are traced, so a failure can be replayed in the same build.
const char* dates_page =
    "<body><widget type=calendar value=2024-03-05></widget><widget type=calendar mode=century></widget>"
    "<input type=number step=0.5 min=-1e3 max=1e3><input type=integer step=2147483647 value=-2147483648>"
    "<input type=decimal step=1e300 value=1e308><input type=date value=9999-12-31>"
    "<input type=date value=0001-01-01 lang=xx-YY><input type=time value=23:59:59>"
    "<input type=time no-seconds lang=ja-JP><output type=currency></output><output type=date format=long>"
    "</output><output type=time-local></output><output type=number format='precision: 99'></output></body>";

const char16_t* const texts[] = {u"2023-02-30", u"0-1-1",    u"9999-12-31", u"25:61",   u"abc",     u"1e21",
                                 u"-1e-7",      u"NaN",      u"Infinity",   u"2147483647", u"-2147483648",
                                 u"today",      u"2024-2",   u"",           u"12:00:00", u"now"};
const char16_t* const langs[] = {u"en-US", u"de-DE", u"ja-JP", u"xx-YY", u"undefined", u""};
const int32_t keys[] = {b::KEY_ENTER, b::KEY_ESCAPE, b::KEY_TAB, b::KEY_RIGHT, b::KEY_LEFT, b::KEY_DOWN,
                        b::KEY_UP,    b::KEY_PAGE_UP, b::KEY_PAGE_DOWN, b::KEY_HOME, b::KEY_END, '1', '-'};

void run(uint32_t seed, int32_t steps) {
  widget_page page(dates_page);
  std::mt19937 random(seed);
  // Gives 0 to n - 1. The modulo is unsigned, so the result cannot be negative, and n must be
  // above zero because it is the divisor.
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  const double numbers[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e308, 2147483648.0, -0.0, 3.000001};
  for (int32_t step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    std::vector<html::element*> all;
    all_elements(page.doc.ptr(), all);
    html::element* el = all[size_t(pick(int32_t(all.size())))];
    // The handle holds the element through the action, which may take it out of the document.
    tool::handle<html::element> hold(el);
    // Draws 0 to 7 each have an action, and 8 falls to the default, a plain update.
    switch (pick(9)) {
      case 0: page.click(el); break;
      // 0xFF88 is -120 as a 16-bit number, so the wheel turns either way by the same amount.
      case 1: page.mouse(el, html::MOUSE_WHEEL, uint32_t(pick(2) ? 120 : 0xFF88)); break;
      // One key press in four carries a modifier, either bit 0 or bit 1.
      case 2: page.press_key(el, keys[pick(int32_t(std::size(keys)))], pick(4) == 0 ? 1 << pick(2) : 0); break;
      // Setter results are dropped because an element may refuse a value; only a crash or a broken
      // calendar counts.
      case 3:
        (void)el->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(texts[pick(int32_t(std::size(texts)))])), false);
        break;
      case 4:
        (void)el->set_value_via_view(page.view.ptr(), tool::value::from_float(numbers[pick(int32_t(std::size(numbers)))]), false);
        break;
      // The draw is widened to 64 bits before multiplying; the largest product, about 4.3e15,
      // fits.
      case 5:
        (void)el->set_value_via_view(page.view.ptr(), tool::value::from_date(int64_t(random()) * 1000003, 0x10), false);
        break;
      case 6:
        (void)el->set_attribute(html::ATTR_LANG, tool::wchars::from_cstr(langs[pick(int32_t(std::size(langs)))]), page.view.ptr());
        break;
      case 7:
        (void)el->set_attribute(html::ATTR_VALUE, tool::wchars::from_cstr(texts[pick(int32_t(std::size(texts)))]), page.view.ptr());
        break;
      default: page.update(); break;
    }
    page.view->pump();
    all.clear();  // the step may have rebuilt any of them
    all_elements(page.doc.ptr(), all);
    for (html::element* e : all) {
      if (!e->find_behavior(tool::chars("calendar"))) continue;
      tool::array<tool::handle<html::element>> current;
      html::find_all_elements(page.view.ptr(), current, e, u"td:current");
      ASSERT_LE(current.length(), 1);
    }
  }
  page.update();
}

TEST(dates_stress, random_input_and_bad_values) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    run(seed, 250);
    // A fatal assertion inside run returns from run alone, so the loop has to stop here itself or
    // the next seed would still start.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
