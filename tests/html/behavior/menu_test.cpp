/*
 * Drives popup menus, a menu bar and a popup selector with simulated clicks, keys, mouse moves and
 * timers, and checks the outcome through element state bits, focus and the view's event log. The
 * popup menu tests share one markup and first click its button, which shows the menu with the
 * first item current; their key sequences count from there. Timers run on a clock the test moves
 * by hand, so the hover delay needs no real waiting.
 */
#include <gtest/gtest.h>

#include "html/behavior/menu.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;
namespace b = html::behavior;

// Holds the kinds of item the tests need: a plain one, a disabled one, one with a submenu, and an
// option, which the arrows visit like a list item.
const char* menu_button =
    "<button id=mb type=menu style='behavior: button popup-menu'>File"
    "<menu id=m><li id=i1>Open</li><li id=i2 disabled>Gone</li>"
    "<li id=i3>More<menu id=sub><li id=s1>A</li><li id=s2>B</li></menu></li>"
    "<option id=o1>opt</option></menu></button>";

bool shown(html::element* el) { return el->state.has_low(html::STATE_POPUP); }
bool current(html::element* el) { return el->state.has_low(html::STATE_CURRENT); }

TEST(popup_menu, click_shows_the_menu_with_its_first_item_current) {
  widget_page page(menu_button);
  html::element* mb = page.find("#mb");
  html::element* m = page.find("#m");
  ASSERT_TRUE(m->find_behavior(tool::chars("menu", 4)));
  page.click(mb);
  EXPECT_TRUE(shown(m));
  EXPECT_TRUE(current(page.find("#i1")));
  // Focus moves to the menu itself rather than to an item, which is why later key presses are
  // addressed to m.
  EXPECT_EQ(page.view->get_focus(), m);
  // Items with submenus are marked for the style.
  EXPECT_TRUE(page.find("#i3")->attributes.contains(html::attribute_id("popup")));
}

TEST(menu, arrows_skip_disabled_items_and_wrap) {
  widget_page page(menu_button);
  html::element* m = page.find("#m");
  page.click(page.find("#mb"));
  // From i1, Down skips the disabled i2 and gives i3, then passes over the closed submenu's items
  // to o1, then wraps to i1; Up from there wraps back to o1.
  const char* order[] = {"#i3", "#o1", "#i1", "#o1"};
  const int32_t keys[] = {b::KEY_DOWN, b::KEY_DOWN, b::KEY_DOWN, b::KEY_UP};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_TRUE(page.key(m, 0, keys[i]));
    EXPECT_TRUE(current(page.find(order[i])));
    EXPECT_EQ(b::menu_current_item(page.view.ptr(), m), page.find(order[i]));
  }
}

TEST(menu, enter_clicks_and_closes_the_chain) {
  widget_page page(menu_button);
  html::element* m = page.find("#m");
  page.click(page.find("#mb"));
  // Clears what the opening click logged, so the event found below comes from Enter.
  page.view->log.clear();
  EXPECT_TRUE(page.key(m, 0, b::KEY_ENTER));
  EXPECT_NE(page.view->take().find("send 11 i1<mb r1"), std::string::npos);
  EXPECT_FALSE(shown(m));
}

TEST(menu, submenus_open_by_arrow_and_by_hover_and_close_alone) {
  widget_page page(menu_button);
  html::element* m = page.find("#m");
  html::element* sub = page.find("#sub");
  page.click(page.find("#mb"));
  page.key(m, 0, b::KEY_DOWN);  // to "More"
  EXPECT_TRUE(page.key(m, 0, b::KEY_RIGHT));
  EXPECT_TRUE(shown(sub));
  EXPECT_TRUE(current(page.find("#s1")));
  // Escape in the submenu closes only the submenu.
  EXPECT_TRUE(page.key(sub, 0, b::KEY_ESCAPE));
  EXPECT_FALSE(shown(sub));
  EXPECT_TRUE(shown(m));
  // Hovering the item opens its submenu after 50 ms.
  html::element* i1 = page.find("#i1");
  // Moving over i1 first makes the move to i3 a change of item.
  page.mouse(i1, html::MOUSE_MOVE, 0);
  html::element* i3 = page.find("#i3");
  page.mouse(i3, html::MOUSE_MOVE, 0);
  EXPECT_FALSE(shown(sub));
  // Moving the clock 60 ms passes the 50 ms delay; the due timer is then run and the queue pumped
  // before the submenu is checked.
  page.view->clock_ms += 60;
  page.view->run_due_timers();
  page.view->pump();
  EXPECT_TRUE(shown(sub));
  // ArrowLeft closes it and focuses the menu.
  EXPECT_TRUE(page.key(m, 0, b::KEY_LEFT));
  EXPECT_FALSE(shown(sub));
  EXPECT_EQ(page.view->get_focus(), m);
}

TEST(menu_bar, arrows_move_the_current_item) {
  widget_page page(
      "<ul id=bar style='behavior: menu-bar; flow: horizontal'><li id=f>File<menu id=fm><li>New</li></menu></li>"
      "<li id=e>Edit</li><li id=h>Help</li></ul>");
  html::element* bar = page.find("#bar");
  EXPECT_TRUE(page.key(bar, 0, b::KEY_RIGHT));
  EXPECT_TRUE(current(page.find("#f")));
  EXPECT_TRUE(page.key(bar, 0, b::KEY_RIGHT));
  EXPECT_TRUE(current(page.find("#e")));
  EXPECT_FALSE(current(page.find("#f")));
  // From e, the first Left gives f and the second goes round to the last item, h.
  EXPECT_TRUE(page.key(bar, 0, b::KEY_LEFT));
  EXPECT_TRUE(page.key(bar, 0, b::KEY_LEFT));
  EXPECT_TRUE(current(page.find("#h")));  // wraps
  page.view->log.clear();
  EXPECT_TRUE(page.key(bar, 0, b::KEY_ENTER));
  EXPECT_EQ(page.view->take("post 11"), "post 11 h<bar r1");
}

TEST(popup_selector, caption_shows_the_chosen_item_and_choices_post_input) {
  widget_page page(
      "<button id=ps value=b style='behavior: button popup-selector'>"
      "<menu id=m><li id=a value=a>Apple</li><li id=b value=b>Banana</li><li id=n>None</li></menu></button>");
  html::element* ps = page.find("#ps");
  html::element* caption = ps->first_element_child();
  ASSERT_TRUE(caption);
  EXPECT_EQ(widget_test::narrow(caption->text_content().chars()), "Banana");
  EXPECT_EQ(page.value(ps), "\"b\"");
  html::element* a = page.find("#a");
  // Stands for a click in the menu: the event targets the item a and names the button as its
  // source.
  html::event_behavior click(a, ps, b::EVT_MENU_ITEM_CLICK, 0);
  EXPECT_TRUE(page.view->send_event(click));
  page.view->pump();
  EXPECT_EQ(page.value(ps), "\"a\"");
  EXPECT_EQ(widget_test::narrow(caption->text_content().chars()), "Apple");
  EXPECT_NE(page.view->take("post").find("post 2 ps<ps r0"), std::string::npos);
  // An item without a value changes nothing.
  html::element* n = page.find("#n");
  html::event_behavior none(n, ps, b::EVT_MENU_ITEM_CLICK, 0);
  (void)page.view->send_event(none);
  EXPECT_EQ(page.value(ps), "\"a\"");
}

}  // namespace
