// Graphics.Image: a counted engine image in the object's slot; bitmaps made
// by painters and element snapshots, decoded bytes, composition, crops and
// encodings. Also the painter call that image and canvas drawing share.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/bitmap_compose.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/request.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/box_painters.h"
#include "html/paint/image_animators.h"
#include "html/values/length_spec.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/fetch_classes.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/js_bytes.h"
#include "xdomjs/units.h"

namespace vjs {

namespace {

// Stays zero until registration is given its address. js_to_image and is_image_object test for
// zero first, so before that no value passes as an image.
uint32_t image_class = 0;

// Gives back the one reference the script object owns, the counterpart of the add_ref in
// image_construct. An empty slot is skipped.
void finalize_image(JSRuntime*, script_value o) {
  if (auto* img = static_cast<gool::image*>(get_opaque(o, image_class))) img->release();
}

// The reference is borrowed from the script object's slot, so it may be used only while this_value
// is alive.
gool::image& this_image(script_value this_value) {
  gool::image* img = js_to_image(this_value);
  if (!img) throw om::type_error("not an image");
  return *img;
}

// The is_bitmap test is what makes the downcast valid; the caller supplies the error text for
// other kinds of image.
tool::handle<gool::bitmap> this_bitmap(script_value this_value, const char* message) {
  gool::image& img = this_image(this_value);
  if (!img.is_bitmap()) throw om::type_error(message);
  return static_cast<gool::bitmap*>(&img);
}

// A new bitmap of w x h filled with the colour; RangeError beyond the limits.
tool::handle<gool::bitmap> new_bitmap(int64_t w, int64_t h, gool::argb clear) {
  // The limits see the full 64-bit sizes, ahead of the narrowing to int32_t. The other way round,
  // a width of 4294967297 would arrive as 1 and pass.
  if (!gool::image_limits::current().allows(w, h)) throw om::range_error("dimensions are too large");
  tool::handle<gool::bitmap> b(new gool::bitmap(int32_t(w), int32_t(h), true));
  // A size within the limits can still yield no pixel memory; that is reported with the same
  // RangeError.
  if (b->ensure_pixels().is_empty()) throw om::range_error("dimensions are too large");
  // Only the default colour, word 0x00FFFFFF with zero alpha, skips the fill. Another fully
  // transparent colour has a different word and is written.
  if (clear.a != 0 || clear.word() != gool::argb::from_word(0x00FFFFFFu).word()) b->fill(clear);
  return b;
}

// ---- construction ----

struct image_arguments {
  // In order of appearance: layout width and height, then the width and height a snapshot is
  // fitted into. Only the first lengths_read entries were given.
  html::length_spec lengths[4];
  int lengths_read = 0;
  gool::argb clear = gool::argb::from_word(0x00FFFFFFu);
  hvalue painter;
  // Borrowed: the caller's arguments keep the element alive during the construction.
  html::element* element = nullptr;
};

// Sorts the constructor's arguments by kind instead of position: (100, 50, painter) and (painter,
// 100, 50) give the same result. A later colour, painter or element replaces an earlier one, and a
// value of no known kind is ignored.
image_arguments classify(xcontext& c, int argc, script_value* argv) {
  image_arguments a;
  for (int i = 0; i < argc; ++i) {
    const script_value v = argv[i];
    // Lengths are tried first, so a value readable both as length and as colour counts as a length
    // while a slot is free. After four lengths it falls through to the colour test.
    if (a.lengths_read < 4) {
      html::length_spec l = js_to_length_or_none(c.ctx, v);
      if (l.is_set()) {
        a.lengths[a.lengths_read++] = l;
        continue;
      }
    }
    gool::argb color;
    if (js_to_set_color(c.ctx, v, color)) a.clear = color;
    else if (is_callable(c.ctx, v)) a.painter.set(v);
    else if (html::node* n = js_to_node_or_null(v); n && n->is_element()) a.element = static_cast<html::element*>(n);
  }
  return a;
}

// A length in device pixels along one axis, and the number it was written with.
double device_pixels(const html::length_spec& l, html::view* v, bool horizontal) {
  // Length values are kept in thousandths: a value of 1500 in this unit is 1.5 device pixels and
  // needs no scaling.
  if (l.unit == html::LU_PPX) return l.value / 1000.0;
  const double n = l.value / 1000.0;
  // These units follow the view's scale for the axis: 100 units at a factor of 1.5 give 150
  // pixels. Without a view the factor is 1.
  if (l.unit == html::LU_PX || l.unit == html::LU_DIP) {
    const gool::sizef dp = v ? v->dips_to_pixels_f(1, 1) : gool::sizef(1, 1);
    return n * (horizontal ? dp.width : dp.height);
  }
  return double(l.to_pixels(html::length_spec(), 0, 0, v));
}

// Lays an element out at another border-box size for a snapshot and puts
// its own size back when it ends, also when a painter throws.
class snapshot_size {
 public:
  snapshot_size(html::view* v, html::element& el, int32_t width, int32_t height) : view_(v), element_(el) {
    (void)el.used_style_of(v);
    (void)el.ensure_layout(v);
    // Style and layout are brought up to date by the two calls above; the boxes read from here on
    // depend on them.
    const gool::rect border = el.border_box(v, html::element::space_self);
    // The element already has the wanted size, so resized_ stays false and the destructor leaves
    // it alone.
    if (border.width() == width && border.height() == height) {
      v->ensure_size(&el);
      return;
    }
    // The content size is remembered for the destructor. With a border box 120 wide and content
    // 100 wide, a wanted width of 200 sets the content to 200 - 20 = 180. The clamp to 0 covers a
    // wanted size smaller than borders and paddings together.
    const gool::rect content = el.content_box(v, html::element::space_self);
    content_width_ = content.width();
    content_height_ = content.height();
    // Borders and paddings keep their widths; the content takes the rest.
    (void)el.set_width(v, std::max(0, width - (border.width() - content_width_)));
    (void)el.set_height(v, std::max(0, height - (border.height() - content_height_)));
    resized_ = true;
  }
  // Runs during unwinding too. It sets the remembered content size, not the border box, because
  // set_width and set_height were given content sizes.
  ~snapshot_size() {
    if (!resized_) return;
    (void)element_.set_width(view_, content_width_);
    (void)element_.set_height(view_, content_height_);
    // Intrinsic sizes worked out while the element had the snapshot's size must not outlive it.
    element_.layout_record()->drop_intrinsics();
  }
  // A copy would put the size back a second time, possibly after the element was laid out anew.
  snapshot_size(const snapshot_size&) = delete;
  snapshot_size& operator=(const snapshot_size&) = delete;

