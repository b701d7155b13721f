/*
 * Links the scopes open on a thread through `outer_` and matches moved nodes against the innermost
 * one's list, front to back.
 */
#include "html/dom/fresh_subtrees.h"

#include "html/dom/node.h"

namespace html {

namespace {

thread_local fresh_subtrees_scope* active_scope = nullptr;

}  // namespace

fresh_subtrees_scope::fresh_subtrees_scope(const tool::handle<node>* tops, int32_t count)
    : tops_(tops), count_(count), outer_(active_scope) {
  active_scope = this;
}

// Scopes must end in reverse order of opening, or `active_scope` is left dangling.
fresh_subtrees_scope::~fresh_subtrees_scope() { active_scope = outer_; }

bool fresh_subtrees_scope::take(const node* n) {
  fresh_subtrees_scope* s = active_scope;
  if (!s) return false;
  // Texts and comments move without asking: pass over them.
  while (s->next_ < s->count_ && (!s->tops_[s->next_] || !s->tops_[s->next_]->is_element())) ++s->next_;
  // A mismatch keeps the cursor on the awaited element, so an unlisted node in between costs
  // nothing.
  if (s->next_ >= s->count_ || s->tops_[s->next_].ptr() != n) return false;
  ++s->next_;
  return true;
}

}  // namespace html
