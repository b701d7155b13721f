/*
 * Breaks higher-level drawing calls down into a few primitives such as draw_bitmap, draw_path,
 * draw_polygon and draw_line, and keeps the bookkeeping for saved states, layers and clips. Each
 * state record counts the layers pushed while it is current, so that restoring a state can first
 * pop the layers it still owns. Clip guards form a stack linked through top_guard_ and narrow
 * clip_rect_ alongside the back-end's own clip. States, layers and guards must therefore be undone
 * in the reverse order of their creation.
 */
#include "gool/graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/image.h"
#include "gool/path.h"
#include "gool/text_layout.h"

namespace gool {

void graphics::draw_text_layout(text_layout* layout, float x, float y, argb color) {
  if (layout) layout->draw(this, x, y, color);
}

namespace {

std::atomic<int32_t> last_graphics_id{0};
constexpr float pi_f = 3.14159265358979f;

}  // namespace

// The pre-increment makes 1 the first id handed out, and the atomic counter keeps ids distinct
// when objects are constructed on several threads.
graphics::graphics(bool transparent_background)
    : transparent_background_(transparent_background), id_(++last_graphics_id) {}

// Saved states go first, each taking its own layers with it; the second loop then drops layers
// pushed outside any saved state. It stops on a failed pop, which might otherwise repeat forever.
void graphics::unwind_all() {
  while (state_depth() > 0) restore_state();
  while (layer_count() != 0) {
    if (!pop_state_layer()) break;
  }
}

void graphics::set_base_scale(float x, float y) {
  base_scale_ = sizef(x, y);
  scale(x, y);
}

bool graphics::is_opaque() const {
  // 255 means that no override is set, so the background decides; any other non-zero value forces
  // opaque.
  if (opaque_override_ == 255) return !has_transparent_bg();
  return opaque_override_ != 0;
}

void graphics::tile_image(bitmap* b, const rect& destination, int offset_x, int offset_y) {
  if (!b) return;
  tile_image_part(b, destination, rect(0, 0, b->width(), b->height()), offset_x, offset_y, 0, 0);
}

void graphics::tile_image_part(bitmap* b, const rect& destination, const rect& source, int offset_x, int offset_y,
                               int tile_width, int tile_height) {
  if (!b) return;
  // Absolute values let a source with swapped edges through; only a zero extent is rejected.
  const int source_width = std::abs(source.right - source.left);
  const int source_height = std::abs(source.bottom - source.top);
  if (source_width <= 0 || source_height <= 0) return;
  // If either tile dimension is missing, both are replaced, so a lone positive width or height is
  // ignored.
  if (tile_width <= 0 || tile_height <= 0) {
    tile_width = source_width;
    tile_height = source_height;
  }
  // Tiles may overhang the destination on every side, and this clip cuts them off. It lasts until
  // the function returns.
  clip_guard guard(this, destination, true, 255);
  // Small tiles would need very many draws, so a source of one colour becomes a single fill. One
  // short side is enough: an 8 by 200 tile is tested too.
  if (tile_width < 9 || tile_height < 9) {
    argb color{};
    if (b->single_color(source, color)) {
      fill_rect_color(color.unpremultiplied(), destination);
      return;
    }
  }
  // A positive offset would leave a gap before the first tile, so it is shifted to an equivalent
  // start at or before the edge. With a tile width of 10, an offset of 25 becomes 5 - 10 = -5.
  // Negative offsets are used as they are.
  if (offset_x > 0) offset_x = offset_x % tile_width - tile_width;
  if (offset_y > 0) offset_y = offset_y % tile_height - tile_height;
  bitmap_drawer draw = make_bitmap_drawer(b);
  if (!draw) return;
  for (int y = destination.top + offset_y; y < destination.bottom; y += tile_height)
    for (int x = destination.left + offset_x; x < destination.right; x += tile_width)
      draw(rect(x, y, x + tile_width, y + tile_height), source);
}

graphics::bitmap_drawer graphics::make_bitmap_drawer(bitmap* b) {
  // The captured handle keeps the bitmap alive for as long as the drawer exists. The graphics
  // object is captured as a plain pointer, so the drawer must not outlive it.
  tool::handle<bitmap> held = b;
  return [this, held](const rect& destination, const rect& source) {
    draw_bitmap(held.ptr(), rectf(float(destination.left), float(destination.top), float(destination.right),
                                  float(destination.bottom)),
                source, 255);
  };
}

void graphics::draw_image_at(image* img, point at, uint8_t opacity) {
  if (!img) return;
  size sz = img->pixel_size();
  img->draw_f(this, rectf(float(at.x), float(at.y), float(at.x + sz.width), float(at.y + sz.height)),
              rect(0, 0, sz.width, sz.height), opacity);
}

void graphics::draw_image_in(image* img, const rect& destination, uint8_t opacity) {
  if (!img) return;
  size sz = img->dimension();
  img->draw(this, destination, rect(0, 0, sz.width, sz.height), opacity);
}

void graphics::draw_image_in_f(image* img, const rectf& destination, uint8_t opacity) {
  if (!img) return;
  size sz = img->dimension();
  img->draw_f(this, destination, rect(0, 0, sz.width, sz.height), opacity);
}

void graphics::draw_image(image* img, const rect& destination, uint8_t opacity) {
  draw_image_in(img, destination, opacity);
}

void graphics::draw_image_part(image* img, const rect& destination, const rect& source, uint8_t opacity) {
  if (img) img->draw(this, destination, source, opacity);
}

void graphics::draw_vector_image(image* img, const rect& destination, const rect& source, uint8_t opacity) {
  if (img) img->draw(this, destination, source, opacity);
}

// Kind 1 is a filled triangle and kind 2 an ellipse centred on the end point; other kinds draw
// nothing. The line is shortened to stop inside or at the base of its marker. For a line from (0,
// 0) to (10, 0) with an end triangle of width 2 and length 3, the corners are (10, 0), (7, 2) and
// (7, -2), and the line ends at (7, 0).
void graphics::draw_line_markers(pointf start, pointf end, int start_kind, float start_width, float start_length,
                                 int end_kind, float end_width, float end_length) {
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero length has no direction and must not reach the division below.
  if ((start_kind == 0 && end_kind == 0) || length == 0) {
    draw_line(start, end);
    return;
  }
  const pointf d(dx / length, dy / length);
  // Draws the marker at `tip` pointing along `dir`; returns where the line stops.
  auto marker = [this](pointf tip, pointf dir, int kind, float width, float len) {
    if (kind == 1) {
      const pointf base(tip.x - len * dir.x, tip.y - len * dir.y);
      const pointf across(-dir.y * width, dir.x * width);
      pointf triangle[3] = {tip, pointf(base.x + across.x, base.y + across.y),
                            pointf(base.x - across.x, base.y - across.y)};
      draw_polygon(tool::slice<pointf>(triangle, 3), true, false);
      return base;
    }
    if (kind == 2) {
      draw_ellipse(tip, sizef(width, len), true, true);
      return pointf(tip.x - len / 2 * dir.x, tip.y - len / 2 * dir.y);
    }
    return tip;
  };
  const pointf line_end = marker(end, d, end_kind, end_width, end_length);
  // The direction is reversed so that the start marker points away from the line.
  const pointf line_start = marker(start, pointf(-d.x, -d.y), start_kind, start_width, start_length);
  draw_line(line_start, line_end);
}

void graphics::set_fill_brush(brush* b) {
  if (b) b->apply_fill(this);
  else set_fill_color(argb(0, 0, 0, 0));
}

// A null brush only makes the stroke transparent and leaves width, cap, join and dash alone. Any
// other brush resets the dash to solid, so a dash style has to be set after this call.
void graphics::set_stroke_brush(brush* b, float width, cap_style cap, join_style join, float miter_limit) {
  if (!b) {
    set_stroke_color(argb(0, 0, 0, 0));
    return;
  }
  b->apply_stroke(this);
  set_stroke_width(width);
  set_stroke_cap(cap);
  set_stroke_join(join, miter_limit);
  set_dash_style(dash_style::solid, 0);
}

void graphics::set_state_handle(tool::resource* object) {
  if (state_record* s = state()) s->object = object;
}

// The result is a borrowed pointer, null when there is no state record; the record's handle is
// what holds the object.
tool::resource* graphics::get_state_handle() {
  state_record* s = state();
  return s ? s->object.ptr() : nullptr;
}

// Angles are in radians. The sweep is added in quarter turns with the remainder last: 200 degrees
// becomes 90, 90 and 20.
void graphics::draw_arc(pointf center, sizef radii, float start, float sweep, bool fill, bool stroke) {
  tool::handle<path> p = create_path();
  if (!p) return;
  if (radii.width < 1e-5f || radii.height < 1e-5f) {
    if (p->figure_open()) p->line_to(center.x, center.y, false);
    else p->move_to(center.x, center.y, false);
  } else {
    const float sx = center.x + std::cos(start) * radii.width, sy = center.y + std::sin(start) * radii.height;
    if (p->figure_open()) p->line_to(sx, sy, false);
    else p->move_to(sx, sy, false);
    // The quarter takes the sign of the sweep, so negative sweeps run the other way round.
    const float quarter = sweep < 0 ? -pi_f / 2 : pi_f / 2;
    float angle = start, left = sweep;
    for (int i = 0; i < 4 && std::fabs(left) > std::fabs(quarter); ++i) {
      p->add_arc(center, radii, angle, quarter);
      angle += quarter;
      left -= quarter;
    }
    if (left != 0) p->add_arc(center, radii, angle, left);
  }
  draw_path(p.ptr(), fill, stroke);
}

// Outer and inner vertices alternate, each inner one half a step after its outer one. Five points
// give a step of 72 degrees, inner vertices 36 degrees on, and ten vertices in all.
void graphics::draw_star(pointf center, sizef inner, sizef outer, float start, int points, bool fill, bool stroke) {
  if (points <= 0) return;
  tool::array<pointf> list;
  list.reserve(points * 2);
  float a = start;
  const float step = 2 * pi_f / float(points);
  for (int i = 0; i < points; ++i) {
    list.push(pointf(center.x + std::cos(a) * outer.width, center.y + std::sin(a) * outer.height));
    const float b = a + pi_f / float(points);
    list.push(pointf(center.x + std::cos(b) * inner.width, center.y + std::sin(b) * inner.height));
    a += step;
  }
  draw_polygon(list.as_slice(), fill, stroke);
}

void graphics::draw_round_rect(float x, float y, float w, float h, sizef tl, sizef tr, sizef br, sizef bl, bool fill,
                               bool stroke) {
  // Where neighbouring radii exceed their side, all corners shrink by the one smallest ratio,
  // which keeps their proportions. Two top radii of 80 on a width of 100 give 100 / 160 = 0.625,
  // so each becomes 50.
  float f = 1;
  auto limit = [&f](float side, float sum) {
    if (sum != 0) f = std::min(f, side / sum);
  };
  limit(w, tl.width + tr.width);
  limit(w, bl.width + br.width);
  limit(h, tl.height + bl.height);
  limit(h, tr.height + br.height);
  if (f < 1) {
    for (sizef* r : {&tl, &tr, &br, &bl}) {
      r->width *= f;
      r->height *= f;
    }
  }
  tool::handle<path> p = create_path();
  if (!p) return;
  p->add_round_rect(x, y, w, h, tl, tr, br, bl);
  draw_path(p.ptr(), fill, stroke);
}

rectf graphics::to_device_rect(pointf origin, sizef sz) const {
  const pointf o = to_device_point(origin);
  const pointf far = to_device_point(pointf(origin.x + sz.width, origin.y + sz.height));
  return rectf(o.x, o.y, o.x + std::fabs(far.x - o.x), o.y + std::fabs(far.y - o.y));
}

// Maps the diagonal (l, l), whose length is l times the square root of 2, and divides that factor
// out again. At a uniform scale of 2, a length of 10 maps to (20, 20), about 28.28 long, giving
// 20. Subtracting the mapped origin cancels any translation, and unequal scales are blended into
// one value.
float graphics::to_device_length(float l) const {
  const pointf a = to_device_point(pointf(0, 0)), b = to_device_point(pointf(l, l));
  return std::hypot(b.x - a.x, b.y - a.y) * 0.7071068f;
}

float graphics::to_world_length(float l) const {
  const pointf a = to_world_point(pointf(0, 0)), b = to_world_point(pointf(l, l));
  return std::hypot(b.x - a.x, b.y - a.y) * 0.7071068f;
}

void graphics::draw_image_9_grid(bitmap* b, const rect& destination, const nine_grid& s, rect source) {
  if (!b) return;
  if (source.is_empty()) source = rect(0, 0, b->width(), b->height());
  // Margins have the same size in source and destination, so only the middle bands change size.
  // With margins of 10, a source 30 wide and a destination 100 wide, the destination cuts are 0,
  // 10, 90 and 100, and the middle 10 pixels cover 80.
  const int sx[4] = {source.left, source.left + s.left, source.right - s.right, source.right};
  const int sy[4] = {source.top, source.top + s.top, source.bottom - s.bottom, source.bottom};
  const int dx[4] = {destination.left, destination.left + s.left, destination.right - s.right, destination.right};
  const int dy[4] = {destination.top, destination.top + s.top, destination.bottom - s.bottom, destination.bottom};
  const bool widen = !is_pixel_aligned();
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      rect src(sx[col], sy[row], sx[col + 1], sy[row + 1]);
      rect dst(dx[col], dy[row], dx[col + 1], dy[row + 1]);
      // A destination narrower than its two margins has its middle cuts reversed, which makes
      // those cells empty.
      if (src.is_empty() || dst.is_empty()) continue;
      if (widen) {  // overlap the neighbours by a pixel so that no seams show
        if (col < 2) dst.right += 1;
        if (row < 2) dst.bottom += 1;
      }
      const bool corner = (row != 1) && (col != 1);
      uint8_t mode = nine_grid::stretch;
      if (!corner) {
        if (row == 1 && col == 1) mode = s.center_mode;
        else if (row == 0) mode = s.top_mode;
        else if (row == 2) mode = s.bottom_mode;
        else if (col == 0) mode = s.left_mode;
        else mode = s.right_mode;
      }
      if (mode == nine_grid::stretch) draw_image_part(b, dst, src, 255);
      else tile_image_part(b, dst, src, 0, 0, src.width(), src.height());
    }
  }
}

