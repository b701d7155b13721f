#pragma once
// The platform's application object: the process-wide root of the engine on
// this platform. Made on first use under the application lock; creating it
// chooses the graphics back-end, starts the engine and registers the window
// classes. It runs the UI thread's message loop with its idle work, and
// answers monitor, system-font and virtual-desktop questions.

#include <cstdint>

#include "gool/geom.h"
#include "html/view/application.h"
#include "platform/com_asset.h"
#include "platform/win32_types.h"
#include "tool/array.h"
#include "tool/engine_options.h"
#include "tool/value.h"

namespace gool {
class bitmap;
class graphics;
class print_target;
}

namespace tool {
class spell_checker;
}

struct IVirtualDesktopManager;
struct IVirtualDesktopNotificationService;

namespace mswin {

class window;
struct window_params;

// A printer as the spooler lists it.
struct printer_info {
  tool::ustring name;
  tool::ustring share_name;  // only for shared printers
  tool::ustring comment;
  tool::ustring location;
  tool::ustring device_name;  // of its settings record
  tool::array<uint8_t> devmode;
  bool is_default = false;
};

class application : public html::application {
 public:
  application();

  // Windows-side answers of the graphics application.
  bool is_ready() override { return false; }
  void* wic_factory() override { return nullptr; }
  // Calls OleInitialize on the calling thread, then stores the arguments.
  void init(const char16_t* const* arguments, int32_t count) override;
  // Runs the message loop until WM_QUIT; answers its wParam.
  int32_t run_loop() override;
  void quit(int32_t exit_code) override;
  // "system", "system-caption", "system-menu", "system-status" (any other
  // name: the message font) from the non-client metrics; size in
  // device-independent pixels. False when the metrics cannot be read.
  bool system_font_named(tool::chars name, tool::ustring& family, int32_t& size, int32_t& weight, bool& italic);
  // Font fallback by script; false: no multi-language service here.
  virtual bool script_fonts(tool::wchars language, uint32_t code_point, tool::array<tool::ustring>& out);

  // The system's spell checker for a language tag; the factory is made on
  // the first call of the process and kept. Null without one.
  tool::handle<tool::spell_checker> spell_checker_for(const tool::ustring& language);

  virtual bool is_gdi() const { return false; }
  // A graphics over a device context (printer pages); null where the
  // back-end cannot draw on one.
  virtual tool::handle<gool::graphics> create_dc_graphics(HDC dc);

  // ---- printing ----
  // The spooler's printers, the default first when there are others.
  tool::array<printer_info> printer_list();
  // A print target: with an empty name the print dialog's choice (the
  // setup dialog over `owner`, the default printer without one), else
  // the listed printer of that name. Null when cancelled or not found.
  tool::handle<gool::print_target> printer_dialog(HWND owner, tool::wchars name);
  // A new, empty print target of this back-end.
  virtual tool::handle<gool::print_target> create_print_target();
  tool::handle<tool::resource> printer_dialog() override;
  tool::array<tool::ustring> list_printers() override;
  virtual bool is_direct2d() const { return false; }
  // A new window object for the parameters (not yet a native window). The
  // back-ends supply their classes; this makes the plain window.
  virtual tool::handle<window> create_window(window_params& params);
  virtual tool::handle<window> create_dx_window(window_params& params);
  // 1 when the window is on the current virtual desktop, 0 when not, 255
  // when the shell's desktop service is unavailable or the query fails.
  virtual int32_t on_current_desktop(HWND window);
  // The window's virtual-desktop id as braced GUID text; undefined
  // without the service.
  virtual tool::value desktop_id(HWND window);
  // Connects to the shell's desktop services once: the desktop manager,
  // and the notification service, whose desktop switches reach every
  // registered view's on_workspace_changed. True when the manager is there.
  bool connect_virtual_desktops();

  tool::chars class_name() const override { return tool::chars("application"); }

 protected:
  ~application() override;
  void finalize() override;

 private:
  DWORD desktop_cookie_ = 0;  // of the notification registration
  com::asset<IVirtualDesktopManager> desktop_manager_;
  com::asset<IVirtualDesktopNotificationService> desktop_notices_;
};

// The process application, made on first call (the back-end that
// `gool::gfx_backend` names after the command-line switches); null when no
// back-end maker is installed.
application* app_instance();
inline application* app() { return app_instance(); }

// What makes the back-ends' application objects: a Direct2D-family maker
// (codes 2 and 3) and a GDI maker (every other code, and the fallback when
// the first makes nothing). Installed by the program before the first
// app() call.
using application_maker = tool::handle<application> (*)();
void set_application_makers(application_maker direct2d, application_maker gdi);
// Replaces only the GDI maker.
void set_gdi_application_maker(application_maker gdi);

// The command line's graphics switches, examined in order, each trimmed
// and compared exactly; later ones win.
void parse_graphics_switches();
void apply_graphics_switch(tool::wchars argument);
// Whether the platform themes are used (engine option 11; the "ux-theming"
// switch clears it).
inline std::atomic<bool>& uses_platform_themes = vorlix::uses_platform_themes;

// The message loop, as the application runs it (usable without one).
int32_t run_message_loop();
// The idle work of the loop: the thread's cross-thread calls, then the
// posted work of the calling thread's views.
void run_idle_work();
// A hook the script host installs for its part of the idle work (the I/O
// event loop's passes and one pending job).
void set_idle_hook(void (*hook)());

// The system version the platform rules compare with (tests change it).
extern int32_t os_version;

// Monitors: -1 (any negative index) is the virtual screen at 96 dpi.
struct monitor_info {
  gool::rect monitor;
  gool::rect work;
  bool primary = false;
  tool::ustring description;
  int32_t dpi_x = 96;
  int32_t dpi_y = 96;
  int32_t reserved = int32_t(0x80000000u);
};
tool::array<HMONITOR> enum_monitors();
int32_t monitor_index_of(HWND hwnd);
tool::ustring monitor_name(int32_t index);
[[nodiscard]] bool get_monitor_info(int32_t index, monitor_info& out);
tool::handle<gool::bitmap> snapshot_monitor(int32_t index);

}  // namespace mswin
