/*
 * Turns a page into a bitmap by showing it in a real window, pumping messages until it has had
 * time to load and paint, and copying the pixels back. The two sources of pixels, a test driver's
 * presented picture and the platform's screen, go through one conversion, so both give the same
 * kind of bitmap. That result can then be measured against a picture read from a PNG.
 */
#include "tools/vorlix-dev/render_page.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "d2d/application.h"
#include "gdi/application.h"
#include "html/dom/window_params.h"
#include "mswin/window.h"
#include "gool/image.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "platform/window_backend.h"
#include "tool/utf8.h"

namespace vorlix_dev {

namespace {

// Rounds of the queue, a frame apart: enough for the loader's posted
// work, image decoding and the update timer.
constexpr int settle_rounds = 12;

// With a driver, 12 rounds of 16 ms move its clock on by 192 ms without real waiting. Without one,
// each round empties the queue and then sleeps until a message arrives or 16 ms pass, so a busy
// queue makes the whole wait shorter.
void settle(platform::testing::test_driver* driver) {
  for (int i = 0; i < settle_rounds; ++i) {
    if (driver) {
      driver->advance(16);
      driver->pump();
      continue;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 16, QS_ALLINPUT);
  }
}

tool::handle<gool::bitmap> to_bitmap(const std::vector<uint32_t>& pixels, int width, int height) {
  // Guards the indexing below, which trusts width and height.
  if (pixels.size() != size_t(width) * size_t(height)) return nullptr;
  tool::handle<gool::bitmap> out(new gool::bitmap(width, height, true));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      // Source pixels are packed as 0xAARRGGBB: 0x80402010 becomes red 0x40, green 0x20, blue
      // 0x10, alpha 0x80.
      out->row(y)[x] = gool::argb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24));
    }
  return out;
}

}  // namespace

tool::handle<gool::bitmap> render_page(platform::testing::test_driver* driver, const char* url, int width,
                                       int height, bool gdi, scrollbars bars) {
  if (gdi) gdi::application::install(true);
  else d2d::application::install();
  mswin::application* app = mswin::app();
  if (!app || width <= 0 || height <= 0) return nullptr;
  mswin::window_params params(mswin::window_params::FRAME_WINDOW);
  params.style = WS_POPUP;
  params.ex_style = 0;
  params.x = 0;
  params.y = 0;
  params.width = width;
  params.height = height;
  // Hidden bars must be set before the page first lays out: the window then
  // loads the page itself.
  if (bars == scrollbars::shown) params.url = tool::string(url);
  tool::handle<tool::resource> made = app->create_frame_window(&params);
  auto* w = dynamic_cast<mswin::window*>(made.ptr());
  if (!w || !w->handle()) return nullptr;
  if (bars == scrollbars::hidden) {
    w->hides_scrollbars = 1;
    (void)w->load_url(tool::from_utf8(tool::chars(url)).chars());
  }
  HWND hwnd = w->handle();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  settle(driver);
  // The first settle lets the page load; this asks for a full repaint of what it has become, and
  // the second settle lets that reach the screen.
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  settle(driver);
  tool::handle<gool::bitmap> out;
  if (driver) {
    const auto shown = driver->presented(hwnd);
    // A picture of another size leaves the result null, but the window is still destroyed below.
    if (shown.width == width && shown.height == height) out = to_bitmap(shown.pixels, width, height);
  } else {
    // What the screen shows where the window is.
    RECT r{};
    GetWindowRect(hwnd, &r);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    if (r.right - r.left == width && r.bottom - r.top == height && platform::backend().read_screen(r, pixels.data()))
      out = to_bitmap(pixels, width, height);
  }
  DestroyWindow(hwnd);
  settle(driver);
  return out;
}

int64_t count_differing_pixels(const gool::bitmap& actual, const gool::bitmap& expected,
                               tool::handle<gool::bitmap>* diff) {
  // Returns before `diff` is touched, so the caller's handle keeps its old value.
  if (actual.width() != expected.width() || actual.height() != expected.height()) return -1;
  if (diff) *diff = new gool::bitmap(actual.width(), actual.height(), true);
  int64_t differing = 0;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      const gool::argb a = actual.row(y)[x], e = expected.row(y)[x];
      // The largest single channel difference counts, not the sum: 10 off in red, green and blue
      // gives 10.
      const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
      differing += d > 32;
      // Red marks a counted pixel, grey a tolerated one. The factor 7 makes small differences
      // visible and still fits a byte, as 32 * 7 is 224.
      if (diff)
        (*diff)->row(y)[x] =
            d > 32 ? gool::argb(255, 0, 0) : gool::argb(uint8_t(d * 7), uint8_t(d * 7), uint8_t(d * 7));
    }
  return differing;
}

tool::handle<gool::bitmap> read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also ends up here, as an empty buffer.
  if (bytes.empty()) return nullptr;
  tool::handle<gool::image> img =
      gool::image::decode(tool::slice<uint8_t>(bytes.data(), int32_t(bytes.size())), tool::string("picture.png"));
  if (!img) return nullptr;
  const gool::size s = img->pixel_size();
  // Drawn at its own pixel size, so no scaling blurs the comparison.
  return img->rasterize(nullptr, s.width, s.height);
}

}  // namespace vorlix_dev
