/*
 * Keeps one overlay behavior per view and moves it between elements, tiling an image over the
 * border box of the marked one. The overlay's weak element reference, set by attach and cleared by
 * detach, is the only record of what is marked, and get_highlighted reads it.
 */
#include "html/behavior/highlighter.h"

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/paint_hooks.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// One highlighter per view, made on the view's first highlight; a view
// that went drops its entry at the next call.
struct view_highlighter {
  tool::weak_handle<view> owner;
  tool::handle<highlighted_ctl> overlay;
};
tool::array<view_highlighter>& highlighters() {
  static tool::array<view_highlighter> all;
  return all;
}

highlighted_ctl* find_highlighter(view* v, bool create) {
  tool::array<view_highlighter>& all = highlighters();
  // Runs backwards, so that removing an entry does not shift those still to be visited.
  for (int32_t i = all.length() - 1; i >= 0; --i)
    if (!all[i].owner.ptr()) all.remove(i);
  for (const auto& h : all)
    if (h.owner.ptr() == v) return h.overlay.ptr();
  if (!create) return nullptr;
  view_highlighter made;
  made.owner = v;
  made.overlay = new highlighted_ctl();
  all.push(made);
  return all.last().overlay.ptr();
}

}  // namespace

bool highlighted_ctl::attach(view*, element* el) {
  element_ = el;
  return true;
}

void highlighted_ctl::detach(view*, element*) { element_ = nullptr; }

gool::image* highlighted_ctl::get_image() {
  // Without data or after a failed decode image_ stays null, so the next paint tries again.
  if (!image_) {
    const tool::wchars name(u"highlight.png");
    gool::application* app = gool::process_application();
    const tool::bytes data = app ? app->builtin_resource(name) : gool::engine_resource(name);
    if (data.size() > 0) image_ = gool::image::decode(data, tool::string("highlight.png"));
  }
  return image_.ptr();
}

bool highlighted_ctl::draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point at) {
  if (!g || !el) return false;
  auto* tile = dynamic_cast<gool::bitmap*>(get_image());
  if (!tile) return false;
  // The box is in the element's own coordinates and `at` moves it to the drawing position: a left
  // edge of -2 with at.x 10 is tiled from 8.
  const gool::rect box = el->border_box(v, element::space_self).moved(at.x, at.y);
  if (!box.is_empty()) g->tile_image(tile, box, 0, 0);
  return false;
}

bool highlight_element(view* v, element* el) {
  if (!v) return false;
  tool::handle<highlighted_ctl> overlay(find_highlighter(v, true));
  if (element* old = overlay->marked()) {
    // The overlay refers to the element weakly, so this handle keeps it alive until the detaching
    // is done.
    tool::handle<element> hold(old);
    v->refresh_element(old);
    (void)old->detach_behavior(v, overlay.ptr());
    // Clears the mark whatever detach_behavior did; a repeated call only sets null again.
    overlay->detach(v, old);
  }
  if (!el || el->get_view() != v) return false;
  (void)el->append_behavior(v, overlay.ptr());
  v->refresh_element(el);
  return true;
}

element* get_highlighted(view* v) {
  highlighted_ctl* overlay = find_highlighter(v, false);
  return overlay ? overlay->marked() : nullptr;
}

}  // namespace html::behavior
