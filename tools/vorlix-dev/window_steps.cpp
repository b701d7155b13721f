#include "tools/vorlix-dev/window_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/host_services.h"
#include "html/view/view_table.h"
#include "mswin/key_table.h"
#include "platform/kernel32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "xdomjs/host/xview.h"

namespace vorlix_dev {

namespace {

// The player's own message; everything below or above it is the windows'.
constexpr UINT step_message = WM_APP + 0x57;
// The timer that resumes the turns inside a loop with input to read.
constexpr UINT_PTR step_timer = 0x57;
// Idle turns (each moving the clock 16 ms, so update timers fall due)
// before the next line is played.
constexpr int idle_turns_per_step = 4;

struct player {
  // Null on a real back-end: input is routed as the back-end routes it and
  // the clock is the real one.
  platform::testing::test_driver* driver = nullptr;
  std::vector<std::string> lines;
  size_t next = 0;
  int idle_turns = 0;
  int not_understood = 0;
  // On a real back-end a "wait" keeps the turns idle (their messages
  // dispatched) until this tick.
  DWORD resume_at = 0;
  // Windows' messages being dispatched by the player (loops inside them
  // are nested ones).
  int nesting = 0;
  bool done = false;
  bool counted = false;
  HWND window = nullptr;
};
player* playing = nullptr;

// Input as the back-end would route it; the test driver routes the same way.
void mouse_move(POINT at) { platform::route_mouse(WM_MOUSEMOVE, at, 0, 0); }
void mouse_down(POINT at) {
  mouse_move(at);
  platform::route_mouse(WM_LBUTTONDOWN, at, 0, 0);
}
void mouse_up(POINT at) { platform::route_mouse(WM_LBUTTONUP, at, 0, 0); }
void key(int vk, bool down, std::u16string_view text = {}) {
  platform::route_key(vk, down, int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)), false, text);
}

// Headless the clock moves on at once; on a real back-end the thread waits
// at most that long for a message (the turns dispatch what arrived).
void pass_time(player& p, long ms) {
  if (p.driver) p.driver->advance(ms);
  else MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(ms), QS_ALLINPUT);
}

// What a top-level window shows: the driver's last presented picture
// headless, else the pixels its surface last put on the screen.
struct picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
picture picture_of(player& p, HWND hwnd) {
  picture out;
  if (p.driver) {
    auto shown = p.driver->presented(hwnd);
    out.width = shown.width;
    out.height = shown.height;
    out.pixels = std::move(shown.pixels);
  } else if (auto native = platform::find_window(hwnd)) {
    out.width = native->surface_width;
    out.height = native->surface_height;
    out.pixels.assign(native->surface.begin(), native->surface.end());
  }
  if (out.pixels.size() < size_t(std::max(out.width, 0)) * size_t(std::max(out.height, 0))) out.width = out.height = 0;
  return out;
}

// The newest shown engine window.
tool::handle<html::view> newest_window() {
  tool::cs_guard g(html::views_lock());
  html::view_table_type& table = html::view_table();
  for (int32_t i = table.size() - 1; i >= 0; --i)
    if (html::view* v = table.value_at(i).ptr())
      if (v->hwnd && IsWindow(HWND(v->hwnd)) && IsWindowVisible(HWND(v->hwnd))) return tool::handle<html::view>(v);
  return {};
}

std::string caption_of(html::view* v) {
  auto* x = dynamic_cast<vjs::xview*>(v);
  return x ? std::string(tool::to_utf8(x->get_caption().chars()).c_str()) : std::string("?");
}

// The element with the id in the newest shown window that has one; `in`
// becomes that window.
html::element* element_by_id(const tool::ustring& id, html::view*& in) {
  tool::array<tool::handle<html::view>> shown;
  {
    tool::cs_guard g(html::views_lock());
    html::view_table_type& table = html::view_table();
    for (int32_t i = table.size() - 1; i >= 0; --i)
      if (html::view* v = table.value_at(i).ptr())
        if (v->hwnd && IsWindow(HWND(v->hwnd)) && IsWindowVisible(HWND(v->hwnd))) shown.push(tool::handle<html::view>(v));
  }
  for (const auto& v : shown)
    if (html::element* el = v->root ? v->root->get_element_by_id(id.chars()) : nullptr) {
      in = v.ptr();
      return el;
    }
  return nullptr;
}

// A position "X Y" in the client area of `v`, or "#ID" in the window that
// shows that element, on the screen.
bool read_point(std::istringstream& in, html::view* v, POINT& out) {
  std::string first;
  if (!(in >> first)) return false;
  gool::point at;
  if (first[0] == '#') {
    // "#ID:X" is X pixels in from the element's left edge.
    const size_t colon = first.find(':');
    const std::string name = first.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    const tool::ustring id = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
    html::element* el = element_by_id(id, v);
    if (!el) return false;
    const gool::rect box = el->border_box(v, html::element::space_view);
    at = gool::point(box.left + box.width() / 2, box.top + box.height() / 2);
    if (colon != std::string::npos) at.x = box.left + std::atoi(first.c_str() + colon + 1);
  } else {
    int y = 0;
    if (!(in >> y)) return false;
    at = gool::point(std::atoi(first.c_str()), y);
  }
  const gool::point origin = v->screen_origin();
  out = POINT{origin.x + at.x, origin.y + at.y};
  return true;
}

