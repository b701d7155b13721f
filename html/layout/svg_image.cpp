/*
 * Parses SVG markup into a document of its own and paints it into bitmaps on demand. Loading lays
 * the document out once; drawing asks image_at_size for pixels, which tries the cache and on a
 * miss goes through prepare, apply_colors and render. An image and the fragments made from it work
 * on one document, so its root colours and layout size are whatever the last rendering left. Each
 * rendering therefore sets both again before it paints.
 */
#include "html/layout/svg_image.h"

#include <utility>

#include "gool/application.h"
#include "gool/graphics.h"
#include "gool/image_reader.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "tool/utf8.h"

namespace html {

namespace {

// An SVG image includes nothing and has no sheets of its own to load.
class svg_markup_host final : public markup_host {
 public:
  bool load_include(tool::chars, tool::array<uint8_t>&) override { return false; }
};

class svg_factory final : public gool::svg_image_factory {
 public:
  tool::handle<gool::image> create_svg_image(const uint8_t* data, size_t length, const tool::string& url,
                                             void* context) override {
    // The context must have been passed as a document pointer, since the cast is unchecked. The
    // returned handle takes hold before the temporary one lets go.
    return svg_image::load(data, length, url, static_cast<document*>(context)).ptr();
  }
};

}  // namespace

void install_svg_images() {
  // Static, because the registered pointer must stay valid after this call returns.
  static svg_factory factory;
  gool::set_svg_image_factory(&factory);
}

tool::handle<svg_image> svg_image::load(const uint8_t* data, size_t length, const tool::string& url,
                                        document* requester) {
  view* v = requester ? requester->get_view() : nullptr;
  // The stream takes a signed 32-bit length, so longer data is refused before the cast below could
  // change its size.
  if (!v || !data || length > size_t(INT32_MAX)) return nullptr;
  istream in(tool::bytes(data, int32_t(length)), url);
  if (!markup_is_svg(in)) return nullptr;
  tool::handle<svg_document> doc = svg_document::create(tool::from_utf8(url.chars()).chars());
  doc->attach_view(v);
  svg_markup_host host;
  parse_result parsed;
  parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, v, &host);
  doc->update_layout(v);
  ensure_layout(v, doc.ptr());
  // Laid out here: what the parse queued for the view's next update is
  // done already.
  tool::array<element*> stack;
  // An explicit stack walks the tree, so deep nesting costs no call depth. The document itself is
  // forgotten first, then its elements.
  stack.push(doc.ptr());
  while (!stack.is_empty()) {
    element* el = stack.pop();
    v->updates.forget(el);
    for (const auto& c : el->children)
      if (c->is_element()) stack.push(static_cast<element*>(c.ptr()));
  }
  return tool::handle<svg_image>(new svg_image(doc.ptr()));
}

svg_image::svg_image(svg_document* doc) : doc_(doc) {}

svg_image::~svg_image() {
  if (doc_) doc_->unload(doc_->get_view());
}

gool::size svg_image::intrinsic_size() const {
  if (!doc_) return gool::size(no_document_side, no_document_side);
  return doc_->intrinsic_size(doc_->get_view());
}

// The table keeps the handle, so the raw pointer returned is good while this image holds its
// entry. An id for which fragment_box fails gets a 0 x 0 box and is remembered too, so it is not
// looked up again.
gool::image* svg_image::fragment(tool::chars id) {
  if (!doc_) return this;
  tool::string key(id);
  if (tool::handle<gool::image>* known = fragments_.get_ptr(key)) return known->ptr();
  gool::sizef box;
  const tool::ustring wide = tool::from_utf8(id);
  if (!doc_->fragment_box(doc_->get_view(), wide.chars(), box)) box = gool::sizef(0, 0);
  tool::handle<gool::image> made(new svg_image_fragment(doc_.ptr(), key, box));
  *fragments_.get_ptr(key, true) = made;
  return made.ptr();
}

gool::bitmap* svg_image::find_cached(int width, int height, int32_t style_key) const {
  // The bitmap stays owned by the cache, so a caller must take a handle before the cache changes.
  for (int32_t i = cache_.count() - 1; i >= 0; --i) {
    const cache_entry& e = cache_[i];
    if (e.bitmap && e.style_key == style_key && e.bitmap->width() == width && e.bitmap->height() == height)
      return e.bitmap.ptr();
  }
  return nullptr;
}

bool svg_image::prepare(drawing_setup& out) const {
  out.v = doc_ ? doc_->get_view() : nullptr;
  if (!out.v) return false;
  out.drawer = element::painting_element();
  // Without a drawing element or a style the key stays 0, and such drawings share their
  // renderings.
  if (out.drawer) {
    style* s = out.drawer->used_style_of(out.v);
    if (s) out.style_key = int32_t(s->hash());
  }
  return true;
}

