// System metrics, parameters, colours and the monitor of the back-end's screen.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "platform/gdi_internal.h"
#include "platform/mul_div.h"
#include "platform/sys_color.h"
#include "platform/system_settings.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// Answers queries about the screen, system metrics, parameters, colours and the one monitor,
// mostly from what backend().screen() reports at the moment of the call. A metric query tries the
// override map first, then the screen geometry, then a table of 96 dpi sizes that it scales.
// Overrides and accessibility flags live in one record guarded by its own mutex, while the
// injected device loss is a separate atomic flag. The monitor functions share one handle, made at
// first use, so a monitor can be recognised by comparing handles.
struct settings_state {
  std::mutex lock;
  std::unordered_map<int, int> metric_overrides;
  bool screen_reader = false;
  bool high_contrast = false;
};
// Allocated once and not freed, so the mutex and map still exist for a thread that asks while
// static objects are being destroyed.
settings_state& settings() {
  static settings_state* s = new settings_state;
  return *s;
}

class monitor_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::monitor;
  monitor_object() : handle_object(kind_tag) {}
};

// The handle is made by the first call and returned by later ones; initialisation of a local
// static is thread-safe.
HMONITOR the_monitor() {
  static HMONITOR monitor = reinterpret_cast<HMONITOR>(add_handle(std::make_shared<monitor_object>()));
  return monitor;
}

// Metrics at 96 dpi; sizes scale with the dpi.
int base_metric(int index, bool& scales) {
  // Tells the caller whether the value is a size in 96 dpi pixels. It turns false before the
  // second switch, whose values are counts and flags that must not grow with the dpi.
  scales = true;
  switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXPADDEDBORDER: return 4;
  }
  scales = false;
  switch (index) {
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS: return 1;
    case SM_PENWINDOWS:
    case SM_SLOWMACHINE:
    case SM_DIGITIZER: return 0;
  }
  return 0;
}

// Clearing first leaves the fields not set here at zero. The face copy takes the whole array, 10
// letters and the terminator.
void fill_font(LOGFONTW& f, int height, int weight) {
  std::memset(&f, 0, sizeof f);
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = 1;  // DEFAULT_CHARSET
  const char16_t face[] = u"sans-serif";
  std::copy(std::begin(face), std::end(face), f.lfFaceName);
}

}  // namespace

// The value is returned as given, without dpi scaling, and can replace any index, the screen size
// included.
void set_metric_override(int index, int value) {
  std::lock_guard guard(settings().lock);
  settings().metric_overrides[index] = value;
}

void clear_metric_overrides() {
  std::lock_guard guard(settings().lock);
  settings().metric_overrides.clear();
}

void set_accessibility_settings(bool screen_reader, bool high_contrast) {
  std::lock_guard guard(settings().lock);
  settings().screen_reader = screen_reader;
  settings().high_contrast = high_contrast;
}

namespace {
std::atomic<bool> device_loss{false};
}  // namespace

void inject_device_loss() { device_loss = true; }
// Reads and clears in one atomic step, so a loss is reported to a single caller; two injections
// before a take count as one.
bool take_device_loss() { return device_loss.exchange(false); }

}  // namespace platform

using namespace platform;

int GetSystemMetricsForDpi(int index, UINT dpi) {
  {
    // The inner scope releases the settings lock before the back-end is asked for its screen.
    std::lock_guard guard(settings().lock);
    auto it = settings().metric_overrides.find(index);
    if (it != settings().metric_overrides.end()) return it->second;
  }
  screen_info screen = backend().screen();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return screen.bounds.right - screen.bounds.left;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.bounds.bottom - screen.bounds.top;
    case SM_XVIRTUALSCREEN: return screen.bounds.left;
    case SM_YVIRTUALSCREEN: return screen.bounds.top;
  }
  bool scales = false;
  int value = base_metric(index, scales);
  // A 32 pixel icon at 144 dpi gives 32 * 144 / 96 = 48, while a monitor count stays as it is.
  return scales ? mul_div(value, int(dpi), 96) : value;
}

