// Backgrounds, foregrounds, gradients, borders and outlines.
#include "html/paint/box_painters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "gool/path_image.h"
#include "html/dom/animation.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/table_layout.h"
#include "tool/value_text.h"
#include "html/paint/border_image_painter.h"
#include "html/paint/border_styles.h"
#include "html/paint/filter_graph.h"
#include "html/paint/painting.h"
#include "html/values/border_style_codes.h"
#include "html/values/gradient.h"
#include "html/values/gradient_forms.h"
#include "html/values/shadow_def.h"

namespace html {

namespace {

const style* used_style(view* v, const element& el) {
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

bool is_visible_color(const color_value& c) { return !c.is_undefined() && !c.is_inherit() && !c.is_transparent(); }

bool has_stops(const tool::handle<gradient>& gr) { return gr && gr->stops.length() > 0 && gr->kind() != 0; }

// A conic gradient has no brush: it is drawn pixel by pixel.
bool is_conic(const gradient& gr) { return gr.kind() == gradient::conic; }

bool has_image(const image_layer& layer) {
  return !layer.image.is_empty() && layer.image.record->image;
}

bool has_filter_items(const tool::handle<filter_v::list_t>& list) { return list && list->items.length() > 0; }

bool supports_effects(gool::graphics* g) {
  gool::application* app = g->get_application();
  return app && app->supports_effects();
}

void fill_rect_brush(gool::graphics* g, gool::brush* b, const gool::rect& box) {
  const int depth = g->state_depth();
  g->save_state();
  g->set_fill_brush(b);
  g->set_stroke_color(gool::argb(0, 0, 0, 0));
  g->draw_rect(gool::rectf(float(box.left), float(box.top), float(box.right), float(box.bottom)), true, false);
  g->restore_to_depth(depth);
}

}  // namespace

void fill_gradient(view* v, gool::graphics* g, const style& s, const gradient& gr, const gool::rect& box) {
  if (box.is_empty()) return;
  if (is_conic(gr)) {
    draw_conic_gradient(v, g, s, gr, box);
    return;
  }
  if (tool::handle<gool::brush> b = make_gradient_brush(v, gr, box, s)) fill_rect_brush(g, b.ptr(), box);
}

namespace {

// A gradient as an image without a size of its own: whatever rectangle it
// is drawn into, the gradient fills it, so a layer's size, place and
// repetition apply to it as to a picture. It lives only while one layer
// paints: the view and style it borrows outlive it.
class gradient_image final : public gool::image {
 public:
  gradient_image(view* v, const style& s, const gradient& gr, gool::size area)
      : view_(v), style_(s), gradient_(gr), area_(area) {}

  bool is_valid() const override { return true; }
  bool has_alpha() const override { return true; }
  bool is_vector() const override { return true; }
  gool::size pixel_size() const override { return area_; }
  tool::handle<gool::bitmap> rasterize(void*, int, int) override { return nullptr; }
  void draw_f(gool::graphics* g, const gool::rectf& destination, const gool::rect&, uint8_t) override {
    const gool::rect box(int32_t(std::lround(destination.left)), int32_t(std::lround(destination.top)),
                         int32_t(std::lround(destination.right)), int32_t(std::lround(destination.bottom)));
    fill_gradient(view_, g, style_, gradient_, box);
  }
  // Tiles of the source's size from `offset`, cut to the destination.
  void draw_tiled(gool::graphics* g, const gool::rect& destination, const gool::rect& source,
                  gool::point offset) override {
    const int32_t w = source.width(), h = source.height();
    if (destination.is_empty() || w < 1 || h < 1) return;
    constexpr int64_t max_tiles = 65536;
    if (int64_t(destination.width() / w + 2) * int64_t(destination.height() / h + 2) > max_tiles) return;
    auto first = [](int32_t start, int32_t shift, int32_t size) {
      int32_t m = shift % size;
      if (m > 0) m -= size;
      return start + m;
    };
    gool::graphics::clip_guard clip(g, destination);
    for (int32_t y = first(destination.top, offset.y, h); y < destination.bottom; y += h)
      for (int32_t x = first(destination.left, offset.x, w); x < destination.right; x += w)
        fill_gradient(view_, g, style_, gradient_, gool::rect(x, y, x + w, y + h));
  }
  tool::chars class_name() const override { return tool::chars("gradient_image"); }

 protected:
  ~gradient_image() override = default;

