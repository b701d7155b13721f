// Fuzz target of SVG images: the bytes go through the reader chain under an
// ".svg" URL and another one, loaded for a document in a headless view;
// an image that loads reports its size and names a fragment.
#include <cstddef>
#include <cstdint>

#include "gool/image.h"
#include "gool/image_reader.h"
#include "html/dom/document.h"
#include "html/view/init_engine.h"
#include "html/layout/svg_image.h"
#include "html/view/test_view.h"
#include "tool/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;  // larger files are only slower
  tool::set_debug_output({});
  html::init_engine();
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"fuzz.htm", 8));
  doc->attach_view(view.ptr());
  view->root = doc;
  for (const char* url : {"fuzz.svg?v=1", "fuzz.png"}) {
    (void)gool::svg_reader::recognises(data, size, tool::string(url));
    tool::handle<gool::image> img = gool::svg_reader(data, size, tool::string(url)).read(doc.ptr());
    if (!img) continue;
    (void)img->pixel_size();
    gool::image* part = img->fragment(tool::chars("a"));
    (void)part->pixel_size();
    (void)img->image_at_size(nullptr, 16, 16);
  }
  doc->unload(view.ptr());
  return 0;
}
