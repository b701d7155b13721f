#include "html/dom/tree_helpers.h"

#include <cstdint>
#include <limits>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

bool is_self_or_ancestor(const node* n, const element* el) {
  if (n == el) return true;
  // A node without children can be an ancestor of nothing: no walk up.
  if (!n || !el || !n->first_child()) return false;
  for (const element* p = el->parent_element(); p; p = p->parent_element())
    if (p == n) return true;
  return false;
}

namespace {

node* up(const ancestor_rule& rule, node* n, view* v) {
  switch (rule.up) {
    case ancestor_rule::up_link::logical_parent: return n->layout_parent();
    case ancestor_rule::up_link::view_parent:
      return n->is_element() ? static_cast<element*>(n)->owner_or_parent(v) : n->parent_element();
    default: return n->parent_element();
  }
}

// The node and its ancestors, root first.
void chain(const ancestor_rule& rule, node* n, view* v, tool::array<node*>& out) {
  for (; n; n = up(rule, n, v)) out.push(n);
  for (int32_t i = 0, j = out.length() - 1; i < j; ++i, --j) {
    node* t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
}

}  // namespace

node* common_ancestor_by(const ancestor_rule& rule, node* a, node* b, view* v) {
  if (!a || !b) return nullptr;
  node* found = nullptr;
  if (a == b) {
    switch (rule.same) {
      case ancestor_rule::same_node::parent: found = a->parent_element(); break;
      case ancestor_rule::same_node::logical_parent: found = a->layout_parent(); break;
      default: found = a; break;
    }
  } else {
    tool::array<node*> ca, cb;
    chain(rule, a, v, ca);
    chain(rule, b, v, cb);
    for (int32_t i = 0; i < ca.length() && i < cb.length() && ca[i] == cb[i]; ++i) found = ca[i];
  }
  switch (rule.last) {
    case ancestor_rule::final_step::document_for_non_element:
      if (found && !found->is_element()) found = found->get_document();
      break;
    case ancestor_rule::final_step::same_view:
      if (!v || a->get_view() != v || b->get_view() != v) found = nullptr;
      break;
    default: break;
  }
  return found;
}

namespace {

using up_link = ancestor_rule::up_link;
using same_node = ancestor_rule::same_node;
using final_step = ancestor_rule::final_step;

constexpr ancestor_rule common_ancestor_rule{up_link::dom_parent, same_node::parent, final_step::document_for_non_element};
constexpr ancestor_rule common_logical_rule{up_link::logical_parent, same_node::logical_parent,
                                            final_step::document_for_non_element};
constexpr ancestor_rule ancestor_element_rule{up_link::dom_parent, same_node::itself, final_step::none};
constexpr ancestor_rule common_parent_rule{up_link::dom_parent, same_node::parent, final_step::none};
constexpr ancestor_rule view_ancestor_rule{up_link::view_parent, same_node::logical_parent, final_step::same_view};
constexpr ancestor_rule ancestor_node_rule{up_link::dom_parent, same_node::itself, final_step::none};
constexpr ancestor_rule logical_node_rule{up_link::logical_parent, same_node::itself, final_step::none};

}  // namespace

node* common_ancestor(node* a, node* b) { return common_ancestor_by(common_ancestor_rule, a, b); }
node* common_logical_ancestor(node* a, node* b) { return common_ancestor_by(common_logical_rule, a, b); }
node* common_ancestor_element(node* a, node* b) { return common_ancestor_by(ancestor_element_rule, a, b); }
node* common_parent(node* a, node* b) { return common_ancestor_by(common_parent_rule, a, b); }
node* common_view_ancestor(node* a, node* b, view* v) { return common_ancestor_by(view_ancestor_rule, a, b, v); }
node* common_ancestor_node(node* a, node* b) { return common_ancestor_by(ancestor_node_rule, a, b); }
node* common_logical_ancestor_node(node* a, node* b) { return common_ancestor_by(logical_node_rule, a, b); }

bool element::swap_elements(element* a, element* b, view* v) {
  if (!a || !b) return false;
  if (a == b) return true;
  // A fragment has no place of its own to give: it never becomes a child.
  if (a->inserts_as_children() || b->inserts_as_children()) return false;
  int32_t ta = a->tag_id(), tb = b->tag_id();
  if ((ta == known::tag_tr) != (tb == known::tag_tr)) return false;
  if ((ta == TAG_TD) != (tb == TAG_TD)) return false;
  element* pa = a->parent_element();
  element* pb = b->parent_element();
  // A cycle (one inside the other) or a parentless element would tear the tree.
  if (!pa || !pb || a->is_descendant_of(b, false) || b->is_descendant_of(a, false)) return false;
  int32_t ia = a->node_index(), ib = b->node_index();
  if (ia < 0 || ia >= pa->children.length() || pa->children[ia].ptr() != a) return false;
  if (ib < 0 || ib >= pb->children.length() || pb->children[ib].ptr() != b) return false;
  tool::handle<element> hold_a(a), hold_b(b);
  pa->children[ia] = tool::handle<node>(b);
  pb->children[ib] = tool::handle<node>(a);
  b->node::set_parent(pa, ia);
  a->node::set_parent(pb, ib);
  pa->flags &= ~EF_INDEXES_CURRENT;
  pb->flags &= ~EF_INDEXES_CURRENT;
  if (!v) return true;
  if (pa == pb) {
    layout_data* la = a->layout_record();
    layout_data* lb = b->layout_record();
    bool same_shape = la != layout_data::empty_instance() && lb != layout_data::empty_instance() &&
                      la->content_width == lb->content_width && la->content_height == lb->content_height &&
                      ta == tb && a->used_style.ptr() == b->used_style.ptr() && (a->flags & EF_LAYOUT_VALID) &&
                      (b->flags & EF_LAYOUT_VALID);
    if (same_shape) {
      // Equal boxes: the two exchange their places without a new layout.
      v->refresh_element(a);
      v->refresh_element(b);
      auto exchange = [](layout_data* x, layout_data* y) {
        int32_t cx = x->content_x, cy = x->content_y;
        x->content_x = y->content_x;
        x->content_y = y->content_y;
        y->content_x = cx;
        y->content_y = cy;
      };
      exchange(la, lb);
      layout_data::geometry_changed();
      if (a->is_table_row() && b->is_table_row()) {
        element* ca = a->first_element_child();
        element* cb = b->first_element_child();
        for (; ca && cb; ca = ca->next_element_sibling(), cb = cb->next_element_sibling())
          if (ca->layout_record() != layout_data::empty_instance() &&
              cb->layout_record() != layout_data::empty_instance())
            exchange(ca->layout_record(), cb->layout_record());
      }
      v->invalidate_intrinsics(pa);
      v->ensure_size(pa);
    } else {
      v->refresh_element(a);
      v->refresh_element(b);
      if ((a->flags & EF_NO_STYLE_SHARING) || (b->flags & EF_NO_STYLE_SHARING)) v->refresh_style(pa);
      pa->drop_layout(v);
      v->ensure_size(pa);
    }
    return true;
  }
  for (element* p : {pa, pb}) {
    p->drop_layout(v);
    v->refresh_style(p);
  }
  v->add_to_update(a, 5);
  v->add_to_update(b, 5);
  v->request_relayout(pa, 3);
  v->request_relayout(pb, 3);
  return true;
}

int32_t element::list_item_number(view* v) {
  element* p = parent_element();
  if (!p) return 0;
  const int32_t marker = used_style_of(v)->paragraph.list_marker_style;
  auto is_item = [v, marker](element* el) {
    const style* s = el->used_style_of(v);
    return effective(s->box.display) == 5 && s->paragraph.list_marker_style == marker;
  };
  // A reversed list counts down, from its number of items unless "start"
  // says otherwise.
  static const int32_t reversed_id = attribute_id("reversed");
  const bool reversed = p->attributes.contains(reversed_id);
  const int64_t step = reversed ? -1 : 1;
  // Items from this one back to the nearest with a "value" (wide sums:
  // "start" and "value" may hold any int32).
  int64_t k = 0;
  int64_t n = 0;
  bool valued = false;
  for (element* el = this; el && is_item(el); el = el->prev_element_sibling()) {
    const int32_t value = el->attributes.integer(ATTR_VALUE, 0);
    if (value != 0) {
      n = int64_t(value) + k * step;
      valued = true;
      break;
    }
    ++k;
  }
  if (!valued) {
    int64_t start = 1;
    if (p->attributes.contains(known::attr_start)) {
      start = p->attributes.integer(known::attr_start, 1);
    } else if (reversed) {
      start = 0;
      for (element* el = p->first_element_child(); el; el = el->next_element_sibling())
        if (is_item(el)) ++start;
    }
    n = start + (k - 1) * step;
  }
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(n);
}

bool element::is_paragraph_like() const {
  switch (tag_id()) {
    case TAG_P:
    case TAG_TEXT:
    case known::tag_blockquote:
    case TAG_DD:
    case TAG_DT:
    case TAG_LI:
      return true;
    default:
      return false;
  }
}

bool element::needs_caret_gap(view* v, bool forward) {
  if (is_inline_block(v)) return true;
  if (is_paragraph_like()) return false;
  element* neighbour = forward ? next_element_sibling() : prev_element_sibling();
  if (neighbour && neighbour->is_paragraph_like()) return false;
  switch (tag_id()) {
    case TAG_UL:
    case TAG_OL:
    case known::tag_dl:
    case TAG_TABLE:
    case known::tag_figure:
      return !(forward && next_element_sibling());
    default:
      return false;
  }
}

bool element::child_with_uid(int32_t uid, element*& out) const {
  tool::array<tool::handle<node>> nodes;
  nodes_with_generated(nodes);
  for (const auto& n : nodes)
    if (n && n->is_element() && n->uid() == uid) {
      out = static_cast<element*>(n.ptr());
      return true;
    }
  return false;
}

}  // namespace html
