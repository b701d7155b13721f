// Matching selectors against elements, right to left, and their
// specificity.

#include "html/css/style_def.h"
#include "html/dom/element.h"
#include "html/dom/names.h"

namespace html {

namespace {

// Decides whether an element fits a selector chain. match() tests the rightmost compound on the
// element, then follows the left links and walks to parents or previous siblings as each link's
// combinator asks. Each compound goes through compound_matches(), which checks the tag, id,
// conditions, the rarer tests of rare_matches(), the state bits and the :not() list in turn.
// Matching also writes to the elements it visits: it records which states, siblings and content
// were tested, and a failed match can leave such marks too.
char16_t fold(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c; }

bool equal_ignore_case(tool::wchars a, tool::wchars b) {
  if (a.size() != b.size()) return false;
  for (int32_t i = 0; i < a.size(); ++i)
    if (fold(a.start[i]) != fold(b.start[i])) return false;
  return true;
}

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Compares whole words between white space: in "big red" the word "red" is found and "re" is not.
// An empty word is never found, since each piece compared has at least one character.
bool has_word(tool::wchars text, tool::wchars word, bool ignore_case) {
  int32_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && is_space(text.start[i])) ++i;
    int32_t start = i;
    while (i < n && !is_space(text.start[i])) ++i;
    if (i > start) {
      tool::wchars w(text.start + start, i - start);
      if (ignore_case ? equal_ignore_case(w, word) : w.equals(word)) return true;
    }
  }
  return false;
}

bool condition_holds(const element* e, const attribute_condition& c) {
  tool::ustring value;
  bool present = e->attributes.try_get(c.attribute, value);
  tool::wchars v = value.chars(), want = c.value.chars();
  switch (c.op) {
    case OP_PRESENT:
      return present;
    case OP_EQUALS:
      return present && v.equals(want);
    case OP_EQUALS_IGNORE_CASE:
      return present && equal_ignore_case(v, want);
    case OP_WORD:
      if (!present) return false;
      // For the class attribute the names come from class_names(), so the text is not split again
      // here.
      if (c.attribute == ATTR_CLASS) {
        for (tool::wchars name : e->attributes.class_names())
          if (name.equals(want)) return true;
        return false;
      }
      return has_word(v, want, false);
    case OP_WORD_IGNORE_CASE:
      return present && has_word(v, want, true);
    case OP_DASH: {
      if (!present) return false;
      int32_t dash = 0;
      while (dash < v.size() && v.start[dash] != '-') ++dash;
      return tool::wchars(v.start, dash).equals(want);
    }
    case OP_PREFIX:
      return v.size() >= want.size() && tool::wchars(v.start, want.size()).equals(want);
    case OP_SUFFIX:
      return v.size() >= want.size() && tool::wchars(v.start + v.size() - want.size(), want.size()).equals(want);
    case OP_SUBSTRING: {
      if (want.size() == 0) return true;
      for (int32_t i = 0; i + want.size() <= v.size(); ++i)
        if (tool::wchars(v.start + i, want.size()).equals(want)) return true;
      return false;
    }
    default:
      return false;
  }
}

// Cuts at the first dash only: "a-b-c" returns "a" and leaves "b-c" in rest. Without a dash the
// whole text is returned and rest becomes empty. A null rest is allowed.
tool::wchars before_dash(tool::wchars s, tool::wchars* rest) {
  int32_t i = 0;
  while (i < s.size() && s.start[i] != '-') ++i;
  if (rest) *rest = i < s.size() ? tool::wchars(s.start + i + 1, s.size() - i - 1) : tool::wchars();
  return tool::wchars(s.start, i);
}

bool has_dash(tool::wchars s) {
  for (char16_t c : s)
    if (c == '-') return true;
  return false;
}

// The element's language is stored lower-cased, so the parts compare
// without case: :lang(en-US) matches en-US.
bool lang_matches(tool::wchars wanted, tool::wchars lang) {
  tool::wchars wanted_rest, lang_rest;
  tool::wchars wanted_primary = before_dash(wanted, &wanted_rest);
  tool::wchars lang_primary = before_dash(lang, &lang_rest);
  // A wanted value without a dash tests the primary part alone, so "en" accepts "en-us". With a
  // dash both parts must agree, so "en-us" does not accept "en".
  if (!has_dash(wanted)) return equal_ignore_case(lang_primary, wanted);
  return equal_ignore_case(wanted_primary, lang_primary) && equal_ignore_case(wanted_rest, lang_rest);
}

