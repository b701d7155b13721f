// The installer host's native side: URL patterns, the resources it serves
// and the Frame methods as a page's script sees them.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/installer.h"
#include "app/wildcard.h"
#include "d2d/application.h"
#include "gool/graphics.h"
#include "platform/kernel32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "platform/utf.h"
#include "tool/engine_options.h"

namespace {

// Runs the installer's native side against a real engine window and a test message driver. The
// fixture hooks a Frame up as the window's host and event handler, loads a small page, and lets
// tests either evaluate script that calls the Frame's methods or pass load records straight to its
// callback. Separate tests cover the URL pattern matcher and the installer-name file, which is
// written below a temporary data folder. The engine options, the environment variable and the
// window are shared state, so the fixtures put them back or take them down afterwards.
const vorlix_engine_api& engine() { return *vorlix::api(); }

struct match_case {
  const char* name;
  std::u16string_view text;
  const char16_t* pattern;
  bool matches;
};
// The pattern has to cover the whole text: "ab?" fails on "ab" because one unit is left to match.
// A star may have to try again: in "aXbXc" the pattern "a*c" succeeds only by stretching the star
// over "XbX".
const match_case match_cases[] = {
    {"res prefix", u"res:main.htm", u"res:*", true},
    {"app prefix", u"this://app/js/main.js", u"this://app/*", true},
    {"other scheme", u"https://example.org/", u"this://app/*", false},
    {"case matters", u"RES:x", u"res:*", false},
    {"question mark", u"ab", u"a?", true},
    {"digit", u"v7", u"v#", true},
    {"not a digit", u"vx", u"v#", false},
    {"set", u"b", u"[abc]", true},
    {"range", u"q", u"[a-z]", true},
    {"negated range", u"q", u"[^a-z]", false},
    {"minus first is literal", u"-", u"[-a]", true},
    {"star then set", u"zza", u"*[abc]", true},
    {"star backtracks", u"aXbXc", u"a*c", true},
    {"pattern left over", u"ab", u"ab?", false},
    {"unclosed set is literal", u"[", u"[", true},
};

TEST(wildcard_match, cases) {
  for (const auto& c : match_cases) {
    SCOPED_TRACE(c.name);
    // Zero or more means a match and a negative result means none, so a plain truth test on the
    // result would be wrong.
    EXPECT_EQ(quent::wildcard_match(c.text.data(), c.text.size(), c.pattern) >= 0, c.matches);
  }
  // The given length ends the text before its terminator.
  EXPECT_GE(quent::wildcard_match(u"res:xyz", 4, u"res:"), 0);
}

class installer_frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { d2d::application::install(); }
  void SetUp() override {
    window = engine().create_window(0x92, nullptr, &quent::window_delegate, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    frame = new quent::Frame();
    frame->window_handle = window;
    frame->add_ref();  // as the installer window does: the engine drops two
    // The pointer travels as void*, so it is cast first to the very base class the static function
    // expects; with several base classes their addresses inside the object can differ.
    engine().set_callback(window, &vorlix::host<vorlix::window>::on_callback,
                          static_cast<vorlix::host<vorlix::window>*>(frame));
    ASSERT_EQ(engine().window_attach_handler(window, &vorlix::event_handler::element_proc,
                                             static_cast<vorlix::event_handler*>(frame), 0xFFFF),
              VORLIX_OK);
    // Declared as an array so that sizeof gives the length; the minus 1 below drops the
    // terminator.
    const char page[] = "<html><body><h2>page</h2></body></html>";
    ASSERT_EQ(engine().load_html(window, reinterpret_cast<const uint8_t*>(page), sizeof page - 1, u"this://app/t.htm"),
              1);
  }
  void TearDown() override {
    // A test may already have closed the window, so it is destroyed only if it still exists.
    // Pumping follows, and the frame is released last because the engine's hooks point to it.
    if (IsWindow(reinterpret_cast<HWND>(window))) DestroyWindow(reinterpret_cast<HWND>(window));
    driver.pump();
    frame->release();
    vorlix::reset_engine_options();
  }
  // The script's answer as text (JSON.stringify of the expression).
  std::string eval(const std::u16string& expression) {
    const std::u16string script = u"JSON.stringify((() => { try { return " + expression +
                                  u"; } catch (e) { return 'threw: ' + e.message; } })())";
    vorlix_value out;
    (void)engine().value_init(&out);
    EXPECT_EQ(engine().eval_script(window, script.c_str(), uint32_t(script.size()), &out), 1);
    const vorlix_wchar* chars = nullptr;
    uint32_t length = 0;
    std::string text;
    if (engine().value_string_data(&out, &chars, &length) == VORLIX_VALUE_OK)
      text = platform::to_utf8(std::u16string_view(chars, length));
    (void)engine().value_clear(&out);
    return text;
  }
  platform::testing::test_driver driver;
  vorlix_window window = nullptr;
  quent::Frame* frame = nullptr;
};

TEST_F(installer_frame, scripts_reach_the_native_methods_through_window_this_frame) {
  EXPECT_EQ(eval(u"['isRunningAsAdmin', 'getSystemArch', 'quit', 'writeInstallerNameFile', 'minimize',"
                 u" 'getReleaseStream', 'sha256'].every(n => n in Window.this.Frame) + ' ' +"
                 u" Asset.typeOf(Window.this.Frame) + ' ' + Window.this.Frame"),
            "\"true Frame [asset Frame]\"");
  EXPECT_EQ(eval(u"Window.this.Frame.getReleaseStream()"), "\"beta\"");
  EXPECT_EQ(eval(u"typeof Window.this.Frame.isRunningAsAdmin()"), "\"boolean\"");
  EXPECT_EQ(eval(u"Window.this.Frame.getSystemArch()"), std::to_string(quent::get_system_arch()));
  // The bytes 97, 98, 99 are "abc". The method wants a buffer, hence the .buffer of the typed
  // array.
  EXPECT_EQ(eval(u"Window.this.Frame.sha256(new Uint8Array([97, 98, 99]).buffer)"),
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"");
  // A method's failure reaches the script as a thrown error with its text.
  EXPECT_EQ(eval(u"Window.this.Frame.sha256('not bytes')"), "\"threw: sha256 expects bytes\"");
  // Built-in members keep their meaning; unknown names stay unknown.
  EXPECT_EQ(eval(u"typeof Window.this.state"), "\"number\"");
  // An unknown member is undefined, which eval turns into an empty string rather than a "threw:"
  // text.
  EXPECT_EQ(eval(u"Window.this.Nothing"), "");
}

TEST_F(installer_frame, quit_posts_the_exit_code_and_a_missing_code_is_zero) {
  EXPECT_EQ(eval(u"Window.this.Frame.quit(-1)"), "true");
  // The script gets its answer before anything quits; the exit code shows up only when the posted
  // message is pumped.
  driver.pump();
  EXPECT_TRUE(driver.quit_seen);
  EXPECT_EQ(driver.quit_code, -1);
  // Reset so that the second check cannot pass on the first quit.
  driver.quit_seen = false;
  EXPECT_EQ(eval(u"Window.this.Frame.quit('soon')"), "true");
  driver.pump();
  EXPECT_TRUE(driver.quit_seen);
  EXPECT_EQ(driver.quit_code, 0);
}

// Builds the record a load would send, so the callback can be asked directly without starting a
// load. Fields not set here stay zero.
vorlix_load_data load_record(vorlix_window w, const char16_t* uri) {
  vorlix_load_data record{};
  record.code = VORLIX_LOAD_DATA;
  record.window = w;
  record.uri = uri;
  return record;
}

TEST_F(installer_frame, serves_program_resources_and_archive_items) {
  // Static, so the bytes and the table stay valid however long the registration is used after this
  // test.
  static const char html[] = "<p>resource</p>";
  static const char png[] = "PNG";
  static const platform::module_resource resources[] = {
      {RT_HTML, u"main", html, sizeof html - 1},
      {u"png", u"logo", png, sizeof png - 1},
  };
  platform::add_module_resources(resources, 2);
  quent::open_app_archive();
  struct row {
    const char16_t* uri;
    uint32_t answer;
  };
  // An answer of 0 lets the load go on, whether the frame supplied the data or the URL is not its
  // own. An answer of 1 stops it: the URL belongs to the frame, but nothing by that name exists.
  const row rows[] = {
      {u"res:res://main.htm", 0},    // "res:" twice, then two slashes: RT_HTML "main"
      {u"res:main", 0},              // no dot: RT_HTML
      {u"res:logo.png", 0},          // type "png"
      {u"res:", 1},                  // nothing named
      {u"res:missing.htm", 1},
      {u"this://app///main.htm", 0},  // two extra slashes skipped
      {u"this://app/js/main.js", 0},
      {u"this://app/nothing.js", 1},
      {u"https://example.org/x", 0},  // the engine loads it itself
  };
  for (const row& r : rows) {
    SCOPED_TRACE(platform::to_utf8(r.uri));
    vorlix_load_data record = load_record(window, r.uri);
    EXPECT_EQ(vorlix::host<vorlix::window>::on_callback(reinterpret_cast<vorlix_notification*>(&record),
                                                         static_cast<vorlix::host<vorlix::window>*>(frame)),
              r.answer);
  }
}

// Writes the installer-name file under a fresh data folder; the file's bytes.
class installname_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart; a leftover folder from an earlier process
    // with the same id is removed first.
    root = std::filesystem::temp_directory_path() / ("installname-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const char* old = std::getenv("XDG_DATA_HOME");
    saved = old ? old : "";
    // Kept apart from the saved text, because an unset variable and an empty one must be restored
    // differently.
    had = old != nullptr;
  }
  void TearDown() override {
    if (had) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    // Owner rights are given back first, or a folder without them could not be emptied.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root);
  }
  // Binary mode keeps the "\r\n" as written. A file that cannot be opened reads as an empty
  // string.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path root;
  std::string saved;
  bool had = false;
};

