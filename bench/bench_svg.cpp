// The Adwaita scalable icons read as SVG drawings: each file loaded into
// its document, the viewport computed and every shape's geometry built,
// against librsvg reading the same bytes into a handle and asking its
// size.
#include <benchmark/benchmark.h>

#include <librsvg/rsvg.h>

#include <string>
#include <vector>

#include "bench/adwaita_icons.h"
#include "html/dom/document.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/svg_image.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

const std::vector<std::string>& icon_files() { return bench_icons::symbolic_icon_files(); }

int32_t build_shapes(html::view* v, html::element& el, int depth) {
  int32_t count = 0;
  for (const auto& n : el.children) {
    if (!n || !n->is_element() || depth > 64) continue;
    html::element& child = static_cast<html::element&>(*n);
    if (html::svg::build_geometry(v, child)) ++count;
    count += build_shapes(v, child, depth + 1);
  }
  return count;
}

void vorlix_svg_icons(benchmark::State& state) {
  html::init_engine();
  tool::set_debug_output({});
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> host = html::document::create(tool::wchars(u"host.htm", 8));
  host->attach_view(view.ptr());
  view->root = host;
  int64_t shapes = 0;
  for (auto _ : state) {
    for (const std::string& file : icon_files()) {
      tool::handle<html::svg_image> image = html::svg_image::load(reinterpret_cast<const uint8_t*>(file.data()),
                                                                  file.size(), tool::string("icon.svg"), host.ptr());
      html::svg_document* doc = image ? image->document_of() : nullptr;
      if (!doc) continue;
      benchmark::DoNotOptimize(html::svg::compute_viewport(view.ptr(), *doc).width);
      shapes += build_shapes(view.ptr(), *doc, 0);
      doc->unload(view.ptr());
    }
    // The view works off its update queue after the batch, as its update
    // timer does; otherwise the requests of every loaded icon pile up.
    view->flush_updates();
  }
  state.counters["files"] = double(icon_files().size());
  state.counters["shapes"] = double(shapes) / double(state.iterations());
  host->unload(view.ptr());
}
BENCHMARK(vorlix_svg_icons)->Unit(benchmark::kMillisecond);

void librsvg_icons(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& file : icon_files()) {
      RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(file.data()), file.size(), nullptr);
      if (!h) continue;
      gdouble width = 0, height = 0;
      (void)rsvg_handle_get_intrinsic_size_in_pixels(h, &width, &height);
      benchmark::DoNotOptimize(width);
      g_object_unref(h);
    }
  }
  state.counters["files"] = double(icon_files().size());
}
BENCHMARK(librsvg_icons)->Unit(benchmark::kMillisecond);

}  // namespace
