// Vector images, cursors and shell file icons from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "gool/bitmap.h"
#include "gool/cursor.h"
#include "gool/file_icon_list.h"
#include "gool/flattened_path.h"
#include "gool/path.h"
#include "gool/path_image.h"
#include "tools/vorlix-dev/command.h"
#include "tool/string.h"
#include "tool/utf8.h"

namespace {

// Runs three commands that each turn one input into something to inspect: path data printed as
// figures and points, a cursor printed as size and hot spot, and a shell icon saved as PNG. Exit
// codes are 2 for bad usage, 1 when the input or output fails and 0 on success. Numeric arguments
// pass through parse_int, which refuses empty text, trailing characters as in "12x", negative
// numbers and values above 100000, and leaves its output untouched when it refuses.
bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 100000) return false;
  out = int(v);
  return true;
}

int path_image(int argc, char** argv) {
  int w = 0, h = 0;
  if (argc != 3 || !parse_int(argv[1], w) || !parse_int(argv[2], h)) {
    std::fprintf(stderr, "usage: vorlix-dev path-image 'DATA' W H\n");
    return 2;
  }
  tool::handle<gool::path_image> img(new gool::path_image(tool::string(argv[0])));
  tool::handle<gool::path> p = img->build(nullptr, w, h, 0, 0);
  // The figures are reached through flattened_path, so this relies on build returning that type;
  // static_cast does not check it.
  auto* flat = static_cast<gool::flattened_path*>(p.ptr());
  for (const auto& figure : flat->figures()) {
    std::printf("figure (%zu points)%s:", figure.points.size(), figure.closed ? " closed" : "");
    for (gool::pointf pt : figure.points) std::printf(" %g,%g", pt.x, pt.y);
    std::printf("\n");
  }
  gool::rectf b = p->bounds();
  gool::size intrinsic = img->viewbox_size();
  std::printf("bounds %g,%g - %g,%g\nsize-dependent %s\nintrinsic size %d x %d\n", b.left, b.top, b.right, b.bottom,
              img->is_size_dependent() ? "yes" : "no", intrinsic.width, intrinsic.height);
  return 0;
}

int cursor(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev cursor FILE\n");
    return 2;
  }
  std::vector<uint8_t> data;
  if (!vorlix_dev::read_file(argv[0], data)) {
    std::fprintf(stderr, "cursor: cannot read %s\n", argv[0]);
    return 1;
  }
  tool::handle<gool::cursor> c =
      gool::cursor::from_data(tool::bytes(data.data(), int32_t(data.size())), tool::string(argv[0]));
  gool::point hot;
  // A cursor that did not load gives null pixels here, so the one test below covers both a failed
  // load and a failed conversion.
  tool::handle<gool::bitmap> pixels = c ? gool::bitmap::from_hicon(c->handle(), hot) : nullptr;
  if (!pixels) {
    std::fprintf(stderr, "cursor: %s is not a cursor or image\n", argv[0]);
    return 1;
  }
  gool::size sz = pixels->pixel_size();
  std::printf("%s: %d x %d, hot spot %d,%d\n", argv[0], sz.width, sz.height, hot.x, hot.y);
  return 0;
}

int file_icon(int argc, char** argv) {
  int code = 0;
  if (argc != 3 || !parse_int(argv[1], code)) {
    std::fprintf(stderr, "usage: vorlix-dev file-icon KEY SIZE-CODE OUT.png   (KEY: /a/path or .ext; codes 0-4)\n");
    return 2;
  }
  // parse_int lets through codes up to 100000, so the real range check is the null result here. It
  // counts as bad usage and returns 2.
  gool::icon::file_icon_list* list = gool::icon::file_icon_list::shared(code);
  if (!list) {
    std::fprintf(stderr, "file-icon: size code %d is not 0-4\n", code);
    return 2;
  }
  tool::ustring key = tool::from_utf8(tool::chars::from_cstr(argv[0]));
  // A leading slash selects lookup by path: "/tmp/a.txt" passes true, ".txt" passes false. A
  // relative path also passes false.
  tool::handle<gool::bitmap> icon = list->get(key, argv[0][0] == '/');
  if (!icon) {
    std::fprintf(stderr, "file-icon: no icon for %s\n", argv[0]);
    return 1;
  }
  tool::array<uint8_t> png;
  if (gool::image::encode(icon.ptr(), png, gool::image_type::png, 0) <= 0) {
    std::fprintf(stderr, "file-icon: cannot encode the icon\n");
    return 1;
  }
  // Opened only after the encoding has succeeded, because trunc would otherwise wipe an existing
  // file for nothing.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.begin()), std::streamsize(png.length()));
  // This also catches a failed open, since writing to a stream that did not open leaves it in a
  // failed state.
  if (!out) {
    std::fprintf(stderr, "file-icon: cannot write %s\n", argv[2]);
    return 1;
  }
  gool::size sz = icon->pixel_size();
  std::printf("%s: %d x %d -> %s\n", argv[0], sz.width, sz.height, argv[2]);
  return 0;
}

// The calls run from left to right, and one that returns false keeps the later commands from being
// registered.
const bool registered =
    vorlix_dev::register_command("path-image", "'DATA' W H: build path data in a W x H box and print it",
                                 &path_image) &&
    vorlix_dev::register_command("cursor", "FILE: load a cursor (CUR or image), print its size and hot spot",
                                 &cursor) &&
    vorlix_dev::register_command("file-icon", "KEY SIZE-CODE OUT.png: write the shell icon of a path or .ext",
                                 &file_icon);

}  // namespace
