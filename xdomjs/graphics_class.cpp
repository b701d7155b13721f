// The Graphics drawing context: the native context (xgraphics), the script
// class with its members (paths, fills and strokes, text, transforms,
// state, gradients, layers and object drawing) and the registration of the
// graphics classes.
#include "xdomjs/graphics_classes.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/path_arcs.h"
#include "html/css/element_context.h"
#include "html/css/function_values.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_text_layout.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/color_functions.h"
#include "html/values/color_value.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/graphics_layers.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"

namespace vjs {

// ---- xgraphics ----

namespace {

// What a drawing state keeps beside the surface's own: the font text.
// Replaced, never changed in place, so that a saved state keeps its own.
class state_extras : public tool::resource {
 public:
  tool::ustring font;
};

const state_extras* extras_of(gool::graphics* g) {
  return g ? dynamic_cast<const state_extras*>(g->get_state_handle()) : nullptr;
}

// A copy of the current extras for a change, installed on the state.
state_extras* changed_extras(gool::graphics* g) {
  tool::handle<state_extras> made(new state_extras());
  if (const state_extras* now = extras_of(g)) made->font = now->font;
  g->set_state_handle(made.ptr());
  return made.ptr();
}

gool::argb style_color(const html::color_value& v, gool::argb unset) { return v.is_undefined() ? unset : v.to_argb(); }

}  // namespace

xgraphics::xgraphics(html::view* v, html::element* el, gool::graphics* g) : surface(g), view(v), element(el) {}

xgraphics::~xgraphics() { delete[] ring_; }

void xgraphics::detach_surface() {
  surface = nullptr;
  image = nullptr;
}

gool::graphics* xgraphics::get_graphics(xcontext&) {
  if (surface) return surface.ptr();
  if (!image || !view.ptr()) return nullptr;
  gool::application* app = gool::process_application();
  if (!app) return nullptr;
  surface = app->create_graphics_for(image.ptr(), gool::keep_pixels);
  if (!surface) return nullptr;
  if (html::element* el = element.ptr()) el->refresh_area(view.ptr());
  init_state(0, 0);
  return surface.ptr();
}

tool::handle<gool::image> xgraphics::take_image() {
  path = nullptr;
  surface = nullptr;
  return image;
}

void xgraphics::init_state(float scale_x, float scale_y) {
  html::view* v = view.ptr();
  if (!v || !surface) return;
  if (scale_x != 0) {
    surface->set_base_scale(scale_x, scale_y);
  } else {
    const gool::sizef s = v->dips_to_pixels_f(1, 1);
    surface->set_base_scale(s.width, s.height);
  }
  if (has_text_style) {
    user_transform = surface->get_transform();
  } else {
    surface->set_transform(user_transform);
    path_transform = inverse_path_transform = gool::affine_mtx();
  }
  // Colours and lines from the element's style; a fill and a stroke that
  // the style leaves unset are black, lines 1 wide.
  const gool::argb black(0, 0, 0, 255);
  gool::argb fill = black, stroke = black;
  float width = 1;
  gool::cap_style cap = gool::cap_style::flat;
  gool::join_style join = gool::join_style::miter;
  if (html::element* el = element.ptr()) {
    if (const html::style* s = el->used_style_of(v); s && !s->is_null()) {
      fill = style_color(s->character.fill, black);
      stroke = style_color(s->character.stroke, black);
      if (s->character.stroke_width.is_set()) width = float(s->character.stroke_width.absolute_pixels());
      if (s->character.stroke_linecap >= 0 && s->character.stroke_linecap <= 2)
        cap = s->character.stroke_linecap == 2 ? gool::cap_style::round
              : s->character.stroke_linecap == 1 ? gool::cap_style::square
                                                  : gool::cap_style::flat;
      if (s->character.stroke_linejoin >= 0 && s->character.stroke_linejoin <= 2)
        join = gool::join_style(s->character.stroke_linejoin);
    }
  }
  surface->set_fill_color(fill);
  surface->set_stroke_color(stroke);
  surface->set_stroke_width(width);
  surface->set_stroke_cap(cap);
  surface->set_stroke_join(join, 4.0f);
  surface->set_dash_style(gool::dash_style::solid, 0);
  reset_frame();
}

tool::handle<gool::text_layout> xgraphics::cached_layout(tool::wchars text, tool::wchars font, bool& hit) {
  hit = false;
  if (!ring_) ring_ = new text_entry[text_cache_size];
  for (int32_t i = 0; i < text_cache_size; ++i) {
    text_entry& e = ring_[i];
    if (e.layout && e.text.chars() == text && e.font.chars() == font) {
      hit = true;
      return e.layout;
    }
  }
  html::view* v = view.ptr();
  if (!v) return nullptr;
  tool::handle<gool::text_layout> made = v->create_text_layout(text);
  if (!made) return nullptr;
  // The text takes its style after the element the drawing belongs to.
  if (auto* layout = dynamic_cast<html::element_text_layout*>(made.ptr()))
    if (html::element* el = element.ptr()) layout->attach(el);
  if (!font.empty()) {
    tool::ustring css(u"font:");
    css += font;
    made->set_style(css.chars());
  }
  text_entry& slot = ring_[ring_next_];
  ring_next_ = (ring_next_ + 1) % text_cache_size;
  slot.text = tool::ustring(text);
  slot.font = tool::ustring(font);
  slot.layout = made;
  return made;
}

tool::ustring state_font(gool::graphics* g) {
  const state_extras* e = extras_of(g);
  return e ? e->font : tool::ustring();
}

current_surface_scope::current_surface_scope(html::view* v, gool::graphics* g) : view_(v) {
  if (auto* script_view = dynamic_cast<xview*>(v)) previous_ = script_view->set_current_surface(g);
}

current_surface_scope::~current_surface_scope() {
  if (auto* script_view = dynamic_cast<xview*>(view_.ptr())) (void)script_view->set_current_surface(previous_);
}

float state_alpha(gool::graphics* g) {
  const gool::graphics::state_record* s = g ? g->state() : nullptr;
  return s ? s->opacity : 1.0f;
}

namespace {

uint32_t graphics_class = 0;

void finalize_graphics(JSRuntime*, script_value o) {
  if (auto* g = static_cast<xgraphics*>(get_opaque(o, graphics_class))) g->release();
}

script_value graphics_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, graphics_class, nullptr, new_target);
}

