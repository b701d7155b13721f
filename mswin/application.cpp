/*
 * Makes the process's application object on first demand, choosing its back-end from the command
 * line and an engine option, and runs the UI thread's message loop. The back-end makers must be
 * installed before app_instance is first called; they and the instance pointer are shared under
 * one mutex, which finalize also takes to clear the pointer. The loop empties the message queue
 * before it turns to idle work. Virtual-desktop services are connected when a question first needs
 * them, and their switch notices are passed on to the registered views. Fonts and monitors are
 * read afresh from the system at each call.
 */
#include "mswin/application.h"

#include <cstdio>
#include <mutex>

#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "gool/text_layout.h"
#include "html/behavior/behavior.h"
#include "html/view/system_clipboard.h"
#include "mswin/shell_services_com.h"
#include "html/behavior/edit/textarea.h"
#include "html/view/init_engine.h"
#include "html/view/key_names.h"
#include "html/view/view_table.h"
#include "http/install.h"
#include "mswin/func_proxy.h"
#include "mswin/key_table.h"
#include "mswin/popup.h"
#include "mswin/print_target.h"
#include "mswin/window.h"
#include "mswin/window_menus.h"
#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/user32.h"
#include "platform/virtual_desktops.h"
#include "tool/system_info.h"
#include "xdomjs/uv/sys.h"

