// vorlix-dev script [--features MASK] [--size WxH] [--click SELECTOR]
// [--key NAME] [--paint] [--debug] PAGE|MODULE: a page is loaded into a headless
// script-enabled view (which runs its script elements and "ready"), resized
// when asked, and run until no timer or frame is due and no work outside it
// (I/O, pipes, requests, sounds) is pending, for at most a minute on its
// clock, which follows the real clock only while such work is pending; then each
// --click (the pointer moved to the middle of the first element the selector
// finds, the main button pressed and released there through the view's mouse
// entry, as a window sends them) and --key (a key
// pressed and released for the focus, with the key's character for letters,
// digits and Space) runs in the order given, the clock advanced after each;
// then its console and error lines and the document printed; with --paint
// the page is then painted into a recording graphics (canvases and paint
// functions included) and the drawing calls printed, text runs among them
// as `vorlix-dev paint` prints them;
// a module file runs as the start-up script, looping on the idle step until
// its work is done, its console and error lines printed. MASK is the "@sys"
// feature mask (0 when not given). --debug puts the page's view in debug
// mode, so its debug peer looks for an inspector (and draws thumbnails for
// it through the 2-D back-end).
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/key_names.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "d2d/application.h"
#include "gool/graphics.h"
#include "html/dom/drawing_layers.h"
#include "html/view/init_engine.h"
#include "tests/html/paint/paint_dump_graphics.h"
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
    const tool::string utf8 = tool::to_utf8(tool::wchars(text, length));
    std::string line(utf8.c_str(), size_t(utf8.length()));
    if (line.empty() || line.back() != '\n') line += '\n';
    static const char* const marks[] = {"log", "warn", "error"};
    std::printf("%s: ", severity >= 0 && severity <= 2 ? marks[severity] : "info");
    std::fwrite(line.data(), 1, line.size(), stdout);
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
               "usage: vorlix-dev script [--features MASK] [--size WxH] [--click SELECTOR] [--key NAME] [--paint] "
               "[--debug] [--own-client] [--ca FILE] PAGE|MODULE\n");
  return 2;
}

// One input step after the page is ready.
struct input_step {
  bool is_click;
  std::string text;
};

// A click of the main button at the element's middle as a window sends it:
// the pointer moves there, presses and releases; the view makes the click
// (a widget that takes the release makes its own).
bool click_element(html::view* v, const std::string& selector) {
  const tool::ustring text = tool::from_utf8(tool::chars(selector.c_str(), int32_t(selector.size())));
  html::element* el = html::find_first_element(v, v->root.ptr(), false, true, text.chars());
  if (!el) {
    std::fprintf(stderr, "vorlix-dev: no element matches %s\n", selector.c_str());
    return false;
  }
  tool::handle<html::element> hold(el);
  v->layout_document();
  const gool::rect box = el->border_box(v, html::element::space_view);
  const gool::point middle(box.left + box.width() / 2, box.top + box.height() / 2);
  constexpr int32_t mouse_device = 4;
  (void)v->on_mouse(html::MOUSE_MOVE, 0, 0, middle, mouse_device);
  (void)v->on_mouse(html::MOUSE_DOWN, 1, 0, middle, mouse_device);
  (void)v->on_mouse(html::MOUSE_UP, 1, 0, middle, mouse_device);
  return true;
}

// A key down and up for the focus; letters, digits and Space also give
// their character between the two.
bool press_key(html::view* v, const std::string& name) {
  const tool::ustring text = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
  const int32_t code = html::key_code_by_name(text.c_str(), text.length());
  if (!code) {
    std::fprintf(stderr, "vorlix-dev: unknown key %s\n", name.c_str());
    return false;
  }
  (void)v->on_key(0, code, 0, -1);
  const bool letter = code >= 'A' && code <= 'Z';
  if (letter || (code >= '0' && code <= '9') || code == ' ') (void)v->on_key(2, letter ? code + 32 : code, 0, -1);
  (void)v->on_key(1, code, 0, -1);
  return true;
}

// Canvases, paths and images draw through the 2-D back-end: with --paint
// or --debug the process gets it as its graphics application before the page loads.
tool::handle<d2d::application> install_graphics() {
  tool::handle<d2d::application> app;
  if (!gool::process_application()) {
    app = d2d::application::create();
    if (app) gool::set_process_application(app.ptr());
  }
  return app;
}

// The page painted into a recording graphics, its drawing calls printed.
void print_painting(vjs::headless_view* v) {
  tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
  // Text runs among the calls, as `vorlix-dev paint` lists them.
  v->text_log = [&g](const std::string& line) { g->log(line); };
  v->process_updates();
  v->layout_document();
  if (v->root) {
    html::begin_paint_frame(v, g.ptr(), v->root.ptr());
    html::paint_element(v, g.ptr(), *v->root, v->root->view_pos(v), true);
  }
  v->text_log = nullptr;
  std::printf("painting:\n");
  for (const std::string& line : g->calls) std::printf("%s\n", line.c_str());
}

}  // namespace

VORLIX_DEV_COMMAND(script,
                   "[--features MASK] [--size WxH] [--click SELECTOR] [--key NAME] [--paint] [--debug] PAGE|MODULE: "
                   "run a page's scripts, timers, frames, I/O and sounds until done (then clicks and keys) or a module "
                   "headless (a page in debug mode: its debug peer looks for an inspector); print console lines, errors "
                   "(and a page's document, and its drawing calls)") {
  const char* page = nullptr;
  int width = 0, height = 0;
  int32_t mask = 0;
  bool paint = false;
  bool debug = false;
  std::vector<input_step> steps;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--click") == 0 || std::strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) return usage();
      steps.push_back({argv[i][2] == 'c', argv[i + 1]});
      ++i;
    } else if (std::strcmp(argv[i], "--paint") == 0) {
      paint = true;
    } else if (std::strcmp(argv[i], "--debug") == 0) {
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
  // The debug peer sends the inspector thumbnails of the page.
  tool::handle<d2d::application> graphics_app = paint || debug ? install_graphics() : nullptr;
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
  // Scripts, I/O, network answers and sounds take turns until all are quiet.
  (void)v->run_until_settled();
  for (const input_step& step : steps) {
    if (!v->root) break;
    const bool done = step.is_click ? click_element(v.ptr(), step.text) : press_key(v.ptr(), step.text);
    if (!done) {
      v->shutdown();
      return 1;
    }
    (void)v->run_until_settled();
  }
  if (html::document* doc = v->root.ptr()) {
    html::ostream_8 out;
    html::emit_html(out, doc);
    vorlix_dev::write_bytes(stdout, out.data.begin(), size_t(out.size()));
    std::printf("\n");
  }
  if (paint) print_painting(v.ptr());
  v->shutdown();
  if (graphics_app && gool::process_application() == graphics_app.ptr()) gool::set_process_application(nullptr);
  return 0;
}
