#pragma once
// A virtual-desktop notification sink that counts the switches it hears,
// with a count of references that tests read back.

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

}  // namespace platform_test
