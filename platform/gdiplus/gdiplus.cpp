/*
 * Implements the flat GDI+ drawing calls on cairo. A graphics is a cairo context over a bitmap, a
 * DC's pixels or a printer page; drawing calls build a path there, which fill_with or stroke_with
 * consumes with a pattern made from the brush. The context's matrix is the world transform
 * followed by `base`, the device's place in its buffer, so transform code must take `base` out or
 * put it in. Paths are kept as GDI+ point and type arrays and replayed by trace. Objects come back
 * through an out pointer and are freed by their matching delete call.
 */
#include "platform/gdiplus/gdiplus.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/d2d/dwrite.h"
#include "platform/gdi_internal.h"
#include "platform/gdiplus/gdi_fonts.h"
#include "platform/gdiplus/winspool.h"

// ---- objects ----

struct GpBitmap : GpObject {
  int width = 0, height = 0, stride = 0;
  PixelFormat format = PixelFormat32bppPARGB;
  // Null when the caller supplied the pixels; `bits` points into this array or into the caller's
  // memory.
  std::unique_ptr<uint8_t[]> own;
  uint8_t* bits = nullptr;
  // Wraps `bits` without a copy. Graphics and texture brushes over this bitmap take their own
  // references to it.
  cairo_surface_t* surface = nullptr;
  ~GpBitmap() {
    if (surface) cairo_surface_destroy(surface);
  }
};

struct GpBrush : GpObject {
  enum kind_t { solid, linear, path_gradient, texture } kind = solid;
  ARGB color = 0;
  GpPointF p1{}, p2{};               // linear: the line; path gradient: centre, radii
  GpPointF centre{};
  // Runs parallel to `positions`: pattern_of reads both with one index, so the two must stay
  // equally long.
  std::vector<ARGB> colors;          // preset blend
  std::vector<float> positions;
  GpMatrix transform;
  WrapMode wrap = WrapModeTile;
  // A counted reference. Copying a brush copies the pointer without counting it, so the copier has
  // to add a reference, as GdipCreatePen2 does.
  cairo_surface_t* texture_surface = nullptr;
  ~GpBrush() {
    if (texture_surface) cairo_surface_destroy(texture_surface);
  }
};

struct GpPen : GpObject {
  // The pen's own copy, so the brush given to GdipCreatePen2 may change or go away afterwards.
  std::unique_ptr<GpBrush> brush;
  float width = 1;
  LineCap cap = LineCapFlat;
  LineJoin join = LineJoinMiter;
  float miter_limit = 10;
  DashStyle dash = DashStyleSolid;
  // Lengths in pen widths, used with DashStyleCustom.
  std::vector<float> dashes;
  float dash_offset = 0;
};

// GDI+ point types: 0 start, 1 line, 3 Bezier; 0x80 closes the figure.
struct GpPath : GpObject {
  std::vector<GpPointF> points;
  // One entry per point. A Bezier segment takes three entries of type 3 after its start point, and
  // trace relies on these triples being complete.
  std::vector<uint8_t> types;
  FillMode fill_mode = FillModeAlternate;
  // True when the next point must begin a figure; add_point clears it.
  bool new_figure = true;
};

struct GpFont : GpObject {
  tool::handle<dwrite::font_face> face;
  float size = 0;
};

struct GpImageAttributes : GpObject {
  float alpha = 1;
};

struct GpGraphics : GpObject {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  HDC owned_dc = nullptr;  // made for a window
  SmoothingMode smoothing = SmoothingModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;
  // GdipSaveGraphics hands this number out as the state, so it must match the saves open in `cr`.
  uint32_t depth = 0;  // cairo_save levels
  int width = 0, height = 0;
  // Replacing the world transform multiplies by this matrix again; without it drawing in a window
  // DC would jump to the buffer's corner.
  cairo_matrix_t base{};  // device origin (a DC's place in its buffer)
  // Tells replace_clip that a reset clip has to be narrowed to `bounds` again.
  bool has_bounds = false;  // a DC's part of its buffer, in buffer pixels
  GpRect bounds{};
  // The context and surface go first, since they point into pixels reached through the DC.
  ~GpGraphics() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (owned_dc) DeleteDC(owned_dc);
  }
};

