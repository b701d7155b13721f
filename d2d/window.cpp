/*
 * Paints the document into a surface the window owns, or into a graphics a caller hands in, and
 * replaces the surface when it fails or no longer fits. A window paint takes the surface from
 * ensure_surface(), draws through draw_attempt() and presents the result; after a failure the
 * surface is dropped and a bounded loop tries again, sometimes with a lower surface kind. While
 * such a drawing runs, paint_graphics_ names the graphics in use and drawing_ turns further window
 * paints away. Setters that change the look of the window drop the surface and leave it to the
 * next paint to build a new one.
 */
#include "d2d/window.h"

#include <algorithm>

#include "d2d/application.h"
#include "d2d/popup.h"
#include "d2d/text_analysis.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/paint/box_geometry.h"
#include "html/paint/box_painters.h"
#include "html/values/shadow_def.h"
#include "gool/application.h"
#include "platform/user32.h"

namespace d2d {

namespace {

// Bounds the retry loops, so that a device failing every time cannot keep a paint going for ever.
constexpr int paint_attempts = 3;

// Adding 127 before the division rounds to the nearest value. The dark backdrop 0xD4242424 has
// alpha 212 and channels of 36: (36 * 212 + 255 * 43 + 127) / 255 gives an opaque 73.
gool::argb over_white(gool::argb c) {
  // Straight alpha over opaque white.
  auto mix = [&](uint8_t v) { return uint8_t((v * c.a + 255 * (255 - c.a) + 127) / 255); };
  return gool::argb(mix(c.r), mix(c.g), mix(c.b), 255);
}

}  // namespace

// The words are read as alpha, red, green, blue from the top byte down: 0xC8E5E5E5 is alpha 200
// with channels of 229. The default is white with alpha 0, which over_white() turns into plain
// white on an opaque surface.
gool::argb backdrop_color(uint32_t word) {
  uint32_t value = 0x00FFFFFFu;
  switch (word & 0xFF) {
    case 0x01: value = 0xC8E5E5E5u; break;
    case 0x02: value = 0xD4242424u; break;
    case 0x11: value = 0xB3FFFFFFu; break;
    case 0x12: value = 0xB3000000u; break;
    default: break;
  }
  return gool::argb(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), uint8_t(value >> 24));
}

// Without an application the kind keeps its initial 2, and a kind outside 2 to 3 is brought back
// to 2.
window::window(mswin::window_params& params) : mswin::window(params) {
  if (gool::application* app = gool::process_application()) surface_kind_ = app->backend_kind();
  if (surface_kind_ < 2 || surface_kind_ > 3) surface_kind_ = 2;
}

tool::handle<window> window::create(mswin::window_params& params) {
  return tool::handle<window>(new window(params));
}

// A `layered` of 1 decides even before there is a handle. Otherwise the live extended style is
// read each time, so a change made directly on the window handle is noticed.
bool window::is_layered_window() const {
  if (layered == 1) return true;
  return handle() && (DWORD(GetWindowLongW(handle(), GWL_EXSTYLE)) & WS_EX_LAYERED);
}

window_graphics* window::ensure_surface() {
  const bool layered_now = is_layered_window();
  // A surface of the wrong kind (the window became layered or stopped
  // being so behind our back) is replaced.
  if (surface_ && surface_->is_layered() != layered_now) release_surface();
  if (surface_) return surface_.ptr();
  if (!handle()) return nullptr;
  if (layered_now) surface_ = layered_window_graphics::create(handle(), surface_kind_);
  else surface_ = window_graphics::create_for_hwnd(false, handle(), surface_kind_);
  // Opaque windows get this second try; for a layered window a failed creation is answered with
  // null at once.
  if (!surface_ && !layered_now) {
    // A software surface is the last resort.
    surface_ = window_graphics::create_for_hwnd(false, handle(), 2);
    if (surface_) surface_kind_ = 2;
  } else if (surface_) {
    // The surface may have settled on another kind than the one asked for, so the kind is read
    // back and the backend queries report what is in use.
    surface_kind_ = surface_->surface_kind();
  }
  return surface_.ptr();
}

void window::drop_graphics() {
  release_surface();
  invalidate();
}

d2d1::color_f window::backdrop_fill(const window_graphics* g) const {
  gool::argb c = backdrop_color(uint32_t(get_backdrop()));
  if (!g->is_layered()) c = over_white(c);
  return to_color(c);
}

