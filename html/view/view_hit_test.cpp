// Which element lies at a point of the view: popup windows and layers are
// above the document, the capture element takes what misses it.

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/iwindow.h"
#include "html/dom/view.h"

namespace html {

namespace {

bool box_contains(gool::point origin, gool::size size, gool::point p) {
  return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.width && p.y < origin.y + size.height;
}

gool::point minus(gool::point a, gool::point b) { return gool::point(a.x - b.x, a.y - b.y); }

}  // namespace

bool view::element_shown(element* el) { return el && el->get_view() == this; }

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
    gool::point origin = element_view_pos(owner.ptr());
    if (!box_contains(origin, element_box_size(owner.ptr()), p)) continue;
    if (element* hit = element_hit(owner.ptr(), minus(p, origin))) return hit;
  }
  // Layers, top-most first: their box hides what lies below.
  for (int32_t i = layers.length() - 1; i >= 0; --i) {
    element* layer = layers[i].ptr();
    if (!layer || layer->is_editable()) continue;
    gool::point origin = layer_position(layer);
    if (box_contains(origin, element_box_size(layer), p)) return element_hit(layer, minus(p, origin));
  }
  if (element* held = capture.ptr()) {
    if (element* hit = element_hit(held, minus(p, element_view_pos(held)))) return hit;
    return held;
  }
  return element_hit(root.ptr(), minus(p, element_content_pos(root.ptr())));
}

gool::point view::layer_position(element* el) {
  for (const auto& layer : layers)
    // FIXME: a layer with a popup placement record takes the record's
    // position (screen positions less the client origin).
    if (layer.ptr() == el) return element_content_pos(el);
  return gool::point();
}

}  // namespace html
