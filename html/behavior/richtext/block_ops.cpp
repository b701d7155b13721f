// Block formatting of the rich-text editor: lists, block tags, wrapping
// blocks in an element and taking them out, indentation and preformatted
// text. Each operation collects its elements first and then changes the
// tree through recorded actions inside one step; an engine exception undoes
// the step (the runner's handling).

#include <cwctype>
#include <unordered_set>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/block_ops.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/richtext.h"
#include "html/behavior/richtext/span_ops.h"
#include "html/dom/attribute_list.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"

namespace html::behavior {

namespace {

enum : int32_t { TAG_DL = 40, TAG_MENU = 42, TAG_BLOCKQUOTE = 46 };

// An element target counts as itself, another node as its parent element. An unset position gives
// null, so callers have to test the result.
element* element_of(const bookmark& bm) {
  node* n = bm.target.ptr();
  if (!n) return nullptr;
  return n->is_element() ? static_cast<element*>(n) : n->parent_element();
}

// Node set, index set, attached and placed under an element.
bool usable(const bookmark& bm) { return bm.valid() && bm.target->is_attached() && bm.target->element_or_parent(); }

// A TEXT block that layout made around a run of inline children of a
// block holding blocks too: it is no child of that block, so the editing
// operations, which move and record document nodes, must not take it for
// one.
bool is_layout_wrapper(const element* el) {
  // A TEXT element that stands in the document has an index among its parent's children, so the
  // negative index is what tells the two apart.
  return el && el->tag_id() == TAG_TEXT && el->node_index() < 0 && (el->flags & EF_MANAGED_CHILDREN);
}

// The element itself when it lays out its own content, else its nearest
// block; never a layout wrapper (its owner instead).
element* block_of(element* el) {
  if (!el) return nullptr;
  element* b = el->has_own_layout() ? el : el->nearest_block(true);
  // The wrapper's owner is reached through layout_parent. An owner without its own layout is
  // replaced by its nearest block, which may be a wrapper again, hence the loop.
  while (is_layout_wrapper(b)) {
    element* up = b->layout_parent();
    b = up ? (up->has_own_layout() ? up : up->nearest_block(true)) : nullptr;
  }
  return b;
}

// The next node in document order that is not inside `n`, staying below
// `root`.
node* after(node* n, const element* root) {
  // Climbs from a last child to its parent until some ancestor has a next sibling. Reaching `root`
  // ends the search with null, which is what keeps the walks from leaving the editing root.
  while (n && n != root) {
    if (node* s = n->next_sibling()) return s;
    n = n->parent_element();
  }
  return nullptr;
}

// Every element beginning after `start` and before `end` in document
// order (the start's own element first when `with_start`).
void walk_range(element* root, const bookmark& start, const bookmark& end, bool with_start,
                const richtext_ctl::element_fn& fn) {
  // `start` must not lie behind `end`; callers order the two beforehand. A start outside `root`
  // visits nothing. The callback returns true to stop the walk and sets `skip` to keep it out of
  // an element's content.
  if (!root || !start.valid() || !end.valid()) return;
  element* first = element_of(start);
  if (!first || !first->is_descendant_of(root, true)) return;
  bool skip = false;
  if (with_start && first != root && fn(first, skip)) return;
  node* n = nullptr;
  // A skip requested for the start's own element counts only when the position lies in the element
  // itself. With a text target the walk goes on behind that text, still inside the element, so the
  // callback can meet its later children.
  if (start.target->is_element() && !skip) {
    auto* el = static_cast<element*>(start.target.ptr());
    const int32_t i = start.linear_pos();
    // The offset serves as a child index: offset 1 of three children starts at the second child,
    // and offset 3 is past the last, so the walk goes on behind the element.
    n = i < el->children.length() ? el->children[i].ptr() : after(el, root);
  } else {
    n = after(start.target.ptr(), root);
  }
  while (n) {
    // The test uses where the node begins, so an element that starts before `end` and reaches
    // beyond it is still visited, while one beginning exactly at `end` is not.
    if (!n->position_in_parent(false).is_before(end)) break;
    skip = false;
    if (n->is_element()) {
      auto* el = static_cast<element*>(n);
      if (fn(el, skip)) return;
      if (!skip && !el->children.is_empty()) {
        n = el->children[0].ptr();
        continue;
      }
    }
    n = after(n, root);
  }
}

// Looks at the direct parent only: an LI of a nested OL is no item of the UL around it. A DL takes
// both DT and DD as items.
bool is_item_of(const element* el, int32_t list_tag) {
  const element* p = el->parent_element();
  if (!p || p->tag_id() != list_tag) return false;
  const int32_t t = el->tag_id();
  return list_tag == TAG_DL ? (t == TAG_DD || t == TAG_DT) : t == TAG_LI;
}

// Counts element siblings only, unlike node_index(). Blank text between list items therefore does
// not disturb the DT and DD alternation in list_blocks.
int32_t element_index(element* el) {
  int32_t i = 0;
  for (element* at = el->prev_element_sibling(); at; at = at->prev_element_sibling()) ++i;
  return i;
}

// Keeps the order of first sight and ignores null. The walks may report a block twice, and
// block_of maps several inline elements to the same block, so repeats are normal here.
void push_once(tool::array<element*>& list, element* el) {
  if (!el) return;
  for (element* at : list)
    if (at == el) return;
  list.push(el);
}

// A new element of `tag` takes the place of `el`, which goes inside it.
element* wrap_in_new(view* v, editing_ctx* ctx, action& t, element* el, int32_t tag) {
  // The handle holds `el` while it is out of the tree. Parent and index are read before the
  // deletion, because a detached node no longer has them.
  tool::handle<element> keep(el);
  tool::handle<element> parent(el->parent_element());
  const int32_t at = el->node_index();
  tool::handle<element> wrapper = element::create(tag);
  (void)delete_node(v, ctx, t, el);
  (void)insert_node(ctx, v, t, parent.ptr(), at, wrapper.ptr());
  (void)insert_node(ctx, v, t, wrapper.ptr(), 0, el);
  return wrapper.ptr();
}

// `index` counts the children of `parent` after `el` has been taken out, which matters when `el`
// is already a child of that parent.
void move_to(view* v, editing_ctx* ctx, action& t, element* el, element* parent, int32_t index) {
  tool::handle<element> keep(el);
  (void)delete_node(v, ctx, t, el);
  (void)insert_node(ctx, v, t, parent, index, el);
}

// The text of preformatted content: text as it is, a BR as CR LF.
void append_block_text(const element* block, tool::ustring& out) {
  // An explicit stack replaces recursion, so deep nesting costs no call depth. Children are pushed
  // last to first, so that they pop in document order.
  tool::array<const node*> stack;
  for (int32_t i = block->children.length() - 1; i >= 0; --i) stack.push(block->children[i].ptr());
  while (!stack.is_empty()) {
    const node* n = stack.pop();
    if (n->is_br()) {
      out.append(tool::wchars(u"\r\n", 2));
    } else if (n->is_element()) {
      const auto* el = static_cast<const element*>(n);
      for (int32_t i = el->children.length() - 1; i >= 0; --i) stack.push(el->children[i].ptr());
    } else if (n->is_text()) {
      out.append(n->text_chars());
    }
  }
}

// No-break spaces and line ends become spaces; a white-space run shrinks to
// its last character, where a former no-break space is never dropped.
std::u16string collapse_for_pre(tool::wchars in) {
  std::u16string out;
  // Runs parallel to `out`: once the first pass has turned a no-break space into a plain one,
  // nothing else tells them apart.
  tool::array<bool> was_nbsp;
  for (int32_t i = 0; i < in.length; ++i) {
    char16_t c = in.start[i];
    const bool nb = c == 0x00A0;
    if (nb || c == u'\r' || c == u'\n') c = u' ';
    out.push_back(c);
    was_nbsp.push(nb);
  }
  std::u16string kept;
  for (size_t i = 0; i < out.size(); ++i) {
    const bool white = std::iswspace(wint_t(out[i])) != 0;
    // A white character is dropped when another follows it. "a", space, no-break space, "b" loses
    // the plain space and keeps one; with the two swapped, the former no-break space is kept and
    // so is the last space, giving two.
    if (white && !was_nbsp[int32_t(i)] && i + 1 < out.size() && std::iswspace(wint_t(out[i + 1]))) continue;
    kept.push_back(out[i]);
  }
  return kept;
}

// A line of white space only lets `a` reach `b`, and the result is an empty string.
tool::ustring trimmed(tool::wchars line) {
  int32_t a = 0, b = line.length;
  while (a < b && std::iswspace(wint_t(line.start[a]))) ++a;
  while (b > a && std::iswspace(wint_t(line.start[b - 1]))) --b;
  return tool::ustring(tool::wchars(line.start + a, b - a));
}

}  // namespace

// Drops an element when it or one of its layout ancestors was listed earlier, so {UL, LI inside
// it, P} becomes {UL, P} and a repeat disappears too. This relies on ancestors coming before their
// descendants: an inner element listed first stays, and so does the outer one after it.
void remove_nested(tool::array<element*>& list) {
  std::unordered_set<const node*> earlier;
  tool::array<element*> kept;
  for (element* el : list) {
    bool nested = false;
    for (const node* at = el; at && !nested; at = at->layout_parent()) nested = earlier.count(at) != 0;
    earlier.insert(el);
    if (!nested) kept.push(el);
  }
  list = kept;
}

// ---- walks -------------------------------------------------------------------------

void richtext_ctl::each_in_range(view*, const bookmark& start, const bookmark& end, const element_fn& fn) {
  walk_range(root_of(), start, end, true, fn);
}

void richtext_ctl::each_selected_element(view* v, const element_fn& fn) {
  if (has_cell_selection() && !selected_elements.is_empty()) {
    // The copy holds the cells and keeps the loop steady even if the callback changes the
    // selection.
    const tool::array<tool::handle<element>> cells(selected_elements);
    bool stopped = false;
    for (const auto& cell : cells) {
      if (stopped) break;
      each_in_range(v, cell->first_caret_position(v), cell->last_caret_position(v), [&](element* el, bool& skip) {
        // each_in_range returns nothing, so the callback's wish to stop is kept in `stopped` to
        // end the loop over the cells as well.
        stopped = fn(el, skip);
        return stopped;
      });
    }
    return;
  }
  // Without an anchor the range is collapsed at the caret. The walk then still reports the element
  // holding the caret, as long as that is not the root.
  bookmark start = anchor.valid() ? anchor : caret, end = caret;
  if (!start.valid()) return;
  order_positions(start, end);
  each_in_range(v, start, end, fn);
}

// Reports the block around the start, then the blocks beginning inside the range, then the block
// around the end. The root itself is not reported. With `by_owner` the search upwards follows
// layout parents instead of document parents.
void richtext_ctl::each_selected_block(view* v, bookmark start, bookmark end, bool by_owner, const element_fn& fn) {
  element* r = root_of();
  if (!r || !start.valid() || !end.valid()) return;
  order_positions(start, end);
  auto block_above = [&](const bookmark& bm) -> element* {
    node* n = bm.target.ptr();
    element* e = n->is_element() ? static_cast<element*>(n) : by_owner ? n->layout_parent() : n->element_or_parent();
    for (; e && e != r; e = by_owner ? e->layout_parent() : e->parent_element())
      if (e->is_block_level(v) && !is_layout_wrapper(e)) return e;
    return nullptr;
  };
  element* last = nullptr;
  bool skip = false;
  if (element* b = block_above(start)) {
    // The skip flag of this call is not passed to the walk, so blocks inside the start's block
    // that follow the start are still reported. Callers wanting outer blocks only run
    // remove_nested afterwards.
    if (fn(b, skip)) return;
    last = b;
  }
  bool stopped = false;
  walk_range(r, start, end, false, [&](element* el, bool& skip_content) {
    if (!el->is_block_level(v)) return false;
    last = el;
    stopped = fn(el, skip_content);
    return stopped;
  });
  if (stopped) return;
  // Only the latest reported block is compared. If a DIV holds the start's text, then a P, then
  // the end's text, the DIV is reported first and again here, so callbacks must cope with repeats.
  if (element* b = block_above(end); b && b != last) {
    skip = false;
    (void)fn(b, skip);
  }
}

// ---- lists -------------------------------------------------------------------------

bool richtext_ctl::apply_list(view* v, bookmark start, bookmark end, int32_t list_tag, const attribute_list& attrs) {
  (void)remove_composition(v);
  settle(v);
  order_positions(start, end);
  element* r = root_of();
  return run_action(v, tool::wchars(u"apply list", 10), [&](action& t) {
    tool::array<element*> blocks, cells;
    auto take = [&](element* el, bool& skip) {
      skip = true;
      // Inline elements stand for their block. The root, and blocks outside it, are refused, since
      // the root must not be moved into a list.
      element* b = block_of(el);
      if (!b || b == r || !b->is_descendant_of(r, false)) return false;
      const int32_t dc = tag_display_class(b->tag_id());
      // Blocks of classes 2 and 4 are what becomes list items. Class 7 elements are kept apart and
      // used only when no such block was found.
      if (dc == 2 || dc == 4) push_once(blocks, b);
      if (dc == 7) push_once(cells, b);
      return false;
    };
    if (has_cell_selection() && !selected_elements.is_empty())
      each_selected_element(v, take);
    else
      each_in_range(v, start, end, take);
    remove_nested(blocks);
    if (blocks.is_empty()) {
      // Selected cells: each cell's content becomes a list of its own, so
      // no content moves from one cell to another.
      if (cells.is_empty()) return false;
      bool any = false;
      for (element* cell : cells)
        if (element* p = wrap_nodes(t, cell, 0, cell->children.length(), TAG_P, attribute_list(), v)) {
          // list_blocks moves and retags whole blocks, so the cell's content is first wrapped in a
          // P. That P then becomes the item, and the cell stays where it is.
          tool::array<element*> one;
          one.push(p);
          // `|=` does not short-circuit, so the remaining cells are converted even after one has
          // succeeded.
          any |= list_blocks(v, t, one, list_tag, attrs);
        }
      return any;
    }
    return list_blocks(v, t, blocks, list_tag, attrs);
  });
}

// Takes a non-empty list of blocks in document order, none inside another. Existing items are
// lifted out of their lists, a target list is found or made, and each block is moved in and given
// its item tag.
bool richtext_ctl::list_blocks(view* v, action& t, tool::array<element*>& blocks, int32_t list_tag,
                               const attribute_list& attrs) {
  {
    // Lifting and moving detach the blocks for a while; `blocks` has only raw pointers, so these
    // handles keep them alive.
    tool::array<tool::handle<element>> held;
    for (element* b : blocks) held.push(tool::handle<element>(b));
    for (int32_t i = blocks.length() - 1; i >= 0; --i) {
      const int32_t tag = blocks[i]->tag_id();
      if (tag == TAG_LI || tag == TAG_DT || tag == TAG_DD) (void)lift_element(v, this, t, blocks[i]);
    }
    // Read after the lifting, because the neighbours that decide about the target list are those
    // at the new places.
    element* first = blocks[0];
    element* last = blocks.last();
    tool::handle<element> target;
    int32_t next = 0;
    if (element* prev = first->prev_element_sibling(); prev && prev->tag_id() == list_tag) {
      target = prev;
      // The index counts all child nodes, blank texts included, so the blocks are appended behind
      // everything the list already holds.
      next = prev->children.length();
    } else if (element* following = last->next_element_sibling(); following && following->tag_id() == list_tag) {
      // `next` stays 0 here: the blocks go in front of the items of the following list, in their
      // own order.
      target = following;
    } else {
      target = element::create(list_tag);
      // The attributes go on a newly made list only; a neighbouring list that takes the blocks
      // keeps its own.
      target->attributes = attrs;
      // A block that is still an LI after the lifting sits in an outer list. The new list then
      // goes to the end of the item before it and becomes a nested list; without such an item it
      // takes the block's place.
      element* prev = first->tag_id() == TAG_LI ? first->prev_element_sibling() : nullptr;
      if (prev)
        (void)insert_node(this, v, t, prev, prev->children.length(), target.ptr());
      else
        (void)insert_node(this, v, t, first->parent_element(), first->node_index(), target.ptr());
    }
    for (element* b : blocks) {
      move_to(v, this, t, b, target.ptr(), next++);
      int32_t tag = TAG_LI;
      // The position is read after the move, so the alternation continues what the list holds: the
      // first block appended to a DL with three elements has index 3 and becomes a DD, the next
      // one a DT.
      if (list_tag == TAG_DL) tag = element_index(b) % 2 == 0 ? TAG_DT : TAG_DD;
      if (b->tag_id() != tag) (void)morph_element(t, b, tag, v, this);
    }
    return true;
  }
}

bool richtext_ctl::remove_list(view* v, bookmark start, bookmark end, int32_t list_tag) {
  (void)remove_composition(v);
  settle(v);
  order_positions(start, end);
  element* r = root_of();
  return run_action(v, tool::wchars(u"remove list", 11), [&](action& t) {
    tool::array<element*> items;
    auto take = [&](element* el, bool& skip) {
      if (el != r && is_item_of(el, list_tag)) {
        push_once(items, el);
        skip = true;
      }
      return false;
    };
    if (has_cell_selection() && !selected_elements.is_empty())
      each_selected_element(v, take);
    else
      each_in_range(v, start, end, take);
    // When the start lies in an item's text, the walk goes on inside that item despite `skip`, and
    // items of a nested list may be listed behind it. Only the outer one is to be lifted.
    remove_nested(items);
    if (items.is_empty()) return false;
    tool::array<tool::handle<element>> held;
    for (element* e : items) held.push(tool::handle<element>(e));
    for (int32_t i = items.length() - 1; i >= 0; --i) (void)lift_element(v, this, t, items[i]);
    return true;
  });
}

int32_t richtext_ctl::list_state(view* v, int32_t list_tag) {
  element* r = root_of();
  bool inside = false;
  each_selected_element(v, [&](element* el, bool&) {
    // Climbs from each selected element, so an item at any depth above it counts. One hit ends the
    // walk: a selection partly inside such a list also gives 1.
    for (element* at = el; at && at != r && !inside; at = at->parent_element()) inside = is_item_of(at, list_tag);
    return inside;
  });
  return inside ? 1 : 0;
}

// ---- block tags --------------------------------------------------------------------

bool richtext_ctl::morph_blocks(view* v, bookmark start, bookmark end, int32_t tag, bool execute) {
  settle(v);
  // A query opens no step and leaves a running composition alone; it only tells whether some block
  // would change.
  if (!execute) return change_block_tags(v, nullptr, start, end, tag, false);
  (void)remove_composition(v);
  return run_action(v, tool::wchars(u"morph blocks", 12),
                    [&](action& t) { return change_block_tags(v, &t, start, end, tag, true); });
}

bool richtext_ctl::change_block_tags(view* v, action* t, bookmark start, bookmark end, int32_t tag, bool execute) {
  tool::array<element*> found;
  element* r = root_of();
  each_selected_block(v, start, end, true, [&](element* el, bool& skip) {
    element* b = block_of(el);
    // A block that holds other blocks is not taken, and since `skip` stays unset the walk goes on
    // to the text blocks inside it.
    if (b && b->is_text_block() && b->is_descendant_of(r, true)) {
      skip = true;
      if (b->tag_id() != tag) push_once(found, b);
    }
    return false;
  });
  // A query answers whether there is something to change, whereas an executing call returns true
  // even when all blocks have the tag already.
  if (!execute || !t) return !found.is_empty();
  tool::array<tool::handle<element>> held;
  for (element* b : found) held.push(tool::handle<element>(b));
  for (int32_t i = found.length() - 1; i >= 0; --i) {
    element* b = found[i];
    // A block that is its own container must keep its tag. Its children move into a new element of
    // `tag` inside it instead, and `kids` holds them between the deletion and the insertion.
    if (container_of_node(v, b) == b) {
      tool::array<tool::handle<node>> kids;
      for (const auto& c : b->children) kids.push(c);
      tool::handle<element> inner = element::create(tag);
      if (!kids.is_empty()) (void)delete_nodes_range(this, v, *t, b, 0, kids.length());
      (void)insert_node(this, v, *t, b, 0, inner.ptr());
      if (!kids.is_empty()) (void)insert_nodes(*t, inner.ptr(), 0, kids.as_slice(), v, this);
    } else {
      (void)morph_element(*t, b, tag, v, this);
    }
  }
  if (!found.is_empty() && v) v->update(false);
  return true;
}

bool richtext_ctl::apply_block(view* v, bookmark start, bookmark end, int32_t tag) {
  (void)remove_composition(v);
  settle(v);
  order_positions(start, end);
  if (!usable(start) || !usable(end)) return false;
  element* c = container_of_node(v, start.target.ptr());
  // A range reaching from one container into another is refused, since its blocks could not share
  // one wrapper.
  if (c != container_of_node(v, end.target.ptr())) return false;
  // The start lies directly in the container with no block between, so there is no block to retag
  // and the range itself is wrapped.
  if (block_of(element_of(start)) == c) {
    return run_action(v, tool::wchars(u"wrap block", 10), [&](action& t) {
      // wrap_range works on these copies, and the selection afterwards is set from them rather
      // than from the positions passed in.
      bookmark s = start, e = end;
      tool::handle<element> wrapper = element::create(tag);
      if (!wrap_range(v, this, t, s, e, wrapper.ptr())) return false;
      (void)select_range(v, e, s);
      return true;
    });
  }
  tool::array<element*> blocks;
  each_selected_block(v, start, end, false, [&](element* el, bool& skip) {
    element* b = block_of(el);
    if (b && b != c && b->is_descendant_of(c, false)) push_once(blocks, b);
    skip = true;
    return false;
  });
  remove_nested(blocks);
  if (blocks.is_empty()) return false;
  return run_action(v, tool::wchars(u"apply block", 11), [&](action& t) {
    tool::array<tool::handle<element>> held;
    for (element* b : blocks) held.push(tool::handle<element>(b));
    // One text block of another tag is simply retagged. Several are gathered: with P1 and P2
    // adjacent, P1 gets a new wrapper, then P2 finds that wrapper as its previous sibling and
    // moves to its end.
    const bool only = blocks.length() == 1;
    for (element* b : blocks) {
      // Has to be read anew for each block, because the turn before may have put a wrapper there.
      element* prev = b->prev_element_sibling();
      if (prev && prev->tag_id() == tag)
        move_to(v, this, t, b, prev, prev->children.length());
      else if (b->is_text_block() && b->tag_id() != tag && only)
        (void)morph_element(t, b, tag, v, this);
      else
        (void)wrap_in_new(v, this, t, b, tag);
    }
    return true;
  });
}

bool richtext_ctl::reset_block(view* v, bookmark start, bookmark end, int32_t tag) {
  (void)remove_composition(v);
  settle(v);
  tool::array<element*> found;
  each_selected_block(v, start, end, false, [&](element* el, bool&) {
    // The search climbs from the block itself to its container, which is excluded, and takes the
    // nearest element with the tag.
    element* stop = container_of_node(v, el);
    for (element* at = el; at && at != stop; at = at->parent_element())
      if (at->tag_id() == tag) {
        found.push(at);
        break;
      }
    return false;
  });
  // Two selected paragraphs in the same element list that element twice; this also removes the
  // repeat.
  remove_nested(found);
  if (found.is_empty()) return false;
  return run_action(v, tool::wchars(u"reset block", 11), [&](action& t) {
    tool::array<tool::handle<element>> held;
    for (element* e : found) held.push(tool::handle<element>(e));
    // An element holding blocks gives its place to them; one holding
    // inline content becomes a paragraph.
    for (int32_t i = found.length() - 1; i >= 0; --i) {
      element* el = found[i];
      bool holds_blocks = false;
      for (const auto& c : el->children)
        if (c->is_element() && static_cast<element*>(c.ptr())->is_block_level(v)) holds_blocks = true;
      if (holds_blocks) {
        bookmark first, last;
        unwrap_element(t, el, v, first, last);
      } else {
        (void)morph_element(t, el, TAG_P, v, this);
      }
    }
    return true;
  });
}

// Gives 1 at the first block that is, or lies in, a matching element below its container, 2 when
// the blocks belong to different containers, and 0 otherwise. The walk stops at the first result,
// so a match found before a container change gives 1.
int32_t richtext_ctl::block_wrap_state(view* v, tool::slice<int32_t> tags, const attribute_list& attrs) {
  bookmark start = anchor.valid() ? anchor : caret, end = caret;
  if (!start.valid()) return 0;
  settle(v);
  int32_t state = 0;
  element* container = nullptr;
  bool first = true;
  each_selected_block(v, start, end, false, [&](element* el, bool&) {
    element* c = container_of_node(v, el);
    if (first) {
      container = c;
      first = false;
    } else if (c != container) {
      state = 2;
      return true;
    }
    for (element* at = el; at && at != c; at = at->parent_element())
      if (span_matches(at, tags, attrs)) {
        state = 1;
        return true;
      }
    return false;
  });
  return state;
}

// ---- indentation -------------------------------------------------------------------

namespace {

// The outermost selected blocks, without the root. With `blocks_only` each is mapped through
// block_of, as indent needs; unindent takes the elements as reported.
tool::array<element*> outer_blocks(richtext_ctl& ed, view* v, const bookmark& start, const bookmark& end,
                                   bool blocks_only) {
  tool::array<element*> found;
  element* r = ed.root_of();
  ed.each_selected_block(v, start, end, false, [&](element* el, bool& skip) {
    element* b = blocks_only ? block_of(el) : el;
    if (b && b != r && b->is_descendant_of(r, false)) push_once(found, b);
    skip = true;
    return false;
  });
  remove_nested(found);
  return found;
}

}  // namespace

bool richtext_ctl::can_indent(view* v, bookmark start, bookmark end) {
  if (has_cell_selection() || !usable(start) || !usable(end)) return false;
  settle(v);
  const tool::array<element*> blocks = outer_blocks(*this, v, start, end, true);
  if (blocks.is_empty()) return false;
  // Each block must be an LI with an element before it, as indent moves an item into the one
  // preceding it.
  for (element* b : blocks)
    if (b->tag_id() != TAG_LI || !b->prev_element_sibling()) return false;
  return true;
}

bool richtext_ctl::indent(view* v, bookmark start, bookmark end) {
  (void)remove_composition(v);
  settle(v);
  const tool::array<element*> blocks = outer_blocks(*this, v, start, end, true);
  if (blocks.is_empty()) return false;
  return run_action(v, tool::wchars(u"indent", 6), [&](action& t) {
    tool::array<tool::handle<element>> held;
    for (element* b : blocks) held.push(tool::handle<element>(b));
    const bool only = blocks.length() == 1;
    // With items A, B, C and the last two selected, B goes into a new list inside A. C then has A
    // as its previous sibling, finds that list as A's last element and is appended behind B. Other
    // blocks become, or are each wrapped in, a BLOCKQUOTE of their own.
    for (element* b : blocks) {
      const int32_t tag = b->tag_id();
      if (tag == TAG_DT) {
        (void)morph_element(t, b, TAG_DD, v, this);
      } else if (tag == TAG_DD) {
        continue;
      } else if (tag == TAG_LI) {
        element* s = b->prev_element_sibling();
        // The first item of a list has nothing to move into and stays as it is, while the other
        // blocks are still handled.
        if (!s || s->tag_id() != TAG_LI) continue;
        const int32_t list_tag = b->parent_element()->tag_id();
        tool::handle<element> target(s->last_element_child());
        if (!target || !is_list_container(target->tag_id())) {
          // The nested list gets the tag of the item's present list, so an OL item stays numbered
          // one level deeper.
          target = element::create(list_tag);
          (void)insert_node(this, v, t, s, s->children.length(), target.ptr());
        }
        move_to(v, this, t, b, target.ptr(), target->children.length());
      } else if (b->is_text_block() && tag != TAG_BLOCKQUOTE && only) {
        (void)morph_element(t, b, TAG_BLOCKQUOTE, v, this);
      } else {
        (void)wrap_in_new(v, this, t, b, TAG_BLOCKQUOTE);
      }
    }
    return true;
  });
}

bool richtext_ctl::can_unindent(view* v, bookmark start, bookmark end) {
  if (has_cell_selection() || !usable(start) || !usable(end)) return false;
  settle(v);
  const tool::array<element*> els = outer_blocks(*this, v, start, end, false);
  if (els.is_empty()) return false;
  // All elements must share this container, and each needs at least one level between itself and
  // the container to be lifted out of.
  element* r = container_of_node(v, els[0]);
  for (element* e : els)
    if (e == r || e->parent_element() == r || container_of_node(v, e) != r) return false;
  return true;
}

bool richtext_ctl::unindent(view* v, bookmark start, bookmark end) {
  (void)remove_composition(v);
  settle(v);
  const tool::array<element*> els = outer_blocks(*this, v, start, end, false);
  if (els.is_empty()) return false;
  // A first block directly below its container has no level to leave, so no step is opened.
  if (container_of_node(v, els[0]) == els[0]->parent_element()) return false;
  return run_action(v, tool::wchars(u"unindent", 8), [&](action& t) {
    tool::array<tool::handle<element>> held;
    for (element* e : els) held.push(tool::handle<element>(e));
    for (int32_t i = els.length() - 1; i >= 0; --i) (void)lift_element(v, this, t, els[i]);
    return true;
  });
}

// ---- preformatted text -------------------------------------------------------------

bool richtext_ctl::blocks_share_parent(view* v) {
  bookmark start = anchor.valid() ? anchor : caret, end = caret;
  if (!start.valid()) return false;
  settle(v);
  element* parent = nullptr;
  bool seen = false, agree = true;
  each_selected_block(v, start, end, true, [&](element* el, bool& skip) {
    // Returning without `skip` lets the walk go into blocks that hold other blocks; only text
    // blocks are compared.
    if (!el->is_text_block()) return false;
    skip = true;
    if (!seen) {
      parent = el->layout_parent();
      seen = true;
    } else if (el->layout_parent() != parent) {
      agree = false;
      return true;
    }
    return false;
  });
  // A selection without a text block gives false, not a trivial yes.
  return seen && agree;
}

bool richtext_ctl::selection_in_pre(view*) {
  element* r = root_of();
  // One end inside a PRE is enough. An unset anchor is passed over, so a lone caret works too.
  for (const bookmark* bm : {&caret, &anchor}) {
    if (!bm->valid()) continue;
    for (element* at = element_of(*bm); at && at != r; at = at->parent_element())
      if (at->tag_id() == TAG_PRE) return true;
  }
  return false;
}

// Replaces the selected text blocks by one PRE with a line for each block: "a  b" and "c" give "a
// b", a line feed and "c". The text is collected first, then the blocks go, then the PRE takes the
// place of the first.
bool richtext_ctl::apply_pre(view* v) {
  (void)remove_composition(v);
  settle(v);
  bookmark start = anchor.valid() ? anchor : caret, end = caret;
  if (!usable(start) || !usable(end)) return false;
  order_positions(start, end);
  element* r = container_of_node(v, start.target.ptr());
  tool::array<element*> blocks;
  each_selected_block(v, start, end, true, [&](element* el, bool& skip) {
    if (el->is_text_block()) {
      push_once(blocks, el);
      skip = true;
    }
    return false;
  });
  remove_nested(blocks);
  if (blocks.is_empty()) return false;
  return run_action(v, tool::wchars(u"apply pre", 9), [&](action& t) {
    tool::array<tool::handle<element>> held;
    for (element* b : blocks) held.push(tool::handle<element>(b));
    std::u16string text;
    for (int32_t i = 0; i < blocks.length(); ++i) {
      // collapse_for_pre has turned the line ends inside a block into spaces, so a line feed in
      // the result marks a border between blocks.
      if (i > 0) text.push_back(u'\n');
      tool::ustring part;
      append_block_text(blocks[i], part);
      text += collapse_for_pre(part.chars());
    }
    tool::handle<element> place;
    int32_t place_at = 0;
    for (element* b : blocks) {
      // The container itself is the text block and must stay, so only its children are removed and
      // the PRE goes inside it at index 0.
      if (!place && b == r) {
        place = r;
        if (!r->children.is_empty()) (void)delete_nodes_range(this, v, t, r, 0, r->children.length());
        break;
      }
      if (!place) {
        // Taken from the first block before it is deleted. The later blocks follow it in document
        // order, so removing them does not shift this index.
        place = b->parent_element();
        place_at = b->node_index();
      }
      (void)delete_node(v, this, t, b);
    }
    tool::check(bool(place), "pa");
    tool::check(place->is_descendant_of(r, true), "pa->belongs_to(pre_root,true)");
    if (place.ptr() != r) {
      // If only blank or undisplayed nodes are left in the parent, it goes as well: a DIV whose
      // two P were both taken is replaced by the PRE at the DIV's own index. The container is
      // exempt.
      bool empty = true;
      for (const auto& c : place->children)
        if (!c->is_blank() && !c->is_display_none(v)) empty = false;
      if (empty && place->parent_element()) {
        tool::handle<element> up(place->parent_element());
        place_at = place->node_index();
        (void)delete_node(v, this, t, place.ptr());
        place = up;
      }
    }
    tool::handle<element> pre = element::create(TAG_PRE);
    // The text goes in before the PRE enters the document, so the one recorded insertion covers
    // both.
    pre->append_child(html::text::create(tool::wchars(text.data(), int32_t(text.size()))).ptr(), nullptr);
    (void)insert_node(this, v, t, place.ptr(), place_at, pre.ptr());
    if (v) v->update(false);
    node* body_text = pre->children[0].ptr();
    (void)select_range(v, body_text->end_position(), body_text->start_position());
    return true;
  });
}

bool richtext_ctl::remove_pre(view* v) {
  (void)remove_composition(v);
  settle(v);
  tool::array<element*> pres;
  each_selected_element(v, [&](element* el, bool& skip) {
    element* b = block_of(el);
    if (b && b->tag_id() == TAG_PRE && b != root_of()) {
      push_once(pres, b);
      skip = true;
    }
    return false;
  });
  if (pres.is_empty()) return false;
  return run_action(v, tool::wchars(u"remove pre", 10), [&](action& t) {
    tool::array<tool::handle<element>> held;
    // The handles keep each PRE alive after its deletion, since `pres` has only raw pointers. The
    // selection is then unset before the nodes it may point into are removed.
    for (element* p : pres) held.push(tool::handle<element>(p));
    (void)select_range(v, bookmark(), bookmark());
    // These span all the PREs, so the final selection runs from the first new paragraph to the
    // last one.
    tool::handle<element> first, last;
    for (element* pre : pres) {
      tool::ustring text;
      pre->append_text(text);
      tool::handle<element> parent(pre->parent_element());
      // The paragraphs go in at this index, the next one and so on, pushing the PRE back. It is
      // deleted only after its last line, so the index stays right.
      const int32_t at = pre->node_index();
      int32_t made = 0;
      const tool::wchars all = text.chars();
      int32_t from = 0;
      // "a", two line feeds and "b" give three paragraphs, the middle one empty. A single line
      // feed at the very end adds none, because `from` then equals the length.
      while (from < all.length) {
        int32_t to = from;
        while (to < all.length && all.start[to] != u'\n') ++to;
        const tool::ustring line = trimmed(tool::wchars(all.start + from, to - from));
        tool::handle<element> para = element::create(TAG_P);
        // An empty line gets a text node too: the selection below takes children[0] of the first
        // and last paragraph.
        para->append_child(html::text::create(line.chars()).ptr(), nullptr);
        (void)insert_node(this, v, t, parent.ptr(), at + made++, para.ptr());
        if (!first) first = para;
        last = para;
        from = to + 1;
      }
      (void)delete_node(v, this, t, pre);
    }
    if (v) v->update(false);
    tool::check(first && last, "first && last");
    tool::check(first->is_attached() && last->is_attached(), "first->is_connected() && last->is_connected()");
    (void)select_range(v, last->children[0]->end_position(), first->children[0]->start_position());
    return true;
  });
}

}  // namespace html::behavior