// painting_ is still set on return, because the callers may draw again; they restore the value
// they saved when their loop ends. drawing_ is cleared here, so it covers one attempt. With `only`
// set, that element is drawn instead of the whole document.
d2d1::result window::draw_attempt(window_graphics* s, const gool::rect& area, float clear_alpha, bool clear,
                                  html::element* only) {
  drawing_ = true;
  painting_ = true;
  gool::graphics* saved = paint_graphics_;
  paint_graphics_ = s;
  // A layered surface starts from black with the given alpha and ignores the backdrop colour; an
  // opaque one ignores `clear_alpha`.
  const d2d1::color_f fill = s->is_layered() ? d2d1::color_f{0, 0, 0, clear_alpha} : backdrop_fill(s);
  s->begin(area, clear ? &fill : nullptr);
  render_document(only, only == nullptr);
  const d2d1::result r = s->end();
  paint_graphics_ = saved;
  drawing_ = false;
  return r;
}

bool window::paint_window(HDC dc, gool::rect area) {
  if (drawing_ || !is_window_shown()) return false;
  // Drawing runs document code, so this reference keeps the window alive until the members below
  // have been restored.
  tool::handle<window> hold(this);
  const bool was_painting = painting_;
  for (int attempt = 0; attempt < paint_attempts; ++attempt) {
    window_graphics* s = ensure_surface();
    if (!s) break;
    const gool::size client = get_client_size();
    const gool::rect whole(0, 0, client.width, client.height);
    gool::rect r = whole;
    // The requested area is cut to the client area: 0,0 to 500,500 in a 300 by 200 window becomes
    // 0,0 to 300,200. An area wholly outside leaves nothing to draw and ends the loop.
    if (!area.is_empty()) r = area, r &= whole;
    if (r.is_empty()) break;
    const d2d1::result result = draw_attempt(s, r, 0, true);
    if (d2d1::succeeded(result)) {
      (void)s->present(dc, r);
      painting_ = was_painting;
      return true;
    }
    // Whatever happened, the next attempt draws everything on a new
    // surface: device copies follow the new device by themselves.
    release_surface();
    area = gool::rect();
    // A lost device is retried with the same kind. Another failure moves from kind 3 to 2 and
    // tries again, while at any other kind it ends the loop.
    if (result == d2d1::recreate_target) continue;
    if (surface_kind_ == 3) {
      surface_kind_ = 2;
      continue;
    }
    break;
  }
  painting_ = was_painting;
  return true;
}

bool window::paint_layered_window() {
  // A hidden window gives its surface back; the next visible paint makes a new one.
  if (!is_window_shown()) {
    release_surface();
    return false;
  }
  const gool::size client = get_client_size();
  if (client.width <= 0 || client.height <= 0 || !root) return false;
  if (drawing_) return false;
  tool::handle<window> hold(this);
  const bool was_painting = painting_;
  bool blank = false;
  for (int attempt = 0; attempt < paint_attempts; ++attempt) {
    auto* s = dynamic_cast<layered_window_graphics*>(ensure_surface());
    if (!s) break;
    // An alpha of 0.01 is about 2.5 of 255, so a device that works leaves a nonzero alpha byte in
    // the cleared pixels. A corner made up of zeros therefore means that nothing was drawn.
    const bool probing = probe_pending();
    const d2d1::result result =
        draw_attempt(s, gool::rect(0, 0, client.width, client.height), probing ? 0.01f : 0.0f, true);
    blank = false;
    if (d2d1::succeeded(result)) {
      if (probing) {
        blank = s->corner_is_blank();
        // Pixels came out: the faint probe clear must not stay on screen.
        if (!blank) invalidate();
      }
      if (!blank) {
        (void)s->present(nullptr, gool::rect());
        // After a probing paint dirty_rect is left alone, since the invalidate() above has just
        // asked for another paint with a clear of alpha 0.
        if (!probing) dirty_rect = gool::rect();
        probe_state_ = 1;
        painting_ = was_painting;
        return true;
      }
    }
    release_surface();
    if (result == d2d1::recreate_target) {
      dirty_rect = gool::rect();
      continue;
    }
    // Reached after a drawing error or a blank probe. The next attempt asks for a kind one lower;
    // at 1 the kind drops to 0 and the loop ends.
    if (surface_kind_ == 1) surface_kind_ = 0;
    if (surface_kind_ <= 1) break;
    --surface_kind_;
  }
  // The probe counts as done even when every attempt failed, so later paints clear with alpha 0
  // and skip the corner check.
  probe_state_ = 1;
  painting_ = was_painting;
  if (blank) {
    output_debug_text(0, 2, tool::chars("graphics: the layered window's surface stays blank"));
    (void)report_graphics_failure();
  }
  return true;
}

