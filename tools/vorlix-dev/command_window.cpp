// vorlix-dev window: a page in an engine window of the platform layer. The
// window logs each view call it makes; with --auto (always headless) it
// drives itself through dragging, frame kinds, window states and Alt+F4,
// a screenshot per step.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "d2d/window.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "mswin/application.h"
#include "mswin/key_table.h"
#include "mswin/window.h"
#include "platform/ole32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/d2d_text.h"
#include "tools/vorlix-dev/window_steps.h"

namespace {

// The window of the demonstration: logs the view calls, answers the hit
// test of the "window-caption" element and ends the loop when it closes;
// the 2-D back-end's window paints it.
class demo_window final : public d2d::window {
 public:
  static tool::handle<demo_window> make(mswin::window_params& p) {
    return tool::handle<demo_window>(new demo_window(p));
  }

  // Off while steps play: their log is the scripts' output.
  bool log_calls = true;

  bool on_mouse(uint32_t event, uint32_t buttons, uint32_t flags, gool::point p, int32_t extra) override {
    if (log_calls && event != html::MOUSE_TICK && event != html::MOUSE_IDLE)
      std::printf("view on_mouse event=%u buttons=%#x flags=%#x at %d,%d\n", event, buttons, flags, p.x, p.y);
    return d2d::window::on_mouse(event, buttons, flags, p, extra);
  }
  bool on_key_input(uint32_t event, uint32_t code, uint32_t flags, int32_t vk) override {
    if (!log_calls) return d2d::window::on_key_input(event, code, flags, vk);
    std::printf("view on_key event=%u code=%u flags=%#x vk=%d\n", event, code, flags, vk);
    return false;
  }
  void on_size(int32_t w, int32_t h) override {
    if (log_calls) std::printf("view on_size %dx%d\n", w, h);
    d2d::window::on_size(w, h);
  }
  bool on_activate(bool active) override {
    if (log_calls) std::printf("view on_activate %d\n", active ? 1 : 0);
    return d2d::window::on_activate(active);
  }
  void on_state_changed() override {
    if (log_calls) std::printf("view on_state_changed state=%d\n", get_window_state());
    d2d::window::on_state_changed();
  }
  bool on_view_event(uint32_t group, html::event& evt) override {
    // Stands in for the frame widget: the caption element moves the window.
    if (group == html::EVENT_GROUP_MOUSE && evt.cmd() == html::MOUSE_HIT_TEST) {
      for (html::element* el = evt.get_target(); el; el = el->parent_element())
        if (el->attributes.get(html::attribute_id("role")).chars() == tool::wchars(u"window-caption")) {
          evt.data = tool::value::from_int(int32_t(HTCAPTION));
          return true;
        }
    }
    return d2d::window::on_view_event(group, evt);
  }
  void shutdown() override {
    if (log_calls) std::printf("view shutdown\n");
    d2d::window::shutdown();
    PostQuitMessage(0);
  }

 private:
  explicit demo_window(mswin::window_params& p) : d2d::window(p) {}
};

struct demo {
  std::unique_ptr<platform::testing::test_driver> driver;
  tool::handle<demo_window> w;
  HWND hwnd = nullptr;
  std::string screenshot;
  int step = 0;
  int failures = 0;

  // Runs the queue until it is empty (headless: with the clock moved on so
  // the update timer falls due).
  void settle() {
    for (int round = 0; round < 6; ++round) {
      if (driver) {
        driver->advance(16);
        driver->pump();
      } else {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) return;
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      }
    }
    if (IsWindow(hwnd)) UpdateWindow(hwnd);
  }

  void shot(const char* name) {
    ++step;
    RECT r{};
    GetWindowRect(hwnd, &r);
    std::printf("step %d %s: state %d frame %d window %d,%d %dx%d\n", step, name, w->get_window_state(),
                w->get_window_frame(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (screenshot.empty() || !IsWindow(hwnd)) return;
    std::string path = screenshot;
    const size_t dot = path.rfind(".png");
    if (dot != std::string::npos) path = path.substr(0, dot);
    path += "-" + std::to_string(step) + "-" + name + ".png";
    bool saved = false;
    if (driver) {
      saved = driver->save_png(hwnd, path);
    } else if (auto native = platform::find_window(hwnd)) {
      saved = platform::testing::save_pixels_png(native->surface_width, native->surface_height,
                                                 native->surface.data(), path);
    }
    if (!saved) {
      // A minimised window presents nothing: no picture, not a failure.
      std::printf("  no screenshot\n");
      return;
    }
    std::printf("  screenshot %s\n", path.c_str());
  }
};

void press(int vk) {
  const int scan = int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC));
  platform::route_key(vk, true, scan, false, {});
  platform::route_key(vk, false, scan, false, {});
}

}  // namespace

