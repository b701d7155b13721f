// quent-installer-demo: the installer pointed at a server of the user's
// choosing, for demonstrations and tests. The settings come from the
// environment, since the elevated relaunch passes no arguments:
//   QUENT_DEMO_ENDPOINT  https://host:port serving /vensol/versions.json and
//                        /vensol/windows/... (replaces the built-in endpoints)
//   QUENT_DEMO_CA        a PEM file of authorities trusted besides the system's
//   QUENT_DEMO_RUNAS     "grant": "runas" starts the copy marked elevated;
//                        otherwise it is refused (as a user would)
//   QUENT_DEMO_SHOTS     a folder: one PNG of the window per screen as the
//                        user sees it (looked for after every frame): the
//                        intro while its dots are in view, then each status
//                        once it has settled; and one of each dialog (its
//                        text on standard error too). Each is named on
//                        standard error with when it was found, how long it
//                        took and the resident size, and the status's
//                        caption; the first frame's time and resident size
//                        too
//   QUENT_DEMO_FIRST_FRAME  a PNG file: the window as its first frame painted
//                        it (the backdrop and window buttons, before the
//                        intro's artwork appears)
//   QUENT_DEMO_KEYS      the keys that answer the dialogs in turn, "enter"
//                        (the default button) or "escape" (the cancel
//                        button), separated by commas; without a display
//                        every dialog beyond the list gets "enter"
//   QUENT_DEMO_CLOSE_AT  a screen's name ("installing"): when that screen
//                        shows, the window's close button is clicked once
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/vorlix_host.h"
#include "app/installer.h"
#include "html/dom/request.h"
#include "platform/kernel32.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "platform/utf.h"
#include "tool/engine_options.h"

namespace {

const vorlix_engine_api& engine() { return *vorlix::api(); }

// An https origin of plain URL characters: it is written into a script.
bool is_plain_https_origin(const std::string& url) {
  if (url.rfind("https://", 0) != 0 || url.size() <= 8) return false;
  for (char c : url.substr(8))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' || c == '[' ||
          c == ']'))
      return false;
  return true;
}

// Records a PNG of the window for each screen as the user sees it, and
// answers dialogs by key.
struct screen_recorder {
  vorlix_window window = nullptr;
  std::string folder;
  std::string first_frame;      // the file for the first frame's picture
  std::u16string last_status;   // the status text seen last
  double status_since_ms = 0;   // when it was first seen
  std::u16string saved_status;  // the status whose picture was saved last
  bool intro_done = false;      // the intro's picture saved, or its moment gone
  int count = 0;
  std::vector<int> keys;  // virtual keys that answer the dialogs in turn
  size_t next_key = 0;
  bool answer_all = false;  // without a display: Enter beyond the list
  HWND answered = nullptr;
  std::string close_at;  // the screen whose arrival clicks the close button
};
screen_recorder recorder;

int32_t first_match(vorlix_element element, void* param) {
  *static_cast<vorlix_element*>(param) = element;
  return 1;
}

void take_text(const vorlix_wchar* text, uint32_t length, void* param) {
  static_cast<std::u16string*>(param)->assign(text, length);
}

// The first element under `root` that `selector` matches; null for none.
vorlix_element select_one(vorlix_element root, const char16_t* selector) {
  vorlix_element found = nullptr;
  (void)engine().element_select(root, selector, first_match, &found);
  return found;
}

std::u16string text_of(vorlix_element element) {
  std::u16string text;
  if (element) (void)engine().element_get_text(element, take_text, &text);
  return text;
}

// The frame a Lottie element of the page shows; -1 when there is none.
int lottie_frame(vorlix_element root, const char* id) {
  const std::u16string script = u"document.$(\"#" + platform::from_utf8(id) + u"\")?.xcall(\"frame\")";
  vorlix_value result{};
  (void)engine().value_init(&result);
  int32_t frame = -1;
  if (engine().element_eval(root, script.c_str(), uint32_t(script.size()), &result) != VORLIX_OK ||
      engine().value_int_data(&result, &frame) != VORLIX_OK)
    frame = -1;
  (void)engine().value_clear(&result);
  return frame;
}