namespace mswin {

int32_t os_version = tool::os_version_code();

namespace {

// Guards the_app and the two makers. It is not recursive, and app_instance holds it while a maker
// runs, so code reached from a maker or from the constructor it calls must not ask for
// app_instance again.
std::mutex application_lock;
application* the_app = nullptr;
application_maker direct2d_maker = nullptr;
application_maker gdi_maker = nullptr;
void (*idle_hook)() = nullptr;

// Both functions are looked up by name at run time, so the program also starts on systems that
// lack them; each use tests the pointer from get() before calling.
func_proxy<BOOL(BOOL)> enable_mouse_in_pointer(u"user32.dll", "EnableMouseInPointer");
func_proxy<HRESULT(HMONITOR, int, UINT*, UINT*)> dpi_for_monitor(u"shcore.dll", "GetDpiForMonitor");

}  // namespace

application::application() {
  // With this enabled, mouse input reaches windows as pointer messages, the same way as touch and
  // pen.
  if (BOOL (*enable)(BOOL) = enable_mouse_in_pointer.get()) enable(TRUE);
  html::init_engine();
  html::behavior::install_behaviors();
  html::behavior::set_beep_hook([](uint32_t type) { (void)MessageBeep(type); });
  install_pager_printers();
  vjs::install_sys_module();
  http::install_http();
  build_key_table();
  html::set_key_state_reader(system_key_state);
  register_window_classes();
  (void)popup::register_classes(true);
  // The menu behaviors mirror MENU elements into the window system's menus.
  install_window_menus();
}

// The registration is undone while the service pointer is still held. A cookie of 0 means that
// Register never succeeded and there is nothing to undo.
application::~application() {
  if (desktop_notices_ && desktop_cookie_) (void)desktop_notices_->Unregister(desktop_cookie_);
  desktop_notices_.release();
  desktop_manager_.release();
}

// Hears the shell's desktop switches and tells every registered view.
class virtual_desktop_notification_receiver final : public tool::resource, public IVirtualDesktopNotification {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IVirtualDesktopNotification || iid == IID_IUnknown) {
      *out = static_cast<IVirtualDesktopNotification*>(this);
      add_ref();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // COM references and tool::handle references share the one count of tool::resource. The shell's
  // reference therefore keeps the receiver alive after the local handle in
  // connect_virtual_desktops is gone.
  ULONG AddRef() override { return ULONG(add_ref()); }
  ULONG Release() override { return ULONG(release()); }
  HRESULT VirtualDesktopCreated(IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyBegin(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyFailed(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT VirtualDesktopDestroyed(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT ViewVirtualDesktopChanged(IUnknown*) override { return S_OK; }
  HRESULT CurrentVirtualDesktopChanged(IUnknown*, IUnknown*) override {
    current_desktop_changed();
    return S_OK;
  }

  // The registered views, last entered first, each held while it is told.
  static void current_desktop_changed() {
    tool::array<tool::handle<html::view>> views;
    {
      // Copied under the views lock: a view told may open or close windows.
      tool::cs_guard guard(html::views_lock());
      const auto& items = html::view_table().values();
      for (int32_t i = items.length() - 1; i >= 0; --i)
        if (items[i]) views.push(items[i]);
    }
    for (const auto& v : views) v->on_workspace_changed();
  }
};

// Once the manager is held, later calls return at once; until then each call tries again. Failing
// to get the notification service doesn't fail the connection, it only means that desktop switches
// go unheard.
bool application::connect_virtual_desktops() {
  if (desktop_manager_) return true;
  IServiceProvider* provider = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ImmersiveShell, nullptr, CLSCTX_LOCAL_SERVER, IID_IServiceProvider,
                              reinterpret_cast<void**>(&provider))) ||
      !provider)
    return false;
  IVirtualDesktopManager* manager = nullptr;
  if (SUCCEEDED(provider->QueryService(IID_IVirtualDesktopManager, IID_IVirtualDesktopManager,
                                       reinterpret_cast<void**>(&manager))) &&
      manager) {
    // The asset keeps the pointer, and the Release gives back the reference that QueryService
    // returned.
    desktop_manager_ = manager;
    manager->Release();
  }
  IVirtualDesktopNotificationService* notices = nullptr;
  // An earlier try may have obtained the notification service but not the manager. The check on
  // desktop_notices_ keeps a repeated try from registering a second receiver.
  if (!desktop_notices_ &&
      SUCCEEDED(provider->QueryService(SID_VirtualDesktopNotificationService, IID_IVirtualDesktopNotificationService,
                                       reinterpret_cast<void**>(&notices))) &&
      notices) {
    desktop_notices_ = notices;
    notices->Release();
    // If Register fails, this handle holds the only reference and the receiver goes away with it;
    // the cookie then stays 0.
    tool::handle<virtual_desktop_notification_receiver> receiver(new virtual_desktop_notification_receiver());
    DWORD cookie = 0;
    if (SUCCEEDED(desktop_notices_->Register(receiver.ptr(), &cookie))) desktop_cookie_ = cookie;
  }
  provider->Release();
  return bool(desktop_manager_);
}

int32_t application::on_current_desktop(HWND window) {
  if (!connect_virtual_desktops()) return 255;
  BOOL on = FALSE;
  if (FAILED(desktop_manager_->IsWindowOnCurrentVirtualDesktop(window, &on))) return 255;
  return on ? 1 : 0;
}

tool::value application::desktop_id(HWND window) {
  if (!connect_virtual_desktops()) return tool::value();
  GUID id{};
  if (FAILED(desktop_manager_->GetWindowDesktopId(window, &id))) return tool::value();
  LPOLESTR text = nullptr;
  // The text comes from the COM task allocator, so the success path has to end in CoTaskMemFree,
  // after the value has been built from it.
  if (FAILED(StringFromCLSID(id, &text)) || !text) return tool::value();
  tool::value answer = tool::value::from_chars(tool::wchars::from_cstr(text));
  CoTaskMemFree(text);
  return answer;
}

// Each global is cleared only if it still points at this object, so a later app_instance call
// makes a new application instead of returning this one. The base class finishes after the lock
// has been let go.
void application::finalize() {
  {
    std::lock_guard<std::mutex> guard(application_lock);
    if (the_app == this) the_app = nullptr;
    if (gool::process_application() == this) gool::set_process_application(nullptr);
  }
  html::application::finalize();
}

// OLE is started before anything else, since the DoDragDrop call in window::start_drag works only
// on a thread where OleInitialize has run.
void application::init(const char16_t* const* arguments, int32_t count) {
  (void)OleInitialize(nullptr);
  // Editors and scripts copy and paste through the system clipboard.
  html::clipboard::install_system_clipboard();
  install_shell_services();
  gool::application::init(arguments, count);
}

int32_t application::run_loop() { return run_message_loop(); }

tool::handle<tool::spell_checker> application::spell_checker_for(const tool::ustring& language) {
  return mswin::spell_checker_for(language);
}

// WM_QUIT is posted to the calling thread's queue, so this has to run on the thread of the message
// loop. The loop ends when it reaches that message and returns the code.
void application::quit(int32_t exit_code) { PostQuitMessage(exit_code); }

bool application::system_font_named(tool::chars name, tool::ustring& family, int32_t& size, int32_t& weight,
                                    bool& italic) {
  NONCLIENTMETRICSW metrics{};
  // Below 288 the structure is passed without its last int: a system that doesn't know that field
  // rejects the larger size and the call would fail.
  metrics.cbSize = os_version < 288 ? UINT(sizeof(metrics) - sizeof(int)) : UINT(sizeof(metrics));
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return false;
  const LOGFONTW* font = &metrics.lfMessageFont;
  if (name == tool::chars("system-caption")) font = &metrics.lfCaptionFont;
  else if (name == tool::chars("system-menu")) font = &metrics.lfMenuFont;
  else if (name == tool::chars("system-status")) font = &metrics.lfStatusFont;
  family = tool::ustring(font->lfFaceName);
  HDC screen = GetDC(nullptr);
  // Without a screen DC, or with a resolution that is not positive, 96 is used, which also keeps
  // the division below from dividing by zero.
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  // A negative lfHeight is a character height and a positive one a cell height; only the magnitude
  // is used. For example, -18 at 144 dpi gives 18 * 96 / 144 = 12.
  size = (font->lfHeight < 0 ? -font->lfHeight : font->lfHeight) * 96 / dpi;
  weight = font->lfWeight;
  italic = font->lfItalic != 0;
  return true;
}

bool application::script_fonts(tool::wchars, uint32_t, tool::array<tool::ustring>&) { return false; }

tool::handle<window> application::create_window(window_params& params) { return window::create(params); }

tool::handle<window> application::create_dx_window(window_params&) { return nullptr; }

// The makers are read only while app_instance has no application yet; a change made later takes
// effect only after the current application has been finalized.
void set_application_makers(application_maker direct2d, application_maker gdi) {
  std::lock_guard<std::mutex> guard(application_lock);
  direct2d_maker = direct2d;
  gdi_maker = gdi;
}

void set_gdi_application_maker(application_maker gdi) {
  std::lock_guard<std::mutex> guard(application_lock);
  gdi_maker = gdi;
}

// The lock is held for the whole creation, so two threads asking at once get the same object. When
// no maker delivers, nothing is stored and the next call starts over, parsing the switches again.
application* app_instance() {
  std::lock_guard<std::mutex> guard(application_lock);
  if (the_app) return the_app;
  parse_graphics_switches();
  // A selector the host set (engine option 9) wins over the command line.
  if (const int64_t selector = vorlix::engine_option_value(vorlix::OPTION_GFX_BACKEND); selector >= 1 && selector <= 5)
    gool::gfx_backend = int32_t(selector);
  tool::handle<application> made;
  // Codes 2 and 3 try the Direct2D maker first; if it is not set or returns null, the GDI maker
  // takes over. For example, "vorlix-gfx=d2d" sets 3, but a host option of 1 replaces it and leads
  // straight to the GDI maker. An option value outside 1 to 5 leaves the command line's choice
  // alone.
  if ((gool::gfx_backend == 2 || gool::gfx_backend == 3) && direct2d_maker) made = direct2d_maker();
  if (!made && gdi_maker) made = gdi_maker();
  if (!made) return nullptr;
  // The process keeps the application until its last reference goes.
  the_app = made.ptr();
  // `made` drops its reference on return; this extra one is what keeps the stored pointer valid.
  the_app->add_ref();
  if (!gool::process_application()) gool::set_process_application(the_app);
  return the_app;
}

void apply_graphics_switch(tool::wchars argument) {
  argument = argument.trim();
  struct row {
    const char16_t* text;
    int32_t code;
  };
  static constexpr row rows[] = {{u"vorlix-gfx=gdi", 1},  {u"vorlix-gfx=d2d-warp", 2},
                                 {u"vorlix-gfx=d2d", 3},  {u"vorlix-gfx=skia", 4},
                                 {u"vorlix-gfx=skia-opengl", 5}};
  // An argument that matches no row changes nothing, which is why parse_graphics_switches can pass
  // every argument, the program's own path included.
  for (const row& r : rows)
    if (argument == tool::wchars::from_cstr(r.text)) gool::gfx_backend = r.code;
  if (argument == tool::wchars(u"ux-theming")) uses_platform_themes = false;
}

void parse_graphics_switches() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return;
  for (int i = 0; i < count; ++i) apply_graphics_switch(tool::wchars::from_cstr(arguments[i]));
  // The strings live in the same block as the pointer array, so this single call frees them all.
  LocalFree(arguments);
}

void set_idle_hook(void (*hook)()) { idle_hook = hook; }

void run_idle_work() {
  // Posted calls, libuv passes and the scripts' pending jobs ("@sys"
  // callbacks settle promises whose reactions run here).
  vjs::run_idle_tasks();
  if (idle_hook) idle_hook();
}

// Idle work runs only when the queue is empty, so a steady stream of messages delays it. The wait
// that follows ends with new input or after 16 ms, so a quiet thread still does its idle work
// roughly 60 times a second.
int32_t run_message_loop() {
  MSG msg;
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return int32_t(msg.wParam);
      // A message that a message-filter hook claims is neither translated nor dispatched.
      if (CallMsgFilterW(&msg, 0)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    run_idle_work();
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 16, QS_ALLEVENTS);
  }
}

