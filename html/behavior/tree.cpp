// Trees of nested options: "tree" (a node's caption is the item),
// "tree-view" (the node option itself is the item) and "tree-checkmarks"
// (three-state check marks that pass down a subtree and add up the nodes).

#include "html/behavior/tree.h"

#include "html/dom/names.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// Null counts as not a node, so callers can pass the result of parent_element() straight in.
bool is_node(element* el) { return el && el->tag_id() == TAG_OPTION && (el->effective_state().high & STATE2_NODE); }

bool shown(view* v, element* el) { return el->is_visible_chain(v, nullptr); }

// A leaf option, or the first child (the caption) of a node.
bool tree_item(view* v, element* el) {
  // A leaf option is an item wherever it sits. A node option drops through to the caption test
  // below, so clicks and keys work on its caption instead.
  if (el->tag_id() == TAG_OPTION && !is_node(el)) return shown(v, el);
  element* parent = el->parent_element();
  return is_node(parent) && parent->first_element_child() == el && shown(v, el);
}

bool tree_view_item(view* v, element* el) { return el->tag_id() == TAG_OPTION && shown(v, el); }

// The nearest node at or above `el`, inside the tree (excluded).
element* node_of(element* tree, element* el) {
  // The walk stops at the tree without testing it, so null means that the element lies in no node,
  // as for a top-level leaf.
  for (element* e = el; e && e != tree; e = e->parent_element())
    if (is_node(e)) return e;
  return nullptr;
}

bool is_rtl(element* el) { return el->state.has_low(STATE_IS_RTL); }

// Check-mark states of an option.
enum class mark { unchecked, checked, mixed };

mark mark_of(const element* el) {
  // Checked is tested first, so an option carrying both bits reads as checked. That is why
  // set_mark must clear the checked bit when it sets mixed.
  if (el->state.has_low(STATE_CHECKED)) return mark::checked;
  if (el->state.has_low(STATE_INCOMPLETE)) return mark::mixed;
  return mark::unchecked;
}

void set_mark(view* v, element* el, mark m) {
  // An unchanged mark skips the restyle, so running aggregate over a tree that is already up to
  // date costs no style work.
  if (mark_of(el) == m) return;
  switch (m) {
    case mark::unchecked: el->state.remove(STATE_CHECKED | STATE_INCOMPLETE, 0); break;
    case mark::checked:
      el->state.remove(STATE_INCOMPLETE | STATE_UNCHECKED, 0);
      el->state.add(STATE_CHECKED, 0);
      break;
    case mark::mixed:
      el->state.remove(STATE_CHECKED, 0);
      el->state.add(STATE_INCOMPLETE, 0);
      break;
  }
  restyle(v, el);
}

// A node's mark from its direct option children: mixed when any is mixed
// or some are checked and some not; a node without items is unchecked.
mark mark_from_children(element* node) {
  int32_t checked = 0, unchecked = 0;
  const int32_t n = node->element_child_count();
  for (int32_t i = 0; i < n; ++i) {
    element* c = node->nth_element_child(i);
    // Captions that are not options are left out. A caption without the checked bit would count as
    // unchecked and turn a fully checked node mixed.
    if (!c || c->tag_id() != TAG_OPTION) continue;
    switch (mark_of(c)) {
      case mark::mixed: return mark::mixed;
      case mark::checked: ++checked; break;
      case mark::unchecked: ++unchecked; break;
    }
  }
  // With 2 checked and 1 unchecked the node is mixed, with 3 and 0 it is checked, and with 0 and 0
  // it is unchecked.
  if (!checked) return mark::unchecked;
  return unchecked ? mark::mixed : mark::checked;
}

// Right opens and left closes the current node (swapped right to left).
template <typename Tree>
bool arrow_opens_or_closes(Tree& tree, view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.cmd() != 0 || (evt.key_code() != KEY_RIGHT && evt.key_code() != KEY_LEFT)) return false;
  // Left to right, Right gives true != false and expands. Right to left, Right gives true != true
  // and collapses, while Left gives false != true and expands.
  if ((evt.key_code() == KEY_RIGHT) != is_rtl(el))
    tree.expand(v, el, tree.current.ptr(), true);
  else
    tree.collapse(v, el, tree.current.ptr(), true);
  // The key counts as handled even when there was nothing to open or close, so select_ctl does not
  // see it.
  return true;
}

}  // namespace