VORLIX_DEV_COMMAND(window, "window PAGE.htm [--auto] [--screenshot F.png] [--steps FILE] [--size WxH]: a page in an engine window, logging its view calls (or playing input steps)") {
  bool automatic = false;
  demo d;
  const char* page = nullptr;
  const char* steps = nullptr;
  // The client area's size (the page's view); the frame comes around it.
  int width = 560, height = 380;
  bool client_size = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--auto")) automatic = true;
    else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) steps = argv[++i];
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      char tail = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1 ||
          width > 16384 || height > 16384)
        page = nullptr, i = argc;
      client_size = true;
    }
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) d.screenshot = argv[++i];
    else if (!page && argv[i][0] != '-') page = argv[i];
    else page = nullptr, i = argc;
  }
  if (!page) {
    std::fprintf(stderr, "usage: vorlix-dev window PAGE.htm [--auto] [--screenshot F.png] [--steps FILE] [--size WxH]\n");
    return 2;
  }
  std::vector<uint8_t> step_text;
  if (steps && !vorlix_dev::read_file(steps, step_text)) {
    std::fprintf(stderr, "window: cannot read %s\n", steps);
    return 1;
  }
  // Headless, input and the clock go through the test driver; on a real
  // back-end steps play with the real clock.
  if (platform::backend().name() == "null") {
    d.driver = std::make_unique<platform::testing::test_driver>();
    automatic = true;
  }
  std::printf("back-end: %s\n", std::string(platform::backend().name()).c_str());
  // OLE on the thread: the windows register as drop targets.
  (void)OleInitialize(nullptr);
  // The application of the 2-D back-end: fonts, bitmaps and the loop.
  d2d::application::install();
  d2d::application* graphics_app = dynamic_cast<d2d::application*>(mswin::app());
  if (!graphics_app) {
    std::fprintf(stderr, "window: no graphics back-end\n");
    return 1;
  }
  mswin::window_params params(mswin::window_params::FRAME_WINDOW);
  params.url = tool::string(vorlix_dev::file_url(page).c_str());
  params.caption = tool::ustring(u"Vorlix window");
  params.x = 100;
  params.y = 100;
  params.width = width;
  params.height = height;
  params.client = client_size ? 1 : 0;
  d.w = demo_window::make(params);
  d.w->log_calls = steps == nullptr;
  if (!d.w->create_native(params)) {
    std::fprintf(stderr, "window: no native window\n");
    return 1;
  }
  d.hwnd = d.w->handle();
  d.w->setup(params);
  if (!d.w->root) std::printf("page not loaded: %s\n", page);
  d.w->show_normal();
  if (steps) {
    SetForegroundWindow(d.hwnd);
    const std::string script(step_text.begin(), step_text.end());
    const int not_understood = vorlix_dev::play_window_steps(d.driver.get(), script);
    d.w = nullptr;
    return not_understood ? 1 : 0;
  }
  if (!automatic) return graphics_app->run_loop();
  SetForegroundWindow(d.hwnd);
  d.settle();
  d.shot("shown");
  if (!d.w->root) return 1;
  auto set_frame = [&](const char* frame) {
    (void)d.w->root->set_attribute(html::attribute_id("window-frame"), tool::ustring(frame).chars(), d.w.ptr());
    d.w->update_caption_and_icon(d.w->root.ptr());
    d.settle();
    d.shot(frame);
  };
  // A custom frame lets the document answer for its caption: drag by it.
  set_frame("solid");
  if (html::element* caption = d.w->root->get_element_by_id(tool::wchars(u"caption"))) {
    const gool::rect box = caption->border_box(d.w.ptr(), html::element::space_view);
    const gool::point origin = d.w->screen_origin();
    POINT from{origin.x + box.left + 40, origin.y + box.top + 10};
    POINT to{from.x + 120, from.y + 60};
    platform::route_mouse(WM_MOUSEMOVE, from, 0, 0);
    platform::route_mouse(WM_LBUTTONDOWN, from, 0, 0);
    d.settle();
    platform::route_mouse(WM_MOUSEMOVE, to, MK_LBUTTON, 0);
    d.settle();
    platform::route_mouse(WM_LBUTTONUP, to, 0, 0);
    d.settle();
  }
  d.shot("dragged");
  set_frame("transparent");
  set_frame("default");
  d.w->set_window_state(mswin::STATE_MINIMIZED);
  d.settle();
  d.shot("minimized");
  d.w->set_window_state(mswin::STATE_MAXIMIZED);
  d.settle();
  d.shot("maximized");
  d.w->set_window_state(mswin::STATE_FULL_SCREEN);
  d.settle();
  d.shot("full-screen");
  d.w->set_window_state(mswin::STATE_SHOWN);
  d.settle();
  d.shot("restored");
  // Alt+F4 closes the window and ends the loop.
  platform::route_key(VK_MENU, true, 0x38, false, {});
  press(VK_F4);
  platform::route_key(VK_MENU, false, 0x38, false, {});
  d.settle();
  const bool closed = !IsWindow(d.hwnd);
  std::printf("closed: %s\n", closed ? "yes" : "no");
  d.w = nullptr;
  return closed ? 0 : 1;
}
