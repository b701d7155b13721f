/*
 * Publishes one process-wide hooks pointer, null until installed, and reports size changes through
 * the view, not that pointer.
 */
#include "html/dom/element_script_hooks.h"

#include <atomic>

#include "html/dom/element.h"
#include "html/dom/view.h"

namespace html {

namespace {
std::atomic<element_script_hooks*> installed{nullptr};
}  // namespace

// Release pairs with the acquire load below, so a reader also sees the object's earlier setup.
void install_element_script_hooks(element_script_hooks* hooks) { installed.store(hooks, std::memory_order_release); }

element_script_hooks* installed_element_script_hooks() { return installed.load(std::memory_order_acquire); }

void tell_size_changing(view* v, element* el, bool width_axis, int32_t size) {
  if (!v || !(el->flags2 & EF2_SIZE_CHANGING_LISTENER)) return;
  // Keeps the element alive if the hook drops other references.
  tool::handle<element> hold(el);
  v->size_changing_hook(el, width_axis, size);
}

}  // namespace html