// ---- tree ----

bool tree_ctl::attach(view* v, element* el) {
  // Set before the base attach, so that any item lookup made there already uses the tree's own
  // test.
  is_item = &tree_item;
  return select_ctl::attach(v, el);
}

void tree_ctl::expand(view* v, element* el, element* item, bool select) {
  // A leaf directly inside a node stands for that node. A leaf option whose parent is no node has
  // nothing to open and is turned away.
  if (!item || (item->tag_id() == TAG_OPTION && !is_node(item) && !is_node(item->parent_element()))) return;
  element* node = node_of(el, item);
  if (!node) return;
  // On a node that is already open, the opening arrow steps on to the next item instead.
  if (!node->state.has_low(STATE_COLLAPSED)) {
    if (select) move_next_quietly(v, el);
    return;
  }
  (void)node->set_state(v, STATE_EXPANDED);
  post_event(v, node, node, EVT_EXPAND, 0);
  // The caption becomes current, not the node, because tree_item accepts captions as items.
  if (select) (void)set_current(v, el, node->first_element_child(), 0, false);
}

void tree_ctl::collapse(view* v, element* el, element* item, bool select) {
  if (!item) return;
  element* parent = item->parent_element();
  // The node to close is the item's direct parent, which must lie strictly inside the tree. Both a
  // caption and a leaf therefore close the node that holds them.
  element* node = is_node(parent) && is_within(parent, el) && parent != el ? parent : nullptr;
  // If that node is already closed, the arrow acts one level up: on the caption of closed B inside
  // open A, it closes A and makes A's caption current.
  if (node && node->state.has_low(STATE_COLLAPSED) && select) node = node_of(el, node->parent_element());
  if (!node || !node->state.has_low(STATE_EXPANDED)) return;
  (void)node->set_state(v, STATE_COLLAPSED);
  post_event(v, node, node, EVT_COLLAPSE, 0);
  if (select) (void)set_current(v, el, node->first_element_child(), 0, false);
}

void tree_ctl::toggle(view* v, element* el, element* node, bool select) {
  if (!is_node(node)) return;
  // The caption is passed on because collapse closes the parent of what it gets. Given the node
  // itself, it would close the enclosing node.
  element* caption = node->first_element_child();
  if (node->state.has_low(STATE_EXPANDED))
    collapse(v, el, caption, select);
  else
    expand(v, el, caption, select);
}

bool tree_ctl::on_key(view* v, element* el, event& evt) {
  return arrow_opens_or_closes(*this, v, el, evt) || select_ctl::on_key(v, el, evt);
}

bool tree_ctl::on_mouse(view* v, element* el, event& evt) {
  if (!evt.is_sinking() && (evt.cmd() == MOUSE_DOWN || evt.cmd() == MOUSE_DCLICK)) {
    element* marker = evt.icon_element();
    if (is_node(marker) && is_within(marker, el)) {
      // A click on the marker opens or closes the node but leaves the current item alone, hence
      // select is false.
      toggle(v, el, marker, false);
      return true;
    }
    if (evt.cmd() == MOUSE_DCLICK && (evt.buttons() & 1)) {
      element* item = item_at(v, evt.get_target());
      if (item && is_node(item->parent_element())) {
        toggle(v, el, item->parent_element(), true);
        return true;
      }
    }
  }
  return select_ctl::on_mouse(v, el, evt);
}

// ---- tree-view ----

bool tree_view_ctl::attach(view* v, element* el) {
  is_item = &tree_view_item;
  return select_ctl::attach(v, el);
}

void tree_view_ctl::expand(view* v, element* el, element* item, bool select) {
  if (!is_node(item) || !is_within(item, el)) return;
  // Here `select` matters only for a node that is already open. A node opened just now is itself
  // the item, so the current item need not move.
  if (!item->state.has_low(STATE_COLLAPSED)) {
    if (select) move_next_quietly(v, el);
    return;
  }
  (void)item->set_state(v, STATE_EXPANDED);
  post_event(v, item, item, EVT_EXPAND, 0);
  el->request_update(v, UPDATE_REMEASURE);
}

