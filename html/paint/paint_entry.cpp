// The element paint entry: visibility, opacity and filter layers, the
// transform, then the element's layers in order; the outline pass; the
// size guard painting relies on.
#include <cmath>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/css/cached_drawing.h"
#include "html/dom/animation.h"
#include "html/dom/box_clip.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/transform_order.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_painter.h"
#include "html/layout/table_layout.h"
#include "html/layout/trans_ctx.h"
#include "html/paint/box_geometry.h"
#include "html/paint/filter_graph.h"
#include "html/paint/page_filter.h"
#include "html/paint/painting.h"

namespace html {

namespace {

// Containing blocks an unsized element walks up before it stops.
constexpr int32_t max_size_walk = 1024;

// Graphics whose state painting keeps; the oldest is forgotten past this.
constexpr size_t max_paint_states = 16;

struct keyed_state {
  tool::weak_handle<gool::graphics> graphics;
  paint_state state;
};

thread_local std::vector<keyed_state> states_;
// Counts the changes of the list: a state found before painting is still
// where it was while the count stands.
thread_local uint64_t states_changes_ = 0;

const style* used_style(view* v, const element& el) {
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

bool has_outline(const style& s) { return s.box.outline_style != style_unset && s.box.outline_style != 0; }

bool has_items(const tool::handle<filter_v::list_t>& list) { return list && list->items.length() > 0; }

bool supports_effects(gool::graphics* g) {
  gool::application* app = g->get_application();
  return app && app->supports_effects();
}

// Restores what the paint entry replaces, however it ends.
class current_scope {
 public:
  // `ps` is the graphics' paint state, just looked up.
  current_scope(gool::graphics* g, paint_state& ps, element* painted, const style* s)
      : graphics_(g), state_(&ps), changes_(states_changes_), saved_painting_(element::painting_element()) {
    saved_style_ = ps.current_style;
    saved_element_ = ps.current_element;
    element::set_painting_element(painted);
    ps.current_style = s;
    ps.current_element = painted;
  }
  current_scope(const current_scope&) = delete;
  current_scope& operator=(const current_scope&) = delete;
  ~current_scope() {
    // Looked up again when painting added or dropped states, which may have
    // moved this one.
    paint_state& ps = changes_ == states_changes_ ? *state_ : paint_state_of(graphics_);
    ps.current_style = saved_style_;
    ps.current_element = saved_element_;
    element::set_painting_element(saved_painting_);
  }

 private:
  gool::graphics* graphics_;
  paint_state* state_;
  uint64_t changes_;
  element* saved_painting_;
  const style* saved_style_ = nullptr;
  element* saved_element_ = nullptr;
};

bool is_popup_shown(const element& el) { return el.is_view_owned(); }

// Painting the element runs nothing from outside the painter (no script,
// widget, host hook or image) and lays nothing out: no children or
// generated content, no widgets, animations or draw hooks, no images, a
// valid layout. Then neither the element nor its style can go away while
// it paints, and the paint need not hold them.
bool paints_inertly(const element& el, const style& s) {
  if (!el.children.is_empty() || el.content || el.behaviors || !(el.flags & EF_LAYOUT_VALID) ||
      (el.flags & (EF_DRAW_BACKGROUND_HOOK | EF_DRAW_CONTENT_HOOK)) ||
      el.layout_record() == layout_data::empty_instance() || is_style_pseudo(&el))
    return false;
  if (const element_rare* rare = el.rare_if_made(); rare && (rare->animations || rare->draw_hooks)) return false;
  return s.box.background.image.is_empty() && s.box.foreground.image.is_empty();
}

// An inert element (see paints_inertly) whose layers hold nothing but its
// background, borders and foreground: no widget, hook or animation asks to
// paint, no items (no children, selection, image or managed runs), no
// content layer kept, no overflow clip (whose borders wait for the items),
// no scrollbars, no list marker, and nothing that
// paints it in a layer of its own or through a clip or transform. Its
// layers then come down to those three painters, called here directly.
bool paints_box_alone(view* v, const element& el, const style& s) {
  if ((v && v->paint_selection) || (el.flags & EF_MANAGED_CHILDREN) ||
      el.get_layout_class() == element::layout_class::image || el.layout_record()->scroll.exists)
    return false;
  return s.character.image_rendering == style_unset && s.box.layer != 1 && s.box.display != 5 &&
         !s.box.has_overflow_clip();
}

}  // namespace

page_filter* page_filter_of(view* v) { return v && v->is_print_view() ? dynamic_cast<page_filter*>(v) : nullptr; }

namespace {

// The painted graphics renders the view's document, and the element is
// shown in a popup surface of its own.
bool is_popup_owner(view* v, gool::graphics* g, const element& el) {
  if (page_filter* pages = page_filter_of(v); pages && pages->skips_element(el)) return true;
  if (!v || !is_popup_shown(el)) return false;
  const paint_state& ps = paint_state_of(g);
  return ps.root_element && ps.root_element == static_cast<element*>(v->root.ptr());
}

// The determinant is far enough from 0 for the space to be drawable.
bool is_drawable(const gool::affine_mtx& m) { return std::fabs(double(m.m11) * m.m22 - double(m.m21) * m.m12) > 1e-7; }

void ensure_laid_out(view* v, element& el) {
  if (layout_engine* engine = installed_layout_engine()) engine->ensure_layout(v, el);
}

// The cached content layer of an element whose layer property is 1, kept
// in its layout record.
class content_layer final : public tool::resource {
 public:
  drawing_cache cache;