namespace {

// Startups not yet matched by a shutdown.
std::atomic<int> started{0};

bool finite(float v) { return std::isfinite(v); }
// Lets a call check its whole argument list before it touches the context or a path.
bool finite(std::initializer_list<float> vs) {
  for (float v : vs)
    if (!std::isfinite(v)) return false;
  return true;
}

// Splits 0xAARRGGBB into fractions: 0x80FF0000 becomes red 1, green 0, blue 0, alpha 128/255,
// about 0.5. Cairo takes the colour unmultiplied here.
void set_rgba(cairo_pattern_t* p, double offset, ARGB c) {
  cairo_pattern_add_color_stop_rgba(p, offset, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                    (c >> 24) / 255.0);
}

// The six numbers keep their order: x axis, y axis, then translation in m[4] and m[5]. from_cairo
// is the inverse and narrows the doubles to float.
cairo_matrix_t to_cairo(const GpMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
  return c;
}

GpMatrix from_cairo(const cairo_matrix_t& c) {
  GpMatrix m;
  m.m[0] = float(c.xx), m.m[1] = float(c.yx), m.m[2] = float(c.xy), m.m[3] = float(c.yy), m.m[4] = float(c.x0),
  m.m[5] = float(c.y0);
  return m;
}

// The brush as a cairo source; null for a brush that draws nothing.
cairo_pattern_t* pattern_of(const GpBrush* b) {
  // A pattern returned from here is owned by the caller, who has to destroy it after setting it as
  // source.
  if (!b) return nullptr;
  cairo_pattern_t* p = nullptr;
  switch (b->kind) {
    case GpBrush::solid: {
      const ARGB c = b->color;
      return cairo_pattern_create_rgba(((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                       (c >> 24) / 255.0);
    }
    case GpBrush::linear:
      p = cairo_pattern_create_linear(b->p1.X, b->p1.Y, b->p2.X, b->p2.Y);
      for (size_t i = 0; i < b->colors.size(); ++i) set_rgba(p, b->positions[i], b->colors[i]);
      break;
    case GpBrush::path_gradient: {
      // A circle of radius 1 scaled to the ellipse; blend position 0 is the
      // edge, 1 the centre.
      p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
      // Blend positions count inwards and cairo offsets outwards, so each is turned round:
      // position 0 becomes offset 1. Walking backwards adds the offsets in rising order when the
      // positions rise, which also keeps the order of equal stops.
      for (size_t i = b->colors.size(); i-- > 0;) set_rgba(p, 1.0 - b->positions[i], b->colors[i]);
      // The pattern space: the ellipse's unit circle around its centre.
      cairo_matrix_t inv;
      // A cairo pattern matrix leads from user space to the pattern, so it divides by the radii.
      // With centre (50, 40) and radii (20, 10), the point (70, 40) becomes (1, 0), on the edge.
      // The lower limit keeps a zero radius from dividing by zero.
      cairo_matrix_init_scale(&inv, 1.0 / std::max(1e-3f, b->p2.X), 1.0 / std::max(1e-3f, b->p2.Y));
      // cairo_matrix_translate puts the shift before the scale, so the centre is subtracted first
      // and the division follows.
      cairo_matrix_translate(&inv, -b->centre.X, -b->centre.Y);
      cairo_pattern_set_matrix(p, &inv);
      break;
    }
    case GpBrush::texture:
      if (!b->texture_surface) return nullptr;
      p = cairo_pattern_create_for_surface(b->texture_surface);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      break;
  }
  // Beyond the end stops the gradient goes on in its end colour; without this the area outside
  // would stay unpainted.
  if (b->kind != GpBrush::texture) cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  // The brush transform maps brush space to world space.
  cairo_matrix_t t = to_cairo(b->transform);
  // Inverted for the same reason as above: the pattern is looked up from world space. A transform
  // without an inverse is left out and the brush draws as if it had none.
  if (cairo_matrix_invert(&t) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t current;
    cairo_pattern_get_matrix(p, &current);
    cairo_matrix_t combined;
    // The first factor applies first: world to brush space, then brush space to the gradient or
    // texture.
    cairo_matrix_multiply(&combined, &t, &current);
    cairo_pattern_set_matrix(p, &combined);
  }
  return p;
}

// Copies `smoothing` into the context. It has to run after each change of the field and after
// cairo_restore, which brings back an older setting.
void apply_antialias(GpGraphics* g) {
  cairo_set_antialias(g->cr, g->smoothing == SmoothingModeAntiAlias || g->smoothing == SmoothingModeHighQuality
                                 ? CAIRO_ANTIALIAS_GRAY
                                 : CAIRO_ANTIALIAS_NONE);
}

// Takes over the caller's reference to `s`; ~GpGraphics drops it. The caller sets `base`
// afterwards if device (0, 0) is not the surface's corner.
GpGraphics* graphics_over(cairo_surface_t* s, int width, int height) {
  auto* g = new GpGraphics();
  g->surface = s;
  g->cr = cairo_create(s);
  g->width = width;
  g->height = height;
  cairo_matrix_init_identity(&g->base);
  apply_antialias(g);
  return g;
}

// Replays the path into the context as a new path.
void trace(cairo_t* cr, const GpPath* p) {
  cairo_new_path(cr);
  const size_t n = p->points.size();
  for (size_t i = 0; i < n; ++i) {
    // The low three bits hold the kind of point; 0x80 is tested separately, so 0x83 is a Bezier
    // end that also closes the figure.
    const uint8_t t = p->types[i] & 7;
    const GpPointF& q = p->points[i];
    if (t == 0) cairo_move_to(cr, q.X, q.Y);
    else if (t == 1) cairo_line_to(cr, q.X, q.Y);
    else if (t == 3 && i + 2 < n) {
      cairo_curve_to(cr, q.X, q.Y, p->points[i + 1].X, p->points[i + 1].Y, p->points[i + 2].X, p->points[i + 2].Y);
      // Skips the two points already used, so the close flag below is read from the segment's end
      // point.
      i += 2;
    }
    if (p->types[i] & 0x80) cairo_close_path(cr);
  }
}

GpStatus fill_with(GpGraphics* g, GpBrush* b) {
  cairo_pattern_t* p = pattern_of(b);
  if (!p) {
    // The path is dropped even when nothing is painted, or it would still be in the context for a
    // later call that appends to it.
    cairo_new_path(g->cr);
    return b ? Ok : g->keep(InvalidParameter);
  }
  // The context takes its own reference, so the pattern can be destroyed after the fill.
  cairo_set_source(g->cr, p);
  cairo_fill(g->cr);
  cairo_pattern_destroy(p);
  return Ok;
}

GpStatus stroke_with(GpGraphics* g, GpPen* pen) {
  if (!pen) {
    cairo_new_path(g->cr);
    return g->keep(InvalidParameter);
  }
  cairo_pattern_t* p = pattern_of(pen->brush.get());
  // Written as a negated comparison so that a NaN width is caught along with zero and negative
  // ones. Such a pen draws nothing and still reports Ok.
  if (!p || !(pen->width > 0)) {
    if (p) cairo_pattern_destroy(p);
    cairo_new_path(g->cr);
    return Ok;
  }
  cairo_t* cr = g->cr;
  cairo_set_source(cr, p);
  cairo_set_line_width(cr, pen->width);
  cairo_set_line_cap(cr, pen->cap == LineCapRound ? CAIRO_LINE_CAP_ROUND
                         : pen->cap == LineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, pen->join == LineJoinRound ? CAIRO_LINE_JOIN_ROUND
                          : pen->join == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
  // A miter limit below 1 has no meaning, as the ratio of miter length to line width is at least
  // 1.
  cairo_set_miter_limit(cr, std::max(1.0f, pen->miter_limit));
  // On and off lengths in pen widths, scaled below: DashStyleDash with width 2 gives 6 on and 2
  // off.
  std::vector<double> d;
  switch (pen->dash) {
    case DashStyleDash: d = {3, 1}; break;
    case DashStyleDot: d = {1, 1}; break;
    case DashStyleDashDot: d = {3, 1, 1, 1}; break;
    case DashStyleDashDotDot: d = {3, 1, 1, 1, 1, 1}; break;
    case DashStyleCustom:
      for (float v : pen->dashes) d.push_back(v);
      break;
    default: break;
  }
  // Cairo puts the context into an error state when all dash lengths are zero, so at least one
  // must be positive. Otherwise, and for a custom style without lengths, the line is solid.
  bool any = false;
  for (double& v : d) {
    v = std::max(0.0, v * pen->width);
    any = any || v > 0;
  }
  if (any) cairo_set_dash(cr, d.data(), int(d.size()), pen->dash_offset * pen->width);
  else cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  // The dash setting stays in the context, so it is cleared again after the stroke.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_pattern_destroy(p);
  return Ok;
}

// A segment point: the figure's start when a new figure begins, else a
// line joining the figure's previous end.
void add_point(GpPath* p, float x, float y, uint8_t type) {
  if (p->new_figure) {
    p->points.push_back({x, y});
    p->types.push_back(0);
    p->new_figure = false;
    return;
  }
  // A line to the current end point adds nothing. This is what joins segments: (0,0)-(10,0)
  // followed by (10,0)-(10,10) stores three points, not four.
  if (!p->points.empty() && p->points.back().X == x && p->points.back().Y == y && type == 1) return;
  p->points.push_back({x, y});
  p->types.push_back(type);
}

// Approximates the arc by Bezier curves of at most 90 degrees each: a sweep of 100 gives two
// pieces of 50. Angles are in degrees and, with y pointing down, positive ones run clockwise. A
// negative sweep makes `step` negative and runs the other way.
void add_arc_points(GpPath* p, float x, float y, float w, float h, float start, float sweep) {
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  sweep = std::clamp(sweep, -360.0f, 360.0f);
  const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0)));
  const double step = sweep / pieces * M_PI / 180.0;
  double a = start * M_PI / 180.0;
  // The usual control-point distance for a circular arc on a unit circle; for a 90 degree piece it
  // is about 0.5523. The radii stretch it to the ellipse.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  // Goes through add_point, so an arc added to an open figure is joined to it by a line. The
  // curves below are pushed directly because they must stay in threes.
  add_point(p, float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a)), 1);
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double x1 = cx + rx * (std::cos(a) - k * std::sin(a)), y1 = cy + ry * (std::sin(a) + k * std::cos(a));
    const double x2 = cx + rx * (std::cos(b) + k * std::sin(b)), y2 = cy + ry * (std::sin(b) - k * std::cos(b));
    p->points.push_back({float(x1), float(y1)});
    p->points.push_back({float(x2), float(y2)});
    p->points.push_back({float(cx + rx * std::cos(b)), float(cy + ry * std::sin(b))});
    p->types.insert(p->types.end(), {3, 3, 3});
    a = b;
  }
}