// ---- keyword tables ----

constexpr int32_t unset_code = int32_t(0x80000000);
constexpr int32_t inherit_code = int32_t(0x80000001);

struct keyword {
  const char* name;
  int32_t code;
};
constexpr keyword linecap_keywords[] = {{"butt", 0}, {"round", 2}, {"square", 1}};
constexpr keyword linejoin_keywords[] = {{"miter", 0}, {"round", 2}, {"bevel", 1}};
constexpr keyword text_align_keywords[] = {{"auto", 0},    {"left", 1},    {"right", 3}, {"center", 2},
                                           {"justify", 4}, {"start", 5},   {"end", 6}};
constexpr keyword baseline_keywords[] = {{"auto", 0},     {"top", 1},      {"middle", 2},      {"bottom", 3},
                                         {"sub", 4},      {"super", 5},    {"baseline", 6},    {"text-top", 7},
                                         {"text-bottom", 8}, {"text-middle", 9}};
constexpr keyword composite_keywords[] = {
    {"normal", 0},        {"multiply", 1},       {"screen", 2},          {"overlay", 3},
    {"darken", 4},        {"lighten", 5},        {"color-dodge", 6},     {"color-burn", 7},
    {"hard-light", 8},    {"soft-light", 9},     {"difference", 10},     {"exclusion", 11},
    {"hue", 12},          {"saturation", 13},    {"color", 14},          {"luminosity", 15},
    {"clear", 16},        {"copy", 17},          {"source-over", 18},    {"destination-over", 19},
    {"source-in", 20},    {"destination-in", 21}, {"source-out", 22},    {"destination-out", 23},
    {"source-atop", 24},  {"destination-atop", 25}, {"xor", 26}};

bool same_ignoring_case(tool::wchars a, const char* b) {
  const size_t n = std::strlen(b);
  if (size_t(a.length) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[int32_t(i)];
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (x != char16_t(b[i])) return false;
  }
  return true;
}

template <size_t N>
int32_t keyword_from_text(tool::wchars text, const keyword (&table)[N]) {
  if (same_ignoring_case(text, "inherit")) return inherit_code;
  for (const keyword& k : table)
    if (same_ignoring_case(text, k.name)) return k.code;
  return unset_code;
}

template <size_t N>
script_value keyword_to_js(JSContext* ctx, int32_t code, const keyword (&table)[N]) {
  const char* text = "{unknown}";
  if (code == unset_code) text = "";
  else if (code == inherit_code) text = "inherit";
  else
    for (const keyword& k : table)
      if (k.code == code) text = k.name;
  return string_to_js(ctx, tool::chars::from_cstr(text));
}

// ---- the calling frame ----

struct frame {
  xgraphics* g;
  gool::graphics* surface;  // null: the member does nothing
};

frame this_frame(xcontext& c, script_value this_value) {
  xgraphics* g = js_to_graphics(this_value);
  return {g, g ? g->get_graphics(c) : nullptr};
}

script_value same_context(xcontext& c, const frame& f) { return graphics_to_js(c.ctx, f.g); }

