/*
 * Renders the document into an off-screen bitmap and puts that on the window, and draws the shaped
 * glyph runs. paint picks paint_layered or paint_window by the window's style. These two and
 * render_to point paint_graphics_ at their target and set painting_ around render_document, then
 * put both back. Text drawing ends in draw_glyph_run, which takes its pen positions from
 * glyph_positions. The cached graphics_ is separate from these paints and is dropped when
 * transparency or the frame changes.
 */
#include "gdi/window.h"

#include <algorithm>
#include <vector>

#include "gdi/font.h"
#include "gdi/popup.h"
#include "html/dom/document.h"
#include "html/dom/style.h"
#include "html/layout/text_flow.h"
#include "html/values/shadow_def.h"
#include "mswin/layered_window_update.h"
#include "platform/user32.h"

namespace gdi {

// Puts a premultiplied bitmap on a layered window; a failed conversion
// leaves the window as it was.
void update_layered_window(HWND hwnd, GpBitmap* b, int width, int height) {
  mswin::layered_window_update block;
  block.init(width, height);
  HBITMAP hb = nullptr;
  if (GdipCreateHBITMAPFromBitmap(b, &hb, 0) == Ok && hb) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, hb);
    (void)block.update(hwnd, dc);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(hb);
  }
}


namespace {

// Packs a colour as 0xAARRGGBB, the order GDI+ expects: a 255, r 16, g 32, b 48 gives 0xFF102030.
ARGB word_of(gool::argb c) {
  return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}

// Exchanges the window's paint graphics for the scope.
class graphics_exchange {
 public:
  // saved_ copies the old pointer before the body overwrites the slot. The destructor restores it
  // on every way out of the scope, so nested paints give the outer one its graphics back.
  graphics_exchange(gool::graphics*& slot, gool::graphics* g) : slot_(slot), saved_(slot) { slot_ = g; }
  ~graphics_exchange() { slot_ = saved_; }
  graphics_exchange(const graphics_exchange&) = delete;
  graphics_exchange& operator=(const graphics_exchange&) = delete;

 private:
  gool::graphics*& slot_;
  gool::graphics* saved_;
};

}  // namespace

tool::handle<window> window::create(mswin::window_params& params) {
  return tool::handle<window>(new window(params));
}

gool::graphics* window::window_graphics() {
  // Without a window handle this stays null and nothing is cached, so a later call tries again.
  if (!graphics_ && handle()) graphics_ = new graphics(handle());
  return graphics_.ptr();
}

void window::drop_graphics() {
  graphics_ = nullptr;
  invalidate();
}

bool window::paint_window(HDC dc, gool::rect area) {
  const gool::size client = get_client_size();
  if (area.is_empty()) area = gool::rect(0, 0, client.width, client.height);
  // The buffer covers just the painted rectangle, so its size comes from the area and not from the
  // client size.
  const int w = std::abs(area.width()), h = std::abs(area.height());
  if (w <= 0 || h <= 0) return false;
  GpBitmap* buffer = nullptr;
  if (GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, &buffer) != Ok) return false;
  {
    // The buffer starts opaque white, which shows wherever the document paints nothing. The scope
    // ends the graphics before the buffer is copied to the window.
    tool::handle<graphics> g(new graphics(buffer, gool::argb(255, 255, 255, 255)));
    if (!g->is_valid()) {
      (void)GdipDisposeImage(buffer);
      return false;
    }
    tool::handle<window> hold(this);
    graphics_exchange exchange(paint_graphics_, g.ptr());
    const bool was_painting = painting_;
    painting_ = true;
    // Shifts drawing so that the area's corner lands on the buffer's origin: with area.left at
    // 100, window column 100 falls on buffer column 0. The clip that follows is given in window
    // coordinates.
    g->set_offset(gool::point(-area.left, -area.top));
    (void)GdipSetClipRectI(g->native(), area.left, area.top, w, h, CombineModeReplace);
    g->set_clip_rect(area);
    render_document(nullptr, true);
    painting_ = was_painting;
  }
  GpGraphics* target = nullptr;
  if (GdipCreateFromHDC(dc, &target) == Ok) {
    (void)GdipDrawImageI(target, buffer, area.left, area.top);
    (void)GdipDeleteGraphics(target);
  }
  (void)GdipDisposeImage(buffer);
  return true;
}

bool window::paint_layered() {
  if (!root) return false;
  const gool::size size = get_client_size();
  if (size.width <= 0 || size.height <= 0) return false;
  const bool was_painting = painting_;
  painting_ = true;
  GpBitmap* b = nullptr;
  if (GdipCreateBitmapFromScan0(size.width, size.height, 0, PixelFormat32bppPARGB, nullptr, &b) != Ok) {
    // This early return comes after painting_ was set, so it has to restore the flag itself.
    painting_ = was_painting;
    return false;
  }
  {
    // Starts fully transparent, unlike the white buffer of paint_window, because the bitmap's
    // alpha decides what shows through the window.
    tool::handle<graphics> g(new graphics(b, gool::argb(0, 0, 0, 0)));
    graphics_exchange exchange(paint_graphics_, g.ptr());
    render_document(nullptr, true);
  }
  update_layered_window(handle(), b, size.width, size.height);
  // The whole window has just been drawn, so no dirty area is left over.
  dirty_rect = gool::rect();
  (void)GdipDisposeImage(b);
  painting_ = was_painting;
  return true;
}

