// Virtual desktops through the application and the window: which desktop a
// window is on, and desktop switches reaching the window's script.
#include "platform/virtual_desktops.h"
#include "tests/mswin/stub_application.h"
#include "tests/mswin/window_fixture.h"

namespace mswin_test {
namespace {

// OLE is started before each test body, because the virtual desktop service is reached through
// COM. The assertion uses SUCCEEDED, so it also accepts S_FALSE, the answer on a thread where COM
// is already up.
class virtual_desktop_test : public window_test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override {
    // The windows go first, while COM is still initialised; OleUninitialize comes last.
    window_test::TearDown();
    OleUninitialize();
  }
};

TEST_F(virtual_desktop_test, the_application_answers_for_windows_on_the_one_desktop) {
  tool::handle<recording_window> w = make();
  tool::handle<stub_application> a(new stub_application(1));
  EXPECT_EQ(a->on_current_desktop(w->handle()), 1);
  EXPECT_EQ(a->desktop_id(w->handle()).to_string(), u"{5644534B-0000-0000-0000-000000000000}");
  // Only the current desktop changes; the window stays where it was made, so the answer turns from
  // 1 to 0.
  driver.switch_desktop(2);
  EXPECT_EQ(a->on_current_desktop(w->handle()), 0);
  driver.switch_desktop(0);
  // Not a window: the service cannot tell.
  EXPECT_EQ(a->on_current_desktop(nullptr), 255);
  EXPECT_TRUE(a->desktop_id(nullptr).is_undefined());
}

TEST_F(virtual_desktop_test, without_the_shell_service_nothing_is_known) {
  tool::handle<recording_window> w = make();
  // The factory fails the way an unregistered class does. It has to be in place before the
  // application is made.
  platform::register_com_class(CLSID_ImmersiveShell, [](REFIID, void**) { return REGDB_E_CLASSNOTREG; });
  tool::handle<stub_application> a(new stub_application(1));
  EXPECT_FALSE(a->connect_virtual_desktops());
  EXPECT_EQ(a->on_current_desktop(w->handle()), 255);
  EXPECT_TRUE(a->desktop_id(w->handle()).is_undefined());
  platform::unregister_com_class(CLSID_ImmersiveShell);
  // The same application object connects once the failing factory is gone, so an earlier failure
  // is not kept.
  EXPECT_TRUE(a->connect_virtual_desktops());
}

TEST_F(virtual_desktop_test, a_spacechange_listener_hears_switches_and_the_window_knows_its_desktop) {
  // Without an application a stub stands in for this test only.
  mswin::application* made = nullptr;
  // If an application already exists, made stays null and the existing one is used.
  if (!mswin::app()) {
    mswin::set_application_makers(nullptr,
                                  [] { return tool::handle<mswin::application>(new stub_application(1)); });
    made = mswin::app();
  }
  dropped_stub drop(made);
  ASSERT_NE(mswin::app(), nullptr);
  tool::handle<recording_window> w = make();
  EXPECT_EQ(eval(w.ptr(), "Window.this.isOnActiveSpace"), "true");
  EXPECT_EQ(eval(w.ptr(),
                 "var log = []; Window.this.on('spacechange', () => log.push(Window.this.isOnActiveSpace)); 1"),
            "1");
  // Each switch is advanced and pumped before the next, so the listener reads the state of its own
  // switch: away gives false, back gives true.
  driver.switch_desktop(1);
  driver.advance(50);
  driver.pump();
  driver.switch_desktop(0);
  driver.advance(50);
  driver.pump();
  EXPECT_EQ(eval(w.ptr(), "log.join()"), "false,true");
}

}  // namespace
}  // namespace mswin_test
