// The graphics sub-table: images, graphics and paths through the engine's
// graphics core. Colours arrive as 0xAABBGGRR (red in the low byte).
#include "api/graphics_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "api/element_call.h"
#include "api/engine_api.h"
#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/path.h"
#include "gool/text_layout.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element_text_layout.h"

namespace api {

namespace {

// Status codes shared by the calls below. Several of them also return a literal 2, which stands
// for work that did not succeed after the arguments had passed their checks.
constexpr int32_t ok = 0;
constexpr int32_t bad_parameter = 1;
constexpr int32_t not_supported = 3;
constexpr int32_t creation_failed = -1;

// A handle is the engine pointer itself under another type, with no lookup table in between.
// Nothing here can tell a handle of the wrong kind from a right one, so callers must pass each
// handle only to calls of its own family.
gool::graphics* graphics_of(vorlix_graphics g) { return reinterpret_cast<gool::graphics*>(g); }
gool::path* path_of(vorlix_path p) { return reinterpret_cast<gool::path*>(p); }
// Expects the address of the gool::image base. Code that makes a gool::bitmap therefore casts it
// to gool::image* before turning it into a handle, because a reinterpret cast does not adjust the
// pointer between the two classes.
gool::image* image_of(vorlix_image i) { return reinterpret_cast<gool::image*>(i); }

// Takes the bytes from the lowest up as red, green, blue and alpha. For example 0x80FF0000 gives
// red 0, green 0, blue 255 and alpha 128.
gool::argb color_of(uint32_t c) { return gool::argb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)); }

// One body serves images, graphics, paths and text layouts; the table picks T to match the handle
// type H. T has to be the class the handle was made from, since the cast is unchecked.
template <typename T, typename H>
int32_t add_ref_of(H h) {
  if (!h) return bad_parameter;
  reinterpret_cast<T*>(h)->add_ref();
  return ok;
}
// Gives back one reference. The create calls detach their local handle before returning, so the
// host owns the reference it receives and has to balance it with this call.
template <typename T, typename H>
int32_t release_of(H h) {
  if (!h) return bad_parameter;
  reinterpret_cast<T*>(h)->release();
  return ok;
}

// Whether a bitmap of that size may be made: within the process image
// limits, so its byte count (width x height x 4) cannot overflow.
bool size_allowed(uint32_t width, uint32_t height) {
  // Widened to 64 bits before the check, so a width above INT32_MAX stays a large positive number
  // and is not seen as negative. The later casts to int32_t rely on this check having passed.
  return gool::image_limits::current().allows(int64_t(width), int64_t(height));
}

// Writes *out only on success; on every other path the host's variable keeps its old value.
int32_t image_create(vorlix_image* out, uint32_t width, uint32_t height, int32_t with_alpha) {
  if (!out || !width || !height) return bad_parameter;
  if (!size_allowed(width, height)) return creation_failed;
  // The local handle owns the bitmap until detach, so the early return below releases it.
  tool::handle<gool::bitmap> b(new gool::bitmap(int32_t(width), int32_t(height), with_alpha != 0));
  if (!b->is_valid()) return creation_failed;
  *out = reinterpret_cast<vorlix_image>(static_cast<gool::image*>(b.detach()));
  return ok;
}

// alpha_mode 0 makes a bitmap without alpha, and other values make one with alpha. The host passes
// no byte count, so pixels must really hold width x height entries.
int32_t image_create_from_pixels(vorlix_image* out, uint32_t width, uint32_t height, int32_t alpha_mode,
                                 const uint8_t* pixels) {
  if (!out || !width || !height || !pixels) return bad_parameter;
  if (!size_allowed(width, height)) return creation_failed;
  tool::handle<gool::bitmap> b(new gool::bitmap(int32_t(width), int32_t(height), alpha_mode != 0));
  if (!b->is_valid()) return creation_failed;
  // Multiplied in 64 bits and then narrowed, which is sound because size_allowed has bounded the
  // product. An image of 10 x 5 gives a count of 50 pixels, not bytes.
  const int32_t count = int32_t(int64_t(width) * height);
  if (!b->set_pixels(tool::slice<gool::argb>(reinterpret_cast<const gool::argb*>(pixels), count)))
    return creation_failed;
  // Only mode 2 has its pixels premultiplied here, after they have been copied in; with other
  // modes they stay as the host supplied them.
  if (alpha_mode == 2) b->premultiply_all();
  *out = reinterpret_cast<vorlix_image>(static_cast<gool::image*>(b.detach()));
  return ok;
}

