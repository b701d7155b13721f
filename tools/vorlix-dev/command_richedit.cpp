// vorlix-dev richedit: lay a page out in the test view, replay an editing
// script on its first rich-text editor and print the content after each
// step, with the selection marked, and the events each step raised.
#include <cstdio>
#include <string>
#include <vector>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richedit_script.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(richedit, "PAGE SCRIPT: replay editing steps on the page's rich-text editor, print its content") {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlix-dev richedit PAGE SCRIPT\n");
    return 2;
  }
  std::vector<uint8_t> page, script;
  if (!vorlix_dev::read_file(argv[0], page) || !vorlix_dev::read_file(argv[1], script)) {
    std::fprintf(stderr, "richedit: cannot read the page or the script\n");
    return 1;
  }
  html::init_engine();
  html::behavior::install_behaviors();
  tool::handle<html::test_view> v = html::test_view::create();
  const int32_t width = 600, height = 400;
  v->client_width = width;
  v->client_height = height;
  const std::string url = vorlix_dev::file_url(argv[0]);
  const tool::ustring wide = tool::from_utf8(tool::chars(url.data(), int32_t(url.size())));
  if (!v->load_pushed(wide.chars(), tool::bytes(page.data(), int32_t(page.size())))) {
    std::fprintf(stderr, "richedit: the page did not load\n");
    return 1;
  }
  v->on_size(width, height);
  (void)v->pump();
  // Files the script names lie beside it.
  const std::string script_path = argv[1];
  const size_t slash = script_path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : script_path.substr(0, slash);
  const std::string out =
      html::behavior::replay_richedit_script(*v, std::string(script.begin(), script.end()), folder);
  vorlix_dev::write_bytes(stdout, out.data(), out.size());
  return 0;
}
