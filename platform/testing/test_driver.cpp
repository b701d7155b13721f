/*
 * Lets a test play the user and the system around the program. The constructor installs a null
 * backend, a virtual clock and a call recorder and clears leftover settings; the destructor
 * unhooks what refers to the driver. Input methods go through route_mouse and route_key, and
 * pump() then dispatches the queued messages on the calling thread. Recorded calls live in one
 * variable shared by the whole file, so only one driver may exist at a time.
 */
#include "platform/testing/test_driver.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/kernel32.h"
#include "platform/registry.h"
#include "platform/system_settings.h"
#include "platform/user32_internal.h"
#include "platform/virtual_desktops.h"

namespace platform::testing {
namespace {

std::mutex calls_lock;
// Guarded by calls_lock. Null while no driver exists, and record() then drops the call.
std::vector<test_driver::call>* recorded = nullptr;

// A plain function without a context argument, which is why the list it fills is global and not a
// member of the driver.
void record(const char* name, uintptr_t a, uintptr_t b, uintptr_t c) {
  std::lock_guard guard(calls_lock);
  if (recorded) recorded->push_back(test_driver::call{name, a, b, c});
}

UINT down_message(button b) {
  switch (b) {
    case button::left: return WM_LBUTTONDOWN;
    case button::right: return WM_RBUTTONDOWN;
    case button::middle: return WM_MBUTTONDOWN;
    default: return WM_XBUTTONDOWN;
  }
}

// Both X buttons share one message; the high word of wParam tells them apart.
WPARAM xbutton_word(button b) {
  if (b == button::x1) return WPARAM(XBUTTON1) << 16;
  if (b == button::x2) return WPARAM(XBUTTON2) << 16;
  return 0;
}

}  // namespace

// Follows the labels in `path` from the menu bar down to a command. True means that every click
// was made, not that the window acted on the command.
bool test_driver::choose_menu_item(HWND hwnd, std::initializer_list<std::u16string_view> path) {
  // The path is found first: a wrong one clicks nothing.
  std::vector<int> positions;
  HMENU menu = GetMenu(hwnd);
  size_t depth = 0;
  for (std::u16string_view name : path) {
    ++depth;
    const int count = GetMenuItemCount(menu);
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
      char16_t text[256];
      const int n = GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
      std::u16string_view shown(text, size_t(std::max(n, 0)));
      // Drops the shortcut text after the tab: "Open\tCtrl+O" matches "Open". Ampersands are not
      // stripped here, so a name must contain them where the label does.
      shown = shown.substr(0, shown.find(u'\t'));
      if (shown == name) found = i;
    }
    if (found < 0) return false;
    positions.push_back(found);
    if (depth < path.size()) {
      menu = GetSubMenu(menu, found);
      if (!menu) return false;
      continue;
    }
    // The last name must be a command, not a submenu or a separator. A greyed item is not refused
    // here.
    const UINT state = GetMenuState(menu, UINT(found), MF_BYPOSITION);
    if (state & (MF_POPUP | MF_SEPARATOR)) return false;
  }
  if (positions.empty()) return false;
  // Then clicked as a user clicks: the bar item opens its menu, each item
  // on the way its submenu, and the last is chosen (the window is posted
  // WM_COMMAND).
  for (size_t level = 0; level < positions.size(); ++level) {
    // The point is asked for level by level, because a submenu has a place on screen only after
    // pump() has handled the click that opens it. A failure at a later level leaves the earlier
    // menus as they are.
    POINT at{};
    if (!menu_item_point(hwnd, level, positions[level], at)) return false;
    mouse_move(at);
    click(at);
    pump();
  }
  return true;
}

test_driver::test_driver() {
  auto fresh = std::make_unique<null_backend>();
  // set_backend takes ownership, so the raw pointer is kept before the move. It is good only as
  // long as this backend stays installed.
  backend_ = fresh.get();
  set_backend(std::move(fresh));
  set_virtual_clock(true);
  reset_input_state();
  clear_metric_overrides();
  set_accessibility_settings(false, false);
  {
    std::lock_guard guard(calls_lock);
    recorded = new std::vector<call>;
  }
  set_call_recorder(&record);
  clear_dialog_answers();
  set_runas_policy(runas_policy::deny);
  // Documents are only noted, and the caller is told that opening worked. The lambda holds `this`,
  // so the destructor must remove it.
  set_shell_opener([this](std::u16string_view target) {
    opened_.emplace_back(target);
    return true;
  });
  reset_system_exports();
  registry_clear();
  // Discards a loss an earlier test injected and nobody took.
  take_device_loss();
}

// The recorder and the opener go first, since they lead to state that ends here. The null backend
// stays installed.
test_driver::~test_driver() {
  set_call_recorder(nullptr);
  set_shell_opener(nullptr);
  clear_dialog_answers();
  set_runas_policy(runas_policy::deny);
  reset_system_exports();
  registry_clear();
  {
    std::lock_guard guard(calls_lock);
    // Deleted under the lock, so a record() on another thread either finishes first or finds null.
    delete recorded;
    recorded = nullptr;
  }
  clear_metric_overrides();
  set_virtual_clock(false);
  reset_input_state();
}

void test_driver::advance(int64_t ms) { advance_virtual_clock(ms); }
int64_t test_driver::now() const { return clock_ms(); }

void test_driver::switch_desktop(int index) {
  // The backend changes first, so that whoever the announcement reaches already reads the new
  // index.
  backend_->set_current_desktop(index);
  current_desktop_changed();
}

