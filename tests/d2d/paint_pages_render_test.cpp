// Painting a page as a browser shows it, on the back-end's bitmap graphics
// against golden PNGs: gradients at every angle (premultiplied through a
// transparent stop), elliptical corners, spread-only shadows, text shadows;
// inline text by its vertical-align, inline outlines and borders per line
// piece, inline opacity and the ellipsis of a clipped line.

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

struct page_case {
  const char* name;
  int width, height;
};

TEST(d2d_paint, pages_match_their_golden_pictures) {
  ASSERT_TRUE(fonts_ready);
  const page_case pages[] = {{"box-paint", 300, 200}, {"inline-paint", 240, 170}};
  for (const page_case& p : pages) {
    SCOPED_TRACE(p.name);
    platform::testing::test_driver driver;
    const std::string base = std::string(VORLIX_SOURCE_DIR "/tests/data/render/") + p.name;
    tool::handle<gool::bitmap> actual = vorlix_dev::render_page(&driver, ("file://" + base + ".htm").c_str(), p.width,
                                                                p.height);
    ASSERT_TRUE(actual);
    d2d_test::expect_golden_picture(*actual, (base + ".png").c_str(), p.name);
  }
}

}  // namespace
