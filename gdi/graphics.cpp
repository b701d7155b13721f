#include "gdi/graphics.h"

#include <algorithm>
#include <cmath>

#include "gdi/application.h"
#include "gdi/path.h"
#include "gool/brush.h"
#include "gool/image.h"

namespace gdi {

namespace {

constexpr float degrees_per_radian = 57.29578f;

ARGB word_of(gool::argb c) {
  return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}

gool::argb color_of(ARGB w) {
  return gool::argb(uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24));
}

std::shared_ptr<GpBrush> solid(gool::argb c) {
  GpBrush* b = nullptr;
  (void)GdipCreateSolidFill(word_of(c), &b);
  return std::shared_ptr<GpBrush>(b, GdipDeleteBrush);
}

std::shared_ptr<GpPen> pen_of(gool::argb c, float width) {
  GpPen* p = nullptr;
  (void)GdipCreatePen1(word_of(c), width, &p);
  return std::shared_ptr<GpPen>(p, GdipDeletePen);
}

GpMatrix matrix_of(const gool::affine_mtx& m) {
  GpMatrix out;
  out.m[0] = m.m11, out.m[1] = m.m12, out.m[2] = m.m21, out.m[3] = m.m22, out.m[4] = m.dx, out.m[5] = m.dy;
  return out;
}

GpPath* native_path(gool::path* p) {
  auto* own = dynamic_cast<gdi::path*>(p);
  if (!own) return nullptr;
  own->seal();
  return own->native();
}

}  // namespace

GpBitmap* twin_of(gool::bitmap* b) {
  if (!b || b->width() <= 0 || b->height() <= 0) return nullptr;
  GpBitmap* out = nullptr;
  const gool::argb* pixels = b->ensure_pixels_for_reading();
  if (!pixels) {
    (void)GdipCreateBitmapFromScan0(b->width(), b->height(), 0, PixelFormat32bppPARGB, nullptr, &out);
    return out;
  }
  (void)GdipCreateBitmapFromScan0(b->width(), b->height(), b->width() * 4,
                                  b->has_alpha() ? PixelFormat32bppPARGB : PixelFormat32bppRGB,
                                  reinterpret_cast<uint8_t*>(const_cast<gool::argb*>(pixels)), &out);
  return out;
}

std::vector<int> dash_starts(int top, int bottom, int d, int s) {
  std::vector<int> out;
  if (d <= 0 || s <= 0 || bottom < top) return out;
  out.push_back(top);
  int r = std::abs(bottom - top) + 1 - d - s;
  if (r < 0) return out;
  int n = r / s;
  int at = top;
  while (n > 0) {
    const int step = r / n;
    at += step;
    r -= step;
    --n;
    out.push_back(at);
  }
  if (out.back() != bottom - d + 1) out.push_back(bottom - d + 1);
  return out;
}

// ---- construction ----

graphics::graphics(gool::bitmap* b, gool::argb clear, uint8_t quality)
    : gool::graphics(clear.a < 0xFF), quality_(quality) {
  own_twin_ = b ? twin_of(b) : nullptr;
  if (own_twin_) (void)GdipGetImageGraphicsContext(own_twin_, &g_);
  if (g_ && clear.word() != gool::keep_pixels.word()) (void)GdipGraphicsClear(g_, word_of(clear));
  if (b) set_clip_rect(gool::rect(0, 0, b->width(), b->height()));
  apply_rendering_settings();
}

graphics::graphics(HDC dc) : gool::graphics(false) {
  (void)GdipCreateFromHDC(dc, &g_);
  apply_rendering_settings();
}

graphics::graphics(HWND hwnd) : gool::graphics(false) {
  (void)GdipCreateFromHWND(hwnd, &g_);
  apply_rendering_settings();
}

graphics::graphics(GpBitmap* b, gool::argb clear) : gool::graphics(clear.a < 0xFF) {
  if (b) (void)GdipGetImageGraphicsContext(b, &g_);
  if (g_) (void)GdipGraphicsClear(g_, word_of(clear));
  uint32_t w = 0, h = 0;
  (void)GdipGetImageWidth(b, &w);
  (void)GdipGetImageHeight(b, &h);
  set_clip_rect(gool::rect(0, 0, int(w), int(h)));
  apply_rendering_settings();
}

