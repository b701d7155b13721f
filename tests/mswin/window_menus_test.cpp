// A menu.window element as the window's native menu bar: its items in the
// window system's menus, and WM_COMMAND clicking the chosen item.
#include "html/behavior/behavior.h"
#include "html/behavior/sys_menu.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "mswin/window_menus.h"
#include "tests/mswin/window_fixture.h"
#include "tests/html/behavior/installed_behaviors.h"

namespace mswin_test {
namespace {

class click_log final : public html::ctl {
 public:
  click_log() : html::ctl(HANDLE_BEHAVIOR_EVENT) {}
  int clicks = 0;
  bool on_behavior_event(html::view*, html::element*, html::event& evt) override {
    if (evt.cmd() == html::behavior::sys_menu_ctl::click_event && !evt.is_sinking()) ++clicks;
    return false;
  }
};

std::u16string text_at(HMENU menu, int position) {
  char16_t text[32];
  const int n = GetMenuStringW(menu, UINT(position), text, 32, MF_BYPOSITION);
  return std::u16string(text, size_t(n));
}

TEST_F(window_test, a_window_menu_element_is_the_native_menu_bar) {
  widget_test::installed_behaviors behaviors;
  mswin::install_window_menus();
  tool::handle<recording_window> w = make(
      "<html><body><menu class=window><li>File<menu><li id=open>Open</li><hr><li id=save>Save</li></menu></li>"
      "<li id=help>Help</li></menu></body></html>");
  HMENU bar = GetMenu(w->handle());
  ASSERT_TRUE(html::behavior::menu_bar_element(w.ptr())) << "no bar element";
  EXPECT_EQ(HWND(w->get_hwnd()), w->handle());
  ASSERT_TRUE(bar);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(text_at(bar, 0), u"File");
  EXPECT_EQ(text_at(bar, 1), u"Help");
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(text_at(file, 2), u"Save");
  // Choosing File, Save as a user would: the window gets its command id
  // and the item a click. A submenu, a separator's place or a missing
  // name is no choice.
  html::element* save = w->root->get_element_by_id(tool::wchars(u"save"));
  ASSERT_TRUE(save);
  tool::handle<click_log> log(new click_log());
  (void)save->append_behavior(w.ptr(), log.ptr());
  EXPECT_FALSE(driver.choose_menu_item(w->handle(), {u"File"}));
  EXPECT_FALSE(driver.choose_menu_item(w->handle(), {u"File", u"Quit"}));
  EXPECT_FALSE(driver.choose_menu_item(w->handle(), {u"Help", u"Save"}));
  ASSERT_TRUE(driver.choose_menu_item(w->handle(), {u"File", u"Save"}));
  driver.advance(50);
  driver.pump();
  EXPECT_EQ(log->clicks, 1);
  // An accelerator's command (a high word) is no menu choice.
  SendMessageW(w->handle(), WM_COMMAND, (WPARAM(1) << 16) | GetMenuItemID(file, 2), 0);
  driver.advance(50);
  driver.pump();
  EXPECT_EQ(log->clicks, 1);
  html::behavior::set_native_menus(nullptr);
}

}  // namespace
}  // namespace mswin_test
