#include "html/dom/layout_engine.h"

#include <atomic>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"

namespace html {

namespace {
std::atomic<layout_engine*> engine{nullptr};
// Parents a search for the record holding a node walks up at most.
constexpr int32_t max_unreached_walk = 256;
}  // namespace

void set_layout_engine(layout_engine* e) { engine.store(e, std::memory_order_release); }

layout_engine* installed_layout_engine() { return engine.load(std::memory_order_acquire); }

void settle_unreached(view* v, const node& n, reach what) {
  if (!v || !layout_data::has_pending_layout()) return;
  layout_engine* e = installed_layout_engine();
  if (!e) return;
  // The nearest element with a record answers; below it, the first one its
  // flow lists is the child to reach.
  const element* el = n.is_element() ? static_cast<const element*>(&n) : n.parent_element();
  for (int32_t steps = 0; el && steps < max_unreached_walk; ++steps, el = el->parent_element()) {
    if (el->layout_record() != layout_data::empty_instance()) return;
    if (el->layout_parent()) {
      if (what == reach::record)
        e->set_up_unreached(v, const_cast<element&>(*el));
      else
        e->settle_geometry(v, const_cast<element&>(*el));
      return;
    }
  }
}

}  // namespace html
