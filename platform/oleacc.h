/*
 * Sets the contract between windows that expose accessible objects and the code that reads them. A
 * client gets an interface pointer through AccessibleObjectFromWindow, then walks the tree with
 * the parent, child and navigation methods of IAccessible, reading names, roles and states.
 * Results come back through out parameters, with an HRESULT as the status. Interfaces are
 * reference-counted, so a pointer obtained here is given back with Release.
 */
#pragma once

// Active Accessibility under the Windows names: IDispatch and IAccessible,
// their constants, and handing objects to clients through WM_GETOBJECT.
// Clients live in this process only (no bridge to the desktop's assistive
// technology): an LRESULT names an object kept here until a client takes it.

#include "platform/ole32.h"
#include "platform/win32_types.h"

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {618736E0-3C3D-11CF-810C-00AA00389B71}
inline constexpr IID IID_IAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

using DISPID = LONG;
// What GetIDsOfNames stores for a name it cannot resolve, beside the DISP_E_UNKNOWNNAME result.
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u), DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u),
                         TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);
// OBJID_CLIENT becomes 0xFFFFFFFC in a DWORD parameter, so it must go back through LONG before it
// is widened, or it is no longer -4.
inline constexpr LONG OBJID_WINDOW = 0, OBJID_CLIENT = -4, CHILDID_SELF = 0;

// Roles and states used by the engine.
inline constexpr LONG ROLE_SYSTEM_TITLEBAR = 1, ROLE_SYSTEM_MENUBAR = 2, ROLE_SYSTEM_SCROLLBAR = 3,
                      ROLE_SYSTEM_WINDOW = 9, ROLE_SYSTEM_CLIENT = 10, ROLE_SYSTEM_MENUPOPUP = 11,
                      ROLE_SYSTEM_MENUITEM = 12, ROLE_SYSTEM_TOOLTIP = 13, ROLE_SYSTEM_PANE = 16,
                      ROLE_SYSTEM_DIALOG = 18, ROLE_SYSTEM_GROUPING = 20, ROLE_SYSTEM_TOOLBAR = 22,
                      ROLE_SYSTEM_STATUSBAR = 23, ROLE_SYSTEM_TABLE = 24, ROLE_SYSTEM_ROW = 28,
                      ROLE_SYSTEM_CELL = 29, ROLE_SYSTEM_LINK = 30, ROLE_SYSTEM_LIST = 33,
                      ROLE_SYSTEM_LISTITEM = 34, ROLE_SYSTEM_PAGETAB = 37, ROLE_SYSTEM_GRAPHIC = 40,
                      ROLE_SYSTEM_STATICTEXT = 41, ROLE_SYSTEM_TEXT = 42, ROLE_SYSTEM_PUSHBUTTON = 43,
                      ROLE_SYSTEM_CHECKBUTTON = 44, ROLE_SYSTEM_RADIOBUTTON = 45, ROLE_SYSTEM_COMBOBOX = 46,
                      ROLE_SYSTEM_PROGRESSBAR = 48, ROLE_SYSTEM_SLIDER = 51, ROLE_SYSTEM_BUTTONDROPDOWN = 56,
                      ROLE_SYSTEM_PAGETABLIST = 60;
// Unlike roles, states are separate bits joined with OR: a focused, focusable control has 0x4 |
// 0x100000 = 0x100004.
inline constexpr LONG STATE_SYSTEM_UNAVAILABLE = 0x1, STATE_SYSTEM_SELECTED = 0x2, STATE_SYSTEM_FOCUSED = 0x4,
                      STATE_SYSTEM_PRESSED = 0x8, STATE_SYSTEM_CHECKED = 0x10, STATE_SYSTEM_READONLY = 0x40,
                      STATE_SYSTEM_EXPANDED = 0x200, STATE_SYSTEM_COLLAPSED = 0x400,
                      STATE_SYSTEM_INVISIBLE = 0x8000, STATE_SYSTEM_OFFSCREEN = 0x10000,
                      STATE_SYSTEM_FOCUSABLE = 0x100000, STATE_SYSTEM_LINKED = 0x400000,
                      STATE_SYSTEM_TRAVERSED = 0x800000, STATE_SYSTEM_ALERT_MEDIUM = 0x8000000,
                      STATE_SYSTEM_ALERT_HIGH = 0x10000000, STATE_SYSTEM_HASPOPUP = 0x40000000;

struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

// The declaration order sets the vtable layout, so inserting or moving a method breaks callers
// that are not rebuilt with it.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* out) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* out) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argument_error) = 0;

 protected:
  // Protected and non-virtual: deleting through an interface pointer does not compile, which
  // leaves Release as the way to end its use.
  ~IDispatch() = default;
};

struct IAccessible : IDispatch {
  virtual HRESULT get_accParent(IDispatch** out) = 0;
  virtual HRESULT get_accChildCount(LONG* out) = 0;
  virtual HRESULT get_accChild(VARIANT child, IDispatch** out) = 0;
  // The child argument is a VT_I4 whose lVal is CHILDID_SELF for the object itself. A returned
  // BSTR belongs to the caller, who frees it with SysFreeString.
  virtual HRESULT get_accName(VARIANT child, BSTR* out) = 0;
  virtual HRESULT get_accValue(VARIANT child, BSTR* out) = 0;
  virtual HRESULT get_accDescription(VARIANT child, BSTR* out) = 0;
  // A standard role comes back as a VT_I4 with one ROLE_SYSTEM value in lVal, so check vt before
  // reading the union.
  virtual HRESULT get_accRole(VARIANT child, VARIANT* out) = 0;
  virtual HRESULT get_accState(VARIANT child, VARIANT* out) = 0;
  virtual HRESULT get_accHelp(VARIANT child, BSTR* out) = 0;
  virtual HRESULT get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) = 0;
  virtual HRESULT get_accKeyboardShortcut(VARIANT child, BSTR* out) = 0;
  virtual HRESULT get_accFocus(VARIANT* out) = 0;
  virtual HRESULT get_accSelection(VARIANT* out) = 0;
  virtual HRESULT get_accDefaultAction(VARIANT child, BSTR* out) = 0;
  virtual HRESULT accSelect(LONG flags, VARIANT child) = 0;
  // Gives a size, not a far corner: left 10 and width 100 put the right edge at 110.
  virtual HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) = 0;
  virtual HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* out) = 0;
  // May answer a child id or a child object, so vt decides whether lVal or pdispVal is valid.
  virtual HRESULT accHitTest(LONG x, LONG y, VARIANT* out) = 0;
  virtual HRESULT accDoDefaultAction(VARIANT child) = 0;
  virtual HRESULT put_accName(VARIANT child, BSTR name) = 0;
  virtual HRESULT put_accValue(VARIANT child, BSTR value) = 0;

 protected:
  ~IAccessible() = default;
};

// Keeps a reference to the object for one client and answers its token.
LRESULT LresultFromObject(REFIID iid, WPARAM wparam, IUnknown* object);
// The object of a token (the token is used up).
HRESULT ObjectFromLresult(LRESULT result, REFIID iid, WPARAM wparam, void** out);
// Asks the window for the object (WM_GETOBJECT) and takes it.
HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD object_id, REFIID iid, void** out);
