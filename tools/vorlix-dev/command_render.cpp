// vorlix-dev render: a page in a frame window of the 2-D back-end, its
// pixels saved as a PNG: from the headless screen, or with --screen from
// the platform's screen (the X server). --compare checks the picture
// against a golden one; --hide-scrollbars renders without scrollbars (no
// room taken, nothing drawn; boxes still scroll).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/testing/test_driver.h"
#include "platform/window_backend.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"
#include "tools/vorlix-dev/render_page.h"

// Renders one page to a bitmap, saves it as a PNG and, when a golden picture is given, turns the
// comparison into the exit code. The arguments decide whether a test driver is made; its pointer,
// null for the real screen, goes to render_page with the size, back-end and scrollbar choice. The
// PNG is written before any comparison, so a mismatch still leaves the picture to look at. Bad
// arguments give 2, while a failed step or too many differing pixels give 1.
VORLIX_DEV_COMMAND(render,
                   "render PAGE.htm W H OUT.png [--screen] [--gfx=gdi] [--compare GOLDEN.png] [--hide-scrollbars]: "
                   "a page rendered in a window of the 2-D back-end (or the alternative one), its scrollbars "
                   "hidden with --hide-scrollbars") {
  int32_t width = 0, height = 0;
  bool on_screen = false;
  bool gdi = false;
  vorlix_dev::scrollbars bars = vorlix_dev::scrollbars::shown;
  const char* golden = nullptr;
  std::vector<const char*> plain;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--screen")) on_screen = true;
    else if (!std::strcmp(argv[i], "--gfx=gdi")) gdi = true;
    else if (!std::strcmp(argv[i], "--gfx=d2d")) gdi = false;
    else if (!std::strcmp(argv[i], "--compare") && i + 1 < argc) golden = argv[++i];
    else if (!std::strcmp(argv[i], "--hide-scrollbars")) bars = vorlix_dev::scrollbars::hidden;
    else plain.push_back(argv[i]);
  }
  if (plain.size() != 4 || !vorlix_dev::read_int(plain[1], 1, 16384, width) ||
      !vorlix_dev::read_int(plain[2], 1, 16384, height)) {
    std::fprintf(stderr,
                 "usage: vorlix-dev render PAGE.htm W H OUT.png [--screen] [--gfx=gdi] [--compare GOLDEN.png] "
                 "[--hide-scrollbars]\n");
    return 2;
  }
  std::unique_ptr<platform::testing::test_driver> driver;
  // Made before the back-end's name is asked for and kept until the command returns, so it
  // outlives the rendering.
  if (!on_screen) driver = std::make_unique<platform::testing::test_driver>();
  std::printf("back-end: %s\n", std::string(platform::backend().name()).c_str());
  tool::handle<gool::bitmap> picture =
      vorlix_dev::render_page(driver.get(), vorlix_dev::file_url(plain[0]).c_str(), width, height, gdi, bars);
  if (!picture) {
    std::fprintf(stderr, "render: no picture of %s\n", plain[0]);
    return 1;
  }
  if (!vorlix_dev::write_png(*picture, plain[3])) {
    std::fprintf(stderr, "render: cannot write %s\n", plain[3]);
    return 1;
  }
  std::printf("%s: %d x %d\n", plain[3], picture->width(), picture->height());
  if (!golden) return 0;
  tool::handle<gool::bitmap> expected = vorlix_dev::read_png(golden);
  if (!expected) {
    std::fprintf(stderr, "render: cannot read %s\n", golden);
    return 1;
  }
  tool::handle<gool::bitmap> diff;
  const int64_t differing = vorlix_dev::count_differing_pixels(*picture, *expected, &diff);
  const int64_t allowed = vorlix_dev::allowed_differing_pixels(*picture);
  std::printf("differing pixels: %lld (allowed %lld)\n", static_cast<long long>(differing),
              static_cast<long long>(allowed));
  // A negative count is a failure too, not a match. With 10 pixels allowed, 10 passes, while 11
  // and -1 fail.
  if (differing >= 0 && differing <= allowed) return 0;
  // The difference picture may be missing even on failure. Its name is added to the whole output
  // name: out.png gives out.png.diff.png.
  if (diff) (void)vorlix_dev::write_png(*diff, std::string(plain[3]) + ".diff.png");
  return 1;
}
