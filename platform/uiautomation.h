#pragma once

// UI Automation's provider side under the Windows names: the basic
// provider interface, host providers of windows, raising events and
// answering WM_GETOBJECT. No client exists here: UiaClientsAreListening
// answers false unless a test says otherwise, and raised events are
// recorded for the test driver.

#include "platform/ole32.h"
#include "platform/win32_types.h"

inline constexpr LONG UiaRootObjectId = -25;
inline constexpr int ProviderOptions_ClientSideProvider = 0x1, ProviderOptions_ServerSideProvider = 0x2,
                     ProviderOptions_UseComThreading = 0x20;
inline constexpr HRESULT UIA_E_ELEMENTNOTAVAILABLE = HRESULT(0x80040201u);

// {D6DD68D1-86FD-4332-8666-9ABEDEA2D24C}
inline constexpr IID IID_IRawElementProviderSimple = {
    0xD6DD68D1, 0x86FD, 0x4332, {0x86, 0x66, 0x9A, 0xBE, 0xDE, 0xA2, 0xD2, 0x4C}};

struct IRawElementProviderSimple : IUnknown {
  virtual HRESULT get_ProviderOptions(int* out) = 0;
  virtual HRESULT GetPatternProvider(int pattern_id, IUnknown** out) = 0;
  virtual HRESULT GetPropertyValue(int property_id, VARIANT* out) = 0;
  virtual HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) = 0;

 protected:
  ~IRawElementProviderSimple() = default;
};

BOOL UiaClientsAreListening();
// A host provider for the window (one reference for the caller).
HRESULT UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** out);
HRESULT UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, int event_id);
// Hands the provider to the asking client; here: kept for
// platform::take_uia_provider, and a non-zero answer.
LRESULT UiaReturnRawElementProvider(HWND hwnd, WPARAM wparam, LPARAM lparam, IRawElementProviderSimple* provider);

namespace platform {

void set_uia_clients_listening(bool on);
// The provider last handed out for the window (a reference for the
// caller), as a client would receive it; null when none.
IRawElementProviderSimple* take_uia_provider(HWND hwnd);
// The window of a host provider made by UiaHostProviderFromHwnd; null for
// other providers.
HWND host_provider_window(IRawElementProviderSimple* provider);

}  // namespace platform