// All three results are required, unlike in text_get_metrics where each one may be null.
int32_t image_get_info(vorlix_image image, uint32_t* width, uint32_t* height, int32_t* uses_alpha) {
  if (!image || !width || !height || !uses_alpha) return bad_parameter;
  const gool::size s = image_of(image)->pixel_size();
  *width = uint32_t(s.width);
  *height = uint32_t(s.height);
  *uses_alpha = image_of(image)->has_alpha() ? 1 : 0;
  return ok;
}

int32_t image_clear(vorlix_image image, uint32_t color) {
  if (!image) return bad_parameter;
  // Only bitmaps have pixels to fill this way; an image of another kind is refused and left
  // unchanged.
  if (!image_of(image)->is_bitmap()) return not_supported;
  image_of(image)->fill(color_of(color));
  return ok;
}

int32_t image_load(const uint8_t* bytes, uint32_t length, vorlix_image* out) {
  // The slice below counts in int32_t, so a longer buffer could not be described by it.
  if (!bytes || !length || !out || length > uint32_t(INT32_MAX)) return bad_parameter;
  tool::handle<gool::image> img = gool::image::decode(tool::slice<uint8_t>(bytes, int32_t(length)), tool::string());
  if (!img || !img->is_valid()) return creation_failed;
  *out = reinterpret_cast<vorlix_image>(img.detach());
  return ok;
}

// Collects the whole output in a local array and then calls the receiver once. The array dies when
// this function returns, so the receiver has to copy what it wants to keep. The receiver's own
// return value is ignored.
int32_t image_save(vorlix_image image, vorlix_image_receiver receiver, void* param, uint32_t encoding, uint32_t quality) {
  if (!image || !receiver || encoding > 3) return bad_parameter;
  tool::array<uint8_t> bytes;
  // Encoding 0 hands out the raw pixel bytes without a file format. The cast to gool::bitmap is
  // valid only because is_bitmap was checked just before it.
  if (encoding == 0) {
    if (!image_of(image)->is_bitmap()) return not_supported;
    const tool::slice<uint8_t> raw = static_cast<gool::bitmap*>(image_of(image))->pixel_bytes();
    bytes.assign(raw);
  } else {
    // Indexed directly by encoding: 1 is PNG, 2 is JPEG and 3 is WebP. Entry 0 only fills the
    // slot, since encoding 0 took the branch above, and the check against 3 at the top keeps the
    // index inside the array.
    static constexpr gool::image_type types[] = {gool::image_type::none, gool::image_type::png, gool::image_type::jpeg,
                                                 gool::image_type::webp};
    if (gool::image::encode(image_of(image), bytes, types[encoding], int(quality)) <= 0) return 2;
  }
  (void)receiver(param, bytes.begin(), uint32_t(bytes.length()));
  return ok;
}

// The inverse of color_of. Each part is masked to its low byte, so 256 becomes 0 and does not
// spill into the next part. For example (255, 128, 0, 255) gives 0xFF0080FF.
uint32_t make_rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24;
}

int32_t graphics_create(vorlix_image, vorlix_graphics*) { return not_supported; }  // image_paint draws on images

// Runs work on the engine object once the handle is known not to be null. Whatever work does, the
// result is ok, so ok tells the host only that the call was passed on.
template <typename F>
int32_t with_graphics(vorlix_graphics g, F&& work) {
  if (!g) return bad_parameter;
  work(graphics_of(g));
  return ok;
}

int32_t graphics_line(vorlix_graphics g, float x1, float y1, float x2, float y2) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->draw_line(gool::pointf(x1, y1), gool::pointf(x2, y2)); });
}

int32_t graphics_rectangle(vorlix_graphics g, float x1, float y1, float x2, float y2) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->draw_rect(gool::rectf(x1, y1, x2, y2), true, true); });
}

int32_t graphics_ellipse(vorlix_graphics g, float x, float y, float rx, float ry) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->draw_ellipse(gool::pointf(x, y), gool::sizef(rx, ry), true, true); });
}

int32_t graphics_arc(vorlix_graphics g, float x, float y, float rx, float ry, float start, float sweep) {
  return with_graphics(
      g, [&](gool::graphics* gx) { gx->draw_arc(gool::pointf(x, y), gool::sizef(rx, ry), start, sweep, true, true); });
}