 private:
  html::view* view_;
  html::element& element_;
  bool resized_ = false;
  // Meaningful only while resized_ is true.
  int32_t content_width_ = 0, content_height_ = 0;
};

// Works out the size first, then takes one of two routes: with an element and a view it paints the
// element and lets an optional painter draw on top; otherwise the painter alone draws on a cleared
// bitmap. Both end by wrapping the bitmap in an object made for new_target.
script_value image_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&]() -> script_value {
    xcontext c(ctx);
    image_arguments a = classify(c, argc, argv);
    html::view* v = c.get_view();
    double w = 0, h = 0, sx = 1, sy = 1;
    // An element keeps its own border-box size unless both lengths are given and neither is auto;
    // a single length beside an element has no effect on the layout size.
    const bool sized = a.lengths_read >= 2 && !a.lengths[0].is_auto() && !a.lengths[1].is_auto();
    if (a.element && !sized) {
      // Without a view the box is empty, so the size check below throws.
      const gool::rect box = v ? a.element->border_box(v, html::element::space_self) : gool::rect();
      w = std::abs(box.width()), h = std::abs(box.height());
    } else {
      if (a.lengths_read > 0) w = device_pixels(a.lengths[0], v, true);
      if (a.lengths_read > 1) h = device_pixels(a.lengths[1], v, false);
      // The scale lets the painter draw in the units the size was written in: 100 units that
      // became 150 pixels give sx = 1.5. A zero or missing length takes 1, which avoids dividing
      // by zero.
      const double nw = a.lengths[0].value / 1000.0, nh = a.lengths[1].value / 1000.0;
      sx = nw != 0 ? w / nw : 1;
      sy = nh != 0 ? h / nh : 1;
    }
    // The bitmap size a snapshot is fitted into: by default its own.
    const double pw = a.lengths_read > 2 ? device_pixels(a.lengths[2], v, true) : w;
    const double ph = a.lengths_read > 3 ? device_pixels(a.lengths[3], v, false) : h;
    // Written as a negated comparison so that NaN fails as well. Sizes between 0 and 1 are refused
    // too, since the casts below would cut them to 0.
    if (!(w >= 1) || !(h >= 1)) throw om::range_error("dimensions are less or equal to zero");
    if (!a.element && !a.painter.is_defined())
      throw om::type_error("no element and no painter callback provided");
    // Without an application no surface is made, and the result is the cleared bitmap with nothing
    // drawn on it.
    gool::application* app = gool::process_application();
    tool::handle<gool::bitmap> b;
    tool::handle<gool::graphics> surface;
    if (a.element && v) {
      // Tests the laid-out size, because new_bitmap sees only the fitted one: a huge element
      // shrunk into a small bitmap would get past it. It also has to precede the casts to int32_t.
      if (w > double(gool::image_limits::current().max_side) || h > double(gool::image_limits::current().max_side))
        throw om::range_error("dimensions are too large");
      snapshot_size layout(v, *a.element, int32_t(w), int32_t(h));
      // The smaller ratio keeps the proportions: 200 x 100 fitted into 100 x 100 gives min(0.5, 1)
      // = 0.5 and a bitmap of 100 x 50. A factor above 1 enlarges.
      const double fit = (pw != w || ph != h) && pw > 0 && ph > 0 ? std::min(pw / w, ph / h) : 1.0;
      b = new_bitmap(int64_t(w * fit), int64_t(h * fit), a.clear);
      b->set_scale(float(fit), float(fit));
      // keep_pixels leaves the colour new_bitmap filled in, instead of clearing the bitmap again.
      surface = app ? app->create_bits_graphics(b.ptr(), gool::keep_pixels) : nullptr;
      if (surface) {
        // Code that asks the view for its graphics while the element paints must get this bitmap,
        // not the window. The scope is declared after the surface and so ends before it.
        current_surface_scope current(v, surface.ptr());
        {
          // The element's border box lands on the bitmap's origin, scaled
          // to fit. The drawing area is the element's box at the laid-out
          // size, in the view coordinates the paint walk uses; the painter
          // gets the bitmap's own area back.
          const gool::rect box = a.element->border_box(v, html::element::space_view);
          const gool::rect bitmap_area = surface->clip_rect();
          surface->set_clip_rect(gool::rect(box.left, box.top, box.left + int32_t(w), box.top + int32_t(h)));
          // Created before save_state so that it notes the outer depth. Leaving the block then
          // undoes the scaling and the shift, and the painter starts without them.
          gool::state_depth_guard restore(surface.ptr());
          surface->save_state();
          if (fit != 1.0) surface->scale(float(fit), float(fit));
          // For a box at (30, 40) the shift is (-30, -40), in unscaled units because the scaling
          // was set first.
          surface->translate(float(-box.left), float(-box.top));
          // The snapshot renders the element by itself.
          html::mark_rendered_root(surface.ptr(), a.element);
          html::paint_element(v, surface.ptr(), *a.element, a.element->view_pos(v));
          // The mark is taken off before the painter runs, since it concerns only the element's
          // own rendering.
          html::mark_rendered_root(surface.ptr(), nullptr);
          surface->set_clip_rect(bitmap_area);
        }
        if (a.painter.is_defined())
          call_painter_on(c, surface.ptr(), nullptr, a.painter.get(), value_undefined, float(sx), float(sy));
      }
    } else {
      // Also reached by an element without a view, provided two lengths gave a size; the element
      // itself is then not painted.
      b = new_bitmap(int64_t(w), int64_t(h), a.clear);
      b->set_scale(float(sx), float(sy));
      surface = app ? app->create_bits_graphics(b.ptr(), gool::keep_pixels) : nullptr;
      if (surface && a.painter.is_defined())
        call_painter_on(c, surface.ptr(), nullptr, a.painter.get(), value_undefined, float(sx), float(sy));
    }
    // Lets go of the surface before the bitmap is handed to script.
    surface = nullptr;
    const script_value o = create_host_object(ctx, image_class, b.ptr(), new_target);
    // The object needs a reference of its own because `b` drops its one on return; finalize_image
    // releases it. After a failed creation there is no object to own it.
    if (!value_is_exception(o)) b->add_ref();
    return o;
  });
}

