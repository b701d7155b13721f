/*
 * Checks how a key, either an extension or a path, becomes an icon name, and how file_icon_list
 * loads and caches the bitmap for it at one of five sizes. Expected names and sizes depend on the
 * installed MIME and icon data, so the tests need those packages in their usual folders.
 */
#include "gool/file_icon_list.h"

#include <gtest/gtest.h>

#include <string>

#include "gool/bitmap.h"
#include "platform/shell_icons.h"

namespace {

using namespace gool;

// These read the system's MIME database and icon themes (shared-mime-info,
// adwaita-icon-theme, hicolor-icon-theme).
TEST(file_icon_list, names_of_keys) {
  struct name_case {
    const char* key;
    const char* icon;
  };
  // A directory that exists is a folder and a program without an extension is recognised as
  // executable, while a missing path is judged by its extension alone, whatever its case.
  const name_case names[] = {
      {".txt", "text-x-generic"},       {".TXT", "text-x-generic"},
      {"notes.txt", "text-x-generic"},  {"/usr/bin", "folder"},
      {"/no/such/dir/x.txt", "text-x-generic"},
      {".no-such-extension", "application-x-generic"},
      {"/usr/bin/env", "application-x-executable"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.key);
    EXPECT_EQ(platform::file_icon_name(n.key), n.icon);
  }
}

TEST(file_icon_list, icons_by_size_code) {
  const int sizes[] = {32, 16, 48, 16, 256};
  for (int code = 0; code < 5; ++code) {
    SCOPED_TRACE(code);
    tool::handle<icon::file_icon_list> list(new icon::file_icon_list(code));
    EXPECT_EQ(list->icon_size(), sizes[code]);
    tool::handle<bitmap> b = list->get(tool::ustring(u".txt"), false);
    ASSERT_TRUE(b);
    // Adwaita lacks most jumbo icons: the nearest size stands in.
    if (code < 4) {
      EXPECT_EQ(b->pixel_size(), size(sizes[code], sizes[code]));
    }
    EXPECT_EQ(std::string(b->url().c_str()), ".txt");
  }
  EXPECT_FALSE(icon::file_icon_list::shared(5));
  EXPECT_EQ(icon::file_icon_list::shared(1), icon::file_icon_list::shared(1));
  // A list with an unknown size code can still be built; it just finds no icons.
  tool::handle<icon::file_icon_list> bad(new icon::file_icon_list(7));
  EXPECT_FALSE(bad->get(tool::ustring(u".txt"), false));
}

TEST(file_icon_list, each_key_loads_once_even_when_it_fails) {
  tool::handle<icon::file_icon_list> list(new icon::file_icon_list(1));
  tool::handle<bitmap> folder = list->get(tool::ustring(u"/usr/bin"), true);
  ASSERT_TRUE(folder);
  EXPECT_EQ(list->get(tool::ustring(u"/usr/bin"), true).ptr(), folder.ptr());
  EXPECT_EQ(list->load_count(), 1);

  platform::set_shell_data_folders("/nonexistent", "/nonexistent");
  EXPECT_FALSE(list->get(tool::ustring(u".png"), false));
  // The folders are restored before the second request, so only a cached failure can explain its
  // empty result. The failed load counts too, which makes two.
  platform::set_shell_data_folders("/usr/share/mime", "/usr/share/icons");
  EXPECT_FALSE(list->get(tool::ustring(u".png"), false));  // the failure is kept
  EXPECT_EQ(list->load_count(), 2);
}

}  // namespace
