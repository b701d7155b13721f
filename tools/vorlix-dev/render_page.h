#pragma once
// The picture of `vorlix-dev render`: a page in a borderless frame window
// of the 2-D back-end, pumped until painted, its pixels read back as the
// screen shows them: from the headless screen, or from the X server. The
// golden test renders the same way.

#include <cstdint>
#include <string>

#include "gool/bitmap.h"

namespace platform::testing {
class test_driver;
}

namespace vorlix_dev {

// Whether the view's scrollbars take room and draw (`hidden`: boxes still
// scroll, as in pictures taken without bars).
enum class scrollbars { shown, hidden };

// Renders the page at `url` in a window of width x height at the screen's
// top-left corner. With a driver the headless screen is used (its clock
// moves on while pumping); without one, the platform's screen, read back
// from it. Null when no window or no picture could be made.
// With `gdi` the alternative back-end draws (the process keeps the back-end
// of its first render).
tool::handle<gool::bitmap> render_page(platform::testing::test_driver* driver, const char* url, int width,
                                       int height, bool gdi = false, scrollbars bars = scrollbars::shown);

// Pixels that differ by more than 32 in a channel (premultiplied), or -1
// when the sizes differ. `diff`, when given, gets a picture of where.
int64_t count_differing_pixels(const gool::bitmap& actual, const gool::bitmap& expected,
                               tool::handle<gool::bitmap>* diff = nullptr);
// Real-font pages pass with at most 0.5 % of their pixels differing.
inline int64_t allowed_differing_pixels(const gool::bitmap& b) { return int64_t(b.width()) * b.height() / 200; }

// Reads a PNG file into premultiplied pixels; null when it cannot.
tool::handle<gool::bitmap> read_png(const std::string& path);

}  // namespace vorlix_dev