// ---- members ----

script_value image_src(xcontext& c, script_value this_value) {
  return string_to_js(c.ctx, this_image(this_value).url().chars());
}

// Counts bitmap pixels, not the units given to the constructor: 100 units at a scale of 1.5 report
// 150.
script_value image_width(xcontext&, script_value this_value) {
  return value_from_int32(this_image(this_value).pixel_size().width);
}

script_value image_height(xcontext&, script_value this_value) {
  return value_from_int32(this_image(this_value).pixel_size().height);
}

script_value image_packaging(xcontext& c, script_value this_value) {
  // Types without a MIME name answer "image/unknown".
  const char* name = gool::image::mime_type(this_image(this_value).type());
  return string_to_js(c.ctx, tool::chars::from_cstr(name ? name : "image/unknown"));
}

// Outside the bitmap the answer is undefined.
script_value image_color_at(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::image& img = this_image(this_value);
  const int32_t x = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0, y = argc > 1 ? js_to_int(c.ctx, argv[1]) : 0;
  const gool::size s = img.pixel_size();
  // The far edges are exclusive: an image 100 wide accepts x from 0 to 99.
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return value_undefined;
  // Rasterizing at the image's own size lets images that are not bitmaps answer as well.
  tool::handle<gool::bitmap> b = img.rasterize(nullptr, s.width, s.height);
  if (!b || !b->ensure_pixels_for_reading()) return value_undefined;
  const gool::argb* row = b->row(y);
  // The raster's width is checked again, as the earlier test used the image's size and not the
  // raster's.
  return row && x < b->width() ? color_to_js(c.ctx, row[x]) : value_undefined;
}