// The window `hwnd` (its menu bar too) as the screen shows it: its own
// picture with the process's shown top-level windows above it (popups:
// tooltips, menus, lists) laid over, bottom to top, premultiplied "over".
bool save_screen_shot(player& p, HWND hwnd, const std::string& path) {
  const picture base = picture_of(p, hwnd);
  if (base.width <= 0 || base.height <= 0) return false;
  std::vector<uint32_t> pixels = base.pixels;
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  const POINT origin{frame.left, frame.top};
  std::vector<HWND> above;
  for (HWND h = GetWindow(hwnd, GW_HWNDFIRST); h && h != hwnd; h = GetWindow(h, GW_HWNDNEXT))
    if (IsWindowVisible(h)) above.push_back(h);
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    const picture frame = picture_of(p, *it);
    if (frame.width <= 0 || frame.height <= 0) continue;
    RECT above_frame{};
    GetWindowRect(*it, &above_frame);
    const POINT at{above_frame.left, above_frame.top};
    for (int y = 0; y < frame.height; ++y) {
      const int ty = at.y - origin.y + y;
      if (ty < 0 || ty >= base.height) continue;
      for (int x = 0; x < frame.width; ++x) {
        const int tx = at.x - origin.x + x;
        if (tx < 0 || tx >= base.width) continue;
        const uint32_t src = frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)];
        uint32_t& dst = pixels[size_t(ty) * size_t(base.width) + size_t(tx)];
        const uint32_t keep = 255 - (src >> 24);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t channel = ((src >> shift) & 0xFF) + (((dst >> shift) & 0xFF) * keep + 127) / 255;
          out |= std::min<uint32_t>(channel, 255) << shift;
        }
        dst = out;
      }
    }
  }
  return platform::testing::save_pixels_png(base.width, base.height, pixels.data(), path);
}

// Takes the next message of the windows (never the player's own).
bool take_windows_message(MSG& msg) {
  return PeekMessageW(&msg, nullptr, 0, step_message - 1, PM_REMOVE) ||
         PeekMessageW(&msg, nullptr, step_message + 1, 0xFFFFFFFFu, PM_REMOVE);
}

