#pragma once
// Lays a page out in the test view and renders it into a dump graphics:
// the drawing calls and glyph runs as lines. Shared by the developer tool's
// "paint" command and the paint golden tests.

#include <string>
#include <vector>

#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/layout.h"
#include "html/paint/painting.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tests/html/paint/paint_dump_graphics.h"
#include "tool/utf8.h"

namespace paint_test {

// `clip` empty: the whole view.
inline std::vector<std::string> paint_page(tool::bytes page, const std::string& url, int32_t width, int32_t height,
                                           gool::rect clip = gool::rect()) {
  html::init_engine();
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<dump_graphics> g(new dump_graphics());
  view->surface = g.ptr();
  view->text_log = [&g](const std::string& line) { g->log(line); };
  view->client_width = width;
  view->client_height = height;
  tool::ustring wurl = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
  tool::handle<html::document> doc = html::document::create(wurl.chars());
  doc->attach_view(view.ptr());
  view->root = doc;
  html::sheet_host host(doc.ptr());
  html::istream in(page, tool::string(url.c_str()));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  if (!clip.is_empty()) {
    g->set_clip_rect(clip);
    (void)g->push_clip_rect(clip);
  }
  view->render_document(nullptr, true);
  std::vector<std::string> lines = g->calls;
  view->text_log = nullptr;
  view->surface = nullptr;
  doc->unload(view.ptr());
  view->root = nullptr;
  return lines;
}

}  // namespace paint_test