// Unlike the other members, a receiver that is no image gives false here instead of an error.
script_value image_update(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::image* img = js_to_image(this_value);
  if (!img) return value_false;
  if (!is_callable(c.ctx, arg(argc, argv, 0))) throw om::type_error("painter is not a function");
  if (!img->is_bitmap()) throw om::type_error("image is not a bitmap");
  // Serves as the mark for "no colour given": the old pixels then stay and the painter draws over
  // them.
  gool::argb clear = gool::keep_pixels;
  if (argc > 1) {
    gool::argb given;
    // A plain number is accepted as a colour only through the second test; the comma expression
    // assigns it and yields true. Other values leave the pixels as they are.
    if (js_to_set_color(c.ctx, argv[1], given) || (value_is_number(argv[1]) && (given = js_to_color(c.ctx, argv[1]), true)))
      clear = given;
  }
  // Holds the bitmap while the painter runs, since script code could drop the last other
  // reference.
  tool::handle<gool::bitmap> b(static_cast<gool::bitmap*>(img));
  if (clear.word() != gool::keep_pixels.word()) b->fill(clear);
  gool::application* app = gool::process_application();
  tool::handle<gool::graphics> surface = app ? app->create_bits_graphics(b.ptr(), gool::keep_pixels) : nullptr;
  if (surface) call_painter_on(c, surface.ptr(), nullptr, argv[0], value_undefined, 0, 0);
  return value_true;
}

script_value image_compose(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::image* dst = js_to_image(this_value);
  gool::image* src = js_to_image(arg(argc, argv, 0));
  if (!dst || !src) throw om::type_error("not an image");
  if (!dst->is_bitmap() || !src->is_bitmap()) throw om::type_error("not a bitmap");
  int32_t n[6];
  // n[0] and n[1] are the target position, n[2] and n[3] the source's left and top, n[4] and n[5]
  // its width and height. They start at the third argument, after the source image and the
  // operation name.
  for (int i = 0; i < 6; ++i) n[i] = js_to_int_or_none(c.ctx, arg(argc, argv, i + 2));
  constexpr int32_t none = int32_t(0x80000000);
  auto or_zero = [&](int i) { return n[i] == none ? 0 : n[i]; };
  // Both coordinates are needed; one alone leaves the position at (0, 0).
  const gool::point at = n[0] != none && n[1] != none ? gool::point(n[0], n[1]) : gool::point(0, 0);
  auto& source_bitmap = static_cast<gool::bitmap&>(*src);
  gool::rect source(0, 0, source_bitmap.width(), source_bitmap.height());
  // The height, the last argument, decides whether a source rectangle applies. Without it the
  // whole source is used, whatever the three values before it say.
  if (n[5] != none) {
    // Added in 64 bits and then clamped: left 2000000000 with width 1000000000 ends at 2147483647
    // instead of wrapping to a negative edge.
    const int64_t left = or_zero(2), top = or_zero(3);
    source = gool::rect(or_zero(2), or_zero(3), saturate_to_int32(double(left + or_zero(4))),
                        saturate_to_int32(double(top + n[5])));
  }
  const tool::string name = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  gool::compose_op op;
  if (!gool::compose_op_from_name(name.c_str(), op)) throw om::type_error("unknown operation");
  gool::compose(static_cast<gool::bitmap&>(*dst), source_bitmap, at, source, op);
  // Answers the target image, so that calls can be chained.
  return image_to_js(c.ctx, dst);
}

