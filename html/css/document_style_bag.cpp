// The document's style bag and its named sets. The document side declares
// the same two functions; one definition of each is kept.

#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"

namespace html {

style_bag* document_style_bag(document* doc) {
  if (!doc) return nullptr;
  if (!doc->styles) doc->styles = tool::handle<tool::resource>(doc_style_bag::create().ptr());
  return static_cast<style_bag*>(doc->styles.ptr());
}

style_bag* find_style_set(document* doc, tool::chars name) {
  if (!doc || name.size() == 0 || name == tool::chars("none")) return nullptr;
  if (style_bag* bag = document_style_bag(doc))
    if (style_bag* set = bag->find_child_set(name)) return set;
  return master_style_bag()->find_child_set(name);
}

}  // namespace html
