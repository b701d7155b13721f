#include "tools/vorlix-dev/window_steps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/host_services.h"
#include "html/view/key_names.h"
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

// The shown engine windows, newest first.
tool::array<tool::handle<html::view>> shown_windows() {
  tool::array<tool::handle<html::view>> shown;
  tool::cs_guard g(html::views_lock());
  html::view_table_type& table = html::view_table();
  for (int32_t i = table.size() - 1; i >= 0; --i)
    if (html::view* v = table.value_at(i).ptr())
      if (v->hwnd && IsWindow(HWND(v->hwnd)) && IsWindowVisible(HWND(v->hwnd))) shown.push(tool::handle<html::view>(v));
  return shown;
}

// The newest shown engine window.
tool::handle<html::view> newest_window() {
  auto shown = shown_windows();
  return shown.length() ? shown[0] : tool::handle<html::view>();
}

std::string caption_of(html::view* v) {
  auto* x = dynamic_cast<vjs::xview*>(v);
  return x ? std::string(tool::to_utf8(x->get_caption().chars()).c_str()) : std::string("?");
}

// Reads a step line word by word: a plain word ends at a space; a word in
// double quotes may hold spaces and the escapes \" \\ \n \t.
class step_words {
 public:
  explicit step_words(std::string_view line) : text_(line) {}

  bool at_end() {
    skip_spaces();
    return at_ == text_.size();
  }
  // False at the end of the line or on an unclosed quote.
  bool next(std::string& out) {
    skip_spaces();
    if (at_ == text_.size()) return false;
    out.clear();
    if (text_[at_] != '"') {
      const size_t end = std::min(text_.find_first_of(" \t", at_), text_.size());
      out = std::string(text_.substr(at_, end - at_));
      at_ = end;
      return true;
    }
    for (size_t i = at_ + 1; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '"') {
        at_ = i + 1;
        return true;
      }
      if (c == '\\' && i + 1 < text_.size()) {
        c = text_[++i];
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
      }
      out += c;
    }
    return false;
  }
  // The rest of the line: one quoted word unquoted, else as written; false
  // at the end of the line or on an unclosed quote.
  bool rest(std::string& out) {
    skip_spaces();
    if (at_ == text_.size()) return false;
    if (text_[at_] == '"') {
      const size_t saved = at_;
      if (!next(out)) return false;  // an unclosed quote
      if (at_end()) return true;
      at_ = saved;
    }
    out = std::string(text_.substr(at_));
    at_ = text_.size();
    return true;
  }
  size_t place() const { return at_; }
  void go_back(size_t place) { at_ = place; }

 private:
  void skip_spaces() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  std::string_view text_;
  size_t at_ = 0;
};

bool read_int(const std::string& word, long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  out = std::strtol(word.c_str(), &end, 10);
  return *end == 0;
}

// The screen point of a target: the middle of the border box of the first
// element the selector matches in the newest shown window with a match, or
// with a trailing ":N" N pixels in from its left edge at mid-height. A
// match that shows no box is no target. `v` becomes the target's window.
bool target_point(const std::string& target, html::view*& v, gool::point& out) {
  std::string selector = target;
  long offset = -1;
  const size_t colon = target.rfind(':');
  if (colon != std::string::npos && read_int(target.substr(colon + 1), offset) && offset >= 0)
    selector = target.substr(0, colon);
  else
    offset = -1;
  const tool::ustring text = tool::from_utf8(tool::chars(selector.c_str(), int32_t(selector.size())));
  for (const auto& shown : shown_windows()) {
    if (!shown->root) continue;
    html::element* el = html::find_first_element(shown.ptr(), shown->root.ptr(), false, true, text.chars());
    if (!el) continue;
    tool::handle<html::element> hold(el);
    shown->layout_document();
    const gool::rect box = el->border_box(shown.ptr(), html::element::space_view);
    if (!html::is_visible_element(shown.ptr(), el) || box.is_empty()) {
      std::printf("  %s shows no box\n", selector.c_str());
      return false;
    }
    v = shown.ptr();
    out = gool::point(box.left + box.width() / 2, box.top + box.height() / 2);
    if (offset >= 0) out.x = box.left + int32_t(offset);
    return true;
  }
  std::printf("  no element matches %s\n", selector.c_str());
  return false;
}

