// vorlix-dev script [--features MASK] [--size WxH] PAGE|MODULE: a page is
// loaded into a headless script-enabled view (which runs its script elements
// and "ready"), resized when asked, its clock advanced until no timer or
// frame is due, then its console and error lines and the document printed;
// a module file runs as the start-up script, looping on the idle step until
// its work is done, its console and error lines printed. MASK is the "@sys"
// feature mask (0 when not given).
#include <cstdio>
#include <cstring>
#include <string>

#include "html/dom/document.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/view/init_engine.h"
#include "tools/vorlix-dev/network_options.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/uv/sys.h"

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
    std::fflush(stdout);
  }
};

// Console and error lines of a context without a view.
void print_process_line(void*, int, int severity, const char16_t* text, int32_t length) {
  line_printer().output(3, severity, text, length);
}

bool is_module_file(const char* path) {
  const size_t n = std::strlen(path);
  auto ends_with = [&](const char* tail) {
    const size_t k = std::strlen(tail);
    return n >= k && std::strcmp(path + n - k, tail) == 0;
  };
  return ends_with(".mjs") || ends_with(".js");
}

int run_module_file(const char* path) {
  tool::set_debug_output({print_process_line, nullptr});
  const std::string url = vorlix_dev::file_url(path);
  if (vjs::run_startup_script(url.c_str()) == -1) {
    std::fprintf(stderr, "vorlix-dev: cannot run %s\n", path);
    return 1;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: vorlix-dev script [--features MASK] [--size WxH] [--debug] [--own-client] [--ca FILE] PAGE|MODULE\n");
  return 2;
}

}  // namespace

VORLIX_DEV_COMMAND(script,
                   "[--features MASK] [--size WxH] [--debug] PAGE|MODULE: run a page's scripts, timers and frames or a "
                   "module headless (a page in debug mode: its debug peer looks for an inspector); print console lines, "
                   "errors (and a page's document)") {
  const char* page = nullptr;
  int width = 0, height = 0;
  int32_t mask = 0;
  bool debug = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--debug") == 0) {
      debug = true;
    } else if (std::strcmp(argv[i], "--size") == 0) {
      if (i + 1 >= argc || std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return usage();
      ++i;
    } else if (std::strcmp(argv[i], "--features") == 0) {
      if (i + 1 >= argc || !vorlix_dev::read_int(argv[i + 1], 0, 0x7FFFFFFF, mask)) {
        std::fprintf(stderr, "vorlix-dev: bad feature mask %s\n", i + 1 < argc ? argv[i + 1] : "");
        return 2;
      }
      ++i;
    } else if (bool bad = false; vorlix_dev::read_network_switch(argc, argv, i, bad)) {
      if (bad) return usage();
    } else if (!page) {
      page = argv[i];
    } else {
      return usage();
    }
  }
  if (!page) return usage();
  html::init_engine();
  vjs::install_sys_module();
  vorlix_dev::start_network();
  vjs::sys::feature_mask = uint32_t(mask);
  if (is_module_file(page)) return run_module_file(page);
  const std::string url = std::strstr(page, "://") ? std::string(page) : vorlix_dev::file_url(page);
  auto v = vjs::headless_view::create();
  v->debug_handler = new line_printer();
  if (debug) v->set_debug_mode(1);
  v->resize(800, 600);
  (void)v->load_url(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))).chars());
  do (void)v->pump();
  while (vorlix_dev::wait_for_network(v.ptr()));
  if (!v->root) {
    std::fprintf(stderr, "vorlix-dev: %s made no document\n", page);
    return 1;
  }
  if (width > 0) v->resize(width, height);
  // Scripts and network answers take turns until both are quiet.
  do (void)v->run_until_idle();
  while (vorlix_dev::wait_for_network(v.ptr()));
  if (html::document* doc = v->root.ptr()) {
    html::ostream_8 out;
    html::emit_html(out, doc);
    vorlix_dev::write_bytes(stdout, out.data.begin(), size_t(out.size()));
    std::printf("\n");
  }
  v->shutdown();
  return 0;
}
