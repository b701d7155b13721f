/*
 * Keeps one process-wide, unowned measures pointer, null until set.
 */
#include "html/css/element_measures.h"

#include <atomic>

namespace html {

namespace {
std::atomic<element_measures*> installed{nullptr};
}  // namespace

// Release pairs with the getter's acquire, so other threads see the object fully built.
void set_element_measures(element_measures* measures) { installed.store(measures, std::memory_order_release); }

element_measures* installed_element_measures() { return installed.load(std::memory_order_acquire); }

}  // namespace html