// A position on the screen: "X Y" in the client area of `v`, or a target
// (see target_point). With `rest` the target is the rest of the line, so
// a selector may hold spaces unquoted.
bool read_point(step_words& in, html::view* v, bool rest, POINT& out) {
  const size_t start = in.place();
  std::string first, second;
  long x = 0, y = 0;
  gool::point at;
  if (in.next(first) && read_int(first, x) && in.next(second) && read_int(second, y)) {
    if (rest && !in.at_end()) return false;
    at = gool::point(int32_t(x), int32_t(y));
  } else {
    in.go_back(start);
    std::string target;
    if (!(rest ? in.rest(target) : in.next(target)) || !target_point(target, v, at)) return false;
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

// The modifier keys a key step may hold, by name.
struct modifier_name {
  std::string_view name;
  int vk;
};
constexpr modifier_name modifier_names[] = {{"ctrl", VK_CONTROL}, {"control", VK_CONTROL}, {"shift", VK_SHIFT},
                                            {"alt", VK_MENU},     {"meta", VK_LWIN},       {"win", VK_LWIN}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A key step: an engine key and the modifier keys held around it.
struct key_chord {
  int32_t code = 0;
  std::vector<int> modifiers;
  bool holds(int vk) const { return std::find(modifiers.begin(), modifiers.end(), vk) != modifiers.end(); }
};

// "MODIFIER+...+KEY", KEY an engine key name (Enter, Tab, ArrowDown, KeyA),
// one letter or digit, or an engine key code (two digits or more).
bool read_key_chord(std::string_view spec, key_chord& out) {
  out = key_chord();
  size_t plus;
  while ((plus = spec.find('+')) != std::string_view::npos && plus + 1 < spec.size()) {
    const std::string_view name = spec.substr(0, plus);
    const auto* found = std::find_if(std::begin(modifier_names), std::end(modifier_names),
                                     [&](const modifier_name& m) { return same_ignoring_case(m.name, name); });
    if (found == std::end(modifier_names)) return false;
    out.modifiers.push_back(found->vk);
    spec.remove_prefix(plus + 1);
  }
  if (spec.size() == 1 && std::isalnum(static_cast<unsigned char>(spec[0]))) {
    out.code = std::toupper(static_cast<unsigned char>(spec[0]));
  } else if (long code = 0; spec.size() > 1 && read_int(std::string(spec), code)) {
    out.code = int32_t(code);
  } else {
    const tool::ustring name = tool::from_utf8(tool::chars(spec.data(), int32_t(spec.size())));
    out.code = html::key_code_by_name(name.c_str(), name.length());
  }
  return out.code > 0 && mswin::virtual_key_of(out.code) != 0;
}

// What the key types on a US keyboard: nothing while Ctrl, Alt or the
// Windows key is held.
std::u16string typed_by(const key_chord& chord) {
  if (chord.holds(VK_CONTROL) || chord.holds(VK_MENU) || chord.holds(VK_LWIN)) return {};
  const bool shift = chord.holds(VK_SHIFT);
  const int32_t code = chord.code;
  if (code >= 'A' && code <= 'Z') return std::u16string(1, char16_t(shift ? code : code + 32));
  if (code >= '0' && code <= '9') return std::u16string(1, shift ? u")!@#$%^&*("[code - '0'] : char16_t(code));
  static constexpr std::string_view plain = " ',-./;=[\\]`", shifted = " \"<_>?:+{|}~";
  if (const size_t at = plain.find(char(code)); code < 128 && at != std::string_view::npos)
    return std::u16string(1, char16_t(shift ? shifted[at] : plain[at]));
  switch (code) {
    case 256: return u"\x1b";  // Escape
    case 257: return u"\r";    // Enter
    case 258: return shift ? u"" : u"\t";
    case 259: return u"\b";    // Backspace
    default: return {};
  }
}

// The modifiers go down first and up last; what is queued is handled
// before the key goes up, so the key's handler sees them held.
void press_chord(const key_chord& chord) {
  for (int vk : chord.modifiers) key(vk, true);
  const int vk = mswin::virtual_key_of(chord.code);
  key(vk, true, typed_by(chord));
  dispatch_queued();
  key(vk, false);
  for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it) key(*it, false);
}

// Types text key by key: letters, digits and Space by their keys, a line
// feed as Enter, a tab as Tab, anything else as a character without a key.
void type_text(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const size_t units = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() ? 2 : 1;
    int vk = 0xE7;  // VK_PACKET
    std::u16string typed(text.substr(i, units));
    if (c >= u'a' && c <= u'z') vk = c - u'a' + 'A';
    else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) vk = c;
    else if (c == u' ') vk = VK_SPACE;
    else if (c == u'\n' || c == u'\r') vk = VK_RETURN, typed = u"\r";
    else if (c == u'\t') vk = VK_TAB;
    // A capital letter is typed with Shift held, as on a keyboard.
    const bool shifted = c >= u'A' && c <= u'Z';
    if (shifted) key(VK_SHIFT, true);
    key(vk, true, typed);
    if (shifted) dispatch_queued();  // the key is handled while Shift is down
    key(vk, false);
    if (shifted) key(VK_SHIFT, false);
    i += units - 1;
  }
}