// A theme "dark-blue" answers to "dark-blue", "dark" and "blue". Unlike languages, themes are
// compared without folding case.
bool theme_matches(tool::wchars wanted, tool::wchars theme) {
  if (theme.equals(wanted)) return true;
  if (!has_dash(theme)) return false;
  tool::wchars rest;
  tool::wchars first = before_dash(theme, &rest);
  return first.equals(wanted) || rest.equals(wanted);
}

bool same_tag_sibling(element* e, bool previous) {
  int32_t tag = e->tag_id();
  for (element* s = previous ? e->prev_element_sibling() : e->next_element_sibling(); s;
       s = previous ? s->prev_element_sibling() : s->next_element_sibling())
    if (s->tag_id() == tag) return true;
  return false;
}

// The count is capped at stop_after, so the result is good for comparing with that limit but is
// not the full number of children.
int32_t children_of_type(element* e, int32_t tag, int32_t stop_after) {
  int32_t n = 0;
  for (const auto& c : e->children)
    if (c->is_element() && static_cast<element*>(c.ptr())->tag_id() == tag && ++n >= stop_after) break;
  return n;
}

bool is_scope_root(const element* e, const element* scope) {
  if (scope) return e == scope;
  return e->is_document() || !e->parent_element();
}

}  // namespace

// Asks for a whole k >= 0 with a*k + b == position, positions starting at 1. For 2n+1, position 5
// gives diff 4 and k 2, a match; position 4 leaves a remainder. For -n+3, position 2 gives diff -1
// and k 1, while position 4 gives k -1 and fails. a == 0 is split off because it would divide by
// zero.
bool nth_test::matches(int32_t position) const {
  if (a == 0) return position == b;
  int32_t diff = position - b;
  return diff % a == 0 && diff / a >= 0;
}

bool style_def::rare_matches(element* e) const {
  const compound_rare& r = *rare_;
  if (r.needs_bound_attributes && e->attributes.at_count() == 0) return false;
  element* parent = e->parent_element();
  // Whatever the outcome, a change of the siblings may change it.
  if (r.nth.present || r.nth_last.present || r.first_of_type || r.last_of_type || r.only_of_type || r.only_child)
    e->mark_structure_dependent();
  if (r.one_child_of_type || r.child_of_type) e->restyle_flags |= RF_CONTENT_TESTED;
  if (parent && (r.nth.present || r.nth_last.present)) {
    if (r.nth.present && !r.nth.matches(e->element_index() + 1)) return false;
    // Counts from the end, starting at 1: the last of three children has index 2, and 3 - 2 gives
    // 1.
    if (r.nth_last.present && !r.nth_last.matches(parent->element_child_count() - e->element_index())) return false;
  }
  if (r.first_of_type || r.last_of_type || r.only_of_type || r.only_child) {
    if (!parent) return false;
    if ((r.first_of_type || r.only_of_type) && same_tag_sibling(e, true)) return false;
    if ((r.last_of_type || r.only_of_type) && same_tag_sibling(e, false)) return false;
    if (r.only_child && parent->element_child_count() != 1) return false;
  }
  // Two is enough to disprove "exactly one", so the count need not go further; the test below
  // needs just the first hit.
  if (r.one_child_of_type && children_of_type(e, r.one_child_of_type, 2) != 1) return false;
  if (r.child_of_type && children_of_type(e, r.child_of_type, 1) < 1) return false;
  if (r.lang.length() && !lang_matches(r.lang.chars(), e->get_lang(e->get_view()).chars())) return false;
  if (r.theme.length() && !theme_matches(r.theme.chars(), e->get_theme(e->get_view()).chars())) return false;
  return true;
}