graphics::~graphics() {
  while (!layers_.empty()) (void)pop_layer();
  (void)GdipDeleteGraphics(g_);
  (void)GdipDisposeImage(own_twin_);
}

void graphics::apply_rendering_settings() {
  if (!g_) return;
  const bool quality = quality_ != 255 && quality_ != 0;
  (void)GdipSetPageUnitPixel(g_);
  (void)GdipSetSmoothingMode(g_, quality ? SmoothingModeHighQuality : SmoothingModeHighSpeed);
  (void)GdipSetInterpolationMode(g_, quality ? InterpolationModeHighQuality : InterpolationModeBilinear);
}

bitmap_bits_graphics::bitmap_bits_graphics(gool::bitmap* b, gool::argb clear, uint8_t quality)
    : graphics(b, clear, quality), target_(b) {}

bitmap_bits_graphics::~bitmap_bits_graphics() {
  // The twin draws into the bitmap's own pixels: the change is announced.
  (void)GdipDeleteGraphics(g_);
  g_ = nullptr;
  if (target_) target_->touch();
}

smoothing_scope::smoothing_scope(GpGraphics* g) : g_(g) {
  (void)GdipGetSmoothingMode(g_, &saved_);
  (void)GdipSetSmoothingMode(g_, SmoothingModeAntiAlias);
}

smoothing_scope::~smoothing_scope() { (void)GdipSetSmoothingMode(g_, saved_); }

// ---- pens and brushes ----

GpPen* graphics::stroke_pen() {
  if (!has_stroke()) return nullptr;
  if (state_.pen) return state_.pen.get();
  GpPen* p = nullptr;
  if (GdipCreatePen2(state_.stroke_brush.get(), state_.stroke_width, &p) != Ok) return nullptr;
  const auto cap = LineCap(int(state_.cap));
  (void)GdipSetPenLineCap(p, cap, cap);
  (void)GdipSetPenLineJoin(p, LineJoin(int(state_.join)));
  (void)GdipSetPenMiterLimit(p, 1.0f);
  if (state_.dash == gool::dash_style::custom && !state_.dashes.empty()) {
    (void)GdipSetPenDashArray(p, state_.dashes.data(), int(state_.dashes.size()));
    (void)GdipSetPenDashOffset(p, state_.dash_offset / state_.stroke_width);
  } else if (int(state_.dash) <= 4) {
    (void)GdipSetPenDashStyle(p, DashStyle(int(state_.dash)));
  }
  state_.pen.reset(p, GdipDeletePen);
  return p;
}

std::shared_ptr<GpBrush> graphics::make_linear_brush(const gool::linear_brush& b) {
  GpRect clip{};
  (void)GdipGetClipBoundsI(g_, &clip);
  const gool::pointf s = b.start();
  const gool::sizef v = b.extents();
  const float longest = std::max(std::fabs(v.width), std::fabs(v.height));
  const float t = longest > 0 ? std::max(1.0f, float(std::max(clip.Width, clip.Height)) / longest) : 1.0f;
  const GpPointF p1{s.x - t * v.width, s.y - t * v.height};
  const GpPointF p2{s.x + v.width + t * v.width, s.y + v.height + t * v.height};
  GpBrush* out = nullptr;
  (void)GdipCreateLineBrush(&p1, &p2, 0, 0, WrapModeClamp, &out);
  std::shared_ptr<GpBrush> brush(out, GdipDeleteBrush);
  const auto stops = b.stops();
  if (stops.size() == 0) return brush;
  std::vector<ARGB> colors;
  std::vector<float> positions;
  colors.push_back(word_of(stops[0].color));
  positions.push_back(0);
  for (const auto& st : stops) {
    const float p = std::isfinite(st.position) ? st.position : 0;
    colors.push_back(word_of(st.color));
    positions.push_back(p / (2 * t + 1) + t / (2 * t + 1));
  }
  colors.push_back(word_of(stops[stops.size() - 1].color));
  positions.push_back(1);
  (void)GdipSetPresetBlend(out, colors.data(), positions.data(), int(colors.size()));
  const GpMatrix m = matrix_of(b.get_transform());
  (void)GdipMultiplyBrushTransform(out, &m, MatrixOrderPrepend);
  return brush;
}

