/*
 * Declares the Win32 windowing calls as global functions, with the structures and constants they
 * take. RegisterClassExW ties a name to a procedure, and CreateWindowExW makes windows of that
 * class. Messages then reach the procedure either straight through SendMessageW or from the
 * thread's queue by way of GetMessageW or PeekMessageW, TranslateMessage and DispatchMessageW;
 * DefWindowProcW takes what the procedure leaves. Drawing follows the same path: InvalidateRect
 * marks an area, and the procedure answers WM_PAINT between BeginPaint and EndPaint. Constants
 * belong to the parameter they are passed in, and values repeat from group to group.
 */
#pragma once

// Windows, messages, timers, hooks, input state, monitors and system metrics
// under the Windows names, over the window back-end chosen at start ("null"
// headless or X11). One message queue per thread.

#include "platform/gdi32.h"
#include "platform/win32_types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT (*)(int, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

// Start from a zeroed structure and set cbSize to its size, as run_win_demo does; fields left at
// zero then mean no extra bytes, no icon and no background brush.
struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// The arguments of CreateWindowExW in reverse order, from param back to ex_style. Because of this
// cy comes before cx and y before x, which matters to positional initialisers.
struct CREATESTRUCTW {
  // The param argument of CreateWindowExW, the usual way to give a procedure its object while
  // WM_NCCREATE is handled.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED point their lParam here. A procedure may edit the
// fields during the first to alter the move; by the second the change has been made.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// Passed by WM_GETMINMAXINFO already filled with defaults, so a procedure overwrites just the
// limits it wants to change.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// BeginPaint fills this and EndPaint needs the same one back, so it normally lives on the stack of
// the WM_PAINT handler.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  // The restored rectangle, kept even while the window is minimised or maximised; this makes it
  // the one to save between sessions.
  RECT rcNormalPosition;
};

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  // rcMonitor less the space reserved by taskbars and docked bars, so it is the rectangle to place
  // windows by.
  RECT rcWork;
  DWORD dwFlags;
};

// A leave request is used up by the WM_MOUSELEAVE it produces, so it has to be made again when the
// mouse comes back.
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};

struct FLASHWINFO {
  UINT cbSize;
  HWND hwnd;
  DWORD dwFlags;
  UINT uCount;
  DWORD dwTimeout;
};

// For UpdateLayeredWindow. With AC_SRC_ALPHA the source pixels must be premultiplied;
// SourceConstantAlpha then scales the whole picture, 255 leaving it as it is.
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

struct NONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
};