void tree_view_ctl::collapse(view* v, element* el, element* item, bool select) {
  if (!item) return;
  // An open node closes in place. Only a leaf or a closed node goes on to the enclosing node
  // below.
  if (item->state.has_low(STATE_EXPANDED)) {
    (void)item->set_state(v, STATE_COLLAPSED);
    post_event(v, item, item, EVT_COLLAPSE, 0);
    el->request_update(v, UPDATE_REMEASURE);
    return;
  }
  if (!select) return;
  // A child moves to its node, closing it.
  element* node = node_of(el, item->parent_element());
  if (!node) return;
  // An enclosing node that is not expanded is left as it is but still becomes current.
  if (node->state.has_low(STATE_EXPANDED)) {
    (void)node->set_state(v, STATE_COLLAPSED);
    post_event(v, node, node, EVT_COLLAPSE, 0);
    el->request_update(v, UPDATE_REMEASURE);
  }
  (void)set_current(v, el, node, 0, false);
}

void tree_view_ctl::toggle(view* v, element* el, element* node, bool select) {
  if (node->state.has_low(STATE_EXPANDED))
    collapse(v, el, node, select);
  else
    expand(v, el, node, select);
}

bool tree_view_ctl::on_mouse(view* v, element* el, event& evt) {
  if (!evt.is_sinking()) {
    element* marker = evt.icon_element();
    element* marker_option = nullptr;
    // The icon may belong to an element within an option, so this climbs to the nearest option
    // below the list.
    for (element* e = marker; e && e != el && !marker_option; e = e->parent_element())
      if (e->tag_id() == TAG_OPTION) marker_option = e;
    if ((evt.cmd() == MOUSE_DOWN || evt.cmd() == MOUSE_DCLICK) && is_node(marker_option) &&
        is_within(marker_option, el)) {
      toggle(v, el, marker_option, false);
      return true;
    }
    // The press has already toggled the node, so the matching release is swallowed here before
    // select_ctl can act on it.
    if (evt.cmd() == MOUSE_UP && is_node(marker)) return true;
    if (evt.cmd() == MOUSE_DCLICK && (evt.buttons() & 1)) {
      element* item = item_at(v, evt.get_target());
      element* caption = item ? item->first_element_child() : nullptr;
      // Only a double click inside the node's first child toggles it. One elsewhere in the node
      // goes to select_ctl.
      if (is_node(item) && caption && is_within(evt.get_target(), caption)) {
        toggle(v, el, item, true);
        return true;
      }
    }
  }
  return select_ctl::on_mouse(v, el, evt);
}

bool tree_view_ctl::on_key(view* v, element* el, event& evt) {
  return arrow_opens_or_closes(*this, v, el, evt) || select_ctl::on_key(v, el, evt);
}

// ---- tree-checkmarks ----

bool tree_checkmarks_ctl::attach(view* v, element* el) {
  is_item = &tree_view_item;
  attach_selected(v, el, STATE_CURRENT | STATE_CHECKED, 0);
  // Node marks are always derived: whatever the markup set on a node is replaced by the sum of its
  // items.
  aggregate(v, el);
  return true;
}

bool tree_checkmarks_ctl::get_value(view* v, element* el, tool::value& out) {
  out = tool::value::make_array(0);
  tool::array<element*> stack;
  stack.push(el);
  tool::array<element*> order;
  while (!stack.is_empty()) {
    element* e = stack.pop();
    // Only leaves contribute values, since a node's mark merely repeats what its items say.
    if (e != el && e->tag_id() == TAG_OPTION && !is_node(e) && e->state.has_low(STATE_CHECKED))
      out.push(item_value(v, e));
    // Children are pushed last to first, so the stack pops them, and the values come out, in
    // document order.
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
      if (element* c = e->nth_element_child(i)) stack.push(c);
  }
  return true;
}