float number_at(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? float(js_to_double(ctx, argv[i])) : 0.0f;
}

gool::pointf mapped(const frame& f, float x, float y) {
  // The surface's transform, then the inverse of the one at beginPath.
  const gool::affine_mtx m = f.surface->get_transform();
  const gool::affine_mtx& i = f.g->inverse_path_transform;
  const float dx = x * m.m11 + y * m.m21 + m.dx, dy = x * m.m12 + y * m.m22 + m.dy;
  return {dx * i.m11 + dy * i.m21 + i.dx, dx * i.m12 + dy * i.m22 + i.dy};
}

gool::path* current_path(const frame& f) {
  if (!f.g->path) f.g->path = new_path();
  return f.g->path.ptr();
}

// ---- path building ----

script_value g_begin_path(xcontext& c, script_value this_value, int, script_value*) {
  frame f = this_frame(c, this_value);
  if (!f.surface) return same_context(c, f);
  f.g->path = new_path();
  const gool::affine_mtx m = f.surface->get_transform();
  f.g->path_transform = m;
  const float d = 1.0f / (m.m11 * m.m22 - m.m12 * m.m21);
  f.g->inverse_path_transform = gool::affine_mtx(m.m22 * d, -m.m12 * d, -m.m21 * d, m.m11 * d,
                                                 -m.dx * m.m22 * d + m.dy * m.m21 * d,
                                                 m.dx * m.m12 * d - m.dy * m.m11 * d);
  return same_context(c, f);
}

template <bool Line>
script_value g_move_or_line(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const float x = number_at(c.ctx, argc, argv, 0), y = number_at(c.ctx, argc, argv, 1);
  if (f.surface)
    if (gool::path* p = current_path(f)) {
      const gool::pointf at = mapped(f, x, y);
      Line ? p->line_to(at.x, at.y, false) : p->move_to(at.x, at.y, false);
    }
  return same_context(c, f);
}

script_value g_quadratic(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  const float cx = n(0), cy = n(1), x = n(2), y = n(3);
  if (f.surface)
    if (gool::path* p = current_path(f)) p->quad_to(mapped(f, x, y), mapped(f, cx, cy), false);
  return same_context(c, f);
}

script_value g_bezier(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = number_at(c.ctx, argc, argv, i);
  if (f.surface)
    if (gool::path* p = current_path(f))
      p->cubic_to(mapped(f, v[4], v[5]), mapped(f, v[0], v[1]), mapped(f, v[2], v[3]), false);
  return same_context(c, f);
}

script_value g_arc(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  float v[5];
  for (int i = 0; i < 5; ++i) v[i] = number_at(c.ctx, argc, argv, i);
  const bool anticlockwise = c.value_to_bool(arg(argc, argv, 5));
  if (f.surface)
    if (gool::path* p = current_path(f))
      gool::append_arc(*p, mapped(f, v[0], v[1]), {v[2], v[2]}, v[3], arc_sweep(v[3], v[4], anticlockwise));
  return same_context(c, f);
}

script_value g_arc_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  float v[5];
  for (int i = 0; i < 5; ++i) v[i] = number_at(c.ctx, argc, argv, i);
  if (f.surface)
    if (gool::path* p = current_path(f)) gool::append_arc_to(*p, mapped(f, v[0], v[1]), mapped(f, v[2], v[3]), v[4]);
  return same_context(c, f);
}

// Anticlockwise the sweep runs from the start angle back by the same
// amount as `arc` would (the sweep less a turn within (0, 2pi)).
script_value g_ellipse(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  float v[7];
  for (int i = 0; i < 7; ++i) v[i] = number_at(c.ctx, argc, argv, i);
  const bool anticlockwise = c.value_to_bool(arg(argc, argv, 7));
  const float sweep = anticlockwise ? arc_sweep(v[5], v[6], true) : v[6] - v[5];
  if (f.surface)
    if (gool::path* p = current_path(f)) gool::append_arc(*p, mapped(f, v[0], v[1]), {v[2], v[3]}, v[5], sweep);
  return same_context(c, f);
}

script_value g_rect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  float v[4];
  for (int i = 0; i < 4; ++i) v[i] = number_at(c.ctx, argc, argv, i);
  if (f.surface)
    if (gool::path* p = current_path(f)) {
      const gool::pointf at = mapped(f, v[0], v[1]);
      p->add_rect_xywh(at.x, at.y, v[2], v[3]);
    }
  return same_context(c, f);
}

script_value g_close_path(xcontext& c, script_value this_value, int, script_value*) {
  xgraphics* g = js_to_graphics(this_value);
  if (g && g->path) g->path->close_figure();
  return graphics_to_js(c.ctx, g);
}

