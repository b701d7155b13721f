/*
 * Compiles selector text into a list of style_def objects and tests elements against it, either
 * walking down through a subtree or climbing through ancestors. Downward searches build a
 * selector_context and pull matches one at a time from a query_walker, which asks the context what
 * to accept and which branches to skip. Upward searches share the compile and match helpers but
 * need no walker. Text that compiles to no selectors ends a search without a match before an
 * element is tested.
 */
#include "html/css/selector_query.h"

#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

void compile(tool::wchars text, tool::array<tool::handle<style_def>>& out) {
  css_scanner scanner(text.start, text.size(), tool::string(), 1);
  (void)style_def::parse_selector_list(scanner, out);  // a failure leaves it empty
}

// The list is an alternation: the first selector that matches settles it, and an empty list
// matches nothing.
bool any_matches(const tool::array<tool::handle<style_def>>& selectors, element* el, element* scope) {
  for (const auto& s : selectors)
    if (s->match(el, scope, true)) return true;
  return false;
}

}  // namespace

bool is_visible_element(view* v, const element* el) {
  // An element that resolves to no style (no view, no sheet) is not hidden.
  const style* s = el->used_style_of(v);
  if (!s || s->is_null()) return true;
  return el->is_visible(v);
}

namespace {

// A query without a root searches the view's document.
element* query_root(view* v, element* root) {
  if (root || !v) return root;
  return v->get_document();
}

}  // namespace

query_walker::query_walker(view* v, element* root, selector_context& visitor)
    : view_(v), root_(query_root(v, root)), visitor_(&visitor) {}

selector_context::selector_context(element* r, bool visible, bool enter, tool::wchars text)
    : root(r), visible_only(visible), enter_documents(enter) {
  // With text "<<p" the root climbs two parents and "p" is compiled. Climbing past the top leaves
  // the root null, and query_walker then falls back to the view's document.
  while (text.size() > 0 && text.start[0] == '<') {
    if (root) root = root->parent_element();
    text = tool::wchars(text.start + 1, text.size() - 1);
  }
  compile(text, selectors);
}

selector_context::~selector_context() = default;

bool selector_context::accept(view* v, element* el) {
  // A hidden element is rejected here but not pruned, so the walk still goes on to its
  // descendants.
  if (visible_only && !is_visible_element(v, el)) return false;
  return any_matches(selectors, el, root.ptr());
}

// Asked before accept(), so a nested document is neither yielded nor entered.
bool selector_context::prune(view*, element* el) { return !enter_documents && el->is_document(); }

element* query_walker::descend(element* el) const {
  if (element* c = el->first_element_child()) return c;
  return after_subtree(el);
}

element* query_walker::after_subtree(element* el) const {
  // Climbs until an ancestor has a next sibling. Stopping at the root keeps the walk from leaking
  // into the root's own siblings.
  for (element* e = el; e && e != root_.ptr(); e = e->parent_element())
    if (element* s = e->next_element_sibling()) return s;
  return nullptr;
}

element* query_walker::next() {
  element* cur = nullptr;
  // The state tells "not started" from "finished": both have a null current_, and without it a
  // call after the end would restart the walk.
  if (state_ == 0) {
    state_ = 1;
    cur = root_ ? root_->first_element_child() : nullptr;
  } else {
    cur = current_ ? descend(current_.ptr()) : nullptr;  // resume after the yielded element
  }
  while (cur) {
    if (visitor_->prune(view_, cur)) {
      cur = after_subtree(cur);
      continue;
    }
    if (visitor_->accept(view_, cur)) {
      current_ = cur;
      return cur;
    }
    cur = descend(cur);
  }
  current_ = nullptr;
  return nullptr;
}

element* find_first_element(view* v, element* root, bool visible_only, bool enter_documents, tool::wchars text) {
  if (text.size() == 0) return nullptr;
  // The root is resolved first so that a leading '<' has an element to climb from. The walker then
  // gets ctx.root, the climbed one, not the argument.
  selector_context ctx(query_root(v, root), visible_only, enter_documents, text);
  if (ctx.selectors.is_empty()) return nullptr;
  query_walker w(v, ctx.root.ptr(), ctx);
  return w.next();
}

void find_all_elements(view* v, tool::array<tool::handle<element>>& out, element* root, tool::wchars text) {
  if (text.size() == 0) return;
  selector_context ctx(query_root(v, root), false, false, text);
  if (ctx.selectors.is_empty()) return;
  query_walker w(v, ctx.root.ptr(), ctx);
  while (element* e = w.next()) out.push(tool::handle<element>(e));
}

void each_matching_element(view* v, element* root, const std::function<bool(element*)>& fn, tool::wchars text) {
  if (text.size() == 0 || !fn) return;
  selector_context ctx(query_root(v, root), false, false, text);
  if (ctx.selectors.is_empty()) return;
  query_walker w(v, ctx.root.ptr(), ctx);
  while (element* e = w.next()) {
    tool::handle<element> keep(e);
    if (fn(e)) return;
  }
}

element* closest_matching(element* root, element* el, tool::wchars text, int32_t limit) {
  tool::array<tool::handle<style_def>> selectors;
  compile(text, selectors);
  if (selectors.is_empty()) return nullptr;
  int32_t tested = 0;
  for (element* e = el; e && e != root; e = e->parent_element()) {
    // With a limit of 2, `el` and its parent are tested and the third step breaks out.
    if (limit > 0 && tested++ >= limit) break;
    if (any_matches(selectors, e, root)) return e;
  }
  return nullptr;
}

element* closest(element* el, tool::wchars text, int32_t limit) {
  if (!el) return nullptr;
  document* d = el->get_document();
  if (!d) return nullptr;
  return closest_matching(d, el, text, limit);
}

element* closest_matching_inclusive(element* scope, element* el, tool::wchars text) {
  tool::array<tool::handle<style_def>> selectors;
  compile(text, selectors);
  if (selectors.is_empty()) return nullptr;
  for (element* e = el; e; e = e->parent_element()) {
    // Tested before the comparison with `scope`, so `scope` itself can be the answer, unlike the
    // root in closest_matching().
    if (any_matches(selectors, e, scope)) return e;
    if (e == scope) break;
  }
  return nullptr;
}

element* closest_through_owners(view* v, element* stop, element* el, int32_t limit, tool::wchars text) {
  tool::array<tool::handle<style_def>> selectors;
  compile(text, selectors);
  if (selectors.is_empty()) return nullptr;
  int32_t tested = 0;
  for (element* e = el; e; e = e->owner_or_parent(v)) {
    // The stop element is excluded, even when it is `el` itself.
    if (e == stop) return nullptr;
    if (limit > 0 && tested++ >= limit) break;
    if (any_matches(selectors, e, stop)) return e;
  }
  return nullptr;
}

element* find_with_closest(element* el, view* v, tool::wchars query, tool::wchars closest_text) {
  if (!el) return nullptr;
  element* base = el;
  if (closest_text.size() > 0) base = closest(el, closest_text, 0);
  if (!base) return nullptr;
  if (query.size() > 0) return find_first_element(v, base, true, false, query);
  // Without a query the ancestor is the answer, but `el` never is: two empty texts, or a closest
  // match on `el` itself, give null.
  return base != el ? base : nullptr;
}

}  // namespace html