// Shared by polygon and polyline. xy holds x, y pairs and count is the number of points, so a
// count of 3 reads six floats.
int32_t draw_points(vorlix_graphics g, const float* xy, uint32_t count, bool closed) {
  // The upper bound of 1,048,576 points also keeps the index 2 * i + 1 far from wrapping in 32
  // bits.
  if (!g || !xy || !count || count > 1u << 20) return bad_parameter;
  tool::array<gool::pointf> points;
  for (uint32_t i = 0; i < count; ++i) points.push(gool::pointf(xy[2 * i], xy[2 * i + 1]));
  if (closed) {
    graphics_of(g)->draw_polygon(points.as_slice(), true, true);
    return ok;
  }
  // An open line is built as a path and drawn with the same two flags that mode 2 gives in
  // graphics_draw_path.
  tool::handle<gool::path> p = graphics_of(g)->create_path();
  if (!p) return 2;
  // points[0] exists because a count of 0 was refused above. With a single point the loop below
  // adds nothing and the path is just this move.
  p->move_to(points[0].x, points[0].y, false);
  for (int32_t i = 1; i < points.length(); ++i) p->line_to(points[i].x, points[i].y, false);
  graphics_of(g)->draw_path(p.ptr(), false, true);
  return ok;
}

int32_t graphics_polygon(vorlix_graphics g, const float* xy, uint32_t count) { return draw_points(g, xy, count, true); }
int32_t graphics_polyline(vorlix_graphics g, const float* xy, uint32_t count) { return draw_points(g, xy, count, false); }

int32_t path_create(vorlix_path* out) {
  if (!out) return bad_parameter;
  (void)ensure_engine();
  // The result of ensure_engine is not examined; if there is still no process application, p stays
  // null and the call ends in creation_failed.
  gool::application* app = gool::process_application();
  tool::handle<gool::path> p = app ? app->create_path() : nullptr;
  if (!p) return creation_failed;
  *out = reinterpret_cast<vorlix_path>(p.detach());
  return ok;
}

// The path counterpart of with_graphics, with the same rule: a null handle is refused, otherwise
// the result is ok.
template <typename F>
int32_t with_path(vorlix_path p, F&& work) {
  if (!p) return bad_parameter;
  work(path_of(p));
  return ok;
}

int32_t path_move_to(vorlix_path p, float x, float y, int32_t relative) {
  return with_path(p, [&](gool::path* px) { px->move_to(x, y, relative != 0); });
}
int32_t path_line_to(vorlix_path p, float x, float y, int32_t relative) {
  return with_path(p, [&](gool::path* px) { px->line_to(x, y, relative != 0); });
}
int32_t path_arc_to(vorlix_path p, float x, float y, float angle, float rx, float ry, int32_t large, int32_t clockwise,
                    int32_t relative) {
  return with_path(p, [&](gool::path* px) {
    px->arc_to(gool::pointf(x, y), gool::sizef(rx, ry), angle, large != 0, clockwise != 0, relative != 0);
  });
}
int32_t path_quadratic_to(vorlix_path p, float xc, float yc, float x, float y, int32_t relative) {
  // The host gives the control point first and the end point last, while quad_to takes the end
  // point first. The arguments are swapped here on purpose.
  return with_path(p, [&](gool::path* px) { px->quad_to(gool::pointf(x, y), gool::pointf(xc, yc), relative != 0); });
}
int32_t path_bezier_to(vorlix_path p, float xc1, float yc1, float xc2, float yc2, float x, float y, int32_t relative) {
  return with_path(p, [&](gool::path* px) {
    // As with quad_to, the end point moves to the front and the two control points follow in their
    // own order.
    px->cubic_to(gool::pointf(x, y), gool::pointf(xc1, yc1), gool::pointf(xc2, yc2), relative != 0);
  });
}
int32_t path_close(vorlix_path p) {
  return with_path(p, [](gool::path* px) { px->close_figure(); });
}

// mode is a pair of bits: bit 0 sets the first drawing flag and bit 1 the second, so 3 sets both.
// Higher bits are ignored, and 0 passes both flags as false.
int32_t graphics_draw_path(vorlix_graphics g, vorlix_path p, uint32_t mode) {
  if (!g || !p) return bad_parameter;
  graphics_of(g)->draw_path(path_of(p), (mode & 1) != 0, (mode & 2) != 0);
  return ok;
}

