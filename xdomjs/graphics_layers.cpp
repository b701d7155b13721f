// pushLayer, popLayer, draw and drawImage of the Graphics class.
#include "xdomjs/graphics_layers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "gool/bitmap.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/filter_graph.h"
#include "html/paint/stroke_and_fill.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "jsengine/runtime/conversion.h"
#include "xdomjs/host/value_conversion.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/binding.h"

namespace vjs {

namespace {

// The result each of the four Graphics members returns when it ends normally, also when nothing
// was drawn, so that script can chain calls.
script_value same_context(xcontext& c, const frame_surface& f) { return graphics_to_js(c.ctx, f.g); }

// An opacity fraction as a byte, limited to 0-255.
uint8_t opacity_byte(double a) {
  // The test is negated so that NaN gives 0 just as negative numbers do. Fractions are cut, not
  // rounded: 0.5 gives 127.
  if (!(a > 0)) return 0;
  return a >= 1 ? 255 : uint8_t(a * 255);
}

// The strict form of opacity_byte, for path and image layers: a value that is not a number throws
// instead of being passed over.
uint8_t opacity_arg(xcontext& c, script_value v) {
  if (!value_is_number(v)) throw om::type_error("opacity shall be a float");
  return opacity_byte(js_to_double(c.ctx, v));
}

// The sums are made in double, so large operands saturate at the int32 limits instead of
// overflowing, and a NaN or infinite edge becomes 0. For 10, 20, 30, 40 the edges are 10, 20, 40,
// 60.
gool::rect to_rect(float x, float y, float w, float h) {
  auto clamp = [](double v) { return saturate_to_int32(std::isfinite(v) ? v : 0); };
  return gool::rect(clamp(x), clamp(y), clamp(double(x) + w), clamp(double(y) + h));
}

// The mask of an image as a layer accepts it: its alpha (or 255 minus it)
// times the opacity, in every channel.
tool::handle<gool::bitmap> mask_of(gool::image* img, bool alpha, uint8_t opacity) {
  const gool::size s = img->pixel_size();
  // An image beyond the limits is given up before a bitmap is made for it. Each null returned here
  // makes pushLayer push nothing.
  if (!gool::image_limits::current().allows(s.width, s.height)) return nullptr;
  tool::handle<gool::bitmap> source = img->rasterize(nullptr, s.width, s.height);
  if (!source) return nullptr;
  const gool::argb* in = source->ensure_pixels_for_reading();
  if (!in) return nullptr;
  tool::handle<gool::bitmap> mask(new gool::bitmap(s.width, s.height, true));
  gool::pixel_view out = mask->ensure_pixels();
  if (out.is_empty()) return nullptr;
  for (int64_t i = 0; i < out.length(); ++i) {
    // A pixel alpha of 200 at opacity 128 gives 25600 / 255 = 100, and inverted 55 * 128 / 255 =
    // 27. Both factors are at most 255, so the result fits a byte.
    const int a = (alpha ? in[i].a : 255 - in[i].a) * opacity / 255;
    out.pixels[i] = gool::argb(uint8_t(a), uint8_t(a), uint8_t(a), uint8_t(a));
  }
  return mask;
}

// ---- layer filters ----

// Strings, arrays and tuples name filters.
bool is_filter_value(xcontext& c, script_value v) {
  if (value_is_string(v) || c.is_tuple(v)) return true;
  const int r = is_array(c.ctx, v);
  // A negative answer is a failure with the script exception pending; exec_exception only unwinds
  // to the callback frame, which returns the exception marker.
  if (r < 0) throw exec_exception();
  return r > 0;
}

// CSS filter text ("blur(2px) grayscale(1)") appended as filter values.
void append_filter_text(xcontext& c, tool::wchars text, tool::array<tool::value>& out) {
  html::css_scanner s(text.start, text.size(), tool::string(), 1);
  tool::array<tool::value> values;
  bool important = false;
  // Text that does not parse adds nothing, so make_filter can end up with an empty list.
  if (!html::parse_property_value(nullptr, tool::string(), s, values, important)) return;
  (void)c;
  for (const tool::value& v : values) {
    // An array of filters is flattened by one level, so that the list handed on holds single
    // filters.
    if (v.is_array())
      for (const tool::value& item : v.elements()) out.push(item);
    else
      out.push(v);
  }
}

// Gathers one list of filter values from a string, from an array of strings and other filter
// values, or from a single value such as a tuple, and turns the whole list into one callable.
gool::graphics::layer_filter make_filter(xcontext& c, const frame_surface& f, script_value v) {
  tool::array<tool::value> list;
  const int r = is_array(c.ctx, v);
  if (r < 0) throw exec_exception();
  if (r > 0) {
    hvalue length = hvalue::adopt(c.get_property_named(v, "length"));
    const int32_t n = js_to_int(c.ctx, length.get());
    // At most 256 items are read, however large the length property claims to be; a zero or
    // negative length reads none.
    for (int32_t i = 0; i < n && i < 256; ++i) {
      // The hvalue owns the new reference, so the item is released also when a conversion below
      // throws.
      hvalue item = hvalue::adopt(get_property_index(c.ctx, v, uint32_t(i)));
      if (value_is_exception(item.get())) throw exec_exception();
      if (value_is_string(item.get())) append_filter_text(c, js_to_wstring(c.ctx, item.get()).chars(), list);
      else list.push(js_to_value(c.ctx, item.get()));
    }
  } else if (value_is_string(v)) {
    append_filter_text(c, js_to_wstring(c.ctx, v).chars(), list);
  } else {
    list.push(js_to_value(c.ctx, v));
  }
  // An empty array or unusable text counts as no filter, and the layer is then pushed without one.
  if (list.length() == 0) return nullptr;
  return html::make_backdrop_callable(f.g->view.ptr(), f.g->element.ptr(), list.as_slice());
}

// A layer over one of the element's boxes, in device pixels relative to it.
void push_box_layer(xcontext& c, const frame_surface& f, script_value name_value, uint8_t opacity,
                    gool::graphics::layer_filter filter) {
  // The graphics of an image has no boxes to measure, so a named layer on it is a type error even
  // if an element is set.
  html::element* el = f.g->image_context ? nullptr : f.g->element.ptr();
  html::view* v = f.g->view.ptr();
  if (!el || !v) throw om::type_error("layer shape is applicable only to element's graphics");
  const tool::string name = c.to_string(name_value);
  const std::string_view n(name.c_str());
  gool::rect r;
  bool background = false;
  if (n == "background-area") r = el->border_box(v, html::element::space_self), background = true;
  else if (n == "border-box") r = el->border_box(v, html::element::space_self);
  else if (n == "padding-box") r = el->padding_box(v, html::element::space_self);
  else if (n == "margin-box") r = el->margin_box(v, html::element::space_self);
  else if (n == "client-box") r = el->content_extent(v);
  else if (n == "content-box" || n == "inner-box") {
    // Only the size of the content box is used; the rectangle itself starts at 0, 0.
    const gool::rect content = el->content_box(v, html::element::space_self);
    r = gool::rect(0, 0, content.width(), content.height());
  } else {
    throw om::type_error("unknown box specifier");
  }
  const gool::sizef dp = v->dips_to_pixels_f(1, 1);
  // Negated comparisons refuse NaN together with zero and negative factors, which would spoil the
  // divisions below. No layer is pushed then.
  if (!(dp.width > 0) || !(dp.height > 0)) return;
  // The box is in device pixels, so the surface scale is undone for the push. With 1.5 pixels per
  // dip it is scaled by 1 / 1.5 here and by 1.5 at the end, which gives the script its own units
  // back inside the new layer.
  f.surface->scale(1 / dp.width, 1 / dp.height);
  tool::handle<gool::path> shape;
  if (background) {
    const html::style* s = el->used_style_of(v);
    // Without a style the shape stays null, and the plain border box rectangle serves instead.
    if (s && !s->is_null()) shape = html::background_area_shape(v, f.surface, *s, r);
  }
  if (filter) f.surface->push_state_layer(r, opacity, std::move(filter));
  else if (shape) f.surface->push_state_layer_path(shape.ptr(), 255);
  else f.surface->push_state_layer(r, 255);
  f.surface->scale(dp.width, dp.height);
}

}  // namespace

// Picks the form by argument count, then by the type of the first argument: four to six arguments
// are a rectangle, fewer are tried as path, image and box name. Opacity and filter arguments are
// converted even without a surface; only the push is skipped.
script_value graphics_push_layer(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame_surface f = graphics_frame(c, this_value);
  if (argc == 0) throw om::type_error("unrecognized parameters");
  const script_value first = argv[0];
  if (argc >= 4 && argc <= 6) {
    static const char* const messages[] = {"x shall be a number", "y shall be a number", "width shall be a number",
                                           "height shall be a number"};
    float v[4];
    for (int i = 0; i < 4; ++i) {
      if (!value_is_number(argv[i])) throw om::type_error(messages[i]);
      v[i] = float(js_to_double(c.ctx, argv[i]));
    }
    uint8_t opacity = 255;
    gool::graphics::layer_filter filter;
    // Opacity and filter are told apart by type, so they may come in either order. A value of
    // another type is ignored, and of two numbers the last one counts.
    for (int i = 4; i < argc; ++i)
      if (value_is_number(argv[i])) opacity = opacity_byte(js_to_double(c.ctx, argv[i]));
      else if (is_filter_value(c, argv[i])) filter = make_filter(c, f, argv[i]);
    if (f.surface) f.surface->push_state_layer(to_rect(v[0], v[1], v[2], v[3]), opacity, std::move(filter));
    return same_context(c, f);
  }
  if (gool::path* p = js_to_path(first); p && argc <= 2) {
    const uint8_t opacity = argc > 1 ? opacity_arg(c, argv[1]) : 255;
    if (f.surface) f.surface->push_state_layer_path(p, opacity);
    return same_context(c, f);
  }
  if (is_image_object(first) && (argc == 2 || argc == 3)) {
    const uint8_t opacity = argc > 2 ? opacity_arg(c, argv[2]) : 255;
    gool::image* img = js_to_image(first);
    if (f.surface && img)
      if (tool::handle<gool::bitmap> mask = mask_of(img, c.value_to_bool(argv[1]), opacity)) {
        const gool::size s = mask->pixel_size();
        // popLayer pops only while layer_count is above 0, so a mask layer that was pushed has to
        // be counted here to be seen by that test.
        if (f.surface->push_layer_mask(mask.ptr(), gool::rect(0, 0, s.width, s.height)))
          if (gool::graphics::state_record* st = f.surface->state()) ++st->layer_count;
      }
    return same_context(c, f);
  }
  if (value_is_string(first) && argc <= 3) {
    uint8_t opacity = 255;
    gool::graphics::layer_filter filter;
    if (argc > 1 && value_is_number(argv[1])) opacity = opacity_byte(js_to_double(c.ctx, argv[1]));
    else if (argc > 1 && is_filter_value(c, argv[1])) filter = make_filter(c, f, argv[1]);
    // A number in third place replaces an opacity given in second place, and is the way to give
    // one along with a filter.
    if (argc > 2 && value_is_number(argv[2])) opacity = opacity_byte(js_to_double(c.ctx, argv[2]));
    if (f.surface) push_box_layer(c, f, first, opacity, std::move(filter));
    return same_context(c, f);
  }
  throw om::type_error("unrecognized parameters");
}

script_value graphics_pop_layer(xcontext& c, script_value this_value, int, script_value*) {
  frame_surface f = graphics_frame(c, this_value);
  if (f.surface) {
    const gool::graphics::state_record* st = f.surface->state();
    // A popLayer without a pushed layer finds the count at 0 and does nothing.
    if (st && st->layer_count > 0) f.surface->pop_state_layer();
  }
  return same_context(c, f);
}

namespace {

// A number property of the parameter object, `otherwise` when undefined.
double number_option(xcontext& c, script_value params, const char* name, double otherwise) {
  if (!value_is_object(params)) return otherwise;
  hvalue v = hvalue::adopt(c.get_property_named(params, name));
  if (value_is_exception(v.get())) throw exec_exception();
  return value_is_undefined(v.get()) ? otherwise : js_to_double(c.ctx, v.get());
}

// A property left out reads as undefined and so as false; callers cannot tell it from an explicit
// false.
bool bool_option(xcontext& c, script_value params, const char* name) {
  if (!value_is_object(params)) return false;
  hvalue v = hvalue::adopt(c.get_property_named(params, name));
  if (value_is_exception(v.get())) throw exec_exception();
  return c.value_to_bool(v.get());
}

// Taken from the horizontal axis alone; without a view a pixel and a dip count as equal.
float dips_per_pixel(html::view* v) { return v ? v->point_to_dips(1, 1).x : 1.0f; }

// Options are read and the layout is measured before the surface is touched, so a throwing getter
// or a failed layout leaves the drawing state as it was.
void draw_text_object(xcontext& c, const frame_surface& f, gool::text_layout* layout, float x, float y,
                      script_value params) {
  gool::argb color = gool::argb::from_word(0);
  if (value_is_object(params)) {
    hvalue fill = hvalue::adopt(c.get_property_named(params, "fill"));
    if (value_is_exception(fill.get())) throw exec_exception();
    if (!value_is_undefined(fill.get())) color = js_to_color(c.ctx, fill.get());
  }
  const int32_t alignment = saturate_to_int32(number_option(c, params, "alignment", 0));
  if (!layout->ensure_laid_out()) return;
  const float s = dips_per_pixel(f.g->view.ptr());
  const gool::sizef size = layout->get_size();
  // The layout's size is converted to dips: with s at 0.5, a layout of 200 by 40 takes up 100 by
  // 20.
  gool::rectf box(x, y, x + size.width * s, y + size.height * s);
  if (alignment >= 1 && alignment <= 9) {
    const float w = box.right - box.left, h = box.bottom - box.top;
    // The numbers follow a numeric keypad and name the point of the box that lies on x, y. 7 gives
    // column 0 and row 2, the top left corner; 5 centres the box; 3 is the bottom right corner.
    // Numbers outside 1 to 9 keep the top left corner there.
    const int column = (alignment - 1) % 3, row = (alignment - 1) / 3;
    const float left = column == 0 ? x : column == 1 ? x - w / 2 : x - w;
    const float top = row == 2 ? y : row == 1 ? y - h / 2 : y - h;
    box = gool::rectf(left, top, left + w, top + h);
  }
  f.g->begin_drawing();
  // This function has no restore of its own for save_state; undoing the translate and scale is
  // left to the guard, so it is made before the save.
  gool::state_depth_guard restore(f.surface);
  f.surface->save_state();
  // The translate comes first because box is in dips already; after the scale its offsets would be
  // multiplied by s.
  f.surface->translate(box.left, box.top);
  f.surface->scale(s, s);
  // A fill with zero alpha, whatever its other channels, is passed as the same word 0 that stands
  // for no fill given.
  f.surface->draw_text_layout(layout, 0, 0, color.a == 0 ? gool::argb::from_word(0) : color);
}

// Empty or inverted rectangles return before begin_drawing, so such a call has no effect on the
// graphics.
void draw_image_rect(const frame_surface& f, gool::image* img, const gool::rect& destination, const gool::rect& source,
                     uint8_t opacity) {
  if (destination.width() <= 0 || destination.height() <= 0 || source.width() <= 0 || source.height() <= 0) return;
  f.g->begin_drawing();
  f.surface->draw_vector_image(img, destination, source, opacity);
}

}  // namespace

// Tries the object as path, text, image and element in that order; another value draws nothing and
// throws nothing. A position that is NaN or infinite also ends the call quietly.
script_value graphics_draw(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame_surface f = graphics_frame(c, this_value);
  const script_value what = arg(argc, argv, 0);
  const script_value params = arg(argc, argv, 1);
  const float x = float(number_option(c, params, "x", 0)), y = float(number_option(c, params, "y", 0));
  if (!f.surface || !std::isfinite(x) || !std::isfinite(y)) return same_context(c, f);
  if (gool::path* p = js_to_path(what)) {
    bool stroke = true, fill = true;
    if (value_is_object(params)) {
      // With an options object, stroke is off unless asked for, and fill is on whenever stroke is
      // off: {} only fills, {stroke: true} only strokes. Without options both are done.
      stroke = bool_option(c, params, "stroke");
      fill = bool_option(c, params, "fill") || !stroke;
    }
    f.g->begin_drawing();
    f.surface->translate(x, y);
    f.surface->draw_path(p, fill, stroke);
    // The move is undone by hand, so a return placed between the two translates would leave the
    // surface shifted.
    f.surface->translate(-x, -y);
  } else if (gool::text_layout* layout = js_to_text_layout(what)) {
    draw_text_object(c, f, layout, x, y, params);
  } else if (gool::image* img = js_to_image(what)) {
    const gool::size s = img->pixel_size();
    // The destination defaults to the full image size even when only a part is taken, so a smaller
    // source is stretched unless width and height are given.
    const double w = number_option(c, params, "width", s.width), h = number_option(c, params, "height", s.height);
    const int32_t sx = saturate_to_int32(number_option(c, params, "srcX", 0));
    const int32_t sy = saturate_to_int32(number_option(c, params, "srcY", 0));
    const int32_t sw = saturate_to_int32(number_option(c, params, "srcWidth", s.width));
    const int32_t sh = saturate_to_int32(number_option(c, params, "srcHeight", s.height));
    const double opacity = number_option(c, params, "opacity", 1.0);
    // Added in double: 2147483647 plus 10 saturates to 2147483647, which leaves no width, and
    // draw_image_rect skips it.
    const gool::rect source(sx, sy, saturate_to_int32(double(sx) + sw), saturate_to_int32(double(sy) + sh));
    draw_image_rect(f, img, to_rect(x, y, float(w), float(h)), source, opacity_byte(opacity));
  } else if (html::node* n = js_to_node_or_null(what); n && n->is_element()) {
    html::view* v = f.g->view.ptr();
    if (!v) return same_context(c, f);
    html::element* el = static_cast<html::element*>(n);
    const float s = dips_per_pixel(v);
    f.g->begin_drawing();
    gool::state_depth_guard restore(f.surface);
    f.surface->save_state();
    f.surface->scale(s, s);
    html::paint_element(v, f.surface, *el, gool::point(saturate_to_int32(x), saturate_to_int32(y)));
  }
  return same_context(c, f);
}

script_value graphics_draw_image(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame_surface f = graphics_frame(c, this_value);
  gool::image* img = js_to_image(arg(argc, argv, 0));
  if (!img) return same_context(c, f);
  const gool::size s = img->pixel_size();
  int32_t sx = 0, sy = 0, sw = s.width, sh = s.height;
  float dx = 0, dy = 0, dw = float(s.width), dh = float(s.height);
  auto n = [&](int i) { return float(js_to_double(c.ctx, argv[i])); };
  // The longest form is tested first, because a call with nine arguments would also pass the
  // shorter tests. Source numbers are integers, destination numbers floats.
  if (argc > 8 && value_is_number(argv[8])) {
    sx = js_to_int(c.ctx, argv[1]), sy = js_to_int(c.ctx, argv[2]);
    sw = js_to_int(c.ctx, argv[3]), sh = js_to_int(c.ctx, argv[4]);
    dx = n(5), dy = n(6), dw = n(7), dh = n(8);
  } else if (argc > 4 && value_is_number(argv[4])) {
    dx = n(1), dy = n(2), dw = n(3), dh = n(4);
  } else if (argc > 2 && value_is_number(argv[2])) {
    dx = n(1), dy = n(2);
  } else {
    return same_context(c, f);
  }
  if (f.surface) {
    const gool::rect source(sx, sy, saturate_to_int32(double(sx) + sw), saturate_to_int32(double(sy) + sh));
    // There is no opacity argument as in draw; the alpha of the surface's current state is used.
    draw_image_rect(f, img, to_rect(dx, dy, dw, dh), source, uint8_t(state_alpha(f.surface) * 255));
  }
  return same_context(c, f);
}

}  // namespace vjs
