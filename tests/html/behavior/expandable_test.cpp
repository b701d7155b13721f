#include <gtest/gtest.h>

#include "html/dom/names.h"
#include "tests/html/behavior/script_widget_page.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;
namespace b = html::behavior;

const char* accordion =
    "<ul id=l style='behavior: expandable-list'>"
    "<li id=i1><caption id=c1>one</caption><p>1</p></li>"
    "<li id=i2 default><caption id=c2>two</caption><p>2</p></li>"
    "<li id=i3 default><div><caption id=deep>three</caption></div><p>3</p></li></ul>";

TEST(expandable_list, only_the_first_default_starts_expanded) {
  widget_page page(accordion);
  EXPECT_EQ(page.states(page.find("#i1")), ":collapsed");
  EXPECT_EQ(page.states(page.find("#i2")), ":expanded");
  EXPECT_EQ(page.states(page.find("#i3")), ":collapsed");
  EXPECT_EQ(page.view->take(), "");
}

TEST(expandable_list, captions_and_arrows_move_the_expansion) {
  widget_page page(accordion);
  // The expanded item's caption changes nothing (a press and release:
  // the engine shows :pressed while the button is down).
  page.click(page.find("#c2"));
  EXPECT_EQ(page.view->take(), "");
  page.click(page.find("#c1"));
  EXPECT_EQ(page.states(page.find("#i1")), ":current:expanded");
  EXPECT_EQ(page.states(page.find("#i2")), ":collapsed");
  EXPECT_EQ(page.view->take(), "post 144 i2<i2 r0; post 145 i1<i1 r0");
  // A caption two levels below its item expands nothing.
  page.click(page.find("#deep"));
  EXPECT_EQ(page.view->take(), "");
  html::element* l = page.find("#l");
  EXPECT_TRUE(page.key(l, 0, b::KEY_DOWN));
  EXPECT_EQ(page.states(page.find("#i2")), ":current:expanded");
  page.key(l, 0, b::KEY_DOWN);
  page.view->log.clear();
  EXPECT_TRUE(page.key(l, 0, b::KEY_DOWN));  // the last item: nothing changes
  EXPECT_EQ(page.view->take(), "");
}

TEST(details, open_attribute_and_summary_clicks) {
  widget_page page(
      "<details id=d open=no style='behavior: details'><summary id=s>more</summary><p>body</p></details>");
  html::element* d = page.find("#d");
  EXPECT_EQ(page.states(d), ":collapsed");
  const int32_t open_id = html::attribute_id("open");
  (void)d->set_attribute(open_id, tool::wchars(), page.view.ptr());
  EXPECT_EQ(page.states(d), ":expanded");
  (void)d->remove_attribute(open_id, page.view.ptr());
  EXPECT_EQ(page.states(d), ":collapsed");
  html::element* s = page.find("#s");
  html::event_behavior click(s, s, b::EVT_BUTTON_CLICK, 0);
  EXPECT_TRUE(page.view->on_behavior_event(d, click));
  EXPECT_EQ(page.states(d), ":expanded");
  EXPECT_EQ(page.view->take(), "post 145 d<d r0");
}

// A plain <details> gets its behavior from the master sheet: a click on its
// summary opens and closes it, as a page script sees.
TEST(details, a_summary_click_toggles_a_plain_details) {
  widget_test::script_widget_page page(
      "<html><body><details id=d><summary id=s>more</summary><p>body</p></details>"
      "<details id=o open><summary id=t>open</summary><p>body</p></details><script>"
      "var log = []; const d = document.$('#d');"
      "d.on('expand', () => log.push('expand')); d.on('collapse', () => log.push('collapse'));"
      "</script></body></html>");
  EXPECT_EQ(page.eval("[d.matches(':expanded'), d.matches(':collapsed')].join()"), "false,false");
  EXPECT_EQ(page.eval("document.$('#o').matches(':expanded')"), "true");
  page.click("#s");
  EXPECT_EQ(page.eval("[log.join(), d.matches(':expanded')].join()"), "expand,true");
  page.click("#s");
  EXPECT_EQ(page.eval("[log.join(), d.matches(':collapsed')].join()"), "expand,collapse,true");
  // A click on the content is no summary click.
  page.click("#d > p");
  EXPECT_EQ(page.eval("log.join()"), "expand,collapse");
}

}  // namespace