// cx and cy are optional and only read. The centre counts only when both are given; with one or
// none of them the rotation is about (0, 0).
int32_t graphics_rotate(vorlix_graphics g, float radians, float* cx, float* cy) {
  return with_graphics(g, [&](gool::graphics* gx) {
    gx->rotate(radians, cx && cy ? gool::pointf(*cx, *cy) : gool::pointf(0, 0));
  });
}
int32_t graphics_translate(vorlix_graphics g, float dx, float dy) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->translate(dx, dy); });
}
int32_t graphics_scale(vorlix_graphics g, float sx, float sy) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->scale(sx, sy); });
}
int32_t graphics_skew(vorlix_graphics g, float sx, float sy) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->skew(sx, sy); });
}
int32_t graphics_transform(vorlix_graphics g, float m11, float m12, float m21, float m22, float dx, float dy) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->transform(gool::affine_mtx(m11, m12, m21, m22, dx, dy)); });
}
int32_t graphics_save_state(vorlix_graphics g) {
  return with_graphics(g, [](gool::graphics* gx) { gx->save_state(); });
}
int32_t graphics_restore_state(vorlix_graphics g) {
  return with_graphics(g, [](gool::graphics* gx) { gx->restore_state(); });
}
int32_t graphics_line_width(vorlix_graphics g, float width) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->set_stroke_width(width); });
}
int32_t graphics_line_join(vorlix_graphics g, uint32_t join) {
  // Accepted values are cast to the enum by number, so the host's numbering of joins has to match
  // gool::join_style.
  if (join > 3) return bad_parameter;
  return with_graphics(g, [&](gool::graphics* gx) { gx->set_stroke_join(gool::join_style(join), 4.0f); });
}
int32_t graphics_line_cap(vorlix_graphics g, uint32_t cap) {
  if (cap > 3) return bad_parameter;
  return with_graphics(g, [&](gool::graphics* gx) { gx->set_stroke_cap(gool::cap_style(cap)); });
}
int32_t graphics_line_color(vorlix_graphics g, uint32_t color) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->set_stroke_color(color_of(color)); });
}
int32_t graphics_fill_color(vorlix_graphics g, uint32_t color) {
  return with_graphics(g, [&](gool::graphics* gx) { gx->set_fill_color(color_of(color)); });
}
// A null handle is reported as such first, so not_supported is returned only for a non-null
// handle.
int32_t graphics_fill_mode(vorlix_graphics g, int32_t) { return g ? not_supported : bad_parameter; }

// A point when both coordinates are given, else a length in x.
int32_t convert(vorlix_graphics g, float* x, float* y, bool to_device) {
  if (!g || !x) return bad_parameter;
  // x and y serve as both input and output, so the host's values are overwritten in place.
  const gool::graphics* gx = graphics_of(g);
  if (y) {
    // A point is converted as a pair because under a rotation or skew each new coordinate depends
    // on both old ones. Both are read before either is written back.
    const gool::pointf in(*x, *y);
    const gool::pointf p = to_device ? gx->to_device_point(in) : gx->to_world_point(in);
    *x = p.x, *y = p.y;
  } else {
    *x = to_device ? gx->to_device_length(*x) : gx->to_world_length(*x);
  }
  return ok;
}
int32_t graphics_world_to_screen(vorlix_graphics g, float* x, float* y) { return convert(g, x, y, true); }
int32_t graphics_screen_to_world(vorlix_graphics g, float* x, float* y) { return convert(g, x, y, false); }

// Maps 0 to 1 onto 0 to 255 with rounding, so 0.5 becomes 127.5 and then 128. Values of 1 and
// above give 255. A positive value too small to round up to 1, such as 0.001, also gives 0.
uint8_t opacity_byte(float opacity) {
  if (!(opacity > 0)) return 0;  // also NaN
  return opacity >= 1 ? 255 : uint8_t(std::lround(opacity * 255));
}

// Opens a clipped layer that graphics_pop_clip closes. An opacity that rounds to 0 or an empty box
// is refused with nothing pushed, so the host must pop only after ok.
int32_t graphics_push_clip_box(vorlix_graphics g, float x1, float y1, float x2, float y2, float opacity) {
  const uint8_t alpha = opacity_byte(opacity);
  // The comparisons are written as negated less-than tests so that a NaN coordinate is refused
  // too.
  if (!g || !alpha || !(x1 < x2) || !(y1 < y2)) return bad_parameter;
  // Rounds outwards so that the whole-number box covers the requested one: 10.2 to 20.7 becomes 10
  // to 21.
  const gool::rect box(int32_t(std::floor(x1)), int32_t(std::floor(y1)), int32_t(std::ceil(x2)), int32_t(std::ceil(y2)));
  return graphics_of(g)->push_state_layer(box, alpha) ? ok : 2;
}
int32_t graphics_push_clip_path(vorlix_graphics g, vorlix_path p, float opacity) {
  const uint8_t alpha = opacity_byte(opacity);
  // Follows the same rule as the box version: zero opacity is an error, and a failed push needs no
  // pop.
  if (!g || !p || !alpha) return bad_parameter;
  return graphics_of(g)->push_state_layer_path(path_of(p), alpha) ? ok : 2;
}
int32_t graphics_pop_clip(vorlix_graphics g) {
  if (!g) return bad_parameter;
  return graphics_of(g)->pop_state_layer() ? ok : 2;
}
int32_t graphics_flush(vorlix_graphics g) {
  return with_graphics(g, [](gool::graphics* gx) { gx->commit(); });
}