// ---- painting paths and rectangles ----

void apply_fill_rule(xcontext& c, gool::path* p, script_value rule) {
  if (!p || value_is_undefined(rule)) return;
  const tool::string text = c.to_string(rule);
  const std::string_view r(text.c_str());
  if (r == "nonzero") p->set_even_odd(false);
  else if (r == "evenodd") p->set_even_odd(true);
}

void draw_path_of(const frame& f, gool::path* given, bool fill, bool stroke) {
  f.g->begin_drawing();
  if (given) {
    f.surface->draw_path(given, fill, stroke);
    return;
  }
  gool::path* p = f.g->path.ptr();
  if (!p) return;
  const gool::affine_mtx saved = f.surface->get_transform();
  f.surface->set_transform(f.g->path_transform);
  f.surface->draw_path(p, fill, stroke);
  f.surface->set_transform(saved);
}

script_value g_stroke(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  if (f.surface) draw_path_of(f, js_to_path(arg(argc, argv, 0)), false, true);
  return same_context(c, f);
}

script_value g_fill(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  if (!f.surface) return same_context(c, f);
  gool::path* given = js_to_path(arg(argc, argv, 0));
  apply_fill_rule(c, given ? given : f.g->path.ptr(), arg(argc, argv, given ? 1 : 0));
  draw_path_of(f, given, true, false);
  return same_context(c, f);
}

script_value g_clip(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  if (!f.surface) return same_context(c, f);
  gool::path* given = js_to_path(arg(argc, argv, 0));
  gool::path* p = given ? given : f.g->path.ptr();
  const script_value rule = arg(argc, argv, given ? 1 : 0);
  if (given || value_is_string(rule)) apply_fill_rule(c, p, rule);
  if (p) f.surface->push_clip_shape(p);
  return same_context(c, f);
}

template <bool Fill>
script_value g_fill_or_stroke_rect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const gool::rectf r = argc > 0 ? args_to_rect(c.ctx, argc, argv) : gool::rectf(0, 0, 0, 0);
  if (f.surface) {
    f.g->begin_drawing();
    const gool::rectf box(r.left, r.top, r.left + std::fabs(r.right - r.left), r.top + std::fabs(r.bottom - r.top));
    f.surface->draw_rect(box, Fill, !Fill);
  }
  return same_context(c, f);
}

