// Rendering the document into the window's graphics.
#include "gool/graphics.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/view.h"

namespace html {

void view::ensure_size(element* el) {
  if (el) ensure_element_size(this, *el);
}

void view::render_document(element* el, bool with_layers) {
  // A painted window animates.
  if (animations_enabled != 1) {
    animations_enabled = 1;
    enable_animations(true);
  }
  dirty_rect = gool::rect();
  tool::handle<element> hold_root = root.ptr();
  tool::handle<gool::graphics> g = get_graphics();
  if (!hold_root || !g) return;
  process_updates();
  layout_document();
  // The updates may have closed the document.
  if (!root) return;
  tool::handle<element> target = el ? el : root.ptr();
  // The outline counter restarts with every frame: the outline passes of
  // this frame run only when this frame painted an outline.
  begin_paint_frame(this, g.ptr(), root.ptr());
  paint_element(this, g.ptr(), *target, target->view_pos(this), true);
  if (!with_layers) return;
  for (int32_t i = 0; i < layers.length();) {
    tool::handle<element> layer = layers[i];
    if (!layer || layer->get_view() != this) {
      layers.remove(i);
      continue;
    }
    ++i;
    const airborn_ctx* rec = airborn_ctx::of(layer.ptr());
    if (!rec || rec->mode != airborn_ctx::in_view) continue;
    const layout_data* d = layer->layout_record();
    if (rec->width != airborn_ctx::unset && rec->height != airborn_ctx::unset &&
        (rec->width != d->content_width || rec->height != d->content_height)) {
      (void)layer->set_width(this, rec->width);
      (void)layer->set_height(this, rec->height);
    }
    paint_element(this, g.ptr(), *layer, layer_position(layer.ptr()), true);
  }
}

}  // namespace html
