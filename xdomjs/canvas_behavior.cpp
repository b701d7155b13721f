// The "graphics" canvas behaviour (a bitmap scripts draw into whenever they
// like, shown over the element's content box) and the paint hooks that run
// an element's paintBackground, paintContent, paintForeground and
// paintOutline functions during painting.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

// Infinity stands for "no size given"; the std::isinf tests in used_width, used_height and
// get_graphics depend on it.
constexpr float unset_size = std::numeric_limits<float>::infinity();

class xgraphics_canvas;

}  // namespace

// The behaviour keeps the canvas size in dips, the drawing context that graphics() makes on
// demand, and the cached script object that canvas_members hands out. View and element are weak
// references, so methods that use them check for null first.
class canvas : public html::ctl {
 public:
  canvas() : html::ctl(HANDLE_SIZE | HANDLE_DRAW) {}

  tool::weak_handle<html::view> view;
  tool::weak_handle<html::element> element;
  tool::handle<xgraphics> context;
  float width = unset_size;
  float height = unset_size;
  hvalue members;

  float used_width() const { return std::isinf(width) ? 300.0f : width; }
  float used_height() const { return std::isinf(height) ? 150.0f : height; }
  // The bitmap size: the truncated canvas size, 300 x 150 when either is
  // below one pixel.
  gool::size bitmap_size() const {
    const double w = std::trunc(used_width()), h = std::trunc(used_height());
    // Written as a negated >= so that NaN, which a script can assign, also takes the default. A
    // 200.7 x 50 canvas gets a 200 x 50 bitmap; 0.5 x 400 gets 300 x 150, replacing both sides.
    if (!(w >= 1) || !(h >= 1)) return {300, 150};
    return {saturate_to_int32(w), saturate_to_int32(h)};
  }
  xgraphics* graphics();
  void request_repaint() {
    if (html::view* v = view.ptr())
      if (html::element* el = element.ptr()) v->refresh_element(el);
  }

  tool::string name() const override { return tool::string("canvas"); }
  int32_t control_type() const override { return 39; }
  bool attach(html::view* v, html::element* el) override {
    view = v;
    element = el;
    // The attributes are read here, at attach; canvas_set_size later writes the same two fields
    // and leaves the attributes alone.
    width = attribute_number(el, html::ATTR_WIDTH);
    height = attribute_number(el, html::ATTR_HEIGHT);
    return true;
  }
  // A script may still hold the member object or the Graphics object at this point, so the canvas
  // drops its own reference to the first and takes the surface away from the second.
  void detach(html::view*, html::element*) override {
    members.clear();
    if (context) {
      context->detach_surface();
      context->path = nullptr;
    }
  }
  bool intrinsic_width(html::view* v, html::element*, int32_t& out) override {
    // Layout wants device pixels: where one dip is 1.5 pixels, the default 300 becomes 450. The
    // bitmap keeps its unscaled size and draw_content stretches it to the box.
    out = saturate_to_int32(v->dips_to_pixels_f(used_width(), 0).width);
    return true;
  }
  bool intrinsic_height(html::view* v, html::element*, int32_t, int32_t& out) override {
    out = saturate_to_int32(v->dips_to_pixels_f(0, used_height()).height);
    return true;
  }
  bool draw_content(html::view* v, gool::graphics* g, html::element* el, const gool::rect&, gool::point at) override;

 private:
  // The number at the start of an attribute's text; unset when there is none.
  static float attribute_number(html::element* el, int32_t id) {
    const tool::string text = tool::to_utf8(el->attributes.get(id).chars());
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    char* end = nullptr;
    const double n = std::strtod(start, &end);
    // Trailing text is accepted, so "200px" gives 200, while "auto" consumes nothing and counts as
    // unset. strtod also parses "inf" and "nan", which the finite test turns into unset.
    if (end == start || !std::isfinite(n)) return unset_size;
    return float(n);
  }
};

namespace {

// The canvas's drawing context: a bitmap of its own, a surface over it made
// on demand and dropped at each repaint of the canvas.
class xgraphics_canvas final : public xgraphics {
 public:
  // The base class gets no surface here; get_graphics creates one when drawing first needs it.
  xgraphics_canvas(canvas* owner, html::view* v, html::element* el) : xgraphics(v, el, nullptr), owner_(owner) {
    has_text_style = false;
  }
  canvas* owner_;

