// The shell's MIME database read from a fixture folder: which glob names a
// file key, and which icon name the type gives.
#include "platform/shell_icons.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class shell_icons_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("shell-icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    platform::set_shell_data_folders("/usr/share/mime", "/usr/share/icons");
    std::filesystem::remove_all(folder_);
  }
  // Writes the two lists and points the database at them (no icon theme).
  // Puts an empty picture named `icon` into the theme at `relative`.
  std::string add_icon(const std::string& relative, const std::string& icon) {
    const std::filesystem::path where = folder_ / "icons" / relative;
    std::filesystem::create_directories(where);
    std::ofstream(where / (icon + ".png"), std::ios::binary) << "";
    return (where / (icon + ".png")).string();
  }
  void use(const std::string& globs, const std::string& generic_icons) {
    std::ofstream(folder_ / "globs2", std::ios::binary) << globs;
    std::ofstream(folder_ / "generic-icons", std::ios::binary) << generic_icons;
    platform::set_shell_data_folders(folder_.string(), (folder_ / "icons").string());
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(shell_icons_test, globs_name_the_type_and_its_icon) {
  use("# weight:type:glob[:flags]\n"
      "50:text/x-plain:*.txt\n"
      "50:application/x-archive:*.tar.gz\n"
      "50:application/x-gzip:*.gz\n"
      "90:text/x-readme:README*:cs\n"
      "99999999999999999999:application/x-heavy:*.heavy\n"
      "80:application/x-light:*.heavy\n"
      "-99999999999999999999:application/x-none:*.none\n"
      "broken line\n"
      "50:application/x-odd\n",
      "application/x-archive:package-x-generic\n"
      "application/x-heavy:heavy-icon\n");
  const struct {
    const char* key;
    const char* icon;
  } cases[] = {
      {".txt", "text-x-generic"},               // a "text/" type without a generic icon
      {"notes.TXT", "text-x-generic"},          // case-insensitive by default
      {"a.tar.gz", "package-x-generic"},        // the longer of two equal weights
      {"README", "text-x-generic"},             // case-sensitive glob
      {"readme", "application-x-generic"},      // ... does not match other case
      {"x.heavy", "heavy-icon"},                // a weight past int still ranks highest
      {"x.none", "application-x-generic"},      // no generic icon for the type
      {"unknown.zzz", "application-x-generic"},
      {"", "application-x-generic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(platform::file_icon_name(c.key), c.icon);
  }
}

// Theme pictures: the first theme that has the name, at the size asked for
// or the nearest it has; a type with a picture of its own is named by it.
TEST_F(shell_icons_test, theme_pictures_by_theme_and_size) {
  use("50:text/x-plain:*.txt\n", "");
  const std::string small = add_icon("Adwaita/16x16/apps", "tool");
  const std::string large = add_icon("Adwaita/48x48/places", "tool");
  const std::string other = add_icon("hicolor/32x32/devices", "only");
  (void)add_icon("hicolor/16x16/mimetypes", "text-x-plain");
  EXPECT_EQ(platform::icon_theme_file("tool", 16), small);
  EXPECT_EQ(platform::icon_theme_file("tool", 40), large);
  EXPECT_EQ(platform::icon_theme_file("only", 256), other);
  EXPECT_EQ(platform::icon_theme_file("missing", 16), "");
  EXPECT_EQ(platform::icon_theme_file("../tool", 16), "");
  EXPECT_EQ(platform::file_icon_name("a.txt"), "text-x-plain");
}

}  // namespace
