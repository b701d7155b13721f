// vorlix-dev svg: loads an SVG file as the engine's SVG document and prints
// its viewport record, the viewBox transform for a box, and each shape's
// transform, figures, bounds and brushes; with --png OUT.png it also draws
// the document into a PNG of that box.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "d2d/offscreen_graphics.h"
#include "gool/brush.h"
#include "html/dom/document.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/svg_image.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

// Tells brushes apart by their dynamic type. A gradient that is not a linear_brush is labelled
// radial, and a brush that is neither solid nor gradient gives "other".
std::string brush_text(const gool::brush* b) {
  if (!b) return "none";
  if (auto* solid = dynamic_cast<const gool::solid_brush*>(b)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08x", unsigned(solid->color().word()));
    return buf;
  }
  if (auto* g = dynamic_cast<const gool::gradient_brush*>(b)) {
    std::string out = dynamic_cast<const gool::linear_brush*>(b) ? "linear(" : "radial(";
    for (const auto& s : g->stops()) {
      char buf[32];
      // Only right after the opening parenthesis is the separator left out, so two stops read
      // "linear(0 #..., 1 #...)". The longest stop needs about 25 characters, which fits the
      // buffer.
      std::snprintf(buf, sizeof buf, "%s%g #%08x", out.back() == '(' ? "" : ", ", s.position, unsigned(s.color.word()));
      out += buf;
    }
    return out + ")";
  }
  return "other";
}

// Prints one line per child element and then goes into that child, so the output follows document
// order. Text and other non-element nodes are skipped. An element for which build_geometry gives
// null prints just its tag name, but its children are still visited.
void print_shapes(html::view* v, html::element& el, int depth) {
  for (const auto& n : el.children) {
    if (!n || !n->is_element()) continue;
    html::element& child = static_cast<html::element&>(*n);
    html::svg::shape_data* d = html::svg::build_geometry(v, child);
    tool::string name = html::tag_name(child.tag_id());
    std::printf("%*s%s", depth * 2, "", name.c_str());
    if (d) {
      const auto& m = d->transform;
      // Left out when it is the identity to within 1e-7, so rounding noise does not show up as a
      // transform.
      if (!m.is_identity(1e-7f)) std::printf(" transform(%g %g %g %g %g %g)", m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
      if (d->geometry) {
        size_t points = 0;
        for (const auto& f : d->geometry->figures()) points += f.points.size();
        std::printf(" figures %zu points %zu", d->geometry->figures().size(), points);
      }
      std::printf(" bounds %g,%g,%g,%g fill %s stroke %s", d->bounds.left, d->bounds.top, d->bounds.right,
                  d->bounds.bottom, brush_text(d->fill.ptr()).c_str(), brush_text(d->stroke.ptr()).c_str());
      if (d->stroke) std::printf(" width %g", d->stroke_width);
      if (!d->dashes.empty()) {
        std::printf(" dashes");
        for (float f : d->dashes) std::printf(" %g", f);
      }
    }
    std::printf("\n");
    // The command starts at depth 1, so elements down to level 32 are printed and deeper ones are
    // not. This bounds the recursion on a very deeply nested file.
    if (depth < 32) print_shapes(v, child, depth + 1);
  }
}

}  // namespace

VORLIX_DEV_COMMAND(svg, "svg FILE [WIDTH HEIGHT] [--png OUT.png]: print an SVG drawing's viewport, shapes and paint") {
  std::vector<const char*> args;
  const char* png = nullptr;
  for (int i = 0; i < argc; ++i) {
    // "--png" may stand anywhere but needs a value after it. As the last argument it counts as
    // positional, so "svg a.svg --png" has two of those and ends in the usage message.
    if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
      png = argv[++i];
    else
      args.push_back(argv[i]);
  }
  int32_t width = 0, height = 0;
  // Either the file alone or the file with both sizes; a width without a height is refused. Sizes
  // must lie in 1 to 16384, which leaves 0 free to mean "not given" further down.
  if ((args.size() != 1 && args.size() != 3) ||
      (args.size() == 3 && (!vorlix_dev::read_int(args[1], 1, 16384, width) ||
                            !vorlix_dev::read_int(args[2], 1, 16384, height)))) {
    std::fprintf(stderr, "usage: vorlix-dev svg FILE [WIDTH HEIGHT] [--png OUT.png]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(args[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", args[0]);
    return 1;
  }
  // Comes before the first view or document is created.
  html::init_engine();
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> host = html::document::create(tool::wchars(u"host.htm", 8));
  host->attach_view(view.ptr());
  view->root = host;
  tool::handle<html::svg_image> image =
      html::svg_image::load(bytes.data(), bytes.size(), tool::string(args[0]), host.ptr());
  html::svg_document* doc = image ? image->document_of() : nullptr;
  if (!doc) {
    std::fprintf(stderr, "%s: not an SVG drawing\n", args[0]);
    return 1;
  }
  // The drawing's own view is preferred, with the host's view as fallback. The same one serves the
  // viewport, the shapes and the painting, so the printed numbers describe what is drawn.
  html::view* v = doc->get_view() ? doc->get_view() : view.ptr();
  const html::svg_viewport_record& rec = html::svg::compute_viewport(v, *doc);
  std::printf("viewport x %g y %g width %g height %g viewBox %g %g %g %g preserve 0x%x\n", rec.x, rec.y, rec.width,
              rec.height, rec.view_box_x, rec.view_box_y, rec.view_box_width, rec.view_box_height,
              unsigned(rec.preserve));
  // With no size given, the box is the drawing's own viewport cut to whole pixels, so a width of
  // 99.6 becomes 99.
  if (!width) width = int32_t(rec.width), height = int32_t(rec.height);
  const gool::affine_mtx m = html::svg::viewbox_transform(rec, float(width), float(height));
  std::printf("box %d x %d: viewBox transform(%g %g %g %g %g %g)\n", width, height, m.m11, m.m12, m.m21, m.m22, m.dx,
              m.dy);
  print_shapes(v, *doc, 1);
  if (png) {
    tool::handle<d2d::application> app;
    // An application that already exists is reused. One created here is held by the handle until
    // the PNG is written, and it becomes the process application only if there is none yet.
    if (!d2d::application::current_app()) {
      app = d2d::application::create();
      if (app && !gool::process_application()) gool::set_process_application(app.ptr());
    }
    tool::handle<gool::bitmap> out(new gool::bitmap(width, height, true));
    {
      // The bitmap starts out white. The graphics handle is released at the end of this block,
      // before write_png reads the pixels; keep that order. Without a target, painting is skipped.
      tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(out.ptr(), gool::argb(255, 255, 255)));
      if (g->target()) doc->paint(v, g.ptr(), gool::size(width, height));
    }
    if (!vorlix_dev::write_png(*out, png)) {
      std::fprintf(stderr, "cannot write %s\n", png);
      return 1;
    }
    std::printf("%s: %d x %d\n", png, width, height);
  }
  // The host document is unloaded while the view still exists, before the handles are released on
  // return.
  host->unload(view.ptr());
  return 0;
}