  void reset_frame() override { frame_operations = 0; }
  void begin_drawing() override {
    // The post-increment lets just the first drawing of a frame replay the recording, so earlier
    // content is in place before anything new lands on it. Later drawings find a nonzero count
    // until reset_frame.
    if (frame_operations++ == 0 && surface) surface->play_recording();
  }
  // Clearing the whole canvas before the first drawing of a frame drops
  // the recording instead of replaying it.
  void note_clear(const gool::rect& r) override {
    // After the frame's first drawing the recording has already been replayed, so there is nothing
    // left to save by dropping it.
    if (frame_operations != 0 || !image || !surface) return;
    const gool::pointf a = surface->to_device_point(gool::pointf(float(r.left), float(r.top)));
    const gool::pointf b = surface->to_device_point(gool::pointf(float(r.right), float(r.bottom)));
    const gool::size s = image->pixel_size();
    // fmin and fmax order the corners in case the transform mirrors them, and one pixel of slack
    // absorbs rounding. On a 300 x 150 bitmap, a clear reaching from 0.6 to 299.2 across still
    // covers the width, since -0.4 <= 0 and 300.2 >= 300.
    if (std::fmin(a.x, b.x) - 1 <= 0 && std::fmin(a.y, b.y) - 1 <= 0 && std::fmax(a.x, b.x) + 1 >= float(s.width) &&
        std::fmax(a.y, b.y) + 1 >= float(s.height))
      surface->drop_recording();
  }
  gool::graphics* get_graphics(xcontext&) override {
    if (surface) return surface.ptr();
    html::view* v = view.ptr();
    if (!v || !element.ptr() || !owner_) return nullptr;
    gool::application* app = gool::process_application();
    if (!app) return nullptr;
    const gool::size s = owner_->bitmap_size();
    // A bitmap of the right size is reused and gets a new surface with keep_pixels, so earlier
    // drawing survives a dropped surface. A changed size starts over with an empty bitmap.
    if (!image || image->pixel_size() != s) {
      if (!gool::image_limits::current().allows(s.width, s.height)) return nullptr;
      // A new bitmap starts transparent.
      tool::handle<gool::bitmap> b(new gool::bitmap(s.width, s.height, true));
      // The pixels are allocated before the bitmap is stored, so a failed allocation leaves the
      // previous image in place.
      if (b->ensure_pixels().is_empty()) return nullptr;
      image = b.ptr();
    }
    surface = app->create_graphics_for(image.ptr(), gool::keep_pixels);
    if (!surface) return nullptr;
    // Maps canvas units onto the whole-pixel bitmap: a width of 200.7 has a 200 pixel bitmap and a
    // scale of about 0.997. Zero, negative and NaN sizes give a scale that is not finite and
    // positive, and init_state then gets 1.
    const float sx = std::isinf(owner_->width) ? 1.0f : float(s.width) / owner_->width;
    const float sy = std::isinf(owner_->height) ? 1.0f : float(s.height) / owner_->height;
    base_depth = surface->state_depth();
    init_state(std::isfinite(sx) && sx > 0 ? sx : 1.0f, std::isfinite(sy) && sy > 0 ? sy : 1.0f);
    // Since a repaint drops the surface, the next drawing after it comes through here again and so
    // asks for the following repaint. Drawing on a live surface returns early above and asks for
    // none.
    owner_->request_repaint();
    return surface.ptr();
  }

 protected:
  ~xgraphics_canvas() override = default;
};

}  // namespace

// The context is made once and kept, so repeated calls share one bitmap and drawing state. Null
// when there is no context yet and the view or element is gone.
xgraphics* canvas::graphics() {
  if (!context) {
    html::view* v = view.ptr();
    html::element* el = element.ptr();
    if (!v || !el) return nullptr;
    context = new xgraphics_canvas(this, v, el);
  }
  return context.ptr();
}