inline constexpr DWORD HCF_HIGHCONTRASTON = 0x1;
struct HIGHCONTRASTW {
  UINT cbSize;
  DWORD dwFlags;
  LPWSTR lpszDefaultScheme;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                      WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                      WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F,
                      WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018,
                      WM_SETTINGCHANGE = 0x001A, WM_ACTIVATEAPP = 0x001C, WM_SETCURSOR = 0x0020,
                      WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024, WM_WINDOWPOSCHANGING = 0x0046,
                      WM_WINDOWPOSCHANGED = 0x0047, WM_CONTEXTMENU = 0x007B, WM_STYLECHANGED = 0x007D,
                      WM_DISPLAYCHANGE = 0x007E, WM_GETICON = 0x007F, WM_SETICON = 0x0080, WM_NCCREATE = 0x0081,
                      WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085,
                      WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087, WM_NCMOUSEMOVE = 0x00A0,
                      WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDBLCLK = 0x00A3,
                      WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5, WM_NCMBUTTONDOWN = 0x00A7,
                      WM_NCMBUTTONUP = 0x00A8, WM_NCXBUTTONDOWN = 0x00AB, WM_NCXBUTTONUP = 0x00AC,
                      WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_DEADCHAR = 0x0103,
                      WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_UNICHAR = 0x0109,
                      WM_IME_STARTCOMPOSITION = 0x010D, WM_IME_ENDCOMPOSITION = 0x010E, WM_IME_COMPOSITION = 0x010F,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
                      WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_ENTERMENULOOP = 0x0211, WM_EXITMENULOOP = 0x0212,
                      WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                      WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                      WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                      WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_XBUTTONDOWN = 0x020B,
                      WM_XBUTTONUP = 0x020C, WM_XBUTTONDBLCLK = 0x020D, WM_MOUSEHWHEEL = 0x020E,
                      WM_SIZING = 0x0214, WM_CAPTURECHANGED = 0x0215, WM_MOVING = 0x0216,
                      WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232, WM_IME_SETCONTEXT = 0x0281,
                      WM_MOUSELEAVE = 0x02A3, WM_WTSSESSION_CHANGE = 0x02B1, WM_DPICHANGED = 0x02E0,
                      WM_POINTERUPDATE = 0x0245, WM_POINTERDOWN = 0x0246, WM_POINTERUP = 0x0247,
                      WM_GETOBJECT = 0x003D, WM_INPUTLANGCHANGE = 0x0051, WM_PRINTCLIENT = 0x0318,
                      WM_HOTKEY = 0x0312, WM_THEMECHANGED = 0x031A, WM_DWMCOMPOSITIONCHANGED = 0x031E,
                      WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320, WM_USER = 0x0400, WM_APP = 0x8000;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                       WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                       WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                       WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                       WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                       WS_OVERLAPPEDWINDOW = 0x00CF0000;
// These go in the separate ex_style argument, because their values overlap the plain styles:
// WS_EX_LAYERED and WS_SYSMENU, for example, are both 0x80000.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x1, WS_EX_NOPARENTNOTIFY = 0x4, WS_EX_TOPMOST = 0x8,
                       WS_EX_ACCEPTFILES = 0x10, WS_EX_TRANSPARENT = 0x20, WS_EX_TOOLWINDOW = 0x80,
                       WS_EX_WINDOWEDGE = 0x100, WS_EX_CLIENTEDGE = 0x200, WS_EX_APPWINDOW = 0x40000,
                       WS_EX_LAYERED = 0x80000, WS_EX_NOINHERITLAYOUT = 0x100000,
                       WS_EX_NOREDIRECTIONBITMAP = 0x200000, WS_EX_LAYOUTRTL = 0x400000,
                       WS_EX_NOACTIVATE = 0x8000000;
inline constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_OWNDC = 0x20, CS_NOMOVECARET = 0x4000,
                      CS_DROPSHADOW = 0x20000;

// The most negative int, -2147483648, so it is not mistaken for a real coordinate, which may
// itself be negative on a left-hand monitor.
inline constexpr int CW_USEDEFAULT = int(0x80000000);
// A parent for windows that exist just to receive messages. The special handles are small integers
// cast to pointers, which a constexpr cannot hold, and they must not be dereferenced.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(intptr_t(-3));
// Null, so a null insert_after raises the window unless SWP_NOZORDER is given, as run_win_demo
// does when it resizes.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// Negative so that they stay clear of the offsets from 0 up, which address the cbWndExtra bytes of
// the window.
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6,
                     GWLP_HWNDPARENT = -8, GWLP_ID = -12, GWLP_USERDATA = -21;
inline constexpr int GCL_STYLE = -26, GCLP_HCURSOR = -12, GCLP_HICON = -14, GCLP_HBRBACKGROUND = -10;
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
                      GW_CHILD = 5;
// GA_ROOT climbs parents to the top-level window; GA_ROOTOWNER goes on through owners, so a dialog
// leads to the window that owns it.
inline constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;

// SW_MAXIMIZE and SW_SHOWMAXIMIZED are both 3, so a switch can have a case for just one of them.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOWMAXIMIZED = 3,
                     SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
                     SW_RESTORE = 9;
// Most bits switch something off: with flags 0, SetWindowPos moves, sizes, restacks and activates.
// SWP_NOMOVE | SWP_NOZORDER is 0x6 and leaves the resize and the activation.
inline constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
                      SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80,
                      SWP_NOOWNERZORDER = 0x200;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXHIDE = 4;
// Found in the low word of WM_ACTIVATE's wParam; the high word tells whether the window is
// minimised, so mask before comparing.
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr LRESULT MA_ACTIVATE = 1, MA_NOACTIVATE = 3;

// Hit-test codes.
inline constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                         HTSYSMENU = 3, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12,
                         HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17,
                         HTBORDER = 18, HTCLOSE = 20;
// The low four bits of a WM_SYSCOMMAND wParam are for the system's use, so compare after masking
// with 0xFFF0: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
inline constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                        SC_CLOSE = 0xF060, SC_RESTORE = 0xF120, SC_KEYMENU = 0xF100;

// Keys and mouse.
inline constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10,
                        MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40;
// Letters and digits need no names: their codes are those of 'A' to 'Z' and '0' to '9'. Function
// keys run on from VK_F1, so F4 is 0x70 + 3 = 0x73 and F24 is 0x70 + 23 = 0x87.
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                     VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C,
                     VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
                     VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                     VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                     VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B,
                     VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
                     VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                     VK_F4 = 0x73, VK_F10 = 0x79, VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
                     VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                     VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                     VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                     VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;
// One wheel notch. Finer wheels send smaller deltas, so a handler adds them up: four of 30 make
// one notch.
inline constexpr int WHEEL_DELTA = 120;
inline constexpr WORD XBUTTON1 = 1, XBUTTON2 = 2;
inline constexpr UINT MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2, MAPVK_VSC_TO_VK_EX = 3;
// Hot-key modifiers differ from the MK_ bits of mouse messages: 8 is MOD_WIN here and MK_CONTROL
// there.
inline constexpr UINT MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4, MOD_WIN = 8, MOD_NOREPEAT = 0x4000;
inline constexpr DWORD TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;

// Queue access.
inline constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1, PM_NOYIELD = 2;
// QS_ALLEVENTS joins the single bits here except QS_SENDMESSAGE; QS_ALLINPUT adds that one: 0x1CBF
// | 0x40 = 0x1CFF. A wait with the smaller mask does not ask to be woken for sent messages.
inline constexpr DWORD QS_KEY = 0x1, QS_MOUSEMOVE = 0x2, QS_MOUSEBUTTON = 0x4, QS_POSTMESSAGE = 0x8,
                       QS_TIMER = 0x10, QS_PAINT = 0x20, QS_SENDMESSAGE = 0x40, QS_HOTKEY = 0x80,
                       QS_RAWINPUT = 0x400, QS_TOUCH = 0x800, QS_POINTER = 0x1000, QS_ALLEVENTS = 0x1CBF,
                       QS_ALLINPUT = 0x1CFF;
// WAIT_FAILED and INFINITE share the value 0xFFFFFFFF; one is a result, the other a timeout
// argument. Arrived input is reported as WAIT_OBJECT_0 plus the number of handles, so with no
// handles it is 0.
inline constexpr DWORD WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258, WAIT_FAILED = 0xFFFFFFFF, INFINITE = 0xFFFFFFFF;
inline constexpr int WH_MSGFILTER = -1, WH_GETMESSAGE = 3, WH_CALLWNDPROC = 4, WH_SYSMSGFILTER = 6,
                     WH_MOUSE = 7, WH_KEYBOARD = 2;
inline constexpr int HC_ACTION = 0;
inline constexpr UINT USER_TIMER_MINIMUM = 0xA, USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Redrawing.
inline constexpr UINT RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
                      RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400;

// Layered windows.
inline constexpr DWORD ULW_COLORKEY = 1, ULW_ALPHA = 2, ULW_OPAQUE = 4, LWA_ALPHA = 2;
inline constexpr BYTE AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;

// Monitors and metrics.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2,
                       MONITORINFOF_PRIMARY = 1;
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                     SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13,
                     SM_CYCURSOR = 14, SM_MOUSEPRESENT = 19, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
                     SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXSIZE = 30, SM_CYSIZE = 31, SM_PENWINDOWS = 41,
                     SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50, SM_SLOWMACHINE = 73,
                     SM_MOUSEWHEELPRESENT = 75, SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77,
                     SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80, SM_CXDRAG = 68,
                     SM_CYDRAG = 69, SM_DIGITIZER = 94, SM_CXPADDEDBORDER = 92, SM_CYMENU = 15;
inline constexpr UINT SPI_GETWORKAREA = 0x30, SPI_GETSCREENREADER = 0x46, SPI_GETHIGHCONTRAST = 0x42,
                      SPI_GETNONCLIENTMETRICS = 0x29, SPI_GETWHEELSCROLLLINES = 0x68;

// System cursors and icons (resource ids as pseudo-pointers).
inline LPCWSTR const IDC_ARROW = reinterpret_cast<LPCWSTR>(uintptr_t(32512));
inline LPCWSTR const IDC_IBEAM = reinterpret_cast<LPCWSTR>(uintptr_t(32513));
inline LPCWSTR const IDC_WAIT = reinterpret_cast<LPCWSTR>(uintptr_t(32514));
inline LPCWSTR const IDC_CROSS = reinterpret_cast<LPCWSTR>(uintptr_t(32515));
inline LPCWSTR const IDC_SIZENWSE = reinterpret_cast<LPCWSTR>(uintptr_t(32642));
inline LPCWSTR const IDC_SIZENESW = reinterpret_cast<LPCWSTR>(uintptr_t(32643));
inline LPCWSTR const IDC_SIZEWE = reinterpret_cast<LPCWSTR>(uintptr_t(32644));
inline LPCWSTR const IDC_SIZENS = reinterpret_cast<LPCWSTR>(uintptr_t(32645));
inline LPCWSTR const IDC_SIZEALL = reinterpret_cast<LPCWSTR>(uintptr_t(32646));
inline LPCWSTR const IDC_NO = reinterpret_cast<LPCWSTR>(uintptr_t(32648));
inline LPCWSTR const IDC_HAND = reinterpret_cast<LPCWSTR>(uintptr_t(32649));
inline LPCWSTR const IDC_APPSTARTING = reinterpret_cast<LPCWSTR>(uintptr_t(32650));
inline LPCWSTR const IDC_HELP = reinterpret_cast<LPCWSTR>(uintptr_t(32651));
inline LPCWSTR const IDC_UPARROW = reinterpret_cast<LPCWSTR>(uintptr_t(32516));
// The same number as IDC_ARROW: whether it means a cursor or an icon is settled by calling
// LoadCursorW or LoadIconW.
inline LPCWSTR const IDI_APPLICATION = reinterpret_cast<LPCWSTR>(uintptr_t(32512));
inline constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;
// FLASHW_ALL is FLASHW_CAPTION | FLASHW_TRAY (1 | 2 = 3), and FLASHW_STOP is 0, so stopping has to
// be tested by equality.
inline constexpr DWORD FLASHW_STOP = 0, FLASHW_CAPTION = 1, FLASHW_TRAY = 2, FLASHW_ALL = 3, FLASHW_TIMER = 4;

// fMask names the fields that a call reads or writes; the others are left alone, so a position can
// be set without knowing the range.
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  // The range is inclusive and the page takes part of it: the highest position is nMax - nPage +
  // 1, so 0 to 99 with a page of 10 stops at 90.
  UINT nPage;
  int nPos;
  int nTrackPos;
};
// SIF_ALL is 0x1 | 0x2 | 0x4 | 0x10 = 0x17; SIF_DISABLENOSCROLL is left out, being a request and
// not a field.
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
                      SIF_ALL = 0x17;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