script_value image_to_bytes(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::image& img = this_image(this_value);
  const tool::string packaging = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  int32_t quality = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  if (quality == int32_t(0x80000000)) quality = 75;
  const std::string_view p(packaging.c_str());
  gool::image_type type = gool::image_type::none;
  // For "raw" and "bgra" the type stays none, which selects the unencoded pixels further down.
  if (p.empty() || p == "png") type = gool::image_type::png;
  else if (p == "jpeg") type = gool::image_type::jpeg;
  else if (p == "webp") type = gool::image_type::webp;
  else if (p != "raw" && p != "bgra") throw om::type_error("unknown packaging");
  // An image beyond the limits is not rasterized and leaves `b` null, which both routes below must
  // cope with.
  const gool::size s = img.pixel_size();
  tool::handle<gool::bitmap> b =
      gool::image_limits::current().allows(s.width, s.height) ? img.rasterize(nullptr, s.width, s.height) : nullptr;
  if (type == gool::image_type::none) {
    if (b && b->ensure_pixels_for_reading()) return bytes_to_js(c.ctx, b->pixel_bytes());
    // When no pixels can be had, the raw route hands out the bytes the image was encoded in.
    const tool::array<uint8_t>& encoded = img.encoded_bytes();
    return bytes_to_js(c.ctx, tool::bytes(encoded.begin(), encoded.length()));
  }
  // Stays empty when there is no raster, so the script gets zero bytes and no exception.
  tool::array<uint8_t> out;
  if (b) (void)gool::image::encode(b.ptr(), out, type, quality);
  return bytes_to_js(c.ctx, tool::bytes(out.begin(), out.length()));
}

script_value image_crop(xcontext& c, script_value this_value, int argc, script_value* argv) {
  tool::handle<gool::bitmap> b = this_bitmap(this_value, "not a bitmap");
  int32_t n[4];
  for (int i = 0; i < 4; ++i) n[i] = i < argc ? js_to_int(c.ctx, argv[i]) : 0;
  // Turns position and size into edges: crop(10, 20, 30, 40) copies the rectangle (10, 20, 40,
  // 60). Adding as doubles and clamping keeps large values from overflowing.
  const gool::rect r(n[0], n[1], saturate_to_int32(double(n[0]) + n[2]), saturate_to_int32(double(n[1]) + n[3]));
  tool::handle<gool::bitmap> made = gool::copy_rect(*b, r);
  return image_to_js(c.ctx, made.ptr());
}

script_value image_from_bytes(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  // Four bytes or fewer are not offered to the decoder; like undecodable data they give null, not
  // an exception.
  if (data.length <= 4) return value_null;
  tool::handle<gool::image> img = gool::image::decode(data, tool::string());
  return img ? image_to_js(c.ctx, img.ptr()) : value_null;
}