std::shared_ptr<GpBrush> graphics::make_radial_brush(const gool::radial_brush& b) {
  GpRect clip{};
  (void)GdipGetClipBoundsI(g_, &clip);
  const gool::pointf c = b.center();
  const float rx = std::fabs(b.values()[0]), ry = std::fabs(b.values()[1]);
  const float longest = std::max(rx, ry);
  const float e = longest > 0 ? std::max(1.0f, float(std::max(clip.Width, clip.Height)) / longest) : 1.0f;
  GpBrush* out = nullptr;
  (void)GdipCreatePathGradientEllipse(c.x, c.y, e * rx, e * ry, &out);
  std::shared_ptr<GpBrush> brush(out, GdipDeleteBrush);
  const auto stops = b.stops();
  if (stops.size() == 0) return brush;
  std::vector<ARGB> colors;
  std::vector<float> positions;
  colors.push_back(word_of(stops[stops.size() - 1].color));
  positions.push_back(0);
  for (int32_t i = stops.size() - 1; i >= 0; --i) {
    const float p = std::isfinite(stops[i].position) ? stops[i].position : 0;
    colors.push_back(word_of(stops[i].color));
    positions.push_back((1 - p) / e + (1 - 1 / e));
  }
  (void)GdipSetPresetBlend(out, colors.data(), positions.data(), int(colors.size()));
  const GpPointF centre{c.x, c.y};
  (void)GdipSetPathGradientCenterPoint(out, &centre);
  const GpMatrix m = matrix_of(b.get_transform());
  (void)GdipSetBrushTransform(out, &m);
  return brush;
}

// ---- filling ----

void graphics::tile_image(gool::bitmap* b, const gool::rect& destination, int offset_x, int offset_y) {
  if (!b) return;
  tile_image_part(b, destination, gool::rect(0, 0, b->width(), b->height()), offset_x, offset_y, 0, 0);
}

void graphics::fill_rect_gradient(const gool::rect& r, gool::argb top_left, gool::argb top_right,
                                  gool::argb bottom_right, gool::argb bottom_left) {
  // Two-colour forms: vertical when the top corners agree, else horizontal.
  if (!g_ || r.is_empty()) return;
  const bool vertical = top_left == top_right;
  const GpPointF p1{float(r.left), float(r.top)};
  const GpPointF p2{vertical ? float(r.left) : float(r.right), vertical ? float(r.bottom) : float(r.top)};
  GpBrush* b = nullptr;
  (void)GdipCreateLineBrush(&p1, &p2, word_of(top_left), word_of(vertical ? bottom_left : top_right), WrapModeClamp,
                            &b);
  (void)bottom_right;
  (void)GdipFillRectangleI(g_, b, r.left, r.top, r.width(), r.height());
  (void)GdipDeleteBrush(b);
}

void graphics::fill_path_color(gool::path* p, gool::argb color) {
  GpPath* np = native_path(p);
  if (!g_ || !np) return;
  auto b = solid(color);
  smoothing_scope aa(g_);
  (void)GdipFillPath(g_, b.get(), np);
}

void graphics::fill_round_rect_color(const gool::rect& r, gool::sizef radius, gool::argb color) {
  if (!g_) return;
  const float w = std::min(radius.width, float(std::abs(r.width())));
  const float h = std::min(radius.height, float(std::abs(r.height())));
  GpPath* p = nullptr;
  (void)GdipCreatePath(FillModeAlternate, &p);
  const float l = float(r.left), t = float(r.top), rr = float(r.right), bb = float(r.bottom);
  (void)GdipAddPathArc(p, rr - w, t, w, h, 270, 90);
  (void)GdipAddPathArc(p, rr - w, bb - h, w, h, 0, 90);
  (void)GdipAddPathArc(p, l, bb - h, w, h, 90, 90);
  (void)GdipAddPathArc(p, l, t, w, h, 180, 90);
  (void)GdipAddPathLine(p, l + w / 2, t, rr - w / 2, t);
  (void)GdipClosePathFigure(p);
  auto b = solid(color);
  {
    smoothing_scope aa(g_);
    (void)GdipFillPath(g_, b.get(), p);
  }
  (void)GdipDeletePath(p);
}