int32_t round_half_away(float x) {
  if (!std::isfinite(x)) return 0;
  return saturate_to_int32(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

script_value g_clear_rect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  int32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = round_half_away(number_at(c.ctx, argc, argv, i));
  if (f.surface) {
    const gool::rect r(v[0], v[1], v[0] + v[2], v[1] + v[3]);
    f.g->note_clear(r);
    f.surface->clear_rect(r);
  }
  return same_context(c, f);
}

// ---- text ----

// The box of laid-out text placed for (x, y) by textAlign and textBaseline.
gool::rectf place_text(const xgraphics& g, gool::text_layout& layout, float x, float y) {
  const gool::sizef size = layout.get_size();
  gool::rectf box(0, 0, size.width, size.height);
  auto move_to = [&](float left, float top) { box = gool::rectf(left, top, left + size.width, top + size.height); };
  switch (g.text_align) {
    case 1: move_to(x, y); break;
    case 2: move_to(x - size.width / 2, y); break;
    case 3: move_to(x - size.width, y); break;
    default: break;
  }
  switch (g.text_baseline) {
    case 2:
    case 9: move_to(box.left, box.top - size.height / 2); break;
    case 3:
    case 8: move_to(box.left, box.top - size.height); break;
    case 6: move_to(box.left, box.top - layout.ascent()); break;
    default: break;
  }
  return box;
}

// The layout of `text` in the state's font, laid out at its max-content width.
tool::handle<gool::text_layout> laid_out_text(const frame& f, tool::wchars text) {
  bool hit = false;
  tool::handle<gool::text_layout> layout = f.g->cached_layout(text, state_font(f.surface).chars(), hit);
  if (layout && !layout->ensure_laid_out()) return nullptr;
  return layout;
}

script_value g_fill_text(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const tool::ustring text = argc > 0 ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  const float x = number_at(c.ctx, argc, argv, 1), y = number_at(c.ctx, argc, argv, 2);
  if (argc > 3) (void)js_to_double(c.ctx, argv[3]);
  if (!f.surface) return same_context(c, f);
  tool::handle<gool::text_layout> layout = laid_out_text(f, text.chars());
  if (!layout) return same_context(c, f);
  const gool::rectf box = place_text(*f.g, *layout, x, y);
  f.g->begin_drawing();
  f.surface->draw_text_layout(layout.ptr(), box.left, box.top, f.surface->get_fill_color());
  return same_context(c, f);
}

script_value g_measure_text(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const tool::ustring text = argc > 0 ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  float box[5] = {0, 0, 0, 0, 0};
  if (f.g && f.g->view.ptr()) {
    bool hit = false;
    tool::handle<gool::text_layout> layout =
        f.g->cached_layout(text.chars(), state_font(f.surface).chars(), hit);
    if (layout && layout->ensure_laid_out()) {
      const gool::rectf r = place_text(*f.g, *layout, 0, 0);
      const float ratio = std::trunc(f.g->view.ptr()->dips_to_pixels_f(1, 1).width);
      const float a = ratio < 1 ? 1 : ratio;
      box[0] = layout->get_size().width;
      box[1] = r.left * a, box[2] = r.top * a, box[3] = r.right * a, box[4] = r.bottom * a;
    }
  }
  return make_text_metrics(c.ctx, box);
}

script_value g_get_empty_text(xcontext& c, script_value) { return string_to_js(c.ctx, tool::chars()); }

script_value g_set_font(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  if (f.surface) changed_extras(f.surface)->font = js_to_wstring(c.ctx, v);
  return value_undefined;
}

template <bool Baseline>
script_value g_get_text_keyword(xcontext& c, script_value this_value) {
  xgraphics* g = js_to_graphics(this_value);
  if (!g) return string_to_js(c.ctx, tool::chars());
  return Baseline ? keyword_to_js(c.ctx, g->text_baseline, baseline_keywords)
                  : keyword_to_js(c.ctx, g->text_align, text_align_keywords);
}

template <bool Baseline>
script_value g_set_text_keyword(xcontext& c, script_value this_value, script_value v) {
  xgraphics* g = js_to_graphics(this_value);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  int32_t code = Baseline ? keyword_from_text(text.chars(), baseline_keywords)
                          : keyword_from_text(text.chars(), text_align_keywords);
  if (code == unset_code) code = 0;
  if (g) (Baseline ? g->text_baseline : g->text_align) = code;
  return value_undefined;
}

// ---- styles and lines ----

// The pixel colour of a colour value for the element: currentcolor is the
// element's colour (unset without an element).
gool::argb color_for(html::element* el, const html::color_value& v) {
  if (!(v.is_system() && v.word == html::color_value::current_color_code)) return v.to_argb();
  html::color_value own;
  if (!el || !html::element_context(el).current_color(own)) own.set_undefined();
  return own.to_argb();
}

// A colour from CSS text (a script string). Colours and the colour
// functions that need nothing else are parsed directly; short texts, as
// colour names and hex forms are, are read in place, so a style set per
// shape makes no string copy. Other text is a CSS value evaluated for the
// context's element (color(), tint(), morph(), variables); what gives no
// colour is the unset colour.
gool::argb color_from_text(xcontext& c, const xgraphics& g, script_value v) {
  html::element* el = g.element.ptr();
  html::color_value parsed;
  const JSString* s = value_string(v);
  constexpr uint32_t in_place = 64;
  tool::ustring copy;
  char16_t units[in_place];
  tool::wchars text;
  if (s->length <= in_place) {
    for (uint32_t i = 0; i < s->length; ++i) units[i] = char16_t(s->unit_at(i));
    text = tool::wchars(units, int32_t(s->length));
  } else {
    copy = js_to_wstring(c.ctx, v);
    text = copy.chars();
  }
  if (html::color_value::parse_text(text, parsed)) return color_for(el, parsed);
  parsed.set_undefined();
  tool::value declared;
  if (!el || !html::parse_style_value_text(tool::string(), declared, text.start, text.size()))
    return parsed.to_argb();
  html::element_context context(el);
  tool::value value = html::eval_style_value(context, declared);
  if (value.is_color_function()) value = html::eval_color_function(context, value);
  return color_for(el, html::color_value::from_value(value));
}

template <bool Stroke>
script_value g_set_style(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  if (!f.surface) return value_undefined;
  gool::graphics* g = f.surface;
  auto set_color = [&](gool::argb k) { Stroke ? g->set_stroke_color(k) : g->set_fill_color(k); };
  if (is_color_object(v)) {
    set_color(js_to_color(c.ctx, v));
  } else if (gool::brush* b = js_to_brush(v)) {
    Stroke ? b->apply_stroke(g) : b->apply_fill(g);
  } else if (Stroke && value_is_object(v)) {
    hvalue width = hvalue::adopt(c.get_property_named(v, "width"));
    if (value_is_exception(width.get())) throw exec_exception();
    g->set_stroke_width(float(js_to_double_or_inf(c.ctx, width.get())));
    hvalue color = hvalue::adopt(c.get_property_named(v, "color"));
    if (value_is_exception(color.get())) throw exec_exception();
    if (!value_is_undefined(color.get())) g->set_stroke_color(js_to_color(c.ctx, color.get()));
  } else if (value_is_string(v)) {
    set_color(color_from_text(c, *f.g, v));
  } else {
    set_color(gool::argb::from_word(0));
  }
  return value_undefined;
}

script_value g_get_zero(xcontext&, script_value) { return value_from_int32(0); }

script_value g_set_line_width(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  const float width = float(js_to_double(c.ctx, v));
  if (f.surface && std::isfinite(width)) f.surface->set_stroke_width(width);
  return value_undefined;
}

// Line caps and joins: the codes of the keyword tables are those of the
// surface's styles (butt, square, round; miter, bevel, round).
template <bool Join>
script_value g_get_line_style(xcontext& c, script_value this_value) {
  frame f = this_frame(c, this_value);
  const auto& table = Join ? linejoin_keywords : linecap_keywords;
  if (!f.surface) return keyword_to_js(c.ctx, unset_code, table);
  const int32_t code = Join ? int32_t(f.surface->get_stroke_join()) : int32_t(f.surface->get_stroke_cap());
  return keyword_to_js(c.ctx, code, table);
}

template <bool Join>
script_value g_set_line_style(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  int32_t code = keyword_from_text(js_to_wstring(c.ctx, v).chars(), Join ? linejoin_keywords : linecap_keywords);
  if (code < 0 || code > 2) code = 0;
  if (!f.surface) return value_undefined;
  if (Join) f.surface->set_stroke_join(gool::join_style(code), 4.0f);
  else f.surface->set_stroke_cap(gool::cap_style(code));
  return value_undefined;
}

script_value g_set_line_dash(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const script_value list = arg(argc, argv, 0);
  const int is = is_array(c.ctx, list);
  if (is < 0) throw exec_exception();
  if (!is) throw om::type_error("Array expected");
  hvalue length_value = hvalue::adopt(c.get_property_named(list, "length"));
  const int32_t length = js_to_int(c.ctx, length_value.get());
  tool::array<float> dashes;
  for (int32_t i = 0; i < length && i < 1024; ++i) {
    hvalue item = hvalue::adopt(get_property_index(c.ctx, list, uint32_t(i)));
    if (value_is_exception(item.get())) throw exec_exception();
    dashes.push(float(js_to_double(c.ctx, item.get())));
  }
  float offset = argc > 1 ? float(js_to_double_or_inf(c.ctx, argv[1])) : 0.0f;
  if (!std::isfinite(offset)) offset = 0;
  if (!f.surface) return value_false;
  if (dashes.length() == 0) f.surface->set_dash_style(gool::dash_style::solid, 0);
  else f.surface->set_dashes(dashes.begin(), int(dashes.length()), offset);
  return value_true;
}

// ---- composition and state ----

script_value g_get_alpha(xcontext& c, script_value this_value) {
  frame f = this_frame(c, this_value);
  return double_to_js(f.surface ? state_alpha(f.surface) : 1.0);
}

script_value g_set_alpha(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  if (!value_is_number(v)) return value_undefined;
  const double a = js_to_double(c.ctx, v);
  if (!f.surface || !(a >= 0 && a <= 1)) return value_undefined;
  // The back-end draws the state's fills and strokes at this opacity.
  if (gool::graphics::state_record* s = f.surface->state()) s->opacity = float(a);
  return value_undefined;
}

script_value g_get_composite(xcontext& c, script_value this_value) {
  frame f = this_frame(c, this_value);
  const gool::graphics::state_record* s = f.surface ? f.surface->state() : nullptr;
  return keyword_to_js(c.ctx, s ? s->composition : 0, composite_keywords);
}

script_value g_set_composite(xcontext& c, script_value this_value, script_value v) {
  frame f = this_frame(c, this_value);
  const int32_t code = keyword_from_text(js_to_wstring(c.ctx, v).chars(), composite_keywords);
  if (gool::graphics::state_record* s = f.surface ? f.surface->state() : nullptr) s->composition = code;
  return value_undefined;
}

script_value g_save(xcontext& c, script_value this_value, int, script_value*) {
  frame f = this_frame(c, this_value);
  if (f.surface) f.surface->save_state();
  return same_context(c, f);
}

script_value g_restore(xcontext& c, script_value this_value, int, script_value*) {
  frame f = this_frame(c, this_value);
  // Never below the depth the context was handed out at.
  if (f.surface && f.surface->state_depth() > f.g->base_depth) f.surface->restore_state();
  return same_context(c, f);
}

bool finite_matrix(const gool::affine_mtx& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

script_value g_scale(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const gool::sizef s = argc > 0 ? args_to_size(c.ctx, argc, argv) : gool::sizef(0, 0);
  if (f.surface && std::isfinite(s.width) && std::isfinite(s.height)) f.surface->scale(s.width, s.height);
  return same_context(c, f);
}

script_value g_translate(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const gool::pointf p = argc > 0 ? args_to_point(c.ctx, argc, argv) : gool::pointf();
  if (f.surface && std::isfinite(p.x) && std::isfinite(p.y)) f.surface->translate(p.x, p.y);
  return same_context(c, f);
}

script_value g_rotate(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const float angle = number_at(c.ctx, argc, argv, 0);
  gool::pointf center;
  if (argc > 2 && value_is_number(argv[2])) {
    const double x = js_to_double_or_inf(c.ctx, argv[1]);
    center = gool::pointf(std::isfinite(x) ? float(x) : 0.0f, float(js_to_double(c.ctx, argv[2])));
  }
  if (f.surface && std::isfinite(angle) && std::isfinite(center.x) && std::isfinite(center.y))
    f.surface->rotate(angle, center);
  return same_context(c, f);
}

gool::affine_mtx matrix_args(JSContext* ctx, int argc, script_value* argv) {
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = number_at(ctx, argc, argv, i);
  return gool::affine_mtx(v[0], v[1], v[2], v[3], v[4], v[5]);
}

script_value g_transform(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const gool::affine_mtx m = matrix_args(c.ctx, argc, argv);
  if (f.surface && finite_matrix(m)) f.surface->transform(m);
  return same_context(c, f);
}

script_value g_set_transform(xcontext& c, script_value this_value, int argc, script_value* argv) {
  frame f = this_frame(c, this_value);
  const gool::affine_mtx m = matrix_args(c.ctx, argc, argv);
  if (f.g && finite_matrix(m)) {
    f.g->user_transform = m;
    if (f.surface) f.surface->set_transform(m);
  }
  return same_context(c, f);
}

script_value g_reset_transform(xcontext& c, script_value this_value, int, script_value*) {
  frame f = this_frame(c, this_value);
  if (f.surface) f.surface->set_transform(gool::affine_mtx());
  return same_context(c, f);
}

// ---- gradients ----

script_value g_linear_gradient(xcontext& c, script_value, int argc, script_value* argv) {
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  tool::handle<gool::brush> b(new gool::linear_brush(n(0), n(1), n(2), n(3)));
  return brush_to_js(c.ctx, b.ptr());
}

script_value g_radial_gradient(xcontext& c, script_value, int argc, script_value* argv) {
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  tool::handle<gool::brush> b(new gool::radial_brush(n(0), n(1), n(2), n(2), 0, 0));
  return brush_to_js(c.ctx, b.ptr());
}

script_value g_canvas(xcontext& c, script_value this_value) {
  xgraphics* g = js_to_graphics(this_value);
  html::element* el = g ? g->element.ptr() : nullptr;
  return el ? element_to_js(c.ctx, el) : value_null;
}

constexpr uint8_t accessor = property_configurable;

const function_list_entry graphics_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Graphics2D", property_configurable),
    list_entry_function("beginPath", native_entry<g_begin_path>, 0),
    list_entry_function("moveTo", native_entry<g_move_or_line<false>>, 2),
    list_entry_function("lineTo", native_entry<g_move_or_line<true>>, 2),
    list_entry_function("quadraticCurveTo", native_entry<g_quadratic>, 4),
    list_entry_function("bezierCurveTo", native_entry<g_bezier>, 6),
    list_entry_function("arc", native_entry<g_arc>, 6),
    list_entry_function("arcTo", native_entry<g_arc_to>, 5),
    list_entry_function("ellipse", native_entry<g_ellipse>, 8),
    list_entry_function("rect", native_entry<g_rect>, 4),
    list_entry_function("closePath", native_entry<g_close_path>, 0),
    list_entry_function("stroke", native_entry<g_stroke>, 1),
    list_entry_function("fill", native_entry<g_fill>, 2),
    list_entry_function("clip", native_entry<g_clip>, 2),
    list_entry_function("fillRect", native_entry<g_fill_or_stroke_rect<true>>, 1),
    list_entry_function("strokeRect", native_entry<g_fill_or_stroke_rect<false>>, 1),
    list_entry_function("clearRect", native_entry<g_clear_rect>, 4),
    list_entry_function("fillText", native_entry<g_fill_text>, 4),
    list_entry_function("strokeText", native_entry<g_fill_text>, 4),
    list_entry_function("measureText", native_entry<g_measure_text>, 1),
    list_entry_getset("font", getter_entry<g_get_empty_text>, setter_entry<g_set_font>, accessor),
    list_entry_getset("textAlign", getter_entry<g_get_text_keyword<false>>, setter_entry<g_set_text_keyword<false>>,
                      accessor),
    list_entry_getset("textBaseline", getter_entry<g_get_text_keyword<true>>,
                      setter_entry<g_set_text_keyword<true>>, accessor),
    list_entry_getset("strokeStyle", getter_entry<g_get_empty_text>, setter_entry<g_set_style<true>>, accessor),
    list_entry_getset("fillStyle", getter_entry<g_get_empty_text>, setter_entry<g_set_style<false>>, accessor),
    list_entry_getset("lineWidth", getter_entry<g_get_zero>, setter_entry<g_set_line_width>, accessor),
    list_entry_getset("strokeWidth", getter_entry<g_get_zero>, setter_entry<g_set_line_width>, accessor),
    list_entry_getset("lineCap", getter_entry<g_get_line_style<false>>, setter_entry<g_set_line_style<false>>,
                      accessor),
    list_entry_getset("strokeCap", getter_entry<g_get_line_style<false>>, setter_entry<g_set_line_style<false>>,
                      accessor),
    list_entry_getset("lineJoin", getter_entry<g_get_line_style<true>>, setter_entry<g_set_line_style<true>>,
                      accessor),
    list_entry_getset("strokeJoin", getter_entry<g_get_line_style<true>>, setter_entry<g_set_line_style<true>>,
                      accessor),
    list_entry_function("setLineDash", native_entry<g_set_line_dash>, 2),
    list_entry_function("setStrokeDash", native_entry<g_set_line_dash>, 2),
    list_entry_getset("globalAlpha", getter_entry<g_get_alpha>, setter_entry<g_set_alpha>, accessor),
    list_entry_getset("globalCompositeOperation", getter_entry<g_get_composite>, setter_entry<g_set_composite>,
                      accessor),
    list_entry_function("save", native_entry<g_save>, 0),
    list_entry_function("restore", native_entry<g_restore>, 0),
    list_entry_function("scale", native_entry<g_scale>, 1),
    list_entry_function("translate", native_entry<g_translate>, 1),
    list_entry_function("rotate", native_entry<g_rotate>, 3),
    list_entry_function("transform", native_entry<g_transform>, 6),
    list_entry_function("setTransform", native_entry<g_set_transform>, 6),
    list_entry_function("resetTransform", native_entry<g_reset_transform>, 0),
    list_entry_function("createLinearGradient", native_entry<g_linear_gradient>, 4),
    list_entry_function("createRadialGradient", native_entry<g_radial_gradient>, 3),
    list_entry_function("pushLayer", native_entry<graphics_push_layer>, 1),
    list_entry_function("popLayer", native_entry<graphics_pop_layer>, 0),
    list_entry_function("draw", native_entry<graphics_draw>, 2),
    list_entry_function("drawImage", native_entry<graphics_draw_image>, 9),
    list_entry_getset("canvas", getter_entry<g_canvas>, nullptr, accessor),
};

}  // namespace