// The intro's frame whose picture is saved: its three dots side by side on
// the backdrop, closing in on the middle.
constexpr int intro_frame = 18;
// The confetti's frame from which the completion's picture is taken: its
// pieces spread over the window.
constexpr int confetti_frame = 12;

// The monotonic clock in milliseconds.
double monotonic_ms() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How long an open-ended bar slides before its picture, so that the
// picture shows it on its way (its slide restarts with each wait).
constexpr double slide_ms = 400;

// True when the page shows `status` as it will stay: the content has faded
// in (its transition over); the bar is open-ended exactly when the caption
// is empty (a bar leaving that state stops sliding as its style changes),
// and then has slid for a while; a download is well under way (a fifth to
// four fifths done); the confetti is flying.
bool has_settled(vorlix_element root, const std::u16string& status) {
  vorlix_element content = select_one(root, u"#install-content-container");
  if (!content || select_one(root, u"#install-content-container:animating")) return false;
  std::u16string opacity;
  (void)engine().element_get_style_attribute(content, "opacity", take_text, &opacity);
  if (std::atof(platform::to_utf8(opacity).c_str()) < 1) return false;
  const bool busy = select_one(root, u"#install-progress:busy") != nullptr;
  const std::string caption = platform::to_utf8(text_of(select_one(root, u"#install-caption")));
  if (busy != caption.empty()) return false;
  if (busy && monotonic_ms() - recorder.status_since_ms < slide_ms) return false;
  if (status == u"Downloading..") {
    const double percent = std::atof(caption.c_str());
    return percent >= 20 && percent <= 80;
  }
  if (status == u"Complete!") return lottie_frame(root, "lottie-confetti") >= confetti_frame;
  return true;
}

int32_t write_png(void* param, const uint8_t* data, uint32_t length) {
  FILE* f = std::fopen(static_cast<const std::string*>(param)->c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, length, f) == length;
  return std::fclose(f) == 0 && written ? 1 : 0;
}

// The process's resident size in kB (VmRSS), 0 when unknown.
long resident_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[128];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// A screen's name as its file names it: letters and digits, lower case.
std::string slug_of(const std::u16string& name) {
  std::string slug;
  for (char c : platform::to_utf8(name))
    if (std::isalnum(static_cast<unsigned char>(c))) slug += char(std::tolower(static_cast<unsigned char>(c)));
  return slug;
}

// Saves the root element of `window` as the PNG file `path`, unless
// `unchanged` (when given) answers false once it is drawn: drawing runs the
// page's pending updates first, and a picture must show the state it is
// named for. Answers whether the picture was written.
bool save_picture(vorlix_window window, std::string path, const std::function<bool()>& unchanged = nullptr) {
  vorlix_element root = nullptr;
  if (engine().window_root_element(window, &root) != VORLIX_OK || !root) return false;
  // The moment the screen was found, the resident size then and the time
  // its picture took, so that a benchmark can tell the recorder's own cost
  // (the picture's memory included) from the installer's.
  const double found_ms = monotonic_ms();
  const long resident = resident_kb();
  vorlix_image image = nullptr;
  const vorlix_graphics_api* gx = engine().graphics_api();
  if (gx->image_from_element(&image, root) != 0 || !image) return false;
  const bool saved = (!unchanged || unchanged()) && gx->image_save(image, write_png, &path, 1, 100) == 0;
  if (saved)
    std::fprintf(stderr, "screen: %s (found at %.3f ms, saved in %.3f ms, resident %ld kB)\n", path.c_str(),
                 found_ms, monotonic_ms() - found_ms, resident);
  (void)gx->image_release(image);
  return saved;
}

