#include "html/dom/style.h"

namespace html {

style* style::null_style() {
  // Held for the life of the process: elements point at it by identity.
  static style* instance = [] {
    style* s = new style();
    s->add_ref();
    return s;
  }();
  return instance;
}

}  // namespace html
