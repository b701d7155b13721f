// Which element lies at a point of the view: popup windows and layers are
// above the document, the capture element takes what misses it.

#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/iwindow.h"
#include "html/dom/view.h"

namespace html {

namespace {

gool::point minus(gool::point a, gool::point b) { return gool::point(a.x - b.x, a.y - b.y); }

}  // namespace

bool view::element_shown(element* el) { return el && el->get_view() == this; }

element* view::element_hit(element* el, gool::point p) { return el ? el->element_at(this, p, 0) : nullptr; }

gool::point view::element_view_pos(element* el) { return el ? el->view_pos(this) : gool::point(); }

gool::rect view::element_hit_box(element* el) { return el ? el->hit_box(this) : gool::rect(); }

element* view::element_at(gool::point p) {
  if (!root) return nullptr;
  // Popup windows, newest first, dropping those whose owner is gone.
  tool::array<tool::handle<element>> owners;
  {
    tool::cs_guard g(pump_lock);
    for (int32_t i = popup_windows.length() - 1; i >= 0; --i) {
      element* owner = popup_windows[i] ? popup_windows[i]->owner_element() : nullptr;
      if (!owner) {
        popup_windows.remove(i);
        continue;
      }
      owners.push(tool::handle<element>(owner));
    }
  }
  for (const auto& owner : owners) {
    if (!element_shown(owner.ptr())) continue;
    gool::point local = minus(p, element_view_pos(owner.ptr()));
    if (!element_hit_box(owner.ptr()).contains(local)) continue;
    if (element* hit = element_hit(owner.ptr(), local)) return hit;
  }
  // Layers, top-most first: their box hides what lies below.
  for (int32_t i = layers.length() - 1; i >= 0; --i) {
    element* layer = layers[i].ptr();
    if (!layer || layer->is_editable()) continue;
    gool::point local = minus(p, layer_position(layer));
    if (element_hit_box(layer).contains(local)) return element_hit(layer, local);
  }
  if (element* held = capture.ptr()) {
    if (element* hit = element_hit(held, minus(p, element_view_pos(held)))) return hit;
    return held;
  }
  return element_hit(root.ptr(), minus(p, element_view_pos(root.ptr())));
}

gool::point view::layer_position(element* el) {
  for (const auto& layer : layers) {
    if (layer.ptr() != el) continue;
    // A layer placed by its record: screen positions count from the client
    // area's origin.
    if (const airborn_ctx* rec = airborn_ctx::of(el)) {
      gool::point at(rec->x, rec->y);
      return rec->mode == airborn_ctx::on_screen ? minus(at, screen_origin()) : at;
    }
    return element_view_pos(el);
  }
  return gool::point();
}

}  // namespace html