void graphics::save_state() {
  save();
  // The count starts at zero so that restoring this state leaves the layers of outer states in
  // place.
  if (state_record* s = state()) s->layer_count = 0;
}

void graphics::restore_state() {
  if (state_record* s = state()) {
    // Layers must go before restore(), while the record that counts them is still current;
    // pop_state_layer() lowers the count on each pass.
    while (s->layer_count != 0) {
      if (!pop_state_layer()) break;
    }
  }
  restore();
}

bool graphics::push_state_layer(const rect& r, uint8_t opacity, layer_filter filter) {
  if (!push_layer(r, opacity, std::move(filter))) return false;
  // Only a successful push is counted, so restore_state() does not pop a layer that was never
  // pushed.
  if (state_record* s = state()) ++s->layer_count;
  return true;
}

bool graphics::push_state_layer_path(path* p, uint8_t opacity) {
  if (!push_layer_path(p, opacity)) return false;
  if (state_record* s = state()) ++s->layer_count;
  return true;
}

// Call this in the same saved state as the matching push, because the count is taken from the
// current record.
bool graphics::pop_state_layer() {
  if (!pop_layer()) return false;
  if (state_record* s = state()) --s->layer_count;
  return true;
}

void graphics::restore_to_depth(int depth) {
  while (state_depth() > depth) {
    const int before = state_depth();
    restore_state();
    if (state_depth() >= before) break;  // a back-end that cannot restore
  }
}