bool play_line(player& p, const std::string& line) {
  step_words in(line);
  std::string verb;
  (void)in.next(verb);
  tool::handle<html::view> v = newest_window();
  std::printf("step %s (%s)\n", line.c_str(), v ? caption_of(v.ptr()).c_str() : "no window");
  std::fflush(stdout);
  if (verb == "wait") {
    std::string word;
    long ms = 0;
    if (!in.next(word) || !read_int(word, ms) || ms < 0) return false;
    if (p.driver) p.driver->advance(ms);
    else p.resume_at = GetTickCount() + DWORD(ms);
    return true;
  }
  if (verb == "type" || verb == "char") {
    // "char" types one word, "type" the rest of the line (or one quoted text).
    std::string text;
    if (!(verb == "type" ? in.rest(text) : in.next(text))) return false;
    const tool::ustring wide = tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
    type_text(std::u16string_view(wide.c_str(), size_t(wide.length())));
    return true;
  }
  if (verb == "key") {
    std::string spec;
    key_chord chord;
    if (!in.next(spec) || !in.at_end() || !read_key_chord(spec, chord)) return false;
    press_chord(chord);
    return true;
  }
  if (verb == "copy" || verb == "paste" || verb == "selectall") {
    // The editing shortcuts, Ctrl held around the letter.
    key_chord chord;
    chord.code = verb == "copy" ? 'C' : verb == "paste" ? 'V' : 'A';
    chord.modifiers.push_back(VK_CONTROL);
    press_chord(chord);
    return true;
  }
  if (!v) return false;
  if (verb == "screenshot") {
    std::string path;
    return in.next(path) && save_screen_shot(p, HWND(v->hwnd), path);
  }
  if (verb == "wheel") {
    // wheel down|up|left|right N POSITION: N notches of the wheel there.
    std::string way, count_word;
    long count = 0;
    if (!in.next(way) || !in.next(count_word) || !read_int(count_word, count) || count < 1 || count > 100)
      return false;
    const bool horizontal = way == "left" || way == "right";
    if (!horizontal && way != "up" && way != "down") return false;
    POINT at{};
    if (!read_point(in, v.ptr(), true, at)) return false;
    // A positive delta turns the wheel away from the user (up) or right.
    const int delta = way == "up" || way == "right" ? WHEEL_DELTA : -WHEEL_DELTA;
    mouse_move(at);
    for (long i = 0; i < count; ++i)
      platform::route_mouse(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, at, WPARAM(uint16_t(int16_t(delta))) << 16,
                            0);
    return true;
  }
  POINT at{};
  if (verb == "drag") {
    // From the first position to the second with the left button held.
    POINT to{};
    if (!read_point(in, v.ptr(), false, at) || !read_point(in, v.ptr(), true, to)) return false;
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
  if (verb != "move" && verb != "down" && verb != "up" && verb != "click" && verb != "dblclick" &&
      verb != "rclick")
    return false;
  if (!read_point(in, v.ptr(), true, at)) return false;
  if (verb == "move") mouse_move(at);
  else if (verb == "down") mouse_down(at);
  else if (verb == "up") mouse_up(at);
  else if (verb == "rclick") {
    // The secondary button: a context menu's usual request.
    mouse_move(at);
    platform::route_mouse(WM_RBUTTONDOWN, at, 0, 0);
    platform::route_mouse(WM_RBUTTONUP, at, 0, 0);
  } else {
    // Two presses at one place within the double-click time make a double click.
    for (int i = verb == "dblclick" ? 2 : 1; i > 0; --i) {
      mouse_down(at);
      mouse_up(at);
    }
  }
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