void graphics::fill_rect_color(gool::argb color, const gool::rect& r) {
  if (!g_) return;
  auto b = solid(color);
  (void)GdipFillRectangleI(g_, b.get(), std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.width()),
                           std::abs(r.height()));
}

gool::graphics::bitmap_drawer graphics::make_bitmap_drawer(gool::bitmap* b) {
  if (!b) return gool::graphics::make_bitmap_drawer(b);
  tool::handle<gool::bitmap> keep(b);
  tool::handle<graphics> self(this);
  return [keep, self](const gool::rect& d, const gool::rect& s) {
    GpBitmap* twin = twin_of(keep.ptr());
    if (!twin || !self->g_) return;
    // Enlarging: a pixel narrower source keeps the edge from bleeding.
    const int sw = d.width() > s.width() && s.width() > 1 ? s.width() - 1 : s.width();
    const int sh = d.height() > s.height() && s.height() > 1 ? s.height() - 1 : s.height();
    (void)GdipDrawImageRectRect(self->g_, twin, float(d.left), float(d.top), float(d.width()), float(d.height()),
                                float(s.left), float(s.top), float(sw), float(sh), nullptr);
    (void)GdipDisposeImage(twin);
  };
}

void graphics::stroke_path_color(gool::path* p, gool::argb color, float width) {
  GpPath* np = native_path(p);
  if (!g_ || !np) return;
  auto pen = pen_of(color, width);
  smoothing_scope aa(g_);
  (void)GdipDrawPath(g_, pen.get(), np);
}

void graphics::fill_dashes(const gool::rect& r, gool::argb color, int dash, int step, bool vertical) {
  if (!g_ || color.a == 0 || r.is_empty()) return;
  std::vector<GpRect> rects;
  if (vertical) {
    for (int y : dash_starts(r.top, r.bottom - 1, dash, step)) rects.push_back({r.left, y, r.width(), dash});
  } else {
    for (int x : dash_starts(r.left, r.right - 1, dash, step)) rects.push_back({x, r.top, dash, r.height()});
  }
  auto b = solid(color);
  (void)GdipFillRectanglesI(g_, b.get(), rects.data(), int(rects.size()));
}

void graphics::fill_dashes_vertical(const gool::rect& r, gool::argb color, int dash) {
  fill_dashes(r, color, dash, dash * 2, true);
}

void graphics::fill_dashes_horizontal(const gool::rect& r, gool::argb color, int dash) {
  fill_dashes(r, color, dash, dash * 2, false);
}

void graphics::draw_line(gool::pointf a, gool::pointf b) {
  if (GpPen* p = stroke_pen()) (void)GdipDrawLine(g_, p, a.x, a.y, b.x, b.y);
}

void graphics::draw_line_color(gool::pointf a, gool::pointf b, gool::argb color, float width) {
  if (!g_) return;
  auto pen = pen_of(color, width);
  (void)GdipDrawLine(g_, pen.get(), a.x, a.y, b.x, b.y);
}

tool::handle<gool::path> graphics::create_path() { return tool::handle<gool::path>(new gdi::path()); }

gool::application* graphics::get_application() { return application::current_app(); }

// ---- clips, state ----

bool graphics::push_clip_path(gool::path* p) {
  save_state();
  GpPath* np = native_path(p);
  return g_ && np && GdipSetClipPath(g_, np, CombineModeIntersect) == Ok;
}

bool graphics::push_clip_rect(const gool::rect& r) {
  save_state();
  return g_ && GdipSetClipRectI(g_, r.left, r.top, r.width(), r.height(), CombineModeIntersect) == Ok;
}

void graphics::pop_clip() {
  restore_state();
  apply_rendering_settings();
}

void graphics::set_offset(gool::point offset) {
  gool::rect c = clip_rect();
  c.left -= offset.x, c.right -= offset.x, c.top -= offset.y, c.bottom -= offset.y;
  set_clip_rect(c);
  offset_ = offset;
  if (g_) (void)GdipTranslateWorldTransform(g_, float(offset.x), float(offset.y), MatrixOrderPrepend);
}

