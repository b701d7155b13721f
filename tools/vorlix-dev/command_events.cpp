// vorlix-dev events: lay a page out in the test view, replay a script of
// engine-coded input calls and print what each caused.
#include <cstdio>
#include <string>
#include <vector>

#include "html/behavior/behavior.h"
#include "html/view/init_engine.h"
#include "html/view/input_script.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(events, "PAGE WIDTH SCRIPT: replay input calls on a laid-out page, print the event trace") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlix-dev events PAGE WIDTH SCRIPT\n");
    return 2;
  }
  int32_t width = 0;
  if (!vorlix_dev::read_int(argv[1], 1, 100000, width)) {
    std::fprintf(stderr, "events: bad width \"%s\"\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> page, script;
  if (!vorlix_dev::read_file(argv[0], page) || !vorlix_dev::read_file(argv[2], script)) {
    std::fprintf(stderr, "events: cannot read the page or the script\n");
    return 1;
  }
  html::init_engine();
  html::behavior::install_behaviors();
  tool::handle<html::test_view> v = html::test_view::create();
  const int32_t height = 400;
  v->client_width = width;
  v->client_height = height;
  const std::string url = vorlix_dev::file_url(argv[0]);
  const tool::ustring wide = tool::from_utf8(tool::chars(url.data(), int32_t(url.size())));
  if (!v->load_pushed(wide.chars(), tool::bytes(page.data(), int32_t(page.size())))) {
    std::fprintf(stderr, "events: the page did not load\n");
    return 1;
  }
  v->on_size(width, height);
  (void)v->pump();
  const std::string out = html::replay_input_script(*v, std::string(script.begin(), script.end()));
  vorlix_dev::write_bytes(stdout, out.data(), out.size());
  return 0;
}