 private:
  view* view_;
  const style& style_;
  const gradient& gradient_;
  gool::size area_;
};

// Whether a layer gives its image a size or repeats it: a gradient is then
// drawn as an image placed by the layer, else it fills the box.
bool is_sized(const image_layer& layer) {
  auto given = [](const length_spec& l) { return l.is_set() && !l.is_auto(); };
  return given(layer.width) || given(layer.height);
}

// One background or foreground layer into its clip box `box`: its
// picture, or its gradient sized and placed as the layer says. A gradient
// of no size of its own is as large as the area it is placed in.
void draw_layer(view* v, gool::graphics* g, const style& s, const image_layer& layer, const gradient* gr,
                const gool::rect& box, element* el, bool foreground = false) {
  if (gr && gr->kind() != 0 && gr->stops.length() > 0) {
    const gool::rect area = origin_area(el, layer, box);
    if (!is_sized(layer) && area == box) {
      fill_gradient(v, g, s, *gr, box);
      return;
    }
    tool::handle<gradient_image> img(new gradient_image(v, s, *gr, gool::size(area.width(), area.height())));
    draw_layer_image(v, g, s, layer, img.ptr(), box, foreground, el);
    return;
  }
  if (has_image(layer)) draw_image_layer(v, g, s, layer, box, foreground, el);
}

// Layer `index` (1 or more) of the background: each list's value for it,
// the list repeated when shorter.
void layer_at(const style& s, int32_t index, image_layer& out, const gradient*& gr) {
  const background_layer_list& list = *s.box.background_layers;
  auto source = [&](int32_t code) -> const background_layer_list::layer* {
    const int32_t k = index % std::max(list.lengths[code], 1);
    return k == 0 || k > list.layers.length() ? nullptr : &list.layers[k - 1];
  };
  out = s.box.background;
  gr = s.box.background_gradient.ptr();
  if (const auto* l = source(background_layer_list::image_list)) {
    out.image = l->fields.image;
    gr = l->image_gradient.ptr();
  }
  if (const auto* l = source(background_layer_list::position_list)) {
    out.position_left = l->fields.position_left;
    out.position_top = l->fields.position_top;
    out.position_right = l->fields.position_right;
    out.position_bottom = l->fields.position_bottom;
  }
  if (const auto* l = source(background_layer_list::size_list)) {
    out.width = l->fields.width;
    out.height = l->fields.height;
  }
  if (const auto* l = source(background_layer_list::repeat_list)) out.repeat = l->fields.repeat;
  if (const auto* l = source(background_layer_list::attachment_list)) out.attachment = l->fields.attachment;
  if (const auto* l = source(background_layer_list::clip_list)) out.clip = l->fields.clip;
  if (const auto* l = source(background_layer_list::origin_list)) out.origin = l->fields.origin;
}

// Box kinds from the largest: margin, border, padding, content.
int32_t box_rank(int32_t kind) {
  switch (effective(kind)) {
    case 2: return 3;
    case 1: return 1;
    case 3: return 0;
    default: return 2;
  }
}

// The clip box of the whole background: the largest any layer clips to.
int32_t outer_clip(const style& s) {
  int32_t outer = effective(s.box.background.clip);
  if (!s.box.background_layers) return outer;
  for (int32_t i = 1; i < s.box.background_layers->layer_count(); ++i) {
    image_layer layer;
    const gradient* gr = nullptr;
    layer_at(s, i, layer, gr);
    if (box_rank(layer.clip) > box_rank(outer)) outer = effective(layer.clip);
  }
  return outer;
}

// The element's box of kind `kind` where `box` is its box of kind `outer`.
gool::rect box_beside(const element* el, int32_t kind, int32_t outer, const gool::rect& box) {
  if (!el || effective(kind) == effective(outer)) return box;
  const gool::rect from = box_of_kind(*el, outer);
  return moved_by(box_of_kind(*el, kind), gool::point(box.left - from.left, box.top - from.top));
}

// A layer drawn in its own clip box when it is not the whole background's.
void draw_layer_clipped(view* v, gool::graphics* g, const style& s, const image_layer& layer, const gradient* gr,
                        const gool::rect& box, int32_t outer, element* el) {
  const gool::rect own = box_beside(el, layer.clip, outer, box);
  if (own == box) {
    draw_layer(v, g, s, layer, gr, box, el);
    return;
  }
  gool::graphics::clip_guard clip(g, own);
  draw_layer(v, g, s, layer, gr, own, el);
}

// The layers under the first, the last (bottom) one first; `box` is the
// background's clip box, of kind `outer`.
void draw_lower_layers(view* v, gool::graphics* g, const style& s, const gool::rect& box, int32_t outer,
                       element* el) {
  if (!s.box.background_layers) return;
  for (int32_t i = s.box.background_layers->layer_count() - 1; i >= 1; --i) {
    image_layer layer;
    const gradient* gr = nullptr;
    layer_at(s, i, layer, gr);
    draw_layer_clipped(v, g, s, layer, gr, box, outer, el);
  }
}

// Whether the background needs more than a fill of its path: a picture,
// several layers, a conic or a sized gradient, or one placed in another
// box than it is clipped to.
bool needs_clip(const style& s) {
  if (has_image(s.box.background) || s.box.background_layers) return true;
  const gradient* gr = s.box.background_gradient.ptr();
  return gr && gr->kind() != 0 &&
         (is_conic(*gr) || is_sized(s.box.background) ||
          (s.box.background.origin != style_unset && effective(s.box.background.origin) != effective(s.box.background.clip)));
}

// The backdrop: the elements under this one, painted again through the
// backdrop filter into the box.
void paint_backdrop(view* v, gool::graphics* g, element* el, const gool::rect& box, const filter_v::list_t& list) {
  if (!v || !el || !v->root) return;
  element* root = v->root.ptr();
  element* backdrop_root = root;
  for (element* a = el->parent_element(); a; a = a->parent_element()) {
    const style* s = used_style(v, *a);
    if (!s) continue;
    const int32_t opacity = effective_opacity(s->box.opacity);
    if (opacity == 0) return;
    backdrop_root = a;
    if (s->is_background_opaque() || opacity < 255 || has_filter_items(s->box.filter) ||
        has_filter_items(s->box.backdrop_filter))
      break;
  }
  paint_state& ps = paint_state_of(g);
  ps.backdrop_painting = 1;
  const bool pushed = g->push_state_layer(box, 255, make_backdrop_callable(v, el, list.items.as_slice()));
  paint(v, g, *backdrop_root, backdrop_root->view_pos(v), true);
  if (pushed) g->pop_state_layer();
  paint_state_of(g).backdrop_painting = 0;
}

// Fills a path with the background's colour and gradient; false (nothing
// drawn) when the background has an image, which needs a clip instead.
bool fill_background_path(view* v, gool::graphics* g, const style& s, gool::path* p, element* el,
                          gool::image* shown) {
  if (shown || needs_clip(s)) return false;
  // The path's pixel bounds, worked out only for a backdrop or a gradient:
  // a plain colour fill needs none.
  auto bounds_of = [p] {
    const gool::rectf b = p->bounds();
    return gool::rect(int32_t(std::floor(b.left)), int32_t(std::floor(b.top)), int32_t(std::ceil(b.right)),
                      int32_t(std::ceil(b.bottom)));
  };
  if (has_filter_items(s.box.backdrop_filter) && supports_effects(g))
    paint_backdrop(v, g, el, bounds_of(), *s.box.backdrop_filter);
  if (is_visible_color(s.box.background_color)) g->fill_path_color(p, s.box.background_color.to_argb());
  if (has_stops(s.box.background_gradient))
    if (tool::handle<gool::brush> brush = make_gradient_brush(v, *s.box.background_gradient, bounds_of(), s)) {
      const int depth = g->state_depth();
      g->save_state();
      g->set_fill_brush(brush.ptr());
      g->set_stroke_color(gool::argb(0, 0, 0, 0));
      g->draw_path(p, true, false);
      g->restore_to_depth(depth);
    }
  return true;
}

bool has_border_style(int32_t style_code) { return style_code != style_unset && style_code != 0; }

void add_round_rect(gool::path* p, const gool::rect& box, const corner_radii& radii, float shift) {
  const int32_t* r = radii.r;
  p->add_round_rect(float(box.left) + shift, float(box.top) + shift, float(box.width()), float(box.height()),
                    gool::sizef(float(r[0]), float(r[1])), gool::sizef(float(r[2]), float(r[3])),
                    gool::sizef(float(r[4]), float(r[5])), gool::sizef(float(r[6]), float(r[7])));
}

}  // namespace

namespace {

void add_ring(gool::path* p, const gool::rect& outer, const corner_radii& outer_radii, const gool::rect& inner,
              const corner_radii& inner_radii, float shift) {
  p->set_even_odd(true);
  add_round_rect(p, outer, outer_radii, shift);
  if (!inner.is_empty()) add_round_rect(p, inner, inner_radii, shift);
}

void build_rounded_box(gool::path* p, const box_path_key& key) { add_round_rect(p, key.box, key.radii, key.shift); }

void build_border_ring(gool::path* p, const box_path_key& key) {
  add_ring(p, key.box, key.radii, shrunk_by(key.box, key.widths), inner_radii(key.radii, key.widths), key.shift);
}

}  // namespace

// The band between two rounded rectangles, filled even-odd.
path_lease ring_path(gool::graphics* g, const gool::rect& outer, const corner_radii& outer_radii,
                     const gool::rect& inner, const corner_radii& inner_radii, float shift) {
  path_lease p = reusable_path(g, 1);
  if (p) add_ring(p.ptr(), outer, outer_radii, inner, inner_radii, shift);
  return p;
}

namespace {

gool::pointf corner(int32_t x, int32_t y, float shift) { return gool::pointf(float(x) + shift, float(y) + shift); }

}  // namespace

// Dashes along a band: vertical bands dash downwards, others across.
void fill_band(gool::graphics* g, const gool::rect& r, gool::argb c, int32_t style_code, int32_t width,
               bool vertical) {
  if (r.is_empty() || style_code == border_style_hidden) return;
  int32_t dash = 0;
  if (style_code == 2) dash = width;
  else if (style_code == 3) dash = 3 * width;
  if (dash <= 0) {
    g->fill_rect_color(c, r);
    return;
  }
  if (vertical) g->fill_dashes_vertical(r, c, dash);
  else g->fill_dashes_horizontal(r, c, dash);
}

gool::image* builtin_image(tool::wchars resource, const char* decoded_name) {
  struct entry {
    std::u16string name;
    tool::handle<gool::image> image;
  };
  static std::vector<entry> images;
  for (const entry& e : images)
    if (e.name == std::u16string_view(resource.start, size_t(resource.size()))) return e.image.ptr();
  const tool::bytes bytes = gool::engine_resource(resource);
  tool::handle<gool::image> img;
  if (bytes.size() > 0) img = gool::image::decode(bytes, tool::string(decoded_name));
  images.push_back(entry{std::u16string(resource.start, size_t(resource.size())), img});
  return img.ptr();
}

gool::argb text_color(const style& s) {
  const color_value& c = s.character.color;
  // No colour anywhere up the cascade: text is black.
  if (c.is_undefined() || c.is_inherit()) return gool::argb(0, 0, 0, 255);
  return c.to_argb();
}

gool::argb color_or_text(const style& s, const color_value& c) {
  if (c.is_undefined() || c.is_inherit()) return text_color(s);
  return c.to_argb();
}

bool has_marker_or_shade(const element& el) { return el.content && (el.content->marker || el.content->shade); }

void draw_pseudo_elements(view* v, gool::graphics* g, element& el, gool::point pos, int32_t layer) {
  if (!el.content) return;
  tool::handle<css_content> content = el.content;
  element* pseudo[2] = {content->marker.ptr(), content->shade.ptr()};
  for (element* p : pseudo) {
    if (!p) continue;
    const style* s = used_style(v, *p);
    if (!s) continue;
    const int32_t z = s->box.z_index == style_unset ? -1 : s->box.z_index;
    if (z != layer) continue;
    if (layout_engine* engine = installed_layout_engine()) engine->ensure_layout(v, *p);
    const gool::point at = p->layout_pos();
    paint(v, g, *p, gool::point(pos.x + at.x, pos.y + at.y), true);
  }
}

tool::string color_css_text(gool::argb c) {
  char buf[48];
  const int n = tool::print_rgb_text(buf, int(sizeof buf), c.r, c.g, c.b, c.a);
  return tool::string(buf, n);
}

gool::argb with_opacity(gool::argb c, int32_t opacity) {
  if (opacity >= 255) return c;
  c.a = uint8_t((int32_t(c.a) * std::max(0, opacity)) >> 8);
  return c;
}

namespace {

gool::argb mix(gool::argb a, gool::argb b, float t) {
  auto channel = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(float(x) + (float(y) - float(x)) * t)); };
  return gool::argb(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

// The stops of one period laid end to end over the whole line (0..1), the
// colours at both ends of the line found between the stops around them.
void add_repeated_stops(gool::gradient_brush& brush, const tool::array<color_stop>& stops) {
  const int32_t n = stops.length();
  auto at = [&](int32_t i) { return stops[i].has_position() ? stops[i].position : 0.0f; };
  const float first = at(0), period = at(n - 1) - first;
  // A period too short to see is one flat colour, as is a line that would
  // need more stops than a brush should hold.
  constexpr int32_t max_stops = 4096;
  if (period <= 1e-4f || float(n) / period > float(max_stops)) {
    brush.add_stop(0, stops[n - 1].color.to_argb());
    return;
  }
  const float base = first - std::ceil(first / period) * period;  // the period holding 0 starts here
  float last_position = 0;
  gool::argb last_color;
  bool started = false;
  for (float offset = base - first;; offset += period) {
    for (int32_t i = 0; i < n; ++i) {
      const float p = at(i) + offset;
      const gool::argb c = stops[i].color.to_argb();
      if (p < 0) {
        last_position = p, last_color = c, started = true;
        continue;
      }
      if (started && last_position < 0 && p > last_position)
        brush.add_stop(0, mix(last_color, c, -last_position / (p - last_position)));
      if (p > 1) {
        if (started && p > last_position) brush.add_stop(1, mix(last_color, c, (1 - last_position) / (p - last_position)));
        else brush.add_stop(1, c);
        return;
      }
      brush.add_stop(p, c);
      last_position = p, last_color = c, started = true;
    }
  }
}

// The stops of `gr` as fractions of a line `line` pixels long: stops placed
// by lengths are resolved and the whole list settled; others are as read.
tool::array<color_stop> placed_stops(view* v, const style& s, const gradient& gr, float line) {
  if (!has_length_stops(gr)) return gr.stops;
  tool::handle<gradient> placed = gr.clone();
  const int32_t ref = int32_t(std::lround(line));
  for (color_stop& stop : placed->stops) {
    if (!stop.has_offset()) continue;
    const int32_t px = stop.offset.unit == LU_PERCENT ? 0 : style_pixels(v, s, stop.offset, ref, ref);
    stop.position = line > 0 ? float(px) / line : 0.0f;
  }
  settle_stops(*placed);
  return placed->stops;
}

// The colour at `t` along settled stops, premultiplied.
gool::argb color_at(const tool::array<color_stop>& stops, float t) {
  const int32_t n = stops.length();
  if (t <= stops[0].position) return stops[0].color.to_argb().premultiplied();
  for (int32_t i = 1; i < n; ++i) {
    if (t >= stops[i].position) continue;
    const float a = stops[i - 1].position, span = stops[i].position - a;
    const gool::argb from = stops[i - 1].color.to_argb().premultiplied();
    const gool::argb to = stops[i].color.to_argb().premultiplied();
    return span > 0 ? mix(from, to, (t - a) / span) : to;
  }
  return stops[n - 1].color.to_argb().premultiplied();
}

}  // namespace

void draw_conic_gradient(view* v, gool::graphics* g, const style& s, const gradient& gr, const gool::rect& box) {
  const auto* conic = dynamic_cast<const conic_gradient*>(&gr);
  if (!conic || box.is_empty() || gr.stops.length() == 0) return;
  const int32_t w = box.width(), h = box.height();
  // Large boxes are drawn from a smaller picture: a turn of colour has no
  // detail a few hundred pixels do not show.
  constexpr int64_t max_pixels = 1 << 20;
  const double scale = int64_t(w) * h > max_pixels ? std::sqrt(double(max_pixels) / (double(w) * h)) : 1.0;
  const int32_t bw = std::max(1, int32_t(w * scale)), bh = std::max(1, int32_t(h * scale));
  tool::handle<gool::bitmap> picture(new gool::bitmap(bw, bh, true, false));
  const gool::pixel_view pixels = picture->ensure_pixels_to_overwrite();
  if (pixels.is_empty()) return;
  auto centre = [&](const length_spec& len, int32_t ref) {
    return len.is_set() ? float(style_pixels(v, s, len, ref, ref)) : ref / 2.0f;
  };
  const float cx = centre(conic->center.x, w) * float(scale), cy = centre(conic->center.y, h) * float(scale);
  tool::array<color_stop> stops = gr.stops;
  const bool repeating = has_repeating_stops(gr);
  const float first = stops[0].position, period = stops.last().position - first;
  constexpr float whole_turn = 6.2831853f;
  for (int32_t y = 0; y < bh; ++y) {
    gool::argb* row = pixels.row(y);
    for (int32_t x = 0; x < bw; ++x) {
      // 0 points up and angles turn clockwise.
      float turn = (std::atan2(float(x) + 0.5f - cx, cy - float(y) - 0.5f) - conic->from_angle) / whole_turn;
      turn -= std::floor(turn);
      if (repeating && period > 1e-4f) turn = first + (turn - first) - std::floor((turn - first) / period) * period;
      row[x] = color_at(stops, turn);
    }
  }
  picture->touch();
  g->draw_bitmap(picture.ptr(), gool::rectf(float(box.left), float(box.top), float(box.right), float(box.bottom)),
                 gool::rect(0, 0, bw, bh), 255);
}

tool::handle<gool::brush> make_gradient_brush(view* v, const gradient& gr, const gool::rect& box, const style& s) {
  const float l = float(box.left), t = float(box.top);
  const int32_t w = std::abs(box.width()), h = std::abs(box.height());
  const bool mirrored = ((s.character.mapping >> 12) & 7) == 3;
  tool::handle<gool::gradient_brush> brush;
  // Repeating radial stops run on past the ending shape: the shape grows by
  // this factor to reach the box's farthest corner and the stops shrink by it.
  float reach = 1;
  float line = 0;  // the gradient line's length, which stop lengths divide
  if (gr.kind() == gradient::linear) {
    const auto& lg = static_cast<const linear_gradient&>(gr);
    auto px = [&](const length_spec& len, int32_t ref) { return float(style_pixels(v, s, len, ref, ref)); };
    float sx = 0, sy = 0, ex = 0, ey = 0;
    const bool start_given = lg.start.x.is_set() && lg.start.y.is_set();
    const bool end_given = lg.end.x.is_set() && lg.end.y.is_set();
    if (start_given && end_given) {
      auto axis = [&](const length_spec& from, const length_spec& extent, float origin, int32_t size, float& a,
                      float& b) {
        const float e = px(extent, size);
        if (from.unit == LU_PERCENT) {
          const float p = float(from.value) / 1000.0f;
          const float x0 = origin + size * p / 100 - std::fabs(e) * p / 100 + 0.5f;
          a = e > 0 ? x0 : x0 - e;
          b = e > 0 ? x0 + e : x0;
        } else {
          const float x0 = origin + px(from, size) - 0.5f;
          a = x0, b = x0 + e;
        }
      };
      axis(lg.start.x, lg.end.x, l, w, sx, ex);
      axis(lg.start.y, lg.end.y, t, h, sy, ey);
    } else if (start_given) {
      sx = l + px(lg.start.x, w);
      sy = t + px(lg.start.y, h);
      const float cx = l + w / 2.0f, cy = t + h / 2.0f;
      ex = 2 * (cx + 0.5f) - sx;
      ey = 2 * (cy + 0.5f) - sy;
    }
    float a = lg.angle;
    const bool towards_corner = runs_towards_corner(lg);
    if (towards_corner && start_given && !end_given) {
      // From the start corner, at right angles to the other diagonal.
      const float toward_x = sx <= l + w / 2.0f ? 1.0f : -1.0f, toward_y = sy <= t + h / 2.0f ? 1.0f : -1.0f;
      a = std::atan2(toward_y * float(w), toward_x * float(h));
    }
    if (std::isfinite(a)) {
      if (!start_given || towards_corner) {
        // The line through the centre reaches the corner the angle points
        // to (and starts at the opposite one): a full gradient at any angle.
        const float cx = l + w / 2.0f, cy = t + h / 2.0f;
        const float r = std::hypot(w / 2.0f, h / 2.0f);
        const float dx = std::cos(a) * r, dy = std::sin(a) * r;
        const float kx = dx >= 0 ? l + w : l, ky = dy >= 0 ? t + h : t;
        const float dd = dx * dx + dy * dy;
        const float u = dd > 0 ? ((kx - cx) * dx + (ky - cy) * dy) / dd : 0;
        sx = cx - u * dx, sy = cy - u * dy, ex = cx + u * dx, ey = cy + u * dy;
      } else if (end_given) {
        const float lo_x = std::min(sx, ex), hi_x = std::max(sx, ex), lo_y = std::min(sy, ey), hi_y = std::max(sy, ey);
        const float cx = (lo_x + hi_x) / 2 + 0.5f, cy = (lo_y + hi_y) / 2 + 0.5f;
        ex = cx + (hi_x - lo_x) / 2 * std::cos(a);
        ey = cy + (hi_y - lo_y) / 2 * std::sin(a);
        sx = 2 * cx - ex, sy = 2 * cy - ey;
      } else {
        double turn = std::fmod(double(a), 2 * M_PI);
        if (turn < 0) turn += 2 * M_PI;
        float kx, ky;
        if (turn < M_PI / 2) kx = l + w, ky = t + h;
        else if (turn < M_PI) kx = l, ky = t + h;
        else if (turn < 3 * M_PI / 2) kx = l, ky = t;
        else kx = l + w, ky = t;
        const float dx = std::cos(a), dy = std::sin(a);
        const float u = (kx - sx) * dx + (ky - sy) * dy;
        ex = sx + u * dx, ey = sy + u * dy;
      }
    }
    if (mirrored) std::swap(sx, ex);
    line = std::hypot(ex - sx, ey - sy);
    // The brush takes the end point and keeps the extent from the start.
    brush = new gool::linear_brush(sx, sy, ex, ey);
  } else if (gr.kind() == gradient::radial) {
    const auto& rg = static_cast<const radial_gradient&>(gr);
    auto px = [&](const length_spec& len, int32_t ref) { return float(style_pixels(v, s, len, ref, ref)); };
    // A gradient written without "at" has no centre: it is centred, as CSS
    // draws it, rather than at the box's corner.
    auto centre = [&](const length_spec& len, int32_t ref) { return len.is_set() ? px(len, ref) : ref / 2.0f; };
    float cx = l + centre(rg.points[0].x, w) - 0.5f, cy = t + centre(rg.points[0].y, h) - 0.5f;
    const float left = cx - l, right = l + w - cx, top = cy - t, bottom = t + h - cy;
    float rx = 0, ry = 0;
    if (rg.shape == radial_gradient::ellipse) {
      const bool closest = rg.extent == radial_gradient::closest_side || rg.extent == radial_gradient::closest_corner;
      rx = closest ? std::min(std::fabs(left), std::fabs(right)) : std::max(std::fabs(left), std::fabs(right));
      ry = closest ? std::min(std::fabs(top), std::fabs(bottom)) : std::max(std::fabs(top), std::fabs(bottom));
      if (rg.extent == radial_gradient::closest_corner || rg.extent == radial_gradient::farthest_corner)
        rx *= 1.4142135f, ry *= 1.4142135f;
    } else if (rg.shape == radial_gradient::circle) {
      const float sides[4] = {std::fabs(left), std::fabs(right), std::fabs(top), std::fabs(bottom)};
      const float corners[4] = {std::hypot(left, top), std::hypot(right, top), std::hypot(right, bottom),
                                std::hypot(left, bottom)};
      switch (rg.extent) {
        case radial_gradient::closest_side: rx = *std::min_element(sides, sides + 4); break;
        case radial_gradient::closest_corner: rx = *std::min_element(corners, corners + 4); break;
        case radial_gradient::farthest_side: rx = *std::max_element(sides, sides + 4); break;
        default: rx = *std::max_element(corners, corners + 4); break;
      }
      ry = rx;
    } else {
      rx = px(rg.points[1].x, w) - 0.5f;
      ry = px(rg.points[1].y, h) - 0.5f;
    }
    if (mirrored) cx = 2 * (l + w / 2.0f) - cx;
    line = rx;  // the gradient ray runs right from the centre
    if (has_repeating_stops(gr) && rx > 0 && ry > 0) {
      for (const float kx : {float(l), float(l + w)})
        for (const float ky : {float(t), float(t + h)}) reach = std::max(reach, std::hypot((kx - cx) / rx, (ky - cy) / ry));
      rx *= reach, ry *= reach;
    }
    brush = new gool::radial_brush(cx, cy, rx, ry, 0, 0);
  } else {
    return nullptr;
  }
  const tool::array<color_stop> stops = placed_stops(v, s, gr, line);
  if (stops.length() == 0) return nullptr;
  if (has_repeating_stops(gr) && reach > 1) {
    tool::array<color_stop> shrunk = stops;
    for (color_stop& stop : shrunk)
      if (stop.has_position()) stop.position /= reach;
    add_repeated_stops(*brush, shrunk);
  } else if (has_repeating_stops(gr)) {
    add_repeated_stops(*brush, stops);
  } else {
    for (const color_stop& stop : stops)
      brush->add_stop(stop.has_position() ? stop.position : 0, stop.color.to_argb());
  }
  return brush.ptr();
}

namespace {

// The background into the box with `shown`, the element's shown background
// picture (null for none), already looked up.
void fill_background_showing(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el,
                             gool::image* shown) {
  if (has_filter_items(s.box.backdrop_filter) && supports_effects(g))
    paint_backdrop(v, g, el, box, *s.box.backdrop_filter);
  // Layers clip to their own boxes inside the background's, the largest;
  // the colour to the bottom layer's.
  const int32_t outer = outer_clip(s);
  if (is_visible_color(s.box.background_color)) {
    int32_t bottom_clip = s.box.background.clip;
    if (s.box.background_layers && s.box.background_layers->layer_count() > 1) {
      image_layer layer;
      const gradient* gr = nullptr;
      layer_at(s, s.box.background_layers->layer_count() - 1, layer, gr);
      bottom_clip = layer.clip;
    }
    g->fill_rect_color(s.box.background_color.to_argb(), box_beside(el, bottom_clip, outer, box));
  }
  draw_lower_layers(v, g, s, box, outer, el);
  const gool::rect own = box_beside(el, s.box.background.clip, outer, box);
  std::optional<gool::graphics::clip_guard> clip;
  if (own != box) clip.emplace(g, own);
  if (shown)
    draw_layer_image(v, g, s, s.box.background, shown, own, false, el);
  else if (has_image(s.box.background))
    draw_image_layer(v, g, s, s.box.background, own, false, el);
  // The dialect paints the box's own gradient over its picture, filling the
  // box; alone, the gradient is the layer's image.
  if (has_stops(s.box.background_gradient)) {
    if (shown || has_image(s.box.background)) fill_gradient(v, g, s, *s.box.background_gradient, own);
    else draw_layer(v, g, s, s.box.background, s.box.background_gradient.ptr(), own, el);
  }
}

}  // namespace

bool has_plain_background(const style& s) {
  return is_visible_color(s.box.background_color) || has_image(s.box.background) ||
         has_stops(s.box.background_gradient);
}

void fill_background(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el) {
  fill_background_showing(v, g, s, box, el, el ? shown_background_image(*el) : nullptr);
}

namespace {

tool::handle<gool::path> border_shape_path(const style& s, element* el, const gool::rect& box) {
  if (!s.box.shape || s.box.shape->source.is_empty() || !el) return nullptr;
  document* doc = el->get_document();
  if (!doc) return nullptr;
  // The document's table keeps one path image per path text.
  const image_ref ref = doc->get_path_image(s.box.shape->source.chars());
  auto* shape = ref.record ? dynamic_cast<gool::path_image*>(ref.record->image.ptr()) : nullptr;
  if (!shape) return nullptr;
  return shape->build(nullptr, box.width(), box.height(), box.left, box.top);
}

}  // namespace

void draw_background_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el,
                         gool::point pos, const corner_radii* fitted) {
  // A border shape clips the background in place of rounded corners.
  const tool::handle<gool::path> shape = border_shape_path(s, el, box);
  const bool pseudo = el && has_marker_or_shade(*el);
  gool::image* shown = el ? shown_background_image(*el) : nullptr;
  path_lease rounded;
  if (!shape && !fitted) {
    rounded = rounded_box_path(v, g, s, box);
  } else if (!shape && fitted->any()) {
    box_path_key key;
    key.box = box;
    key.radii = *fitted;
    // A plain fill only hands the path to the graphics.
    const bool fill_only = !pseudo && !shown && !needs_clip(s) &&
                           !(has_filter_items(s.box.backdrop_filter) && supports_effects(g));
    rounded = kept_box_path(g, el, key, &build_rounded_box,
                            fill_only ? kept_path_use::graphics_calls_only : kept_path_use::held);
  }
  gool::path* p = shape ? shape.ptr() : rounded.ptr();
  if (!p) {
    fill_background_showing(v, g, s, box, el, shown);
    if (pseudo) draw_pseudo_elements(v, g, *el, pos, 0);
    return;
  }
  if (!pseudo && fill_background_path(v, g, s, p, el, shown)) return;
  const bool clipped = g->push_clip_path(p);
  fill_background_showing(v, g, s, box, el, shown);
  if (pseudo) draw_pseudo_elements(v, g, *el, pos, 0);
  if (clipped) g->pop_clip();
}

void draw_background_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el) {
  draw_background_box(v, g, s, box, el, gool::point(), nullptr);
}