bool canvas::draw_content(html::view* v, gool::graphics* g, html::element* el, const gool::rect&, gool::point at) {
  if (!context) return false;
  tool::handle<gool::image> bitmap = context->take_image();
  if (!bitmap) return false;
  const gool::rect content = el->content_box(v, html::element::space_self);
  // The content box is relative to the element, so it is moved by the paint position; the bitmap
  // is then scaled to fill it, whatever its own size.
  const gool::rect destination(at.x + content.left, at.y + content.top, at.x + content.right, at.y + content.bottom);
  g->draw_image(bitmap.ptr(), destination, 255);
  return true;
}

namespace {

// A null or undefined receiver is tolerated and gives null, which callers treat as "no canvas";
// any other value that is not an element throws.
html::element* canvas_element(xcontext& c, script_value this_value) {
  if (value_is_null(this_value) || value_is_undefined(this_value)) return nullptr;
  html::element* el = js_to_element(c.ctx, this_value);
  if (!el) throw om::type_error("Element expected");
  return el;
}

template <bool Height>
script_value canvas_get_size(xcontext& c, script_value this_value) {
  html::element* el = canvas_element(c, this_value);
  // A canvas reports its own size, 300 or 150 when unset, even if styles lay it out differently.
  // Other elements report their content box converted to dips, and a missing element or view gives
  // 0.
  if (canvas* cv = el ? canvas_of(el) : nullptr) return double_to_js(Height ? cv->used_height() : cv->used_width());
  html::view* v = c.get_view();
  if (!el || !v) return value_from_int32(0);
  const gool::rect content = el->content_box(v, html::element::space_self);
  const gool::pointf dips = v->point_to_dips(float(content.width()), float(content.height()));
  return double_to_js(Height ? dips.y : dips.x);
}

template <bool Height>
script_value canvas_set_size(xcontext& c, script_value this_value, script_value value) {
  html::element* el = canvas_element(c, this_value);
  const double n = js_to_double(c.ctx, value);
  // The fraction is ignored: with a limit of 8192, 8192.9 passes and 8193 throws. Negative numbers
  // and NaN pass too, and bitmap_size replaces them. The check applies even when the element has
  // no canvas.
  if (std::trunc(n) > double(gool::image_limits::current().max_side)) throw om::range_error("dimensions are too large");
  if (canvas* cv = el ? canvas_of(el) : nullptr) {
    (Height ? cv->height : cv->width) = float(n);
    // The surface was set up with the old size and scale. Detaching it sends the next drawing back
    // through get_graphics, which works out both again.
    if (cv->context) cv->context->detach_surface();
  }
  return value_undefined;
}

script_value canvas_get_context(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = canvas_element(c, this_value);
  const tool::string kind = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  canvas* cv = el ? canvas_of(el) : nullptr;
  // The match is exact and case-sensitive; any other kind, or an element without a canvas, answers
  // null.
  if (!cv || std::string_view(kind.c_str()) != "2d") return value_null;
  return graphics_to_js(c.ctx, cv->graphics());
}

script_value canvas_update(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const script_value painter = arg(argc, argv, 0);
  if (!is_callable(c.ctx, painter)) throw om::type_error("function expected");
  html::element* el = canvas_element(c, this_value);
  canvas* cv = el ? canvas_of(el) : nullptr;
  xgraphics* g = cv ? cv->graphics() : nullptr;
  if (!g) return value_false;
  // The painter is script code and may remove the canvas behaviour, so this reference keeps the
  // context alive until the call is over.
  tool::handle<xgraphics> hold(g);
  hvalue object = hvalue::adopt(graphics_to_js(c.ctx, g));
  script_value args[1] = {object.get()};
  try {
    (void)c.call(painter, this_value, 1, args);
    c.request_job_run();
  } catch (const exec_exception&) {
    // An exception from the painter is reported here and does not reach the calling script, which
    // sees false.
    c.report_exception();
    return value_false;
  }
  // Needed even after successful drawing: if the surface already existed, get_graphics requested
  // no repaint.
  if (html::view* v = c.get_view()) el->refresh_area(v);
  return value_true;
}

constexpr uint8_t accessor = property_configurable;

const function_list_entry canvas_member_list[] = {
    list_entry_getset("width", getter_entry<canvas_get_size<false>>, setter_entry<canvas_set_size<false>>, accessor),
    list_entry_getset("height", getter_entry<canvas_get_size<true>>, setter_entry<canvas_set_size<true>>, accessor),
    list_entry_function("getContext", native_entry<canvas_get_context>, 1),
    list_entry_function("canvasUpdate", native_entry<canvas_update>, 1),
};

}  // namespace

