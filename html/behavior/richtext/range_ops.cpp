/*
 * Turns a pair of bookmarks into edits of the editor's tree: wrapping the range in an element, or
 * deleting it and joining what is left on both sides. The ends are put in document order and split
 * upward until the range is a run of whole children, which the node-level calls can then handle by
 * index. Deletion picks its route by where the ends lie, merges the two sides at the gap, and
 * finally turns the position into one where a caret can stand. Tree edits are given the caller's
 * action, and bookmarks passed by reference are rewritten, so a caller must go on with the new
 * values.
 */
#include "html/behavior/richtext/range_ops.h"

#include <vector>

#include "html/behavior/edit/htmlarea.h"
#include "html/behavior/richtext/actions.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// One caret stop backward and forward.
constexpr int32_t step_left = element::step_char_backward, step_right = element::step_char_forward;

bool is_usable(const bookmark& bm) { return bm.valid(); }

// A position in text answers with the text's parent, an element position with the element itself,
// and an unset bookmark with null.
element* element_of(const bookmark& bm) {
  node* n = bm.target.ptr();
  if (!n) return nullptr;
  return n->is_element() ? static_cast<element*>(n) : n->parent_element();
}

// A null on either side answers false, so the pointer of an empty handle can be passed without a
// test.
bool inside(const node* n, const node* ancestor) { return n && ancestor && n->is_descendant_of(ancestor, true); }

// The editor's content is empty: no child, or one blank text or one element
// that reports itself empty.
bool content_is_empty(element* root) {
  if (root->children.is_empty()) return true;
  // Two or more children count as content even when each of them is blank.
  if (root->children.length() > 1) return false;
  node* only = root->children[0].ptr();
  if (only->is_text()) return only->is_blank();
  if (only->is_element()) return static_cast<element*>(only)->is_empty();
  return false;
}

}  // namespace

// ---- counting and advancing --------------------------------------------------------

bool advance_by(bookmark& pos, int32_t count) {
  if (!is_usable(pos)) return false;
  // A negative count skips this loop and runs the next one: -3 gives three backward steps. Steps
  // made before a failing one stay in pos, so on false the caller's bookmark may already have
  // moved.
  for (int32_t i = 0; i < count; ++i)
    if (!pos.target->next_position(pos, nullptr)) return false;
  for (int32_t i = 0; i < -count; ++i)
    if (!pos.target->prev_position(pos, nullptr)) return false;
  return is_usable(pos);
}

// Walks copies of the bookmarks with the same next_position steps that advance_by makes, so the
// caller's own stay put. The result is negative when start lies after end.
int32_t count_steps(bookmark start, bookmark end) {
  int32_t sign = 1;
  if (start.is_after(end)) {
    std::swap(start, end);
    sign = -1;
  }
  int32_t steps = 0;
  // The walk needs an exact match to stop. If the positions run out first, the steps counted so
  // far are returned.
  while (!start.equals_exact(end) && is_usable(start)) {
    if (!start.target->next_position(start, nullptr)) break;
    steps += sign;
  }
  return steps;
}

// Tests el alone: the answer is el or null, never an ancestor, and root itself is refused.
element* closest_matching_in(element* root, element* el, tool::chars selector) {
  if (!el || el == root) return nullptr;
  // The converted selector is kept in a local so that its characters outlive the call that reads
  // them.
  const tool::ustring wide = tool::from_utf8(selector);
  return closest_matching(el, el, wide.chars(), 1) == el ? el : nullptr;
}

void order_positions(bookmark& start, bookmark& end) {
  if (start.is_after(end)) std::swap(start, end);
}

// Lists each node's chain up to the top, then compares the chains from the top down; the last
// equal entry is the deepest shared node. For two texts in one paragraph that is the paragraph.
// The same text given twice yields its parent, and nodes of separate trees yield null.
element* common_ancestor(node* a, node* b) {
  if (!a || !b) return nullptr;
  std::vector<node*> chain_a, chain_b;
  for (node* n = a; n; n = n->parent_element()) chain_a.push_back(n);
  for (node* n = b; n; n = n->parent_element()) chain_b.push_back(n);
  node* found = nullptr;
  auto ia = chain_a.rbegin();
  auto ib = chain_b.rbegin();
  for (; ia != chain_a.rend() && ib != chain_b.rend() && *ia == *ib; ++ia, ++ib) found = *ia;
  if (found && !found->is_element()) found = found->parent_element();
  return static_cast<element*>(found);
}

// ---- splitting and wrapping --------------------------------------------------------