// The codes serve both directions: 0 is a line up in WM_VSCROLL and a line left in WM_HSCROLL.
// They come in the low word of wParam, with the thumb position in the high word.
inline constexpr WPARAM SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                        SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;

struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};

using HDWP = void*;

// Window classes.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* out);
// The answer is 32 bits wide; GetClassLongPtrW is the form whose result can hold a handle such as
// GCLP_HCURSOR.
uint32_t SetClassLongW(HWND hwnd, int index, LONG value);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
UINT RegisterWindowMessageW(LPCWSTR name);

// Menus: a window's menu bar and its drop-down menus. Items are found by
// position (MF_BYPOSITION) or by command id (searching submenus).
enum : UINT {
  // MF_BYCOMMAND and MF_STRING are 0: they hold when MF_BYPOSITION, or MF_POPUP and MF_SEPARATOR,
  // are not set, and cannot be tested with a mask.
  MF_BYCOMMAND = 0x0, MF_STRING = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10,
  MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800,
};
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Also destroys the item's submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `position` past the end (or -1) appends; `id` is the submenu for MF_POPUP.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
// Removes the item without destroying its submenu.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
// The item's command id; -1 for a submenu or a missing item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's flags; -1 for a missing item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Copies the item's text (at most max - 1 characters and a terminator) and
// answers its length; 0 for a missing item.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags);
// The menu bar of a top-level window. A window with one shows it in a band
// above its client area: the client area shrinks by the band, the window
// rect stays. A menu changed in place shows after DrawMenuBar.
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);

