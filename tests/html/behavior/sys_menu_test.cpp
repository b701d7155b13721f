/*
 * Loads one menu bar page, reads back the native menus its behaviors build, then sends command ids
 * and a content-change event in. The tests share the markup and nothing else: each builds its own
 * page, finds the behavior through menu_of and compares a menu as the one-line string that
 * describe makes of its items.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/behavior/sys_menu.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::native_menus;
using widget_test::widget_page;

const char* bar_markup =
    "<menu.window id=bar>"
    "<li id=file>File<menu id=filemenu>"
    "<li id=open accesskey='Ctrl+O'>Open</li><hr><li id=save>Save</li>"
    "<li id=wrap type=checkbox checked>Wrap</li><li id=plain checked>Plain</li>"
    "<li id=iconic><icon></icon>Iconic</li>"
    "</menu></li>"
    "<splitter></splitter><li id=help>Help</li>"
    "</menu>";

// A handle the model can't list gives "none", while a known menu without items gives an empty
// string, so the two stay apart in a failure.
std::string describe(intptr_t menu) {
  tool::array<native_menus::item> items;
  if (!html::behavior::model_menu_items(menu, items)) return "none";
  std::string out;
  for (const auto& it : items) {
    if (!out.empty()) out += "|";
    if (it.flags & html::behavior::MENU_SEPARATOR) {
      out += "---";
      continue;
    }
    // An item without text still gets its "|", so the iconic item shows up as the bare bar at the
    // end of the file menu's string.
    out += it.text.is_empty() ? std::string() : widget_test::narrow(it.text.chars());
    if (it.flags & html::behavior::MENU_CHECKED) out += "[x]";
    if (it.flags & html::behavior::MENU_POPUP) out += ">";
    if (it.flags & html::behavior::MENU_BAR_BREAK) out += "(break)";
  }
  return out;
}

html::behavior::sys_menu_ctl* menu_of(html::element* el) {
  return widget_test::behavior_of<html::behavior::sys_menu_ctl>(el);
}

TEST(sys_menu, the_bar_mirrors_its_items) {
  widget_page page(bar_markup);
  html::element* bar = page.find("#bar");
  ASSERT_TRUE(menu_of(bar));
  EXPECT_EQ(html::behavior::menu_bar_element(page.view.ptr()), bar);
  const intptr_t handle = html::behavior::installed_native_menus().window_menu(page.view.ptr());
  ASSERT_NE(handle, 0);
  EXPECT_EQ(handle, menu_of(bar)->handle());
  // The splitter yields no item of its own; it shows as the break flag on Help, the item after it.
  EXPECT_EQ(describe(handle), "File>|Help(break)");
  html::element* file_menu = page.find("#filemenu");
  ASSERT_TRUE(menu_of(file_menu));
  // A checked attribute marks the item from the start.
  EXPECT_EQ(describe(menu_of(file_menu)->handle()), "Open\tCtrl+O|---|Save|Wrap[x]|Plain|");
  // Access keys follow a tab; the check mark needs a checkbox or radio;
  // only the first-child chain gives text.
  page.find("#wrap")->state.remove(html::STATE_CHECKED, 0);
  page.find("#plain")->state.add(html::STATE_CHECKED, 0);
  // The states above were changed directly on the elements, so the event goes out before the
  // native menu is read again.
  html::behavior::send_event(page.view.ptr(), file_menu, file_menu, html::BEHAVIOR_CONTENT_CHANGED, 0);
  EXPECT_EQ(describe(menu_of(file_menu)->handle()), "Open\tCtrl+O|---|Save|Wrap|Plain|");
}

TEST(sys_menu, commands_reach_their_items_once) {
  widget_page page(bar_markup);
  html::view* v = page.view.ptr();
  html::behavior::sys_menu_ctl* bar = menu_of(page.find("#bar"));
  ASSERT_TRUE(bar);
  // Ids are unique per bar.
  const uint32_t open = bar->command_id(page.find("#open")), save = bar->command_id(page.find("#save"));
  const uint32_t help = bar->command_id(page.find("#help"));
  EXPECT_NE(open, 0u);
  EXPECT_NE(open, save);
  EXPECT_NE(save, help);
  page.view->log.clear();
  EXPECT_TRUE(html::behavior::sys_menu_command(v, save, 0));
  page.view->pump();
  EXPECT_EQ(page.view->take("post 11"), "post 11 save<save r0");
  // Above 0xFFFF: an accelerator or a notification, not a menu command.
  EXPECT_FALSE(html::behavior::sys_menu_command(v, 0x10000u | save, 0));
  // This id fits in 16 bits, unlike the one above, and is refused because no item of the bar
  // answers to it.
  EXPECT_FALSE(html::behavior::sys_menu_command(v, 0xFFFE, 0));
}

TEST(sys_menu, content_change_rebuilds) {
  widget_page page(bar_markup);
  html::element* file_menu = page.find("#filemenu");
  html::behavior::sys_menu_ctl* menu = menu_of(file_menu);
  ASSERT_TRUE(menu);
  // Taken before the change and read after it: the rebuild has to refill the same native menu, not
  // make a new one.
  const intptr_t handle = menu->handle();
  (void)page.find("#save")->remove(true, page.view.ptr());
  html::behavior::send_event(page.view.ptr(), file_menu, file_menu, html::BEHAVIOR_CONTENT_CHANGED, 0);
  EXPECT_EQ(describe(handle), "Open\tCtrl+O|---|Wrap[x]|Plain|");
}

}  // namespace