TEST_F(installname_test, writes_the_program_path_with_crlf_and_overwrites) {
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const char* argv1[] = {"/opt/quent/installer", "--flag"};
  platform::set_command_line(2, const_cast<char**>(argv1));
  quent::write_installer_name_file();
  const auto file = root / "data" / "Quent Browser" / "installname";
  // Only the first argument, the program path, is written; "--flag" is left out. The "data" folder
  // did not exist beforehand, so the writer creates the folders as well.
  EXPECT_EQ(read(file), "/opt/quent/installer\r\n");
  const char* argv2[] = {"/opt/q"};
  platform::set_command_line(1, const_cast<char**>(argv2));
  quent::write_installer_name_file();
  // The second path is shorter than the first, so any bytes left over from the old content would
  // show up here.
  EXPECT_EQ(read(file), "/opt/q\r\n");
  // A path beyond one byte a unit leaves the file as it was.
  const char* argv3[] = {"/opt/\xe2\x82\xac"};
  platform::set_command_line(1, const_cast<char**>(argv3));
  // The failure is reported only on standard output, so capturing must start before the call.
  testing::internal::CaptureStdout();
  quent::write_installer_name_file();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("failed to write installname file"), std::string::npos);
  EXPECT_EQ(read(file), "/opt/q\r\n");
}

TEST_F(installname_test, an_unusable_data_folder_raises_the_file_system_error) {
  std::ofstream(root / "file") << "x";
  ::setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);  // a file where the folder goes
  // A folder that cannot be created throws, unlike the path that cannot be written above, which
  // only prints a message. Callers have to handle both.
  EXPECT_THROW(quent::write_installer_name_file(), std::filesystem::filesystem_error);
}

}  // namespace
