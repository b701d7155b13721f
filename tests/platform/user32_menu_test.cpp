// Menus of the window stand-ins: items by position and by command id,
// submenus, removal, destruction, a window's menu bar.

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

}  // namespace
}  // namespace platform_test