int32_t graphics_rounded_rectangle(vorlix_graphics g, float x1, float y1, float x2, float y2, const float* radii8) {
  // radii8 must point to eight floats, as all of them are read below. The corners given by the
  // host turn into an origin and a size, so (10, 20, 110, 70) is drawn at (10, 20) with width 100
  // and height 50.
  if (!g || !radii8) return bad_parameter;
  const float* r = radii8;  // x and y radius of the top-left, top-right, bottom-right, bottom-left corners
  graphics_of(g)->draw_round_rect(x1, y1, x2 - x1, y2 - y1, gool::sizef(r[0], r[1]), gool::sizef(r[2], r[3]),
                                  gool::sizef(r[4], r[5]), gool::sizef(r[6], r[7]), true, true);
  return ok;
}

int32_t graphics_star(vorlix_graphics g, float x, float y, float r1, float r2, float start, uint32_t rays) {
  // Bounding rays at 4096 also keeps the cast to int below lossless.
  if (!g || !rays || rays > 4096) return bad_parameter;
  graphics_of(g)->draw_star(gool::pointf(x, y), gool::sizef(r1, r1), gool::sizef(r2, r2), start, int(rays), true, true);
  return ok;
}

// Fills a gradient's stops from the host's {colour, offset} records.
bool add_stops(gool::gradient_brush& b, const vorlix_color_stop* stops, uint32_t count) {
  if (!stops || !count || count > 4096) return false;
  // Offsets outside the range are pulled to its ends, so 1.5 becomes 1. Stops are added in the
  // host's order and are not sorted here.
  for (uint32_t i = 0; i < count; ++i) b.add_stop(std::clamp(stops[i].offset, 0.0f, 1.0f), color_of(stops[i].color));
  return true;
}

// Fill chooses at compile time whether the brush goes to filling or to stroking. In the table,
// false is the stroke entry and true the fill entry.
template <bool Fill>
int32_t linear_gradient(vorlix_graphics g, float x1, float y1, float x2, float y2, const vorlix_color_stop* stops,
                        uint32_t count) {
  if (!g) return bad_parameter;
  tool::handle<gool::linear_brush> b(new gool::linear_brush(x1, y1, x2, y2));
  // The stops are checked before the brush is set, so a bad list leaves the graphics with the
  // brush it had.
  if (!add_stops(*b, stops, count)) return bad_parameter;
  if constexpr (Fill) graphics_of(g)->set_fill_linear(*b);
  else graphics_of(g)->set_stroke_linear(*b);
  return ok;
}

template <bool Fill>
int32_t radial_gradient(vorlix_graphics g, float x, float y, float rx, float ry, const vorlix_color_stop* stops,
                        uint32_t count) {
  // Works like linear_gradient, with a centre and two radii in place of the two end points.
  if (!g) return bad_parameter;
  tool::handle<gool::radial_brush> b(new gool::radial_brush(x, y, rx, ry, 0, 0));
  if (!add_stops(*b, stops, count)) return bad_parameter;
  if constexpr (Fill) graphics_of(g)->set_fill_radial(*b);
  else graphics_of(g)->set_stroke_radial(*b);
  return ok;
}

gool::text_layout* text_of(vorlix_text t) { return reinterpret_cast<gool::text_layout*>(t); }