// One tiny surface per thread is kept and reused, while the context is new each time and must be
// destroyed by the caller.
cairo_t* scratch_context() {
  static thread_local cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  return cairo_create(s);
}

}  // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
  // Interface version 1 is the one accepted. The token is the count after the increment.
  if (!token || !input || input->GdiplusVersion != 1) return InvalidParameter;
  *token = ULONG_PTR(++started);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  // A zero token is ignored, so a caller whose startup failed can pass its untouched zero.
  if (token && started > 0) --started;
}

bool GdiplusStarted() { return started > 0; }

// ---- bitmaps ----

GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  // Cairo image surfaces are limited to 32767 pixels a side.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return InvalidParameter;
  if (format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB && format != PixelFormat32bppARGB)
    return NotImplemented;
  auto b = std::make_unique<GpBitmap>();
  b->width = width, b->height = height, b->format = format;
  if (scan0) {
    // A row needs 4 bytes a pixel, so width 10 asks for a stride of at least 40. The test also
    // turns away negative strides.
    if (stride < width * 4) return InvalidParameter;
    // The caller's memory is used in place; it is not freed here and must outlive the bitmap and
    // what draws with it.
    b->bits = scan0, b->stride = stride;
  } else {
    b->stride = width * 4;
    // The closing parentheses zero the pixels, so a new bitmap starts fully transparent. The
    // product is taken in size_t because it can pass the range of int.
    b->own.reset(new (std::nothrow) uint8_t[size_t(b->stride) * size_t(height)]());
    if (!b->own) return OutOfMemory;
    b->bits = b->own.get();
  }
  // For PixelFormat32bppRGB cairo ignores the top byte and treats the pixels as opaque.
  b->surface = cairo_image_surface_create_for_data(
      b->bits, format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height, b->stride);
  // Cairo returns an error surface rather than null, so the status has to be asked. On this path
  // the unique_ptr frees the bitmap and its surface.
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  *out = b.release();
  return Ok;
}

GpStatus GdipCreateBitmapFromGraphics(int width, int height, GpGraphics* target, GpBitmap** out) {
  if (!target) return InvalidParameter;
  // The graphics receives the status and nothing else: the new bitmap does not depend on it. The
  // stride 0 is unused because no pixels are passed.
  return target->keep(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, out));
}

GpStatus GdipDisposeImage(GpBitmap* image) {
  delete image;
  return Ok;
}

GpStatus GdipGetImageWidth(GpBitmap* image, uint32_t* out) {
  if (!image || !out) return InvalidParameter;
  *out = uint32_t(image->width);
  return Ok;
}

GpStatus GdipGetImageHeight(GpBitmap* image, uint32_t* out) {
  if (!image || !out) return InvalidParameter;
  *out = uint32_t(image->height);
  return Ok;
}

GpStatus GdipGetImagePixelFormat(GpBitmap* image, PixelFormat* out) {
  if (!image || !out) return InvalidParameter;
  *out = image->format;
  return Ok;
}

GpStatus GdipBitmapGetBits(GpBitmap* image, uint8_t** bits, int* stride) {
  if (!image || !bits || !stride) return InvalidParameter;
  // Finishes pending drawing, so the memory handed out holds what has been drawn. Rows are
  // `stride` bytes apart, which can be more than width * 4.
  cairo_surface_flush(image->surface);
  *bits = image->bits;
  *stride = image->stride;
  return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* image, HBITMAP* out, ARGB) {
  if (!image || !out) return InvalidParameter;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image->width;
  // Negative for rows top to bottom, the order of the source; a positive height would turn the
  // picture upside down.
  info.bmiHeader.biHeight = -image->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  *out = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!*out || !bits) return image->keep(Win32Error);
  cairo_surface_flush(image->surface);
  // Copied row by row because the source may have padding and the target has none: with width 10
  // and stride 48, row 3 goes from byte 144 to byte 120. The new HBITMAP then belongs to the
  // caller.
  for (int y = 0; y < image->height; ++y)
    std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(image->width) * 4,
                image->bits + size_t(y) * size_t(image->stride), size_t(image->width) * 4);
  return Ok;
}

// ---- graphics ----

GpStatus GdipGetImageGraphicsContext(GpBitmap* image, GpGraphics** out) {
  if (!image || !out) return InvalidParameter;
  *out = graphics_over(cairo_surface_reference(image->surface), image->width, image->height);
  return Ok;
}