int GetSystemMetrics(int index) { return GetSystemMetricsForDpi(index, UINT(backend().screen().dpi)); }

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  // The actions handled below write their answer through data, so null is refused before any of
  // them.
  if (!data) return FALSE;
  screen_info screen = backend().screen();
  switch (action) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(data) = screen.work_area; return TRUE;
    case SPI_GETSCREENREADER: {
      std::lock_guard guard(settings().lock);
      *static_cast<BOOL*>(data) = settings().screen_reader ? TRUE : FALSE;
      return TRUE;
    }
    case SPI_GETHIGHCONTRAST: {
      auto* hc = static_cast<HIGHCONTRASTW*>(data);
      if (hc->cbSize != sizeof(HIGHCONTRASTW)) return FALSE;
      std::lock_guard guard(settings().lock);
      hc->dwFlags = settings().high_contrast ? 1 : 0;  // HCF_HIGHCONTRASTON
      hc->lpszDefaultScheme = nullptr;
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES: *static_cast<UINT*>(data) = 3; return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(data);
      // Callers may pass the size without the padded border (one int less).
      if (m->cbSize != sizeof(NONCLIENTMETRICSW) && m->cbSize != sizeof(NONCLIENTMETRICSW) - sizeof(int)) return FALSE;
      // Kept because the memset wipes cbSize. Clearing just this many bytes stays inside the
      // shorter form of the structure.
      UINT size = m->cbSize;
      int dpi = screen.dpi;
      std::memset(m, 0, size);
      m->cbSize = size;
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = mul_div(17, dpi, 96);
      m->iCaptionWidth = m->iCaptionHeight = mul_div(22, dpi, 96);
      m->iSmCaptionWidth = m->iSmCaptionHeight = mul_div(22, dpi, 96);
      m->iMenuWidth = m->iMenuHeight = mul_div(19, dpi, 96);
      // A negative height asks for character height rather than cell height: -12 at 96 dpi, -24 at
      // 192.
      int height = -mul_div(12, dpi, 96);  // 9 points
      fill_font(m->lfCaptionFont, height, 400);
      fill_font(m->lfSmCaptionFont, height, 400);
      fill_font(m->lfMenuFont, height, 400);
      fill_font(m->lfStatusFont, height, 400);
      fill_font(m->lfMessageFont, height, 400);
      // This field lies beyond the end of the shorter form, so it is written only for the full
      // size.
      if (size == sizeof(NONCLIENTMETRICSW)) m->iPaddedBorderWidth = mul_div(4, dpi, 96);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

DWORD GetSysColor(int index) { return get_sys_color(index); }

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > 30) return nullptr;
  static HBRUSH brushes[31] = {};
  static std::mutex lock;
  std::lock_guard guard(lock);
  // The brush is made at the first request for its colour and then reused, so callers get the same
  // handle again.
  if (!brushes[index]) {
    auto b = std::make_shared<brush_object>();
    b->color = get_sys_color(index);
    b->stock = true;
    brushes[index] = reinterpret_cast<HBRUSH>(add_handle(b));
  }
  return brushes[index];
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  if (!IsWindow(hwnd) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return the_monitor();
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  RECT b = backend().screen().bounds;
  // Right and bottom are exclusive: with bounds from 0 to 1920, x = 1919 is inside and 1920 is
  // not.
  bool inside = p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom;
  return inside || flags != MONITOR_DEFAULTTONULL ? the_monitor() : nullptr;
}

HMONITOR MonitorFromRect(const RECT* r, DWORD flags) {
  if (!r) return nullptr;
  RECT b = backend().screen().bounds;
  // The comparisons are strict, so a rectangle that merely touches an edge of the screen does not
  // overlap it.
  bool overlaps = r->left < b.right && r->right > b.left && r->top < b.bottom && r->bottom > b.top;
  return overlaps || flags != MONITOR_DEFAULTTONULL ? the_monitor() : nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* out) {
  if (monitor != the_monitor() || !out || out->cbSize != sizeof(MONITORINFO)) return FALSE;
  screen_info screen = backend().screen();
  out->rcMonitor = screen.bounds;
  out->rcWork = screen.work_area;
  out->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  RECT bounds = backend().screen().bounds;
  // The callback's result does not matter, since no second monitor follows; its rectangle is a
  // local copy, valid during the call.
  proc(the_monitor(), nullptr, &bounds, param);
  return TRUE;
}

BOOL EnumDisplayDevicesW(LPCWSTR, DWORD, DISPLAY_DEVICEW*, DWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
