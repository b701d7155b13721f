// vorlix-dev script PAGE [--size WxH]: loads a page into a headless
// script-enabled view (which runs its script elements and "ready"), resizes
// it when asked, advances the view's clock until no timer or frame is due,
// then prints the console and error lines and the document.
#include <cstdio>
#include <cstring>
#include <string>

#include "html/dom/document.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/view/init_engine.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "xdomjs/host/headless_view.h"

namespace {

// Collects the view's diagnostics as lines: console output and errors.
class line_printer : public html::view_debug_output {
 public:
  void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    (void)subsystem;
    std::string line = tool::to_utf8(tool::wchars(text, length)).c_str();
    if (line.empty() || line.back() != '\n') line += '\n';
    static const char* const marks[] = {"log", "warn", "error"};
    std::printf("%s: %s", severity >= 0 && severity <= 2 ? marks[severity] : "info", line.c_str());
  }
};

int usage() {
  std::fprintf(stderr, "usage: vorlix-dev script PAGE [--size WxH]\n");
  return 2;
}

}  // namespace

VORLIX_DEV_COMMAND(script, "PAGE [--size WxH]: run a page's scripts, timers and frames headless; print console lines, errors and the document") {
  const char* page = nullptr;
  int width = 0, height = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0) {
      if (i + 1 >= argc || std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return usage();
      ++i;
    } else if (!page) {
      page = argv[i];
    } else {
      return usage();
    }
  }
  if (!page) return usage();
  html::init_engine();
  const std::string url = vorlix_dev::file_url(page);
  auto v = vjs::headless_view::create();
  v->debug_handler = new line_printer();
  v->resize(800, 600);
  if (!v->load_url(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))).chars())) {
    std::fprintf(stderr, "vorlix-dev: cannot load %s\n", page);
    return 1;
  }
  (void)v->pump();
  if (!v->root) {
    std::fprintf(stderr, "vorlix-dev: %s made no document\n", page);
    return 1;
  }
  if (width > 0) v->resize(width, height);
  (void)v->run_until_idle();
  if (html::document* doc = v->root.ptr()) {
    html::ostream_8 out;
    html::emit_html(out, doc);
    vorlix_dev::write_bytes(stdout, out.data.begin(), size_t(out.size()));
    std::printf("\n");
  }
  v->shutdown();
  return 0;
}