bool window::render_to(gool::graphics* g, gool::rect area) {
  // Only this back-end's graphics has the native GDI+ object needed for clipping. Null or another
  // kind fails the cast and nothing is drawn.
  auto* own = dynamic_cast<graphics*>(g);
  if (!own) return false;
  graphics_exchange exchange(paint_graphics_, g);
  const bool was_painting = painting_;
  painting_ = true;
  if (!area.is_empty())
    (void)GdipSetClipRectI(own->native(), area.left, area.top, std::abs(area.width()), std::abs(area.height()),
                           CombineModeReplace);
  render_document(nullptr, true);
  painting_ = was_painting;
  return true;
}

void window::paint(HDC dc, gool::rect area) {
  // The style is read at each paint, so a window that turns layered changes route with its next
  // paint.
  if (handle() && (DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & WS_EX_LAYERED)) (void)paint_layered();
  else (void)paint_window(dc, area);
}

tool::handle<mswin::popup> window::create_popup() { return tool::handle<mswin::popup>(popup::create().ptr()); }

void window::set_transparent(bool on) {
  tool::handle<window> hold(this);
  // The field starts at 255, which is_transparent treats as not transparent, just like 0. Only a
  // call with true makes it report true.
  transparent_flag_ = on ? 1 : 0;
  graphics_ = nullptr;
  // The base class and the frame are told only of a real change, while the cached graphics is
  // dropped on every call.
  if (on != transparent) {
    mswin::window::set_transparent(on);
    on_frame_params_changed();
  }
}

void window::set_window_frame(int32_t kind) {
  graphics_ = nullptr;
  mswin::window::set_window_frame(kind);
}

bool window::analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                               tool::slice<tool::handle<html::node>> nodes) {
  return gdi::analyse_text_flow(this, block, flow, nodes);
}

void window::shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                        gool::argb color, const html::style* s) {
  draw_glyph_run(g, flow, run, color, s, at.x, at.y);
}

void glyph_positions(const float* advances, const html::tflow::glyph_offset* offsets, int32_t n, bool rtl, float x,
                     float y, GpPointF* out) {
  // With advances 10 and 6 and x at 100, left to right gives 100 and 110, right to left gives 90
  // and 84. A positive ascender offset raises the glyph, since y grows downwards. Null offsets
  // count as zero.
  float pen = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float dx = offsets ? offsets[i].advance : 0, dy = offsets ? offsets[i].ascender : 0;
    if (rtl) pen -= advances[i];
    out[i] = {x + dx + pen, y - dy};
    if (!rtl) pen += advances[i];
  }
}

void draw_glyph_run(gool::graphics* g, const html::tflow::text_flow& flow, int32_t run, gool::argb color,
                    const html::style* s, float x, float y) {
  auto* own = dynamic_cast<graphics*>(g);
  if (!own || !own->native() || run < 0 || run >= flow.glyph_runs.length()) return;
  const html::tflow::glyph_run& r = flow.glyph_runs[run];
  auto* f = dynamic_cast<font*>(r.run_font.ptr());
  if (!f || !f->native()) return;
  const int32_t first = r.glyph_start, n = r.glyph_count;
  // Comparing with the length minus n avoids overflow in first + n. For 100 glyphs and a run of
  // 10, first may be at most 90.
  if (n <= 0 || first < 0 || first > flow.glyph_indices.length() - n) return;
  // Advances and offsets start at zero, so glyphs past the end of the flow's arrays get zero
  // instead of a read out of range.
  std::vector<float> advances(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i)
    if (first + i < flow.working_advances.length()) advances[size_t(i)] = flow.working_advances[first + i];
  std::vector<html::tflow::glyph_offset> offsets(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    if (first + i < flow.glyph_offsets.length()) offsets[size_t(i)] = flow.glyph_offsets[first + i];
  // Runs of up to 256 glyphs place their glyphs on the stack.
  GpPointF stack_positions[256];
  std::vector<GpPointF> heap_positions;
  GpPointF* positions = stack_positions;
  if (n > 256) {
    heap_positions.resize(size_t(n));
    positions = heap_positions.data();
  }
  // An odd level means right to left, so levels 1 and 3 lay glyphs leftwards from x.
  glyph_positions(advances.data(), offsets.data(), n, r.level & 1, x, y, positions);
  // These are glyph indices, not characters. The flags value 0 in the draw calls below makes GDI+
  // take them as such.
  const uint16_t* glyphs = flow.glyph_indices.begin() + first;
  if (s)
    for (const html::shadow_def* sh = s->character.text_shadow.ptr(); sh; sh = sh->next.ptr()) {
      // A shadow without its own colour uses the style's text colour, not the colour passed in for
      // the run.
      const gool::argb c = sh->color.is_undefined() ? s->character.color.to_argb() : sh->color.to_argb();
      const float dx = float(sh->x.absolute_pixels()), dy = float(sh->y.absolute_pixels());
      // Each shadow shifts a fresh copy, so offsets do not add up from one shadow to the next and
      // the run keeps its own positions.
      std::vector<GpPointF> moved(positions, positions + n);
      for (GpPointF& p : moved) p.X += dx, p.Y += dy;
      GpBrush* b = nullptr;
      (void)GdipCreateSolidFill(word_of(c), &b);
      (void)GdipDrawDriverString(own->native(), glyphs, n, f->native(), b, moved.data(), 0, nullptr);
      (void)GdipDeleteBrush(b);
    }
  GpBrush* b = nullptr;
  (void)GdipCreateSolidFill(word_of(color), &b);
  (void)GdipDrawDriverString(own->native(), glyphs, n, f->native(), b, positions, 0, nullptr);
  (void)GdipDeleteBrush(b);
}

}  // namespace gdi
