// vorlix-dev image: decode any supported image and write it as PNG (through
// an image-transformation filter chain on request), or list the frames of an
// animation.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "d2d/application.h"
#include "gool/animated_image.h"
#include "gool/image.h"
#include "gool/image_filter.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/image_properties.h"
#include "html/dom/document.h"
#include "html/dom/style.h"
#include "html/layout/svg_image.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tools/vorlix-dev/command.h"
#include "tool/utf8.h"

namespace {

// Decodes an image file and either writes it as a PNG or lists its frames. Both ways go through
// load, which tries the general decoder first and the SVG loader second; the latter needs a
// headless view and document, which host() keeps for the rest of the run. convert reads the
// transformation, loads the image, reduces a drawing or an animation to one still picture, filters
// and encodes it, and opens the output file last. type_name supplies the format's name for the
// printed lines, with one shared text for types that have no case.
const char* type_name(gool::image_type t) {
  switch (t) {
    case gool::image_type::png: return "PNG";
    case gool::image_type::gif: return "GIF";
    case gool::image_type::bmp: return "raw BGRA";
    case gool::image_type::svg: return "SVG";
    case gool::image_type::webp: return "WebP";
    case gool::image_type::jpeg: return "JPEG";
    case gool::image_type::ico: return "icon";
    default: return "system codecs (JPEG, BMP, ICO, CUR)";
  }
}

// The headless view and host document SVG drawings load into; kept for
// the command's run (the image's document lives in that view).
struct svg_host {
  tool::handle<html::test_view> view;
  tool::handle<html::document> doc;
  tool::handle<d2d::application> app;
  // The body runs before the members are destroyed, so the document is unloaded while its view
  // still exists. The members then go in reverse order: app, doc, view.
  ~svg_host() {
    if (doc) doc->unload(view.ptr());
  }
};

// The static is built on the first call and destroyed at exit, so a run that never reaches
// load_svg creates no view or document.
svg_host& host() {
  static svg_host h;
  return h;
}

tool::handle<gool::image> load_svg(const std::vector<uint8_t>& bytes, const char* path) {
  svg_host& h = host();
  // doc doubles as the mark that the setup has been done. The engine is initialised before the
  // view and document are made, and the document is attached to the view before any drawing loads
  // into it.
  if (!h.doc) {
    html::init_engine();
    h.view = html::test_view::create();
    h.doc = html::document::create(tool::wchars(u"host.htm", 8));
    h.doc->attach_view(h.view.ptr());
    h.view->root = h.doc;
    // An application that is already current is left alone. A new one is held in h.app, and it
    // becomes the process application only if none has been set.
    if (!d2d::application::current_app()) {
      h.app = d2d::application::create();
      if (h.app && !gool::process_application()) gool::set_process_application(h.app.ptr());
    }
  }
  tool::handle<html::svg_image> img = html::svg_image::load(bytes.data(), bytes.size(), tool::string(path), h.doc.ptr());
  // Sets the type that type_name later turns into "SVG" in the printed line.
  if (img) img->set_type(gool::image_type::svg);
  return img;
}

tool::handle<gool::image> load(const char* path) {
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(path, bytes)) {
    std::fprintf(stderr, "image: cannot read %s\n", path);
    return nullptr;
  }
  // The decoder takes a signed 32-bit length. A file of 2147483648 bytes would turn negative in
  // the cast below, so it is refused first.
  if (bytes.size() > size_t(INT32_MAX)) {
    std::fprintf(stderr, "image: %s is too large\n", path);
    return nullptr;
  }
  tool::handle<gool::image> img =
      gool::image::decode(tool::slice<uint8_t>(bytes.data(), int32_t(bytes.size())), tool::string(path));
  // An SVG drawing loads into a document of a view: a headless one.
  if (!img) img = load_svg(bytes, path);
  if (!img) std::fprintf(stderr, "image: %s is not an image this engine decodes, or it is damaged\n", path);
  return img;
}

int list_frames(const char* path) {
  tool::handle<gool::image> img = load(path);
  if (!img) return 1;
  gool::size sz = img->pixel_size();
  std::printf("%s: %s, %d x %d\n", path, type_name(img->type()), sz.width, sz.height);
  // A still image ends here; the loop count and frame table below are read through animated_image.
  if (img->is_bitmap()) {
    std::printf("  1 frame (still image)%s\n", img->has_alpha() ? ", with alpha" : "");
    return 0;
  }
  auto* a = static_cast<gool::animated_image*>(img.ptr());
  if (a->loop_count() == 0) std::printf("  loops forever\n");
  else std::printf("  plays %d time%s\n", a->loop_count(), a->loop_count() == 1 ? "" : "s");
  for (int i = 0; i < a->frame_count(); ++i) {
    const auto& f = a->frame_info(i);
    std::printf("  frame %d: %d x %d at (%d, %d), %d ms, %s, disposal before it %d\n", i, f.pixels->width(),
                f.pixels->height(), f.x, f.y, f.delay, f.replace == 1 ? "replaces" : "blends", f.disposal);
  }
  return 0;
}

