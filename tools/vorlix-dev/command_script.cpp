// vorlix-dev script PAGE: loads a page into a headless view, builds its
// script context, runs its script elements in document order and the jobs
// they leave, then prints the console and error lines and the document.
#include <cstdio>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/thread_runtime.h"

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

VORLIX_DEV_COMMAND(script, "PAGE: run a page's scripts headless; print console lines, errors and the document") {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev script PAGE\n");
    return 2;
  }
  html::init_engine();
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
