#include "html/css/cascade_hook.h"

#include "html/css/element_style.h"
#include "html/css/master_style.h"
#include "html/css/selector_query.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/dom/document.h"
#include "html/dom/element.h"

namespace html {

namespace {

class cascade_resolver final : public style_resolver {
 public:
  style* resolve_style(view* v, element& el) override {
    html::resolve_style(el, v, el.get_document(), true, false);
    return el.used_style.ptr();
  }
  // The tree drops the element's records and its borrowed style-set holder
  // itself; the cascade keeps nothing else per element.
  void drop_style(element&) override {}
  // The document's bag first, then the master bag.
  bool state_used(const element& el, int32_t code, bool& relayout) override {
    relayout = false;
    if (document* doc = el.get_document())
      if (doc->styles && document_style_bag(doc)->state_used(code, relayout)) return true;
    return master_style_bag()->state_used(code, relayout);
  }
  tool::handle<style> private_copy(const style& source) override { return make_private_copy(source); }
  element* find_element(view* v, element& el, tool::wchars query, tool::wchars closest_text) override {
    return find_with_closest(&el, v, query, closest_text);
  }
};

}  // namespace

void install_cascade_hooks() {
  install_null_style();
  install_engine_resource_hooks();
  static cascade_resolver resolver;
  if (installed_style_resolver() != &resolver) set_style_resolver(&resolver);
}

}  // namespace html
