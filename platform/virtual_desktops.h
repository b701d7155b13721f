#pragma once

// The shell's virtual-desktop service under the system's names. The
// immersive shell class answers IServiceProvider, which serves the desktop
// manager (which desktop a window is on) and the notification service
// (calls on a switch of the current desktop). The desktops themselves come
// from the window back-end: the window manager's desktop properties on X11,
// a single desktop headless.

#include "platform/com.h"
#include "platform/ole32.h"
#include "platform/win32_types.h"

using REFGUID = const GUID&;

// {C2F03A33-21F5-47FA-B4BB-156362A2F239}
inline constexpr CLSID CLSID_ImmersiveShell = {0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
// {6D5140C1-7436-11CE-8034-00AA006009FA}
inline constexpr IID IID_IServiceProvider = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// {A5CD92FF-29BE-454C-8D04-D82879FB3F1B}: the manager's service and interface.
inline constexpr IID IID_IVirtualDesktopManager = {0xA5CD92FF, 0x29BE, 0x454C, {0x8D, 0x04, 0xD8, 0x28, 0x79, 0xFB, 0x3F, 0x1B}};
// {A501FDEC-4A09-464C-AE4E-1B9C21B84918}
inline constexpr GUID SID_VirtualDesktopNotificationService = {0xA501FDEC, 0x4A09, 0x464C, {0xAE, 0x4E, 0x1B, 0x9C, 0x21, 0xB8, 0x49, 0x18}};
// {0CD45E71-D927-4F15-8B0A-8FEF525337BF}
inline constexpr IID IID_IVirtualDesktopNotificationService = {0x0CD45E71, 0xD927, 0x4F15, {0x8B, 0x0A, 0x8F, 0xEF, 0x52, 0x53, 0x37, 0xBF}};
// {C179334C-4295-40D3-BEA1-C654D965605A}
inline constexpr IID IID_IVirtualDesktopNotification = {0xC179334C, 0x4295, 0x40D3, {0xBE, 0xA1, 0xC6, 0x54, 0xD9, 0x65, 0x60, 0x5A}};

// The service answers this for a window that is not a live window handle.
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);

struct IServiceProvider : IUnknown {
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** out) = 0;

 protected:
  ~IServiceProvider() = default;
};

struct IVirtualDesktopManager : IUnknown {
  virtual HRESULT IsWindowOnCurrentVirtualDesktop(HWND top_level, BOOL* on_current) = 0;
  virtual HRESULT GetWindowDesktopId(HWND top_level, GUID* desktop) = 0;
  virtual HRESULT MoveWindowToDesktop(HWND top_level, REFGUID desktop) = 0;

 protected:
  ~IVirtualDesktopManager() = default;
};

// Desktops and application views are passed as bare IUnknown pointers; this
// service passes none (null) with its notices.
struct IVirtualDesktopNotification : IUnknown {
  virtual HRESULT VirtualDesktopCreated(IUnknown* desktop) = 0;
  virtual HRESULT VirtualDesktopDestroyBegin(IUnknown* destroyed, IUnknown* fallback) = 0;
  virtual HRESULT VirtualDesktopDestroyFailed(IUnknown* destroyed, IUnknown* fallback) = 0;
  virtual HRESULT VirtualDesktopDestroyed(IUnknown* destroyed, IUnknown* fallback) = 0;
  virtual HRESULT ViewVirtualDesktopChanged(IUnknown* view) = 0;
  virtual HRESULT CurrentVirtualDesktopChanged(IUnknown* old_desktop, IUnknown* new_desktop) = 0;

 protected:
  ~IVirtualDesktopNotification() = default;
};

struct IVirtualDesktopNotificationService : IUnknown {
  virtual HRESULT Register(IVirtualDesktopNotification* sink, DWORD* cookie) = 0;
  virtual HRESULT Unregister(DWORD cookie) = 0;

 protected:
  ~IVirtualDesktopNotificationService() = default;
};

namespace platform {

// The shell's class for CoCreateInstance (the system's own: present unless
// a test registers a replacement for CLSID_ImmersiveShell).
com_class_factory immersive_shell_class();

// The back-end saw the current desktop change: every registered sink hears
// CurrentVirtualDesktopChanged, on the calling thread (the one that pumps
// the back-end's events), outside the service's lock.
void current_desktop_changed();

// The id the service gives desktop number `index`.
GUID desktop_guid(int index);

}  // namespace platform
