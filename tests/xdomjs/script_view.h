#pragma once
// A headless script-enabled view showing a page, for the tests of the view
// and of what runs in it: the lines it printed, evaluation in its realm and
// a clock the test moves.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/istream.h"
#include "jsengine/runtime/exception.h"
#include "tests/xdomjs/eval_text.h"
#include "tool/utf8.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/host/document_context.h"

namespace xdomjs_test {

class view_line_sink : public html::view_debug_output {
 public:
  void output(int32_t, int32_t, const char16_t* text, int32_t length) override {
    std::string line = tool::to_utf8(tool::wchars(text, length)).c_str();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// A headless script view showing a page made of `markup`.
struct script_view {
  tool::handle<vjs::headless_view> view = vjs::headless_view::create();
  tool::handle<view_line_sink> sink{new view_line_sink()};

  explicit script_view(const std::string& markup) {
    view->debug_handler = sink.ptr();
    view->resize(800, 600);
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("file:///app/page.htm"));
    EXPECT_TRUE(view->load_document(in));
    (void)view->pump();
  }
  ~script_view() { view->shutdown(); }

  vjs::context* context() const {
    return view->root ? vjs::script_context_of(view->root.ptr()) : nullptr;
  }
  // The text of an expression's value, or "throws: " and the error.
  std::string eval(const std::string& source) { return script_test::eval_text(context(), source); }
  // Moves the clock to `ms` and runs what is due there.
  void advance_to(int64_t ms) {
    view->clock_ms = ms;
    view->run_due_timers();
    (void)view->pump();
  }
};

inline std::string page(const std::string& script) { return "<html><body><p id=a></p><script>" + script + "</script></body></html>"; }

// Expressions evaluated in one page, each with the text it must give.
struct expression_case {
  const char* name;
  const char* expression;
  const char* result;
};

template <size_t N>
void expect_expressions(script_view& v, const expression_case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.eval(c.expression), c.result);
  }
}

}  // namespace xdomjs_test
