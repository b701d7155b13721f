// The shell's virtual-desktop service over the headless back-end: one
// desktop holds every window; a switch the driver makes reaches the sinks.
#include "platform/virtual_desktops.h"
#include "tests/platform/desktop_sink.h"
#include "tests/platform/window_fixture.h"

namespace platform_test {
namespace {

// Opens the virtual-desktop COM interfaces before each test and checks what they report about
// windows and desktop switches. The tests switch desktops through the driver inherited from
// window_test, then compare the manager's answers and the counts kept by registered sinks. The
// shell, manager and notices members are references to the pointers inside services, bound before
// SetUp runs, so they show whatever those pointers hold later.
class virtual_desktops_test : public window_test {
 protected:
  void SetUp() override { ASSERT_TRUE(services.open()); }
  int on_current(HWND w) const { return services.on_current(w); }

  desktop_services services;
  IServiceProvider*& shell = services.shell;
  IVirtualDesktopManager*& manager = services.manager;
  IVirtualDesktopNotificationService*& notices = services.notices;
};

TEST_F(virtual_desktops_test, windows_stay_on_the_one_desktop_when_another_is_current) {
  HWND top = make();
  HWND child = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top);
  GUID id{};
  for (HWND w : {top, child}) {
    EXPECT_EQ(on_current(w), TRUE);
    ASSERT_EQ(manager->GetWindowDesktopId(w, &id), S_OK);
    EXPECT_TRUE(id == platform::desktop_guid(0));
  }
  // Only the current desktop changes here. Both windows stay on desktop 0, so the on-current
  // answer turns FALSE while the id stays the same.
  driver.switch_desktop(1);
  EXPECT_EQ(on_current(top), FALSE);
  EXPECT_EQ(on_current(child), FALSE);
  ASSERT_EQ(manager->GetWindowDesktopId(top, &id), S_OK);
  EXPECT_TRUE(id == platform::desktop_guid(0));
  driver.switch_desktop(0);
  EXPECT_EQ(on_current(top), TRUE);
  // Ids read back as braced GUID text.
  LPOLESTR text = nullptr;
  // 258 is 0x102, so its two low bytes differ and a byte-order mistake would show in the last
  // digits.
  ASSERT_EQ(StringFromCLSID(platform::desktop_guid(258), &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{5644534B-0000-0000-0000-000000000102}");
  CoTaskMemFree(text);
}

TEST_F(virtual_desktops_test, bad_windows_and_services_are_refused) {
  HWND gone = make();
  DestroyWindow(gone);
  // The outputs start out set, so the FALSE and empty GUID checked below show that a refused call
  // clears them.
  BOOL on = TRUE;
  GUID id{1, 2, 3, {}};
  EXPECT_EQ(manager->IsWindowOnCurrentVirtualDesktop(nullptr, &on), E_INVALIDARG);
  EXPECT_EQ(on, FALSE);
  EXPECT_EQ(manager->IsWindowOnCurrentVirtualDesktop(gone, &on), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(manager->GetWindowDesktopId(gone, &id), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_TRUE(id == GUID{});
  EXPECT_EQ(manager->IsWindowOnCurrentVirtualDesktop(make(), nullptr), E_POINTER);
  void* out = &on;
  EXPECT_EQ(shell->QueryService(IID_IUnknown, IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(shell->QueryService(IID_IVirtualDesktopManager, IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(virtual_desktops_test, sinks_hear_switches_until_unregistered) {
  counting_sink first, second;
  DWORD a = 0, b = 0;
  ASSERT_EQ(notices->Register(&first, &a), S_OK);
  ASSERT_EQ(notices->Register(&second, &b), S_OK);
  EXPECT_NE(a, b);
  // One reference is the sink's own and one belongs to the registration; Unregister brings the
  // count back to 1.
  EXPECT_EQ(first.refs, 2u);
  driver.switch_desktop(2);
  EXPECT_EQ(first.switches, 1);
  EXPECT_EQ(second.switches, 1);
  // Another service object shares the registrations.
  IVirtualDesktopNotificationService* other = nullptr;
  ASSERT_EQ(shell->QueryService(SID_VirtualDesktopNotificationService, IID_IVirtualDesktopNotificationService,
                                reinterpret_cast<void**>(&other)),
            S_OK);
  EXPECT_EQ(other->Unregister(a), S_OK);
  other->Release();
  EXPECT_EQ(first.refs, 1u);
  driver.switch_desktop(0);
  EXPECT_EQ(first.switches, 1);
  EXPECT_EQ(second.switches, 2);
  // The cookie was used up through the other service object, so this one refuses it as well.
  EXPECT_EQ(notices->Unregister(a), E_INVALIDARG);
  EXPECT_EQ(notices->Register(nullptr, &a), E_POINTER);
  // The sinks live on the stack, so the last registration has to end before they do.
  EXPECT_EQ(notices->Unregister(b), S_OK);
  EXPECT_EQ(second.refs, 1u);
}

}  // namespace
}  // namespace platform_test