tool::handle<element> split_range_ends(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end,
                                       bool widen) {
  (void)start.normalize();
  (void)end.normalize();
  // The two splits below rely on start coming first, so the order is settled before the containers
  // are compared.
  order_positions(start, end);
  element* root_s = ctx->container_of(v, start);
  element* root_e = ctx->container_of(v, end);
  tool::check(root_s == root_e && root_e, "(root_s == root_e) && root_e");
  tool::handle<element> base = common_ancestor(element_of(start), element_of(end));
  // With both ends directly in one element, the base would be that element. Widening moves it up
  // one level so that the element itself is split too, but never above the container.
  if (widen && base && element_of(start) == element_of(end) && base.ptr() == element_of(start) &&
      base.ptr() != root_s && base->parent_element())
    base = base->parent_element();
  tool::check(inside(base.ptr(), root_s), "base->belongs_to(root_s, true)");
  // The end is split before the start. The start's split is handed end as well, since cutting
  // earlier in the tree can shift the place that end refers to.
  bool split = false;
  bookmark none;
  (void)split_up_to(t, end, base.ptr(), true, split, none, false, v, ctx);
  (void)split_up_to(t, start, base.ptr(), false, split, end, false, v, ctx);
  return base;
}

namespace {

template <class wrap_fn>
bool wrap_split_range(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end, after_wrap then,
                      wrap_fn wrap) {
  tool::handle<element> base = split_range_ends(v, ctx, t, start, end, false);
  // The wrap goes ahead only if both ends now sit on base itself, start before a child and end
  // after one. On false the splits have already been made and both bookmarks changed.
  if (!start.target || !start.target->is_element() || start.target.ptr() != end.target.ptr() ||
      start.target.ptr() != base.ptr() || start.after || !end.after)
    return false;
  if (v && ctx->root_of()) v->refresh_element(ctx->root_of());
  base->invalidate_layout(v, false);
  (void)end.normalize();
  const int32_t s = start.linear_pos();
  // If normalizing moved end off base, the range is taken to run through base's last child.
  const int32_t e = end.target.ptr() == base.ptr() ? end.effective_pos() : base->children.length();
  element* made = wrap(base.ptr(), s, e);
  if (v && then == after_wrap::update_view) v->update(false);
  // The range becomes the inside of the new element, so wrap must return a real one. A requested
  // update runs before these positions are asked for.
  start = made->first_caret_position();
  end = made->last_caret_position();
  return true;
}

}  // namespace

bool wrap_range_with_tag(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end, int32_t tag,
                         const attribute_list& attrs, after_wrap then) {
  return wrap_split_range(v, ctx, t, start, end, then, [&](element* base, int32_t s, int32_t e) {
    return wrap_nodes(t, base, s, e, tag, attrs, v);
  });
}

// Uses the caller's own element as the wrapper, and updates the view whenever there is one.
bool wrap_range(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end, element* wrapper) {
  return wrap_split_range(v, ctx, t, start, end, after_wrap::update_view, [&](element* base, int32_t s, int32_t e) {
    return wrap_nodes_in(t, base, s, e, wrapper, v);
  });
}

// ---- deletion ----------------------------------------------------------------------

bookmark delete_whole_node(view* v, editing_ctx* ctx, action& t, node* n) {
  element* p = n->parent_element();
  // The only text of a block is emptied instead of removed, so the block keeps a node that can
  // hold the caret.
  if (n->is_text() && p && p->children.length() == 1 && p->is_block_level(v))
    return delete_text_range(ctx, v, t, static_cast<html::text*>(n), 0, -1);
  bookmark result = delete_node(v, ctx, t, n);
  tool::handle<element> at(p);
  // Climbs through the inline elements that the deletion left empty: removing the text of an i
  // inside a b takes the i and then the b. It stops at the first parent that has content, is not
  // inline or is the editor's root.
  while (at && at->is_empty() && at->is_inline_level(v) && at.ptr() != ctx->root_of()) {
    tool::handle<element> g(at->parent_element());
    if (!g) break;
    result = delete_node(v, ctx, t, at.ptr());
    at = g;
    if (ctx->container_of(v, result) == g.ptr()) break;
  }
  // An element left with no child gets an empty text, and the caret goes into it.
  if (at && at->children.is_empty()) {
    tool::handle<html::text> holder = html::text::create(tool::wchars());
    (void)insert_node(ctx, v, t, at.ptr(), 0, holder.ptr());
    result = holder->first_caret_position();
  }
  return result;
}

