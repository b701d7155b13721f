// vorlix-dev paint: lay a page out in the headless view, render it through
// the view's document rendering into a recording graphics and print the
// drawing calls in order.
#include <cstdio>
#include <vector>

#include "tests/html/paint/paint_page.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(paint, "paint PAGE WIDTH [X Y W H]: render a page and print its drawing calls") {
  int32_t width = 0, x = 0, y = 0, w = 0, h = 0;
  const bool with_area = argc >= 6;
  if (argc < 2 || !vorlix_dev::read_int(argv[1], 1, 100000, width) ||
      (with_area && (!vorlix_dev::read_int(argv[2], -100000, 100000, x) ||
                     !vorlix_dev::read_int(argv[3], -100000, 100000, y) ||
                     !vorlix_dev::read_int(argv[4], 0, 100000, w) || !vorlix_dev::read_int(argv[5], 0, 100000, h)))) {
    std::fprintf(stderr, "usage: vorlix-dev paint PAGE WIDTH [X Y W H]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }
  const gool::rect area = with_area ? gool::rect(x, y, x + w, y + h) : gool::rect();
  const std::vector<std::string> lines =
      paint_test::paint_page(tool::bytes(bytes.data(), int32_t(bytes.size())), argv[0], width, 600, area);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
