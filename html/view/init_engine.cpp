#include "html/view/init_engine.h"

#include <mutex>

#include "html/css/cascade_hook.h"
#include "html/dom/element_text_layout.h"
#include "html/layout/layout.h"
#include "html/paint/painting.h"

namespace html {

void init_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The document model: text layouts of graphics are TEXT elements.
    element_text_layout::install();
    // Style: the null record, the cascade's resolver, engine resources.
    install_cascade_hooks();
    // Layout: the engine, element measures, SVG images.
    install_layout_engine();
    // Painting: element, text-flow and path-image fill painters.
    install_painting();
  });
}

}  // namespace html