void delete_between(view* v, editing_ctx* ctx, action& t, element* ancestor, const bookmark& start,
                    const bookmark& end) {
  // Only the topmost nodes that lie wholly inside are collected: deleting a
  // node takes its descendants with it.
  tool::array<tool::handle<node>> found;
  // The stack replaces recursion. Children are pushed last to first, so they are popped in
  // document order.
  tool::array<node*> stack;
  for (int32_t i = ancestor->children.length() - 1; i >= 0; --i) stack.push(ancestor->children[i].ptr());
  while (!stack.is_empty()) {
    node* n = stack.pop();
    // The nodes that carry start and end are themselves kept; only their children are candidates.
    if (n == start.target.ptr() || n == end.target.ptr()) {
      if (n->is_element())
        for (int32_t i = static_cast<element*>(n)->children.length() - 1; i >= 0; --i)
          stack.push(static_cast<element*>(n)->children[i].ptr());
      continue;
    }
    const bookmark first = n->start_position();
    const bookmark last = n->end_position();
    if (first.is_after(start) && last.is_before(end)) {
      found.push(n);
      continue;
    }
    // Partly inside: look at its children.
    if (n->is_element() && !last.is_before(start) && !first.is_after(end))
      for (int32_t i = static_cast<element*>(n)->children.length() - 1; i >= 0; --i)
        stack.push(static_cast<element*>(n)->children[i].ptr());
  }
  // Deletion waits until the walk is over, so the tree does not change under it, and runs backward
  // so that the child indexes of nodes still to go do not shift.
  for (int32_t i = found.length() - 1; i >= 0; --i) (void)delete_node(v, ctx, t, found[i].ptr());
}

// Two texts join whatever they contain. Elements need the same tag and equal attributes, compared
// place by place, so the same attributes in another order do not join.
bool can_join(const node* a, const node* b) {
  if (!a || !b) return false;
  if (a->is_text() && b->is_text()) return true;
  if (!a->is_element() || !b->is_element()) return false;
  auto* ea = static_cast<const element*>(a);
  auto* eb = static_cast<const element*>(b);
  if (ea->is_atomic() || ea->tag_id() != eb->tag_id()) return false;
  const auto& la = ea->attributes.items;
  const auto& lb = eb->attributes.items;
  if (la.length() != lb.length()) return false;
  for (int32_t i = la.length() - 1; i >= 0; --i)
    if (effective_name_id(la[i].id) != effective_name_id(lb[i].id) || la[i].value != lb[i].value.chars()) return false;
  return true;
}

// The junction lies between children index - 1 and index. With "ab" and "cd" in two equal b
// elements, the first round moves "cd" into the first b and drops the second; the next round,
// inside that b at index 1, makes "abcd" and returns the position after "ab".
bookmark join_siblings(view* v, editing_ctx* ctx, action& t, element* parent, int32_t index, bool backward) {
  // Each round joins at one junction and descends into the joined element.
  for (;;) {
    node* prev = index >= 1 ? parent->children[index - 1].ptr() : nullptr;
    node* next = index < parent->children.length() ? parent->children[index].ptr() : nullptr;
    if (prev && next && can_join(prev, next)) {
      if (prev->is_element()) {
        auto* first = static_cast<element*>(prev);
        auto* second = static_cast<element*>(next);
        // These handles keep the children alive between leaving the second element and entering
        // the first.
        tool::array<tool::handle<node>> moving(second->children);
        if (!moving.is_empty()) (void)delete_nodes_range(ctx, v, t, second, 0, moving.length());
        const int32_t n = first->children.length();
        (void)insert_nodes(t, first, n, moving.as_slice(), v, ctx);
        (void)delete_node(v, ctx, t, second);
        parent = first;
        index = n;
        continue;
      }
      // Taken before the text grows, so it marks the seam and not the end of the joined text.
      const bookmark r = prev->end_position();
      bookmark at = r;
      tool::handle<node> keep(next);
      const tool::ustring more(next->text_chars());
      if (!more.is_empty()) (void)insert_chars(ctx, v, t, at, more.chars());
      (void)delete_node(v, ctx, t, next);
      return r;
    }
    // The neighbours cannot join, so the direction chooses the side: backward puts the caret at
    // the start of the next node, forward at the end of the previous one.
    if (prev && next) return backward ? next->first_caret_position() : prev->last_caret_position();
    if (prev) return prev->last_caret_position();
    if (next) return next->first_caret_position();
    if (v) parent->ensure_layout(v);
    return parent->first_caret_position();
  }
}