// Window lifecycle and properties.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowUnicode(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL ShowWindow(HWND hwnd, int command);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Screen coordinates; those of GetClientRect begin at 0, 0, so its right and bottom are the client
// size.
BOOL GetWindowRect(HWND hwnd, RECT* out);
BOOL GetClientRect(HWND hwnd, RECT* out);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// capacity counts the terminator, so the buffer needs room for GetWindowTextLengthW's answer plus
// 1.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity);
int GetWindowTextLengthW(HWND hwnd);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity);
// Answers the parent of a child but the owner of a popup; GetAncestor with GA_PARENT does not
// follow owners.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND parent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetDesktopWindow();
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
HWND WindowFromPoint(POINT screen_point);
HWND ChildWindowFromPoint(HWND parent, POINT client_point);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
// A null window stands for the screen, and a RECT can be passed as two points with count 2.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi);
UINT GetDpiForWindow(HWND hwnd);
BOOL FlashWindowEx(const FLASHWINFO* info);
// Records the call and rings the display's bell.
BOOL MessageBeep(UINT type);
// A message box. Nothing here shows dialogs: the box is written to the
// standard error stream as "caption: text", recorded as a call (owner,
// type) and answered IDOK.
inline constexpr UINT MB_OK = 0, MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Several moves at once: here each is applied when the batch ends.
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);
// Scroll-bar state of a window's standard bars (WS_HSCROLL, WS_VSCROLL).
// The bars take no room: the non-client area is empty here.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// A WM_PAINT handler that neither validates nor calls BeginPaint leaves the area invalid and is
// asked to paint again and again.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// Sends WM_PAINT straight to the procedure when something is invalid, without waiting for the
// queue to empty.
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
BOOL UpdateLayeredWindow(HWND hwnd, HDC screen_dc, const POINT* dest, const SIZE* size, HDC source_dc,
                         const POINT* source_point, COLORREF key, const BLENDFUNCTION* blend, DWORD flags);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);

