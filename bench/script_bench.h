#pragma once
// What the script benchmarks share: a page with a body and its script
// context on the calling thread, a page loaded into a headless script view,
// the files of bench/scripts, and node peers timed by the milliseconds they
// print.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/host/document_context.h"

namespace script_bench {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A page with a body and its script context; `eval` answers the result's
// text.
struct page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///bench/page.htm"));
  tool::handle<html::element> body = html::element::create(html::TAG_BODY);
  tool::handle<vjs::context> context;
  page() {
    html::init_engine();
    view->set_document(doc.ptr());
    doc->append_child(body.ptr(), view.ptr());
    context = vjs::context::set_up_for_document(view.ptr(), doc.ptr());
    doc->set_script_context(context.ptr());
  }
  ~page() {
    context = nullptr;
    doc->unload(view.ptr());
    view->set_document(nullptr);
  }
  std::string eval(const std::string& source) {
    vjs::xcontext c(context->ctx);
    vjs::hvalue r = c.eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), "<bench>");
    return vjs::js_to_string(context->ctx, r.get()).c_str();
  }
};

// Markup loaded into a headless script view of 800 x 600 and pumped once.
inline tool::handle<vjs::headless_view> load_page(const std::string& markup, const std::string& url) {
  html::init_engine();
  auto v = vjs::headless_view::create();
  v->resize(800, 600);
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                   tool::string(url.c_str()));
  (void)v->load_document(in);
  (void)v->pump();
  return v;
}

inline vjs::context* context_of(vjs::headless_view* v) {
  return vjs::script_context_of(v->root.ptr());
}

// Runs `command` (a node program) for each iteration, timed by the
// milliseconds it prints (measured inside node); `missing` is the error
// when it prints none.
inline void run_node(benchmark::State& state, const std::string& command,
                     const char* missing = "node or its packages are missing") {
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double ms = -1;
    if (p) {
      if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
      pclose(p);
    }
    if (ms < 0) {
      state.SkipWithError(missing);
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}

}  // namespace script_bench