bookmark normalize_caret(view* v, editing_ctx* ctx, action& t, bookmark pos, bool toward_end) {
  element* root = ctx->root_of();
  tool::check(root != nullptr, "root");
  // Empty content is rebuilt as one TEXT line with an empty text, whatever blank node stood there
  // before, and the caret goes into it.
  if (content_is_empty(root)) {
    if (!root->children.is_empty()) (void)delete_nodes_range(ctx, v, t, root, 0, root->children.length());
    tool::handle<element> line = element::create_synthetic(TAG_TEXT);
    tool::handle<html::text> holder = html::text::create(tool::wchars());
    // The text is attached before the line enters the tree, so a single insert_node brings in
    // both.
    line->append_child(holder.ptr(), nullptr);
    auto* editor = dynamic_cast<richtext_ctl*>(ctx);
    if (editor && editor->is_plain_text()) line->flags &= ~EF_MANAGED_CHILDREN;
    (void)insert_node(ctx, v, t, root, 0, line.ptr());
    if (v) root->ensure_layout(v);
    return line->first_caret_position();
  }
  if (v) v->ensure_size(root);
  if (is_usable(pos) && !pos.is_caret_stop(v)) {
    // In text, one step away and one back lands on a nearby caret stop; toward_end decides which
    // way goes first. An element position takes a single step.
    if (pos.target->is_text()) {
      (void)ctx->advance(v, pos, toward_end ? step_left : step_right);
      (void)ctx->advance(v, pos, toward_end ? step_right : step_left);
    } else {
      (void)ctx->advance(v, pos, toward_end ? step_left : step_right);
    }
    if (!pos.is_caret_stop(v)) {
      bookmark moved = pos;
      if (ctx->advance(v, moved, step_left)) {
        pos = moved;
        pos.after = true;
      }
    }
  }
  // As a last resort the first position is tried, and taken only if it is a caret stop; otherwise
  // pos is returned as it stands.
  if (!pos.is_caret_stop(v)) {
    bookmark moved = pos;
    if (ctx->advance(v, moved, element::step_first) && moved.is_caret_stop(v)) pos = moved;
  }
  return pos;
}

