/*
 * Decides from a block's tag and its first child whether a caret could stand at its start, and
 * names the text that is lacking. Nothing is inserted here: the result only tells the caller what
 * to add, and a separate walk up the tree tells whether an editor does that itself.
 */
#include "html/dom/caret_anchor.h"

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/names.h"

namespace html {

namespace {

// The control kinds of the rich-text and plain-text editors.
constexpr int32_t richtext_control = 20, plaintext_control = 40;

}  // namespace

bool may_lack_caret_anchor(int32_t t) {
  return tag_display_class(t) == 1 || t == TAG_PRE || t == TAG_LI || t == TAG_DIV || t == TAG_DD || t == TAG_DT ||
         t == TAG_BODY || t == TAG_TD || t == TAG_TH;
}

caret_anchor caret_anchor_for(const element* el) {
  if (!el || (el->flags & EF_MANAGED_CHILDREN)) return caret_anchor::none;
  if (!may_lack_caret_anchor(el->tag_id())) return caret_anchor::none;
  // Tested before the first child is read, since children[0] needs a non-empty list.
  if (el->children.is_empty()) return caret_anchor::empty_text;
  const node* first = el->children[0].ptr();
  if (first->is_comment() || first->is_text()) return caret_anchor::none;
  if (first->is_element() && tag_display_class(static_cast<const element*>(first)->tag_id()) == 3)
    return caret_anchor::none;
  return caret_anchor::space_before_block;
}

bool editor_keeps_caret_anchors(const element* el) {
  // Starts at the element itself and checks its whole chain of behaviors before moving to the
  // parent.
  for (const element* at = el; at; at = at->parent_element())
    for (const ctl* b = at->behaviors.ptr(); b; b = b->next.ptr()) {
      const int32_t type = b->control_type();
      if (type == richtext_control || type == plaintext_control) return true;
    }
  return false;
}

}  // namespace html
