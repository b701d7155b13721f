// Inline formatting spans: wrapping each text block's part of a range in a
// new element, unwrapping matching inline elements, and the pending lists a
// collapsed caret keeps for the next typed text.

#include <algorithm>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/richtext.h"
#include "html/behavior/richtext/span_ops.h"
#include "html/dom/attribute_list.h"
#include "html/dom/element.h"
#include "html/dom/element_iterator.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"

namespace html::behavior {

namespace {

// Posted to the root by both pending-list functions after they change a list. A call that finds
// its request already pending returns before posting.
constexpr uint32_t evt_state_change = 149;

bool holds(tool::slice<int32_t> tags, int32_t tag) {
  for (int32_t t : tags)
    if (t == tag) return true;
  return false;
}

// Compares position by position, so order counts: {1, 2} and {2, 1} are different sets here.
bool same_set(const tool::array<int32_t>& a, tool::slice<int32_t> b) {
  if (a.length() != b.length) return false;
  for (int32_t i = 0; i < b.length; ++i)
    if (a[i] != b.start[i]) return false;
  return true;
}

// The text blocks under `ancestor` in document order, from `from` through
// `to` (both included when found).
tool::array<tool::handle<element>> text_blocks_between(element* ancestor, element* from, element* to) {
  tool::array<tool::handle<element>> out;
  // Depth-first walk with an explicit stack. Children are pushed last to first, so they are popped
  // in document order. The blocks are all collected before the caller sees one, so callers can
  // change the tree while going through the result.
  tool::array<element*> stack;
  stack.push(ancestor);
  bool started = false;
  while (!stack.is_empty()) {
    element* el = stack.pop();
    if (el == from) started = true;
    if (started && el->is_text_block()) out.push(tool::handle<element>(el));
    // Tested after the push above, so `to` itself is included. If `to` comes before `from`, the
    // walk ends here with an empty list; if `to` is not under `ancestor`, it runs to the end of
    // the subtree.
    if (el == to) break;
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(static_cast<element*>(el->children[i].ptr()));
  }
  return out;
}

}  // namespace

// The tags are alternatives, and one is enough; the attributes must all be present. With an empty
// `attrs` the tag alone decides.
bool span_matches(const element* el, tool::slice<int32_t> tags, const attribute_list& attrs) {
  if (!el || !holds(tags, el->tag_id())) return false;
  for (const auto& item : attrs.items) {
    tool::ustring value;
    if (!el->attributes.try_get(item.id, value)) return false;
    // An empty wanted value means the attribute only has to exist, whatever it holds.
    if (!item.value.is_empty() && value != item.value.chars()) return false;
  }
  return true;
}

namespace {

// The outermost matching element from the node up to (not including)
// `block`, or null.
element* matching_ancestor(const element* block, tool::slice<int32_t> tags, const attribute_list& attrs, const node* n) {
  // The loop does not stop at a match but lets each higher one overwrite `found`, which is how the
  // outermost wins. With one matching span inside another, the outer one is returned.
  element* found = nullptr;
  for (element* at = n ? n->element_or_parent() : nullptr; at && at != block; at = at->parent_element())
    if (span_matches(at, tags, attrs)) found = at;
  return found;
}

// The first matching element whose start (or end) lies on the way from `s`
// to `e`, or null.
element* first_matching_edge(const bookmark& s, const bookmark& e, bool at_start, tool::slice<int32_t> tags,
                             const attribute_list& attrs) {
  bookmark_iterator walk(s, e);
  bookmark at;
  char16_t passed = 0;
  while (walk.next(at, passed)) {
    if (!at.target || !at.target->is_element()) continue;
    auto* el = static_cast<element*>(at.target.ptr());
    if ((at_start ? at.at_element_start() : at.at_element_end()) && span_matches(el, tags, attrs)) return el;
  }
  return nullptr;
}

}  // namespace

// Like matching_ancestor, this does not count `block` itself, even if it matches, and gives false
// for a null node.
bool in_matching_span(const element* block, tool::slice<int32_t> tags, const attribute_list& attrs, const node* n) {
  return matching_ancestor(block, tags, attrs, n) != nullptr;
}

// `s` and `e` are both input and output: they limit which children of `el` are searched, and they
// are moved to positions that still fit the tree after elements have been taken out.
void unwrap_matching(view* v, editing_ctx* ctx, action& t, element* el, bookmark& s, bookmark& e,
                     tool::slice<int32_t> tags, const attribute_list& attrs) {
  if (span_matches(el, tags, attrs)) {
    bookmark first, last;
    unwrap_element(t, el, v, first, last);
    if (first.valid()) s = first;
    if (last.valid()) e = last;
    return;
  }
  (void)s.normalize();
  (void)e.normalize();
  // A bookmark limits the search only if it sits on `el` itself; one that points elsewhere leaves
  // that side open, at 0 or at the child count. A negative position is raised to 0.
  const int32_t from = s.target.ptr() == el && s.valid() ? std::max(s.linear_pos(), 0) : 0;
  const int32_t to = e.target.ptr() == el && e.valid() ? e.linear_pos() : el->children.length();
  // Goes backwards because unwrapping a child changes the child list from its index onwards. With
  // from = 1 and to = 4 the order is 3, 2, 1: if child 3 is replaced by its own two children,
  // indexes 2 and 1 still mean the same nodes.
  for (int32_t i = std::min(to, el->children.length()) - 1; i >= from; --i) {
    if (i >= el->children.length() || !el->children[i]->is_element()) continue;
    tool::handle<element> child(static_cast<element*>(el->children[i].ptr()));
    bookmark cs = child->start_position(), ce = child->end_position();
    unwrap_matching(v, ctx, t, child.ptr(), cs, ce, tags, attrs);
    s = cs;
    e = ce;
  }
}

// Works within one text block. The range is first fitted to the matching spans on copies, then
// split out of the tree, and only then searched for elements to unwrap. It returns false when
// there is nothing to unwrap.
bool unwrap_range(view* v, editing_ctx* ctx, action& t, element* block, bookmark& start, bookmark& end,
                  tool::slice<int32_t> tags, const attribute_list& attrs, after_wrap then) {
  bookmark s = start, e = end;
  // A span the range starts or ends in goes whole, not only its selected
  // part: the range widens to its edges.
  element* around_start = matching_ancestor(block, tags, attrs, s.target.ptr());
  element* around_end = matching_ancestor(block, tags, attrs, e.target.ptr());
  const bool start_inside = around_start != nullptr;
  const bool end_inside = around_end != nullptr;
  if (around_start) s = around_start->first_caret_position();
  if (around_end) e = around_end->last_caret_position();
  bool found = false;
  // An end that lies outside a matching span is pulled in to a span's edge, so plain text around
  // it is not split off. For "ab", a matching span "cd", then "ef", with the whole text selected,
  // `s` moves to the start of "cd" and the search below moves `e` to its end.
  if (!start_inside) {
    if (element* el = first_matching_edge(s, e, true, tags, attrs)) {
      s = el->first_caret_position();
      found = true;
    }
  }
  if (!end_inside) {
    if (element* el = first_matching_edge(s, e, false, tags, attrs)) {
      e = el->last_caret_position();
      found = true;
    }
  }
  // Decided before split_range_ends, so a block without a matching span is left untouched.
  if (!start_inside && !end_inside && !found) return false;
  if (!s.is_before(e)) return false;
  tool::handle<element> base = split_range_ends(v, ctx, t, s, e, true);
  // The unwrapping below needs both ends on the element the split returned, `s` at its before side
  // and `e` at its after side. With other positions the child range would not cover the split-out
  // part.
  if (!base || !s.target || !s.target->is_element() || s.target.ptr() != e.target.ptr() || s.target.ptr() != base.ptr() ||
      s.after || !e.after)
    return false;
  if (v && ctx->root_of()) v->refresh_element(ctx->root_of());
  base->invalidate_layout(v, false);
  s.target->normalize_position(s);
  e.target->normalize_position(e);
  unwrap_matching(v, ctx, t, base.ptr(), s, e, tags, attrs);
  // The caller's bookmark is replaced only for an end that lay inside a matching span; the other
  // one is left as it was passed in.
  if (start_inside) start = s;
  if (end_inside) end = e;
  // A caller that handles several blocks passes after_wrap::defer_update and updates the view once
  // itself.
  if (v && then == after_wrap::update_view) v->update(false);
  return true;
}

// ---- the editor's span operations --------------------------------------------------

bool richtext_ctl::add_pending_span(view* v, int32_t tag) {
  if (holds(pending_apply.as_slice(), tag)) return false;
  bool cancelled = false;
  // A pending removal that covers this tag is dropped as a whole set, and the tag is then not
  // queued, since the two requests cancel out. With pending_remove {{1, 2}}, adding 2 leaves both
  // lists empty.
  for (int32_t i = pending_remove.length() - 1; i >= 0; --i)
    if (holds(pending_remove[i].as_slice(), tag)) {
      (void)pending_remove.remove(i);
      cancelled = true;
      break;
    }
  if (!cancelled) pending_apply.push(tag);
  post_event(v, root, root, evt_state_change, 0, true);
  return true;
}

bool richtext_ctl::add_pending_removal(view* v, tool::slice<int32_t> tags) {
  for (const auto& set : pending_remove)
    if (same_set(set, tags)) return false;
  // The mirror of add_pending_span: a tag that is still waiting to be applied is taken out, and no
  // removal is queued. With pending_apply {5}, removing {5, 6} leaves both lists empty.
  bool cancelled = false;
  for (int32_t tag : tags) {
    for (int32_t i = 0; i < pending_apply.length(); ++i)
      if (pending_apply[i] == tag) {
        (void)pending_apply.remove(i);
        cancelled = true;
        break;
      }
    if (cancelled) break;
  }
  if (!cancelled) pending_remove.push(tool::array<int32_t>(tags));
  post_event(v, root, root, evt_state_change, 0, true);
  return true;
}

// Both ends must be valid and lie in text blocks, which the checks enforce. On return `start` and
// `end` enclose the wrapped text.
bool richtext_ctl::apply_span_range(view* v, action& t, bookmark& start, bookmark& end, int32_t tag,
                                    const attribute_list& attrs) {
  element* tb_start = start.target ? start.target->text_block_container() : nullptr;
  element* tb_end = end.target ? end.target->text_block_container() : nullptr;
  tool::check(tb_start && tb_end, "tb_start && tb_end");
  tool::check(start.valid() && end.valid(), "start.valid() && end.valid()");
  if (tb_start == tb_end) return wrap_range_with_tag(v, this, t, start, end, tag, attrs);
  element* c = common_ancestor(start.target.ptr(), end.target.ptr());
  tool::check(c != nullptr, "tb_start && tb_end");
  struct part {
    bookmark first, last;
  };
  // The ends of each part are taken before the first wrap changes the tree. For a range over three
  // blocks the parts are `start` to the end of the first block, the whole second block, and the
  // beginning of the third block up to `end`.
  tool::array<part> parts;
  for (const auto& block : text_blocks_between(c, tb_start, tb_end)) {
    part p{block->first_caret_position(v), block->last_caret_position(v)};
    if (block.ptr() == tb_start) p.first = start;
    if (block.ptr() == tb_end) p.last = end;
    parts.push(p);
  }
  // Cleared so that the first part actually wrapped sets it in the loop; blocks skipped as empty
  // do not count.
  start = bookmark();
  for (part& p : parts) {
    tool::check(p.first.valid() && p.last.valid(), "first.valid() && end.valid()");
    // Skips parts with nothing between their ends, such as when the range stops at the very start
    // of its last block, so no empty element is made there.
    if (!p.first.is_before(p.last)) continue;
    (void)wrap_range_with_tag(v, this, t, p.first, p.last, tag, attrs, after_wrap::defer_update);
    // Read after the wrap, so that the range follows any change made to the part's bookmarks.
    if (!start.valid()) start = p.first;
    end = p.last;
  }
  if (v) v->update(false);
  return true;
}

bool richtext_ctl::remove_spans_range(view* v, action& t, bookmark& start, bookmark& end, tool::slice<int32_t> tags,
                                      const attribute_list& attrs) {
  element* tb_start = start.target ? start.target->text_block_container() : nullptr;
  element* tb_end = end.target ? end.target->text_block_container() : nullptr;
  // Unlike apply_span_range, ends outside a text block are not treated as an error here; there is
  // just nothing to remove.
  if (!tb_start || !tb_end) return false;
  if (tb_start == tb_end) return unwrap_range(v, this, t, tb_start, start, end, tags, attrs);
  element* c = common_ancestor(start.target.ptr(), end.target.ptr());
  if (!c) return false;
  bool any = false;
  for (const auto& block : text_blocks_between(c, tb_start, tb_end)) {
    const bool with_start = start.target->is_descendant_of(block.ptr(), false);
    const bool with_end = end.target->is_descendant_of(block.ptr(), false);
    // Only the blocks holding the range's ends are limited by them; a block in between is handled
    // from its first to its last caret position.
    bookmark s = with_start ? start : block->first_caret_position(v);
    bookmark e = with_end ? end : block->last_caret_position(v);
    // The call stands to the left of `|| any` on purpose: the other way round, short-circuiting
    // would skip the remaining blocks after the first success.
    any = unwrap_range(v, this, t, block.ptr(), s, e, tags, attrs, after_wrap::defer_update) || any;
    if (with_start) start = s;
    if (with_end) {
      end = e;
      break;
    }
  }
  if (v) v->update(false);
  return any;
}

namespace {

// Runs `one` over the selection's ranges (each selected cell of a cell
// block, else the ordered selection); the selection then spans them.
template <class range_fn>
bool over_selection(richtext_ctl& ed, view* v, range_fn one) {
  bookmark start = ed.anchor, end = ed.caret;
  // The caret can lie before the anchor when the selection was made backwards, and the range
  // functions expect start before end.
  order_positions(start, end);
  if (ed.has_cell_selection() && !ed.selected_elements.is_empty()) {
    start = bookmark();
    // A copy, so the loop does not depend on selected_elements staying unchanged while `one` edits
    // the document.
    const tool::array<tool::handle<element>> cells(ed.selected_elements);
    for (const auto& cell : cells) {
      bookmark s = cell->first_caret_position(v), e = cell->last_caret_position(v);
      (void)one(s, e);
      // `one` takes its bookmarks by reference and may move them, so they are read after the call.
      // The final selection runs from the first cell's start to the last cell's end.
      end = e;
      if (!start.valid()) start = s;
    }
  } else {
    (void)one(start, end);
  }
  (void)ed.select_range(v, start, end);
  // The results of `one` are dropped, so this is true even if no range was changed.
  return true;
}

}  // namespace

bool richtext_ctl::perform_apply_span(view* v, action& t, int32_t tag, const attribute_list& attrs) {
  (void)remove_composition(v);
  // A collapsed caret has no text to wrap, so the tag only goes to the pending lists and the
  // action `t` is not used.
  if (anchor.valid() && caret.equals_exact(anchor)) return add_pending_span(v, tag);
  return over_selection(*this, v, [&](bookmark& s, bookmark& e) { return apply_span_range(v, t, s, e, tag, attrs); });
}

bool richtext_ctl::perform_remove_spans(view* v, action& t, tool::slice<int32_t> tags, const attribute_list& attrs) {
  (void)remove_composition(v);
  if (anchor.valid() && caret.equals_exact(anchor)) return add_pending_removal(v, tags);
  return over_selection(*this, v, [&](bookmark& s, bookmark& e) { return remove_spans_range(v, t, s, e, tags, attrs); });
}

bool richtext_ctl::apply_span(view* v, int32_t tag, const attribute_list& attrs) {
  settle(v);
  // The number is the length of the literal in characters and has to be changed along with the
  // text.
  return run_action(v, tool::wchars(u"apply span", 10), [&](action& t) { return perform_apply_span(v, t, tag, attrs); });
}

bool richtext_ctl::remove_spans(view* v, tool::slice<int32_t> tags, const attribute_list& attrs) {
  settle(v);
  return run_action(v, tool::wchars(u"remove spans", 12),
                    [&](action& t) { return perform_remove_spans(v, t, tags, attrs); });
}

// One touched position is enough: a selection that only partly lies in a matching span still finds
// it. Going up from a position, the nearest match wins, unlike in matching_ancestor, which takes
// the outermost.
element* richtext_ctl::find_span(view* v, tool::slice<int32_t> tags, const attribute_list& attrs) {
  element* found = nullptr;
  // From `first` up to (not including) its text block.
  auto examine_from = [&](element* first, element* block) {
    for (element* at = first; at && at != block && at != root_of(); at = at->parent_element())
      if (span_matches(at, tags, attrs)) {
        found = at;
        return true;
      }
    return false;
  };
  auto examine = [&](node* n) { return n && examine_from(n->element_or_parent(), n->text_block_container()); };
  if (has_cell_selection()) {
    (void)each_selected(v, [&](element* el) { return examine_from(el, el->text_block_container()); });
    return found;
  }
  // Without a valid anchor the caret stands for both ends; without a valid caret as well there is
  // no place to look.
  bookmark start = anchor.valid() ? anchor : caret, end = caret;
  if (!start.valid()) return nullptr;
  order_positions(start, end);
  bookmark_iterator walk(start, end);
  bookmark at;
  char16_t passed = 0;
  while (walk.next(at, passed))
    if (examine(at.target.ptr())) break;
  return found;
}

// Returns 1 for on and 0 for off. The pending lists override what the tree says: outside a span a
// pending tag gives 1, and inside one a pending removal of any of the tags gives 0.
int32_t richtext_ctl::span_state(view* v, tool::slice<int32_t> tags, const attribute_list& attrs) {
  if (!find_span(v, tags, attrs)) {
    for (int32_t tag : tags)
      if (holds(pending_apply.as_slice(), tag)) return 1;
    return 0;
  }
  for (const auto& set : pending_remove)
    for (int32_t tag : tags)
      if (holds(set.as_slice(), tag)) return 0;
  return 1;
}

bool richtext_ctl::toggle_span(view* v, tool::slice<int32_t> tags) {
  const attribute_list none;
  // All the tags are recognised when looking for a span, but only the first is used to create one:
  // with {1, 2}, an existing 2 is removed, while toggling on makes a 1.
  const int32_t first = tags.length ? tags.start[0] : -1;
  // At a collapsed caret earlier toggles have not reached the tree yet, so the pending lists are
  // asked first. In plain text, toggling {1} queues 1 in pending_apply; toggling again finds it
  // there and goes through remove_spans, which takes it out. Asking find_span alone would miss the
  // 1 and try to apply it again.
  if (anchor.valid() && caret.equals_exact(anchor)) {
    for (int32_t tag : tags)
      if (holds(pending_apply.as_slice(), tag)) return remove_spans(v, tags, none);
    for (const auto& set : pending_remove)
      for (int32_t tag : tags)
        if (holds(set.as_slice(), tag)) return apply_span(v, first, none);
  }
  if (find_span(v, tags, none)) return remove_spans(v, tags, none);
  return apply_span(v, first, none);
}

}  // namespace html::behavior
