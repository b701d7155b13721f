#include "tool/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tool;

namespace {

std::string narrow(const tool::ustring& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(system_info, clock_is_monotonic) {
  int64_t a = perf_counter_us();
  int64_t b = perf_counter_us();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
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
  EXPECT_TRUE(os_version_at_least(6, 1, 1));
  EXPECT_TRUE(os_version_at_least(10, 0, 0));
  EXPECT_FALSE(os_version_at_least(10, 1, 0));
  EXPECT_FALSE(os_version_at_least(11, 0, 0));
}

TEST(system_info, special_folders) {
  EXPECT_EQ(special_folder_id("Desktop"), 0);
  EXPECT_EQ(narrow(special_folder_path(special_folder_id("Desktop"))), "/");
  EXPECT_EQ(special_folder_id("desktop"), folder_desktop);
  EXPECT_EQ(special_folder_id("USER_DOCUMENTS"), folder_documents);
  EXPECT_EQ(special_folder_id("appData"), folder_appdata);
  EXPECT_EQ(narrow(special_folder_path(folder_root)), "/");

  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
  unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(narrow(special_folder_path(folder_home)), "/home/tester/");
  EXPECT_EQ(narrow(special_folder_path(folder_desktop)), "/home/tester/Desktop/");
  setenv("XDG_DOWNLOAD_DIR", "$HOME/dl", 1);
  EXPECT_EQ(narrow(special_folder_path(folder_downloads)), "/home/tester/dl/");
  unsetenv("XDG_DOWNLOAD_DIR");
  unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST(system_info, locale_ids_and_names) {
  EXPECT_EQ(locale_id_of(u""), 0x400u);
  EXPECT_EQ(locale_id_of(u"en-US"), 0x409u);
  EXPECT_EQ(locale_id_of(u"de-DE"), 0x407u);
  tool::ustring language, country;
  if (get_locale_names(language, country)) {
    EXPECT_FALSE(language.is_empty());
  }
}

TEST(system_info, computer_name_is_known) {
  EXPECT_FALSE(computer_name(false).is_empty());
  EXPECT_TRUE(computer_name(true).chars().starts_with(computer_name(false).chars()));
}

TEST(system_info, mime_types) {
  struct row {
    const char* name;
    const char* expected;
  };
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
