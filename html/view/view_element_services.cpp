// What element drawing, scrolling and tooltips ask of the view: deferred
// scrolls, the popup window of an element, closing tooltips.

#include "html/dom/element.h"
#include "html/dom/iwindow.h"
#include "html/dom/view.h"
#include "html/layout/relayout.h"

namespace html {

bool view::do_scroll(element* el, const update_queue::scroll_request& r) {
  if (!el) return false;
  if (r.kind == 255) return el->do_scroll(this, r.x, r.y, r.z, r.b);
  // Into view: popups and elements placed in windows of their own are
  // where they are shown.
  if (el->popup_kind() || el->rare().placement) return false;
  element* container = scroll_container(this, *el, false);
  if (!container || !container->is_visible_chain(this, nullptr)) return false;
  return scroll_into_view(this, *container, *el, r.kind != 0 && r.kind != -1, r.z);
}

bool view::waits_for_update(element* el) {
  tool::handle<element> pending;
  return el && updates.pending_ancestor_of(el, pending);
}

void view::defer_scroll(element* el, int32_t x, int32_t y, int32_t mode, int32_t extra) {
  if (!el) return;
  updates.set_scroll_request(el, x, y, mode, uint8_t(extra));
  schedule_updates();
}

iwindow* view::owned_window_of(element* el) {
  if (!el) return nullptr;
  tool::cs_guard guard(pump_lock);
  for (int32_t i = popup_windows.length() - 1; i >= 0; --i)
    if (popup_windows[i] && popup_windows[i]->owner_element() == el) return popup_windows[i].ptr();
  return nullptr;
}

void view::close_tooltips() {
  tool::array<tool::handle<iwindow>> windows;
  {
    tool::cs_guard guard(pump_lock);
    windows = popup_windows;
  }
  // Newest first, outside the lock: closing changes the list.
  for (int32_t i = windows.length() - 1; i >= 0; --i) {
    iwindow* w = windows[i].ptr();
    if (!w || !w->is_tooltip()) continue;
    if (element* owner = w->owner_element()) close_popup(owner);
  }
}

}  // namespace html
