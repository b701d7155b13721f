#include "html/dom/style_resolver.h"

#include <atomic>

namespace html {

namespace {
std::atomic<style_resolver*> resolver{nullptr};
}  // namespace

void set_style_resolver(style_resolver* r) { resolver.store(r, std::memory_order_release); }

element* style_resolver::find_element(view*, element&, tool::wchars, tool::wchars) { return nullptr; }

style_resolver* installed_style_resolver() { return resolver.load(std::memory_order_acquire); }

}  // namespace html