bool graphics::set_antialiasing(bool on) {
  if (!g_) return false;
  SmoothingMode previous = SmoothingModeNone;
  (void)GdipGetSmoothingMode(g_, &previous);
  (void)GdipSetSmoothingMode(g_, on ? SmoothingModeAntiAlias : SmoothingModeNone);
  return previous > SmoothingModeNone;
}

void graphics::save() {
  if (g_) (void)GdipSaveGraphics(g_, &state_.saved_id);
  saved_.push_back(state_);
}

void graphics::restore() { (void)restore_saved(); }

bool graphics::restore_saved() {
  if (saved_.empty()) return false;
  state_ = saved_.back();
  saved_.pop_back();
  if (g_) (void)GdipRestoreGraphics(g_, state_.saved_id);
  return true;
}

// ---- layers ----

void graphics::push_bitmap_layer(int x, int y, int width, int height, uint8_t opacity, layer_record& rec) {
  rec.x = x, rec.y = y, rec.opacity = opacity;
  if (GdipCreateBitmapFromScan0(std::max(1, width), std::max(1, height), 0, PixelFormat32bppPARGB, nullptr,
                                &rec.bitmap) != Ok)
    return;
  GpMatrix world;
  (void)GdipGetWorldTransform(g_, &world);
  rec.previous = g_;
  GpGraphics* lg = nullptr;
  (void)GdipGetImageGraphicsContext(rec.bitmap, &lg);
  g_ = lg;
  (void)GdipGraphicsClear(g_, 0x00FFFFFF);
  (void)GdipBeginContainer2(g_, &rec.container);
  (void)GdipSetWorldTransform(g_, &world);
  // Device (x, y) lands on the bitmap's corner.
  (void)GdipTranslateWorldTransform(g_, float(-x), float(-y), MatrixOrderAppend);
}

bool graphics::push_layer(const gool::rect& r, uint8_t opacity, layer_filter) {
  if (!g_) return false;
  layer_record rec;
  if (opacity == 255) {
    (void)GdipBeginContainer2(g_, &rec.container);
  } else {
    push_bitmap_layer(std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.width()),
                      std::abs(r.height()), opacity, rec);
  }
  layers_.push_back(rec);
  apply_rendering_settings();
  return true;
}

bool graphics::push_layer_path(gool::path* p, uint8_t opacity) {
  GpPath* np = native_path(p);
  if (!g_ || !np) return false;
  GpRectF b{};
  (void)GdipGetPathWorldBounds(np, &b, nullptr, nullptr);
  const int x = int(std::floor(b.X)), y = int(std::floor(b.Y));
  const int w = int(std::ceil(b.Width)), h = int(std::ceil(b.Height));
  layer_record rec;
  push_bitmap_layer(x, y, w, h, opacity, rec);
  // The path with a frame around it: with alternate filling, the outside.
  (void)GdipClonePath(np, &rec.clip_path);
  (void)GdipStartPathFigure(rec.clip_path);
  (void)GdipAddPathRectangle(rec.clip_path, float(x - 1), float(y - 1), float(w + 2), float(h + 2));
  (void)GdipSetPathFillMode(rec.clip_path, FillModeAlternate);
  layers_.push_back(rec);
  apply_rendering_settings();
  return true;
}

bool graphics::push_layer_mask(gool::image* mask, const gool::rect&) {
  if (!g_ || !mask) return false;
  const gool::size s = mask->pixel_size();
  layer_record rec;
  push_bitmap_layer(0, 0, s.width, s.height, 255, rec);
  rec.mask = mask;
  rec.mask_mode = 1;
  layers_.push_back(rec);
  apply_rendering_settings();
  return true;
}

