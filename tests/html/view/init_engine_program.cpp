// A program that links the view library and nothing above or beside it (no
// layout header, no test environment) and starts the engine itself, as a
// host does. Before `html::init_engine` no layout engine is installed, and
// laying out says so.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "html/css/cascade_hook.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

std::u16string diagnostics;

void record(void*, int, int severity, const char16_t* text, int32_t length) {
  if (severity >= 2) diagnostics.append(text, size_t(length));
}

struct page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"start.htm", 9));

  explicit page(const std::string& markup) {
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("start.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  }
  ~page() { doc->unload(view.ptr()); }
};

// Runs first: with only the style library started (as by a program that
// forgot the engine), laying out does nothing and says so.
TEST(init_engine, layout_without_engine_reports_it) {
  html::install_cascade_hooks();
  const tool::debug_output_handler old = tool::set_debug_output({&record, nullptr});
  ASSERT_EQ(html::installed_layout_engine(), nullptr);
  {
    page p("<div>x</div>");
    EXPECT_FALSE(p.doc->layout_to_size(p.view.ptr(), 400, 300));
  }
  tool::set_debug_output(old);
  EXPECT_NE(diagnostics.find(u"no layout engine"), std::u16string::npos);
}

TEST(init_engine, lays_out_only_once_started) {
  const char* markup = "<style>#b { width: 120px; height: 30px }</style><div #b>x</div>";
  // Started from several threads at once, the engine starts once.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { html::init_engine(); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(html::installed_layout_engine(), nullptr);

  page p(markup);
  ASSERT_TRUE(p.doc->layout_to_size(p.view.ptr(), 400, 300));
  html::element* b = p.doc->get_element_by_id(tool::wchars(u"b", 1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->layout_record()->content_width, 120);
  EXPECT_EQ(b->layout_record()->content_height, 30);
}

}  // namespace
