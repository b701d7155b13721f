#include "html/dom/layout_engine.h"

#include <atomic>

namespace html {

namespace {
std::atomic<layout_engine*> engine{nullptr};
}  // namespace

void set_layout_engine(layout_engine* e) { engine.store(e, std::memory_order_release); }

layout_engine* installed_layout_engine() { return engine.load(std::memory_order_acquire); }

}  // namespace html