bool graphics::pop_layer() {
  if (layers_.empty()) return false;
  layer_record rec = layers_.back();
  layers_.pop_back();
  if (!rec.bitmap) {
    (void)GdipEndContainer(g_, rec.container);
    apply_rendering_settings();
    return true;
  }
  uint8_t* bits = nullptr;
  int stride = 0;
  uint32_t w = 0, h = 0;
  (void)GdipGetImageWidth(rec.bitmap, &w);
  (void)GdipGetImageHeight(rec.bitmap, &h);
  (void)GdipEndContainer(g_, rec.container);
  (void)GdipDeleteGraphics(g_);
  g_ = rec.previous;
  (void)GdipBitmapGetBits(rec.bitmap, &bits, &stride);
  auto scale_alpha = [&](uint8_t* px, int keep) {
    // keep / 256 of the coverage, premultiplied.
    for (int c = 0; c < 4; ++c) px[c] = uint8_t(px[c] * keep / 256);
  };
  if (bits && rec.mask) {
    tool::handle<gool::bitmap> m = rec.mask->rasterize(nullptr, int(w), int(h));
    for (uint32_t y = 0; m && y < h && int(y) < m->height(); ++y)
      for (uint32_t x = 0; x < w && int(x) < m->width(); ++x) {
        const int a = m->row(int(y))[x].a;
        scale_alpha(bits + size_t(y) * size_t(stride) + x * 4, rec.mask_mode ? a : 255 - a);
      }
  }
  if (bits && rec.clip_path) {
    GpBitmap* scratch = nullptr;
    (void)GdipCreateBitmapFromScan0(int(w), int(h), 0, PixelFormat32bppRGB, nullptr, &scratch);
    GpGraphics* sg = nullptr;
    (void)GdipGetImageGraphicsContext(scratch, &sg);
    (void)GdipTranslateWorldTransform(sg, float(-rec.x) - 0.5f, float(-rec.y) - 0.5f, MatrixOrderPrepend);
    (void)GdipSetSmoothingMode(sg, SmoothingModeAntiAlias);
    GpBrush* white = nullptr;
    (void)GdipCreateSolidFill(0xFFFFFFFF, &white);
    (void)GdipFillPath(sg, white, rec.clip_path);
    (void)GdipDeleteBrush(white);
    (void)GdipDeleteGraphics(sg);
    uint8_t* cov = nullptr;
    int cov_stride = 0;
    (void)GdipBitmapGetBits(scratch, &cov, &cov_stride);
    for (uint32_t y = 0; cov && y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const int c = cov[size_t(y) * size_t(cov_stride) + x * 4 + 2];
        uint8_t* px = bits + size_t(y) * size_t(stride) + x * 4;
        if (c == 255) std::fill(px, px + 4, 0);
        else if (c) scale_alpha(px, 255 - c);
      }
    (void)GdipDisposeImage(scratch);
    (void)GdipDeletePath(rec.clip_path);
  }
  // The layer goes down at its place, in device space.
  GpMatrix world;
  (void)GdipGetWorldTransform(g_, &world);
  const GpMatrix identity;
  (void)GdipSetWorldTransform(g_, &identity);
  GpImageAttributes* attributes = nullptr;
  if (rec.opacity != 255) {
    (void)GdipCreateImageAttributes(&attributes);
    ColorMatrix cm{};
    for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
    cm.m[3][3] = rec.opacity / 255.0f;
    (void)GdipSetImageAttributesColorMatrix(attributes, &cm);
  }
  (void)GdipDrawImageRectRect(g_, rec.bitmap, float(rec.x), float(rec.y), float(w), float(h), 0, 0, float(w),
                              float(h), attributes);
  (void)GdipDisposeImageAttributes(attributes);
  (void)GdipSetWorldTransform(g_, &world);
  (void)GdipDisposeImage(rec.bitmap);
  apply_rendering_settings();
  return true;
}

// ---- stroke and fill settings ----

void graphics::set_stroke_cap(gool::cap_style c) {
  state_.cap = c;
  drop_pen();
}

void graphics::set_stroke_join(gool::join_style j, float) {
  state_.join = j;
  drop_pen();
}

void graphics::set_dash_style(gool::dash_style style, float offset) {
  state_.dash = style;
  state_.dash_offset = offset;
  drop_pen();
}

void graphics::set_dashes(const float* lengths, int count, float offset) {
  state_.dash = gool::dash_style::custom;
  state_.dashes.assign(lengths, lengths + std::max(0, count));
  state_.dash_offset = offset;
  if (state_.stroke_width > 0)
    for (float& v : state_.dashes) v /= state_.stroke_width;
  drop_pen();
}