// Equal ends return start with no edit. Other routes end in normalize_caret, except where a
// missing or unsuitable node makes the result a default bookmark.
bookmark remove_range(view* v, editing_ctx* ctx, action& t, bookmark start, bookmark end, bool backward) {
  if (start.equals_exact(end)) return start;
  order_positions(start, end);
  element* root = ctx->root_of();
  if (!root) return bookmark();
  bookmark result = start;
  bookmark first = v ? root->first_caret_position(v) : root->first_caret_position();
  bookmark last = v ? root->last_caret_position(v) : root->last_caret_position();
  if (is_usable(first)) first.target->normalize_position(first);
  if (is_usable(last)) last.target->normalize_position(last);
  // Normalized copies are compared, so a selection of everything is recognized however its ends
  // are expressed; start and end keep their given form for the other routes.
  bookmark ns = start, ne = end;
  if (is_usable(ns)) ns.target->normalize_position(ns);
  if (is_usable(ne)) ne.target->normalize_position(ne);
  if (!root->children.is_empty() && ns.equals_exact(first) && ne.equals_exact(last)) {
    result = delete_nodes_range(ctx, v, t, root, 0, root->children.length());
    return normalize_caret(v, ctx, t, result, !backward);
  }
  node* sn = start.target.ptr();
  node* en = end.target.ptr();
  if (!sn || !en) return bookmark();
  if (sn == en) {
    if (sn->is_text()) {
      auto* tx = static_cast<html::text*>(sn);
      // A fully covered text goes as a node, which also clears inline parents left empty. For
      // "hello", 0 to 5 takes this route and 1 to 3 deletes characters only.
      if (start.linear_pos() <= 0 && end.linear_pos() >= tx->text_chars().length)
        result = delete_whole_node(v, ctx, t, tx);
      else
        result = delete_text_range(ctx, v, t, tx, start.linear_pos(), end.linear_pos());
    } else if (sn->is_element()) {
      auto* el = static_cast<element*>(sn);
      // The root is never deleted itself; a range over all its children falls to the next branch,
      // which clamps the end to the child count.
      if (start.linear_pos() <= 0 && end.linear_pos() >= el->children.length() && el != root)
        result = delete_whole_node(v, ctx, t, el);
      else if (start.linear_pos() < std::min(end.linear_pos(), el->children.length()))
        result = delete_nodes_range(ctx, v, t, el, start.linear_pos(), std::min(end.linear_pos(), el->children.length()));
    }
    return normalize_caret(v, ctx, t, result, !backward);
  }
  tool::handle<element> w = common_ancestor(sn, en);
  if (!w || !inside(w.ptr(), root)) return bookmark();
  if (sn->is_text() && en->is_text()) {
    tool::handle<element> tb_s = sn->nearest_block(false);
    tool::handle<element> tb_e = en->nearest_block(false);
    if (!tb_s || !tb_e) return bookmark();
    // The shared ancestor lies within both blocks, so the range stays inside one block: split,
    // delete the run, and join at the index where it stood.
    if (inside(w.ptr(), tb_s.ptr()) && inside(w.ptr(), tb_e.ptr())) {
      tool::handle<element> base = split_range_ends(v, ctx, t, start, end, true);
      if (!inside(base.ptr(), root)) return bookmark();
      const int32_t s = start.linear_pos();
      const int32_t e = end.linear_pos();
      if (s < e) (void)delete_nodes_range(ctx, v, t, base.ptr(), s, e);
      result = join_siblings(v, ctx, t, base.ptr(), s, backward);
    } else {
      // The ends lie in different blocks, and the second merges into the first. Deleting from
      // "ab|cd" to "ef|gh" in two paragraphs splits each at its mark, moves "gh" behind "ab" and
      // leaves one paragraph "abgh" with the caret after "ab".
      bool split = false;
      bookmark none;
      (void)split_up_to(t, end, tb_e.ptr(), true, split, none, false, v, ctx);
      (void)split_up_to(t, start, tb_s.ptr(), false, split, end, false, v, ctx);
      // Each split must end on its own block, as the indexes below are child indexes there.
      // Otherwise the call gives up before deleting anything.
      if (end.target.ptr() != tb_e.ptr() || start.target.ptr() != tb_s.ptr()) return bookmark();
      const int32_t e = end.linear_pos();
      const int32_t s = start.linear_pos();
      // The part after end is taken out first and held by handles, so it survives the removal of
      // its block.
      tool::array<tool::handle<node>> tail;
      for (int32_t i = e; i < tb_e->children.length(); ++i) tail.push(tb_e->children[i]);
      if (!tail.is_empty()) (void)delete_nodes_range(ctx, v, t, tb_e.ptr(), e, tb_e->children.length());
      delete_between(v, ctx, t, w.ptr(), start, end);
      (void)insert_nodes(t, tb_s.ptr(), s, tail.as_slice(), v, ctx);
      tool::handle<element> n = tb_e;
      // Removes the second block, then each parent this leaves without content, such as a list
      // whose only item went. The shared ancestor w is kept.
      while (n && n != w && n->is_attached()) {
        tool::handle<element> p(n->parent_element());
        if (!p) break;
        (void)delete_node(v, ctx, t, n.ptr());
        if (!is_empty_of_content(p.ptr()) || p == w) break;
        n = p;
      }
      tb_s->drop_layout(v);
      result = join_siblings(v, ctx, t, tb_s.ptr(), s, backward);
    }
  } else {
    // At least one end is an element position here, so both are split up to the shared ancestor w.
    bool split = false;
    bookmark none;
    (void)split_up_to(t, end, w.ptr(), end.after, split, none, false, v, ctx);
    (void)split_up_to(t, start, w.ptr(), start.after, split, end, false, v, ctx);
    const int32_t s = start.target.ptr() == w.ptr() ? start.linear_pos() : 0;
    // An end that did not arrive on w gives e equal to s, and nothing is deleted.
    const int32_t e = end.target.ptr() == w.ptr() ? std::min(end.linear_pos(), w->children.length()) : s;
    if (s < e) (void)delete_nodes_range(ctx, v, t, w.ptr(), s, e);
    w->drop_layout(v);
    result = join_siblings(v, ctx, t, w.ptr(), s, backward);
  }
  return normalize_caret(v, ctx, t, result, !backward);
}

// ---- block boundaries --------------------------------------------------------------

bool is_joinable_block(const element* el) {
  // An empty block, or one holding only atomic children, does not qualify.
  if (!el || !el->is_text_block()) return false;
  for (const auto& c : el->children)
    if (!c->is_atomic()) return true;
  return false;
}

// Narrows a range between two joinable blocks to the boundary alone: start goes to the end of its
// block's last child, end to the start of its block's first child. Removing that range merges the
// blocks without losing their text. Ends in one block stay unchanged.
void adjust_block_boundary(bookmark& start, bookmark& end) {
  if (!start.target || !end.target) return;
  element* bs = start.target->nearest_block(false);
  element* be = end.target->nearest_block(false);
  if (bs == be || !is_joinable_block(bs) || !is_joinable_block(be)) return;
  start = bs->last_child()->end_position();
  end = be->first_child()->start_position();
}

}  // namespace html::behavior
