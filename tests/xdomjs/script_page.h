#pragma once
// A headless page with a script context, for the host's tests: a test view,
// a document with a body, the context, and the lines the view printed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/test_view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "tool/utf8.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"

namespace xdomjs_test {

class line_sink : public html::view_debug_output {
 public:
  void output(int32_t, int32_t severity, const char16_t* text, int32_t length) override {
    std::string line = tool::to_utf8(tool::wchars(text, length)).c_str();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(std::to_string(severity) + " " + line);
  }
  std::vector<std::string> lines;
};

struct script_page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<line_sink> sink{new line_sink()};
  tool::handle<html::document> doc;
  tool::handle<html::element> body = html::element::create(html::tag_id("body", 4));
  tool::handle<vjs::context> context;

  explicit script_page(const char16_t* url = u"file:///app/page.htm")
      : doc(html::document::create(tool::wchars::from_cstr(url))) {
    view->debug_handler = sink.ptr();
    view->set_document(doc.ptr());
    doc->append_child(body.ptr(), view.ptr());
    context = vjs::context::set_up_for_document(view.ptr(), doc.ptr());
    doc->set_script_context(context.ptr());
  }
  ~script_page() {
    context = nullptr;
    // Unloading drops the nodes' holds on their script objects.
    doc->unload(view.ptr());
    view->set_document(nullptr);
  }
  vjs::JSContext* ctx() const { return context->ctx; }

  // Evaluates global code and answers the result's text, or "throws: " and
  // the reported text.
  std::string eval(const std::string& source) {
    vjs::xcontext c(ctx());
    try {
      vjs::hvalue r = c.eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), "<test>");
      return vjs::js_to_string(ctx(), r.get()).c_str();
    } catch (const vjs::exec_exception&) {
      const vjs::script_value e = vjs::take_exception(ctx());
      std::string text = std::string("throws: ") + vjs::js_to_string(ctx(), e).c_str();
      vjs::release_value(ctx(), e);
      return text;
    }
  }
  // The value of an expression, held.
  vjs::hvalue value(const std::string& source) {
    vjs::xcontext c(ctx());
    try {
      return c.eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), "<test>");
    } catch (const vjs::exec_exception&) {
      const vjs::script_value e = vjs::take_exception(ctx());
      ADD_FAILURE() << source << " throws " << vjs::js_to_string(ctx(), e).c_str();
      vjs::release_value(ctx(), e);
      return vjs::hvalue();
    }
  }
  void drain() { vjs::thread_runtime::current().run_pending_jobs(); }
};

// One script expression and the text it must give (page.eval's form).
struct eval_case {
  const char* name;
  const char* source;
  const char* result;
};

// Evaluates each case in order on the page (later cases see earlier ones).
template <typename Page, size_t N>
void expect_evals(Page& page, const eval_case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.eval(c.source), c.result) << c.source;
  }
}

}  // namespace xdomjs_test
