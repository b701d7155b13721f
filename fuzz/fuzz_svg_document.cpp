// Fuzz target of SVG drawings: the bytes as the markup of an SVG document
// (as an image loads it), then its viewport, every shape's geometry and
// paint, its own layout, a drawing into a recording surface, the part with
// id "a" and hit tests over its box.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "html/dom/document.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/svg_image.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_graphics.h"
#include "tool/format.h"

namespace {

void visit(html::view* v, html::element& el, int depth) {
  for (const auto& n : el.children) {
    if (!n || !n->is_element() || depth > 64) continue;
    html::element& child = static_cast<html::element&>(*n);
    (void)html::svg::svg_bounds(v, child);
    visit(v, child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_fixture::bound(4096, 32768)) return 0;  // larger files are only slower
  tool::set_debug_output({});
  html::init_engine();
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> host = html::document::create(tool::wchars(u"fuzz.htm", 8));
  host->attach_view(view.ptr());
  view->root = host;
  tool::handle<html::svg_image> image = html::svg_image::load(data, size, tool::string("fuzz.svg"), host.ptr());
  if (html::svg_document* doc = image ? image->document_of() : nullptr) {
    html::view* v = doc->get_view() ? doc->get_view() : view.ptr();
    (void)html::svg::compute_viewport(v, *doc);
    visit(v, *doc, 0);
    (void)image->pixel_size();
    doc->layout_to_size(v, 32, 32);
    tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
    doc->paint(v, g.ptr(), gool::size(32, 32));
    // The part named "a", as an image of it shows it.
    (void)image->fragment(tool::chars("a"))->pixel_size();
    doc->paint_fragment(v, g.ptr(), tool::wchars(u"a", 1), gool::sizef(16, 16));
    for (int y = 0; y < 32; y += 7)
      for (int x = 0; x < 32; x += 7) (void)html::svg::root_element_at(v, *doc, gool::point(x, y));
  }
  host->unload(view.ptr());
  return 0;
}