namespace {

// The transparent white that off-window renderings start from.
constexpr d2d1::color_f transparent_white{1, 1, 1, 0};

// Sets the window's painting state and current graphics for a scope.
class painting_scope {
 public:
  // Binds to the window's own members, so the window must outlive the scope. The callers declare
  // their `hold` handle first, which makes it the last to be destroyed, and early returns restore
  // the state too.
  painting_scope(bool& painting, gool::graphics*& current, gool::graphics* g)
      : painting_(painting), current_(current), was_painting_(painting), saved_(current) {
    painting_ = true;
    current_ = g;
  }
  ~painting_scope() {
    painting_ = was_painting_;
    current_ = saved_;
  }
  painting_scope(const painting_scope&) = delete;
  painting_scope& operator=(const painting_scope&) = delete;

 private:
  bool& painting_;
  gool::graphics*& current_;
  bool was_painting_;
  gool::graphics* saved_;
};

}  // namespace

bool window::render_to(gool::graphics* g, gool::rect area) {
  auto* dg = dynamic_cast<d2d::graphics*>(g);
  d2d1::render_target* t = dg ? dg->target() : nullptr;
  if (!root || !t) return false;
  tool::handle<window> hold(this);
  tool::handle<gool::graphics> held(g);
  painting_scope scope(painting_, paint_graphics_, g);
  // Brings the view up to date before anything is drawn from it.
  update(false);
  // A graphics of this back-end may already be drawing (bitmaps draw from
  // their making until released).
  const bool began = !t->is_drawing();
  if (began) t->begin_draw();
  t->set_transform(d2d1::matrix());
  // Going back to this depth also drops states the document may have left saved.
  const int depth = g->state_depth();
  g->save_state();
  if (!area.is_empty()) {
    g->set_clip_rect(area);
    // The clip on the target confines the clear as well, so pixels outside `area` keep their
    // content.
    t->push_axis_aligned_clip({float(area.left), float(area.top), float(area.right), float(area.bottom)},
                              d2d1::antialias_mode::aliased);
    t->clear(transparent_white);
    render_document(nullptr, true);
    t->pop_axis_aligned_clip();
  } else {
    const gool::size viewport = get_client_size();
    g->set_clip_rect(gool::rect(0, 0, viewport.width, viewport.height));
    t->clear(transparent_white);
    render_document(nullptr, true);
  }
  g->restore_to_depth(depth);
  return began ? d2d1::succeeded(t->end_draw()) : true;
}

bool window::render_element_to(html::element* el, gool::graphics* g) {
  auto* dg = dynamic_cast<d2d::graphics*>(g);
  d2d1::render_target* t = dg ? dg->target() : nullptr;
  if (!el || el->get_view() != this || !t) return false;
  tool::handle<window> hold(this);
  tool::handle<html::element> held_element(el);
  tool::handle<gool::graphics> held(g);
  painting_scope scope(painting_, paint_graphics_, g);
  const bool began = !t->is_drawing();
  if (began) t->begin_draw();
  g->reset_counter();
  t->set_transform(d2d1::matrix());
  // An element that still shares the empty layout record has no box to draw; the call then
  // succeeds without painting anything.
  if (el->layout_record() != html::layout_data::empty_instance()) {
    ensure_size(el);
    const gool::rect box = el->border_box(this, html::element::space_view);
    const int depth = g->state_depth();
    g->save_state();
    // With the border box at 40,25 in the view, a shift by -40,-25 puts its corner at 0,0, while
    // the element is still painted at its view position.
    g->translate(-float(box.left), -float(box.top));
    html::paint_element(this, g, *el, el->view_pos(this), true);
    g->restore_to_depth(depth);
  }
  if (!began) return true;
  const d2d1::result r = t->end_draw();
  if (d2d1::succeeded(r)) g->unwind_all();
  return d2d1::succeeded(r);
}

