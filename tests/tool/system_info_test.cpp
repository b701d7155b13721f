/*
 * Checks the queries about the machine and user: clocks, system version, special folders, locale,
 * computer name and file types. Folder paths depend on environment variables, so those tests
 * change them through a guard whose destructor restores them. Clock, locale and computer name
 * differ between machines and are therefore checked by rules they must meet and not by fixed
 * values.
 */
#include "tool/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace tool;

namespace {

// Cuts each UTF-16 unit down to one char, which is right only for ASCII text.
std::string narrow(const tool::ustring& s) { return std::string(s.begin(), s.end()); }

// Sets or clears environment variables for one test and puts every one back
// as it was, set or unset, when the test ends.
class environment_guard {
 public:
  void set(const char* name, const char* value) {
    // The old value has to be saved first, since the next lines overwrite or remove it.
    save(name);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~environment_guard() {
    for (const auto& [name, old] : saved_)
      if (old.second) setenv(name.c_str(), old.first.c_str(), 1);
      else unsetenv(name.c_str());
  }

 private:
  void save(const char* name) {
    // Only the first save of a name counts. After setting a variable to "x" and then to "y", a
    // second save would record "x" as the value to restore.
    for (const auto& entry : saved_)
      if (entry.first == name) return;
    const char* old = std::getenv(name);
    // The flag tells a variable that was unset from one that was set to an empty string; both
    // store "" as text.
    saved_.push_back({name, {old ? old : "", old != nullptr}});
  }
  // Each entry holds the name, then the old value and whether the variable was set.
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

}  // namespace

TEST(system_info, clock_is_monotonic) {
  int64_t a = perf_counter_us();
  int64_t b = perf_counter_us();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
  // The language does not fix which of the two clocks is read first; the extra millisecond allows
  // for the time between the readings.
  EXPECT_LE(clock_ms(), perf_counter_us() / 1000 + 1);
}

TEST(system_info, version_code_and_names) {
  EXPECT_EQ(os_version_code(), 339);
  EXPECT_STREQ(os_name(), "Windows-11");
  EXPECT_STREQ(os_name(), os_name_of_code(os_version_code()));
  EXPECT_STREQ(os_name_of_code(338), "Windows-10.2");
  EXPECT_STREQ(os_name_of_code(340), "Windows-11.1");
  EXPECT_STREQ(os_name_of_code(304), "Windows-7");
  EXPECT_STREQ(os_name_of_code(12), "Unknown");
  // A higher major version is enough: 10.0 passes for 6.1.1 although its minor number is lower.
  EXPECT_TRUE(os_version_at_least(6, 1, 1));
  EXPECT_TRUE(os_version_at_least(10, 0, 0));
  EXPECT_FALSE(os_version_at_least(10, 1, 0));
  // The system is named Windows-11 but its version compares as 10.0, so asking for major version
  // 11 fails.
  EXPECT_FALSE(os_version_at_least(11, 0, 0));
}

TEST(system_info, special_folders) {
  // Case matters in folder names: "Desktop" gives id 0, whose path is "/", while "desktop" gives
  // the desktop folder.
  EXPECT_EQ(special_folder_id("Desktop"), 0);
  EXPECT_EQ(narrow(special_folder_path(special_folder_id("Desktop"))), "/");
  EXPECT_EQ(special_folder_id("desktop"), folder_desktop);
  EXPECT_EQ(special_folder_id("USER_DOCUMENTS"), folder_documents);
  EXPECT_EQ(special_folder_id("appData"), folder_appdata);
  EXPECT_EQ(narrow(special_folder_path(folder_root)), "/");

  environment_guard environment;
  environment.set("HOME", "/home/tester");
  // Without a configuration directory to read, the paths below rest on the variables alone. With
  // XDG_DESKTOP_DIR unset as well, the desktop falls back to "Desktop" under HOME.
  environment.set("XDG_CONFIG_HOME", "/nonexistent-config");
  environment.set("XDG_DESKTOP_DIR", nullptr);
  EXPECT_EQ(narrow(special_folder_path(folder_home)), "/home/tester/");
  EXPECT_EQ(narrow(special_folder_path(folder_desktop)), "/home/tester/Desktop/");
  // setenv stores "$HOME" as plain characters; the folder lookup itself has to replace it, and it
  // adds the closing slash.
  environment.set("XDG_DOWNLOAD_DIR", "$HOME/dl");
  EXPECT_EQ(narrow(special_folder_path(folder_downloads)), "/home/tester/dl/");
}

TEST(system_info, environment_guard_puts_variables_back) {
  setenv("VORLIX_TEST_SET", "kept", 1);
  unsetenv("VORLIX_TEST_UNSET");
  {
    // The inner block ends the guard's life before the checks that follow it.
    environment_guard environment;
    environment.set("VORLIX_TEST_SET", nullptr);
    environment.set("VORLIX_TEST_UNSET", "x");
    environment.set("VORLIX_TEST_UNSET", "y");
  }
  EXPECT_STREQ(std::getenv("VORLIX_TEST_SET"), "kept");
  EXPECT_EQ(std::getenv("VORLIX_TEST_UNSET"), nullptr);
  // This variable was set outside the guard, so the test removes it itself.
  unsetenv("VORLIX_TEST_SET");
}

TEST(system_info, locale_ids_and_names) {
  EXPECT_EQ(locale_id_of(u""), 0x400u);
  EXPECT_EQ(locale_id_of(u"en-US"), 0x409u);
  EXPECT_EQ(locale_id_of(u"de-DE"), 0x407u);
  // Every locale, the "C" locale's included, names a language: two or three
  // lower-case letters, the same on every call.
  tool::ustring language, country;
  ASSERT_TRUE(get_locale_names(language, country));
  const std::string name = narrow(language);
  EXPECT_TRUE(name.size() == 2 || name.size() == 3) << name;
  for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
  tool::ustring again, again_country;
  ASSERT_TRUE(get_locale_names(again, again_country));
  EXPECT_EQ(narrow(again), name);
  EXPECT_EQ(narrow(again_country), narrow(country));
}

TEST(system_info, computer_name_is_known) {
  EXPECT_FALSE(computer_name(false).is_empty());
  // Only the beginning is compared, so the test also passes where both forms of the name are the
  // same.
  EXPECT_TRUE(computer_name(true).chars().starts_with(computer_name(false).chars()));
}

TEST(system_info, mime_types) {
  struct row {
    const char* name;
    const char* expected;
  };
  // Only the part after the last dot counts, so "a.tar.gz" is looked up as "gz", and its case
  // matters: "HTM" is unknown. A name without a dot or with nothing after it gives an empty type.
  const row rows[] = {
      {"page.htm", "text/html"},         {"page.HTM", ""},          {"a.tar.gz", "application/x-gzip"},
      {"app.js", "application/x-javascript"}, {"x.json", "application/json"}, {"i.svg", "image/svg+xml"},
      {"f.ico", "image/x-icon"},         {"s.wav", "audio/x-wav"},  {"noext", ""},
      {"trailing.", ""},                 {"d.oxs", "text/oxscript"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(mime_type_of(r.name), r.expected);
  }
}

TEST(system_info, shell_open_needs_a_target) { EXPECT_FALSE(shell_open(tool::wchars())); }