// Saves the root element of `window` as NN-NAME.png in the screens folder
// (see `save_picture`).
bool save_screen(vorlix_window window, const std::u16string& name, const std::function<bool()>& unchanged = nullptr) {
  if (recorder.folder.empty()) return false;
  char number[16];
  std::snprintf(number, sizeof number, "%02d", recorder.count + 1);
  if (!save_picture(window, recorder.folder + "/" + number + "-" + slug_of(name) + ".png", unchanged)) return false;
  ++recorder.count;
  return true;
}

// A dialog in front of the installer's window gets the next key.
bool answer_dialog() {
  HWND active = GetActiveWindow();
  if (!active || active == reinterpret_cast<HWND>(recorder.window) || active == recorder.answered) return false;
  int key = 0;
  if (recorder.next_key < recorder.keys.size()) key = recorder.keys[recorder.next_key++];
  else if (recorder.answer_all) key = VK_RETURN;
  if (!key) return false;
  recorder.answered = active;
  vorlix_element root = nullptr;
  if (engine().window_root_element(reinterpret_cast<vorlix_window>(active), &root) == VORLIX_OK && root) {
    // On one line: the dialog's paragraphs are separated by line breaks.
    std::string text = platform::to_utf8(text_of(select_one(root, u"body")));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::fprintf(stderr, "dialog text: %s\n", text.c_str());
  }
  save_screen(reinterpret_cast<vorlix_window>(active), u"dialog");
  std::fprintf(stderr, "dialog answered with %s\n", key == VK_RETURN ? "Enter" : "Escape");
  (void)PostMessageW(active, WM_KEYDOWN, WPARAM(key), 0);
  (void)PostMessageW(active, WM_KEYUP, WPARAM(key), LPARAM(0xC0000000));
  return true;
}

// Presses and releases the left button over the middle of the window's close
// button, as a user would.
void click_close_button(vorlix_element root) {
  vorlix_element button = nullptr;
  vorlix_rect box{};
  (void)engine().element_select(root, u"#close-button", first_match, &button);
  if (!button || engine().element_location(button, &box, 0x24) != VORLIX_OK) return;
  const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  HWND window = reinterpret_cast<HWND>(recorder.window);
  (void)PostMessageW(window, WM_MOUSEMOVE, 0, at);
  (void)PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  (void)PostMessageW(window, WM_LBUTTONUP, 0, at);
  std::fprintf(stderr, "close button clicked\n");
}

void watch_window(HWND, UINT, UINT_PTR, DWORD);

// The window's own procedure, wrapped to tell when its first frame was
// painted (on the monotonic clock) and to look for a new screen right after
// each frame, so that one shown for less than the polling interval is still
// recorded.
WNDPROC window_proc = nullptr;
LRESULT after_frames(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = CallWindowProcW(window_proc, hwnd, message, wparam, lparam);
  if (message != WM_PAINT) return result;
  static bool painted = false;
  if (!painted) {
    painted = true;
    std::fprintf(stderr, "first frame: painted at %.3f ms, resident %ld kB\n", monotonic_ms(), resident_kb());
    if (!recorder.first_frame.empty()) save_picture(recorder.window, recorder.first_frame);
  }
  watch_window(nullptr, 0, 0, 0);
  return result;
}