frame_surface graphics_frame(xcontext& c, script_value this_value) {
  const frame f = this_frame(c, this_value);
  return {f.g, f.surface};
}

script_value graphics_to_js(JSContext* ctx, xgraphics* g) { return wrap_counted(ctx, graphics_class, g); }

void register_nested_class(xcontext& c, const class_spec& spec, script_value holder, const char* property) {
  // A constructor named otherwise is made on a scratch holder first.
  hvalue scratch = hvalue::adopt(property ? create_plain_object(c.ctx) : value_undefined);
  if (property && !value_is_object(scratch.get())) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  const script_value proto =
      register_host_class(c.ctx, spec, value_undefined, property ? scratch.get() : holder);
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
  if (!property) return;
  hvalue ctor = hvalue::adopt(get_property_named(c.ctx, scratch.get(), spec.name));
  if (value_is_object(ctor.get())) (void)set_property_named(c.ctx, holder, property, ctor.retained());
}

xgraphics* js_to_graphics(script_value v) {
  return graphics_class ? static_cast<xgraphics*>(get_opaque(v, graphics_class)) : nullptr;
}

void register_graphics_class(xcontext& c) {
  const script_value proto = register_host_class(
      c.ctx, {&graphics_class, "Graphics", finalize_graphics, graphics_members, int(std::size(graphics_members)),
              graphics_construct, 2, nullptr, 0});
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
  hvalue holder = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Graphics"));
  if (!value_is_object(holder.get())) return;
  register_image_class(c, holder.get());
  register_color_classes(c, holder.get());
  register_path_class(c, holder.get());
  register_text_classes(c, holder.get());
  register_geometry_classes(c, holder.get());
}

}  // namespace vjs