// The filter chain of an image-transformation value; false after the
// reader's diagnostic when the text does not read.
bool read_transformation(const char* text, tool::handle<gool::image_filter>& chain) {
  tool::ustring wide = tool::from_utf8(tool::chars::from_cstr(text));
  html::css_scanner s(wide.c_str(), wide.length(), tool::string("--transform"), 1);
  tool::array<tool::value> values;
  bool important = false;
  // Reading has two stages. Text that is not a property value, or gives no values, stops here;
  // text that reads as a value but yields no transformation stops at the second test.
  if (!html::parse_property_value(nullptr, tool::string(), s, values, important) || values.length() == 0) {
    std::fprintf(stderr, "image: --transform '%s' does not read\n", text);
    return false;
  }
  html::image_layer layer;
  html::parse_image_transformation_list(layer, values.begin(), values.length());
  if (!layer.transformation) {
    std::fprintf(stderr, "image: --transform '%s' is not an image transformation\n", text);
    return false;
  }
  // Set only on success, so a caller that gets false keeps its chain unchanged. The handle keeps
  // the filters alive after the local layer is gone.
  chain = layer.transformation;
  return true;
}

// A null transform means no filtering. When there is one, it is read before the image, so a
// mistake in it is reported without decoding anything.
int convert(const char* in_path, const char* out_path, const char* transform) {
  tool::handle<gool::image_filter> chain;
  if (transform && !read_transformation(transform, chain)) return 1;
  tool::handle<gool::image> img = load(in_path);
  if (!img) return 1;
  tool::handle<gool::image> still = img;
  // Drawings must be picked out before the is_bitmap test, because the last branch casts whatever
  // remains to animated_image.
  if (img->is_vector()) {
    // A drawing: rendered at its intrinsic size.
    const gool::size sz = img->pixel_size();
    // Both sides must be positive: a drawing of 0 x 50 gives null and ends in the message below
    // rather than in a rendering call.
    still = sz.width > 0 && sz.height > 0 ? img->image_at_size(nullptr, sz.width, sz.height) : nullptr;
    if (!still) {
      std::fprintf(stderr, "image: %s has no size to render at\n", in_path);
      return 1;
    }
  } else if (!img->is_bitmap()) {
    // The first frame of an animation, as its canvas shows it.
    auto* a = static_cast<gool::animated_image*>(img.ptr());
    still = a->frame_at(1);
    if (!still) {
      std::fprintf(stderr, "image: %s has no frame to write\n", in_path);
      return 1;
    }
  }
  if (chain) still = still->filtered(chain.ptr());
  tool::array<uint8_t> png;
  if (gool::image::encode(still.ptr(), png, gool::image_type::png, 0) <= 0) {
    std::fprintf(stderr, "image: cannot encode %s as PNG\n", in_path);
    return 1;
  }
  // trunc empties an existing file, so the stream is opened only once there is a finished PNG to
  // put in it.
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.begin()), std::streamsize(png.length()));
  if (!out) {
    std::fprintf(stderr, "image: cannot write %s\n", out_path);
    return 1;
  }
  // The size is taken from the filtered picture, which is what was written, while the type printed
  // is that of the source image.
  gool::size sz = still->pixel_size();
  std::printf("%s: %s, %d x %d -> %s (%d bytes)\n", in_path, type_name(img->type()), sz.width, sz.height, out_path,
              png.length());
  return 0;
}

}  // namespace

VORLIX_DEV_COMMAND(image, "image FILE OUT.png [--transform 'CHAIN'] | image --frames FILE") {
  if (argc == 2 && std::strcmp(argv[0], "--frames") == 0) return list_frames(argv[1]);
  // A first argument with a leading dash is taken as a switch, so a mistyped one reaches the usage
  // text instead of being opened as a file. A file whose name begins with a dash can be given as
  // "./-a.png".
  if (argc == 2 && argv[0][0] != '-') return convert(argv[0], argv[1], nullptr);
  if (argc == 4 && argv[0][0] != '-' && std::strcmp(argv[2], "--transform") == 0)
    return convert(argv[0], argv[1], argv[3]);
  std::fprintf(stderr,
               "usage: vorlix-dev image FILE OUT.png     decode (first frame, upright) and write PNG\n"
               "       vorlix-dev image FILE OUT.png --transform 'colorize(red) flip-x'\n"
               "                                         the same through an image-transformation chain\n"
               "       vorlix-dev image --frames FILE    list frame sizes and delays\n");
  return 2;
}
