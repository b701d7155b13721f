#include "html/css/cascade_hook.h"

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
  bool state_used(const element&, int32_t, bool& relayout) override {
    // FIXME: ask the document's and then the master style bag once they
    // record the states and attributes their selectors test.
    relayout = false;
    return false;
  }
};

}  // namespace

void install_cascade_hooks() {
  static cascade_resolver resolver;
  if (installed_style_resolver() != &resolver) set_style_resolver(&resolver);
}

}  // namespace html