// ---- monitors ----

tool::array<HMONITOR> enum_monitors() {
  tool::array<HMONITOR> out;
  // The enumeration finishes before the call returns, so passing the address of the local array is
  // valid. Returning TRUE asks for the next monitor.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, RECT*, LPARAM list) -> BOOL {
        reinterpret_cast<tool::array<HMONITOR>*>(list)->push(m);
        return TRUE;
      },
      LPARAM(&out));
  return out;
}

// The nearest monitor is taken, so a window lying wholly off screen still gets an index. A handle
// missing from the list gives -1, which get_monitor_info reads as the whole virtual screen.
int32_t monitor_index_of(HWND hwnd) {
  HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  tool::array<HMONITOR> all = enum_monitors();
  for (int32_t i = 0; i < all.length(); ++i)
    if (all[i] == m) return i;
  return -1;
}

// Two lookups: the display adapter at `index`, then the first monitor attached to it, whose
// description is returned. If there is no such adapter the name is made up, such as "monitor 3"
// for index 3; an adapter without a monitor gives an empty string.
tool::ustring monitor_name(int32_t index) {
  DISPLAY_DEVICEW adapter{};
  adapter.cb = sizeof adapter;
  if (!EnumDisplayDevicesW(nullptr, DWORD(index), &adapter, 0)) {
    char text[32];
    std::snprintf(text, sizeof text, "monitor %d", int(index));
    return tool::ustring(text);
  }
  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof monitor;
  if (!EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, 0)) return tool::ustring();
  return tool::ustring(monitor.DeviceString);
}

