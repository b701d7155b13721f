// The native window of a view: its class, creation, and the window
// operations the view asks for.
#include "mswin/window.h"

#include "mswin/system_theme.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gool/bitmap.h"
#include "gool/cursor.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "html/behavior/host_window.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/view_table.h"
#include "mswin/application.h"
#include "mswin/drop_target.h"
#include "mswin/func_proxy.h"
#include "mswin/key_table.h"
#include "mswin/window_controls.h"
#include "platform/com.h"
#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/uiautomation.h"
#include "platform/user32.h"

namespace mswin {

namespace {

// Zero until register_window_classes runs; the system gives the same number to every process that
// registers the same name.
UINT whois = 0, idle = 0, tray = 0;
// Also tells that registration is done. After a failed registration it is zero, so the next window
// tries again.
ATOM class_atom = 0;

// These functions are looked up by name because older Windows versions lack some of them. Callers
// must test get() for null and fall back or do nothing.
func_proxy<BOOL(RECT*, DWORD, BOOL, DWORD, UINT)> adjust_for_dpi(u"user32.dll", "AdjustWindowRectExForDpi");
func_proxy<int(int, UINT)> metrics_for_dpi(u"user32.dll", "GetSystemMetricsForDpi");
func_proxy<HRESULT(HMONITOR, int, UINT*, UINT*)> monitor_dpi(u"shcore.dll", "GetDpiForMonitor");
func_proxy<HRESULT(HWND, DWORD, const void*, DWORD)> dwm_set_attribute(u"dwmapi.dll", "DwmSetWindowAttribute");
func_proxy<HRESULT(HWND, DWORD, void*, DWORD)> dwm_get_attribute(u"dwmapi.dll", "DwmGetWindowAttribute");
func_proxy<BOOL(HWND, DWORD)> wts_register(u"wtsapi32.dll", "WTSRegisterSessionNotification");

constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;
constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;
constexpr WPARAM script_runtime_marker = 0xC0DADEFA;

gool::rect to_rect(const RECT& r) { return gool::rect(r.left, r.top, r.right, r.bottom); }
RECT to_native(const gool::rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

UINT whois_message() { return whois; }
UINT idle_message() { return idle; }
UINT tray_message() { return tray; }

// Runs at each window creation but works once. The message numbers are fetched before the class
// exists, so the window procedure can compare against them from its first message.
void register_window_classes() {
  if (class_atom) return;
  whois = RegisterWindowMessageW(u"VorlixWhois");
  idle = RegisterWindowMessageW(u"VorlixIdle");
  tray = RegisterWindowMessageW(u"VorlixTrayCallback");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &window::class_window_proc;
  wc.cbWndExtra = 4;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(0xFFFFFF);
  wc.hIcon = wc.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = child_class_name;
  class_atom = RegisterClassExW(&wc);
  (void)gool::argb::set_system_color_resolver(&system_color_with_accent);
}

// ---- creation ----

window::window(window_params& params) {
  window_type = params.window_type;
  aspect_ratio = std::numeric_limits<double>::infinity();
}

window::~window() {
  // The window owns the icon handle made by set_window_icon; Windows does not free it with the
  // window.
  if (icon_handle_) DestroyIcon(icon_handle_);
}

tool::handle<window> window::create(window_params& params) { return tool::handle<window>(new window(params)); }

// Position and size start as the system defaults, and only given values replace them. For a client
// rectangle the frame is added around it: x 100, y 100 and 300 by 200 with borders of 8 and a top
// of 31 become x 92, y 69 and 316 by 239.
native_geometry native_geometry_of(const window_params& params) {
  native_geometry g{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, params.style, params.ex_style,
                    static_cast<HWND>(params.parent_window)};
  if (params.layered) g.ex_style |= WS_EX_LAYERED;
  if (params.has_rect()) {
    RECT r{window_params::is_unset(params.x) ? 0 : params.x, window_params::is_unset(params.y) ? 0 : params.y, 0, 0};
    r.right = r.left + params.width;
    r.bottom = r.top + params.height;
    if (params.client) AdjustWindowRectEx(&r, g.style, FALSE, g.ex_style);
    // An unset coordinate was computed from 0 just to get the size; it must keep the system
    // default rather than take the frame's offset.
    if (!window_params::is_unset(params.x)) g.x = r.left;
    if (!window_params::is_unset(params.y)) g.y = r.top;
    g.width = r.right - r.left;
    g.height = r.bottom - r.top;
  }
  // A parent view takes precedence over the plain parent handle. A window that must outlive its
  // parent view is not attached to it, since Windows destroys owned and child windows together
  // with their owner or parent.
  if (params.parent_view && !params.survives_parent)
    g.parent = reinterpret_cast<HWND>(params.parent_view->get_hwnd());
  return g;
}

// Messages reach the window procedure before CreateWindowExW returns, so the object is published
// in being_created() for that time. The earlier value is put back afterwards, which lets one
// window be created while another still is. The extra reference keeps the object alive through
// those messages.
bool window::create_native(window_params& params) {
  register_window_classes();
  const native_geometry g = native_geometry_of(params);
  window* saved = being_created();
  being_created() = this;
  tool::handle<window> hold(this);
  HWND made = CreateWindowExW(g.ex_style, child_class_name, params.caption.c_str(), g.style, g.x, g.y, g.width,
                              g.height, g.parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  being_created() = saved;
  if (!made) return false;
  // The window procedure may have attached the handle already during creation; it is not attached
  // twice.
  if (!hwnd) set_hwnd(uintptr_t(made));
  return true;
}

// Builds a view around a native window that already exists, reading back from its styles what the
// parameters would have said. The handle has to be set before setup, because touch input and drop
// registration there need it. Afterwards the cached resolution is dropped and asked again for the
// real window.
void window::create_view_for(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  const DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
  const DWORD ex_style = DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE));
  if (auto* reg = wts_register.get()) reg(hwnd, NOTIFY_FOR_THIS_SESSION);
  window_params params((style & WS_CHILD) ? window_params::CHILD_WINDOW : window_params::FRAME_WINDOW);
  if (ex_style & WS_EX_LAYOUTRTL) params.rtl = 1;
  if (ex_style & WS_EX_NOREDIRECTIONBITMAP) params.direct = 1;
  if (wparam == script_runtime_marker) params.owns_script_runtime = 1;
  // The parent counts as a parent view only when it belongs to this thread.
  if (const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam); cs && cs->hwndParent &&
                                                                     GetWindowThreadProcessId(cs->hwndParent, nullptr) ==
                                                                         GetCurrentThreadId())
    params.parent_view = html::from_hwnd(html::window_handle(cs->hwndParent));
  application* a = app();
  tool::handle<window> w = a ? a->create_window(params) : window::create(params);
  if (!w) return;
  w->set_hwnd(uintptr_t(hwnd));
  w->setup(params);
  w->refresh_resolution();
}

void window::setup(window_params& params) {
  if (hwnd) touch_.init(*this);
  // The test for an existing target keeps a repeated setup from registering the window twice.
  if (hwnd && !drop_target_) {
    drop_target_ = new mswin::drop_target(this);
    drop_target_->AddRef();
    // Without OLE on the thread the window simply takes no drops.
    (void)RegisterDragDrop(handle(), drop_target_->as_target());
  }
  vjs::xview::setup(params);
}

// What needs the native handle or the live view is undone before the base class shuts down. The
// drop target is detached as well as released, because OLE may still hold a reference to it and
// must not reach this window through it.
void window::shutdown() {
  if (hwnd) (void)remove_tray_icon();
  touch_.release();
  if (drop_target_) {
    if (hwnd) (void)RevokeDragDrop(handle());
    drop_target_->detach();
    drop_target_->Release();
    drop_target_ = nullptr;
  }
  for (int32_t id : hot_keys_) UnregisterHotKey(handle(), id);
  hot_keys_.release();
  vjs::xview::shutdown();
  // Taken after the base shutdown and only for the timer, so the base class does not run under
  // this lock.
  std::lock_guard<std::mutex> guard(update_lock_);
  if (update_timer_ && hwnd) KillTimer(handle(), update_timer_);
  update_timer_ = 0;
}

// The class style is shared by all windows of the class. Setting it here also covers windows whose
// class was registered elsewhere, which would otherwise get no double-click messages. The child
// flag noted here later decides what request_close does.
void window::on_hwnd_attached() {
  HWND h = handle();
  SetClassLongW(h, GCL_STYLE, LONG(GetClassLongPtrW(h, GCL_STYLE) | CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
  child_window_ = (GetWindowLongW(h, GWL_STYLE) & LONG(WS_CHILD)) != 0;
  html::view::on_hwnd_attached();
}

void window::on_hwnd_detached() {
  // Automation keeps the root provider it was handed, and with it the
  // document, until told that the window is going.
  if (uia_used && hwnd) (void)UiaReturnRawElementProvider(handle(), 0, 0, nullptr);
  html::view::on_hwnd_detached();
}

// ---- geometry ----

namespace {

// Windows parks a minimised window far off the screen, so its current rectangle is useless. For
// minimised or hidden windows the callers use the normal rectangle of the window placement
// instead.
bool placed_away(HWND h) { return IsIconic(h) || !IsWindowVisible(h); }

}  // namespace

gool::point window::get_window_pos() const {
  if (!hwnd) return gool::point();
  if (placed_away(handle())) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(handle(), &wp);
    return gool::point(wp.rcNormalPosition.left, wp.rcNormalPosition.top);
  }
  RECT r{};
  GetWindowRect(handle(), &r);
  return gool::point(r.left, r.top);
}

gool::size window::get_window_size() const {
  if (!hwnd) return gool::size();
  RECT r{};
  if (placed_away(handle())) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(handle(), &wp);
    r = wp.rcNormalPosition;
  } else {
    GetWindowRect(handle(), &r);
  }
  return gool::size(std::abs(r.right - r.left), std::abs(r.bottom - r.top));
}

gool::rect window::get_window_rect() const { return gool::rect(get_window_pos(), get_window_size()); }

// The size is cached after the first question, so code that handles a resize must update or clear
// client_w_ and client_h_. A zero width or height is not trusted as a cached value and is asked
// again.
gool::size window::get_client_size() const {
  if (client_w_ > 0 && client_h_ > 0) return gool::size(client_w_, client_h_);
  if (!hwnd) return gool::size();
  RECT r{};
  GetClientRect(handle(), &r);
  auto* self = const_cast<window*>(this);
  self->client_w_ = r.right - r.left;
  self->client_h_ = r.bottom - r.top;
  return gool::size(client_w_, client_h_);
}

gool::point window::screen_origin() const {
  POINT p{0, 0};
  if (hwnd) ClientToScreen(handle(), &p);
  return gool::point(p.x, p.y);
}

gool::point window::get_cursor_pos() const {
  POINT p{};
  GetCursorPos(&p);
  if (hwnd) ScreenToClient(handle(), &p);
  return gool::point(p.x, p.y);
}

// Measures the frame by wrapping a sample client area of 100 by 100. If the result runs from -8,
// -31 to 108, 108, the margins are 8, 31, 8 and 8. The sizing border is left out for a maximised
// window.
gool::rect window::get_frame_margins() const {
  if (!hwnd) return gool::rect();
  DWORD style = DWORD(GetWindowLongW(handle(), GWL_STYLE));
  const DWORD ex_style = DWORD(GetWindowLongW(handle(), GWL_EXSTYLE));
  if (get_window_state() == STATE_MAXIMIZED) style &= ~WS_THICKFRAME;
  RECT r{0, 0, 100, 100};
  auto* self = const_cast<window*>(this);
  if (auto* adjust = adjust_for_dpi.get())
    adjust(&r, style, FALSE, ex_style, UINT(self->get_resolution().x));
  else
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return gool::rect(-r.left, -r.top, r.right - 100, r.bottom - 100);
}

// A client rectangle is enlarged by the frame margins just for frame type 0; with other types the
// given rectangle is used as the window's own. The request is noted even before a native window
// exists.
void window::move_window(gool::rect r, bool client) {
  positioned_ = true;
  moved = 1;
  if (client && get_window_frame() == 0) r = grow(r, get_frame_margins());
  if (hwnd) MoveWindow(handle(), r.left, r.top, r.width(), r.height(), TRUE);
}

gool::size window::get_work_area_size() const {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return gool::size();
  return gool::size(r.right - r.left, r.bottom - r.top);
}

// An empty rectangle asks for the monitor of this window, any other for the one nearest its
// centre: 0, 0 to 1000, 600 looks at 500, 300. The primary work area stands in when no monitor can
// be found, while a found monitor gives its full area, taskbar included.
gool::rect window::monitor_rect_of(gool::rect screen) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  gool::rect result(work.left, work.top, work.right - 1, work.bottom - 1);
  HMONITOR m = nullptr;
  if (screen.is_empty()) {
    if (hwnd) m = MonitorFromWindow(handle(), MONITOR_DEFAULTTONEAREST);
  } else {
    POINT centre{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    m = MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (m && GetMonitorInfoW(m, &info)) result = to_rect(info.rcMonitor);
  return result;
}

gool::rect window::monitor_rect() { return monitor_rect_of(gool::rect()); }

// Indexes are tried until one is refused. Callers can count on at least one rectangle, because an
// empty result is filled with the window's own monitor.
tool::array<gool::rect> window::monitor_list() {
  tool::array<gool::rect> out;
  for (int32_t i = 0;; ++i) {
    mswin::monitor_info info;
    if (!mswin::get_monitor_info(i, info)) break;
    out.push(info.work);
  }
  if (out.is_empty()) out.push(monitor_rect());
  return out;
}

tool::handle<gool::bitmap> window::snapshot_monitor(int32_t index) { return mswin::snapshot_monitor(index); }

bool window::get_monitor_info(int32_t index, vjs::xview::monitor_info& out) {
  mswin::monitor_info info;
  if (!mswin::get_monitor_info(index, info)) return false;
  out.monitor = info.monitor;
  out.work_area = info.work;
  out.primary = info.primary;
  out.device = info.description;
  // Without a reported value the monitor counts as 96 dpi, so callers can divide by it.
  out.dpi_x = info.dpi_x > 0 ? info.dpi_x : 96;
  out.dpi_y = info.dpi_y > 0 ? info.dpi_y : 96;
  return true;
}

int32_t window::monitor_count() { return mswin::enum_monitors().length(); }

int32_t window::window_monitor_index() { return hwnd ? mswin::monitor_index_of(handle()) : -1; }

// ---- state ----

int32_t window::get_window_state() const {
  if (!hwnd) return STATE_NONE;
  // Visibility is asked first, so a hidden window is reported as hidden whatever show_command_
  // still says.
  if (!IsWindowVisible(handle())) return STATE_HIDDEN;
  // This is a stored value, not a question to Windows. Full screen is the maximised command plus a
  // flag, so the two states can only be told apart through full_screen_.
  switch (show_command_) {
    case 1: return STATE_SHOWN;
    case 2: return STATE_MINIMIZED;
    case 3: return full_screen_ ? STATE_FULL_SCREEN : STATE_MAXIMIZED;
    default: return STATE_HIDDEN;
  }
}

// The mask removes the popup, caption, system menu, sizing frame and both button bits and keeps
// the rest, such as visibility and scroll bars; then the overlapped set is added. Frame types
// other than 0 and 4 had no styles changed on entering full screen, so for them only the flag is
// cleared.
void window::restore_normal_styles() {
  const int32_t frame = get_window_frame();
  if (frame == 0 || frame == 4) {
    SetWindowLongW(handle(), GWL_STYLE, LONG((DWORD(GetWindowLongW(handle(), GWL_STYLE)) & 0x7F30FFFFu) |
                                            WS_OVERLAPPEDWINDOW));
    SetWindowLongW(handle(), GWL_EXSTYLE, LONG(DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & ~WS_EX_TOPMOST));
  }
  full_screen_ = false;
}

// Sets the styles first and shows the window last, then refreshes the frame extension. Some states
// return early because they need their own show call or a step after it.
bool window::change_state(int32_t state) {
  if (!hwnd) return false;
  HWND h = handle();
  // The normal frame must be back before the window is shown in its new state, or it would appear
  // as a bare topmost popup.
  if (get_window_state() == STATE_FULL_SCREEN && state != STATE_FULL_SCREEN) restore_normal_styles();
  int command = SW_SHOWNORMAL;
  switch (state) {
    case STATE_SHOWN:
      if (!IsWindowVisible(h) && controls_) controls_->apply(this, controls_->frame_type);
      if (IsZoomed(h) || full_screen_) {
        ShowWindow(h, SW_RESTORE);
        apply_frame_extension();
        return true;
      }
      command = SW_SHOWNORMAL;
      break;
    case STATE_MINIMIZED:
      // Minimising takes the window from under the pointer, so the view is told that the mouse has
      // left while it can still clear its hover state.
      on_mouse(html::MOUSE_LEAVE, 0, 0, last_mouse_pos, 4);
      minimized_itself_ = 1;
      command = SW_SHOWMINIMIZED;
      break;
    case STATE_MAXIMIZED:
      ShowWindow(h, SW_SHOWMAXIMIZED);
      // The content now lies differently under a pointer that has not moved, so the hovered
      // element is looked up again.
      recheck_hover(false);
      apply_frame_extension();
      return true;
    case STATE_HIDDEN: command = SW_HIDE; break;
    case STATE_FULL_SCREEN: {
      // Set before the show call, because ShowWindow sends messages at once and code run by them
      // may ask for the state.
      full_screen_ = true;
      const int32_t frame = get_window_frame();
      if (frame == 0 || frame == 4) {
        // Without a caption and sizing frame, a maximised popup covers the whole monitor rather
        // than the work area.
        SetWindowLongW(h, GWL_STYLE, LONG((DWORD(GetWindowLongW(h, GWL_STYLE)) & 0x7F30FFFFu) | WS_POPUP));
        SetWindowLongW(h, GWL_EXSTYLE, LONG(DWORD(GetWindowLongW(h, GWL_EXSTYLE)) | WS_EX_TOPMOST));
      }
      command = SW_SHOWMAXIMIZED;
      break;
    }
    default: apply_frame_extension(); return true;
  }
  ShowWindow(h, command);
  apply_frame_extension();
  return true;
}

bool window::show_normal() {
  if (!IsWindow(handle())) return false;
  ShowWindow(handle(), SW_SHOWNORMAL);
  UpdateWindow(handle());
  return true;
}

// Longer captions are cut to 1023 characters, the buffer less its terminator.
tool::ustring window::get_caption() const {
  if (!hwnd) return tool::ustring();
  char16_t text[1024] = {};
  int n = GetWindowTextW(handle(), text, 1024);
  return tool::ustring(text, n < 0 ? 0 : n);
}

void window::set_caption(tool::wchars text) {
  if (!hwnd) return;
  // The range need not end in a zero, which SetWindowTextW requires, so a terminated copy is made.
  tool::ustring copy(text.start, text.size());
  SetWindowTextW(handle(), copy.c_str());
}

// Copies the image's pixels into a 32-bit section and builds an icon from it. The caller owns the
// result and must destroy it; null comes back for a missing image, one without pixels, or a failed
// creation.
HICON icon_of_image(gool::image* img, int32_t side, bool keep_bitmap_size) {
  if (!img) return nullptr;
  // A bitmap keeps its size where asked; anything else is drawn at `side`.
  tool::handle<gool::bitmap> pixels;
  if (img->is_bitmap() && keep_bitmap_size) {
    pixels = static_cast<gool::bitmap*>(img);
  } else if (gool::application* a = gool::process_application()) {
    pixels = a->create_bitmap(side, side);
    if (pixels) {
      // The new bitmap is cleared to transparent so that areas the image does not cover stay
      // see-through.
      pixels->fill_region(gool::rect(0, 0, side, side), gool::argb(0, 0, 0, 0));
      if (tool::handle<gool::graphics> g = a->create_bitmap_graphics(pixels.ptr(), gool::argb(0, 0, 0, 0)))
        g->draw_image_in(img, gool::rect(0, 0, side, side));
    }
  }
  if (!pixels || pixels->pixels().is_empty()) return nullptr;
  const gool::pixel_view v = pixels->pixels();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = v.width;
  // A negative height makes the rows run from the top down, so the pixels can be copied in one
  // block without turning the picture over.
  bi.bmiHeader.biHeight = -v.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
  if (color && bits) std::memcpy(bits, v.pixels, size_t(v.length()) * 4);
  HBITMAP mask = CreateBitmap(v.width, v.height, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON made = color ? CreateIconIndirect(&ii) : nullptr;
  // CreateIconIndirect makes its own copies, so both bitmaps are freed here whether or not it
  // succeeded.
  if (color) DeleteObject(color);
  if (mask) DeleteObject(mask);
  return made;
}

// Without a native window only the image is remembered. The old icon is destroyed after the window
// has received the new one, since until then Windows may still draw with it. A null image removes
// the icon.
void window::set_window_icon(gool::image* img) {
  icon_ = img;
  if (!hwnd) return;
  HICON made = icon_of_image(img, 256, true);
  SendMessageW(handle(), WM_SETICON, ICON_BIG, LPARAM(made));
  SendMessageW(handle(), WM_SETICON, ICON_SMALL, LPARAM(made));
  if (icon_handle_) DestroyIcon(icon_handle_);
  icon_handle_ = made;
}

// The choice is stored even without a native window, and is_window_resizable answers from it
// afterwards. The native sizing border is touched only for frame types 0 and 4.
void window::set_window_resizable(bool on) {
  resizable_ = on ? 1 : 0;
  resizable = resizable_;
  const int32_t frame = get_window_frame();
  if (!hwnd || (frame != 0 && frame != 4)) return;
  DWORD style = DWORD(GetWindowLongW(handle(), GWL_STYLE));
  style = on ? (style | WS_THICKFRAME) : (style & ~WS_THICKFRAME);
  SetWindowLongW(handle(), GWL_STYLE, LONG(style));
}

// The value 0x80000000 means undecided. Then a frame window is resizable, and any other asks the
// root's attributes: the first of the two names present decides, with an empty value counting as
// yes. The answer is kept, so later attribute changes have no effect here.
bool window::is_window_resizable() const {
  if (resizable_ != int32_t(0x80000000u)) return resizable_ != 0;
  bool answer = window_type == window_params::FRAME_WINDOW;
  if (!answer && root) {
    for (const char* name : {"resizeable", "window-resizable"}) {
      const int32_t id = html::attribute_id(name);
      if (!root->attributes.contains(id)) continue;
      tool::ustring text = root->attributes.get(id);
      answer = text.is_empty() || text.chars() == tool::wchars(u"true") || text.chars() == tool::wchars(u"1") ||
               text.chars() == tool::wchars(u"yes");
      break;
    }
  }
  const_cast<window*>(this)->resizable_ = answer ? 1 : 0;
  return answer;
}

namespace {

void set_style_bit(HWND h, int index, DWORD bit, bool on) {
  if (!h) return;
  DWORD style = DWORD(GetWindowLongW(h, index));
  SetWindowLongW(h, index, LONG(on ? (style | bit) : (style & ~bit)));
}

bool has_style_bit(HWND h, int index, DWORD bit) { return h && (DWORD(GetWindowLongW(h, index)) & bit) != 0; }

}  // namespace

void window::set_minimizable(bool on) { set_style_bit(handle(), GWL_STYLE, WS_MINIMIZEBOX, on); }
void window::set_maximizable(bool on) { set_style_bit(handle(), GWL_STYLE, WS_MAXIMIZEBOX, on); }
bool window::is_minimizable() const { return has_style_bit(handle(), GWL_STYLE, WS_MINIMIZEBOX); }
bool window::is_maximizable() const { return has_style_bit(handle(), GWL_STYLE, WS_MAXIMIZEBOX); }

// Changing the style bit does not move the window in the stacking order; the SetWindowPos call
// does that, without moving, resizing or activating it.
bool window::set_topmost(bool on) {
  set_style_bit(handle(), GWL_EXSTYLE, WS_EX_TOPMOST, on);
  if (hwnd)
    SetWindowPos(handle(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  return true;
}

bool window::is_topmost() const { return has_style_bit(handle(), GWL_EXSTYLE, WS_EX_TOPMOST); }

void window::set_layered(bool on) {
  set_style_bit(handle(), GWL_EXSTYLE, WS_EX_LAYERED, on);
  layered = on ? 1 : 0;
}

void window::set_window_corners(int32_t code) {
  if (hwnd) set_hwnd_corners(handle(), code);
}

void window::set_hwnd_corners(HWND h, int32_t code) {
  auto* set = dwm_set_attribute.get();
  if (!set || !h) return;
  // Not rounded, small rounding, rounded; anything else the default.
  const DWORD preference = code == 1 ? 1 : code == 2 ? 3 : code == 3 ? 2 : 0;
  (void)set(h, DWMWA_WINDOW_CORNER_PREFERENCE, &preference, sizeof preference);
}

// Reverses the mapping of set_hwnd_corners, where codes 2 and 3 trade places: code 2 is stored as
// 3 and read back as 2. The two must change together. 0x80000000 means that the system could not
// be asked.
int32_t window::get_window_corners() const {
  auto* get = dwm_get_attribute.get();
  DWORD preference = 0;
  if (!get || !hwnd || get(handle(), DWMWA_WINDOW_CORNER_PREFERENCE, &preference, sizeof preference) != S_OK)
    return int32_t(0x80000000u);
  return preference == 1 ? 1 : preference == 3 ? 2 : preference == 2 ? 3 : 0;
}

void window::enable_window(bool on) {
  if (hwnd) EnableWindow(handle(), on ? TRUE : FALSE);
  enabled_state = on ? 1 : 0;
}

bool window::is_window_enabled() const { return hwnd && IsWindowEnabled(handle()); }

// An empty area stands for the whole window.
void window::invalidate_area(gool::rect area) {
  html::view::invalidate_area(area);
  if (!hwnd) return;
  if (area.is_empty()) {
    InvalidateRect(handle(), nullptr, FALSE);
  } else {
    RECT r = to_native(area);
    InvalidateRect(handle(), &r, FALSE);
  }
  // Popup windows show pieces of this document: any change may be theirs.
  invalidate_popups();
}

// UpdateWindow paints at once, which must not start in a window that is being destroyed.
void window::update_window() {
  if (hwnd && !closing_) UpdateWindow(handle());
}

// Makes Windows recompute the non-client area after a style change; the other flags leave place,
// size, order and activation alone.
void window::update_frame() {
  if (hwnd)
    SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool window::is_window_shown() const {
  if (!hwnd || !IsWindowVisible(handle()) || IsIconic(handle())) return false;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(handle(), &wp);
  return wp.showCmd != UINT(SW_SHOWMINIMIZED) && wp.showCmd != UINT(SW_MINIMIZE);
}

// The message is posted, so closing does not happen inside the caller. Its wparam tells the two
// kinds apart: 0 when forced, the window's own handle otherwise. A child window gets no message
// and simply agrees.
bool window::request_close(bool forced) {
  if (!root || !hwnd) return false;
  if (child_window_) return true;
  return PostMessageW(handle(), WM_CLOSE, forced ? 0 : WPARAM(handle()), 0) != 0;
}

// The flag goes up first, so update_window does nothing for calls made while DestroyWindow sends
// its messages.
void window::destroy_window() {
  closing_ = true;
  if (hwnd) {
    DestroyWindow(handle());
  } else {
    html::view::destroy_window();
  }
}

// A null element gives the capture up, but only if this window holds it; otherwise the release
// would take it from another window. While the cursor is locked, capture stays as it is.
void window::set_capture(html::element* el) {
  if (cursor_locked_) return;
  if (el && hwnd) {
    SetCapture(handle());
  } else if (!el && hwnd && GetCapture() == handle()) {
    ReleaseCapture();
  }
  html::view::set_capture(el);
}

void window::set_cursor(gool::cursor* c) {
  if (cursor_locked_) return;
  cursor_ = c;
  SetCursor(c && c->handle() ? c->handle() : LoadCursorW(nullptr, IDC_ARROW));
}

// A child window cannot be the active window itself, so it counts as active when a window above it
// is.
bool window::is_active() const {
  if (!hwnd) return false;
  HWND active = GetActiveWindow();
  return active == handle() || (active && IsChild(active, handle()));
}

int32_t window::get_system_metric(int32_t index) const {
  if (auto* metric = metrics_for_dpi.get())
    return metric(index, UINT(const_cast<window*>(this)->get_resolution().x));
  return GetSystemMetrics(index);
}

// Scales the metric by the real top margin over the caption height, then makes it an odd number of
// units. At 96 dpi a metric of 22, a margin of 31 and a caption of 23 give 30, made 29. At 192 dpi
// 44, 62 and 46 give 59, halved to 29 and doubled to 58.
int32_t window::caption_button_size(int32_t metric) const {
  const int32_t caption = get_system_metric(SM_CYCAPTION);
  const int32_t value = caption > 0 ? MulDiv(metric, get_frame_margins().top, caption) : metric;
  int32_t scale = const_cast<window*>(this)->get_resolution().x / 96;
  if (scale < 1) scale = 1;
  int32_t quotient = value / scale;
  if (quotient % 2 == 0) quotient -= 1;
  // Without a caption (an empty non-client area) the size stays one pixel.
  if (quotient < 1) quotient = 1;
  return quotient * scale;
}

// Kinds 24 and 27 depend on the state: maximised and full-screen windows use the system's caption
// and border sizes, others may use the actual top margin and a thin edge. Unknown kinds give 10.
int32_t window::system_metric_kind(int32_t kind) const {
  const int32_t state = get_window_state();
  const bool big_frame = os_version < 320 || state == STATE_MAXIMIZED || state == STATE_FULL_SCREEN;
  switch (kind) {
    case 18: return get_system_metric(SM_CYHSCROLL);
    case 19: return get_system_metric(SM_CXVSCROLL);
    case 20: return 2 * get_system_metric(SM_CYEDGE) + get_system_metric(SM_CYSMICON);
    case 21: return 2 * get_system_metric(SM_CXEDGE) + get_system_metric(SM_CXSMICON);
    case 22: return 1;
    case 23: return get_system_metric(SM_CXEDGE);
    case 24: return big_frame ? get_system_metric(SM_CYCAPTION) : get_frame_margins().top;
    case 25: return caption_button_size(get_system_metric(SM_CYSIZE));
    case 26: return caption_button_size(get_system_metric(SM_CXSIZE));
    case 27:
      return big_frame ? get_system_metric(SM_CXPADDEDBORDER) + get_system_metric(SM_CXFRAME)
                       : get_system_metric(SM_CXEDGE);
    default: return 10;
  }
}

// Only an answer from the monitor is cached. The base class value is a fallback that is not stored
// here, so a window without a handle asks properly once it has one.
gool::point window::get_resolution() {
  if (dpi_x_ != int32_t(0x80000000u)) return gool::point(dpi_x_, dpi_y_);
  UINT dx = 0, dy = 0;
  if (auto* query = monitor_dpi.get(); query && hwnd &&
                                       query(MonitorFromWindow(handle(), MONITOR_DEFAULTTONEAREST), 0, &dx, &dy) == S_OK &&
                                       dx > 0 && dy > 0) {
    dpi_x_ = int32_t(dx);
    dpi_y_ = int32_t(dy);
    return gool::point(dpi_x_, dpi_y_);
  }
  return html::view::get_resolution();
}

void window::refresh_resolution() {
  // Cleared before the base class runs, so a resolution asked from there comes from the monitor
  // anew.
  dpi_x_ = dpi_y_ = int32_t(0x80000000u);
  html::view::refresh_resolution();
}

int32_t window::is_on_current_desktop() const {
  application* a = app();
  return a ? a->on_current_desktop(handle()) : 255;
}

// Drops one leading mark and everything from the first dot, so "^spacechange.menu" becomes
// "spacechange". Virtual desktops are connected on that name alone, which spares windows that do
// not listen for it.
void window::note_listener(tool::wchars name) {
  if (name.size() && (name[0] == u'~' || name[0] == u'^')) name = name.substr(1);
  if (const int32_t dot = name.index_of(u'.'); dot >= 0) name = name.substr(0, dot);
  if (name != tool::wchars(u"spacechange")) return;
  if (application* a = app()) (void)a->connect_virtual_desktops();
}

// In a right-to-left window of client width 200, x 10 becomes 191, and 191 becomes 10 again. Being
// its own inverse, it serves both mapping directions.
int32_t window::mirror_x(int32_t x) const {
  if (!hwnd || !(DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & WS_EX_LAYOUTRTL)) return x;
  return get_client_size().width - x + 1;
}

// For a minimised or hidden window the point is taken relative to its normal rectangle and the
// client flag has no effect. Mirroring comes last here and first in map_window_to_screen, so that
// each undoes the other.
gool::point window::map_screen_to_window(gool::point p, bool client) const {
  if (!hwnd) return p;
  POINT q{p.x, p.y};
  if (placed_away(handle())) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(handle(), &wp);
    q.x -= wp.rcNormalPosition.left;
    q.y -= wp.rcNormalPosition.top;
  } else if (client) {
    ScreenToClient(handle(), &q);
  } else {
    RECT r{};
    GetWindowRect(handle(), &r);
    q.x -= r.left;
    q.y -= r.top;
  }
  return gool::point(mirror_x(q.x), q.y);
}

gool::point window::map_window_to_screen(gool::point p, bool client) const {
  if (!hwnd) return p;
  POINT q{mirror_x(p.x), p.y};
  if (placed_away(handle())) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(handle(), &wp);
    q.x += wp.rcNormalPosition.left;
    q.y += wp.rcNormalPosition.top;
  } else if (client) {
    ClientToScreen(handle(), &q);
  } else {
    RECT r{};
    GetWindowRect(handle(), &r);
    q.x += r.left;
    q.y += r.top;
  }
  return gool::point(q.x, q.y);
}

// Asks another window for its document by message. The thread test comes first because the answer
// is written through a pointer to a local variable, which means nothing to another process. A
// window that does not know the message fails to return whois_answer and yields null.
html::document* window::document_of_hwnd(HWND other) {
  if (!other || GetWindowThreadProcessId(other, nullptr) != GetCurrentThreadId()) return nullptr;
  html::document* doc = nullptr;
  if (SendMessageW(other, whois_message(), 0, LPARAM(&doc)) != whois_answer) return nullptr;
  return doc;
}

namespace {

// Whether `d` is `ancestor` or a document nested inside it.
bool is_logical_descendant(html::document* d, html::document* ancestor) {
  for (html::element* el = d; el; el = el->parent_element())
    if (el == ancestor) return true;
  return false;
}

}  // namespace

// A different native window under the point still counts if its document is this root or nested
// inside it.
bool window::is_point_in_window(gool::point screen) const {
  HWND under = WindowFromPoint(POINT{screen.x, screen.y});
  if (!under) return false;
  if (under == handle()) return true;
  html::document* d = document_of_hwnd(under);
  return d && root && is_logical_descendant(d, root.ptr());
}

html::element* window::element_at_cursor() {
  POINT cursor{};
  GetCursorPos(&cursor);
  HWND under = WindowFromPoint(cursor);
  html::document* d = under == handle() ? root.ptr() : document_of_hwnd(under);
  // The document under the cursor may be shown by another view, whose elements must not be
  // returned as ours.
  if (!d || d->get_view() != this) return nullptr;
  return element_at(map_screen_to_window(gool::point(cursor.x, cursor.y), get_window_frame() == 0));
}

// Focus coming back from a child window never left this view, so nothing is restored.
void window::on_set_focus(HWND previous) {
  if (previous && (previous == handle() || IsChild(handle(), previous))) return;
  // A click places the focus itself; otherwise the view restores its last
  // focus element (or the default button).
  if (!focus_by_click_) (void)on_view_focus(true);
}

// When the focus moves to a child window that shows a document, that document becomes the focus
// element and the view stays focused. In every other case, including a child without a document,
// the view loses focus.
void window::on_kill_focus(HWND next) {
  if (next && IsChild(handle(), next)) {
    if (html::document* d = document_of_hwnd(next)) {
      (void)set_focus(d, 0, false);
      return;
    }
  }
  (void)on_view_focus(false);
}

// The windows are collected under the lock and destroyed after it is released, since destroying a
// view may change the table. The handles keep each one alive until its turn.
void window::close_transient_children() {
  tool::array<tool::handle<html::view>> transient;
  {
    tool::cs_guard g(html::views_lock());
    for (int32_t i = html::view_table().size() - 1; i >= 0; --i) {
      const tool::handle<html::view>& v = html::view_table().value_at(i);
      if (v && v->window_type == 1 && v->get_parent_view() == this) transient.push(v);
    }
  }
  for (const auto& v : transient) v->destroy_window();
}

// ---- native scroll bars ----

namespace {

// Returns whether the bar changed the client area across its direction: a horizontal bar that
// appears takes height, a vertical one width. The size afterwards goes to the caller, who can lay
// out again.
bool set_bar(window* w, int bar, int32_t min, int32_t max, bool keep_visible, gool::size& client) {
  HWND h = w->handle();
  if (!h) return false;
  // SetScrollInfo may resize the client area and send size messages at once; the guard marks these
  // as caused by the bars.
  w->scrollbar_guard_ = true;
  RECT before{};
  GetClientRect(h, &before);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | (keep_visible ? SIF_DISABLENOSCROLL : 0);
  // Below two pixels either way the range and page stay zero, so no bar is asked for.
  const bool room = before.right - before.left >= 2 && before.bottom - before.top >= 2;
  if (room) {
    si.nMin = min;
    si.nMax = max;
    si.nPage = UINT(bar == SB_HORZ ? before.right - before.left : before.bottom - before.top);
  }
  SetScrollInfo(h, bar, &si, room ? TRUE : FALSE);
  RECT after{};
  GetClientRect(h, &after);
  client = gool::size(after.right - after.left, after.bottom - after.top);
  w->scrollbar_guard_ = false;
  return bar == SB_HORZ ? (after.bottom - after.top) != (before.bottom - before.top)
                        : (after.right - after.left) != (before.right - before.left);
}

bool bar_shown(HWND h, int bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  if (!h || !GetScrollInfo(h, bar, &si)) return false;
  // A bar is there when the page is smaller than the range: a page of 300 in 0 to 500 gives true.
  // The 64-bit arithmetic keeps extreme limits from overflowing.
  return int64_t(si.nPage) < int64_t(si.nMax) - si.nMin;
}

int32_t bar_pos(HWND h, int bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  return h && GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

}  // namespace

bool window::set_hscroll(int32_t min, int32_t max, bool keep_visible, gool::size& client) {
  return set_bar(this, SB_HORZ, min, max, keep_visible, client);
}

bool window::set_vscroll(int32_t min, int32_t max, bool keep_visible, gool::size& client) {
  return set_bar(this, SB_VERT, min, max, keep_visible, client);
}

gool::point window::get_scroll_pos() const { return gool::point(bar_pos(handle(), SB_HORZ), bar_pos(handle(), SB_VERT)); }

void window::set_scroll_pos(int32_t x, int32_t y) {
  if (!hwnd) return;
  const gool::point before = get_scroll_pos();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  si.nPos = y;
  SetScrollInfo(handle(), SB_VERT, &si, TRUE);
  si.nPos = x;
  SetScrollInfo(handle(), SB_HORZ, &si, TRUE);
  // Windows limits positions to the range, so a request beyond the end may change nothing; then
  // the document is not scrolled or redrawn.
  if (before == get_scroll_pos() || !root) return;
  scroll_pos_guard_ = true;
  (void)scroll_element_to(root.ptr(), gool::point(x, y), 0, false, 0);
  invalidate();
  update_windowed_children();
  scroll_pos_guard_ = false;
}

void window::update_windowed_children() {
  if (!hwnd) return;
  // One batch: the children move together, and those already in place with
  // the right visibility are left alone.
  HDWP batch = BeginDeferWindowPos(windowed_children.length());
  for (const tool::handle<html::iwindow>& child : windowed_children) {
    auto* part = dynamic_cast<html::behavior::windowed_part*>(child.ptr());
    if (!part || !part->get_hwnd()) continue;
    const HWND native = reinterpret_cast<HWND>(part->get_hwnd());
    html::element* el = part->owner_element();
    // Parts whose element has left the document or belongs to another view are not this window's
    // to place.
    if (!el || el->get_view() != this || !el->get_document()) continue;
    const bool visible = el->is_visible(this);
    const bool shown = (DWORD(GetWindowLongW(native, GWL_STYLE)) & WS_VISIBLE) != 0;
    const gool::rect box = el->border_box(this, html::element::space_view);
    RECT now{};
    GetWindowRect(native, &now);
    // The rectangle is in screen coordinates, the element's box in those of this window; both
    // corners are converted so they can be compared.
    MapWindowPoints(nullptr, handle(), reinterpret_cast<POINT*>(&now), 2);
    if (visible == shown && now.left == box.left && now.top == box.top && now.right == box.right &&
        now.bottom == box.bottom)
      continue;
    UINT flags = SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER;
    if (visible != shown) flags |= visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    // Each call may return a different handle, which must replace the old one. Null means the
    // batch has failed, so nothing more is added and it is not ended.
    if (batch) batch = DeferWindowPos(batch, native, nullptr, box.left, box.top, box.width(), box.height(), flags);
  }
  if (batch) EndDeferWindowPos(batch);
}

bool window::has_hscroll() const { return bar_shown(handle(), SB_HORZ); }
bool window::has_vscroll() const { return bar_shown(handle(), SB_VERT); }

// ---- focus, size limits, hot keys ----

bool window::activate(bool foreground) {
  // SetForegroundWindow may bring the window before other programs, whereas SetActiveWindow works
  // only among the calling thread's windows.
  if (foreground)
    SetForegroundWindow(handle());
  else
    SetActiveWindow(handle());
  return true;
}

// The native focus is taken before the element's, so that keys reach this window. A minimised or
// hidden window does not take it, and clearing the focus with a null element leaves the native
// focus alone.
bool window::set_focus(html::element* el, int32_t cause, bool request) {
  const int32_t state = get_window_state();
  if (el && hwnd && GetFocus() != handle() && state != STATE_MINIMIZED && state != STATE_HIDDEN) SetFocus(handle());
  return html::view::set_focus(el, cause, request);
}

// A focus change made by script does not pull the window in front of others; that is kept for
// changes from elsewhere, on an enabled window that is neither minimised nor hidden.
bool window::change_focus(html::element* el, int32_t cause, bool by_script) {
  const int32_t state = get_window_state();
  if (hwnd && IsWindowEnabled(handle()) && state != STATE_MINIMIZED && state != STATE_HIDDEN && !by_script && el &&
      GetForegroundWindow() != handle())
    SetForegroundWindow(handle());
  return html::view::change_focus(el, cause, by_script);
}

namespace {

// A zero in either dimension removes the whole limit: 0 by 300 stores the unset mark in both.
bool store_limit(gool::size s, gool::size& into) {
  if (s.width != 0 && s.height != 0)
    into = s;
  else
    into = gool::size(int32_t(0x80000000u), int32_t(0x80000000u));
  return true;
}

// An unset width means there is no limit and leaves the output untouched. The marker values in a
// single dimension are turned into 0.
bool read_limit(const gool::size& from, gool::size& out) {
  if (from.width == int32_t(0x80000000u)) return false;
  auto part = [](int32_t n) { return n == int32_t(0x80000000u) || n == int32_t(0x80000001u) ? 0 : n; };
  out = gool::size(part(from.width), part(from.height));
  return true;
}

}  // namespace

bool window::set_min_size(gool::size s) { return store_limit(s, min_size_); }
bool window::set_max_size(gool::size s) { return store_limit(s, max_size_); }
bool window::get_min_size(gool::size& out) const { return read_limit(min_size_, out); }
bool window::get_max_size(gool::size& out) const { return read_limit(max_size_, out); }

// Returns the id, or 0 when the key is unknown, there is no window or the system refuses the
// combination. The id is kept only on success, so shutdown gives back exactly what is registered.
int32_t window::register_hot_key(int32_t id, int32_t key_code, uint32_t flags) {
  const int32_t vk = virtual_key_of(key_code);
  if (!vk || !hwnd) return 0;
  UINT modifiers = MOD_NOREPEAT;
  if (flags & 0x4) modifiers |= MOD_ALT;
  if (flags & 0x1) modifiers |= MOD_CONTROL;
  if (flags & 0x2) modifiers |= MOD_SHIFT;
  if (flags & 0x10) modifiers |= MOD_WIN;
  if (!RegisterHotKey(handle(), id, modifiers, UINT(vk))) return 0;
  hot_keys_.push(id);
  return id;
}

// Ids this window did not register are refused without asking the system. The entry is dropped
// even if the system call fails, so shutdown does not try it again.
bool window::unregister_hot_key(int32_t id) {
  for (int32_t i = 0; i < hot_keys_.length(); ++i)
    if (hot_keys_[i] == id) {
      hot_keys_.remove(i);
      return UnregisterHotKey(handle(), id) != 0;
    }
  return false;
}

void window::on_hotkey(WPARAM id) { (void)on_hot_key(int32_t(id)); }

}  // namespace mswin
