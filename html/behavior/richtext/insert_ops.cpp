// Text insertion, Enter and its variants, element insertion and the lifting
// of an emptied item out of its list.

#include <cwctype>
#include <initializer_list>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/block_ops.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/richtext.h"
#include "html/dom/attribute_list.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"
#include "tool/text_lines.h"

namespace html::behavior {

namespace {

constexpr uint32_t evt_input = 4;
constexpr int32_t reason_typing_extended = 5;
// The nearest caret stop forward, for a caret left between blocks.
constexpr int32_t step_forward = element::step_next_stop;

// A collapsed position on a table row (typing: at its start or end) adds
// a row.
bool at_row_edge(const bookmark& start, const bookmark& end, bool edges_only = false) {
  return start.valid() && start.equals_exact(end.valid() ? end : start) && start.target->is_element() &&
         static_cast<element*>(start.target.ptr())->is_table_row() &&
         (!edges_only || start.at_element_start() || start.at_element_end());
}

enum : int32_t {
  TAG_DL = 40, TAG_OL = 39, TAG_DIR = 41, TAG_MENU = 42, TAG_BLOCKQUOTE = 46, TAG_TD = 70, TAG_TH = 71, TAG_TBODY = 72,
  TAG_THEAD = 73, TAG_TFOOT = 74, TAG_CAPTION = 75, TAG_TABLE = 69, TAG_ADDRESS = 59, TAG_FIELDSET = 94, TAG_LEGEND = 95,
};

bool tag_in(int32_t tag, std::initializer_list<int32_t> set) {
  for (int32_t t : set)
    if (t == tag) return true;
  return false;
}

bool is_block_container(int32_t tag) {
  return tag_in(tag, {TAG_DIV, TAG_TD, TAG_TH, TAG_BLOCKQUOTE, TAG_CAPTION, TAG_ADDRESS, TAG_FIELDSET, TAG_LEGEND, TAG_DD,
                      TAG_DT, TAG_LI});
}
bool is_unsplittable(int32_t tag) {
  return tag_in(tag, {TAG_TD, TAG_TH, TAG_BLOCKQUOTE, TAG_CAPTION, TAG_ADDRESS, TAG_FIELDSET, TAG_LEGEND, TAG_OL, TAG_UL,
                      TAG_DL, TAG_MENU, TAG_DIR, TAG_PRE, TAG_TABLE});
}

element* element_of(const bookmark& bm) {
  node* n = bm.target.ptr();
  if (!n) return nullptr;
  return n->is_element() ? static_cast<element*>(n) : n->parent_element();
}

// The lines of a text: CR LF, a lone LF and a lone CR each end one; a break
// at the very end adds no empty line.
tool::array<tool::ustring> split_lines(tool::wchars text) {
  tool::array<tool::ustring> lines;
  tool::wchars line;
  bool found = false;
  while (tool::chop_line(text, line, found)) lines.push(tool::ustring(line));
  if (lines.is_empty()) lines.push(tool::ustring());
  return lines;
}

bool has_line_break(tool::wchars chars) {
  for (int32_t i = 0; i < chars.length; ++i)
    if (chars.start[i] == u'\r' || chars.start[i] == u'\n') return true;
  return false;
}

}  // namespace

// Undoes the actions a failing operation added to a transaction it did not
// open, so the transaction holds only finished changes.
void undo_since(action& t, atomic_action* mark, view* v, editing_ctx* ctx) {
  while (t.first && t.first.ptr() != mark) {
    tool::handle<atomic_action> a = t.first;
    t.first = a->next;
    try {
      a->undo(v, ctx);
    } catch (const tool::exception&) {
      // Best effort: the rest still goes back.
    }
  }
}

// ---- position and element tests ----------------------------------------------------

bool is_list_container(int32_t tag) { return tag_in(tag, {TAG_UL, TAG_OL, TAG_MENU, TAG_DIR}); }

bool in_preformatted(view* v, const bookmark& pos) {
  if (!pos.valid() || !pos.is_position_valid(v)) return false;
  element* tb = pos.target->text_block_container();
  return tb && tb->tag_id() == TAG_PRE;
}

bool is_last_significant(element* e) {
  if (e->next_element_sibling()) return false;
  node* n = e->next_sibling();
  return !n || n->is_blank();
}

bool is_first_significant(element* e) {
  if (e->prev_element_sibling()) return false;
  node* n = e->prev_sibling();
  return !n || n->is_blank();
}

tool::handle<element> new_block_like(const element* e) {
  tool::handle<element> b = e->clone_element(false, false);
  const int32_t t = e->tag_id();
  b->tag = t == TAG_DD ? TAG_DT : t == TAG_DT ? TAG_DD : t == TAG_LI ? TAG_LI : TAG_P;
  b->flags &= ~EF_MANAGED_CHILDREN;
  b->state.low &= ~STATE_SYNTHETIC;
  return b;
}

element* block_at(element* e, element* root) {
  for (element* at = e; at; at = at->parent_element()) {
    if (at == root) return root;
    const int32_t dc = tag_display_class(at->tag_id());
    if (dc == 1 || dc == 2 || dc == 7) {
      if (is_list_container(at->tag_id())) return nullptr;
      const int32_t cc = tag_content_model(at->tag_id());
      if (cc == 0 || cc == 1) return at;
    }
  }
  return nullptr;
}

element* empty_text_block_at(const bookmark& pos) {
  node* n = pos.target.ptr();
  element* tb = n ? n->text_block_container() : nullptr;
  if (!tb) return nullptr;
  if (n->is_br()) return is_empty_of_content(tb) ? tb : nullptr;
  if (n->is_text()) {
    if (tb->children.length() != 1) return nullptr;
    tool::wchars c = n->text_chars();
    if (c.length == 0 || (c.length == 1 && std::iswspace(wint_t(c.start[0])))) return tb;
  }
  return nullptr;
}

bool needs_new_paragraph(const bookmark& pos, view* v) {
  if (pos.is_caret_stop(v) || !pos.target || !pos.target->is_element()) return false;
  element* e = element_of(pos);
  if (!e || e->is_inline_level(v)) return false;
  element* p = e->parent_element();
  if (p && is_first_significant(e)) return !is_block_container(p->tag_id());
  return true;
}

bool step_out_to_container(bookmark& pos) {
  element* e = element_of(pos);
  if (!e || !e->parent_element()) return false;
  bookmark out;
  if (pos.at_element_start())
    out = e->position_in_parent(false);
  else if (pos.at_element_end())
    out = e->position_in_parent(true);
  else
    return false;
  element* container = element_of(out);
  if (!container || !is_block_container(container->tag_id())) return false;
  pos = out;
  return true;
}

element* text_container_at(view* v, bookmark& pos, element* root) {
  // Each round moves the position up by at least one level.
  for (int32_t guard = 0; pos.valid() && guard < 4096; ++guard) {
    element* s = element_of(pos);
    if (!s) return nullptr;
    if (s == root) {
      if (!pos.target->is_text()) pos = root->last_caret_position(v);
      return root;
    }
    const int32_t dc = tag_display_class(s->tag_id());
    if (dc == 4 || dc == 5 || dc == 6) {
      pos = s->position_in_parent(true);
      continue;
    }
    if (dc == 1 || dc == 2 || dc == 7) {
      if (is_list_container(s->tag_id())) {
        if (pos.at_element_start())
          pos = s->position_in_parent(false);
        else if (pos.at_element_end())
          pos = s->position_in_parent(true);
        else
          return nullptr;
        continue;
      }
      const int32_t cc = tag_content_model(s->tag_id());
      if (cc == 0 || cc == 1) return s;
    }
    if (dc == 3 || dc == 1) return pos.target->text_block_container();
    pos = s->position_in_parent(true);
  }
  return nullptr;
}

bookmark break_position(element* root, const bookmark& pos) {
  element* el = element_of(pos);
  tool::check(el != nullptr, "el");
  if (el->is_atomic() && el != root) return el->position_in_parent(pos.at_element_end());
  const int32_t t = el->tag_id();
  if (t == TAG_TBODY || t == TAG_THEAD || t == TAG_TFOOT) return bookmark();
  return pos;
}

element* break_in_container(view* v, editing_ctx* ctx, action& t, element* c, bookmark& pos) {
  bool split = false;
  bookmark none;
  (void)split_up_to(t, pos, c, false, split, none, false, v, ctx);
  const int32_t a = pos.target.ptr() == c ? pos.linear_pos() : c->children.length();
  int32_t e = a;
  while (e < c->children.length()) {
    node* n = c->children[e].ptr();
    if (n->is_element() && static_cast<element*>(n)->is_block_level(v)) break;
    ++e;
  }
  tool::array<tool::handle<node>> moving;
  for (int32_t i = a; i < e; ++i) moving.push(c->children[i]);
  if (a < e) (void)delete_nodes_range(ctx, v, t, c, a, e);
  // The moved nodes go in as a recorded step of their own: undo takes them
  // back out of the paragraph, so redo finds the paragraph empty.
  tool::handle<element> para = element::create(TAG_P);
  (void)insert_node(ctx, v, t, c, a, para.ptr());
  if (!moving.is_empty()) (void)insert_nodes(t, para.ptr(), 0, moving.as_slice(), v, ctx);
  pos = para->start_position();
  return para.ptr();
}

// Deletes `el` and each parent it leaves empty of content, up to the root.
void delete_empty_ancestors(view* v, editing_ctx* ctx, action& t, element* el) {
  tool::handle<element> at(el);
  while (at && at.ptr() != ctx->root_of() && at->parent_element() && is_empty_of_content(at.ptr())) {
    tool::handle<element> p(at->parent_element());
    (void)delete_node(v, ctx, t, at.ptr());
    at = p;
  }
}

namespace {

// A block inside a DD or DT leaves the term as a term of the other kind:
// its parent is split behind it, the term right behind that parent, and
// the block goes between the term's halves.
element* lift_out_of_term(view* v, editing_ctx* ctx, action& t, element* e, int32_t new_tag) {
  tool::handle<element> keep(e);
  tool::handle<element> p(e->parent_element());
  tool::handle<element> g(p->parent_element());
  tool::handle<element> outer(g->parent_element());
  if (!is_last_significant(e)) (void)split_node(t, p.ptr(), e->node_index() + 1, false, v);
  int32_t at = g->node_index() + 1;
  if (!is_last_significant(p.ptr())) {
    tool::handle<node> second = split_node(t, g.ptr(), p->node_index() + 1, false, v);
    tool::check(bool(second), "new_list_item");
  }
  (void)delete_node(v, ctx, t, e);
  (void)insert_node(ctx, v, t, outer.ptr(), at, e);
  if (new_tag != e->tag_id()) (void)morph_element(t, e, new_tag, v, ctx);
  delete_empty_ancestors(v, ctx, t, p.ptr());
  return e;
}

}  // namespace

// Moves `e` out of its parent: after, before or between the halves of it.
element* lift_element(view* v, editing_ctx* ctx, action& t, element* e) {
  tool::handle<element> keep(e);
  tool::handle<element> p(e->parent_element());
  tool::handle<element> g(p ? p->parent_element() : nullptr);
  if (p && e->tag_id() == TAG_BLOCKQUOTE && p->is_descendant_of(ctx->root_of(), true)) {
    // A quote steps out by giving its place to its content.
    bookmark first, last;
    unwrap_element(t, e, v, first, last);
    return p.ptr();
  }
  // The editing root is never split nor left.
  if (!p || !g || p.ptr() == ctx->root_of() || !p->is_descendant_of(ctx->root_of(), false)) return nullptr;
  int32_t new_tag = e->tag_id();
  const int32_t et = e->tag_id(), pt = p->tag_id(), gt = g->tag_id();
  if (et != TAG_BLOCKQUOTE && pt != TAG_BLOCKQUOTE && pt != TAG_LI && et != TAG_LI && (gt == TAG_DD || gt == TAG_DT) &&
      g->parent_element())
    return lift_out_of_term(v, ctx, t, e, gt == TAG_DD ? TAG_DT : TAG_DD);
  if (et == TAG_BLOCKQUOTE) {
    new_tag = TAG_BLOCKQUOTE;
  } else if (pt == TAG_BLOCKQUOTE) {
    new_tag = TAG_P;
  } else if (pt == TAG_LI) {
    new_tag = TAG_LI;
  } else if (et != TAG_LI) {
    if (pt == TAG_DD)
      new_tag = TAG_DT;
    else if (pt == TAG_DT)
      new_tag = TAG_DD;
    else if (et == TAG_DD || et == TAG_DT)
      new_tag = TAG_P;
  } else if (is_list_container(gt)) {
    new_tag = TAG_LI;
  } else if (element* outer = g->parent_element(); outer && is_list_container(outer->tag_id())) {
    // An item of a list nested in item G becomes an item of the outer
    // list after G; the items after it stay nested under it.
    tool::handle<node> new_list = e->node_index() > 0 ? split_node(t, p.ptr(), e->node_index(), false, v) : p;
    tool::check(bool(new_list), "new_list");
    tool::handle<node> new_item = split_node(t, g.ptr(), new_list->node_index(), true, v);
    tool::check(bool(new_item), "new_list_item");
    auto* list = static_cast<element*>(new_list.ptr());
    auto* item = static_cast<element*>(new_item.ptr());
    (void)delete_node(v, ctx, t, list);
    (void)delete_node(v, ctx, t, e);
    (void)insert_node(ctx, v, t, outer, item->node_index(), e);
    if (!list->children.is_empty()) (void)insert_node(ctx, v, t, e, e->children.length(), list);
    if (is_empty_of_content(item)) (void)delete_node(v, ctx, t, item);
    if (list != p.ptr()) delete_empty_ancestors(v, ctx, t, p.ptr());
    return e;
  } else {
    new_tag = TAG_P;
    for (const auto& c : e->children)
      if (c->is_element()) {
        const int32_t dc = tag_display_class(static_cast<element*>(c.ptr())->tag_id());
        if (dc != 0 && dc != 3) new_tag = TAG_DIV;
      }
  }
  const bool last = is_last_significant(e);
  const bool first = is_first_significant(e);
  if (last) {
    (void)delete_node(v, ctx, t, e);
    (void)insert_node(ctx, v, t, g.ptr(), p->node_index() + 1, e);
  } else if (first) {
    (void)delete_node(v, ctx, t, e);
    (void)insert_node(ctx, v, t, g.ptr(), p->node_index(), e);
  } else {
    tool::handle<node> second = split_node(t, p.ptr(), e->node_index(), false, v);
    tool::check(bool(second), "new_list");
    (void)delete_node(v, ctx, t, e);
    (void)insert_node(ctx, v, t, g.ptr(), p->node_index() + 1, e);
  }
  if (new_tag != e->tag_id()) (void)morph_element(t, e, new_tag, v, ctx);
  delete_empty_ancestors(v, ctx, t, p.ptr());
  return e;
}

element* lift_empty_item(view* v, editing_ctx* ctx, action& t, element* el) {
  element* p = el->parent_element();
  element* g = p ? p->parent_element() : nullptr;
  if (!p || !g) return nullptr;
  const int32_t et = el->tag_id(), pt = p->tag_id();
  if ((et == TAG_LI && is_list_container(pt)) || ((et == TAG_DT || et == TAG_DD) && pt == TAG_DL) ||
      pt == TAG_BLOCKQUOTE)
    return lift_element(v, ctx, t, el);
  return nullptr;
}

// ---- text insertion ----------------------------------------------------------------

bool richtext_ctl::perform_insert_text(view* v, action& t, bookmark start, bookmark end, tool::wchars chars) {
  (void)remove_composition(v);
  if (!start.valid() || !end.valid() || !root || !start.target->is_descendant_of(root, true) ||
      !end.target->is_descendant_of(root, true))
    return false;
  // Typing: append to the current step's insertion. The caret only needs
  // to lie in the text: the last key press dropped the block's layout.
  if (start.equals_exact(end) && start.target->is_text() && !has_line_break(chars) &&
      start.linear_pos() <= start.target->text_chars().length && pending_apply.is_empty() &&
      pending_remove.is_empty()) {
    if (html::behavior::insert_text* typing = current_insert_text()) {
      bookmark pos = start;
      action* step = current_action();
      if (typing->extend(v, this, *step, pos, chars)) {
        post_event(v, root, root, evt_input, reason_typing_extended, true);
        (void)select_range(v, bookmark(), bookmark());
        if (v) v->update(true);
        (void)select_range(v, pos, bookmark());
        step->record_after(this);
        return true;
      }
    }
  }
  if (at_row_edge(start, end, true)) return insert_row_at_position(v, start);
  settle(v);
  atomic_action* mark = t.first.ptr();
  // Setting the selection empties the pending lists: they apply below.
  const tool::array<int32_t> applying(pending_apply);
  const tool::array<tool::array<int32_t>> removing(pending_remove);
  try {
    (void)select_range(v, bookmark(), bookmark());
    const bool one_code_point =
        chars.length == 1 || (chars.length == 2 && (chars.start[0] & 0xFC00) == 0xD800 && (chars.start[1] & 0xFC00) == 0xDC00);
    t.kind = one_code_point ? 0 : 1;
    if (start.differs_exact(end)) {
      order_positions(start, end);
      start = remove_range(v, this, t, start, end, false);
    }
    bookmark pos = start;
    if (!pos.valid()) throw tool::exception("pos.valid()");
    const tool::array<tool::ustring> lines = split_lines(chars);
    if (in_preformatted(v, pos)) {
      for (int32_t i = 0; i < lines.length(); ++i) {
        tool::ustring line = lines[i];
        if (i + 1 < lines.length()) line.append(u'\n');
        if (!line.is_empty()) (void)insert_chars(this, v, t, pos, line.chars());
      }
    } else {
      const bool more = lines.length() > 1;
      // A BR alone in its block stays where it is: the insertion replaces
      // it with the text.
      node* br = pos.target->is_br() ? pos.target.ptr() : nullptr;
      element* br_parent = br ? br->parent_element() : nullptr;
      if (br && (!br_parent || br_parent->children.length() > 1)) {
        element* parent = br_parent;
        tool::check(parent != nullptr, "p");
        tool::handle<html::text> made = html::text::create(tool::wchars());
        if (br->is_start_position(pos)) {
          (void)insert_node(this, v, t, parent, br->node_index(), made.ptr());
          pos = made->last_caret_position();
        } else {
          (void)insert_node(this, v, t, parent, br->node_index() + 1, made.ptr());
          pos = made->first_caret_position();
        }
      }
      element* container_root = container_of(v, pos);
      element* container = text_container_at(v, pos, container_root);
      if (step_out_to_container(pos)) {
        tool::check(pos.target->is_element(), "bm.node->is_element()");
        auto* p = static_cast<element*>(pos.target.ptr());
        const int32_t i = pos.linear_pos();
        if (i >= 1 && p->children[i - 1]->is_text()) {
          pos = p->children[i - 1]->end_position();
        } else if (i < p->children.length() && p->children[i]->is_text()) {
          pos = p->children[i]->start_position();
        } else {
          tool::handle<html::text> made = html::text::create(tool::wchars());
          (void)insert_node(this, v, t, p, i, made.ptr());
          pos = made->start_position();
        }
      } else if (needs_new_paragraph(pos, v)) {
        element* e = element_of(pos);
        tool::handle<html::text> made = html::text::create(tool::wchars());
        element* parent = e->parent_element();
        tool::check(parent != nullptr, "p");
        if (pos.at_element_start() || pos.at_element_end()) {
          tool::handle<element> b = new_block_like(e);
          b->append_child(made.ptr(), nullptr);
          (void)insert_node(this, v, t, parent, e->node_index() + (pos.at_element_start() ? 0 : 1), b.ptr());
        } else {
          (void)insert_node(this, v, t, parent, e->node_index(), made.ptr());
        }
        pos = made->start_position();
      } else if (more && container == container_root && container_root) {
        tool::check(pos.target->is_text(), "bm.node->is_text()");
        tool::handle<element> b = new_block_like(element_of(pos));
        (void)wrap_nodes_in(t, container_root, 0, container_root->children.length(), b.ptr(), v);
      }
      // Where the inserted text starts: pending formatting covers it all.
      bookmark inserted_from;
      for (int32_t i = 0; i < lines.length(); ++i) {
        if (!lines[i].is_empty()) {
          (void)insert_chars(this, v, t, pos, lines[i].chars());
        } else if (!pos.target->is_text()) {
          tool::handle<html::text> made = html::text::create(tool::wchars());
          if (element* at = element_of(pos)) {
            (void)insert_node(this, v, t, at, pos.target->is_element() ? pos.linear_pos() : 0, made.ptr());
            pos = made->start_position();
          }
        }
        if (i == 0 && pos.target->is_text())
          inserted_from = bookmark(pos.target.ptr(), std::max(pos.linear_pos() - lines[0].length(), 0), false);
        if (i + 1 == lines.length()) break;
        element* f = block_at(element_of(pos), container_root);
        if (!f || !f->parent_element()) continue;
        bookmark tracked = pos;
        bool split = false;
        bookmark moving = pos;
        (void)split_up_to(t, moving, f->parent_element(), true, split, tracked, false, v, this);
        if (split) {
          pos = tracked;
          if (pos.target->is_element()) {
            auto* at = static_cast<element*>(pos.target.ptr());
            if (at->children.is_empty() || !at->children[0]->is_text()) {
              tool::handle<html::text> made = html::text::create(tool::wchars());
              (void)insert_node(this, v, t, at, 0, made.ptr());
              pos = made->start_position();
            } else {
              pos = at->children[0]->start_position();
            }
          }
        } else {
          tool::handle<element> next_block = f->clone_element(false, true);
          (void)next_block->attributes.remove(attribute_id("id"));
          tool::handle<html::text> made = html::text::create(tool::wchars());
          next_block->append_child(made.ptr(), nullptr);
          (void)insert_node(this, v, t, f->parent_element(), f->node_index() + 1, next_block.ptr());
          pos = made->start_position();
        }
      }
      // Pending formatting goes on the inserted text: removals first, then
      // the spans, each list from its last entry.
      if ((!applying.is_empty() || !removing.is_empty()) && inserted_from.valid() && pos.target->is_text() &&
          inserted_from.is_before(pos)) {
        const attribute_list none;
        // The lines' new blocks are text blocks once laid out.
        settle(v);
        bookmark from = inserted_from, to = pos;
        for (int32_t i = removing.length() - 1; i >= 0; --i)
          (void)remove_spans_range(v, t, from, to, removing[i].as_slice(), none);
        for (int32_t i = applying.length() - 1; i >= 0; --i) (void)apply_span_range(v, t, from, to, applying[i], none);
        // The caret stays inside the new span, behind the text, so that
        // typing goes on in it.
        node* last = to.target.ptr();
        while (last && last->is_element() && !static_cast<element*>(last)->children.is_empty())
          last = static_cast<element*>(last)->children.last().ptr();
        if (last && last->is_text() && last->text_chars().length > 0)
          pos = bookmark(last, last->text_chars().length - 1, true);
        else if (to.valid())
          pos = to;
      }
    }
    if (v) v->update(true);
    (void)select_range(v, pos, bookmark());
    return true;
  } catch (const tool::exception&) {
    // Only what this call added goes back; a script's open transaction
    // keeps its earlier changes.
    undo_since(t, mark, v, this);
    return false;
  }
}

// ---- breaks ------------------------------------------------------------------------

bool richtext_ctl::insert_break(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) {
  return perform_insert_break(v, caret_pos, anchor_pos.valid() ? anchor_pos : caret_pos);
}

bool richtext_ctl::perform_insert_break(view* v, bookmark start, bookmark end) {
  if (at_row_edge(start, end)) return insert_row_at_position(v, start);
  (void)remove_composition(v);
  settle(v);
  tool::handle<range_action> step(new range_action(this, tool::wchars(u"insert break", 12)));
  action& t = open_transaction ? static_cast<action&>(*open_transaction) : static_cast<action&>(*step);
  atomic_action* mark = t.first.ptr();
  html::element* r = root_of();
  try {
    bookmark pos = start;
    if (start.differs_exact(end)) {
      order_positions(start, end);
      pos = remove_range(v, this, t, start, end, false);
    }
    // Deletions made before a refusal stay in this step: it is recorded.
    auto refuse = [&]() {
      if (!open_transaction) commit_action(v, step.ptr());
      return false;
    };
    if (!pos.valid() || !r) return refuse();
    bool step_after = true;
    pos = break_position(r, pos);
    if (!pos.valid()) return refuse();
    element* o = nullptr;
    for (element* at = element_of(pos); at; at = at->parent_element()) {
      if (at->is_block_level(v) || at == r) {
        o = at;
        break;
      }
    }
    if (o && o->is_descendant_of(container_of_node(v, o), true)) {
      bool done = false;
      if (in_preformatted(v, pos)) {
        bookmark at = pos;
        if (insert_chars(this, v, t, at, tool::wchars(u"\n", 1))) {
          pos = at;
          step_after = false;
          done = true;
        }
      }
      if (!done) {
        if (element* u = empty_text_block_at(pos)) {
          if (lift_empty_item(v, this, t, u)) {
            pos = u->start_position();
            done = true;
          }
        }
      }
      auto insert_block = [&](element* of, bool after) {
        tool::handle<element> b = new_block_like(of);
        b->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
        if (of == r)
          (void)insert_node(this, v, t, of, after ? of->children.length() : 0, b.ptr());
        else
          (void)insert_node(this, v, t, of->parent_element(), of->node_index() + (after ? 1 : 0), b.ptr());
        pos = b->start_position();
      };
      if (!done && pos.equals_exact(o->end_position()) && o != r) {
        insert_block(o, true);
        done = true;
      }
      if (!done && pos.equals_exact(o->start_position()) && o != r) {
        // The caret stays with the text that moved down.
        const bookmark kept = pos;
        insert_block(o, false);
        pos = kept;
        done = true;
      }
      const bookmark last = o->last_caret_position(v), first = o->first_caret_position(v);
      for (int32_t side = 0; !done && side < 2; ++side) {
        const bool at_last = side == 0;
        if (!(at_last ? pos.equals_exact(last) || empty_text_block_at(pos) : pos.equals_exact(first))) continue;
        const bookmark kept = pos;
        if (is_unsplittable(o->tag_id())) {
          (void)break_in_container(v, this, t, o, pos);
        } else if (o->is_inline_block(v)) {
          o = o->parent_element();
        } else {
          insert_block(o, at_last);
          if (!at_last) pos = kept;
        }
        done = true;
      }
      if (!done) {
        element* at_el = element_of(pos);
        const bool at_block_start = pos.target->is_element() && pos.at_element_start() && at_el->is_block_level(v);
        const bool at_block_end = pos.target->is_element() && pos.at_element_end() && at_el->is_block_level(v);
        if ((at_block_start || at_block_end) && at_el->parent_element()) {
          tool::handle<element> para = element::create(TAG_P);
          para->append_child(html::text::create(tool::wchars(u" ", 1)).ptr(), nullptr);
          (void)insert_node(this, v, t, at_el->parent_element(), at_el->node_index() + (at_block_end ? 1 : 0), para.ptr());
          pos = para->first_caret_position();
        } else if (!is_unsplittable(o->tag_id()) && container_of_node(v, o) != o) {
          bool split = false;
          bookmark none;
          element* second = split_to_end_of(t, pos, o, false, split, none, v, this);
          if (v) second->ensure_layout(v);
          pos = second->first_caret_position();
          if (!second->is_text_block() && !second->is_empty() && is_block_container(second->tag_id())) {
            node* head = second->first_child();
            const bool blank_head = head && head->is_blank();
            if (blank_head || (head && head->is_element() && static_cast<element*>(head)->is_block_level(v))) {
              if (blank_head) (void)delete_node(v, this, t, head);
              tool::handle<element> line = element::create(TAG_TEXT);
              (void)insert_node(this, v, t, second, 0, line.ptr());
              pos = line->position_in_parent(false);
            }
          }
        } else {
          (void)break_in_container(v, this, t, o, pos);
        }
      }
    }
    if (v) v->update(true);
    if (step_after) {
      bookmark moved = pos;
      if (!pos.is_caret_stop(v) && advance(v, moved, step_forward)) pos = moved;
      if (pos.valid()) (void)select_range(v, pos, bookmark());
    } else {
      (void)select_range(v, pos, bookmark());
    }
    if (!open_transaction) commit_action(v, step.ptr());
    return true;
  } catch (const tool::exception&) {
    undo_since(t, mark, v, this);
    return false;
  }
}

bool richtext_ctl::insert_soft_break(view* v, const bookmark& start, const bookmark& end) {
  const bookmark other = end.valid() ? end : start;
  if (in_preformatted(v, start)) return run_insert_text(v, start, other, tool::wchars(u"\n", 1));
  tool::handle<element> br = element::create(TAG_BR);
  return perform_insert_element(v, start, other, br.ptr());
}

bool richtext_ctl::run_own_step(view* v, tool::wchars step_name, bookmark start, bookmark end, const place_fn& place) {
  (void)remove_composition(v);
  settle(v);
  tool::handle<range_action> step(new range_action(this, step_name));
  try {
    bookmark pos = start;
    if (start.differs_exact(end)) {
      order_positions(start, end);
      pos = remove_range(v, this, *step, start, end, false);
    }
    const bool placed = pos.valid() && place(*step, pos);
    if (placed) {
      if (v) v->update(false);
      bookmark moved = pos;
      if (!pos.is_caret_stop(v) && advance(v, moved, step_forward)) pos = moved;
      (void)select_range(v, pos, bookmark());
    }
    // A refusal after the range went keeps the deletion as an undoable
    // step; an empty step is not recorded.
    commit_action(v, step.ptr());
    return placed;
  } catch (const tool::exception&) {
    step->undo(v, this);
    return false;
  }
}

bool richtext_ctl::perform_insert_element(view* v, const bookmark& start, const bookmark& end, html::element* el) {
  tool::handle<html::element> keep(el);
  return run_own_step(v, tool::wchars(u"insert element", 14), start, end, [&](action& t, bookmark& pos) {
    const int32_t dc = tag_display_class(el->tag_id());
    element* c = (dc == 2 || (dc >= 4 && dc <= 7)) ? pos.target->nearest_block(false) : element_of(pos);
    if (!c || !c->is_descendant_of(root_of(), true)) return false;
    bool split = false;
    bookmark none;
    (void)split_up_to(t, pos, c, false, split, none, false, v, this);
    const int32_t index = pos.target.ptr() == c ? pos.linear_pos() : c->children.length();
    (void)insert_node(this, v, t, c, index, el);
    pos = el->position_in_parent(true);
    return true;
  });
}

bool richtext_ctl::split_paragraph(view* v, const bookmark& start, const bookmark& end) {
  if (at_row_edge(start, end)) return insert_row_at_position(v, start);
  html::element* r = root_of();
  const bookmark other = end.valid() ? end : start;
  settle(v);
  element* b = start.valid() ? block_at(element_of(start), r) : nullptr;
  // Paragraphs break as Enter does; the range goes inside that one step.
  if (b && tag_in(b->tag_id(), {TAG_P, 53, 54, 55, 56, 57, 58, TAG_BLOCKQUOTE}))
    return insert_break(v, start, other);
  return run_own_step(v, tool::wchars(u"split paragraph", 15), start, other, [&](action& t, bookmark& pos) {
    b = block_at(element_of(pos), r);
    if (!b || !b->is_descendant_of(r, true)) return false;
    auto new_para = [&](int32_t index) {
      tool::handle<element> para = element::create(TAG_P);
      para->append_child(html::text::create(tool::wchars()).ptr(), nullptr);
      (void)insert_node(this, v, t, b, index, para.ptr());
      pos = para->start_position();
    };
    if (pos.equals_exact(b->last_caret_position(v)))
      new_para(b->children.length());
    else if (pos.equals_exact(b->first_caret_position(v)))
      new_para(0);
    else
      (void)break_in_container(v, this, t, b, pos);
    return true;
  });
}

}  // namespace html::behavior
