// vorlix-dev animate: toggle a class on an element of a page in a headless
// view, step the test clock and print the values its animators write.
#include <cstdio>
#include <string>
#include <vector>

#include "html/view/animation_trace.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(animate,
                   "animate PAGE WIDTH SELECTOR CLASS STEP-MS COUNT: toggle CLASS and print each animated value") {
  html::animation_trace_request request;
  if (argc < 6 || !vorlix_dev::read_int(argv[1], 0, 100000, request.width) ||
      !vorlix_dev::read_int(argv[4], 1, 100000, request.step_ms) ||
      !vorlix_dev::read_int(argv[5], 0, 100000, request.count)) {
    std::fprintf(stderr, "usage: vorlix-dev animate PAGE WIDTH SELECTOR CLASS STEP-MS COUNT\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }
  const std::string url = vorlix_dev::file_url(argv[0]);
  request.markup = tool::bytes(bytes.data(), int32_t(bytes.size()));
  request.url = tool::string(url.c_str(), int32_t(url.size()));
  request.selector = tool::from_utf8(tool::chars::from_cstr(argv[2]));
  request.class_name = tool::from_utf8(tool::chars::from_cstr(argv[3]));
  const tool::string trace = html::trace_animation(request);
  std::fputs(trace.c_str(), stdout);
  return 0;
}