// A text layout bound to an element of a view; `style` false takes `extra`
// as a class name, true as the layout's own style declarations.
int32_t make_text(vorlix_text* out, const vorlix_wchar* text, uint32_t length, vorlix_element e, tool::wchars extra,
                  bool style) {
  // A null text is fine as long as its length is 0, which makes an empty layout.
  if (!out || !e || (!text && length) || length > uint32_t(INT32_MAX)) return bad_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  // The layout is created by the element's view, so an element that is in no view cannot have one.
  if (!v) return bad_parameter;
  tool::handle<gool::text_layout> layout = v->create_text_layout(tool::wchars(text, int32_t(length)));
  // Only an element_text_layout can be bound to an element. If the view returned nothing or
  // another class, the cast gives null and the layout handle drops its reference on return.
  auto* bound = dynamic_cast<html::element_text_layout*>(layout.ptr());
  if (!bound) return creation_failed;
  // Own declarations are set before the layout is attached to the element, whereas a class name is
  // passed along with the attach itself.
  if (style) {
    bound->set_style(extra);
    bound->attach(el.ptr());
  } else {
    bound->attach(el.ptr(), extra);
  }
  *out = reinterpret_cast<vorlix_text>(layout.detach());
  return ok;
}

// class_name is optional and has to end in a zero character, since its length is counted here.
// Null gives an empty name.
int32_t text_create_for_element(vorlix_text* out, const vorlix_wchar* text, uint32_t length, vorlix_element e,
                                const vorlix_wchar* class_name) {
  tool::wchars name;
  if (class_name) name = tool::wchars(class_name, int32_t(std::char_traits<char16_t>::length(class_name)));
  return make_text(out, text, length, e, name, false);
}

int32_t text_create_with_style(vorlix_text* out, const vorlix_wchar* text, uint32_t length, vorlix_element e,
                               const vorlix_wchar* style, uint32_t style_length) {
  // Unlike the class name, the style text is required and comes with its own length, so it needs
  // no terminator.
  if (!style || !style_length || style_length > uint32_t(INT32_MAX)) return bad_parameter;
  return make_text(out, text, length, e, tool::wchars(style, int32_t(style_length)), true);
}

// Results are optional one by one; a null pointer just skips that value.
int32_t text_get_metrics(vorlix_text t, float* min_width, float* max_width, float* height, float* ascent,
                         float* descent, uint32_t* lines) {
  if (!t) return bad_parameter;
  gool::text_layout* layout = text_of(t);
  const float h = layout->get_size().height;
  const float a = layout->ascent();
  if (min_width) *min_width = layout->min_width();
  if (max_width) *max_width = layout->max_width();
  if (height) *height = h;
  if (ascent) *ascent = a;
  // Derived from the whole layout height, not read from the layout: a height of 40 with an ascent
  // of 15 gives 25. With several lines the height covers all of them, and so does this value.
  if (descent) *descent = h - a;
  // Clamped at 0 first, as a negative count would turn into a huge unsigned number.
  if (lines) *lines = uint32_t(std::max(0, layout->line_count()));
  return ok;
}

// If the width is not accepted, the height is not tried and the result is 2.
int32_t text_set_box(vorlix_text t, float width, float height) {
  if (!t) return bad_parameter;
  // The width first: it lays the text out; then the height of the box.
  return text_of(t)->set_width(width) && text_of(t)->set_height(height) ? ok : 2;
}

int32_t graphics_draw_text(vorlix_graphics g, vorlix_text t, float x, float y, uint32_t alignment) {
  // Alignment 0 skips the shift below, so x and y go to the engine unchanged.
  if (!g || !t || alignment > 9) return bad_parameter;
  gool::text_layout* layout = text_of(t);
  if (alignment) {
    // The keypad point of the text box that lands on (x, y): 7 8 9 on top,
    // 4 5 6 in the middle, 1 2 3 at the bottom.
    const gool::sizef box = layout->get_size();
    // Column runs 0 to 2 from left to right and row 0 to 2 from top to bottom. Alignment 9 gives
    // column 2 and row 0, so the text moves left by its full width and its top right corner lands
    // on (x, y). Alignment 5 gives 1 and 1, half the box each way.
    const int column = int(alignment - 1) % 3, row = 2 - int(alignment - 1) / 3;
    x -= box.width * float(column) / 2;
    y -= box.height * float(row) / 2;
  }
  graphics_of(g)->draw_text_layout(layout, x, y, gool::argb());
  return ok;
}