tool::handle<tool::resource> create_canvas_behavior(html::element*) {
  tool::handle<canvas> made(new canvas());
  return tool::handle<tool::resource>(static_cast<tool::resource*>(made.ptr()));
}

// Walks the element's chain of behaviours and returns the first canvas; a null element gives null.
canvas* canvas_of(html::element* el) {
  for (html::ctl* b = el ? el->behaviors.ptr() : nullptr; b; b = b->next.ptr())
    if (auto* cv = dynamic_cast<canvas*>(b)) return cv;
  return nullptr;
}

script_value canvas_members(JSContext* ctx, html::element* el) {
  canvas* cv = canvas_of(el);
  if (!cv) return value_undefined;
  // The object is built on first use and cached until detach clears it. A failed creation is
  // returned uncached, so a later call tries again.
  if (cv->members.is_empty()) {
    const script_value o = create_plain_object(ctx);
    if (value_is_exception(o)) return o;
    define_function_list(ctx, o, canvas_member_list, int(std::size(canvas_member_list)));
    cv->members = hvalue::adopt(o);
  }
  // The caller gets a reference of its own to release, beside the cached one.
  return cv->members.retained();
}

// ---- paint hooks ----

bool call_paint_hook(html::view* v, int32_t which, gool::graphics* g, html::element* el, gool::point offset) {
  static constexpr const char* names[] = {"paintBackground", "paintContent", "paintForeground", "paintOutline"};
  // The range check guards the index into names. An element without a script object is skipped
  // before element_to_js, so painting does not create one for it.
  if (!v || !g || !el || which < 0 || which > 3 || el->script_object.is_empty()) return false;
  html::document* d = el->get_document();
  context* full = script_context_of(d);
  if (!full) return false;
  xcontext& c = *full;
  hvalue self = hvalue::adopt(element_to_js(c.ctx, el));
  if (!value_is_object(self.get())) return false;
  hvalue fn = hvalue::adopt(c.get_property_named(self.get(), names[which]));
  if (value_is_exception(fn.get())) {
    c.report_exception();
    return false;
  }
  if (!is_callable(c.ctx, fn.get())) return false;
  tool::handle<xgraphics> gx(new xgraphics(v, el, g));
  const bool antialiasing = g->set_antialiasing(true);
  // Taken before save_state, so that restoring to it also undoes this function's own save. If the
  // depth is 4 here and the hook leaves two saves open, everything above 4 is unwound.
  const int depth = g->state_depth();
  g->save_state();
  current_surface_scope current(v, g);
  // Puts the origin at the element's paint position, so the function draws in coordinates relative
  // to the element.
  g->translate(float(offset.x), float(offset.y));
  gx->base_depth = g->state_depth();
  gx->init_state(0, 0);
  const int layers = g->state() ? g->state()->layer_count : 0;
  hvalue object = hvalue::adopt(graphics_to_js(c.ctx, gx.ptr()));
  script_value args[1] = {object.get()};
  bool result = false;
  try {
    hvalue r = c.call(fn.get(), self.get(), 1, args);
    c.request_job_run();
    // The hook's return value, read as a boolean, becomes the result; a hook that throws leaves it
    // false.
    result = c.value_to_bool(r.get());
  } catch (const exec_exception&) {
    c.report_exception();
  }
  // Layers the function left open are popped.
  while (g->state_depth() >= gx->base_depth && g->state() && g->state()->layer_count > layers)
    if (!g->pop_state_layer()) break;
  g->restore_to_depth(depth);
  // Antialiasing was switched on before the state was saved, so restoring the depth does not cover
  // it and the earlier setting is put back by hand.
  g->set_antialiasing(antialiasing);
  // A Graphics object the function kept draws nothing afterwards.
  gx->detach_surface();
  return result;
}

}  // namespace vjs
