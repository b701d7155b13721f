#include "html/dom/animation.h"

#include "html/dom/element.h"

namespace html {

void animation::finish(view* v, element* el) {
  // Copied first: a callback may add or clear callbacks.
  std::vector<completion> calls = on_finish;
  for (auto& c : calls)
    if (c) c(v, el, this);
}

animation* animation::chain_of(const element* el) {
  // Most elements never made their rare record: no animations.
  const element_rare* rare = el ? el->rare_if_made() : nullptr;
  return rare && rare->animations ? dynamic_cast<animation*>(rare->animations.ptr()) : nullptr;
}

void animation::set_chain(element* el, animation* head) { el->ensure_rare().animations = head; }

}  // namespace html
