#include "html/css/cascade_hook.h"

#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/element.h"

namespace html {

namespace {

class cascade_resolver final : public style_resolver {
 public:
  style* resolve_style(view*, element& el) override {
    // FIXME: run the element's style resolution (rule collection,
    // cascade, inheritance, sharing) once it exists; until then the
    // element keeps the style it was given.
    return el.used_style.ptr();
  }
  void drop_style(element&) override {
    // FIXME: release a style-set holder that another element owns once
    // holders record their owner.
  }
  // The document's bag first, then the master bag.
  bool state_used(const element& el, int32_t code, bool& relayout) override {
    relayout = false;
    if (document* doc = el.get_document())
      if (doc->styles && document_style_bag(doc)->state_used(code, relayout)) return true;
    return master_style_bag()->state_used(code, relayout);
  }
};

}  // namespace

void install_cascade_hooks() {
  static cascade_resolver resolver;
  if (installed_style_resolver() != &resolver) set_style_resolver(&resolver);
}

}  // namespace html