void graphics::set_fill_image(gool::image* img) {
  state_.fill_brush.reset();
  if (!img || !img->is_bitmap()) return;
  GpBitmap* twin = twin_of(static_cast<gool::bitmap*>(img));
  GpBrush* b = nullptr;
  if (twin && GdipCreateTexture(twin, WrapModeTile, &b) == Ok) state_.fill_brush.reset(b, GdipDeleteBrush);
  (void)GdipDisposeImage(twin);
}

void graphics::set_fill_radial(const gool::brush& b) {
  if (g_ && b.type() == gool::brush::radial_kind)
    state_.fill_brush = make_radial_brush(static_cast<const gool::radial_brush&>(b));
}

void graphics::set_fill_linear(const gool::brush& b) {
  if (g_ && b.type() == gool::brush::linear_kind)
    state_.fill_brush = make_linear_brush(static_cast<const gool::linear_brush&>(b));
}

void graphics::set_fill_color(gool::argb color) {
  if (word_of(color) == 0) state_.fill_brush.reset();
  else state_.fill_brush = solid(color);
}

gool::argb graphics::get_fill_color() const {
  ARGB c = 0;
  if (state_.fill_brush && GdipGetSolidFillColor(state_.fill_brush.get(), &c) == Ok) return color_of(c);
  return color_of(0);
}

gool::argb graphics::get_stroke_color() const {
  ARGB c = 0;
  if (state_.stroke_brush && GdipGetSolidFillColor(state_.stroke_brush.get(), &c) == Ok) return color_of(c);
  return color_of(0);
}

void graphics::set_stroke_radial(const gool::brush& b) {
  if (g_ && b.type() == gool::brush::radial_kind)
    state_.stroke_brush = make_radial_brush(static_cast<const gool::radial_brush&>(b));
  drop_pen();
}

void graphics::set_stroke_linear(const gool::brush& b) {
  if (g_ && b.type() == gool::brush::linear_kind)
    state_.stroke_brush = make_linear_brush(static_cast<const gool::linear_brush&>(b));
  drop_pen();
}

void graphics::set_stroke_color(gool::argb color) {
  if (word_of(color) == 0) state_.stroke_brush.reset();
  else state_.stroke_brush = solid(color);
  drop_pen();
}

void graphics::set_stroke_width(float width) {
  state_.stroke_width = width;
  drop_pen();
}

// ---- shapes ----

void graphics::draw_ellipse(gool::pointf c, gool::sizef r, bool fill, bool stroke) {
  if (!g_ || (!has_stroke() && !state_.fill_brush)) return;
  if (fill && state_.fill_brush)
    (void)GdipFillEllipse(g_, state_.fill_brush.get(), c.x - r.width, c.y - r.height, 2 * r.width, 2 * r.height);
  if (stroke)
    if (GpPen* p = stroke_pen()) (void)GdipDrawEllipse(g_, p, c.x - r.width, c.y - r.height, 2 * r.width, 2 * r.height);
}

void graphics::draw_arc(gool::pointf c, gool::sizef r, float start, float sweep, bool fill, bool stroke) {
  if (!g_) return;
  const float a = start * degrees_per_radian, s = sweep * degrees_per_radian;
  const float x = c.x - r.width, y = c.y - r.height, w = 2 * r.width, h = 2 * r.height;
  if (fill) {
    if (state_.fill_brush) (void)GdipFillPie(g_, state_.fill_brush.get(), x, y, w, h, a, s);
    if (stroke)
      if (GpPen* p = stroke_pen()) (void)GdipDrawPie(g_, p, x, y, w, h, a, s);
  } else if (stroke) {
    if (GpPen* p = stroke_pen()) (void)GdipDrawArc(g_, p, x, y, w, h, a, s);
  }
}

void graphics::draw_rect(const gool::rectf& r, bool fill, bool stroke) {
  if (!g_ || (!has_stroke() && !state_.fill_brush)) return;
  const float x = r.left + 0.5f, y = r.top + 0.5f;
  if (fill && state_.fill_brush) (void)GdipFillRectangle(g_, state_.fill_brush.get(), x, y, r.width(), r.height());
  if (stroke)
    if (GpPen* p = stroke_pen()) (void)GdipDrawRectangle(g_, p, x, y, r.width(), r.height());
}