// Dispatches the windows' queued messages: key state is read when a key
// message is handled, so a held modifier must be seen before its release
// is routed.
void dispatch_queued() {
  MSG msg;
  while (take_windows_message(msg)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool play_line(player& p, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  tool::handle<html::view> v = newest_window();
  std::printf("step %s (%s)\n", line.c_str(), v ? caption_of(v.ptr()).c_str() : "no window");
  std::fflush(stdout);
  if (verb == "wait") {
    long ms = 0;
    if (!(in >> ms) || ms < 0) return false;
    if (p.driver) p.driver->advance(ms);
    else p.resume_at = GetTickCount() + DWORD(ms);
    return true;
  }
  if (verb == "char") {
    std::string text;
    if (!(in >> text)) return false;
    const tool::ustring wide = tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
    const std::u16string_view typed(wide.c_str(), size_t(wide.length()));
    if (p.driver) {
      p.driver->type(typed);
    } else {
      // Each character without a key (VK_PACKET).
      for (size_t i = 0; i < typed.size(); ++i) {
        const size_t units = typed[i] >= 0xD800 && typed[i] < 0xDC00 && i + 1 < typed.size() ? 2 : 1;
        key(0xE7, true, typed.substr(i, units));
        key(0xE7, false);
        i += units - 1;
      }
    }
    return true;
  }
  if (verb == "key") {
    std::string code;
    if (!(in >> code)) return false;
    const int vk = mswin::virtual_key_of(int32_t(std::strtol(code.c_str(), nullptr, 0)));
    if (!vk) return false;
    key(vk, true);
    key(vk, false);
    return true;
  }
  if (verb == "copy" || verb == "paste" || verb == "selectall") {
    // The editing shortcuts, Ctrl held around the letter.
    const int letter = verb == "copy" ? 'C' : verb == "paste" ? 'V' : 'A';
    key(VK_CONTROL, true);
    key(letter, true);
    dispatch_queued();
    key(letter, false);
    key(VK_CONTROL, false);
    return true;
  }
  if (!v) return false;
  if (verb == "screenshot") {
    std::string path;
    return in >> path && save_screen_shot(p, HWND(v->hwnd), path);
  }
  POINT at{};
  if (!read_point(in, v.ptr(), at)) return false;
  if (verb == "drag") {
    // From the first point to the second with the left button held.
    POINT to{};
    if (!read_point(in, v.ptr(), to)) return false;
    mouse_move(at);
    mouse_down(at);
    // The press is handled first: the capture it takes keeps the moves
    // with its window (input is routed as it comes).
    dispatch_queued();
    mouse_move(POINT{(at.x + to.x) / 2, (at.y + to.y) / 2});
    mouse_move(to);
    mouse_up(to);
    return true;
  }
  if (verb == "move") mouse_move(at);
  else if (verb == "down") mouse_down(at);
  else if (verb == "up") mouse_up(at);
  else if (verb == "click") {
    mouse_down(at);
    mouse_up(at);
  } else return false;
  return true;
}

void print_open_windows() {
  int open = 0;
  {
    tool::cs_guard g(html::views_lock());
    for (int32_t i = 0; i < html::view_table().size(); ++i)
      if (html::view* v = html::view_table().value_at(i).ptr()) open += v->hwnd && IsWindow(HWND(v->hwnd)) ? 1 : 0;
  }
  std::printf("windows left open: %d\n", open);
}

// Closes what is still open, newest first, so that every nested loop ends.
void close_all() {
  for (tool::handle<html::view> v = newest_window(); v; v = newest_window()) DestroyWindow(HWND(v->hwnd));
}

// Dispatches a window's message for the player, counting the loops that
// may run inside it.
void dispatch_nested(player& p, const MSG& msg) {
  ++p.nesting;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  --p.nesting;
}

// One turn: another message waiting is dispatched first (it may open a
// nested loop, which then receives the next turn); an idle queue moves the
// clock on, and after a few idle turns the next line is played. Inside a
// nested loop pending input is that loop's to read (a drag's loop reads
// the pointer itself): the turn waits for a timer, which the queue hands
// out after input, instead of a posted message, which comes before it.
void take_turn(player& p) {
  if (p.done) return;
  if (p.nesting > 0 && HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON)) != 0) {
    SetTimer(p.window, step_timer, USER_TIMER_MINIMUM, nullptr);
    if (p.driver) p.driver->advance(USER_TIMER_MINIMUM);
    return;
  }
  PostMessageW(p.window, step_message, 0, 0);
  MSG msg;
  if (take_windows_message(msg)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      p.done = true;
      return;
    }
    if (msg.hwnd == p.window && msg.message == WM_TIMER) {
      KillTimer(p.window, step_timer);  // this turn has posted the next step
      return;
    }
    dispatch_nested(p, msg);
    return;
  }
  const bool waiting = !p.driver && int32_t(GetTickCount() - p.resume_at) < 0;
  if (p.idle_turns < idle_turns_per_step || waiting) {
    ++p.idle_turns;
    pass_time(p, 16);
    return;
  }
  p.idle_turns = 0;
  if (p.next == p.lines.size()) {
    p.done = p.counted = true;
    print_open_windows();
    close_all();
    return;
  }
  const std::string line = p.lines[p.next++];
  if (!play_line(p, line)) {
    std::printf("  not understood\n");
    ++p.not_understood;
  }
}

LRESULT player_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == step_message && playing) {
    take_turn(*playing);
    return 0;
  }
  if (message == WM_TIMER && wparam == step_timer) {
    KillTimer(hwnd, step_timer);
    if (playing) take_turn(*playing);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void print_console(void*, int, int, const char16_t* text, int32_t length) {
  const tool::string utf8 = tool::to_utf8(tool::wchars(text, length));
  std::string line(utf8.c_str(), size_t(utf8.length()));
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::printf("  console: ");
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int play_window_steps(platform::testing::test_driver* driver, const std::string& script) {
  player p;
  p.driver = driver;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t end = line.find_last_not_of(" \t\r");
    p.lines.push_back(line.substr(start, end - start + 1));
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &player_procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = u"VorlixStepPlayer";
  (void)RegisterClassExW(&wc);
  p.window = CreateWindowExW(0, u"VorlixStepPlayer", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!p.window) {
    std::printf("steps: no player window\n");
    return int(p.lines.size());
  }
  html::set_process_debug_handler(tool::debug_output_handler{&print_console, nullptr});
  playing = &p;
  PostMessageW(p.window, step_message, 0, 0);
  MSG msg;
  while (!p.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == p.window) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      dispatch_nested(p, msg);
    }
  }
  playing = nullptr;
  // The page may have closed its window itself.
  if (!p.counted) print_open_windows();
  close_all();
  if (driver) {
    driver->pump();
  } else {
    for (MSG left; PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE);) {
      TranslateMessage(&left);
      DispatchMessageW(&left);
    }
  }
  DestroyWindow(p.window);
  html::set_process_debug_handler(tool::debug_output_handler{&tool::debugger_output, nullptr});
  return p.not_understood;
}

}  // namespace vorlix_dev