 protected:
  ~content_layer() override = default;
};

// What cached drawing asks of the painting view.
class cached_paint_view final : public cached_drawing_view {
 public:
  cached_paint_view(view* v, gool::graphics* g) : view_(v), current_(g) {}
  gool::application* graphics_application() override { return current_ ? current_->get_application() : nullptr; }
  gool::graphics* current_graphics() override { return current_; }
  void set_current_graphics(gool::graphics* gfx) override { current_ = gfx; }
  gool::rect content_box(element* el) override { return el->content_box(view_, element::space_view); }
  void draw_content(element* el, gool::graphics* gfx, gool::point at) override {
    draw_content_layer(view_, gfx, *el, gfx->clip_rect(), at, true);
  }
  void offscreen_paint_done(gool::graphics*) override {}

 private:
  view* view_;
  gool::graphics* current_;
};

// The content pass through the element's cached layer; false when the
// element has no layout record to keep it in.
bool draw_content_cached(view* v, gool::graphics* g, element& el, gool::point pos) {
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return false;
  if (!d->cached || !dynamic_cast<content_layer*>(d->cached.ptr())) d->cached = new content_layer();
  tool::handle<content_layer> layer(static_cast<content_layer*>(d->cached.ptr()));
  cached_paint_view adapter(v, g);
  draw_cached(layer->cache, adapter, &el, g, pos.x, pos.y);
  return true;
}


// The element's layers: background, content, foreground and the outline
// hooks; the own outline waits for the outline pass.
void draw(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) {
  if (allow_painter)
    if (animation* a = animation::chain_of(&el); a && a->paint_hook(v, g, &el, pos.x, pos.y)) return;
  const style* s = used_style(v, el);
  const int32_t rendering = s ? s->character.image_rendering : style_unset;
  const int32_t saved_rendering = rendering != style_unset ? g->get_image_rendering() : 3;
  if (rendering != style_unset) g->set_image_rendering(effective(rendering));
  const gool::rect clip = g->clip_rect();
  draw_background_layer(v, g, el, clip, pos);
  if (!(s && s->box.layer == 1 && draw_content_cached(v, g, el, pos)))
    draw_content_layer(v, g, el, clip, pos, allow_painter);
  (void)draw_foreground_layer(v, g, el, clip, pos);
  if (saved_rendering != 3) g->set_image_rendering(saved_rendering);
}

gool::rect moved(const gool::rect& r, gool::point by) {
  return gool::rect(r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y);
}

void paint_unclipped(view* v, gool::graphics* g, element& el, gool::point pos, int32_t opacity,
                     const gool::graphics::layer_filter& filter, bool allow_painter);

// The body inside the opacity or filter layer, when one is needed, within
// the box's clip rectangle.
void paint_in_layer(view* v, gool::graphics* g, element& el, gool::point pos, int32_t opacity,
                    const gool::graphics::layer_filter& filter, bool allow_painter) {
  // clip: rect() cuts the box and all it holds; an empty rectangle shows nothing.
  gool::rect kept;
  if (const style* s = used_style(v, el); s && clip_rect_of(v, el, *s, kept)) {
    if (kept.is_empty()) return;
    const bool clipped = g->push_clip_rect(moved(kept, pos));
    paint_unclipped(v, g, el, pos, opacity, filter, allow_painter);
    if (clipped) g->pop_clip();
    return;
  }
  paint_unclipped(v, g, el, pos, opacity, filter, allow_painter);
}

// The body inside the opacity or filter layer, when one is needed.
void paint_unclipped(view* v, gool::graphics* g, element& el, gool::point pos, int32_t opacity,
                     const gool::graphics::layer_filter& filter, bool allow_painter) {
  const bool layered = (filter && supports_effects(g)) || opacity < 255;
  if (!layered) {
    draw(v, g, el, pos, allow_painter);
    return;
  }
  const gool::rect ink = moved(el.ink_box(v), pos);
  const bool pushed = g->push_state_layer(ink, uint8_t(opacity), filter && supports_effects(g) ? filter : nullptr);
  draw(v, g, el, pos, allow_painter);
  if (pushed) g->pop_state_layer();
}

}  // namespace

paint_state& paint_state_of(gool::graphics* g) {
  for (auto& k : states_)
    if (k.graphics.ptr() == g) return k.state;
  // Forget the states of graphics that are gone, then the oldest.
  ++states_changes_;
  std::erase_if(states_, [](const keyed_state& k) { return !k.graphics.ptr(); });
  if (states_.size() >= max_paint_states) states_.erase(states_.begin());
  states_.push_back(keyed_state{tool::weak_handle<gool::graphics>(g), paint_state{}});
  return states_.back().state;
}

void drop_cached_layer(view*, element& el, bool* dropped) {
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance() || !dynamic_cast<content_layer*>(d->cached.ptr())) return;
  d->cached = nullptr;
  if (dropped) *dropped = true;
}

bool own_transform(view* v, element& el, gool::affine_mtx& m, gool::point origin) {
  gool::affine_mtx t;
  if (!el.own_transform(v, t)) return false;
  // The element's transform context keeps the bare matrix of its functions,
  // without the origin shift.
  if (trans_ctx* ctx = trans_ctx::of(&el, true)) {
    ctx->matrix = gool::affine_mtx();
    transform_target target;
    target.border_box = border_box(el).size();
    if (const style* s = used_style(v, el); s && s->transform) apply_transform_list(*s->transform, target, ctx->matrix);
  }
  gool::affine_mtx out(1, 0, 0, 1, -float(origin.x), -float(origin.y));
  out.multiply(t);
  out.multiply(gool::affine_mtx(1, 0, 0, 1, float(origin.x), float(origin.y)));
  m.multiply(out);
  return true;
}

void paint(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) {
  if (!g || is_popup_owner(v, g, el)) return;
  const style* used = used_style(v, el);
  if (!used) return;
  tool::handle<element> hold;
  tool::handle<style> hold_style;
  const bool inert = paints_inertly(el, *used);
  if (!inert) {
    hold = &el;
    hold_style = const_cast<style*>(used);
  }
  if (!el.is_visible_opaque(v)) return;
  paint_state& ps = paint_state_of(g);
  if (ps.backdrop_painting && has_items(used->box.backdrop_filter)) return;
  element* painted = &el;
  if (el.is_anonymous_text_block())
    if (element* owner = el.owner_element() ? el.owner_element() : el.parent_element()) painted = owner;
  current_scope scope(g, ps, painted, used);
  box_metrics_scope metrics(el);
  ensure_laid_out(v, el);
  const int32_t opacity = effective_opacity(used->box.opacity);
  if ((opacity & 0xFF) == 0) return;
  if (has_outline(*used)) ++paint_state_of(g).outline_counter;
  gool::graphics::layer_filter filter;
  if (has_items(used->box.filter) && supports_effects(g)) filter = make_filter_callable(v, &el, used);
  gool::rect clip_kept;
  if (inert && !used->transform && (opacity & 0xFF) == 255 && !filter && paints_box_alone(v, el, *used) &&
      !clip_rect_of(v, el, *used, clip_kept)) {
    draw_background(v, g, el, pos);
    draw_borders(v, g, el, pos);
    draw_foreground(v, g, el, pos);
    return;
  }
  if (!used->transform) {
    paint_in_layer(v, g, el, pos, opacity & 0xFF, filter, allow_painter);
    return;
  }
  gool::affine_mtx m;
  if (!own_transform(v, el, m, pos)) {
    paint_in_layer(v, g, el, pos, opacity & 0xFF, filter, allow_painter);
    return;
  }
  if (!is_drawable(m)) return;
  const int depth = g->state_depth();
  g->save_state();
  g->transform(m);
  paint_in_layer(v, g, el, pos, opacity & 0xFF, filter, allow_painter);
  g->restore_to_depth(depth);
}

void draw_with_style(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) {
  if (!g || is_popup_owner(v, g, el)) return;
  tool::handle<element> hold(&el);
  tool::handle<style> used(const_cast<style*>(used_style(v, el)));
  if (!used) return;
  element* painted = &el;
  if (el.is_anonymous_text_block())
    if (element* owner = el.owner_element() ? el.owner_element() : el.parent_element()) painted = owner;
  current_scope scope(g, paint_state_of(g), painted, used.ptr());
  box_metrics_scope metrics(el);
  ensure_laid_out(v, el);
  if (has_outline(*used)) ++paint_state_of(g).outline_counter;
  draw_content_layer(v, g, el, g->clip_rect(), pos, allow_painter);
}

namespace {

// A child's content origin in `ancestor`'s content coordinates. Children
// of a block that also holds blocks stand in anonymous text blocks of its
// layout: their positions are in that block's coordinates.
gool::point position_below(const element& child, const element& ancestor) {
  gool::point at = child.layout_pos();
  for (const element* up = child.layout_parent(); up && up != &ancestor; up = up->layout_parent()) {
    if (!is_anonymous_text_block(up)) return child.layout_pos();
    const gool::point step = up->layout_pos();
    at = gool::point(at.x + step.x, at.y + step.y);
  }
  return at;
}

}  // namespace

void draw_outlines(view* v, gool::graphics* g, element& el, gool::point pos, bool visit_children, bool own_outline,
                   bool apply_transform) {
  if (!g) return;
  tool::handle<element> hold(&el);
  tool::handle<style> used(const_cast<style*>(used_style(v, el)));
  if (!used) return;
  const int depth = g->state_depth();
  if (apply_transform && used->transform) {
    gool::affine_mtx m;
    if (own_transform(v, el, m, pos)) {
      if (!is_drawable(m)) return;
      g->save_state();
      g->transform(m);
    }
  }
  if (own_outline && has_outline(*used)) draw_outline(v, g, el, pos);
  if (visit_children && el.is_table_body()) {
    graphics_box_painter boxes(g);
    draw_table_outlines(v, g, el, pos, false, boxes);
  } else if (visit_children) {
    tool::array<tool::handle<node>> nodes;
    // A table's boxes are its flow: the bare rows among its children lie
    // in the row groups made for them.
    if (const auto* flow = el.is_table() ? dynamic_cast<const block_layout_data*>(el.layout_record()) : nullptr)
      for (const auto& c : flow->flow) nodes.push(tool::handle<node>(c.ptr()));
    else
      el.nodes_with_generated(nodes);
    for (const auto& n : nodes) {
      if (!n || !n->is_element()) continue;
      element& c = static_cast<element&>(*n);
      const style* cs = used_style(v, c);
      if (!cs || cs->box.is_display_none() || !cs->box.is_visible() || c.is_out_of_flow(v) || is_popup_shown(c))
        continue;
      int32_t overflow = style_unset;
      cs->box.overflow_max(overflow);
      // A row group runs the pass over its rows as it paints them.
      const bool visits = (overflow == style_unset || overflow < 1) && !c.is_table_body();
      const gool::point at = position_below(c, el);
      draw_outlines(v, g, c, gool::point(pos.x + at.x, pos.y + at.y), visits, true, true);
    }
  }
  g->restore_to_depth(depth);
}

void relayout_at_size(view* v, element& el) {
  const style* s = used_style(v, el);
  if (!el.is_view_owned() && (!s || s->box.is_none_or_collapsed())) return;
  ensure_laid_out(v, el);
  // Laying out may restyle the element and free the style read above.
  s = used_style(v, el);
  if (s && s->box.display == display_inline) return;
  const layout_data* d = el.layout_record();
  (void)el.set_width(v, d->content_width);
  (void)el.set_height(v, d->content_height);
}

void ensure_size(view* v, element& el) {
  tool::handle<element> hold(&el);
  const layout_data* d = el.layout_record();
  if (d->content_width != 0 && d->content_height != 0) {
    if (el.flags & EF_LAYOUT_VALID) return;
    if (document* doc = el.get_document(); doc && doc != &el) relayout_at_size(v, *doc);
    if (!(el.flags & EF_LAYOUT_VALID)) relayout_at_size(v, el);
    return;
  }
  if (el.is_view_owned()) {
    if (v) v->invalidate_intrinsics(&el);
    relayout_at_size(v, el);
    return;
  }
  if (!el.is_visible_chain(v, nullptr)) return;
  if (v) {
    v->invalidate_intrinsics(&el);
    // The containing blocks up the tree measure again, outermost last.
    element* cb = v->containing_block_of(&el);
    for (int32_t depth = 0; cb && depth < max_size_walk; ++depth) {
      v->invalidate_intrinsics(cb);
      const layout_data* cd = cb->layout_record();
      if (cd->content_width != 0 && cd->content_height != 0) {
        ensure_size(v, *cb);
        break;
      }
      cb = v->containing_block_of(cb);
    }
  }
  if (el.is_attached() && !(el.flags & EF_LAYOUT_VALID)) relayout_at_size(v, el);
}

}  // namespace html
