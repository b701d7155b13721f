// The "@env" module: constants and functions, folders, variables, starting
// programs, and what network content may not do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/xdomjs/module_page.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tests/temp_folder.h"

namespace {

using xdomjs_test::module_page;

// The std::string is built before the temporary UTF-8 text dies at the end of the statement. It is
// read up to its first zero character, which is enough for names and paths.
std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

// The result ends in a slash, and the rows below rely on that when they append "sub/x.txt"
// straight to it.
std::string program_folder() { return narrow(tool::module_relative_path(nullptr, tool::wchars())); }

// Values that depend on the machine are computed with the same helpers the engine offers, or
// reduced to a yes or no, so the table holds for any user, language and folder.
TEST(env_module, constants_and_identity) {
  module_page page;
  ASSERT_TRUE(page.import("@env", "env"));
  tool::ustring language, country;
  (void)tool::get_locale_names(language, country);
  const std::string folder = program_folder();
  // Drops the last folder name. For "/opt/t/" the size is 7, so the search starts at index 5,
  // before the closing slash, finds the slash at 4 and keeps five characters: "/opt/".
  const std::string parent = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
  // Holds std::string, not char pointers, because several expected texts are temporaries built at
  // run time and pointers to them would dangle.
  struct env_case {
    std::string source, expected;
  };
  // The documents path ends in a slash and the downloads path does not, so the rows that join a
  // file name to each check that exactly one separator comes out.
  const env_case cases[] = {
      {"env.OS", tool::os_name()},
      {"env.PLATFORM + ' ' + env.DEVICE", "Windows desktop"},
      {"typeof env.language", "function"},
      {"env.language()", narrow(language)},
      {"env.country()", narrow(country)},
      {"env.userName().length > 0", "true"},
      {"env.machineName() === '' ? 'none' : env.domainName().startsWith(env.machineName())", "true"},
      {"env.home()", folder},
      {"env.home('/sub\\\\x.txt')", folder + "sub/x.txt"},
      {"env.home('../up')", parent + "up"},
      {"env.homeURL()", tool::url::path_to_file_url(tool::from_utf8(tool::chars(folder.c_str(), int32_t(folder.size()))).chars()).c_str()},
      {"env.path('documents').endsWith('/')", "true"},
      {"env.path('downloads').endsWith('/')", "false"},
      {"env.path('root')", "/"},
      {"env.path('documents', 'a/../b.txt') === env.path('documents') + 'b.txt'", "true"},
      {"env.path('downloads', 'b.txt') === env.path('downloads') + '/b.txt'", "true"},
      {"env.path('downloads', '\\\\b.txt') === env.path('downloads') + '/b.txt'", "true"},
      {"env.path('appData') === env.path('appdata')", "true"},
      {"env.path('Documents')", "throws: TypeError: #Documents is not a valid name"},
      {"env.pathURL('temp')", "throws: TypeError: #temp is not a valid name"},
      {"env.pathURL('root')", "file:///"},
      {"Array.isArray(env.arguments())", "true"},
      {"env.launch('')", "false"},
      {"env.launch()", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(page.eval(c.source), c.expected);
  }
}

TEST(env_module, variables) {
  module_page page;
  ASSERT_TRUE(page.import("@env", "env"));
  // Clears what the surrounding environment may hold, so the first row reads an empty text.
  unsetenv("VORLIX_ENV_TEST");
  // A call that sets answers an empty text, not the old value: the null row gives "" although "1"
  // was stored. That is also why the long row adds up to 0 + 10000. An empty name, or one with an
  // equals sign, sets nothing and raises nothing.
  const std::pair<const char*, const char*> steps[] = {
      {"env.variable('VORLIX_ENV_TEST')", ""},
      {"env.variable('VORLIX_ENV_TEST', '1')", ""},
      {"env.variable('VORLIX_ENV_TEST')", "1"},
      {"env.variable('VORLIX_ENV_TEST', null)", ""},
      {"env.variable('VORLIX_ENV_TEST')", ""},
      {"env.variable('VORLIX_ENV_TEST', 5)", "throws: TypeError: string expected"},
      {"env.variable('VORLIX_ENV_TEST', 'x'.repeat(10000)).length + env.variable('VORLIX_ENV_TEST').length", "10000"},
      {"env.variable('A=B', 'x') + env.variable('A=B') + env.variable('', 'y') + env.variable()", ""},
  };
  for (const auto& [source, expected] : steps) {
    SCOPED_TRACE(source);
    EXPECT_EQ(page.eval(source), expected);
  }
  // The variable belongs to the process, so the 10000 characters would otherwise stay for the
  // tests that follow.
  unsetenv("VORLIX_ENV_TEST");
}

// Waits up to five seconds for a file the child writes.
std::string wait_for_file(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    // Opened anew in each round; a file that does not exist yet simply reads as empty text.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The newline is the end mark, so text without one counts as unfinished.
    if (text.str().find('\n') != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(nothing written)";
}

TEST(env_module, exec) {
  module_page page;
  ASSERT_TRUE(page.import("@env", "env"));
  EXPECT_EQ(page.eval("env.exec()"), "throws: TypeError: no executable name");
  EXPECT_EQ(page.eval("env.exec('vorlix-no-such-program')"), "2");
  EXPECT_EQ(page.eval("env.exec('/bin/true')"), "0");
  EXPECT_EQ(page.eval("env.exec('true')"), "0");  // found on PATH
  // A zero character would end the argument early in the C strings a program receives, so the call
  // is refused instead of passing "a".
  EXPECT_EQ(page.eval("env.exec('/bin/true', 'a\\u0000b')"), "22");
  // The texts reach the program as written: no quotes added or removed.
  const std::string folder = test_support::make_temp_folder("vorlix-exec");
  ASSERT_FALSE(folder.empty());
  const std::string out = std::string(folder) + "/args.txt";
  // printf repeats its format for each argument, which puts brackets around every text received.
  // 'sh' becomes $0, so "$@" starts at 'a b'. The output is built under another name and then
  // moved, so the waiting reader cannot see half of it.
  const std::string call = "env.exec('/bin/sh', '-c', 'printf \"[%s]\" \"$@\" > " + out +
                           ".part; echo >> " + out + ".part; mv " + out + ".part " + out +
                           "', 'sh', 'a b', '\"q r\"', 'z')";
  EXPECT_EQ(page.eval(call), "0");
  EXPECT_EQ(wait_for_file(out), "[a b][\"q r\"][z]\n");
  // The file goes first, since rmdir removes only an empty folder.
  std::remove(out.c_str());
  rmdir(folder.c_str());
}

TEST(env_module, network_content_starts_nothing) {
  module_page page(u"https://example.com/page.htm");
  ASSERT_TRUE(page.import("@env", "env"));
  // The same program starts with 0 from the page of the test above; here only the page's address
  // differs.
  EXPECT_EQ(page.eval("env.exec('/bin/true')"), "13");
  EXPECT_EQ(page.eval("env.launch('file:///etc/passwd')"), "false");
  EXPECT_EQ(page.eval("env.launch('/etc/passwd')"), "false");
}

}  // namespace