// Saves the intro once its dots are in view, and each status once it has
// settled; a status that changes before it settles has no picture. The
// close button is clicked on a status's arrival, settled or not.
void watch_window(HWND, UINT, UINT_PTR, DWORD) {
  if (answer_dialog()) return;
  vorlix_element root = nullptr;
  if (engine().window_root_element(recorder.window, &root) != VORLIX_OK || !root) return;
  if (!recorder.intro_done) {
    const int frame = lottie_frame(root, "lottie-intro");
    if (frame >= intro_frame || select_one(root, u"#install-content-container:animating")) {
      recorder.intro_done = true;
      // Late (the intro already over): no picture rather than a wrong one.
      if (select_one(root, u"#lottie-intro:animating")) save_screen(recorder.window, u"intro");
    }
  }
  const std::u16string text = text_of(select_one(root, u"h2"));
  if (text.empty()) return;
  if (text != recorder.last_status) {
    recorder.last_status = text;
    recorder.status_since_ms = monotonic_ms();
    if (!recorder.close_at.empty() && slug_of(text) == recorder.close_at) {
      recorder.close_at.clear();
      click_close_button(root);
    }
  }
  if (text != recorder.saved_status && has_settled(root, text)) {
    // Drawing runs the page's pending updates first: the caption is read
    // as drawn, and a status that moved on or unsettled meanwhile is tried
    // again after the next frame.
    std::u16string caption;
    const auto unchanged = [&] {
      caption = text_of(select_one(root, u"#install-caption"));
      return text_of(select_one(root, u"h2")) == text && has_settled(root, text);
    };
    if (!save_screen(recorder.window, text, unchanged)) return;
    recorder.saved_status = text;
    std::fprintf(stderr, "caption: %s\n", platform::to_utf8(caption).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  quent::map_large_blocks();
  platform::set_command_line(argc, argv);
  if (const char* endpoint = std::getenv("QUENT_DEMO_ENDPOINT"); endpoint && *endpoint) {
    const std::string origin = endpoint;
    if (!is_plain_https_origin(origin)) {
      std::fprintf(stderr, "QUENT_DEMO_ENDPOINT must be an https origin (https://host:port): %s\n", endpoint);
      return 2;
    }
    static const std::string script = "globalThis.quentEndpoints = {versionsUrl: \"" + origin +
                                      "/vensol/versions.json\", downloadBase: \"" + origin + "\"};";
    (void)engine().set_option(nullptr, vorlix::OPTION_INIT_SCRIPT, reinterpret_cast<uintptr_t>(script.c_str()));
  }
  if (const char* ca = std::getenv("QUENT_DEMO_CA"); ca && *ca) html::set_extra_ca_file(tool::chars::from_cstr(ca));
  if (const char* runas = std::getenv("QUENT_DEMO_RUNAS"); runas && std::string(runas) == "grant")
    platform::set_runas_policy(platform::runas_policy::grant);
  if (const char* shots = std::getenv("QUENT_DEMO_SHOTS"); shots && *shots) recorder.folder = shots;
  if (const char* first = std::getenv("QUENT_DEMO_FIRST_FRAME"); first && *first) recorder.first_frame = first;
  if (const char* keys = std::getenv("QUENT_DEMO_KEYS"); keys && *keys) {
    std::string list = keys;
    for (size_t at = 0; at <= list.size();) {
      const size_t comma = std::min(list.find(',', at), list.size());
      const std::string key = list.substr(at, comma - at);
      if (key == "enter") recorder.keys.push_back(VK_RETURN);
      else if (key == "escape") recorder.keys.push_back(VK_ESCAPE);
      else {
        std::fprintf(stderr, "QUENT_DEMO_KEYS: \"%s\" is neither enter nor escape\n", key.c_str());
        return 2;
      }
      at = comma + 1;
    }
  }
  if (const char* close_at = std::getenv("QUENT_DEMO_CLOSE_AT"); close_at) recorder.close_at = close_at;
  const char* display = std::getenv("DISPLAY");
  recorder.answer_all = !display || !*display;
  if (!recorder.folder.empty() || !recorder.first_frame.empty() || !recorder.keys.empty() || recorder.answer_all ||
      !recorder.close_at.empty())
    quent::set_window_observer([](vorlix_window w) {
      recorder.window = w;
      HWND hwnd = reinterpret_cast<HWND>(w);
      window_proc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(after_frames)));
      (void)SetTimer(nullptr, 0, 10, watch_window);
    });
  return quent::wWinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr, GetCommandLineW(), 1);
}