void svg_image::apply_colors(const drawing_setup& setup) {
  doc_->register_with_view(setup.v);
  style* s = setup.drawer ? setup.drawer->used_style_of(setup.v) : nullptr;
  // An element that sets neither colour shows the drawing's own colours,
  // not those of the last element that set them.
  const bool colored = s && !(s->character.fill.is_undefined() && s->character.stroke.is_undefined());
  // One colour is enough for both to be passed on: with only fill set, the inner test is false and
  // colored is true.
  const bool changed = colored ? doc_->set_root_colors(setup.v, s->character.fill.to_argb(), s->character.stroke.to_argb())
                               : doc_->clear_root_colors();
  if (changed) doc_->register_with_view(setup.v);
}

// Needs a setup that prepare accepted, as the document is used unchecked. The limits are tested
// before a bitmap is made, and layout follows the last early return, so a failure here leaves the
// document's layout alone.
template <typename Paint>
tool::handle<gool::bitmap> svg_image::render(const drawing_setup& setup, int width, int height, gool::argb clear,
                                             Paint&& paint) {
  gool::application* app = gool::process_application();
  if (!app || !gool::image_limits::current().allows(width, height)) return nullptr;
  tool::handle<gool::bitmap> b = app->create_bitmap(width, height);
  if (!b) return nullptr;
  tool::handle<gool::graphics> gfx = app->create_graphics_for(b.ptr(), clear);
  if (!gfx) return nullptr;
  doc_->layout_to_size(setup.v, width, height);
  paint(gfx.ptr());
  return b;
}

namespace {
// The drawing element is current in the document while a rendering is made.
struct current_drawer {
  svg_document* doc;
  current_drawer(svg_document* d, element* el) : doc(d) { doc->set_drawing_element(el); }
  // Runs on every way out, a null rendering included.
  ~current_drawer() { doc->set_drawing_element(nullptr); }
};
}  // namespace

tool::handle<gool::image> svg_image::image_at_size(void*, int width, int height) {
  drawing_setup setup;
  if (width < 1 || height < 1 || !prepare(setup)) return nullptr;
  // Asked before the document is touched, so a hit costs no restyling or layout.
  if (gool::bitmap* hit = find_cached(width, height, setup.style_key)) return hit;
  current_drawer current(doc_.ptr(), setup.drawer);
  apply_colors(setup);
  tool::handle<gool::bitmap> b =
      render(setup, width, height, gool::argb(0, 0, 0, 0),
             [&](gool::graphics* gfx) { doc_->paint(setup.v, gfx, gool::size(width, height)); });
  // A failed rendering is not stored, so the next call tries again.
  if (b) cache_.push(cache_entry{b, setup.style_key});
  return b.ptr();
}

tool::handle<gool::bitmap> svg_image::rasterize(void*, int width, int height) {
  drawing_setup setup;
  if (width < 1 || height < 1 || !prepare(setup)) return nullptr;
  current_drawer current(doc_.ptr(), setup.drawer);
  apply_colors(setup);
  return render(setup, width, height, gool::argb(0, 0, 0, 0),
                [&](gool::graphics* gfx) { doc_->paint(setup.v, gfx, gool::size(width, height)); });
}

void svg_image::draw_f(gool::graphics* gfx, const gool::rectf& destination, const gool::rect&, uint8_t opacity) {
  if (!gfx) return;
  // Fractions are cut off: a 24.9 x 16.2 destination gets a 24 x 16 rendering, drawn over the
  // exact rectangle. A side below 1 becomes 0, for which image_at_size answers null and nothing is
  // drawn.
  const int width = int(destination.width()), height = int(destination.height());
  tool::handle<gool::image> shown = image_at_size(gfx, width, height);
  if (shown && shown->is_bitmap())
    gfx->draw_bitmap(static_cast<gool::bitmap*>(shown.ptr()), destination, gool::rect(0, 0, width, height),
                     opacity);
}

void svg_image::draw(gool::graphics* gfx, const gool::rect& destination, const gool::rect& source,
                     uint8_t opacity) {
  draw_f(gfx,
         gool::rectf(float(destination.left), float(destination.top), float(destination.right),
                     float(destination.bottom)),
         source, opacity);
}

svg_image_fragment::svg_image_fragment(svg_document* doc, tool::string id, gool::sizef box)
    : svg_image(doc), id_(std::move(id)), box_(box) {}

gool::size svg_image_fragment::intrinsic_size() const { return gool::size(int(box_.width), int(box_.height)); }

tool::handle<gool::image> svg_image_fragment::image_at_size(void*, int width, int height) {
  drawing_setup setup;
  if (width < 1 || height < 1 || !prepare(setup)) return nullptr;
  // This cache is the fragment's own, so size and style identify a rendering without the id.
  if (gool::bitmap* hit = find_cached(width, height, setup.style_key)) return hit;
  current_drawer current(doc_.ptr(), setup.drawer);
  apply_colors(setup);
  const tool::ustring wide = tool::from_utf8(id_.chars());
  tool::handle<gool::bitmap> b =
      render(setup, width, height, gool::keep_pixels,
             [&](gool::graphics* gfx) { doc_->paint_fragment(setup.v, gfx, wide.chars(), box_); });
  if (b) cache_.push(cache_entry{b, setup.style_key});
  return b.ptr();
}

}  // namespace html