void graphics::draw_polygon(tool::slice<gool::pointf> points, bool fill, bool stroke) {
  tool::handle<gdi::path> p(new gdi::path());
  p->add_polygon(points, true);
  draw_path(p.ptr(), fill, stroke);
}

void graphics::draw_path(gool::path* p, bool fill, bool stroke) {
  GpPath* np = native_path(p);
  if (!g_ || !np) return;
  if (fill && state_.fill_brush) (void)GdipFillPath(g_, state_.fill_brush.get(), np);
  if (stroke)
    if (GpPen* pen = stroke_pen()) (void)GdipDrawPath(g_, pen, np);
}

// ---- transforms ----

gool::affine_mtx graphics::get_transform() const {
  GpMatrix m;
  if (g_) (void)GdipGetWorldTransform(g_, &m);
  return gool::affine_mtx(m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
}

void graphics::transform(const gool::affine_mtx& m) {
  const GpMatrix gm = matrix_of(m);
  if (g_) (void)GdipMultiplyWorldTransform(g_, &gm, MatrixOrderPrepend);
}

void graphics::set_transform(const gool::affine_mtx& m) {
  const GpMatrix gm = matrix_of(m);
  if (g_) (void)GdipSetWorldTransform(g_, &gm);
}

void graphics::translate(float dx, float dy) {
  if (g_) (void)GdipTranslateWorldTransform(g_, dx, dy, MatrixOrderPrepend);
}

void graphics::rotate(float radians, gool::pointf c) {
  const float cs = std::cos(radians), sn = std::sin(radians);
  // translate(c) x rotate x translate(-c): points move by -c first.
  transform(gool::affine_mtx(cs, sn, -sn, cs, c.x - cs * c.x + sn * c.y, c.y - sn * c.x - cs * c.y));
}

void graphics::scale(float sx, float sy) { transform(gool::affine_mtx(sx, 0, 0, sy, 0, 0)); }

void graphics::skew(float sx, float sy) { transform(gool::affine_mtx(1, sy, sx, 1, 0, 0)); }

gool::pointf graphics::to_device_point(gool::pointf p) const {
  GpPointF q{p.x, p.y};
  if (g_) (void)GdipTransformPoints(g_, CoordinateSpaceDevice, CoordinateSpaceWorld, &q, 1);
  return {q.X, q.Y};
}

gool::pointf graphics::to_world_point(gool::pointf p) const {
  GpPointF q{p.x, p.y};
  if (g_) (void)GdipTransformPoints(g_, CoordinateSpaceWorld, CoordinateSpaceDevice, &q, 1);
  return {q.X, q.Y};
}

void graphics::draw_bitmap(gool::bitmap* b, const gool::rectf& d, const gool::rect& source, uint8_t opacity) {
  if (!g_ || !b) return;
  const int w = int(std::fabs(d.width())), h = int(std::fabs(d.height()));
  tool::handle<gool::bitmap> pixels = b->rasterize(nullptr, std::max(1, w), std::max(1, h));
  if (!pixels) pixels = b;
  gool::rect s = source;
  s.left = std::max(0, s.left), s.top = std::max(0, s.top);
  s.right = std::min(pixels->width(), s.right), s.bottom = std::min(pixels->height(), s.bottom);
  if (s.is_empty()) return;
  GpBitmap* twin = twin_of(pixels.ptr());
  if (!twin) return;
  GpImageAttributes* attributes = nullptr;
  if (opacity != 255) {
    (void)GdipCreateImageAttributes(&attributes);
    ColorMatrix cm{};
    for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
    cm.m[3][3] = opacity / 255.0f;
    (void)GdipSetImageAttributesColorMatrix(attributes, &cm);
  }
  (void)GdipDrawImageRectRect(g_, twin, d.left, d.top, d.width(), d.height(), float(s.left), float(s.top),
                              float(s.width()), float(s.height()), attributes);
  (void)GdipDisposeImageAttributes(attributes);
  (void)GdipDisposeImage(twin);
}

}  // namespace gdi