bool window::paint_element_now(html::element* el, bool no_clear) {
  const gool::size client = get_client_size();
  if (!el || client.width <= 0 || client.height <= 0 || el->get_view() != this || drawing_) return false;
  tool::handle<window> hold(this);
  // Timers and animation steps may replace the document, so the current one is held until the
  // paint is over.
  tool::handle<html::document> held_root(root.ptr());
  if (!no_clear) {
    if (has_animations()) (void)animation_step();
    run_due_timers();
  }
  const bool was_painting = painting_;
  for (int attempt = 0; attempt < paint_attempts; ++attempt) {
    window_graphics* s = ensure_surface();
    if (!s) break;
    const gool::rect whole(0, 0, client.width, client.height);
    // With `no_clear` no fill is passed, and the element is drawn over what the surface already
    // shows.
    const d2d1::result result = draw_attempt(s, whole, probe_pending() ? 0.01f : 0.0f, !no_clear, el);
    if (d2d1::succeeded(result)) {
      (void)s->present(nullptr, whole);
      dirty_rect = gool::rect();
      probe_state_ = 1;
      painting_ = was_painting;
      return true;
    }
    release_surface();
    if (result == d2d1::recreate_target) continue;
    if (surface_kind_ <= 1) break;
    --surface_kind_;
  }
  probe_state_ = 1;
  painting_ = was_painting;
  return true;
}

void window::paint(HDC dc, gool::rect area) {
  if (is_layered_window()) (void)paint_layered_window();
  else (void)paint_window(dc, area);
}

tool::handle<mswin::popup> window::create_popup() { return tool::handle<mswin::popup>(popup::create().ptr()); }

void window::on_size(int32_t width, int32_t height) {
  // The surface is resized first, so that a paint set off by the base handling finds it at the new
  // size.
  if (surface_) surface_->resize(width, height);
  mswin::window::on_size(width, height);
}

tool::ustring window::get_gfx_backend_name() const {
  if (surface_kind_ == 2) return tool::ustring(u"direct2d-warp");
  if (surface_kind_ == 3) return tool::ustring(u"direct2d");
  return tool::ustring(u"{unknown}");
}

void window::set_transparent(bool on) {
  if (on == transparent) return;
  mswin::window::set_transparent(on);
  release_surface();
  on_frame_params_changed();
}

void window::set_window_frame(int32_t kind) {
  release_surface();
  mswin::window::set_window_frame(kind);
}

void window::set_window_backdrop(int32_t word) {
  mswin::window::set_window_backdrop(word);
  backdrop = word;
  // Blur behind (3) for any backdrop, none (0) without. The window
  // system here has no composition attribute to pass it to; the surface
  // is still made again, so the next paint clears with the new colour.
  const int32_t accent = word != 0 ? 3 : 0;
  // accent_state_ starts at -1, so the first call passes this check even for word 0.
  if (accent == accent_state_) return;
  accent_state_ = accent;
  release_surface();
  invalidate();
}

bool window::analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                               tool::slice<tool::handle<html::node>> nodes) {
  return d2d::analyse_text_flow(this, block, flow, nodes);
}

void window::shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                        gool::argb color, const html::style* s) {
  // The style's text shadows, drawn under the run: offsets and blur in
  // pixels of the text's own style; no colour means the text colour.
  constexpr int32_t most_shadows = 16;
  // A fixed array on the stack: the slice passed below points into it and is valid only during
  // that call. Shadows beyond the sixteenth are left out.
  text_shadow shadows[most_shadows];
  int32_t count = 0;
  if (s)
    for (const html::shadow_def* d = s->character.text_shadow.ptr(); d && count < most_shadows; d = d->next.ptr()) {
      text_shadow& out = shadows[count];
      out.color = d->color.is_undefined() || d->color.is_inherit() ? html::text_color(*s) : d->color.to_argb();
      // A fully transparent shadow is not counted, so the next one in the list overwrites its
      // slot.
      if (out.color.a == 0) continue;
      out.offset_x = float(html::style_pixels(this, *s, d->x, 0, 0));
      out.offset_y = float(html::style_pixels(this, *s, d->y, 0, 0));
      out.blur = d->blur.is_set() ? float(std::max(0, html::style_pixels(this, *s, d->blur, 0, 0))) : 0.0f;
      ++count;
    }
  draw_text_flow_run(dynamic_cast<graphics*>(g), flow, run, at, color,
                     tool::slice<text_shadow>(shadows, count));
}

}  // namespace d2d
