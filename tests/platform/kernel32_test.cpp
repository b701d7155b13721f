// Host pieces: command-line splitting and rebuilding, environment expansion,
// code pages, stand-in system modules, resources, processes and elevation,
// the shell verbs and the registry store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/registry.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "platform/utf.h"

namespace {

// Copies the arguments out before freeing them, since CommandLineToArgvW returns pointers and text
// in one block. A null result gives an empty vector.
std::vector<std::u16string> split(const std::u16string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::u16string> out;
  for (int i = 0; argv && i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

TEST(kernel32, command_line_splitting_rules) {
  struct split_case {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> args;
  };
  const split_case cases[] = {
      {"plain", u"app.exe a b", {u"app.exe", u"a", u"b"}},
      {"quoted program keeps backslashes", u"\"C:\\a b\\app.exe\" x", {u"C:\\a b\\app.exe", u"x"}},
      {"quoted argument with spaces", u"app \" vorlix-gfx=skia \"", {u"app", u" vorlix-gfx=skia "}},
      {"escaped quote", u"app a\\\"b", {u"app", u"a\"b"}},
      {"even backslashes before quote", u"app \"a\\\\\" b", {u"app", u"a\\", u"b"}},
      {"backslashes elsewhere are literal", u"app a\\\\b", {u"app", u"a\\\\b"}},
      {"doubled quote inside quotes", u"app \"a\"\"b\"", {u"app", u"a\"b"}},
      {"unbalanced quote runs to the end", u"app \"a b", {u"app", u"a b"}},
      {"tabs and trailing spaces", u"app\ta  \t", {u"app", u"a"}},
      {"empty quoted argument", u"app \"\" x", {u"app", u"", u"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.line), c.args);
  }
  // An empty line names the program itself.
  auto self = split(u"");
  ASSERT_EQ(self.size(), 1u);
  EXPECT_FALSE(self[0].empty());
  // With nowhere to store the count the call fails instead of returning an array of unknown
  // length.
  EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
}

TEST(kernel32, command_line_is_rebuilt_so_that_splitting_gives_argv_back) {
  // Picked for what quoting can lose: an empty argument vanishes unless written as a quoted pair,
  // a final backslash would escape a closing quote, and two backslashes before a literal quote
  // must be written as five.
  const char* args[] = {"/opt/my app/run", "plain", "two words", "quote\"inside", "trail\\", "back\\\\\"slash", "",
                        "vorlix-gfx=gdi"};
  platform::set_command_line(int(std::size(args)), const_cast<char**>(args));
  auto back = split(GetCommandLineW());
  ASSERT_EQ(back.size(), std::size(args));
  // Compared as UTF-8, the form the arguments were given in.
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(platform::to_utf8(back[i]), args[i]) << i;
}

TEST(kernel32, environment_expansion_keeps_what_it_cannot_expand) {
  ::setenv("VORLIX_TEST_VAR", "value", 1);
  struct expand_case {
    const char* name;
    std::u16string in, out;
  };
  // In the last case the sign that closes the unknown name also opens the next one, so %NOPE_X
  // stays as text and VORLIX_TEST_VAR still expands.
  const expand_case cases[] = {
      {"known", u"a%VORLIX_TEST_VAR%b", u"avalueb"},
      {"case-insensitive name", u"%vorlix_test_var%", u"value"},
      {"unknown stays", u"%NO_SUCH_VARIABLE_X%", u"%NO_SUCH_VARIABLE_X%"},
      {"lone sign", u"100%", u"100%"},
      {"double sign", u"%%", u"%%"},
      {"unknown then known", u"%NOPE_X%VORLIX_TEST_VAR%", u"%NOPE_Xvalue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[256];
    DWORD n = ExpandEnvironmentStringsW(c.in.c_str(), buffer, 256);
    // The returned count includes the terminator: "avalueb" is 7 characters, so 8.
    ASSERT_EQ(n, c.out.size() + 1);
    EXPECT_EQ(std::u16string(buffer), c.out);
  }
  char16_t small[3];
  // "value" and its terminator need 6, twice what the buffer holds.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%VORLIX_TEST_VAR%", small, 3), 6u);  // size needed, nothing written past
  ::unsetenv("VORLIX_TEST_VAR");
}

TEST(kernel32, ansi_is_utf8_and_bad_bytes_are_reported) {
  EXPECT_EQ(GetACP(), 65001u);
  char16_t out[16];
  // The two bytes C3 A9 are one character, so 3 bytes become 2 units. The length is explicit, so
  // no terminator is written or counted.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "h\xC3\xA9", 3, out, 16), 2);
  EXPECT_EQ(out[1], u'\u00E9');
  // C3 must be followed by a continuation byte and '(' is not one. The strict flag makes this a
  // failure; without it, the next call replaces the bad byte and carries on.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, out, 16), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3(", 2, out, 16), 2);  // U+FFFD then '('
  EXPECT_EQ(out[0], u'\uFFFD');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, out, 16), 0);  // no other code pages
}

TEST(kernel32, locale_names_and_code_pages_by_language_id) {
  char16_t buffer[16];
  // Five letters and the terminator. A buffer of 5 would fit the letters alone, and is refused
  // below.
  EXPECT_EQ(LCIDToLocaleName(0x0409, buffer, 16, 0), 6);
  EXPECT_EQ(std::u16string(buffer), u"en-US");
  EXPECT_EQ(LCIDToLocaleName(0x0409, nullptr, 0, 0), 6);  // the length asked for
  EXPECT_EQ(LCIDToLocaleName(0x0409, buffer, 5, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // An unknown language also returns 0, so the last error is what tells it from a buffer that is
  // too small.
  EXPECT_EQ(LCIDToLocaleName(0x7777, buffer, 16, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SNAME, buffer, 16), 6);
  EXPECT_EQ(std::u16string(buffer), u"ja-JP");
  // "65001" is five digits plus the terminator; Japanese reports UTF-8 here, in line with GetACP.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_IDEFAULTANSICODEPAGE, buffer, 16), 6);
  EXPECT_EQ(std::u16string(buffer), u"65001");
  EXPECT_EQ(GetLocaleInfoW(0x0411, 0x2, buffer, 16), 0);  // a kind it does not know
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SNAME, buffer, -1), 0);
}

TEST(kernel32, system_modules_know_only_their_stand_in_exports) {
  // Hidden exports are shared by the whole process, so they are reset here and again before the
  // test ends, or later lookups would miss the function hidden below.
  platform::reset_system_exports();
  std::u16string folder(platform::system_folder);
  HMODULE user32 = LoadLibraryExW((folder + u"\\user32.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_TRUE(user32);
  // The lookup must give the very function this program links to, not merely some non-null
  // address.
  EXPECT_EQ(GetProcAddress(user32, "GetSystemMetricsForDpi"), reinterpret_cast<FARPROC>(&GetSystemMetricsForDpi));
  EXPECT_EQ(GetProcAddress(user32, "GetPointerType"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Takes effect on a module that is already loaded, and its name matches in any case.
  platform::hide_system_export(u"USER32.DLL", "GetSystemMetricsForDpi");
  EXPECT_EQ(GetProcAddress(user32, "GetSystemMetricsForDpi"), nullptr);
  // A system module with no stand-ins loads, and every lookup fails.
  HMODULE dwm = LoadLibraryExW((folder + u"\\dwmapi.dll").c_str(), nullptr, 0);
  ASSERT_TRUE(dwm);
  EXPECT_EQ(GetProcAddress(dwm, "DwmGetColorizationColor"), nullptr);
  platform::reset_system_exports();
  EXPECT_TRUE(FreeLibrary(dwm));
  EXPECT_TRUE(FreeLibrary(user32));
  // One load allows one release; the second must fail.
  EXPECT_FALSE(FreeLibrary(user32));
  EXPECT_EQ(LoadLibraryExW(u"/no/such/library.dll", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(kernel32, program_resources_come_from_the_linked_table) {
  // Static because the resource calls hand back this same pointer rather than a copy, as the
  // LockResource check shows.
  static const char page[] = "<html></html>";
  static const platform::module_resource table[] = {
      {RT_HTML, MAKEINTRESOURCEW(101), page, DWORD(sizeof page - 1)},
      {RT_HTML, u"INSTALLER", page, 6},
  };
  platform::add_module_resources(table, std::size(table));
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_HTML);
  ASSERT_TRUE(r);
  // The size leaves out the literal's terminator, so it is 13 for this page. Readers must go by
  // the size and not look for a NUL.
  EXPECT_EQ(SizeofResource(nullptr, r), sizeof page - 1);
  EXPECT_EQ(LockResource(LoadResource(nullptr, r)), page);
  // Names match in any case, and the program's own module handle finds the same table as null
  // does.
  EXPECT_TRUE(FindResourceW(GetModuleHandleW(nullptr), u"installer", RT_HTML));
  EXPECT_FALSE(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_HTML));
  // The type is part of the key: 101 exists, but under RT_HTML.
  EXPECT_FALSE(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_RCDATA));
}

TEST(kernel32, machine_and_elevation) {
  // Starts at 1 because the expected IMAGE_FILE_MACHINE_UNKNOWN is 0, so an output left unwritten
  // would fail.
  WORD process = 1, native = 0;
  ASSERT_TRUE(IsWow64Process2(GetCurrentProcess(), &process, &native));
  EXPECT_EQ(process, IMAGE_FILE_MACHINE_UNKNOWN);
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  // Compares two yes-or-no answers, so it holds on AMD64 and on other processors alike.
  EXPECT_EQ(native == IMAGE_FILE_MACHINE_AMD64, info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  // Asks for agreement, not for a given value, so the test passes both as root and as an ordinary
  // user.
  EXPECT_EQ(elevation.TokenIsElevated != 0, platform::is_elevated());
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, 1, &size));
  CloseHandle(token);
}

// Returns the exit code if the process started and the last error if it did not; pass `ok` where
// the two must be told apart.
DWORD run(const std::u16string& file, const std::u16string& parameters, LPCWSTR verb = nullptr, BOOL* ok = nullptr) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag hProcess is not filled in, and there would be nothing to wait on. It also
  // makes this function responsible for closing the handle.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  BOOL started = ShellExecuteExW(&info);
  if (ok) *ok = started;
  if (!started) return GetLastError();
  // Bounded to ten seconds so that a child that hangs is reported as a failure instead of stalling
  // the run.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hProcess);
  return code;
}

TEST(shell32, executables_get_their_arguments_without_a_shell) {
  // The parameters reach the program as split by the command-line rules:
  // the shell here is only the test's probe of its own argv.
  BOOL ok = FALSE;
  // Splits into four arguments: -c, the script, x as $0 and "a b;c" as $1. Exit code 7 needs $1 to
  // arrive whole; a shell in between would have cut it at the space and the semicolon.
  EXPECT_EQ(run(u"/bin/sh", u"-c \"test \\\"$1\\\" = 'a b;c' && exit 7\" x \"a b;c\"", nullptr, &ok), 7u);
  EXPECT_TRUE(ok);
  SHELLEXECUTEINFOW bad{};
  bad.cbSize = 60;  // a size from another layout is refused
  bad.lpFile = u"/bin/true";
  EXPECT_FALSE(ShellExecuteExW(&bad));
}

TEST(shell32, runas_follows_the_policy) {
  platform::set_runas_policy(platform::runas_policy::deny);
  // Starts TRUE so that the FALSE expected below must have been written by the call.
  BOOL ok = TRUE;
  // ERROR_CANCELLED is what Windows reports when the user declines the elevation prompt.
  EXPECT_EQ(run(u"/bin/true", u"", u"runas", &ok), ERROR_CANCELLED);
  EXPECT_FALSE(ok);
  platform::set_runas_policy(platform::runas_policy::grant);
  // Under the grant policy the child finds VORLIX_ELEVATED set to grant in its environment, and
  // `test` exits with 0 on a match.
  EXPECT_EQ(run(u"/bin/sh", u"-c \"test \\\"$VORLIX_ELEVATED\\\" = grant\"", u"runas", &ok), 0u);
  EXPECT_TRUE(ok);
  platform::set_runas_policy(platform::runas_policy::deny);
}

TEST(shell32, documents_and_urls_go_to_the_opener_as_one_argument) {
  std::vector<std::u16string> opened;
  platform::set_shell_opener([&](std::u16string_view target) {
    opened.emplace_back(target);
    return true;
  });
  const std::u16string url = u"https://example.test/a b?x=1;rm -rf /&y=\"2\"";
  // ShellExecuteW reports success as a value above 32; 32 and below are error codes.
  EXPECT_GT(uintptr_t(ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, 1)), 32u);
  EXPECT_EQ(opened, std::vector<std::u16string>{url});
  EXPECT_LE(uintptr_t(ShellExecuteW(nullptr, u"print", url.c_str(), nullptr, nullptr, 1)), 32u);
  // The opener captures `opened` by reference, so it must be removed before that vector goes out
  // of scope.
  platform::set_shell_opener(nullptr);
}

TEST(registry, values_sizes_and_missing_keys) {
  platform::registry_clear();
  platform::registry_set_dword(HKEY_CURRENT_USER, u"Software\\Theme\\Personalize", u"AppsUseLightTheme", 0);
  platform::registry_set_string(HKEY_CURRENT_USER, u"Software\\Theme\\Personalize", u"Name", u"dark");
  HKEY key = nullptr;
  // The path was stored with capitals and is opened in lower case: key names ignore case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\theme\\personalize", 0, KEY_READ, &key), 0);
  // 9 is a value the store does not hold, so the 0 checked below must come from the query.
  DWORD type = 0, value = 9, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0u);
  BYTE small[2];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, small, &size), 234);  // ERROR_MORE_DATA
  // "dark" is four UTF-16 units and a terminator, 10 bytes. The size needed is reported even
  // though the 2-byte buffer was refused.
  EXPECT_EQ(size, 10u);
  // 2 is ERROR_FILE_NOT_FOUND, used for a missing value here and for missing keys below.
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), 2);
  RegCloseKey(key);
  EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), 6);  // closed handle
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, KEY_READ, &key), 2);
  // The key was made under the current user; the machine root must not see it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Theme", 0, KEY_READ, &key), 2);
  size = sizeof value;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Theme\\Personalize", u"Name", RRF_RT_REG_DWORD, &type, &value,
                         &size),
            1630);  // wrong type asked
  platform::registry_clear();
}

}  // namespace