// Settles a load: an Image of the data, or a plain string.
void settle_load(context* owner, const hvalue& resolve, const hvalue& reject, html::request* rq) {
  // The load may end after the script context was closed; there is then nobody to tell.
  if (!owner || !owner->ctx) return;
  xcontext c(owner->ctx);
  hvalue outcome;
  bool ok = false;
  // Data is looked at before the status: a response whose body decodes as an image resolves the
  // promise whatever its status was.
  if (rq->data.length() > 0) {
    tool::handle<gool::image> img = gool::image::create(rq->data, rq->url_utf8());
    if (img) {
      outcome = hvalue::adopt(image_to_js(c.ctx, img.ptr()));
      ok = !value_is_exception(outcome.get());
    } else {
      outcome = hvalue::adopt(string_to_js(c.ctx, tool::chars::from_cstr("unknown image format")));
    }
  } else {
    char text[48];
    // A status of 404 gives "load failure 404"; an unset or zero status gives "load aborted".
    if (rq->status != 0 && rq->status != html::request::unset) std::snprintf(text, sizeof text, "load failure %d", rq->status);
    else std::snprintf(text, sizeof text, "load aborted");
    outcome = hvalue::adopt(string_to_js(c.ctx, tool::chars::from_cstr(text)));
  }
  if (value_is_exception(outcome.get())) {
    outcome.clear();
    (void)owner->report_exception();
    return;
  }
  script_value args[1] = {outcome.get()};
  try {
    (void)owner->call((ok ? resolve : reject).get(), value_undefined, 1, args);
  } catch (const exec_exception&) {
    (void)owner->report_exception();
  }
  // Promise reactions wait as jobs, so a run is requested for them. The context is tested again
  // because the call above may have run script that closed it.
  if (owner->ctx) owner->request_job_run();
}

script_value image_load(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value source = arg(argc, argv, 0);
  tool::handle<html::request> rq;
  if (value_is_string(source)) {
    tool::string url = js_to_string(c.ctx, source);
    // Relative URLs are resolved against the document's base; without a document or a base the
    // text is used as given.
    if (html::document* d = c.get_document()) {
      const tool::string base = tool::to_utf8(d->base_url().chars());
      if (!base.is_empty()) url = tool::url::resolve(base.chars(), url.chars());
    }
    rq = html::request::create(tool::from_utf8(url.chars()).chars(), 5);
  } else {
    rq = js_to_request(source);
    if (!rq) throw om::type_error("url or request expected");
  }
  rq->requester = c.get_document();
  script_value functions[2];
  const script_value promise = create_promise(c.ctx, functions);
  // The engine already holds the pending exception; this throw only unwinds to the caller.
  if (value_is_exception(promise)) throw exec_exception();
  // The handles take over the references create_promise returned, so the functions are released
  // together with the callback that captures them.
  hvalue resolve = hvalue::adopt(functions[0]);
  hvalue reject = hvalue::adopt(functions[1]);
  // Captured by the callback, this keeps the context object in existence until the load ends,
  // which is why settle_load can still look at its ctx.
  tool::handle<context> owner(c.full());
  html::view* v = c.get_view();
  html::add_request_callback(rq.ptr(), [owner, resolve, reject](html::request* r) {
    settle_load(owner.ptr(), resolve, reject, r);
    return true;
  });
  // A request that was not accepted is settled here. The callback is removed first so that it
  // cannot settle the promise again, and the zero status makes the reason "load aborted".
  if (!v || !v->request_data(rq.ptr(), false)) {
    if (rq->status == html::request::unset) rq->status = 0;
    rq->callbacks = nullptr;
    settle_load(owner.ptr(), resolve, reject, rq.ptr());
  }
  return promise;
}

// Without the enumerable flag the getters stay out of property enumeration; having no setter, they
// are read-only.
constexpr uint8_t accessor = property_configurable;

const function_list_entry image_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Image", property_configurable),
    list_entry_getset("src", getter_entry<image_src>, nullptr, accessor),
    list_entry_getset("width", getter_entry<image_width>, nullptr, accessor),
    list_entry_getset("height", getter_entry<image_height>, nullptr, accessor),
    list_entry_getset("packaging", getter_entry<image_packaging>, nullptr, accessor),
    list_entry_function("colorAt", native_entry<image_color_at>, 2),
    list_entry_function("update", native_entry<image_update>, 2),
    list_entry_function("compose", native_entry<image_compose>, 8),
    list_entry_function("toBytes", native_entry<image_to_bytes>, 2),
    list_entry_function("crop", native_entry<image_crop>, 4),
};

const function_list_entry image_statics[] = {
    list_entry_function("fromBytes", native_entry<image_from_bytes>, 1),
    list_entry_function("load", native_entry<image_load>, 1),
};

}  // namespace

