// vorlix-dev script [--features MASK] FILE: a page (loaded into a headless
// view, its script elements run in document order with the jobs they
// leave, then its console and error lines and the document printed) or a
// module file (run as the start-up script, looping on the idle step until
// its work is done, its console and error lines printed). MASK is the
// "@sys" feature mask (0 when not given).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/thread_runtime.h"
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
  const int32_t code = vjs::run_startup_script(url.c_str());
  if (code == -1) {
    std::fprintf(stderr, "vorlix-dev: cannot run %s\n", path);
    return 1;
  }
  return 0;
}

void collect_scripts(html::element* el, std::vector<tool::handle<html::element>>& out) {
  static const int32_t script_tag = html::tag_id("script", 6);
  for (html::node* n = el->first_child(); n; n = n->next_sibling()) {
    if (!n->is_element()) continue;
    auto* child = static_cast<html::element*>(n);
    if (child->tag_id() == script_tag) out.push_back(child);
    else collect_scripts(child, out);
  }
}

}  // namespace

VORLIX_DEV_COMMAND(script,
                   "[--features MASK] PAGE|MODULE: run a page's scripts or a module headless; print console lines, "
                   "errors (and a page's document)") {
  int32_t mask = 0;
  if (argc == 3 && std::strcmp(argv[0], "--features") == 0) {
    if (!vorlix_dev::read_int(argv[1], 0, 0x7FFFFFFF, mask)) {
      std::fprintf(stderr, "vorlix-dev: bad feature mask %s\n", argv[1]);
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev script [--features MASK] PAGE|MODULE\n");
    return 2;
  }
  html::init_engine();
  vjs::install_sys_module();
  vjs::sys::feature_mask = uint32_t(mask);
  if (is_module_file(argv[0])) return run_module_file(argv[0]);
  const std::string url = vorlix_dev::file_url(argv[0]);
  auto v = html::test_view::create();
  v->debug_handler = new line_printer();
  if (!v->load_url(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))).chars())) {
    std::fprintf(stderr, "vorlix-dev: cannot load %s\n", argv[0]);
    return 1;
  }
  v->pump();
  html::document* doc = v->root.ptr();
  if (!doc) {
    std::fprintf(stderr, "vorlix-dev: %s made no document\n", argv[0]);
    return 1;
  }
  tool::handle<vjs::context> c = vjs::context::set_up_for_document(v.ptr(), doc);
  doc->set_script_context(c.ptr());
  std::vector<tool::handle<html::element>> scripts;
  collect_scripts(doc, scripts);
  vjs::thread_runtime& runtime = vjs::thread_runtime::current();
  for (const auto& s : scripts) {
    c->run_script_element(s.ptr());
    runtime.run_pending_jobs();
  }
  // Jobs, posted work and the jobs that work leaves, until all is quiet.
  for (int round = 0; round < 64; ++round) {
    const bool ran = runtime.run_pending_jobs();
    if (!v->pump() && !ran && !runtime.has_pending_jobs()) break;
  }
  html::ostream_8 out;
  html::emit_html(out, doc);
  vorlix_dev::write_bytes(stdout, out.data.begin(), size_t(out.size()));
  std::printf("\n");
  c = nullptr;
  v->shutdown();
  return 0;
}
