// Window members in an engine window of the platform layer: the file and
// folder dialogs with the driver's answers, hot keys (registration, key
// texts, firing, removal and shutdown) and the tray icon.
#include <gtest/gtest.h>

#include <string>

#include "platform/comdlg32.h"
#include "tests/mswin/window_fixture.h"

namespace {

using mswin_test::window_test;

// Holds one window for the whole test. Its eval() hides the base's two-argument form and runs in
// that window, whose page defines the array the hot key callbacks push to.
class window_members_test : public window_test {
 protected:
  std::string eval(const std::string& source) { return window_test::eval(w.ptr(), source); }
  void SetUp() override { w = make("<html><body><script>var fired = [];</script></body></html>"); }
  void TearDown() override {
    // The fixture gives up its reference before the base destroys the native windows.
    w = nullptr;
    window_test::TearDown();
  }
  tool::handle<mswin_test::recording_window> w;
};

TEST_F(window_members_test, key_texts) {
  struct row {
    const char* keys;
    const char* answer;
  };
  // The rows share one window and run in order, since the ids count up. A text that fails to parse
  // uses no id: after 1 and 2 come three such errors, and Control+F5 still gets 3.
  const row rows[] = {
      {"Ctrl+Shift+KeyK", "1"},
      {"Ctrl+keyj", "2"},  // key names in any case
      {"ctrl+KeyK", "throws: modifier name not recognized"},
      {"Ctrl+", "throws: key name not recognized"},
      {"Ctrl+NoSuchKey", "throws: key name not recognized"},
      {"Control+F5", "3"},
      {"Shortcut+F5", "throws: hotkey rejected"},  // the same hot key as Control+F5
      {"Alt+F6", "5"},                              // the refused one used id 4 up
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.keys);
    // The id is a BigInt, so String() turns it into plain digits for the comparison.
    EXPECT_EQ(eval(std::string("String(Window.this.addHotKeyHandler('") + r.keys + "', () => 0))"), r.answer);
  }
  EXPECT_EQ(eval("typeof Window.this.addHotKeyHandler('Alt+F7', () => 0)"), "bigint");
  EXPECT_EQ(eval("Window.this.addHotKeyHandler('Alt+F8', 42)"), "throws: callback function");
}

TEST_F(window_members_test, firing_removal_and_shutdown) {
  ASSERT_EQ(eval("String(Window.this.addHotKeyHandler('Ctrl+Shift+KeyK', () => fired.push('k')))"), "1");
  // Both modifiers go down before K, so the combination is complete when K is pressed.
  driver.key_down(VK_CONTROL);
  driver.key_down(VK_SHIFT);
  driver.key_down('K');
  driver.key_up('K');
  driver.key_up(VK_SHIFT);
  driver.key_up(VK_CONTROL);
  driver.pump();
  // A single "k" shows that neither the releases nor the modifiers fired the handler again.
  EXPECT_EQ(eval("fired.join()"), "k");
  // The combination is the window's: another registration is refused.
  EXPECT_FALSE(RegisterHotKey(nullptr, 77, MOD_CONTROL | MOD_SHIFT, 'K'));
  // The calls run left to right: 1n removes the handler, so by the second call no handler has id 1
  // and the answer is false.
  EXPECT_EQ(eval("Window.this.removeHotKeyHandler(1n) + ' ' + Window.this.removeHotKeyHandler(1)"), "true false");
  // The same registration that was refused above now succeeds, so the removal reached the window
  // system. It is undone at once to leave the combination free.
  EXPECT_TRUE(RegisterHotKey(nullptr, 77, MOD_CONTROL | MOD_SHIFT, 'K'));
  EXPECT_TRUE(UnregisterHotKey(nullptr, 77));
  EXPECT_EQ(eval("Window.this.removeHotKeyHandler('x')"), "throws: int64 expected");
  // Closing the window gives its hot keys back.
  ASSERT_EQ(eval("String(Window.this.addHotKeyHandler('Alt+F9', () => 0))"), "2");
  DestroyWindow(w->handle());
  driver.pump();
  EXPECT_TRUE(RegisterHotKey(nullptr, 78, MOD_ALT, 0x78));  // F9
  EXPECT_TRUE(UnregisterHotKey(nullptr, 78));
}

TEST_F(window_members_test, tray_icon) {
  const struct {
    const char* call;
    const char* answer;
  } rows[] = {
      {"Window.this.trayIcon('place')", "null"},  // before any icon
      {"Window.this.trayIcon({})", "null"},
      {"Window.this.trayIcon('other')", "null"},
      {"Window.this.trayIcon(5)", "null"},
      {"Window.this.trayIcon({text: 'Installer'})", "true"},
      {"Window.this.trayIcon('remove')", "true"},
  };
  // The order matters: the text row makes the icon, and only then does 'remove' have something to
  // answer true for.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.call);
    EXPECT_EQ(eval(std::string("String(") + r.call + ")"), r.answer);
  }
}

TEST_F(window_members_test, file_and_folder_dialogs) {
  using platform::dialog_kind;
  // The answer is set up beforehand, because selectFile returns only once the dialog has been
  // answered.
  driver.answer_dialog(dialog_kind::open_file, u"/home/u/page.htm");
  EXPECT_EQ(eval("Window.this.selectFile()"), "file:///home/u/page.htm");
  platform::dialog_request asked = platform::last_dialog_request();
  EXPECT_EQ(asked.title, u"Select file:");
  EXPECT_EQ(asked.default_extension, u"html");
  // Several files win over saving; the answer is an array of URLs.
  driver.answer_dialog(dialog_kind::open_file, std::u16string(u"/data\0a.txt\0b.txt", 17));
  // The answer above is a folder followed by file names, separated by null characters. Its length
  // is given as 17 (5 + 1 + 5 + 1 + 5) because a plain literal would end at the first null. The
  // folder is joined to each name.
  EXPECT_EQ(eval("Window.this.selectFile({mode: 'save', multiple: true, path: 'file:///data/start.txt'}).join()"),
            "file:///data/a.txt,file:///data/b.txt");
  asked = platform::last_dialog_request();
  EXPECT_TRUE(asked.flags & OFN_ALLOWMULTISELECT);
  // The file URL is taken apart, and only its last part becomes the proposed name.
  EXPECT_EQ(asked.file_name, u"start.txt");
  driver.answer_dialog(dialog_kind::save_file, std::nullopt);
  EXPECT_EQ(eval("Window.this.selectFile({mode: 'save', caption: 'Save as'})"), "null");
  EXPECT_EQ(platform::last_dialog_request().title, u"Save as");
  driver.answer_dialog(dialog_kind::folder, u"/data/out");
  EXPECT_EQ(eval("Window.this.selectFolder({caption: 'Where?'})"), "file:///data/out");
  driver.answer_dialog(dialog_kind::folder, std::nullopt);
  // A cancelled folder dialog gives an empty string, where a cancelled file dialog gives null.
  // JSON.stringify keeps the two apart by showing the quotes.
  EXPECT_EQ(eval("JSON.stringify(Window.this.selectFolder())"), "\"\"");
}

}  // namespace