bool call_painter_on(xcontext& c, gool::graphics* surface, html::element* el, script_value painter,
                     script_value this_value, float scale_x, float scale_y) {
  html::document* d = c.get_document();
  html::view* v = c.get_view();
  // Without an element the Graphics is tied to the document and marked as an image context.
  tool::handle<xgraphics> g(new xgraphics(v, el ? el : d, surface));
  g->image_context = el == nullptr;
  const bool antialiasing = surface->set_antialiasing(true);
  // Taken before save_state, so that restoring to it undoes that save and any saves the painter
  // left open.
  const int depth = surface->state_depth();
  surface->save_state();
  current_surface_scope current(v, surface);
  // Taken after the save: this is the level at which the painter starts.
  g->base_depth = surface->state_depth();
  g->init_state(scale_x, scale_y);
  // adopt takes over a reference, so a given this value is retained first. An undefined one is
  // replaced by the document's object.
  hvalue self = hvalue::adopt(value_is_undefined(this_value) ? document_to_js(c.ctx, d) : retain_value(this_value));
  hvalue object = hvalue::adopt(graphics_to_js(c.ctx, g.ptr()));
  script_value args[1] = {object.get()};
  bool result = false;
  try {
    hvalue r = c.call(painter, self.get(), 1, args);
    // Jobs the painter queued are asked for while its surface is still the view's current one.
    c.request_job_run();
    result = c.value_to_bool(r.get());
  } catch (const exec_exception&) {
    // The same clean-up as on the normal path below; a step added to one belongs in the other.
    surface->restore_to_depth(depth);
    surface->set_antialiasing(antialiasing);
    g->detach_surface();
    throw;
  }
  surface->restore_to_depth(depth);
  surface->set_antialiasing(antialiasing);
  // A Graphics object the painter kept draws nothing afterwards.
  g->detach_surface();
  return result;
}

// Answers null for an unknown property name, or when there is no element, view or usable style.
script_value style_image_to_js(JSContext* ctx, html::element* el, html::view* v, tool::chars name) {
  const html::style* s = el && v ? el->used_style_of(v) : nullptr;
  if (!s || s->is_null()) return value_null;
  const std::string_view n(name.start, size_t(name.length));
  if (n == "list-style-image") {
    const html::image_ref& ref = s->paragraph.list_style_image;
    return ref.is_empty() ? value_null : image_to_js(ctx, ref.record->image.ptr());
  }
  const bool foreground = n == "foreground-image";
  if (!foreground && n != "background-image") return value_null;
  // The image as painted now: what an animation or a behaviour shows in
  // place of the style's, mirrored as the style asks, and of an animated
  // image the element's current frame.
  const html::image_layer& layer = foreground ? s->box.foreground : s->box.background;
  gool::image* shown = foreground ? html::shown_foreground_image(*el) : html::shown_background_image(*el);
  // The style's own image is the fallback when nothing is shown in its place.
  if (!shown && !layer.image.is_empty()) shown = layer.image.record->image.ptr();
  tool::handle<gool::image> img = html::mapped_layer_image(*s, shown, foreground);
  // The element's address serves as the viewer key, so two elements showing the same animated
  // image can be at different frames.
  if (img && img->needs_animation(reinterpret_cast<gool::viewer_key>(el)))
    img = html::current_frame(v, el, img.ptr(), layer.image_frame, foreground);
  return image_to_js(ctx, img.ptr());
}

script_value image_to_js(JSContext* ctx, gool::image* img) { return wrap_counted(ctx, image_class, img); }

// The pointer is borrowed. Null means that the value is no Image or that the class is not
// registered yet.
gool::image* js_to_image(script_value v) {
  return image_class ? static_cast<gool::image*>(get_opaque(v, image_class)) : nullptr;
}

// Goes by the class of the object alone, so an Image with an empty slot still counts, while
// js_to_image gives null for it.
bool is_image_object(script_value v) {
  void* opaque = nullptr;
  return image_class && value_is_object(v) && get_opaque_any(v, &opaque) == image_class;
}

void register_image_class(xcontext& c, script_value holder) {
  register_nested_class(c,
                        {&image_class, "Image", finalize_image, image_members, int(std::size(image_members)),
                         image_construct, 2, image_statics, int(std::size(image_statics))},
                        holder);
}

}  // namespace vjs