bool get_monitor_info(int32_t index, monitor_info& out) {
  if (index < 0) {
    // The origin can be negative when a monitor lies left of or above the primary one: an x of
    // -1920 with a width of 3840 gives a right edge of 1920.
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    out.monitor = gool::rect(x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    out.work = out.monitor;
    out.dpi_x = out.dpi_y = 96;
    return true;
  }
  tool::array<HMONITOR> all = enum_monitors();
  if (index >= all.length()) return false;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(all[index], &info)) return false;
  out.monitor = gool::rect(info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom);
  out.work = gool::rect(info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
  out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  out.description = monitor_name(index);
  UINT dx = 0, dy = 0;
  // Type 0 asks for the effective dpi. If the function is absent or fails, the dpi fields of `out`
  // keep what they held, which is 96 in a fresh monitor_info.
  if (auto* query = dpi_for_monitor.get(); query && query(all[index], 0, &dx, &dy) == S_OK) {
    out.dpi_x = int32_t(dx);
    out.dpi_y = int32_t(dy);
  }
  return true;
}

// A negative index captures the whole virtual screen, since the rectangle comes from
// get_monitor_info. An empty rectangle or a failed copy gives null.
tool::handle<gool::bitmap> snapshot_monitor(int32_t index) {
  monitor_info info;
  if (!get_monitor_info(index, info) || info.monitor.width() <= 0 || info.monitor.height() <= 0) return nullptr;
  const int w = info.monitor.width(), h = info.monitor.height();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the bitmap top-down, with the first row in memory being the top row of
  // the screen.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
  if (!section) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, section);
  const bool copied = BitBlt(memory, 0, 0, w, h, screen, info.monitor.left, info.monitor.top, SRCCOPY) != 0;
  // The section has to leave the memory DC before it is used further: GDI doesn't delete a bitmap
  // that is still selected into a DC.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  tool::handle<gool::bitmap> out = copied ? tool::handle<gool::bitmap>(new gool::bitmap(section, false)) : nullptr;
  DeleteObject(section);
  return out;
}

}  // namespace mswin