// The pointer parameters are optional groups: the size needs both width and height, the source
// area needs all four of its values, and a group that is not complete is ignored as a whole.
int32_t graphics_draw_image(vorlix_graphics g, vorlix_image image, float x, float y, float* width, float* height,
                            uint32_t* source_x, uint32_t* source_y, uint32_t* source_width, uint32_t* source_height,
                            float* opacity) {
  if (!g || !image) return bad_parameter;
  gool::image* img = image_of(image);
  const gool::size pixels = img->pixel_size();
  const gool::sizef size = width && height ? gool::sizef(*width, *height) : gool::sizef(float(pixels.width), float(pixels.height));
  // Rounds the edges and not the size, so images placed side by side share an edge. With x 10.4
  // and width 5.2 the edges are 10 and 16, and a neighbour starting at 15.6 also begins at 16.
  const gool::rect destination(int32_t(std::lround(x)), int32_t(std::lround(y)), int32_t(std::lround(x + size.width)),
                               int32_t(std::lround(y + size.height)));
  gool::rect source(0, 0, pixels.width, pixels.height);
  if (source_x && source_y && source_width && source_height) {
    // Added in 64 bits because the sum of two uint32_t values could wrap round and pass the check
    // below.
    const int64_t right = int64_t(*source_x) + *source_width, bottom = int64_t(*source_y) + *source_height;
    if (right > INT32_MAX || bottom > INT32_MAX) return bad_parameter;
    source = gool::rect(int32_t(*source_x), int32_t(*source_y), int32_t(right), int32_t(bottom));
  }
  // No opacity means fully opaque. Unlike in the clip calls, an opacity of 0 is not an error here
  // and is passed on.
  graphics_of(g)->draw_vector_image(img, destination, source, opacity ? opacity_byte(*opacity) : uint8_t(255));
  return ok;
}

// Lends the painter a graphics that draws on the bitmap, then finishes the drawing itself. The
// reference held here ends on return, so the painter must not keep using the handle without adding
// a reference of its own.
int32_t image_paint(vorlix_image image, vorlix_image_painter painter, void* param) {
  if (!image || !painter) return bad_parameter;
  if (!image_of(image)->is_bitmap()) return not_supported;
  (void)ensure_engine();
  gool::application* app = gool::process_application();
  auto* b = static_cast<gool::bitmap*>(image_of(image));
  tool::handle<gool::graphics> gx = app ? app->create_bitmap_graphics(b, gool::keep_pixels) : nullptr;
  if (!gx) return 2;
  const gool::size s = b->pixel_size();
  painter(param, reinterpret_cast<vorlix_graphics>(gx.ptr()), uint32_t(s.width), uint32_t(s.height));
  // Closes the layers that the painter left open before the drawing is committed. Either kind of
  // layer may be on top, so both pops are tried, and the break stops the loop from running forever
  // when neither succeeds.
  while (gx->layer_count() > 0)
    if (!gx->pop_state_layer() && !gx->pop_layer()) break;
  gx->commit();
  b->touch();
  return ok;
}

// Treats the host's vorlix_value as a tool::value in place, so the two must agree in layout. The
// pointer must not be null and must refer to a value that is already initialised.
tool::value& value_of(vorlix_value* v) { return *reinterpret_cast<tool::value*>(v); }
const tool::value& value_of(const vorlix_value* v) { return *reinterpret_cast<const tool::value*>(v); }

int32_t value_wrap_graphics(vorlix_graphics g, vorlix_value* out) {
  if (!g) return bad_parameter;
  value_of(out).set_object(graphics_of(g), 0);
  return ok;
}
int32_t value_wrap_image(vorlix_image image, vorlix_value* out) {
  if (!image) return bad_parameter;
  value_of(out).set_object(image_of(image), 0);
  return ok;
}
int32_t value_wrap_path(vorlix_path p, vorlix_value* out) {
  if (!p) return bad_parameter;
  value_of(out).set_object(path_of(p), 0);
  return ok;
}
int32_t value_wrap_text(vorlix_text t, vorlix_value* out) {
  if (!t) return bad_parameter;
  value_of(out).set_object(text_of(t), 0);
  return ok;
}

// Returns ok whatever get_object yields, so the host has to look at *out as well as the status.
template <typename T, typename H>
int32_t unwrap(const vorlix_value* v, H* out) {
  if (!out) return bad_parameter;
  *out = reinterpret_cast<H>(value_of(v).get_object<T>());
  return ok;
}
// Text layouts carry no type tag of their own: a resource value holding one
// is recognised by its class.
int32_t value_unwrap_text(const vorlix_value* v, vorlix_text* out) {
  // A value that holds something other than a text layout puts null in *out and still returns ok.
  if (!out) return bad_parameter;
  *out = reinterpret_cast<vorlix_text>(dynamic_cast<gool::text_layout*>(value_of(v).get_resource()));
  return ok;
}