// Messages and the queue.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Returns after the procedure has answered. PostMessageW returns at once, so a pointer to a local
// must not travel in a posted message.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// No window goes with the message, so DispatchMessageW has no procedure to call; the thread's loop
// must look for it itself.
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
// Does not wait: FALSE means nothing matched. Unlike GetMessageW, it answers TRUE for WM_QUIT, so
// the loop has to check for that message, as pump in the demo does.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, DWORD wake_mask);
DWORD GetQueueStatus(UINT flags);
LONG GetMessageTime();
LPARAM GetMessageExtraInfo();
DWORD GetMessagePos();
BOOL InSendMessage();
BOOL CallMsgFilterW(MSG* msg, int code);
HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
DWORD GetCurrentThreadId();

// Timers. Ids are pointer-sized; a timer of a window belongs to its thread.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Focus, activation, capture and input state.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// The down state is the top bit, so a pressed key makes the result negative; bit 0 is the toggle,
// as for VK_CAPITAL. The state is that of the last message taken from the queue, while
// GetAsyncKeyState answers for the present moment.
int16_t GetKeyState(int virtual_key);
int16_t GetAsyncKeyState(int virtual_key);
// The 256 key states at once (0x80 down, 0x01 toggled), read under one lock.
BOOL GetKeyboardState(BYTE* states);
BOOL GetCursorPos(POINT* out);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// System cursors by IDC_ id; with a module, the drag cursors "DRAG-COPY"
// and "DRAG-MOVE" (the window system's "copy" and "move" pointers).
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// A cursor of a CUR file with its hot spot; null when the file cannot be
// read or is not a cursor.
HCURSOR LoadCursorFromFileA(LPCSTR path);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
UINT MapVirtualKeyW(UINT code, UINT map_type);
void* GetKeyboardLayout(DWORD thread_id);
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key);
BOOL UnregisterHotKey(HWND hwnd, int id);
UINT GetDoubleClickTime();
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* out);
void NotifyWinEvent(DWORD event, HWND hwnd, LONG object_id, LONG child_id);

// The clipboard: one for the process, holding global-memory blocks by
// format. CF_TEXT (UTF-8, the ANSI page) and CF_UNICODETEXT are each
// made from the other on request.
// On X11 text and HTML also travel through the CLIPBOARD selection.
inline constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8, CF_UNICODETEXT = 13, CF_HDROP = 15;
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Ownership of data passes to the clipboard when the call succeeds, so the caller must not free
// it. The clipboard has to be open, and is normally emptied first.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block still belongs to the clipboard: copy it out before CloseClipboard and do not free it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// Start with 0 and pass each answer back in; 0 ends the list.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
UINT RegisterClipboardFormatW(LPCWSTR name);
HWND GetClipboardOwner();

// Screen, monitors and metrics.
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, UINT dpi);
// What data points to depends on action: a RECT for SPI_GETWORKAREA, a HIGHCONTRASTW with cbSize
// set for SPI_GETHIGHCONTRAST.
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT win_ini);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
// flags decide the answer when the window touches no monitor: null, the primary or the nearest.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* out);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM param);
// No display adapter is described here: always FALSE.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD flags);
