#include "html/dom/drawing_layers.h"

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

element_painter* painter_ = nullptr;

using widget_hook = bool (ctl::*)(view*, gool::graphics*, element*, const gool::rect&, gool::point);

// Asks the widgets in chain order; the first that drew the layer ends it.
// Each link is held and the next read first: a widget may leave the chain
// while it draws.
bool ask_widget_chain(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset,
                      widget_hook hook) {
  tool::handle<ctl> b = el.behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    if (((*b).*hook)(v, g, &el, clip, offset)) return true;
    b = next;
  }
  return false;
}

// Most elements have no widgets: no call for them.
inline bool ask_widgets(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset,
                        widget_hook hook) {
  return el.behaviors && ask_widget_chain(v, g, el, clip, offset, hook);
}

bool ask_view(view* v, view::draw_hook which, gool::graphics* g, element& el, const gool::rect& clip,
              gool::point offset) {
  return v && v->on_draw_hook(which, g, &el, clip, offset);
}

// The element's style for the view; null when it has none.
const style* used(const element& el, view* v) {
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

bool clips_overflow(const element& el, view* v) {
  const style* s = used(el, v);
  return s && s->box.has_overflow_clip();
}

bool has_border_radius(const style* s) {
  if (!s) return false;
  for (const length_spec& r : s->box.border_radius)
    if (r.is_set() && r.value != 0) return true;
  return false;
}

gool::rect grown(gool::rect r, const int16_t side[4]) {
  return gool::rect(r.left - side[0], r.top - side[1], r.right + side[2], r.bottom + side[3]);
}

}  // namespace

void set_element_painter(element_painter* painter) { painter_ = painter; }
element_painter* installed_element_painter() { return painter_; }

void paint_element(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) {
  if (painter_ && g) painter_->paint(v, g, el, pos, allow_painter);
}

void draw_element_with_style(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) {
  if (painter_ && g) painter_->draw_with_style(v, g, el, pos, allow_painter);
}

void draw_element_outlines(view* v, gool::graphics* g, element& el, gool::point pos, bool visit_children,
                           bool own_outline, bool apply_transform) {
  if (painter_ && g) painter_->draw_outlines(v, g, el, pos, visit_children, own_outline, apply_transform);
}

void ensure_element_size(view* v, element& el) {
  if (painter_) painter_->ensure_size(v, el);
}

namespace {

// The graphics rendering one element by itself, newest last; a few at most
// (a window's popups paint one after another).
struct rendered_by_itself {
  const gool::graphics* g;
  tool::weak_handle<element> root;
};
thread_local tool::array<rendered_by_itself> rendered_roots;
constexpr int32_t max_rendered_roots = 16;

}  // namespace

void mark_rendered_root(const gool::graphics* g, element* root) {
  if (!g) return;
  for (int32_t i = 0; i < rendered_roots.length(); ++i)
    if (rendered_roots[i].g == g) {
      rendered_roots.remove(i);
      break;
    }
  if (!root) return;
  if (rendered_roots.length() >= max_rendered_roots) rendered_roots.remove(0);
  rendered_roots.push(rendered_by_itself{g, tool::weak_handle<element>(root)});
}

element* rendered_root(const gool::graphics* g) {
  for (const rendered_by_itself& r : rendered_roots)
    if (r.g == g) return r.root.ptr();
  return nullptr;
}

void begin_paint_frame(view* v, gool::graphics* g, element* root) {
  mark_rendered_root(g, root && !root->is_document() ? root : nullptr);
  if (painter_ && g) painter_->begin_frame(v, g, root);
}

gool::rect layer_padding_box(const element& el) {
  const layout_data* ld = el.layout_record();
  return grown(gool::rect(0, 0, ld->content_width, ld->content_height), ld->padding_outside);
}

gool::rect layer_border_box(const element& el) { return grown(layer_padding_box(el), el.layout_record()->border); }

void draw_background_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset) {
  if (ask_widgets(v, g, el, clip, offset, &ctl::draw_background)) return;
  if ((el.flags & EF_DRAW_BACKGROUND_HOOK) && ask_view(v, view::draw_hook::background, g, el, clip, offset)) return;
  if (!painter_) return;
  painter_->draw_background(v, g, el, clip, offset);
  // A clipping element draws its borders over its content instead.
  if (!clips_overflow(el, v)) painter_->draw_borders(v, g, el, clip, offset);
}

void draw_content_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset,
                        bool with_replacement) {
  const bool clips = clips_overflow(el, v);
  bool drawn = with_replacement && painter_ && painter_->draw_replacement(v, g, el, clip, offset);
  // The content hook comes before the widgets: a hook that drew the content
  // replaces theirs too (a canvas's bitmap).
  if (!drawn) drawn = (el.flags & EF_DRAW_CONTENT_HOOK) && ask_view(v, view::draw_hook::content, g, el, clip, offset);
  if (!drawn) drawn = ask_widgets(v, g, el, clip, offset, &ctl::draw_content);
  if (!drawn && painter_) {
    // Rounded corners of a clipping element clip its items too.
    if (clips && has_border_radius(used(el, v)) &&
        painter_->push_rounded_clip(v, g, el, layer_border_box(el), offset)) {
      painter_->draw_items(v, g, el, clip, offset);
      painter_->pop_clip(g);
    } else {
      painter_->draw_items(v, g, el, clip, offset);
    }
  }
  if (!painter_) return;
  if (clips) painter_->draw_borders(v, g, el, clip, offset);
  if (el.layout_record()->scroll.exists && (el.has_hscrollbar() || el.has_vscrollbar()))
    painter_->draw_scrollbars(v, g, el, clip, offset);
}

bool draw_foreground_layer(view* v, gool::graphics* g, element& el, const gool::rect& clip, gool::point offset) {
  // Read at each use: a widget drawing may set or clear hooks.
  auto hooks = [&el] {
    const element_rare* rare = el.rare_if_made();
    return rare ? rare->draw_hooks : 0u;
  };
  if (!ask_widgets(v, g, el, clip, offset, &ctl::draw_foreground)) {
    bool hooked = (hooks() & DRAW_FOREGROUND_HOOK) &&
                  ask_view(v, view::draw_hook::foreground, g, el, clip, offset);
    if (!hooked && painter_) painter_->draw_foreground(v, g, el, clip, offset);
  }
  // A list item's marker, unless its type is none; the painter settles the
  // type of an item that has none of its own.
  if (const style* s = used(el, v)) {
    if (s->box.display == 5 && s->paragraph.list_style_type != 0 && painter_)
      painter_->draw_list_marker(v, g, el, clip, offset);
  }
  if (ask_widgets(v, g, el, clip, offset, &ctl::draw_outline)) return false;
  if (!(hooks() & DRAW_OUTLINE_HOOK)) return false;
  return ask_view(v, view::draw_hook::outline, g, el, clip, offset);
}

}  // namespace html
