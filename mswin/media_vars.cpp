// What the native window adds to the view's media variables: the screen,
// the input devices, the accessibility switches and the user's theme; and
// the system-colour resolver that knows the accent colour.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gool/application.h"
#include "gool/argb.h"
#include "gool/graphics.h"
#include "mswin/system_theme.h"
#include "mswin/window.h"
#include "platform/gdi32.h"
#include "platform/registry.h"
#include "platform/user32.h"
#include "tool/system_info.h"

namespace mswin {

namespace {

constexpr char16_t personalize_key[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char16_t dwm_key[] = u"Software\\Microsoft\\Windows\\DWM";
constexpr uint32_t accent_code = 0xFF000026u;
constexpr int32_t windows_10_code = 336, windows_8_1_code = 321;

// The last accent colour as a word, shared by all threads. Zero means it has not been read yet; a
// stored colour has its alpha set to 255, so it cannot be mistaken for that.
std::atomic<uint32_t> accent_cache{0};

LPCWSTR wide(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// An open registry key, closed at scope end.
class open_key {
 public:
  // KEY_WOW64_64KEY selects the 64-bit registry view even from a 32-bit process. A failed open
  // leaves a null key, which read_dword accepts and reports as a failed read.
  open_key(HKEY root, const char16_t* path) {
    if (RegOpenKeyExW(root, wide(path), 0, KEY_READ | KEY_WOW64_64KEY, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~open_key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

tool::value length_px(int32_t v) { return tool::value::from_length(double(v), tool::value::unit_px); }

}  // namespace

// On failure `out` keeps its old value, so callers can preset a default and ignore the result. A
// value that is not exactly four bytes long counts as a failure.
bool read_dword(HKEY key, const char16_t* name, uint32_t& out) {
  if (!key) return false;
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, wide(name), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value)
    return false;
  out = value;
  return true;
}

// Weighted brightness of a COLORREF, which has red in its low byte. The weights add up to 256, so
// the sum is the brightness times 256 and the limit 0x8000 is mid-grey: grey 127 gives 0x7F00 and
// is dark, grey 128 gives 0x8000 and is not.
bool is_dark_window_color(uint32_t colorref) {
  const uint32_t r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
  return ((77 * r + 151 * g + 28 * b) & ~0xFFu) < 0x8000;
}

// Integer division rounds down: 1920 pixels over 527 mm give 19200 / 527 = 36. With no physical
// size the dpi is converted instead, so 96 dpi gives 9600 / 254 = 37.
int32_t dots_per_cm(int32_t pixels, int32_t millimetres, int32_t dpi) {
  if (millimetres == 0) return dpi * 100 / 254;
  return pixels * 10 / millimetres;
}

// Screen pixels per 1/96 inch, from the screen's size in millimetres (the
// resolution when that is unknown); two decimals, as whole millimetres
// carry no finer figure.
double physical_resolution(int32_t pixels, int32_t millimetres, int32_t dpi) {
  // 1920 pixels over 527 mm are about 92.5 per inch, which ends as 0.96. With an unknown size, 144
  // dpi gives 1.5.
  const double inch = millimetres > 0 ? pixels * 25.4 / millimetres : double(dpi);
  if (inch <= 0) return 1.0;
  return std::round(inch / 96.0 * 100.0) / 100.0;
}

// Settings are layered: the struct's defaults, then guesses from the arguments, then the user's
// registry values where they can be read. Versions below windows_10_code stop at the defaults and
// do not touch the registry.
theme_settings read_theme_settings(int32_t version_code, uint32_t window_color, bool composition) {
  theme_settings t;
  if (version_code < windows_10_code) return t;
  t.blur_behind = composition;
  t.dark = is_dark_window_color(window_color);
  {
    open_key personalize(HKEY_CURRENT_USER, personalize_key);
    uint32_t v = 0;
    // `v` is looked at only after a successful read, so a missing value keeps the guess made
    // above.
    if (read_dword(personalize.get(), u"EnableTransparency", v)) t.blur_behind = v != 0;
    if (read_dword(personalize.get(), u"AppsUseLightTheme", v)) t.dark = v == 0;
  }
  open_key dwm(HKEY_CURRENT_USER, dwm_key);
  if (dwm.get()) {
    uint32_t prevalence = 0;
    (void)read_dword(dwm.get(), u"ColorPrevalence", prevalence);
    t.accented_decoration = prevalence != 0;
    // Set as soon as the key opens, even if ColorPrevalence is missing; the decoration then counts
    // as not accented.
    t.has_accented_decoration = true;
  }
  return t;
}

// Codes other than the accent go straight to the general resolver. The accent is taken from the
// cache, then from the registry, and last from the highlight colour. Whichever source is used, the
// result is cached until clear_accent_color_cache runs.
gool::argb system_color_with_accent(uint32_t code) {
  if (code != accent_code) return gool::argb::from_system_color(code);
  if (uint32_t cached = accent_cache.load()) return gool::argb::from_word(cached);
  // The key stays open for the process once it opened: the accent is asked
  // again after every system change.
  static std::atomic<HKEY> dwm_held{nullptr};
  HKEY dwm = dwm_held.load();
  if (!dwm) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(dwm_key), 0, KEY_READ | KEY_WOW64_64KEY, &dwm) != ERROR_SUCCESS)
      dwm = nullptr;
    HKEY expected = nullptr;
    // Two threads may both open the key. The one that loses the exchange closes its own handle and
    // goes on with the winner's, which the failed exchange has put into `expected`, so only one
    // handle stays open.
    if (dwm && !dwm_held.compare_exchange_strong(expected, dwm)) {
      RegCloseKey(dwm);
      dwm = expected;
    }
  }
  gool::argb color;
  uint32_t v = 0;
  // A zero AccentColor is treated as missing and falls through to ColorizationColor.
  if (dwm && tool::os_version_code() >= windows_8_1_code && read_dword(dwm, u"AccentColor", v) && v) {
    // Red is in the low byte: 0xFFD77800 gives red 0x00, green 0x78, blue 0xD7. ColorizationColor
    // below has red and blue the other way round, so the two need different decoding.
    color = gool::argb(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16));  // 0xAABBGGRR
  } else if (dwm && read_dword(dwm, u"ColorizationColor", v)) {
    color = gool::argb::from_word(v);  // 0xAARRGGBB
  } else {
    // No colourisation service here: the highlight colour stands in.
    const uint32_t h = GetSysColor(COLOR_HIGHLIGHT);
    color = gool::argb(uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16));
  }
  // Drops whatever alpha the registry value carried, and keeps the cached word from being zero,
  // which would read as an empty cache.
  color.a = 255;
  accent_cache.store(color.word());
  return color;
}

// Needed after a change of system colours, or the old accent stays in use. The registry key held
// open by the resolver is not affected; the next lookup reads it again.
void clear_accent_color_cache() { accent_cache.store(0); }

// The base class sets its variables first, so the values of the native window are applied after
// them. The system is queried first and the variables are set from the results.
void window::update_media_vars() {
  vjs::xview::update_media_vars();
  auto set = [this](const char16_t* name, const tool::value& v) { set_media_var(tool::wchars(name), v); };
  const int32_t screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  const gool::point dpi = get_resolution();
  int32_t device_w = screen_w, device_h = screen_h;
  RECT work{};
  // The work area leaves out the taskbar, so device-width and device-height can be smaller than
  // the screen. If the query fails, the full screen size stands.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    device_w = work.right - work.left;
    device_h = work.bottom - work.top;
  }
  int32_t width = screen_w, height = screen_h;
  RECT client{};
  // Without a window, or with an empty client area as when minimised, the screen size is used, so
  // width and height do not drop to zero.
  if (hwnd && GetClientRect(handle(), &client) && client.right > client.left && client.bottom > client.top) {
    width = client.right - client.left;
    height = client.bottom - client.top;
  }
  HIGHCONTRASTW contrast{sizeof(HIGHCONTRASTW), 0, nullptr};
  const bool high_contrast =
      SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) && (contrast.dwFlags & HCF_HIGHCONTRASTON);
  BOOL screen_reader = FALSE;
  // The output is reset on failure, so nothing depends on what the failed call left in it.
  if (!SystemParametersInfoW(SPI_GETSCREENREADER, 0, &screen_reader, 0)) screen_reader = FALSE;
  const int32_t digitizer = GetSystemMetrics(SM_DIGITIZER);

  HDC dc = GetDC(nullptr);
  const int32_t bits = GetDeviceCaps(dc, BITSPIXEL);
  // 24 bits give 16777216 colours. From 32 bits on the count would not fit the 32-bit value set
  // below, so -1 is reported instead.
  int64_t colours = bits >= 32 ? -1 : int64_t(1) << bits;
  // On a palette device the number of palette entries replaces the count worked out from the bit
  // depth.
  if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) colours = GetDeviceCaps(dc, SIZEPALETTE);
  const int32_t dpcm_x = dots_per_cm(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE), dpi.x);
  const int32_t dpcm_y = dots_per_cm(GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, VERTSIZE), dpi.y);
  const double physical = physical_resolution(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE), dpi.x);
  ReleaseDC(nullptr, dc);

  set(u"width", length_px(width));
  set(u"min-width", length_px(width));
  set(u"max-width", length_px(width));
  set(u"height", length_px(height));
  set(u"min-height", length_px(height));
  set(u"max-height", length_px(height));
  set(u"aspect-ratio", tool::value::from_float(width < 1 || height < 1 ? 1.0 : double(width) / height));
  set(u"monitors", tool::value::from_int(GetSystemMetrics(SM_CMONITORS)));
  set(u"device-width", length_px(device_w));
  set(u"device-height", length_px(device_h));
  set(u"device-aspect-ratio", tool::value::from_float(device_h ? double(device_w) / device_h : 1.0));
  set(u"orientation-portrait", tool::value::from_bool(device_w < device_h));
  set(u"orientation-landscape", tool::value::from_bool(device_h < device_w));
  set(u"color", tool::value::from_int(bits));
  set(u"color-index", tool::value::from_int(int32_t(colours)));
  // There may be no graphics application; both features then read as unsupported.
  gool::application* graphics = gool::process_application();
  set(u"supports-filters", tool::value::from_bool(graphics && graphics->supports_effects()));
  set(u"supports-printing", tool::value::from_bool(graphics && graphics->supports_layers()));
  // The single figure is set only when both axes agree. The min and max variables below are set
  // either way, with the smaller and the larger axis.
  if (dpi.x == dpi.y) {
    set(u"resolution", tool::value::from_int(dpi.x));
    set(u"physical-resolution", tool::value::from_float(physical));
  }
  set(u"min-resolution", tool::value::from_int(std::min(dpi.x, dpi.y)));
  set(u"max-resolution", tool::value::from_int(std::max(dpi.x, dpi.y)));
  if (dpcm_x == dpcm_y) set(u"resolution-dpcm", tool::value::from_int(dpcm_x));
  set(u"min-resolution-dpcm", tool::value::from_int(std::min(dpcm_x, dpcm_y)));
  set(u"max-resolution-dpcm", tool::value::from_int(std::max(dpcm_x, dpcm_y)));
  set(u"high-contrast", tool::value::from_bool(high_contrast));
  set(u"contrast-screen", tool::value::from_bool(high_contrast));
  set(u"has-pen", tool::value::from_bool(GetSystemMetrics(SM_PENWINDOWS) != 0));
  set(u"has-mouse", tool::value::from_bool(GetSystemMetrics(SM_MOUSEPRESENT) != 0));
  set(u"has-mouse-wheel", tool::value::from_bool(GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0));
  set(u"has-horizontal-mouse-wheel", tool::value::from_bool(false));
  set(u"has-touch-screen", tool::value::from_bool(digitizer & 0x01));
  set(u"has-touch-external", tool::value::from_bool(digitizer & 0x02));
  set(u"has-pen-screen", tool::value::from_bool(digitizer & 0x04));
  set(u"has-pen-external", tool::value::from_bool(digitizer & 0x08));
  set(u"has-multi-touch", tool::value::from_bool(digitizer & 0x40));
  set(u"screen-reader", tool::value::from_bool(screen_reader != FALSE));
  set(u"slow-machine", tool::value::from_bool(GetSystemMetrics(SM_SLOWMACHINE) != 0));
  set(u"engine", tool::value::from_string(tool::ustring(u"vorlix")));
  set(u"platform", tool::value::from_string(tool::ustring(u"Windows")));
  // No composition service on this platform.
  const bool composition = false;
  set(u"composition-supported", tool::value::from_bool(composition));
  // With composition false, blur-behind starts out off, but a readable EnableTransparency value
  // can still turn it on.
  const theme_settings theme = read_theme_settings(tool::os_version_code(), GetSysColor(COLOR_WINDOW), composition);
  set(u"ui-blurbehind", tool::value::from_bool(theme.blur_behind));
  set(u"ui-ambience", tool::value::from_string(tool::ustring(theme.dark ? u"dark" : u"light")));
  // Left unset when the DWM key could not be opened, which keeps "unknown" apart from "off".
  if (theme.has_accented_decoration)
    set(u"ui-accented-window-decoration", tool::value::from_bool(theme.accented_decoration));
}

}  // namespace mswin
