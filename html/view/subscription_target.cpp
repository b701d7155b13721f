// The element a listener with a selector runs for: it needs selector
// matching, which the style layer below the view provides.

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"

namespace html {

bool event::find_subscription_target(const subscription& s, tool::handle<element>& out, element* root) const {
  if (!s.matches(*this)) return false;
  element* t = target.ptr();
  if (s.selector.is_empty()) {
    out = t;
    return true;
  }
  if (!t) return false;
  if (!root) root = t->get_document();
  if (!root) return false;
  element* found = closest_matching_inclusive(root, t, s.selector.chars());
  if (!found) return false;
  out = found;
  return true;
}

}  // namespace html