bool tree_checkmarks_ctl::set_value(view* v, element* el, const tool::value& val) {
  const bool was = in_change;
  // The previous value is saved and put back at the end, so a call made while a change is already
  // under way does not clear the flag early.
  in_change = true;
  tool::array<element*> stack;
  stack.push(el);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (e != el && e->tag_id() == TAG_OPTION) set_mark(v, e, mark::unchecked);
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
      if (element* c = e->nth_element_child(i)) stack.push(c);
  }
  // The order matters: the loop above wipes old marks, this checks the options named by the value,
  // and aggregate then derives the nodes.
  check_values(v, el, val);
  aggregate(v, el);
  in_change = was;
  return true;
}

void tree_checkmarks_ctl::aggregate(view* v, element* el) {
  // Nodes in pre-order, then computed in reverse: children before parents.
  tool::array<element*> nodes;
  tool::array<element*> stack;
  stack.push(el);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (e != el && is_node(e)) nodes.push(e);
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
      if (element* c = e->nth_element_child(i)) stack.push(c);
  }
  // For node A holding node B the array is A, B. Going backwards settles B first, so A reads B's
  // new mark.
  for (int32_t i = nodes.length() - 1; i >= 0; --i) set_mark(v, nodes[i], mark_from_children(nodes[i]));
}

void tree_checkmarks_ctl::toggle_mark(view* v, element* el, element* from) {
  element* option = nullptr;
  for (element* e = from; e && e != el && !option; e = e->parent_element())
    if (e->tag_id() == TAG_OPTION) option = e;
  if (!option) return;
  // Handlers of the change event sent below may remove the option, which is still needed for the
  // post after it.
  tool::handle<element> hold(option);
  // A mixed node becomes checked, so two toggles take a partly checked subtree to fully checked
  // and then to unchecked.
  const mark next = mark_of(option) == mark::checked ? mark::unchecked : mark::checked;
  if (is_node(option)) {
    tool::array<element*> stack;
    stack.push(option);
    while (!stack.is_empty()) {
      element* e = stack.pop();
      if (e->tag_id() == TAG_OPTION) set_mark(v, e, next);
      for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
        if (element* c = e->nth_element_child(i)) stack.push(c);
    }
  } else {
    set_mark(v, option, next);
  }
  // Goes from the inside out, because each node's mark depends on the one just computed below it.
  for (element* p = option->parent_element(); p && p != el; p = p->parent_element())
    if (is_node(p)) set_mark(v, p, mark_from_children(p));
  const int32_t reason = next == mark::checked ? 1 : 0;
  (void)send_event(v, el, option, EVT_CHANGE, reason);
  post_event(v, el, option, EVT_SELECT_STATE_CHANGED, reason, true);
}

bool tree_checkmarks_ctl::on_mouse(view* v, element* el, event& evt) {
  if (!evt.is_sinking() && evt.cmd() == MOUSE_UP && (evt.buttons() & 1)) {
    element* item = item_at(v, evt.get_target());
    element* marker = evt.icon_element();
    // The icon must belong to the item itself or to a node's first child. A release elsewhere in
    // the item falls through to the normal tree handling.
    if (item && marker && (marker == item || (is_node(item) && marker == item->first_element_child()))) {
      toggle_mark(v, el, item);
      return true;
    }
  }
  return tree_view_ctl::on_mouse(v, el, evt);
}

bool tree_checkmarks_ctl::on_key(view* v, element* el, event& evt) {
  if (!evt.is_sinking() && evt.cmd() == 0 && evt.key_code() == KEY_SPACE && current) {
    toggle_mark(v, el, current.ptr());
    return true;
  }
  return tree_view_ctl::on_key(v, el, evt);
}

bool tree_checkmarks_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.cmd() == EVT_BUTTON_CLICK && !evt.is_sinking() && evt.get_target() != el &&
      is_within(evt.get_target(), el)) {
    toggle_mark(v, el, evt.get_target());
    return true;
  }
  // Added or removed options can change the sums above them. The event still goes on to the base
  // class.
  if (evt.cmd() == EVT_CONTENT_CHANGED) aggregate(v, el);
  return tree_view_ctl::on_behavior_event(v, el, evt);
}

void register_tree_behaviors() {
  register_one<tree_ctl>("tree");
  register_one<tree_view_ctl>("tree-view");
  register_one<tree_checkmarks_ctl>("tree-checkmarks");
}

}  // namespace html::behavior
