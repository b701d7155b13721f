// A page drawing through script graphics (a canvas with a gradient, paths,
// a filtered text layer; paint functions replacing a background and
// drawing over it in a clip layer) rendered in a window of the back-end,
// against its golden PNG.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/testing/test_driver.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tools/vorlix-dev/render_page.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

TEST(d2d_script_canvas, the_page_matches_the_golden_picture) {
  ASSERT_TRUE(fonts_ready);
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> actual =
      vorlix_dev::render_page(&driver, "file://" VORLIX_SOURCE_DIR "/tests/data/script/canvas-paint.htm", 160, 110);
  ASSERT_TRUE(actual);
  d2d_test::expect_golden_picture(*actual, VORLIX_SOURCE_DIR "/tests/data/script/canvas-paint.png",
                                  "script-canvas");
}

}  // namespace

namespace {

std::string write_page(const char* name, const char* markup) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(::getpid()) + ".htm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  std::fputs(markup, f);
  std::fclose(f);
  return path;
}

// Text a script sets while the page loads paints like the same text in the
// markup: the block is measured again when the load's update ends.
TEST(d2d_script_canvas, text_set_by_script_paints_like_markup) {
  ASSERT_TRUE(fonts_ready);
  const std::string plain = write_page("text-in-markup", "<body><div><p>uno</p></div><p>two</p></body>");
  ASSERT_FALSE(plain.empty());
  platform::testing::test_driver driver;
  tool::handle<gool::bitmap> expected = vorlix_dev::render_page(&driver, ("file://" + plain).c_str(), 120, 90);
  std::remove(plain.c_str());
  ASSERT_TRUE(expected);
  for (const char* script : {"document.querySelector('p').textContent = 'uno'"}) {
    const std::string markup = std::string("<body><div><p>one</p></div><p>two</p><script>") + script + "</script></body>";
    const std::string scripted = write_page("text-set-by-script", markup.c_str());
    ASSERT_FALSE(scripted.empty());
    tool::handle<gool::bitmap> actual = vorlix_dev::render_page(&driver, ("file://" + scripted).c_str(), 120, 90);
    std::remove(scripted.c_str());
    ASSERT_TRUE(actual) << script;
    EXPECT_EQ(vorlix_dev::count_differing_pixels(*actual, *expected, nullptr), 0) << script;
  }
}

}  // namespace
