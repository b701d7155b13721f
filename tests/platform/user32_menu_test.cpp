// Menus of the window stand-ins: items by position and by command id,
// submenus, removal, destruction, a window's menu bar: its band above the
// client area, and its menus opened and chosen from by mouse and keys.

#include "tests/platform/window_fixture.h"

namespace platform_test {
namespace {

std::u16string item_text(HMENU menu, UINT item, UINT flags) {
  char16_t text[32];
  const int n = GetMenuStringW(menu, item, text, 32, flags);
  return std::u16string(text, size_t(n));
}

TEST(user32_menu, items_by_position_and_command) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(bar && file);
  EXPECT_TRUE(AppendMenuW(file, MF_STRING, 10, u"Open"));
  EXPECT_TRUE(AppendMenuW(file, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(AppendMenuW(file, MF_CHECKED, 11, u"Wrap"));
  EXPECT_TRUE(InsertMenuW(bar, 0, MF_POPUP | MF_BYPOSITION, UINT_PTR(file), u"File"));
  // Before the item with command 10 (found inside the submenu).
  EXPECT_TRUE(InsertMenuW(bar, 10, MF_BYCOMMAND, 9, u"New"));
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));
  EXPECT_EQ(GetMenuItemID(file, 0), 9u);
  EXPECT_EQ(item_text(bar, 11, MF_BYCOMMAND), u"Wrap");
  EXPECT_EQ(item_text(file, 1, MF_BYPOSITION), u"Open");
  EXPECT_EQ(GetMenuState(bar, 11, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  // A short buffer gets a cut, terminated copy.
  char16_t two[3];
  EXPECT_EQ(GetMenuStringW(file, 1, two, 3, MF_BYPOSITION), 2);
  EXPECT_EQ(std::u16string(two), u"Op");
  // Removing keeps the submenu alive; destroying the bar takes it along.
  EXPECT_TRUE(RemoveMenu(file, 9, MF_BYCOMMAND));
  EXPECT_FALSE(RemoveMenu(file, 7, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_EQ(GetMenuItemCount(file), -1);
  // Bad handles: a destroyed menu, a submenu that is none.
  EXPECT_FALSE(InsertMenuW(bar, 0, MF_BYPOSITION, 1, u"x"));
  HMENU other = CreateMenu();
  EXPECT_FALSE(InsertMenuW(other, 0, MF_POPUP | MF_BYPOSITION, UINT_PTR(file), u"x"));
  EXPECT_TRUE(DestroyMenu(other));
}

TEST_F(window_test, a_window_keeps_its_menu_bar_until_destroyed) {
  HWND top = make();
  HWND child = make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, top);
  HMENU bar = CreateMenu();
  EXPECT_EQ(GetMenu(top), nullptr);
  EXPECT_TRUE(SetMenu(top, bar));
  EXPECT_FALSE(SetMenu(child, bar));
  EXPECT_EQ(GetMenu(top), bar);
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsMenu(bar));
}

// A window at (100, 100) 400×300 with a bar: "&File" (Open 10, a
// separator, a grayed Print 11, Quit 12) and "Help", a command (20) of its
// own. Without a text painter every character is 7 pixels wide, so "File"
// spans x 0..42 of the band and "Help" 42..84; menu items are 22 pixels
// high below a 1-pixel border and a separator 9.
class menu_bar_test : public window_test {
 protected:
  void SetUp() override {
    top = make();
    ASSERT_TRUE(top);
    bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(file, MF_STRING, 10, u"Open\tCtrl+O"));
    ASSERT_TRUE(AppendMenuW(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(file, MF_GRAYED, 11, u"Print"));
    ASSERT_TRUE(AppendMenuW(file, MF_STRING, 12, u"&Quit"));
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, UINT_PTR(file), u"&File"));
    ASSERT_TRUE(AppendMenuW(bar, MF_STRING, 20, u"Help"));
    ASSERT_TRUE(SetMenu(top, bar));
    band = GetSystemMetrics(SM_CYMENU);
    driver.pump();
    log.clear();
  }
  POINT on_bar(int x) const { return POINT{100 + x, 100 + band / 2}; }
  // Item `y` pixels down the open menu, which lies below "File".
  POINT on_menu(int y) const { return POINT{130, 100 + band + y}; }
  static HWND open_menu() {
    HWND popup = FindWindowW(u"#32768", nullptr);
    return popup && IsWindowVisible(popup) ? popup : nullptr;
  }
  std::vector<WPARAM> commands() const {
    std::vector<WPARAM> out;
    for (const logged& m : log)
      if (m.hwnd == top && m.message == WM_COMMAND) out.push_back(m.wparam);
    return out;
  }
  void press(int vk) {
    driver.key_down(vk);
    driver.key_up(vk);
    driver.pump();
  }
  HWND top = nullptr;
  HMENU bar = nullptr;
  int band = 0;
};

TEST_F(menu_bar_test, the_band_comes_out_of_the_client_area) {
  ASSERT_EQ(band, 19);
  RECT client{}, frame{};
  ASSERT_TRUE(GetClientRect(top, &client));
  ASSERT_TRUE(GetWindowRect(top, &frame));
  EXPECT_EQ(client.bottom, 300 - band);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(frame.top, 100);
  EXPECT_EQ(frame.bottom, 400);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  EXPECT_EQ(origin.y, 100 + band);
  // Client input is offset by the band; the band's own goes nowhere, but
  // the pointer's leaving the client area for it is heard.
  driver.click(POINT{150, 100 + band + 5});
  driver.pump();
  TRACKMOUSEEVENT leave{sizeof(TRACKMOUSEEVENT), TME_LEAVE, top, 0};
  ASSERT_TRUE(TrackMouseEvent(&leave));
  driver.click(on_bar(200));
  driver.pump();
  EXPECT_EQ(messages(top, {WM_MOUSELEAVE}).size(), 1u);
  std::vector<LPARAM> presses;
  for (const logged& m : log)
    if (m.message == WM_LBUTTONDOWN || m.message == WM_NCLBUTTONDOWN) presses.push_back(m.lparam);
  EXPECT_EQ(presses, std::vector<LPARAM>{MAKELPARAM(50, 5)});
  // The window paints its client area below the band, which shows the bar.
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  const auto shown = driver.presented(top);
  ASSERT_EQ(shown.height, 300);
  EXPECT_EQ(shown.pixels[size_t(band / 2) * 400 + 300], 0xFFF0F0F0u) << "menu bar colour";
  EXPECT_EQ(shown.pixels[size_t(band + 5) * 400 + 300], 0xFFFFFFFFu) << "the window's background";
  // Without a bar the client area has the whole window again.
  log.clear();
  ASSERT_TRUE(SetMenu(top, nullptr));
  GetClientRect(top, &client);
  EXPECT_EQ(client.bottom, 300);
  bool sized = false;
  for (const logged& m : log) sized |= m.message == WM_SIZE && m.lparam == MAKELPARAM(400, 300);
  EXPECT_TRUE(sized);
  ASSERT_TRUE(SetMenu(top, bar));
}

TEST_F(menu_bar_test, a_click_opens_a_menu_and_another_chooses) {
  driver.click(on_bar(20));
  driver.pump();
  HWND popup = open_menu();
  ASSERT_TRUE(popup);
  RECT r{};
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100 + band);
  // A separator and a grayed item are no choice; the menu stays.
  driver.click(on_menu(27));
  driver.click(on_menu(40));
  driver.pump();
  EXPECT_TRUE(open_menu());
  driver.click(on_menu(10));
  driver.pump();
  EXPECT_FALSE(open_menu());
  EXPECT_EQ(commands(), std::vector<WPARAM>{10});
  // A bar item without a menu is a command itself.
  driver.click(on_bar(60));
  driver.pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{10, 20}));
}

