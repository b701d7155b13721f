#pragma once
// A virtual-desktop notification sink that counts the switches it hears,
// with a count of references that tests read back, and the shell's desktop
// services as tests open them.

#include <atomic>

#include "platform/virtual_desktops.h"

namespace platform_test {

// Counts the desktop switches it hears.
class counting_sink final : public IVirtualDesktopNotification {
 public:
  HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT VirtualDesktopCreated(IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyBegin(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyFailed(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyed(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT ViewVirtualDesktopChanged(IUnknown*) override { return S_OK; }
  HRESULT CurrentVirtualDesktopChanged(IUnknown*, IUnknown*) override { return ++switches, S_OK; }
  std::atomic<ULONG> refs{1};
  int switches = 0;
};

// The shell's service and its desktop manager and notification service,
// released (and the thread's COM left) when it goes.
struct desktop_services {
  bool open() {
    entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    return entered &&
           CoCreateInstance(CLSID_ImmersiveShell, nullptr, CLSCTX_LOCAL_SERVER, IID_IServiceProvider,
                            reinterpret_cast<void**>(&shell)) == S_OK &&
           shell->QueryService(IID_IVirtualDesktopManager, IID_IVirtualDesktopManager,
                               reinterpret_cast<void**>(&manager)) == S_OK &&
           shell->QueryService(SID_VirtualDesktopNotificationService, IID_IVirtualDesktopNotificationService,
                               reinterpret_cast<void**>(&notices)) == S_OK;
  }
  ~desktop_services() {
    if (notices) notices->Release();
    if (manager) manager->Release();
    if (shell) shell->Release();
    if (entered) CoUninitialize();
  }
  // TRUE or FALSE as the manager answers for `w`; -1 when it fails.
  int on_current(HWND w) const {
    BOOL on = 2;
    return SUCCEEDED(manager->IsWindowOnCurrentVirtualDesktop(w, &on)) ? on : -1;
  }

  IServiceProvider* shell = nullptr;
  IVirtualDesktopManager* manager = nullptr;
  IVirtualDesktopNotificationService* notices = nullptr;
  bool entered = false;
};

}  // namespace platform_test