void test_driver::set_screen(int width, int height, int dpi) {
  // Read before set_screen replaces it; the scaling of the windows below needs the old value.
  const int old_dpi = backend_->screen().dpi;
  screen_info s;
  s.bounds = RECT{0, 0, width, height};
  s.work_area = s.bounds;
  s.dpi = dpi;
  backend_->set_screen(s);
  // The top-level windows hear of it as they would of a real change.
  for (HWND h : top_level_order()) {
    if (!IsWindow(h) || GetParent(h)) continue;
    PostMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
    if (dpi != old_dpi) {
      RECT r{};
      GetWindowRect(h, &r);
      // The top left corner stays and the size scales: from 96 to 144 dpi, a window 800 wide is
      // suggested 1200.
      const RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, old_dpi),
                           r.top + MulDiv(r.bottom - r.top, dpi, old_dpi)};
      // The suggested rectangle must outlive the posted message: the
      // driver keeps it.
      suggested_rects_.push_back(suggested);
      // Messages posted earlier still point into suggested_rects_, so the container must not move
      // its elements when it grows, and the messages must be handled while the driver lives.
      PostMessageW(h, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested_rects_.back()));
    }
  }
}

void test_driver::set_metric(int index, int value) { set_metric_override(index, value); }

void test_driver::mouse_move(POINT p, LPARAM extra_info) { route_mouse(WM_MOUSEMOVE, p, 0, extra_info); }

void test_driver::mouse_down(button b, POINT p, LPARAM extra_info) {
  // The pointer arrives before it presses, so the window sees a move at the same point first.
  route_mouse(WM_MOUSEMOVE, p, 0, extra_info);
  route_mouse(down_message(b), p, xbutton_word(b), extra_info);
}

void test_driver::mouse_up(button b, POINT p, LPARAM extra_info) {
  // In the Windows numbering each button's up message follows its down message: WM_LBUTTONDOWN is
  // 0x0201, WM_LBUTTONUP 0x0202.
  route_mouse(down_message(b) + 1, p, xbutton_word(b), extra_info);
}

void test_driver::click(POINT p, button b) {
  mouse_down(b, p);
  mouse_up(b, p);
}

void test_driver::wheel(int delta, POINT p, bool horizontal) {
  // The delta sits in the high word as a signed 16-bit value: -120 becomes 0xFF88, giving
  // 0xFF880000. The unsigned cast keeps the sign out of the bits above.
  route_mouse(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, p, WPARAM(uint16_t(int16_t(delta))) << 16, 0);
}

void test_driver::key_down(int vk, std::u16string_view text) {
  route_key(vk, true, int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)), false, text);
}

void test_driver::key_up(int vk) { route_key(vk, false, int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)), false, {}); }

// Presses and releases one key per character. Letters of either case use the same key and differ
// only in the text sent; Shift is not pressed.
void test_driver::type(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A high surrogate takes the next unit with it, so a character such as an emoji arrives as one
    // key press with two units.
    size_t units = (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    int vk = 0xE7;  // VK_PACKET: a character without a key
    if (c >= u'a' && c <= u'z') vk = c - u'a' + 'A';
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) vk = c;
    if (c == u' ') vk = VK_SPACE;
    key_down(vk, text.substr(i, units));
    key_up(vk);
    i += units - 1;
  }
}

// Returns how many messages were dispatched. WM_QUIT ends the loop uncounted and is kept in
// quit_seen and quit_code. The limit stops a window that keeps posting to itself, and is tested
// before PeekMessageW so that no message is removed and then lost.
int test_driver::pump(int limit) {
  int count = 0;
  MSG msg;
  while (count < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_seen = true;
      quit_code = int(msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  return count;
}

void test_driver::answer_dialog(dialog_kind kind, std::optional<std::u16string> answer) {
  push_dialog_answer(kind, std::move(answer));
}

void test_driver::set_runas(runas_policy policy) { set_runas_policy(policy); }

std::vector<std::u16string> test_driver::opened_documents() const { return opened_; }

void test_driver::lose_device() { inject_device_loss(); }

null_backend::presented test_driver::presented(HWND hwnd) { return backend_->presented_of(hwnd); }

bool test_driver::save_png(HWND hwnd, const std::string& path) {
  auto frame = presented(hwnd);
  return save_pixels_png(frame.width, frame.height, frame.pixels.data(), path);
}

// Expects width x height words with no gap between rows, and works on a copy, so the caller's
// pixels stay premultiplied.
bool save_pixels_png(int width, int height, const uint32_t* pixels, const std::string& path) {
  if (width <= 0 || height <= 0 || !pixels) return false;
  // The frame is premultiplied 0xAARRGGBB words; a PNG holds straight
  // alpha. In memory each word is B, G, R, A.
  const size_t count = size_t(width) * size_t(height);
  std::vector<uint32_t> straight(pixels, pixels + count);
  for (uint32_t& word : straight) {
    const uint32_t a = word >> 24;
    if (a == 0 || a == 255) continue;
    // Divides by alpha with rounding: at alpha 128 a stored 64 gives (64 * 255 + 64) / 128 = 128.
    // The cap catches a channel larger than its alpha. All three channels are read before `word`
    // is overwritten.
    auto channel = [&](int shift) { return std::min<uint32_t>(255, (((word >> shift) & 0xFF) * 255 + a / 2) / a); };
    word = a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_BGRA;
  // A row stride of 0 tells libpng that the rows are packed.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, straight.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Returns a copy made under the lock, so a test can walk it while further calls are recorded.
std::vector<test_driver::call> test_driver::calls() const {
  std::lock_guard guard(calls_lock);
  return recorded ? *recorded : std::vector<call>{};
}

void test_driver::clear_calls() {
  std::lock_guard guard(calls_lock);
  if (recorded) recorded->clear();
}

}  // namespace platform::testing
