#include "html/view/application.h"

#include "gool/graphics.h"
#include "gool/path.h"
#include "gool/text_layout.h"
#include "html/dom/names.h"

namespace html {

application::application() { register_names(true); }

void application::finalize() {
  // FIXME: the master style document and the name registries stay for
  // the process: documents of other threads may still use them.
  gool::application::finalize();
}

}  // namespace html