namespace {

gool::image* as_image(tool::resource* r) {
  return r && r->is_of_type(gool::image::type_tag()) ? static_cast<gool::image*>(r) : nullptr;
}

}  // namespace

gool::image* shown_background_image(element& el) {
  animation* first = animation::chain_of(&el);
  return first ? as_image(first->current_back_image()) : nullptr;
}

gool::image* shown_foreground_image(element& el) {
  if (animation* first = animation::chain_of(&el))
    if (gool::image* img = as_image(first->current_fore_image())) return img;
  for (tool::handle<ctl> b = el.behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (gool::image* img = b->image(&el)) return img;
  return nullptr;
}

void draw_foreground_box(view* v, gool::graphics* g, const style& s, const gool::rect& box, element* el,
                         gool::image* shown) {
  path_lease p;
  if (s.box.foreground.clip != style_unset) p = rounded_box_path(v, g, s, box);
  const bool clipped = p && g->push_clip_path(p.ptr());
  if (is_visible_color(s.box.foreground_color)) g->fill_rect_color(s.box.foreground_color.to_argb(), box);
  // The dialect's gradient under a picture fills the box; alone it is the
  // layer's image, placed and sized as the background's is.
  if (has_stops(s.box.foreground_gradient)) {
    if (shown || has_image(s.box.foreground)) fill_gradient(v, g, s, *s.box.foreground_gradient, box);
    else draw_layer(v, g, s, s.box.foreground, s.box.foreground_gradient.ptr(), box, el, true);
  }
  if (shown) draw_layer_image(v, g, s, s.box.foreground, shown, box, true, el);
  else if (has_image(s.box.foreground)) draw_image_layer(v, g, s, s.box.foreground, box, true, el);
  if (clipped) g->pop_clip();
}

namespace {

// The root's background colour covers the whole canvas, the view: the part
// outside the root's box `box` is filled here, the box itself as any other.
void fill_canvas_around(view* v, gool::graphics* g, const style& s, element& el, const gool::rect& box) {
  if (!v || &el != static_cast<element*>(v->root.ptr()) || !is_visible_color(s.box.background_color)) return;
  const gool::size size = v->viewport_size();
  const gool::rect canvas(0, 0, size.width, size.height);
  const gool::argb color = s.box.background_color.to_argb();
  const gool::rect bands[4] = {
      gool::rect(canvas.left, canvas.top, canvas.right, std::min(box.top, canvas.bottom)),
      gool::rect(canvas.left, std::max(box.bottom, canvas.top), canvas.right, canvas.bottom),
      gool::rect(canvas.left, std::max(box.top, canvas.top), std::min(box.left, canvas.right),
                 std::min(box.bottom, canvas.bottom)),
      gool::rect(std::max(box.right, canvas.left), std::max(box.top, canvas.top), canvas.right,
                 std::min(box.bottom, canvas.bottom))};
  for (const gool::rect& band : bands)
    if (!band.is_empty()) g->fill_rect_color(color, band);
}

}  // namespace

void draw_background(view* v, gool::graphics* g, element& el, gool::point pos) {
  const style* s = used_style(v, el);
  if (!s) return;
  // Columns and column groups lie beneath the row groups.
  if (el.is_table_body()) {
    graphics_box_painter boxes(g);
    draw_table_column_backgrounds(v, g, el, pos, boxes);
  }
  if (el.tag_id() == TAG_HTML) fill_canvas_around(v, g, *s, el, moved_by(box_of_kind(el, 0), pos));
  if (is_visible_color(s->box.background_color) || has_image(s->box.background) ||
      has_stops(s->box.background_gradient) || s->box.background_layers ||
      has_filter_items(s->box.backdrop_filter) || shown_background_image(el)) {
    // Clipped to the border box (the usual case) it shares the radii the
    // borders use.
    const int32_t clip = outer_clip(*s);
    if (clip >= 1 && clip <= 3) {
      draw_background_box(v, g, *s, moved_by(box_of_kind(el, clip), pos), &el, pos, nullptr);
    } else {
      box_metrics scratch;
      const box_metrics& m = box_metrics_of(v, el, *s, scratch);
      // The radii are read once, to build the path, before anything paints.
      draw_background_box(v, g, *s, moved_by(m.border, pos), &el, pos, &m.radii);
    }
  }
  if (has_marker_or_shade(el)) draw_pseudo_elements(v, g, el, pos, -1);
}

void draw_foreground(view* v, gool::graphics* g, element& el, gool::point pos) {
  const style* s = used_style(v, el);
  if (!s) return;
  gool::image* shown = shown_foreground_image(el);
  if (is_visible_color(s->box.foreground_color) || has_image(s->box.foreground) ||
      has_stops(s->box.foreground_gradient) || shown)
    draw_foreground_box(v, g, *s, moved_by(box_of_kind(el, s->box.foreground.clip), pos), &el, shown);
  if (has_marker_or_shade(el)) draw_pseudo_elements(v, g, el, pos, 1);
}

void draw_borders(view* v, gool::graphics* g, element& el, gool::point pos) {
  const style* s = used_style(v, el);
  if (!s) return;
  box_metrics scratch;
  const box_metrics& m = box_metrics_of(v, el, *s, scratch);
  const gool::rect box = moved_by(m.border, pos);
  const side_widths widths = m.widths;
  if (s->box.box_shadow) draw_box_shadows(v, g, *s, box, widths, &el);
  // Where table borders collapse, each cell draws the borders that won on
  // its edges (its box reaches half across them), and the table, its row
  // groups and rows draw none of their own.
  if (el.is_table() || el.is_table_body() || el.is_table_row() ||
      (el.layout_parent() && el.layout_parent()->is_table_row())) {
    collapsed_border won[4];
    if (collapsed_cell_borders(v, &el, won)) {
      int32_t styles[4];
      gool::argb colors[4];
      for (int32_t side = 0; side < 4; ++side) {
        styles[side] = won[side].style;
        colors[side] = won[side].color;
      }
      draw_styled_sides(g, box, widths, corner_radii(), styles, colors, g->uses_gdi() ? -0.5f : 0.0f);
      return;
    }
    if (borders_drawn_by_cells(v, &el)) return;
  }
  // A border image that is there takes the place of the border styles.
  if (s->box.border_image && draw_border_image(v, g, *s, box, widths)) return;
  bool any = false;
  for (int32_t side = 0; side < 4; ++side) any = any || s->box.has_border(side);
  if (!any) return;
  // A border shape is stroked along its path in the left border's colour
  // and width.
  if (tool::handle<gool::path> shape = border_shape_path(*s, &el, box)) {
    const int depth = g->state_depth();
    g->save_state();
    g->set_fill_color(gool::argb(0, 0, 0, 0));
    g->set_stroke_color(color_or_text(*s, s->box.border_color[side_left]));
    g->set_stroke_width(float(widths.left));
    g->draw_path(shape.ptr(), false, true);
    g->restore_to_depth(depth);
    return;
  }
  draw_borders_fitted(v, g, *s, box, widths, m.radii, &el);
}

void draw_borders_in(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& w) {
  corner_radii outer;
  (void)resolve_radii(v, s, box, outer);
  draw_borders_fitted(v, g, s, box, w, outer);
}

void draw_borders_fitted(view*, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& w,
                         const corner_radii& outer, element* keeper) {
  gool::argb colors[4];
  const color_value* values = s.box.border_color;
  auto same_value = [&](int32_t side) {
    return values[side].word == values[0].word && values[side].flags == values[0].flags;
  };
  // Sides written with one colour (the usual case) convert it once.
  if (same_value(1) && same_value(2) && same_value(3))
    colors[0] = colors[1] = colors[2] = colors[3] = color_or_text(s, values[0]);
  else
    for (int32_t side = 0; side < 4; ++side) colors[side] = color_or_text(s, values[side]);
  const int32_t* styles = s.box.border_style;
  if (std::any_of(styles, styles + 4, is_striped_border_style)) {
    draw_styled_sides(g, box, w, outer, styles, colors, g->uses_gdi() ? -0.5f : 0.0f);
    return;
  }
  if (!outer.any()) {
    auto shows = [&](int32_t side, int32_t width) { return width > 0 && colors[side].a != 0; };
    const int32_t top_inset = has_border_style(styles[side_top]) ? w.top : 0;
    const int32_t bottom_inset = has_border_style(styles[side_bottom]) ? w.bottom : 0;
    if (shows(side_left, w.left))
      fill_band(g, gool::rect(box.left, box.top + top_inset, box.left + w.left, box.bottom - bottom_inset),
                colors[side_left], styles[side_left], w.left, true);
    if (shows(side_right, w.right))
      fill_band(g, gool::rect(box.right - w.right, box.top + top_inset, box.right, box.bottom - bottom_inset),
                colors[side_right], styles[side_right], w.right, true);
    if (shows(side_top, w.top))
      fill_band(g, gool::rect(box.left, box.top, box.right, box.top + w.top), colors[side_top], styles[side_top],
                w.top, false);
    if (shows(side_bottom, w.bottom))
      fill_band(g, gool::rect(box.left, box.bottom - w.bottom, box.right, box.bottom), colors[side_bottom],
                styles[side_bottom], w.bottom, false);
    return;
  }
  // Rounded solid, dotted and dashed borders are drawn solid: a ring
  // between the outer and the inner rounded rectangles.
  const float shift = g->uses_gdi() ? -0.5f : 0.0f;
  const gool::rect inner = shrunk_by(box, w);
  box_path_key key;
  key.kind = box_path_key::border_ring;
  key.box = box;
  key.widths = w;
  key.radii = outer;
  key.shift = shift;
  // The ring only goes to fills and clips below.
  path_lease ring = kept_box_path(g, keeper, key, &build_border_ring, kept_path_use::graphics_calls_only);
  if (!ring) return;
  const bool same = colors[0].word() == colors[1].word() && colors[0].word() == colors[2].word() &&
                    colors[0].word() == colors[3].word();
  if (same) {
    g->fill_path_color(ring.ptr(), colors[side_left]);
    return;
  }
  // Each side through a clip of its quadrilateral: outer corners to the
  // matching inner corners.
  const gool::pointf o[4] = {corner(box.left, box.top, shift), corner(box.right, box.top, shift),
                             corner(box.right, box.bottom, shift), corner(box.left, box.bottom, shift)};
  const gool::pointf i[4] = {corner(inner.left, inner.top, shift), corner(inner.right, inner.top, shift),
                             corner(inner.right, inner.bottom, shift), corner(inner.left, inner.bottom, shift)};
  // Top, right, bottom, left: corner pairs (0,1), (1,2), (2,3), (3,0).
  const int32_t order[4] = {side_top, side_right, side_bottom, side_left};
  for (int32_t k = 0; k < 4; ++k) {
    const gool::argb c = colors[order[k]];
    if (c.a == 0) continue;
    tool::handle<gool::path> quad = g->create_path();
    if (!quad) return;
    const int32_t a = k, b = (k + 1) % 4;
    quad->move_to(o[a].x, o[a].y, false);
    quad->line_to(o[b].x, o[b].y, false);
    quad->line_to(i[b].x, i[b].y, false);
    quad->line_to(i[a].x, i[a].y, false);
    quad->close_figure();
    const bool clipped = g->push_clip_path(quad.ptr());
    g->fill_path_color(ring.ptr(), c);
    if (clipped) g->pop_clip();
  }
}

void draw_outline(view* v, gool::graphics* g, element& el, gool::point pos) {
  const style* s = used_style(v, el);
  if (!s || s->box.outline_style == style_unset || s->box.outline_style == 0) return;
  if (el.is_view_owned() && v && paint_state_of(g).root_element == static_cast<element*>(v->root.ptr())) return;
  // An inline element has no box: its text block outlines its line pieces.
  const bool inline_element = s->box.display == display_inline && el.layout_record() == layout_data::empty_instance();
  if (!inline_element) draw_outline_in(v, g, *s, moved_by(border_box(el), pos));
  if (has_marker_or_shade(el)) draw_pseudo_elements(v, g, el, pos, 2);
}

}  // namespace html
