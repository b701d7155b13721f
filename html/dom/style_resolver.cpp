/*
 * Holds the one resolver pointer and null defaults for two optional calls; the release store pairs
 * with the acquire load, so readers see a fully built resolver.
 */
#include "html/dom/style_resolver.h"

#include <atomic>

#include "html/dom/style.h"

namespace html {

namespace {
std::atomic<style_resolver*> resolver{nullptr};
}  // namespace

void set_style_resolver(style_resolver* r) { resolver.store(r, std::memory_order_release); }

tool::handle<style> style_resolver::private_copy(const style&) { return nullptr; }
element* style_resolver::find_element(view*, element&, tool::wchars, tool::wchars) { return nullptr; }

style_resolver* installed_style_resolver() { return resolver.load(std::memory_order_acquire); }

}  // namespace html
