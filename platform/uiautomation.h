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

inline constexpr int ProviderOptions_ProviderOwnsSetFocus = 0x10;
inline constexpr int UiaAppendRuntimeId = 3;

enum NavigateDirection : int {
  NavigateDirection_Parent = 0,
  NavigateDirection_NextSibling = 1,
  NavigateDirection_PreviousSibling = 2,
  NavigateDirection_FirstChild = 3,
  NavigateDirection_LastChild = 4,
};
enum ToggleState : int { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };

struct UiaRect {
  double left, top, width, height;
};

// {F7063DA8-8359-439C-9297-BBC5299A7D87}
inline constexpr IID IID_IRawElementProviderFragment = {
    0xF7063DA8, 0x8359, 0x439C, {0x92, 0x97, 0xBB, 0xC5, 0x29, 0x9A, 0x7D, 0x87}};
// {620CE2A5-AB8F-40A9-86CB-DE3C75599B58}
inline constexpr IID IID_IRawElementProviderFragmentRoot = {
    0x620CE2A5, 0xAB8F, 0x40A9, {0x86, 0xCB, 0xDE, 0x3C, 0x75, 0x59, 0x9B, 0x58}};
// {54FCB24B-E18E-47A2-B4D3-ECCBE77599A2}
inline constexpr IID IID_IInvokeProvider = {
    0x54FCB24B, 0xE18E, 0x47A2, {0xB4, 0xD3, 0xEC, 0xCB, 0xE7, 0x75, 0x99, 0xA2}};
// {C7935180-6FB3-4201-B174-7DF73ADBF64A}
inline constexpr IID IID_IValueProvider = {
    0xC7935180, 0x6FB3, 0x4201, {0xB1, 0x74, 0x7D, 0xF7, 0x3A, 0xDB, 0xF6, 0x4A}};
// {56D00BD0-C4F4-433C-A836-1A52A57E0892}
inline constexpr IID IID_IToggleProvider = {
    0x56D00BD0, 0xC4F4, 0x433C, {0xA8, 0x36, 0x1A, 0x52, 0xA5, 0x7E, 0x08, 0x92}};
// {2360C714-4BF1-4B26-BA65-9B21316127EB}
inline constexpr IID IID_IScrollItemProvider = {
    0x2360C714, 0x4BF1, 0x4B26, {0xBA, 0x65, 0x9B, 0x21, 0x31, 0x61, 0x27, 0xEB}};
// {2ACAD808-B2D4-452D-A407-91FF1AD167B2}
inline constexpr IID IID_ISelectionItemProvider = {
    0x2ACAD808, 0xB2D4, 0x452D, {0xA4, 0x07, 0x91, 0xFF, 0x1A, 0xD1, 0x67, 0xB2}};
// {E44C3566-915D-4070-99C6-047BFF5A08F5}
inline constexpr IID IID_ILegacyIAccessibleProvider = {
    0xE44C3566, 0x915D, 0x4070, {0x99, 0xC6, 0x04, 0x7B, 0xFF, 0x5A, 0x08, 0xF5}};

struct IRawElementProviderFragmentRoot;

struct IRawElementProviderFragment : IUnknown {
  virtual HRESULT Navigate(int direction, IRawElementProviderFragment** out) = 0;
  virtual HRESULT GetRuntimeId(SAFEARRAY** out) = 0;
  virtual HRESULT get_BoundingRectangle(UiaRect* out) = 0;
  virtual HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) = 0;
  virtual HRESULT SetFocus() = 0;
  virtual HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) = 0;

 protected:
  ~IRawElementProviderFragment() = default;
};

struct IRawElementProviderFragmentRoot : IUnknown {
  virtual HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) = 0;
  virtual HRESULT GetFocus(IRawElementProviderFragment** out) = 0;

 protected:
  ~IRawElementProviderFragmentRoot() = default;
};

struct IInvokeProvider : IUnknown {
  virtual HRESULT Invoke() = 0;

 protected:
  ~IInvokeProvider() = default;
};

struct IValueProvider : IUnknown {
  virtual HRESULT SetValue(LPCWSTR text) = 0;
  virtual HRESULT get_Value(BSTR* out) = 0;
  virtual HRESULT get_IsReadOnly(BOOL* out) = 0;

 protected:
  ~IValueProvider() = default;
};

struct IToggleProvider : IUnknown {
  virtual HRESULT Toggle() = 0;
  virtual HRESULT get_ToggleState(int* out) = 0;

 protected:
  ~IToggleProvider() = default;
};

struct IScrollItemProvider : IUnknown {
  virtual HRESULT ScrollIntoView() = 0;

 protected:
  ~IScrollItemProvider() = default;
};

struct ISelectionItemProvider : IUnknown {
  virtual HRESULT Select() = 0;
  virtual HRESULT AddToSelection() = 0;
  virtual HRESULT RemoveFromSelection() = 0;
  virtual HRESULT get_IsSelected(BOOL* out) = 0;
  virtual HRESULT get_SelectionContainer(IRawElementProviderSimple** out) = 0;

 protected:
  ~ISelectionItemProvider() = default;
};

struct IAccessible;
struct ILegacyIAccessibleProvider : IUnknown {
  virtual HRESULT Select(LONG flags) = 0;
  virtual HRESULT DoDefaultAction() = 0;
  virtual HRESULT SetValue(LPCWSTR text) = 0;
  virtual HRESULT GetIAccessible(IAccessible** out) = 0;
  virtual HRESULT get_ChildId(int* out) = 0;
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_Value(BSTR* out) = 0;
  virtual HRESULT get_Description(BSTR* out) = 0;
  virtual HRESULT get_Role(DWORD* out) = 0;
  virtual HRESULT get_State(DWORD* out) = 0;
  virtual HRESULT get_Help(BSTR* out) = 0;
  virtual HRESULT get_KeyboardShortcut(BSTR* out) = 0;
  virtual HRESULT GetSelection(SAFEARRAY** out) = 0;
  virtual HRESULT get_DefaultAction(BSTR* out) = 0;

 protected:
  ~ILegacyIAccessibleProvider() = default;
};

BOOL UiaClientsAreListening();
// A host provider for the window (one reference for the caller).
HRESULT UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** out);
HRESULT UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, int event_id);
// Hands the provider to the asking client; here: kept for
// platform::take_uia_provider, and a non-zero answer. A null provider
// (the window is being destroyed) releases what was kept for the window.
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