// Paints one element with its current look into a new bitmap that the host then owns. The work
// goes through the view's call_in_ui_thread, and the lambda uses this function's locals by
// reference, so it has to finish before that call returns.
int32_t image_from_element(vorlix_image* out, vorlix_element e) {
  if (!out || !e) return bad_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return bad_parameter;
  // Keeps a reference to the view for the whole call, including the time spent in the lambda.
  tool::handle<html::view> hold(v);
  // Stays 2 if the lambda never runs, if the element's box is empty, or if no graphics can be made
  // for the bitmap.
  int32_t result = 2;
  (void)v->call_in_ui_thread([&] {
    (void)v->flush_updates();
    // Read after the flush, so the size and position used below reflect updates that were pending.
    const gool::rect box = el->border_box(v, html::element::space_view);
    const int32_t w = std::abs(box.width()), h = std::abs(box.height());
    if (!w || !h) return true;
    if (!size_allowed(uint32_t(w), uint32_t(h))) {
      result = creation_failed;
      return true;
    }
    gool::application* app = gool::process_application();
    tool::handle<gool::bitmap> b(new gool::bitmap(w, h, true));
    if (!b->is_valid() || !app) {
      result = creation_failed;
      return true;
    }
    tool::handle<gool::graphics> gx = app->create_bitmap_graphics(b.ptr(), gool::argb());
    if (!gx) return true;
    // The element's border box lands on the bitmap's origin.
    gx->translate(-float(box.left), -float(box.top));
    // The element is painted at its place in the view, and the translation above cancels that
    // offset. With a box at left 120 and top 80, view point (120, 80) falls on pixel (0, 0).
    html::paint_element(v, gx.ptr(), *el, el->view_pos(v), true);
    gx->commit();
    b->touch();
    *out = reinterpret_cast<vorlix_image>(static_cast<gool::image*>(b.detach()));
    // Set only after *out has been written, so ok always comes with an image.
    result = ok;
    return true;
  });
  return result;
}

// Filled by position, so the order must match the fields of vorlix_graphics_api exactly. The
// compiler catches a misplaced entry only when the signatures differ: translate, scale and skew,
// for instance, could be swapped without an error. The numbers in the margin help to count slots
// and have to move along with any change.
const vorlix_graphics_api table = {
    &image_create,
    &image_create_from_pixels,
    &add_ref_of<gool::image, vorlix_image>,
    &release_of<gool::image, vorlix_image>,
    &image_get_info,
    &image_clear,
    &image_load,
    &image_save,
    &make_rgba,
    &graphics_create,
    &add_ref_of<gool::graphics, vorlix_graphics>,  // 10
    &release_of<gool::graphics, vorlix_graphics>,
    &graphics_line,
    &graphics_rectangle,
    &graphics_rounded_rectangle,
    &graphics_ellipse,
    &graphics_arc,
    &graphics_star,
    &graphics_polygon,
    &graphics_polyline,
    &path_create,  // 20
    &add_ref_of<gool::path, vorlix_path>,
    &release_of<gool::path, vorlix_path>,
    &path_move_to,
    &path_line_to,
    &path_arc_to,
    &path_quadratic_to,
    &path_bezier_to,
    &path_close,
    &graphics_draw_path,
    &graphics_rotate,  // 30
    &graphics_translate,
    &graphics_scale,
    &graphics_skew,
    &graphics_transform,
    &graphics_save_state,
    &graphics_restore_state,
    &graphics_line_width,
    &graphics_line_join,
    &graphics_line_cap,
    &graphics_line_color,  // 40
    &graphics_fill_color,
    &linear_gradient<false>,
    &linear_gradient<true>,
    &radial_gradient<false>,
    &radial_gradient<true>,
    &graphics_fill_mode,
    &text_create_for_element,
    &text_create_with_style,
    &add_ref_of<gool::text_layout, vorlix_text>,
    &release_of<gool::text_layout, vorlix_text>,  // 50
    &text_get_metrics,
    &text_set_box,
    &graphics_draw_text,
    &graphics_draw_image,
    &graphics_world_to_screen,
    &graphics_screen_to_world,
    &graphics_push_clip_box,
    &graphics_push_clip_path,
    &graphics_pop_clip,
    &image_paint,  // 60
    &value_wrap_graphics,
    &value_wrap_image,
    &value_wrap_path,
    &value_wrap_text,
    &unwrap<gool::graphics, vorlix_graphics>,
    &unwrap<gool::image, vorlix_image>,
    &unwrap<gool::path, vorlix_path>,
    &value_unwrap_text,
    &graphics_flush,
    &image_from_element,  // 70
};

}  // namespace

// The table is a constant with static lifetime, so the pointer stays valid while the program runs
// and must not be freed.
const vorlix_graphics_api* graphics_api() { return &table; }

}  // namespace api