TEST_F(menu_bar_test, a_press_elsewhere_or_escape_closes_without_a_command) {
  driver.click(on_bar(20));
  driver.pump();
  ASSERT_TRUE(open_menu());
  // The press that closes the menu does not reach the window.
  driver.click(POINT{300, 300});
  driver.pump();
  EXPECT_FALSE(open_menu());
  EXPECT_TRUE(messages(top, {WM_LBUTTONDOWN}).empty());
  driver.click(on_bar(20));
  driver.pump();
  ASSERT_TRUE(open_menu());
  // The open item's press closes it.
  driver.click(on_bar(20));
  driver.pump();
  EXPECT_FALSE(open_menu());
  driver.click(on_bar(20));
  press(VK_ESCAPE);
  EXPECT_FALSE(open_menu());
  press(VK_ESCAPE);
  EXPECT_TRUE(commands().empty());
  // Input reaches the window again.
  driver.click(POINT{300, 300});
  driver.pump();
  EXPECT_EQ(messages(top, {WM_LBUTTONDOWN}).size(), 1u);
}

TEST_F(menu_bar_test, keys_open_walk_and_choose) {
  // F10 selects the bar; Down opens its first menu at its first item.
  press(VK_F10);
  EXPECT_FALSE(open_menu());
  press(VK_DOWN);
  ASSERT_TRUE(open_menu());
  // Down passes the separator to the grayed item, which Enter cannot choose.
  press(VK_DOWN);
  press(VK_RETURN);
  EXPECT_TRUE(open_menu());
  press(VK_DOWN);
  press(VK_RETURN);
  EXPECT_FALSE(open_menu());
  EXPECT_EQ(commands(), std::vector<WPARAM>{12});
  // Alt with a mnemonic opens its menu; an item's mnemonic chooses it.
  driver.key_down(VK_MENU);
  driver.key_down('F');
  driver.key_up('F');
  driver.key_up(VK_MENU);
  driver.pump();
  ASSERT_TRUE(open_menu());
  press('Q');
  EXPECT_EQ(commands(), (std::vector<WPARAM>{12, 12}));
  // Right moves along the bar: "Help" opens nothing; Enter chooses it.
  press(VK_F10);
  press(VK_RIGHT);
  EXPECT_FALSE(open_menu());
  press(VK_RETURN);
  EXPECT_EQ(commands(), (std::vector<WPARAM>{12, 12, 20}));
  // Keys typed while a menu is in use never reach the window.
  EXPECT_TRUE(messages(top, {WM_KEYDOWN, WM_CHAR}).empty());
}

}  // namespace
}  // namespace platform_test
