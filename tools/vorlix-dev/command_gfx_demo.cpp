// vorlix-dev gfx-demo: draws the 2-D back-end's demonstration picture
// (shapes, gradients, layers, filters, glyph runs) into a PNG.
#include <cstdio>

#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

int gfx_demo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev gfx-demo OUT.png\n");
    return 2;
  }
  tool::handle<gool::bitmap> picture = vorlix_dev::draw_gfx_demo();
  if (!picture) {
    std::fprintf(stderr, "gfx-demo: the graphics back-end found no fonts\n");
    return 1;
  }
  if (!vorlix_dev::write_png(*picture, argv[0])) {
    std::fprintf(stderr, "gfx-demo: cannot write %s\n", argv[0]);
    return 1;
  }
  std::printf("%s: %d x %d\n", argv[0], picture->width(), picture->height());
  return 0;
}

// Registered by hand: the command's name has a hyphen.
const bool registered = vorlix_dev::register_command("gfx-demo", "gfx-demo OUT.png", &gfx_demo);

}  // namespace

// fontconfig 2.14 leaks one block while reading a configuration with a
// "relative" folder (the tests' fonts.conf); the leak checker skips it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