// Asks for a printer page first, since that has no pixel buffer for pixels_of to find. For other
// DCs the graphics draws straight into the DC's pixels, which must stay valid as long as it is
// used.
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  double scale = 1;
  int page_width = 0, page_height = 0;
  if (void* page = printer_page_surface(dc, scale, page_width, page_height)) {
    // Device units of the printer; the page surface has its own.
    GpGraphics* g = graphics_over(cairo_surface_reference(static_cast<cairo_surface_t*>(page)), page_width, page_height);
    cairo_scale(g->cr, scale, scale);
    // Records the scale as part of the device, so GdipGetWorldTransform still reports an identity
    // on a fresh graphics.
    cairo_get_matrix(g->cr, &g->base);
    *out = g;
    return Ok;
  }
  auto d = platform::find_as<platform::dc_object>(dc);
  if (!d) return InvalidParameter;
  platform::dc_pixels px;
  // pixels_of is called without `defer_clear`, so a put-off clear is done before cairo draws.
  // Bottom-up buffers are refused because the surface made below expects row 0 at the start.
  if (!platform::pixels_of(*d, px) || px.bottom_up) return Win32Error;
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<uint8_t*>(px.pixels), CAIRO_FORMAT_ARGB32,
                                                           px.width, px.height, px.width * 4);
  GpGraphics* g = graphics_over(s, px.bounds.right - px.bounds.left, px.bounds.bottom - px.bounds.top);
  // Device (0, 0) is the DC's origin; drawing stays inside its bounds.
  g->has_bounds = true;
  g->bounds = {px.bounds.left, px.bounds.top, px.bounds.right - px.bounds.left, px.bounds.bottom - px.bounds.top};
  // Set before the translation, since the bounds are in buffer pixels.
  cairo_rectangle(g->cr, g->bounds.X, g->bounds.Y, g->bounds.Width, g->bounds.Height);
  cairo_clip(g->cr);
  // For a window whose origin lies at (100, 50) in the buffer, device (0, 0) now lands on buffer
  // pixel (100, 50).
  cairo_translate(g->cr, px.origin.x, px.origin.y);
  cairo_get_matrix(g->cr, &g->base);
  *out = g;
  return Ok;
}

GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** out) {
  HDC dc = platform::make_window_dc(hwnd, nullptr);
  if (!dc) return Win32Error;
  // On success the graphics owns the DC and deletes it last; on failure it is deleted here.
  GpStatus s = GdipCreateFromHDC(dc, out);
  if (s != Ok) {
    DeleteDC(dc);
    return s;
  }
  (*out)->owned_dc = dc;
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* g) {
  // Pending drawing reaches the pixels before the context goes. A null graphics is accepted.
  if (g && g->cr) cairo_surface_flush(g->surface);
  delete g;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* g, ARGB c) {
  if (!g) return InvalidParameter;
  cairo_save(g->cr);
  // Replaces pixels, alpha included, instead of blending: clearing with 0 makes them transparent.
  // The current clip still limits it, and the restore brings back the former operator.
  cairo_set_operator(g->cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(g->cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        (c >> 24) / 255.0);
  cairo_paint(g->cr);
  cairo_restore(g->cr);
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* g, SmoothingMode mode) {
  if (!g) return InvalidParameter;
  g->smoothing = mode;
  apply_antialias(g);
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* g, SmoothingMode* mode) {
  if (!g || !mode) return InvalidParameter;
  *mode = g->smoothing;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* g, InterpolationMode mode) {
  if (!g) return InvalidParameter;
  g->interpolation = mode;
  return Ok;
}

GpStatus GdipSetPageUnitPixel(GpGraphics* g) { return g ? Ok : InvalidParameter; }

// Saves the matrix, clip and other cairo state. States count up from 1, so nested saves give 1, 2,
// 3.
GpStatus GdipSaveGraphics(GpGraphics* g, GraphicsState* state) {
  if (!g || !state) return InvalidParameter;
  cairo_save(g->cr);
  *state = ++g->depth;
  return Ok;
}

GpStatus GdipRestoreGraphics(GpGraphics* g, GraphicsState state) {
  if (!g) return InvalidParameter;
  // Refuses a state that is no longer open: one cairo_restore too many would leave the context in
  // an error state.
  if (state == 0 || state > g->depth) return g->keep(InvalidParameter);
  // Also drops the states saved later: restoring state 1 at depth 3 pops three levels and ends at
  // depth 0.
  while (g->depth >= state) {
    cairo_restore(g->cr);
    --g->depth;
  }
  // `smoothing` is not part of the saved state, while cairo's own setting was just rolled back, so
  // the two are matched again.
  apply_antialias(g);
  return Ok;
}

GpStatus GdipBeginContainer2(GpGraphics* g, GraphicsContainer* state) { return GdipSaveGraphics(g, state); }
GpStatus GdipEndContainer(GpGraphics* g, GraphicsContainer state) { return GdipRestoreGraphics(g, state); }

GpStatus GdipGetWorldTransform(GpGraphics* g, GpMatrix* out) {
  if (!g || !out) return InvalidParameter;
  cairo_matrix_t m, inv = g->base, world;
  cairo_get_matrix(g->cr, &m);
  cairo_matrix_invert(&inv);
  // Removes the device part from the right. With base (100, 50) and a context translation of (110,
  // 55), the world translation is (10, 5).
  cairo_matrix_multiply(&world, &m, &inv);
  *out = from_cairo(world);
  return Ok;
}

GpStatus GdipSetWorldTransform(GpGraphics* g, const GpMatrix* m) {
  if (!g || !m) return InvalidParameter;
  for (float v : m->m)
    if (!finite(v)) return g->keep(InvalidParameter);
  cairo_matrix_t world = to_cairo(*m), all;
  // A matrix without an inverse would put the cairo context into a lasting error state, so it is
  // refused first. The test overwrites `world`, which is why it is converted again below.
  if (cairo_matrix_invert(&world) != CAIRO_STATUS_SUCCESS) return g->keep(InvalidParameter);
  world = to_cairo(*m);
  cairo_matrix_multiply(&all, &world, &g->base);
  cairo_set_matrix(g->cr, &all);
  return Ok;
}

// Reads the world transform without `base`, combines it and sets it, so the checks of
// GdipSetWorldTransform apply to the result. For x = 1, a current shift of 10 and a scale of 2,
// prepending gives 12 and appending gives 22.
GpStatus GdipMultiplyWorldTransform(GpGraphics* g, const GpMatrix* m, MatrixOrder order) {
  if (!g || !m) return InvalidParameter;
  GpMatrix current;
  GdipGetWorldTransform(g, &current);
  cairo_matrix_t a = to_cairo(*m), b = to_cairo(current), r;
  // Prepend: m applies first.
  if (order == MatrixOrderPrepend) cairo_matrix_multiply(&r, &a, &b);
  else cairo_matrix_multiply(&r, &b, &a);
  GpMatrix out = from_cairo(r);
  return GdipSetWorldTransform(g, &out);
}

GpStatus GdipTranslateWorldTransform(GpGraphics* g, float dx, float dy, MatrixOrder order) {
  GpMatrix t;
  t.m[4] = dx, t.m[5] = dy;
  return GdipMultiplyWorldTransform(g, &t, order);
}

GpStatus GdipTransformPoints(GpGraphics* g, CoordinateSpace to, CoordinateSpace from, GpPointF* points, int count) {
  if (!g || !points || count < 0) return InvalidParameter;
  GpMatrix w;
  GdipGetWorldTransform(g, &w);
  cairo_matrix_t m = to_cairo(w);
  // Going to world space needs the inverse: under a world shift of (10, 5) the point (10, 5)
  // becomes (0, 0).
  if (to == CoordinateSpaceWorld && from != CoordinateSpaceWorld && cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
    return g->keep(InvalidParameter);
  if (to == from) return Ok;
  for (int i = 0; i < count; ++i) {
    double x = points[i].X, y = points[i].Y;
    cairo_matrix_transform_point(&m, &x, &y);
    points[i] = {float(x), float(y)};
  }
  return Ok;
}

namespace {
// Replacing clips start from the device's own clip (the save made at
// creation, or none).
void replace_clip(GpGraphics* g) {
  cairo_matrix_t m;
  cairo_get_matrix(g->cr, &m);
  cairo_reset_clip(g->cr);
  cairo_identity_matrix(g->cr);
  if (g->has_bounds) {
    cairo_new_path(g->cr);
    cairo_rectangle(g->cr, g->bounds.X, g->bounds.Y, g->bounds.Width, g->bounds.Height);
    cairo_clip(g->cr);
  }
  cairo_set_matrix(g->cr, &m);
}
}  // namespace

GpStatus GdipSetClipRect(GpGraphics* g, float x, float y, float width, float height, CombineMode mode) {
  if (!g) return InvalidParameter;
  if (!finite({x, y, width, height})) return g->keep(InvalidParameter);
  if (mode == CombineModeReplace) replace_clip(g);
  cairo_new_path(g->cr);
  cairo_rectangle(g->cr, x, y, width, height);
  // Intersects with the clip in force, which for CombineModeReplace has just become the device's
  // own.
  cairo_clip(g->cr);
  return Ok;
}

GpStatus GdipSetClipRectI(GpGraphics* g, int x, int y, int width, int height, CombineMode mode) {
  return GdipSetClipRect(g, float(x), float(y), float(width), float(height), mode);
}

GpStatus GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode) {
  if (!g || !path) return InvalidParameter;
  if (mode == CombineModeReplace) replace_clip(g);
  trace(g->cr, path);
  // The context keeps its fill rule between calls and trace does not set it, so it is chosen here
  // from the path.
  cairo_set_fill_rule(g->cr, path->fill_mode == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(g->cr);
  return Ok;
}

// The bounds come back in world units, rounded outwards so that no clipped-in part is lost: 0.4 to
// 9.2 gives X 0 and width 10.
GpStatus GdipGetClipBoundsI(GpGraphics* g, GpRect* out) {
  if (!g || !out) return InvalidParameter;
  double x1, y1, x2, y2;
  cairo_clip_extents(g->cr, &x1, &y1, &x2, &y2);
  out->X = int32_t(std::floor(x1)), out->Y = int32_t(std::floor(y1));
  out->Width = int32_t(std::ceil(x2)) - out->X, out->Height = int32_t(std::ceil(y2)) - out->Y;
  return Ok;
}

// ---- drawing ----

GpStatus GdipFillRectangle(GpGraphics* g, GpBrush* b, float x, float y, float width, float height) {
  if (!g || !b) return InvalidParameter;
  // Coordinates that are not finite draw nothing and count as success, as in the other drawing
  // calls; the path-building calls answer InvalidParameter instead.
  if (!finite({x, y, width, height})) return Ok;
  cairo_new_path(g->cr);
  cairo_rectangle(g->cr, x, y, width, height);
  return fill_with(g, b);
}

GpStatus GdipFillRectangleI(GpGraphics* g, GpBrush* b, int x, int y, int width, int height) {
  return GdipFillRectangle(g, b, float(x), float(y), float(width), float(height));
}

GpStatus GdipFillRectanglesI(GpGraphics* g, GpBrush* b, const GpRect* rects, int count) {
  if (!g || !b || (!rects && count > 0) || count < 0) return InvalidParameter;
  cairo_new_path(g->cr);
  for (int i = 0; i < count; ++i) cairo_rectangle(g->cr, rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height);
  // With the winding rule, areas where rectangles of the same orientation overlap are filled;
  // even-odd would leave them as holes. The whole batch is a single fill.
  cairo_set_fill_rule(g->cr, CAIRO_FILL_RULE_WINDING);
  return fill_with(g, b);
}

GpStatus GdipDrawRectangle(GpGraphics* g, GpPen* p, float x, float y, float width, float height) {
  if (!g || !p) return InvalidParameter;
  if (!finite({x, y, width, height})) return Ok;
  cairo_new_path(g->cr);
  cairo_rectangle(g->cr, x, y, width, height);
  return stroke_with(g, p);
}

namespace {
void ellipse_path(cairo_t* cr, float x, float y, float w, float h) {
  cairo_new_path(cr);
  // A zero scale would make the matrix singular and break the context, so a flat ellipse leaves an
  // empty path that draws nothing.
  if (w == 0 || h == 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + w / 2.0, y + h / 2.0);
  cairo_scale(cr, w / 2.0, h / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  // The path keeps its shape while the scale is undone; a stroke made under the scale would have a
  // line width stretched with the ellipse.
  cairo_restore(cr);
}

void pie_path(cairo_t* cr, float x, float y, float w, float h, float start, float sweep, bool pie) {
  GpPath p;
  // The centre starts the figure, so the arc's first point is joined to it by one straight side,
  // and the close flag draws the other. An arc alone has neither and stays open.
  if (pie) add_point(&p, x + w / 2, y + h / 2, 1);
  add_arc_points(&p, x, y, w, h, start, sweep);
  if (pie) p.types.back() |= 0x80;
  trace(cr, &p);
}
}  // namespace

GpStatus GdipFillEllipse(GpGraphics* g, GpBrush* b, float x, float y, float width, float height) {
  if (!g || !b) return InvalidParameter;
  if (!finite({x, y, width, height})) return Ok;
  ellipse_path(g->cr, x, y, width, height);
  return fill_with(g, b);
}

GpStatus GdipDrawEllipse(GpGraphics* g, GpPen* p, float x, float y, float width, float height) {
  if (!g || !p) return InvalidParameter;
  if (!finite({x, y, width, height})) return Ok;
  ellipse_path(g->cr, x, y, width, height);
  return stroke_with(g, p);
}

GpStatus GdipFillPie(GpGraphics* g, GpBrush* b, float x, float y, float width, float height, float start,
                     float sweep) {
  if (!g || !b) return InvalidParameter;
  if (!finite({x, y, width, height, start, sweep})) return Ok;
  pie_path(g->cr, x, y, width, height, start, sweep, true);
  return fill_with(g, b);
}

GpStatus GdipDrawPie(GpGraphics* g, GpPen* p, float x, float y, float width, float height, float start,
                     float sweep) {
  if (!g || !p) return InvalidParameter;
  if (!finite({x, y, width, height, start, sweep})) return Ok;
  pie_path(g->cr, x, y, width, height, start, sweep, true);
  return stroke_with(g, p);
}

GpStatus GdipDrawArc(GpGraphics* g, GpPen* p, float x, float y, float width, float height, float start,
                     float sweep) {
  if (!g || !p) return InvalidParameter;
  if (!finite({x, y, width, height, start, sweep})) return Ok;
  pie_path(g->cr, x, y, width, height, start, sweep, false);
  return stroke_with(g, p);
}

GpStatus GdipDrawLine(GpGraphics* g, GpPen* p, float x1, float y1, float x2, float y2) {
  if (!g || !p) return InvalidParameter;
  if (!finite({x1, y1, x2, y2})) return Ok;
  cairo_new_path(g->cr);
  cairo_move_to(g->cr, x1, y1);
  cairo_line_to(g->cr, x2, y2);
  return stroke_with(g, p);
}

GpStatus GdipFillPath(GpGraphics* g, GpBrush* b, GpPath* path) {
  if (!g || !b || !path) return InvalidParameter;
  // Leaves the fill rule untouched, so it is set afterwards from the path's own mode.
  trace(g->cr, path);
  cairo_set_fill_rule(g->cr, path->fill_mode == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  return fill_with(g, b);
}

GpStatus GdipDrawPath(GpGraphics* g, GpPen* p, GpPath* path) {
  if (!g || !p || !path) return InvalidParameter;
  trace(g->cr, path);
  return stroke_with(g, p);
}

// Maps the source rectangle onto the destination with a translation and a scale. With sx 50, sw
// 100 and dw 200 the scale is 2, and source column 50 lands on dx. A negative dw or dh mirrors the
// picture.
GpStatus GdipDrawImageRectRect(GpGraphics* g, GpBitmap* image, float dx, float dy, float dw, float dh, float sx,
                               float sy, float sw, float sh, const GpImageAttributes* attributes) {
  if (!g || !image) return InvalidParameter;
  if (!finite({dx, dy, dw, dh, sx, sy, sw, sh}) || sw <= 0 || sh <= 0 || dw == 0 || dh == 0) return Ok;
  cairo_surface_flush(image->surface);
  cairo_t* cr = g->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_rectangle(cr, 0, 0, sw, sh);
  // Keeps the paint inside the source rectangle; cairo_paint would otherwise cover the whole clip.
  cairo_clip(cr);
  // Set after the translation and scale, because cairo fixes a source to the matrix in force at
  // this call.
  cairo_set_source_surface(cr, image->surface, -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr), g->interpolation == InterpolationModeNearestNeighbor
                                                     ? CAIRO_FILTER_NEAREST
                                                     : CAIRO_FILTER_BILINEAR);
  // At the picture's edge bilinear filtering reads neighbours outside it; padding repeats the
  // border pixel, so scaled edges do not fade to transparent.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  const float alpha = attributes ? std::clamp(attributes->alpha, 0.0f, 1.0f) : 1.0f;
  if (alpha >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return Ok;
}

GpStatus GdipDrawImageI(GpGraphics* g, GpBitmap* image, int x, int y) {
  // Tested here because the image's size is read for the arguments; the graphics is tested by the
  // callee.
  if (!image) return InvalidParameter;
  return GdipDrawImageRectRect(g, image, float(x), float(y), float(image->width), float(image->height), 0, 0,
                               float(image->width), float(image->height), nullptr);
}

// Draws glyph indices, such as GetGlyphIndicesW answers, each at its own baseline position in
// world units, without any layout. A font of size 0 draws nothing and reports Ok.
GpStatus GdipDrawDriverString(GpGraphics* g, const uint16_t* glyphs, int count, GpFont* font, GpBrush* brush,
                              const GpPointF* positions, int flags, const GpMatrix*) {
  if (!g || !font || !brush || count < 0 || (count > 0 && (!glyphs || !positions))) return InvalidParameter;
  if (flags != 0) return g->keep(NotImplemented);
  if (count == 0 || !font->face || !(font->size > 0)) return Ok;
  cairo_font_face_t* face = font->face->cairo_face();
  if (!face) return g->keep(GenericError);
  std::vector<cairo_glyph_t> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[size_t(i)] = {glyphs[i], positions[i].X, positions[i].Y};
  // Made before cairo_save, so that leaving here needs no matching restore.
  cairo_pattern_t* p = pattern_of(brush);
  if (!p) return Ok;
  cairo_t* cr = g->cr;
  cairo_save(cr);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, font->size);
  cairo_font_options_t* options = cairo_font_options_create();
  // Glyph edges are smoothed whatever the smoothing mode. With hinting off, shapes keep their
  // proportions at each size and agree with positions computed from unrounded widths.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_source(cr, p);
  cairo_show_glyphs(cr, out.data(), count);
  // Brings back the font, options and source that were in force before.
  cairo_restore(cr);
  cairo_pattern_destroy(p);
  return Ok;
}

// ---- image attributes ----

GpStatus GdipCreateImageAttributes(GpImageAttributes** out) {
  if (!out) return InvalidParameter;
  *out = new GpImageAttributes();
  return Ok;
}

GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* a, const ColorMatrix* matrix) {
  if (!a || !matrix) return InvalidParameter;
  // Just the factor from alpha to alpha is taken over: 0.5 there paints the image at half opacity.
  // It is clamped to 0 to 1 when drawing.
  a->alpha = matrix->m[3][3];
  return Ok;
}

GpStatus GdipDisposeImageAttributes(GpImageAttributes* a) {
  delete a;
  return Ok;
}

// ---- brushes ----

GpStatus GdipCreateSolidFill(ARGB color, GpBrush** out) {
  if (!out) return InvalidParameter;
  *out = new GpBrush();
  (*out)->color = color;
  return Ok;
}

// Answers for solid brushes alone; the other kinds have no single colour to give.
GpStatus GdipGetSolidFillColor(GpBrush* b, ARGB* out) {
  if (!b || !out || b->kind != GpBrush::solid) return InvalidParameter;
  *out = b->color;
  return Ok;
}

GpStatus GdipCreateLineBrush(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2, WrapMode wrap,
                             GpBrush** out) {
  if (!out || !p1 || !p2) return InvalidParameter;
  auto* b = new GpBrush();
  b->kind = GpBrush::linear;
  b->p1 = *p1, b->p2 = *p2;
  // A plain two-colour gradient is a blend with stops at 0 and 1; GdipSetPresetBlend can replace
  // both arrays.
  b->colors = {c1, c2};
  b->positions = {0, 1};
  b->wrap = wrap;
  *out = b;
  return Ok;
}

GpStatus GdipCreatePathGradientEllipse(float cx, float cy, float rx, float ry, GpBrush** out) {
  if (!out) return InvalidParameter;
  auto* b = new GpBrush();
  b->kind = GpBrush::path_gradient;
  b->p1 = {cx, cy};
  // The sign of a radius carries no meaning; pattern_of would otherwise raise a negative one to
  // its small lower limit.
  b->p2 = {std::fabs(rx), std::fabs(ry)};
  b->centre = {cx, cy};
  // Transparent from centre to edge until GdipSetPresetBlend supplies colours.
  b->colors = {0, 0};
  b->positions = {0, 1};
  *out = b;
  return Ok;
}

// Moves the gradient as a whole, since the radii stay as they were.
GpStatus GdipSetPathGradientCenterPoint(GpBrush* b, const GpPointF* centre) {
  if (!b || !centre || b->kind != GpBrush::path_gradient) return InvalidParameter;
  b->centre = *centre;
  return Ok;
}

GpStatus GdipSetPresetBlend(GpBrush* b, const ARGB* colors, const float* positions, int count) {
  if (!b || count < 2 || !colors || !positions) return b ? b->keep(InvalidParameter) : InvalidParameter;
  b->colors.assign(colors, colors + count);
  b->positions.assign(positions, positions + count);
  // Keeps the positions in cairo's 0 to 1 range; a value that is not finite becomes 0. They are
  // not sorted here.
  for (float& p : b->positions) p = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
  return Ok;
}

GpStatus GdipSetBrushTransform(GpBrush* b, const GpMatrix* m) {
  if (!b || !m) return InvalidParameter;
  b->transform = *m;
  return Ok;
}

// Prepending applies `m` before the brush's present transform, appending applies it after, as for
// the world transform.
GpStatus GdipMultiplyBrushTransform(GpBrush* b, const GpMatrix* m, MatrixOrder order) {
  if (!b || !m) return InvalidParameter;
  cairo_matrix_t a = to_cairo(*m), c = to_cairo(b->transform), r;
  if (order == MatrixOrderPrepend) cairo_matrix_multiply(&r, &a, &c);
  else cairo_matrix_multiply(&r, &c, &a);
  b->transform = from_cairo(r);
  return Ok;
}

GpStatus GdipCreateTexture(GpBitmap* image, WrapMode wrap, GpBrush** out) {
  if (!out || !image) return InvalidParameter;
  auto* b = new GpBrush();
  b->kind = GpBrush::texture;
  b->wrap = wrap;
  // Shares the bitmap's surface instead of copying it, so later drawing into the bitmap shows in
  // the brush. The pixel memory stays with the bitmap, which must outlive the brush's use.
  b->texture_surface = cairo_surface_reference(image->surface);
  *out = b;
  return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* b) {
  delete b;
  return Ok;
}

// ---- pens ----

GpStatus GdipCreatePen1(ARGB color, float width, GpPen** out) {
  if (!out) return InvalidParameter;
  auto* p = new GpPen();
  p->brush = std::make_unique<GpBrush>();
  p->brush->color = color;
  p->width = width;
  *out = p;
  return Ok;
}

GpStatus GdipCreatePen2(GpBrush* b, float width, GpPen** out) {
  if (!out || !b) return InvalidParameter;
  auto* p = new GpPen();
  p->brush = std::make_unique<GpBrush>(*b);
  // The copied brush holds the same surface pointer and will release it in its own destructor, so
  // it needs a reference of its own.
  if (b->texture_surface) cairo_surface_reference(b->texture_surface);
  p->width = width;
  *out = p;
  return Ok;
}

GpStatus GdipSetPenLineCap(GpPen* p, LineCap start, LineCap) {
  if (!p) return InvalidParameter;
  // Cairo has one cap setting for both ends of a line, and the start cap decides it.
  p->cap = start;
  return Ok;
}

GpStatus GdipSetPenLineJoin(GpPen* p, LineJoin join) {
  if (!p) return InvalidParameter;
  p->join = join;
  return Ok;
}

GpStatus GdipSetPenMiterLimit(GpPen* p, float limit) {
  if (!p) return InvalidParameter;
  p->miter_limit = limit;
  return Ok;
}

GpStatus GdipSetPenDashStyle(GpPen* p, DashStyle style) {
  if (!p) return InvalidParameter;
  p->dash = style;
  return Ok;
}

GpStatus GdipSetPenDashArray(GpPen* p, const float* lengths, int count) {
  if (!p || count <= 0 || !lengths) return p ? p->keep(InvalidParameter) : InvalidParameter;
  p->dashes.assign(lengths, lengths + count);
  // Giving lengths also selects the custom style; without that stroke_with would not read them.
  p->dash = DashStyleCustom;
  return Ok;
}

GpStatus GdipSetPenDashOffset(GpPen* p, float offset) {
  if (!p) return InvalidParameter;
  // In pen widths, like the dash lengths: offset 1.5 on a pen of width 4 shifts the pattern by 6.
  p->dash_offset = finite(offset) ? offset : 0;
  return Ok;
}

GpStatus GdipDeletePen(GpPen* p) {
  delete p;
  return Ok;
}

// ---- paths ----

GpStatus GdipCreatePath(FillMode mode, GpPath** out) {
  if (!out) return InvalidParameter;
  *out = new GpPath();
  (*out)->fill_mode = mode;
  return Ok;
}

GpStatus GdipClonePath(GpPath* p, GpPath** out) {
  if (!p || !out) return InvalidParameter;
  *out = new GpPath(*p);
  (*out)->last_status = Ok;
  return Ok;
}

GpStatus GdipDeletePath(GpPath* p) {
  delete p;
  return Ok;
}

// Also returns the fill mode to alternate, so a caller that wants winding has to set it again.
GpStatus GdipResetPath(GpPath* p) {
  if (!p) return InvalidParameter;
  p->points.clear();
  p->types.clear();
  p->new_figure = true;
  p->fill_mode = FillModeAlternate;
  return Ok;
}

// Leaves the previous figure open; the next point added becomes a type 0 point.
GpStatus GdipStartPathFigure(GpPath* p) {
  if (!p) return InvalidParameter;
  p->new_figure = true;
  return Ok;
}

GpStatus GdipClosePathFigure(GpPath* p) {
  if (!p) return InvalidParameter;
  // The close flag is added to the last point's type, so a line end 1 becomes 0x81. On an empty
  // path there is nothing to mark.
  if (!p->types.empty()) p->types.back() |= 0x80;
  p->new_figure = true;
  return Ok;
}

GpStatus GdipSetPathFillMode(GpPath* p, FillMode mode) {
  if (!p) return InvalidParameter;
  p->fill_mode = mode;
  return Ok;
}

GpStatus GdipGetPathFillMode(GpPath* p, FillMode* mode) {
  if (!p || !mode) return InvalidParameter;
  *mode = p->fill_mode;
  return Ok;
}

GpStatus GdipAddPathLine(GpPath* p, float x1, float y1, float x2, float y2) {
  if (!p) return InvalidParameter;
  if (!finite({x1, y1, x2, y2})) return p->keep(InvalidParameter);
  // The first point may be dropped as a repeat of the previous end; the end point is stored even
  // if it equals the start.
  add_point(p, x1, y1, 1);
  p->points.push_back({x2, y2});
  p->types.push_back(1);
  return Ok;
}

GpStatus GdipAddPathBezier(GpPath* p, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4) {
  if (!p) return InvalidParameter;
  if (!finite({x1, y1, x2, y2, x3, y3, x4, y4})) return p->keep(InvalidParameter);
  // In an open figure this draws a line to the curve's start when that differs from the last
  // point. The three points after it must be added together.
  add_point(p, x1, y1, 1);
  p->points.insert(p->points.end(), {{x2, y2}, {x3, y3}, {x4, y4}});
  p->types.insert(p->types.end(), {3, 3, 3});
  return Ok;
}

GpStatus GdipAddPathArc(GpPath* p, float x, float y, float width, float height, float start, float sweep) {
  if (!p) return InvalidParameter;
  if (!finite({x, y, width, height, start, sweep})) return p->keep(InvalidParameter);
  add_arc_points(p, x, y, width, height, start, sweep);
  return Ok;
}

GpStatus GdipAddPathRectangle(GpPath* p, float x, float y, float width, float height) {
  if (!p) return InvalidParameter;
  if (!finite({x, y, width, height})) return p->keep(InvalidParameter);
  // A rectangle is a figure of its own: set before, so it is not joined to an open figure, and
  // again after, so the next segment does not continue from its corner.
  p->new_figure = true;
  add_point(p, x, y, 1);
  p->points.insert(p->points.end(), {{x + width, y}, {x + width, y + height}, {x, y + height}});
  // With the first point this gives types 0, 1, 1, 0x81; the closing flag draws the fourth side.
  p->types.insert(p->types.end(), {1, 1, 0x81});
  p->new_figure = true;
  return Ok;
}

GpStatus GdipAddPathEllipse(GpPath* p, float x, float y, float width, float height) {
  if (!p) return InvalidParameter;
  if (!finite({x, y, width, height})) return p->keep(InvalidParameter);
  p->new_figure = true;
  // A full turn is four curves, so 13 points, starting at the right-hand end of the ellipse.
  add_arc_points(p, x, y, width, height, 0, 360);
  p->types.back() |= 0x80;
  p->new_figure = true;
  return Ok;
}

GpStatus GdipIsVisiblePathPoint(GpPath* p, float x, float y, GpGraphics*, BOOL* out) {
  if (!p || !out) return InvalidParameter;
  cairo_t* cr = scratch_context();
  trace(cr, p);
  cairo_set_fill_rule(cr, p->fill_mode == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  *out = cairo_in_fill(cr, x, y) ? TRUE : FALSE;
  cairo_destroy(cr);
  return Ok;
}

GpStatus GdipGetPathWorldBounds(GpPath* p, GpRectF* out, const GpMatrix* m, const GpPen*) {
  if (!p || !out) return InvalidParameter;
  *out = {0, 0, 0, 0};
  if (p->points.empty()) return Ok;
  float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  const cairo_matrix_t cm = m ? to_cairo(*m) : cairo_matrix_t{1, 0, 0, 1, 0, 0};
  // Covers the control points too, so the box can be larger than the curve: for (0,0), (0,100),
  // (100,100), (100,0) it is 100 high although the curve reaches 75. Points are transformed before
  // measuring, so a rotation gives the box of the rotated points.
  for (const GpPointF& q : p->points) {
    double x = q.X, y = q.Y;
    cairo_matrix_transform_point(&cm, &x, &y);
    l = std::min(l, float(x)), t = std::min(t, float(y)), r = std::max(r, float(x)), b = std::max(b, float(y));
  }
  *out = {l, t, r - l, b - t};
  return Ok;
}

int GdipGetPointCount(GpPath* p) { return p ? int(p->points.size()) : 0; }

// ---- fonts ----

GpStatus GdipCreateFontFromLogfontW(HDC, const LOGFONTW* logfont, GpFont** out) {
  if (!logfont || !out) return InvalidParameter;
  *out = nullptr;
  tool::handle<dwrite::font_face> face = face_of_logfont(*logfont);
  if (!face) return GenericError;
  auto* f = new GpFont();
  f->face = face;
  // The em size from either sign of the height. A height of 0 gives size 0, which
  // GdipDrawDriverString treats as nothing to draw.
  f->size = float(std::abs(logfont->lfHeight));
  *out = f;
  return Ok;
}

// Copies the LOGFONTW out of the selected font, so the new font does not depend on the DC or its
// font afterwards.
GpStatus GdipCreateFontFromDC(HDC dc, GpFont** out) {
  auto d = platform::find_as<platform::dc_object>(dc);
  LOGFONTW lf{};
  if (!d || !d->font || GetFontLogfont(d->font, &lf) == 0) return InvalidParameter;
  return GdipCreateFontFromLogfontW(dc, &lf, out);
}

GpStatus GdipDeleteFont(GpFont* f) {
  delete f;
  return Ok;
}

GpStatus GdipGetFontSize(GpFont* f, float* out) {
  if (!f || !out) return InvalidParameter;
  *out = f->size;
  return Ok;
}

GpStatus GdipGetFontDesignMetrics(GpFont* f, uint16_t* em_height, uint16_t* cell_ascent, uint16_t* line_spacing) {
  if (!f || !f->face || !em_height || !cell_ascent || !line_spacing) return InvalidParameter;
  const dwrite::font_metrics& m = f->face->metrics();
  *em_height = m.design_units_per_em ? m.design_units_per_em : 2048;
  *cell_ascent = m.ascent;
  *line_spacing = uint16_t(std::clamp(int(m.ascent) + int(m.descent) + std::max<int>(0, m.line_gap), 0, 65535));
  return Ok;
}