// The old clip and guard are stored in the new guard before the clip is narrowed. This happens
// even if push_clip_rect() fails, so the caller has to restore both either way.
bool graphics::push_clip_guard(const rect& r, clip_guard* guard) {
  guard->saved_clip_ = clip_rect_;
  guard->previous_ = top_guard_;
  clip_rect_ &= r;
  top_guard_ = guard;
  return push_clip_rect(r);
}

graphics::clip_guard::clip_guard(graphics* gfx, const rect& r, bool push, int opacity)
    : gfx_(gfx), push_requested_(push) {
  if (push) clip_pushed_ = gfx_->push_clip_guard(r, this);
  if ((opacity == 0 || opacity == -1) && !gfx_->is_opaque()) {
    // Records that this guard made the assumption, so the destructor resets only what it set
    // itself.
    opaque_assumed_ = true;
    gfx_->assume_opaque();
  }
}

graphics::clip_guard::~clip_guard() {
  if (opaque_assumed_) gfx_->reset_opaque();
  // The saved clip and guard link go back whenever a push was requested, but the back-end clip is
  // popped only if its push succeeded.
  if (push_requested_) {
    if (clip_pushed_) gfx_->pop_clip();
    gfx_->clip_rect_ = saved_clip_;
    gfx_->top_guard_ = previous_;
  }
  held_ = nullptr;
}

// Ties a path layer to a scope. The object must be destroyed before its enclosing state is
// restored, since restore_state() pops the layer too and the destructor would then pop another
// one.
layer::layer(graphics* gfx, path* p) : gfx_(gfx) {
  if (gfx_) pushed_ = gfx_->push_state_layer_path(p, 255);
}

layer::~layer() {
  if (gfx_ && pushed_) gfx_->pop_state_layer();
}

}  // namespace gool