bool style_def::compound_matches(element* e, element* scope) const {
  uint32_t pseudo = element::pseudo_element_flag(e->tag_id());
  // When the element is itself the box of the wanted pseudo-element, the rest of the compound
  // describes the element it belongs to, so testing moves to the layout parent. A box of another
  // pseudo-element fails at once.
  if (pseudo_element != no_pseudo_element) {
    if (pseudo == uint32_t(pseudo_element)) {
      e = e->layout_parent();
      if (!e) return false;
      pseudo = 0;
    } else if (pseudo) {
      return false;
    }
  }
  // -1 is a written "*", which refuses pseudo-element boxes; 0 means that no tag was written, so
  // the tag is not tested.
  if (tag_id == -1) {
    if (pseudo) return false;
  } else if (tag_id != 0) {
    if (e->tag == -1 || e->tag == -2 || e->tag_id() != tag_id) return false;
  }
  if (id.length() && !e->attributes.get(ATTR_ID).chars().equals(id.chars())) return false;
  for (const attribute_condition& c : conditions)
    if (!condition_holds(e, c)) return false;
  const style_def* not_list = nullptr;
  if (rare_ && !rare_matches(e)) return false;
  if (rare_) not_list = rare_->not_list.ptr();
  bool tests_state = state_mask[0] || state_mask[1] || (not_list && (not_list->state_mask[0] || not_list->state_mask[1]));
  // Recorded before the comparison below, because an element that fails on its state now may match
  // once that state changes.
  if (state_mask[0] || state_mask[1]) {
    // State changes of the element restyle it only when some rule tested
    // the changed bits.
    e->state_used_by_styles.low |= state_mask[0];
    e->state_used_by_styles.high |= state_mask[1];
  }
  if (tests_state) {
    ui_state s = e->effective_state();
    uint32_t w0 = s.low, w1 = s.high;
    // Being the root depends on the scope of the query, so the bit is worked out for each call and
    // joined to the element's own state.
    if (is_scope_root(e, scope)) w1 |= STATE2_ROOT;
    if ((w0 & state_mask[0]) != state_mask[0] || (w1 & state_mask[1]) != state_mask[1]) return false;
  }
  // Here left links the separate :not() compounds, not ancestors. One that matches is enough to
  // reject the element.
  for (const style_def* n = not_list; n; n = n->left.ptr())
    if (n->compound_matches(e, scope)) return false;
  return true;
}

bool style_def::match(element* e, element* scope, bool pseudo_element_query) const {
  if (!e || !compound_matches(e, scope)) return false;
  // Combinators relate to the element that owns the pseudo-element, so the walk starts there. The
  // layout parent is not null here: compound_matches() has already failed in that case.
  if (!pseudo_element_query && pseudo_element != no_pseudo_element &&
      element::pseudo_element_flag(e->tag_id()) == uint32_t(pseudo_element))
    e = e->layout_parent();
  // The walk may reach the scope element itself but nothing above it. Without a scope, stop is
  // null and the walk can run to the top.
  element* stop = scope ? scope->parent_element() : nullptr;
  element* q = e;
  element* b = e ? e->parent_element() : nullptr;
  for (const style_def* r = left.ptr(); r; r = r->left.ptr()) {
    // The combinator is stored on the left compound and tells how it relates to the one on its
    // right. In "a > b" the a has child_depth 1 and is tested on the parent; with depth 2 the loop
    // first climbs one more level.
    if (r->child_depth > 0) {
      for (int32_t i = 1; i < r->child_depth; ++i) {
        if (!b || b == stop) return false;
        b = b->parent_element();
      }
      if (!b || b == stop || !r->compound_matches(b, scope)) return false;
      q = b;
    } else if (r->sibling_combinator == 1) {
      q->mark_structure_dependent();
      element* s = q->prev_element_sibling();
      if (s) s->restyle_flags |= RF_NEXT_SIBLING_DEPENDENT;
      if (!s || !r->compound_matches(s, scope)) return false;
      q = s;
    } else if (r->sibling_combinator == 2) {
      // Every sibling tried may turn the match when it changes, not only
      // the adjacent one.
      q->mark_structure_dependent();
      element* s = q->prev_element_sibling();
      for (; s; s = s->prev_element_sibling()) {
        s->restyle_flags |= RF_NEXT_SIBLING_DEPENDENT;
        if (r->compound_matches(s, scope)) break;
      }
      if (!s) return false;
      q = s;
    } else {
      element* a = b;
      while (a && a != stop && !r->compound_matches(a, scope)) a = a->parent_element();
      if (!a || a == stop) return false;
      q = a;
    }
    // The next link starts from the element just matched, so the parent has to be taken anew after
    // each step.
    b = q->parent_element();
  }
  return true;
}

// Adds up this compound and those reached through left, so it gives the whole selector's value
// only when called on the rightmost compound.
specificity style_def::count_specificity() const {
  specificity s;
  for (const style_def* c = this; c; c = c->left.ptr()) c->add_compound_specificity(s);
  return s;
}


}  // namespace html
