/*
 * Carries out the edits of a rich text document as small reversible actions. The free functions
 * split, wrap, unwrap, morph, insert, delete and replace: they create an atomic action, link it
 * into the given `action` and change the tree at once. Atomic actions hold handles to the nodes
 * they touched, so undo and redo move those same nodes in and out instead of building copies. The
 * list is kept newest first: undo walks it as it stands, redo from its far end. Indexes and
 * offsets stored in one action hold only while the later ones are undone and the earlier ones are
 * done. Caret positions are kept as paths from the root and resolved after the tree has been
 * replayed.
 */
#include "html/behavior/richtext/actions.h"

#include <algorithm>
#include <cwctype>
#include <unordered_set>
#include <utility>
#include <vector>

#include "html/behavior/behavior.h"
#include "html/behavior/edit/htmlarea.h"
#include "html/dom/attribute_list.h"
#include "html/dom/caret_anchor.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/exception.h"

namespace html::behavior {

namespace {

constexpr char16_t nbsp = 0x00A0;
constexpr int32_t update_mode = UPDATE_REMEASURE;
constexpr uint32_t evt_content_change = 21;
constexpr int32_t reason_morph = 4;

html::text* as_text(node* n) { return n && n->is_text() ? static_cast<html::text*>(n) : nullptr; }

// Returns a copy, so an edit is prepared apart from the node and installed in one go by
// store_chars.
std::u16string chars_of(const node* n) {
  tool::wchars c = n->text_chars();
  return std::u16string(c.start, size_t(c.length));
}

// Installs `chars` as the text's characters. Running out of memory leaves
// the text unchanged and raises, so the operation undoes its transaction.
void store_chars(html::text* t, const std::u16string& chars, view* v) {
  const tool::wchars wanted(chars.data(), int32_t(chars.size()));
  // Equal characters end here: the text is not touched and nothing can fail.
  if (t->text_chars().equals(wanted)) return;
  if (!t->set_text_chars(wanted, v)) throw tool::exception("no memory");
}

// Character removal also empties the text's per-character marks.
void store_chars_removed(html::text* t, const std::u16string& chars, view* v) {
  store_chars(t, chars, v);
  (void)t->marks.size(0);
}

// Takes a node out of its parent and detaches it, keeping it whole for
// undo: the element leaves the view but is not unloaded, so its flags,
// state and children stay as they were.
void take_out(node* n, view* v) {
  // The parent is read first, because the removal cuts the link to it. A null view skips both
  // leaving the view and the parent's relayout; callers pass null for children that are only being
  // moved, or whose container has already been taken out.
  element* parent = n->parent_element();
  if (n->is_element() && v && n->is_attached()) static_cast<element*>(n)->leave_view(v, true);
  (void)n->remove(true, nullptr);
  if (parent && v) {
    parent->drop_layout(v);
    v->add_to_update(parent, update_mode);
  }
}

// Demands a parent: the check covers a null node as well as a detached one.
element* parent_of(node* n) {
  element* p = n ? n->parent_element() : nullptr;
  tool::check(p != nullptr, "n->parent");
  return p;
}

// Does nothing without a view or an element, so actions can also run on a tree that no view shows.
void update_element(view* v, element* el) {
  if (v && el) v->add_to_update(el, update_mode);
}

// Drops the parent's layout before queueing it, so that the update finds nothing stale to keep.
// The node must have a parent.
void relayout_text_parent(view* v, node* n) {
  element* p = parent_of(n);
  p->drop_layout(v);
  update_element(v, p);
}

// Only code units up to 0xFF are put to iswspace, so wider typographic spaces count as ordinary
// characters. The no-break space is left out on purpose: normalize_nbsp treats it as the opposite
// of a collapsible space.
bool is_space(char16_t c) { return c <= 0xFF && c != nbsp && std::iswspace(wint_t(c)); }

// Appends the children of `from` to `to` and takes `from` out of its parent.
void join_into(node* to, node* from, view* v) {
  if (to->is_text()) {
    // A text is joined by its characters. `from` keeps its own characters while detached;
    // split_into overwrites them when the split is made again.
    std::u16string joined = chars_of(to) + chars_of(from);
    store_chars(static_cast<html::text*>(to), joined, v);
  } else {
    auto* target = static_cast<element*>(to);
    auto* source = static_cast<element*>(from);
    // A copy of the child list, since the source's own list shrinks as the children are taken out.
    // The handles also keep the children alive between the two parents.
    tool::array<tool::handle<node>> moving(source->children);
    for (int32_t i = moving.length() - 1; i >= 0; --i) take_out(moving[i].ptr(), nullptr);
    if (!moving.is_empty() && !target->append_nodes(moving.as_slice(), v)) throw tool::exception("no memory");
    target->drop_layout(v);
  }
  // The source leaves last, by now without children if it is an element, so undoing or redoing can
  // fill the same node again.
  take_out(from, v);
}

// Moves the part of `n` after `offset` into `second` (empty and detached)
// and places `second` right after `n`.
void split_into(node* n, int32_t offset, node* second, view* v) {
  element* p = parent_of(n);
  if (n->is_text()) {
    std::u16string all = chars_of(n);
    // The offset is clamped to the text. With "hello" and offset 2, `second` gets "llo" and `n`
    // keeps "he"; offset 9 would leave `second` empty.
    const size_t cut = size_t(std::min<int32_t>(std::max<int32_t>(offset, 0), int32_t(all.size())));
    store_chars(static_cast<html::text*>(second), all.substr(cut), v);
    store_chars(static_cast<html::text*>(n), all.substr(0, cut), v);
  } else {
    auto* el = static_cast<element*>(n);
    auto* tail = static_cast<element*>(second);
    // For an element the offset is a child index: the children from `cut` on move to the tail, and
    // a cut at the child count moves none.
    const int32_t cut = std::min<int32_t>(std::max<int32_t>(offset, 0), el->children.length());
    tool::array<tool::handle<node>> moving;
    for (int32_t i = cut; i < el->children.length(); ++i) moving.push(el->children[i]);
    for (int32_t i = moving.length() - 1; i >= 0; --i) take_out(moving[i].ptr(), nullptr);
    if (!moving.is_empty() && !tail->append_nodes(moving.as_slice(), v)) throw tool::exception("no memory");
    el->drop_layout(v);
  }
  // Inserted only after both halves have their content, at the index just past `n`.
  p->insert_child(n->node_index() + 1, second, v);
  update_element(v, p);
}

// Undo and redo replay stored offsets: a text that no longer has them was
// changed outside the history, and the action refuses.
void check_offset(const std::u16string& s, int32_t offset) {
  tool::check(offset >= 0 && size_t(offset) <= s.size(), "offset");
}

// The block whose text flow holds the node, as layout placed it: a line
// of its own is laid out alone, not its container.
void relayout_block_of(view* v, node* n) {
  element* b = n->nearest_block(true);
  if (!b) b = n->nearest_block(false);
  if (b) {
    b->drop_layout(v);
    update_element(v, b);
  }
}

}  // namespace

// ---- transactions ------------------------------------------------------------------

tool::array<int32_t> position_path(const bookmark& pos, element* root) {
  // An invalid position or a missing root gives an empty path, which position_from_path turns back
  // into an unset bookmark.
  tool::array<int32_t> out;
  if (!pos.valid() || !root) return out;
  pos.path(out, root);
  return out;
}

// Resolves a path made by position_path. An entry holds an index in its upper bits and the "after"
// flag in its lowest bit. The path {4, 7} goes to child 2 of the root (4 >> 1), then gives
// position 3 in that child with "after" set (7 >> 1 and 7 & 1).
bookmark position_from_path(tool::slice<int32_t> path, element* root) {
  if (path.length == 0 || !root) return bookmark();
  node* at = root;
  for (int32_t i = 0; i + 1 < path.length; ++i) {
    // The path wants to go below a node that can have no children, so the tree no longer matches
    // it and the position is unset.
    if (!at->is_element()) return bookmark();
    auto* el = static_cast<element*>(at);
    const int32_t entry = path.start[i];
    // A child that no longer exists ends the descent early: the caret falls back to the element
    // reached so far, at its start for the root and otherwise at its place in its parent.
    if (entry < 0 || (entry >> 1) >= el->children.length()) return el == root ? el->start_position() : el->position_in_parent(false);
    at = el->children[entry >> 1].ptr();
  }
  const int32_t last = path.start[path.length - 1];
  return bookmark(at, last >> 1, (last & 1) != 0);
}

// The caret is recorded on construction, so the step must be created before its first edit.
// Without a context the path stays empty.
action::action(editing_ctx* ctx, tool::wchars step_name) : name(step_name) {
  if (ctx) caret_before = position_path(ctx->caret_position(), ctx->root_of());
}

// Frees the older links in a loop. Letting each handle release the next would nest one destructor
// call per link, and a long step could then exhaust the stack.
atomic_action::~atomic_action() {
  tool::handle<atomic_action> rest = std::move(next);
  // A link held only by this chain is emptied before it goes, so its own
  // destructor has nothing left to free; one held elsewhere keeps its tail.
  while (rest && rest->ref_count() == 1) {
    // The tail is taken out of the link before `rest` is overwritten, which is what destroys that
    // link.
    tool::handle<atomic_action> older = std::move(rest->next);
    rest = std::move(older);
  }
}

// Puts the newest action in front and takes a share in its ownership. `next` has to be set before
// `first` is replaced, or the older actions would be lost.
void action::link(atomic_action* a) {
  a->next = first;
  first = a;
}

// A failing action does not stop the others: as much of the step as can be
// goes back (or forward); the failure is raised at the end.
void action::undo_actions(view* v, editing_ctx* ctx) {
  const char* failed = nullptr;
  for (atomic_action* a = first.ptr(); a; a = a->next.ptr()) {
    try {
      a->undo(v, ctx);
    } catch (const tool::exception& e) {
      if (!failed) failed = e.what();
    }
  }
  if (failed) throw tool::exception(failed);
}

// The links lead only from newer to older, so the chain is collected first and walked backwards.
// Actions linked as A, B, C are stored C, B, A and redone A, B, C, each finding the tree as it was
// when it first ran.
void action::redo_actions(view* v, editing_ctx* ctx) {
  tool::array<atomic_action*> order;
  for (atomic_action* a = first.ptr(); a; a = a->next.ptr()) order.push(a);
  const char* failed = nullptr;
  for (int32_t i = order.length() - 1; i >= 0; --i) {
    try {
      order[i]->redo(v, ctx);
    } catch (const tool::exception& e) {
      if (!failed) failed = e.what();
    }
  }
  if (failed) throw tool::exception(failed);
}

// The caret comes last, because its path counts children in the tree as it stood before the step.
void action::undo(view* v, editing_ctx* ctx) {
  undo_actions(v, ctx);
  ctx->select_range(v, position_from_path(caret_before.as_slice(), ctx->root_of()), bookmark());
}

// Uses the caret stored by record_after. If that was not called, the path is empty and an unset
// position is selected.
void action::redo(view* v, editing_ctx* ctx) {
  redo_actions(v, ctx);
  ctx->select_range(v, position_from_path(caret_after.as_slice(), ctx->root_of()), bookmark());
}

// To be called once the step's edits are complete: the path is only right for the tree that redo
// will rebuild.
void action::record_after(editing_ctx* ctx) { caret_after = position_path(ctx->caret_position(), ctx->root_of()); }

// Adds the anchor to the caret that the base class records, so that undo and redo bring back a
// whole selection and not just one end.
range_action::range_action(editing_ctx* ctx, tool::wchars step_name) : action(ctx, step_name) {
  if (ctx) anchor_before = position_path(ctx->anchor_position(), ctx->root_of());
}

// Replaces the base version rather than calling it, since that would select the caret alone. The
// anchor goes in first and the caret second.
void range_action::undo(view* v, editing_ctx* ctx) {
  undo_actions(v, ctx);
  element* root = ctx->root_of();
  ctx->select_range(v, position_from_path(anchor_before.as_slice(), root),
                    position_from_path(caret_before.as_slice(), root));
}

void range_action::redo(view* v, editing_ctx* ctx) {
  redo_actions(v, ctx);
  element* root = ctx->root_of();
  ctx->select_range(v, position_from_path(anchor_after.as_slice(), root),
                    position_from_path(caret_after.as_slice(), root));
}

void range_action::record_after(editing_ctx* ctx) {
  action::record_after(ctx);
  anchor_after = position_path(ctx->anchor_position(), ctx->root_of());
}

// ---- split_node --------------------------------------------------------------------

namespace {

// Remembers a split: `node_` kept the part before `position`, and `second` holds the part after
// it. While undone, `second` is kept alive only by handles such as this one.
class split_node_action : public atomic_action {
 public:
  int32_t position = 0;
  tool::handle<node> node_;
  tool::handle<node> second;

  // Undo joins the second part back; redo moves the same part out again,
  // so later actions that hold the second node keep editing the document.
  void undo(view* v, editing_ctx*) override { join_into(node_.ptr(), second.ptr(), v); }
  void redo(view* v, editing_ctx*) override { split_into(node_.ptr(), position, second.ptr(), v); }
  // Both halves are reported as deep, since the whole content of either may need another look for
  // caret places.
  void changed(tool::array<changed_node>& out) const override {
    out.push(changed_node{node_.ptr(), true});
    out.push(changed_node{second.ptr(), true});
  }
};

}  // namespace

// Splits `n` at a character offset or child index and returns the new second part. It returns
// null, with nothing linked, when `n` has no parent or when the split made no node, which a caller
// must expect at the edges unless it sets `at_edges`.
tool::handle<node> split_node(action& t, node* n, int32_t offset, bool at_edges, view* v) {
  if (!n || !n->parent_element()) return nullptr;
  if (at_edges && offset < 0) offset = 0;
  tool::handle<node> made;
  if (n->is_text()) {
    made = n->split_at(v, offset, at_edges);
  } else if (n->is_element()) {
    auto* el = static_cast<element*>(n);
    // The element's after-split cuts one past its index: ask for offset - 1.
    made = at_edges ? el->split_at_position(v, offset - 1, true).ptr() : el->split_at_position(v, offset, false).ptr();
  }
  if (!made) return nullptr;
  // Linked after the split, unlike most actions here, because the second part is not known before.
  tool::handle<split_node_action> a(new split_node_action());
  a->position = offset;
  a->node_ = n;
  a->second = made;
  t.link(a.ptr());
  return made;
}

// ---- wrap_nodes --------------------------------------------------------------------

namespace {

// Moves the children [start, end) of `parent` into `wrapper` and puts the wrapper in their place.
// The same wrapper element serves each undo and redo, so later actions that point to it stay
// valid.
class wrap_nodes_action : public atomic_action {
 public:
  int32_t start = 0, end = 0;
  tool::handle<element> parent;
  tool::handle<element> wrapper;

  void undo(view* v, editing_ctx*) override {
    // The children are listed before anything moves. The wrapper then leaves the view with its
    // children still inside, so they can be taken from it without the view, and they return to the
    // parent at `start`.
    tool::array<tool::handle<node>> kids(wrapper->children);
    take_out(wrapper.ptr(), v);
    for (int32_t i = kids.length() - 1; i >= 0; --i) take_out(kids[i].ptr(), nullptr);
    if (!kids.is_empty()) (void)parent->insert_nodes(start, kids.as_slice(), v);
    update_element(v, parent.ptr());
  }
  void redo(view* v, editing_ctx*) override { move_in(v); }
  void changed(tool::array<changed_node>& out) const override {
    out.push(changed_node{wrapper.ptr(), true});
    out.push(changed_node{parent.ptr(), false});
  }
  // Shared by the first run and by redo.
  void move_in(view* v) {
    parent->invalidate_layout(v, false);
    tool::array<tool::handle<node>> kids;
    // The child count bounds the range too, so an `end` past the last child wraps up to the last
    // one.
    for (int32_t i = start; i < end && i < parent->children.length(); ++i) kids.push(parent->children[i]);
    for (int32_t i = kids.length() - 1; i >= 0; --i) take_out(kids[i].ptr(), nullptr);
    // The wrapper is filled while still detached and without the view; only its own insertion
    // passes the view along.
    for (const auto& k : kids) wrapper->append_child(k.ptr(), nullptr);
    parent->insert_child(start, wrapper.ptr(), v);
    update_element(v, wrapper.ptr());
    update_element(v, parent.ptr());
  }
};

}  // namespace

element* wrap_nodes(action& t, element* parent, int32_t start, int32_t end, int32_t tag, const attribute_list& attrs,
                    view* v) {
  // Creates the wrapper, gives it a copy of the attributes and leaves the recorded move to
  // wrap_nodes_in.
  tool::handle<element> wrapper = element::create(effective_name_id(tag));
  wrapper->attributes = attrs;
  return wrap_nodes_in(t, parent, start, end, wrapper.ptr(), v);
}

// Takes a ready wrapper, which should be detached. The action is linked before the move, so a
// failure halfway still leaves a record to undo. The returned pointer stays valid as long as the
// action does, since that holds a handle.
element* wrap_nodes_in(action& t, element* parent, int32_t start, int32_t end, element* wrapper, view* v) {
  tool::handle<wrap_nodes_action> a(new wrap_nodes_action());
  t.link(a.ptr());
  a->start = std::max(start, 0);
  a->end = end;
  a->parent = parent;
  a->wrapper = wrapper;
  a->move_in(v);
  return wrapper;
}

// ---- unwrap_element ----------------------------------------------------------------

namespace {

// Replaces an element by its children. `children` is a list of its own, because the element's list
// is emptied by the move and undo needs to know which nodes to collect.
class unwrap_action : public atomic_action {
 public:
  int32_t index = 0;
  tool::handle<element> parent;
  tool::handle<element> element_;
  tool::array<tool::handle<node>> children;

  void perform(view* v) {
    // The children go first, so that the element leaves the view empty; they then take its place
    // at `index`.
    for (int32_t i = children.length() - 1; i >= 0; --i) take_out(children[i].ptr(), nullptr);
    take_out(element_.ptr(), v);
    if (!children.is_empty()) (void)parent->insert_nodes(index, children.as_slice(), v);
    update_element(v, parent.ptr());
  }
  void undo(view* v, editing_ctx*) override {
    // The same index is used each time, because removing one child moves the next into its place.
    // With index 2 and three children, the parent's child 2 is taken out three times.
    for (int32_t i = 0; i < children.length(); ++i) {
      node* n = parent->children[index].ptr();
      if (n) take_out(n, nullptr);
    }
    parent->insert_child(index, element_.ptr(), v);
    if (!children.is_empty()) (void)element_->insert_nodes(0, children.as_slice(), v);
    update_element(v, parent.ptr());
  }
  void redo(view* v, editing_ctx*) override { perform(v); }
  // The children are deep changes: they have a new parent, from which they may inherit
  // editability.
  void changed(tool::array<changed_node>& out) const override {
    out.push(changed_node{parent.ptr(), false});
    out.push(changed_node{element_.ptr(), false});
    for (const auto& c : children) out.push(changed_node{c.ptr(), true});
  }
};

}  // namespace

// Also reports the caret positions around the former content, from the first child's first to the
// last child's last. Both are unset when the element had no children.
void unwrap_element(action& t, element* el, view* v, bookmark& first, bookmark& last) {
  element* parent = el ? el->parent_element() : nullptr;
  tool::check(parent != nullptr, "pn->parent");
  tool::handle<unwrap_action> a(new unwrap_action());
  t.link(a.ptr());
  a->parent = parent;
  // Index and children are recorded before perform, which changes both.
  a->index = std::max(el->node_index(), 0);
  a->element_ = el;
  a->children = el->children;
  a->perform(v);
  first = last = bookmark();
  if (!a->children.is_empty()) {
    first = a->children.first()->first_caret_position();
    last = a->children.last()->last_caret_position();
  }
}

// ---- morph_element -----------------------------------------------------------------

namespace {

// Changes the tag of an element in place, so its identity, children and attributes stay. Only the
// two tags need to be stored.
class morph_action : public atomic_action {
 public:
  tool::handle<element> element_;
  int32_t old_tag = 0, new_tag = 0;

  // Serves undo and redo. The tag is set before the view refreshes and registers the element,
  // since both are meant to work with the new tag.
  static void apply(view* v, element* el, int32_t tag) {
    el->tag = tag;
    if (v) {
      v->refresh_element(el);
      el->register_with_view(v);
    }
    post_event(v, el, el, evt_content_change, reason_morph);
    update_element(v, el);
  }
  void undo(view* v, editing_ctx*) override { apply(v, element_.ptr(), old_tag); }
  void redo(view* v, editing_ctx*) override { apply(v, element_.ptr(), new_tag); }
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{element_.ptr(), true}); }
};

}  // namespace

// Does the work of morph_action::apply, with one step in between: the blocks are moved out before
// the content event is posted. Those moves are separate actions linked after this one, so undo
// brings the blocks back first and then restores the tag.
bool morph_element(action& t, element* el, int32_t new_tag, view* v, editing_ctx* ctx) {
  tool::handle<morph_action> a(new morph_action());
  t.link(a.ptr());
  a->element_ = el;
  a->old_tag = el->tag;
  a->new_tag = new_tag;
  el->tag = new_tag;
  if (v) {
    v->refresh_element(el);
    el->register_with_view(v);
  }
  element* parent = el->parent_element();
  if (effective_name_id(new_tag) == TAG_P && parent) {
    // A paragraph holds no blocks: they move out to right after it.
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* child = el->children[i].ptr();
      if (!child->is_element()) continue;
      // Texts stay, and so do elements of display classes 1, 3 and 8; other elements leave. Going
      // from last to first keeps their order: with blocks A and B, B is placed right after the
      // paragraph, then A is placed there too, in front of B.
      const int32_t dc = tag_display_class(static_cast<element*>(child)->tag_id());
      if (dc == 1 || dc == 3 || dc == 8) continue;
      // Holds the child while it is out of the tree, between the deletion and the insertion.
      tool::handle<node> keep(child);
      (void)delete_node(v, ctx, t, child);
      (void)insert_node(ctx, v, t, parent, el->node_index() + 1, child);
    }
  }
  post_event(v, el, el, evt_content_change, reason_morph);
  update_element(v, el);
  return true;
}

// ---- change_attr -------------------------------------------------------------------

namespace {

// Sets or removes one attribute. It keeps the value before and after along with whether the
// attribute was present, because an empty value and an absent attribute are different states.
class change_attr_action : public atomic_action {
 public:
  tool::handle<element> element_;
  int32_t id = 0;
  tool::ustring new_value, old_value;
  bool has_new = false, had_old = false;

  // Where the attribute stood before the change, -1 when absent.
  int32_t old_index = -1;

  // The list changes directly, without the attribute-changed hooks. An
  // attribute coming back goes to `index` (when given), so undoing leaves
  // the attributes in their former order.
  static void put(view* v, element* el, int32_t id, bool present, const tool::ustring& value, int32_t index = -1) {
    attribute_list& list = el->attributes;
    if (!present) {
      (void)list.remove(id);
    } else if (index < 0 || list.contains(id) || index >= list.size()) {
      (void)list.set(id, value.chars());
    } else {
      // Later attributes are taken off, the returning one is appended, and the others are appended
      // again. With a, b, c and b removed, undo finds a, c and index 1: c comes off, b is set and
      // c follows, giving a, b, c.
      tool::array<attribute> tail;
      while (list.size() > index) tail.push(list.remove_at(index));
      (void)list.set(id, value.chars());
      for (const attribute& a : tail) (void)list.set(a.id, a.value.chars());
    }
    update_element(v, el);
  }
  // Runs once per action: it reads the former value and index from the list before changing it,
  // and a second run would overwrite them with the new state.
  void perform(view* v, element* el, const char* name, bool present, tool::wchars value) {
    element_ = el;
    id = attribute_id(name);
    new_value = tool::ustring(value);
    has_new = present;
    had_old = el->attributes.try_get(id, old_value);
    for (int32_t i = 0; i < el->attributes.size(); ++i)
      if (el->attributes.items[i].id == id) old_index = i;
    put(v, el, id, has_new, new_value);
  }
  void undo(view* v, editing_ctx*) override { put(v, element_.ptr(), id, had_old, old_value, old_index); }
  // No index is passed: a value set again either replaces the one present or goes to the end of
  // the list, as it did the first time.
  void redo(view* v, editing_ctx*) override { put(v, element_.ptr(), id, has_new, new_value); }
  // An attribute may change editability below the element.
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{element_.ptr(), true}); }
};

}  // namespace

bool set_attribute(action& t, element* el, const char* name, tool::wchars value, view* v) {
  tool::handle<change_attr_action> a(new change_attr_action());
  t.link(a.ptr());
  a->perform(v, el, name, true, value);
  return true;
}

bool remove_attribute(action& t, element* el, const char* name, view* v) {
  tool::handle<change_attr_action> a(new change_attr_action());
  t.link(a.ptr());
  a->perform(v, el, name, false, tool::wchars());
  return true;
}

// ---- white space -------------------------------------------------------------------

bool collapses_white_space(view* v, const node* n) {
  // Without a parent or a style, white space is taken to collapse, which is the usual case for
  // HTML text.
  element* p = n ? n->parent_element() : nullptr;
  if (!p) return true;
  style* s = p->used_style_of(v);
  return !s || s->character.collapses_white_space();
}

// Rewrites spaces so that collapsing hides none of them, and turns no-break spaces that are no
// longer needed back into plain ones. Characters are exchanged one for one, so the length and the
// offsets into the text stay valid.
void normalize_nbsp(view* v, action& t, html::text* tx) {
  std::u16string s = chars_of(tx);
  const int32_t n = int32_t(s.size());
  if (n == 0) return;
  element* container = tx->text_block_container();
  // Spaces at the very start or end of a block would vanish in layout. Without a container the
  // text counts as both first and last.
  const bool first = !container || container->first_child() == tx;
  const bool last = !container || container->last_child() == tx;
  bool changed = false;
  auto put = [&](int32_t i, char16_t c) {
    if (s[size_t(i)] != c) {
      s[size_t(i)] = c;
      changed = true;
    }
  };
  // Tests the left neighbour as already rewritten, so a run alternates. In "a   b" the second
  // space becomes no-break, and the third then follows a no-break space and stays plain.
  for (int32_t i = 1; i <= n - 2; ++i)
    if (is_space(s[size_t(i)]) && is_space(s[size_t(i - 1)])) put(i, nbsp);
  if (is_space(s[size_t(n - 1)]) && last) put(n - 1, nbsp);
  if (is_space(s[0]) && first) put(0, nbsp);
  // The reverse step for inner characters: a no-break space after a character that is no space
  // becomes plain. For two no-break spaces after "a", the first turns plain and the second, now
  // behind a plain space, stays.
  for (int32_t j = 1; j <= n - 2; ++j)
    if (s[size_t(j)] == nbsp && !is_space(s[size_t(j - 1)]) && s[size_t(j - 1)] != nbsp) put(j, u' ');
  // The two edge characters are turned back only if nothing above changed, and only where the text
  // is not at that edge of its container.
  if (!changed) {
    if (s[size_t(n - 1)] == nbsp && !last) put(n - 1, u' ');
    if (s[0] == nbsp && !first) put(0, u' ');
  }
  // Recorded as an action of its own, so undo restores the exact characters. A text that is
  // already in order adds nothing to the step.
  if (changed) (void)replace_text(v, t, tx, tool::wchars(s.data(), n));
}

namespace {

// Editability as layout will see it: an element not styled yet takes its
// parent's when it is.
bool editable_below(const element* el, bool parent_editable) {
  const ui_state& state = el->state;
  return state.is_content_editable() ||
         (parent_editable && el->current_style.is_null() && !(state.high & STATE2_CONTENT_NON_EDITABLE));
}

// Whether `el` (inside `root`) is editable, its ancestors up to the root
// deciding for an unstyled element.
bool editable_within(const element* el, const element* root) {
  tool::array<const element*> chain;  // innermost first
  for (const element* e = el; e; e = e->parent_element()) {
    chain.push(e);
    if (e == root) break;
  }
  bool editable = false;
  // Goes from the outermost element inwards, because each answer feeds the next one down.
  for (int32_t i = chain.length() - 1; i >= 0; --i) editable = editable_below(chain[i], editable);
  return editable;
}

}  // namespace

// Gives editable elements that have no place for the caret a text to hold it. Without an action
// the whole root is searched and the insertions are not recorded. With one, only the surroundings
// of the nodes it changed are examined, and the insertions join the step, so undo removes them
// again.
void ensure_caret_anchors(editing_ctx* ctx, view* v, action* t, element* root) {
  if (!root) return;
  tool::array<tool::handle<element>> lacking;
  // An element can be reached through several changes; it must get only one text.
  std::unordered_set<const element*> seen;
  // A loaded document's body is an editing root too.
  auto consider = [&](element* el, bool editable) {
    const bool is_root = el == root || el->tag_id() == TAG_BODY;
    if (editable && !is_root && caret_anchor_for(el) != caret_anchor::none && seen.insert(el).second)
      lacking.push(tool::handle<element>(el));
  };
  struct entry {
    element* el;
    bool parent_editable;
  };
  // An explicit stack instead of recursion, so that deep nesting does not use up the call stack.
  // Children are pushed from last to first and are thus visited in document order.
  tool::array<entry> stack;
  auto walk = [&](element* from, bool parent_editable) {
    stack.push(entry{from, parent_editable});
    while (!stack.is_empty()) {
      const entry at = stack.pop();
      const bool editable = editable_below(at.el, at.parent_editable);
      consider(at.el, editable);
      for (int32_t i = at.el->children.length() - 1; i >= 0; --i)
        if (at.el->children[i]->is_element()) stack.push(entry{static_cast<element*>(at.el->children[i].ptr()), editable});
    }
  };
  if (!t) {
    walk(root, false);
  } else {
    // The list of changes is complete before the first insertion below, which would itself link
    // further actions.
    tool::array<changed_node> changed;
    for (atomic_action* a = t->first.ptr(); a; a = a->next.ptr()) a->changed(changed);
    // The changed elements still in the root (nodes a later action took out
    // of the document need nothing); a text stands for its parent, shallow.
    struct item {
      element* el;
      bool deep;
    };
    std::vector<item> items;
    items.reserve(size_t(changed.length()));
    for (const changed_node& c : changed) {
      node* n = c.n;
      bool deep = c.deep;
      if (n && n->is_text()) {
        n = n->parent_element();
        deep = false;
      }
      if (n && n->is_element() && n->is_descendant_of(root, true)) items.push_back(item{static_cast<element*>(n), deep});
    }
    // Each element below a walk top is examined by the walk of the
    // outermost top above it, so a top inside another one and a shallow
    // change inside one need no look of their own. Few tops are searched
    // as a sorted list. Many (a large paste) are told by asking only about
    // the elements above the changes, up to the root, which siblings
    // changed together share: the tops then need no sorting.
    std::vector<const element*> tops, above;
    for (const item& i : items)
      if (i.deep) tops.push_back(i.el);
    constexpr size_t few_tops = 64;
    const bool by_tops = tops.size() <= few_tops;
    if (by_tops) {
      std::sort(tops.begin(), tops.end());
    } else {
      const element* last_from = nullptr;
      for (const item& i : items) {
        // Mirrors the question asked in the main loop: a shallow change asks about itself, a deep
        // one about its parent, since it is a top itself. A deep change at the root has nothing
        // above it to ask about.
        const element* from = !i.deep ? i.el : i.el == root ? nullptr : i.el->parent_element();
        // Siblings listed one after another share their parent, so the climb to the root is made
        // once for them.
        if (!from || from == last_from) continue;
        last_from = from;
        for (const element* at = from; at; at = at->parent_element()) {
          above.push_back(at);
          if (at == root) break;
        }
      }
      // Sorted and without repeats, as the binary search needs; the positions in this list also
      // index `above_is_top`.
      std::sort(above.begin(), above.end());
      above.erase(std::unique(above.begin(), above.end()), above.end());
    }
    std::vector<bool> above_is_top(above.size(), false);
    // Returns the place of the element in a sorted list, or -1 when it is not there.
    auto index_in = [](const std::vector<const element*>& sorted, const element* el) -> int32_t {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), el);
      return at != sorted.end() && *at == el ? int32_t(at - sorted.begin()) : -1;
    };
    if (!by_tops)
      for (const element* el : tops)
        if (const int32_t at = index_in(above, el); at >= 0) above_is_top[size_t(at)] = true;
    auto is_top = [&](const element* el) {
      if (by_tops) return index_in(tops, el) >= 0;
      const int32_t at = index_in(above, el);
      return at >= 0 && above_is_top[size_t(at)];
    };
    // Whether `from` or an element above it, up to the root, is a top.
    auto covered = [&](const element* from) {
      if (tops.empty()) return false;
      for (const element* at = from; at; at = at->parent_element()) {
        if (is_top(at)) return true;
        if (at == root) break;
      }
      return false;
    };
    // Siblings inserted together share their parent's answer.
    const element* asked = nullptr;
    bool asked_editable = false;
    const element* walked = nullptr;
    for (const item& i : items) {
      element* el = i.el;
      element* parent = el == root ? nullptr : el->parent_element();
      // A top listed twice in a row is walked once.
      if (i.deep ? el == walked || covered(parent) : covered(el)) continue;
      // The root has no parent to ask, so a null parent resets the answer to not editable instead
      // of keeping that of an earlier item.
      if (!parent || parent != asked) {
        asked = parent;
        asked_editable = parent && editable_within(parent, root);
      }
      if (i.deep) {
        walked = el;
        walk(el, asked_editable);
      } else {
        consider(el, editable_below(el, asked_editable));
      }
    }
  }
  // Insertions wait until the searches are over, because they change the child lists being walked.
  for (const auto& el : lacking) {
    const bool empty = caret_anchor_for(el.ptr()) == caret_anchor::empty_text;
    tool::handle<html::text> made = empty ? html::text::create(tool::wchars()) : html::text::create(tool::wchars(u" ", 1));
    if (t)
      (void)insert_node(ctx, v, *t, el.ptr(), 0, made.ptr());
    else
      el->insert_child(0, made.ptr(), v);
  }
}

// Tells whether an element holds nothing to keep: comments, blank texts and line breaks do not
// count. Another element counts as content even if it is empty itself, so nested empty elements
// are not looked into.
bool is_empty_of_content(const element* el) {
  for (const auto& c : el->children) {
    if (c->is_comment()) continue;
    if (c->is_text()) {
      if (!c->is_blank()) return false;
      continue;
    }
    if (c->is_element()) {
      const int32_t raw = static_cast<const element*>(c.ptr())->tag;
      // Elements with these raw tags are content, whatever the line break test below would say.
      if (raw == -1 || raw == -2) return false;
      if (c->is_br()) continue;
    }
    return false;
  }
  return true;
}

// ---- insert_text -------------------------------------------------------------------

void insert_text::changed(tool::array<changed_node>& out) const { out.push(changed_node{text.ptr(), false}); }

void insert_text::undo(view* v, editing_ctx* ctx) {
  std::u16string s = chars_of(text.ptr());
  check_offset(s, start);
  // Removes as many characters as the action has gathered, which may come from several extend
  // calls.
  s.erase(size_t(start), chars.size());
  store_chars_removed(text.ptr(), s, v);
  // The caret goes behind the character before the insertion. If "b" was typed at offset 1 into
  // "ac", undo gives (0, after), between a and c. With start 0 or an empty text there is no such
  // character, so position 0 is used.
  bookmark caret = s.empty() ? bookmark(text.ptr(), 0, false) : bookmark(text.ptr(), start - 1, true);
  if (!s.empty() && start == 0) caret = bookmark(text.ptr(), 0, false);
  ctx->on_content_removed(text.ptr(), start, int32_t(chars.size()));
  relayout_text_parent(v, text.ptr());
  if (v) v->update(false);
  ctx->select_range(v, caret, bookmark());
}

void insert_text::redo(view* v, editing_ctx* ctx) {
  std::u16string s = chars_of(text.ptr());
  check_offset(s, start);
  s.insert(size_t(start), chars);
  store_chars(text.ptr(), s, v);
  ctx->on_content_inserted(text.ptr(), start, int32_t(chars.size()));
  relayout_text_parent(v, text.ptr());
  if (v) v->update(false);
  // Names the last inserted character with "after" set: for two characters at start 3 this is (4,
  // after), the linear position 5.
  ctx->select_range(v, bookmark(text.ptr(), start + int32_t(chars.size()) - 1, true), bookmark());
}

// Lets one action grow while typing goes on, so a run of characters is undone together. It
// refuses, with nothing changed, when the position is not the exact end of the run: with start 5
// and "ab" typed, only linear position 7 in the same text continues it. On success `pos` moves
// behind the added characters.
bool insert_text::extend(view* v, editing_ctx* ctx, action& t, bookmark& pos, tool::wchars more) {
  tool::check(pos.valid(), "bm.valid()");
  tool::check(pos.target->is_text(), "bm.node->is_text()");
  if (pos.target.ptr() != text.ptr() || pos.linear_pos() != start + int32_t(chars.size())) return false;
  if (more.length == 0) return true;
  const bool collapse = collapses_white_space(v, text.ptr());
  const int32_t at = pos.linear_pos();
  std::u16string s = chars_of(text.ptr());
  if (at > int32_t(s.size())) return false;
  s.insert(size_t(at), more.start, size_t(more.length));
  store_chars(text.ptr(), s, v);
  chars.append(more.start, size_t(more.length));
  if (collapse) normalize_nbsp(v, t, text.ptr());
  ctx->on_content_inserted(text.ptr(), at, more.length);
  // Called for its check alone: the text must still have a parent.
  parent_of(text.ptr());
  relayout_block_of(v, text.ptr());
  pos = bookmark(text.ptr(), at + more.length - 1, true);
  return true;
}

// Inserts characters at `pos`, which need not lie in a text. Beside another node it uses the
// adjoining text sibling on that side, or creates a text when there is none. `pos` ends up behind
// the inserted characters.
bool insert_chars(editing_ctx* ctx, view* v, action& t, bookmark& pos, tool::wchars chars) {
  node* n = pos.target.ptr();
  element* parent = n ? n->parent_element() : nullptr;
  // True only for a text that its parent really lists at the text's own index.
  const bool in_place = n && n->is_text() && parent && parent->children[n->node_index()].ptr() == n;
  if (!in_place) {
    tool::check(n != nullptr && parent != nullptr, "p");
    if (pos.after) {
      node* next = n->next_sibling();
      if (!next || !next->is_text()) {
        tool::handle<html::text> made = html::text::create(chars);
        (void)insert_node(ctx, v, t, parent, n->node_index() + 1, made.ptr());
        pos = made->last_caret_position();
        return true;
      }
      pos = bookmark(next, 0, false);
    } else {
      node* prev = n->prev_sibling();
      if (!prev || !prev->is_text()) {
        tool::handle<html::text> made = html::text::create(chars);
        // Read before the line break may be deleted, since a node without a parent has no index.
        const int32_t index = n->node_index();
        // Typing into an empty paragraph replaces its line break.
        if (parent->children.length() == 1 && n->is_br()) (void)delete_node(v, ctx, t, n);
        (void)insert_node(ctx, v, t, parent, std::max(index, 0), made.ptr());
        pos = made->last_caret_position();
        return true;
      }
      // The end of the previous text: behind its last character, or position 0 when the text is
      // empty and has no character to stand behind.
      pos = bookmark(prev, std::max(prev->text_chars().length - 1, 0), prev->text_chars().length > 0);
    }
  }
  tool::handle<insert_text> a(new insert_text());
  t.link(a.ptr());
  tool::check(pos.valid(), "pos.valid()");
  tool::check(pos.target->is_text(), "pos.node->is_text()");
  a->text = static_cast<html::text*>(pos.target.ptr());
  // The action starts with no characters, so its end equals its start, and extend accepts `pos` as
  // the place to go on.
  a->start = pos.linear_pos();
  tool::check(a->extend(v, ctx, t, pos, chars), "r");
  return true;
}

// ---- replace_text ------------------------------------------------------------------

namespace {

// Holds the version of the text that is not in the document at the moment. Undo and redo are the
// same exchange, so they must alternate strictly.
class replace_text_action : public atomic_action {
 public:
  tool::handle<html::text> text;
  std::u16string chars;

  void swap(view* v) {
    std::u16string now = chars_of(text.ptr());
    store_chars(text.ptr(), chars, v);
    chars.swap(now);
    relayout_text_parent(v, text.ptr());
    if (v) v->update(false);
  }
  void undo(view* v, editing_ctx*) override { swap(v); }
  void redo(view* v, editing_ctx*) override { swap(v); }
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{text.ptr(), false}); }
};

}  // namespace

bool replace_text(view* v, action& t, node* n, tool::wchars chars) {
  tool::check(n != nullptr, "pt");
  tool::check(n->is_text(), "pt->is_text()");
  tool::handle<replace_text_action> a(new replace_text_action());
  t.link(a.ptr());
  a->text = static_cast<html::text*>(n);
  // The old characters are saved before the new ones go in; the first undo exchanges them.
  a->chars = chars_of(n);
  store_chars(a->text.ptr(), std::u16string(chars.start, size_t(chars.length)), v);
  if (element* p = n->parent_element()) {
    p->drop_layout(v);
    update_element(v, p);
  }
  return true;
}

// ---- insert_node, insert_nodes -----------------------------------------------------

namespace {

// Puts a row of nodes into `parent` at `index`. `listed` limits the later search for caret places
// to the elements in `examined`, for a caller that already knows which ones matter.
class insert_nodes_action : public atomic_action {
 public:
  tool::handle<element> parent;
  int32_t index = 0;
  tool::array<tool::handle<node>> nodes;
  // Set: the subtrees are not walked for caret anchors; these are looked at.
  bool listed = false;
  tool::array<tool::handle<element>> examined;

  void put(view* v, editing_ctx* ctx) {
    if (nodes.length() == 1)
      parent->insert_child(index, nodes[0].ptr(), v);
    else if (!parent->insert_nodes(index, nodes.as_slice(), v))
      throw tool::exception("no memory");
    // The context is told after the nodes are in, and on undo before they go. It may be null here.
    if (ctx) ctx->on_content_inserted(parent.ptr(), index, nodes.length());
    update_element(v, parent.ptr());
  }
  void undo(view* v, editing_ctx* ctx) override {
    if (ctx) ctx->on_content_removed(parent.ptr(), index, nodes.length());
    // Each node leaves with the view, as it goes out of the document and is not being moved within
    // it.
    for (int32_t i = nodes.length() - 1; i >= 0; --i) take_out(nodes[i].ptr(), v);
    update_element(v, parent.ptr());
  }
  void redo(view* v, editing_ctx* ctx) override { put(v, ctx); }
  void changed(tool::array<changed_node>& out) const override {
    out.push(changed_node{parent.ptr(), false});
    for (const auto& n : nodes) out.push(changed_node{n.ptr(), !listed});
    for (const auto& el : examined) out.push(changed_node{el.ptr(), false});
  }
};

}  // namespace

bool insert_node(editing_ctx* ctx, view* v, action& t, element* parent, int32_t index, node* n) {
  // A single node goes through insert_nodes as a slice of one. The local handle keeps it alive
  // until the action has its own.
  tool::handle<node> one(n);
  return insert_nodes(t, parent, index, tool::slice<tool::handle<node>>(&one, 1), v, ctx);
}

bool insert_nodes(action& t, element* parent, int32_t index, tool::slice<tool::handle<node>> nodes, view* v,
                  editing_ctx* ctx, const tool::array<tool::handle<element>>* examined) {
  if (nodes.length == 0) return true;
  tool::handle<insert_nodes_action> a(new insert_nodes_action());
  t.link(a.ptr());
  a->parent = parent;
  // An index out of range is moved to the nearest end: 9 in a parent with three children appends
  // at 3. The action stores this value, so undo and redo use the real place.
  a->index = std::clamp(index, 0, parent->children.length());
  a->nodes = tool::array<tool::handle<node>>(nodes);
  if (examined) {
    a->listed = true;
    a->examined = *examined;
  }
  a->put(v, ctx);
  return true;
}

// ---- delete_text_range -------------------------------------------------------------

namespace {

// Keeps the characters cut out of a text and where they stood. The text node itself stays in the
// document even if it ends up empty.
class delete_text_action : public atomic_action {
 public:
  tool::handle<html::text> text;
  std::u16string chars;
  int32_t start = 0, end = 0;

  void undo(view* v, editing_ctx* ctx) override {
    std::u16string s = chars_of(text.ptr());
    s.insert(size_t(std::min<int32_t>(start, int32_t(s.size()))), chars);
    store_chars(text.ptr(), s, v);
    ctx->on_content_inserted(text.ptr(), start, int32_t(chars.size()));
    relayout_text_parent(v, text.ptr());
  }
  void redo(view* v, editing_ctx* ctx) override {
    std::u16string s = chars_of(text.ptr());
    check_offset(s, start);
    s.erase(size_t(start), chars.size());
    store_chars_removed(text.ptr(), s, v);
    ctx->on_content_removed(text.ptr(), start, int32_t(chars.size()));
    relayout_text_parent(v, text.ptr());
  }
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{text.ptr(), false}); }
};

}  // namespace

// Deletes the characters [start, end) and returns the caret for the gap. A negative or too large
// `end` means the end of the text. An empty range changes nothing and links no action.
bookmark delete_text_range(editing_ctx* ctx, view* v, action& t, html::text* tx, int32_t start, int32_t end) {
  const int32_t length = tx->text_chars().length;
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, length);
  if (start >= end) return tx->last_caret_position();
  tool::handle<delete_text_action> a(new delete_text_action());
  t.link(a.ptr());
  a->text = tx;
  std::u16string s = chars_of(tx);
  a->chars = s.substr(size_t(start), size_t(end - start));
  a->start = start;
  a->end = end;
  s.erase(size_t(start), size_t(end - start));
  store_chars_removed(tx, s, v);
  ctx->on_content_removed(tx, start, end - start);
  // The deletion may have brought two spaces together or left one at an edge. The repair is linked
  // after this action and is therefore undone before it, when the offsets still fit.
  if (collapses_white_space(v, tx)) normalize_nbsp(v, t, tx);
  if (element* p = tx->parent_element()) update_element(v, p);
  const int32_t now = tx->text_chars().length;
  // Deleting [1, 3) of "abcd" leaves "ad" and the caret before d at 1. If the cut reached the end,
  // the caret stands behind the last remaining character, or at 0 in an emptied text.
  if (start < now) return bookmark(tx, start, false);
  return now > 0 ? bookmark(tx, now - 1, true) : bookmark(tx, 0, false);
}

// ---- delete_nodes_range ------------------------------------------------------------

namespace {

// Takes the children [start, end) out of `parent` and keeps them whole. Unlike delete_node it does
// not join the texts that become neighbours.
class delete_nodes_action : public atomic_action {
 public:
  tool::handle<element> parent;
  tool::array<tool::handle<node>> nodes;
  int32_t start = 0, end = 0;

  void take_children_out(view* v, editing_ctx* ctx) {
    // `start` stays the same throughout, since the remaining children move up after each removal.
    for (int32_t i = 0; i < nodes.length(); ++i)
      if (node* n = parent->children[start].ptr()) take_out(n, v);
    ctx->on_content_removed(parent.ptr(), start, nodes.length());
    update_element(v, parent.ptr());
  }
  void undo(view* v, editing_ctx* ctx) override {
    if (!parent->insert_nodes(start, nodes.as_slice(), v)) throw tool::exception("no memory");
    ctx->on_content_inserted(parent.ptr(), start, nodes.length());
    update_element(v, parent.ptr());
  }
  void redo(view* v, editing_ctx* ctx) override { take_children_out(v, ctx); }
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{parent.ptr(), false}); }
};

}  // namespace

bookmark delete_nodes_range(editing_ctx* ctx, view* v, action& t, element* parent, int32_t start, int32_t end) {
  tool::check(parent != nullptr, "pel");
  start = std::max(start, 0);
  end = std::min(end, parent->children.length());
  // Tested after clamping, so a range that is wholly outside the children fails here before an
  // action is linked.
  tool::check(start < end, "r");
  tool::handle<delete_nodes_action> a(new delete_nodes_action());
  t.link(a.ptr());
  a->parent = parent;
  // The handles must be collected before the removal, as undo reinserts these same nodes.
  for (int32_t i = start; i < end; ++i) a->nodes.push(parent->children[i]);
  a->start = start;
  a->end = end;
  a->take_children_out(v, ctx);
  return bookmark(parent, start, false);
}

// ---- delete_node -------------------------------------------------------------------

namespace {

// Removes one node and records the join of the two texts that it had separated. `merge_at` is the
// length of the first text before the join, or unset when nothing was joined.
class delete_node_action : public atomic_action {
 public:
  tool::handle<node> node_;
  tool::handle<element> parent;
  int32_t index = 0;
  int32_t merge_at = bookmark::unset;
  // The text node that perform merged into its previous sibling: undo puts
  // this same node back, so later actions holding it stay in the document.
  tool::handle<node> merged;

  void undo(view* v, editing_ctx* ctx) override {
    // The split comes first, so that the two texts stand at index - 1 and index again and the node
    // fits between them. With "ab", X, "cd", the joined "abcd" is cut at 2 and X returns at 1.
    if (merge_at != bookmark::unset) split_into(parent->children[index - 1].ptr(), merge_at, merged.ptr(), v);
    parent->insert_child(index, node_.ptr(), v);
    ctx->on_content_inserted(node_.ptr(), index, 1);
    update_element(v, parent.ptr());
  }
  void redo(view* v, editing_ctx* ctx) override {
    take_out(node_.ptr(), v);
    ctx->on_content_removed(node_.ptr(), index, 1);
    // The texts are neighbours only once the node is out, so the join follows the removal.
    if (merge_at != bookmark::unset) join_into(parent->children[index - 1].ptr(), merged.ptr(), v);
    update_element(v, parent.ptr());
  }
  void changed(tool::array<changed_node>& out) const override { out.push(changed_node{parent.ptr(), false}); }
};

}  // namespace

// Deletes a node and returns a caret position for the gap, preferring one inside a text: the seam
// of two joined texts, the end of a last text or the start of a first one. Otherwise it is the
// gap's index in the parent.
bookmark delete_node(view* v, editing_ctx* ctx, action& t, node* n) {
  element* parent = n ? n->parent_element() : nullptr;
  tool::check(parent != nullptr, "pn->parent");
  tool::handle<delete_node_action> a(new delete_node_action());
  t.link(a.ptr());
  a->node_ = n;
  a->parent = parent;
  a->index = n->node_index();
  const int32_t index = a->index;
  take_out(n, v);
  ctx->on_content_removed(n, index, 1);
  update_element(v, parent);
  const int32_t count = parent->children.length();
  if (index > 0 && index < count) {
    node* before = parent->children[index - 1].ptr();
    node* after = parent->children[index].ptr();
    if (before->is_text() && after->is_text()) {
      a->merged = after;
      // Must be read before the join, which lengthens this text.
      a->merge_at = before->text_chars().length;
      join_into(before, after, v);
      return bookmark(before, a->merge_at, false);
    }
    return bookmark(parent, index, false);
  }
  if (index == count && count > 0) {
    node* last = parent->children[count - 1].ptr();
    if (last->is_text()) return last->last_caret_position();
    return bookmark(parent, index, false);
  }
  if (index == 0 && count > 0 && parent->children[0]->is_text()) return parent->children[0]->first_caret_position();
  return bookmark(parent, index, false);
}

// ---- character removal -------------------------------------------------------------

namespace {

// Removes a whole text node, and parents it leaves empty up to a block.
bookmark remove_whole_text(view* v, editing_ctx* ctx, action& t, html::text* tx, bool backward) {
  node* n = tx;
  bookmark fallback;
  // Each round deletes one node and climbs to the parent if that is left without content. The
  // climb ends at a block or formatting root, at the editing root, or at a parent that still has
  // content.
  for (;;) {
    element* p = n->parent_element();
    tool::check(p != nullptr, "p");
    // The fallback is taken from the siblings before the deletion, while they can still be
    // reached: the previous end when deleting backwards, the next start when deleting forwards,
    // else the parent's start.
    if (backward) {
      node* prev = n->prev_sibling();
      fallback = prev ? prev->end_position() : p->start_position();
    } else {
      node* next = n->next_sibling();
      fallback = next ? next->start_position() : p->start_position();
    }
    tool::handle<element> keep(p);
    (void)delete_node(v, ctx, t, n);
    if (!is_empty_of_content(p)) break;
    if (p->is_block_level(v)) {
      // The block keeps an empty text for the caret.
      tool::handle<html::text> holder = html::text::create(tool::wchars());
      (void)insert_node(ctx, v, t, p, p->children.length(), holder.ptr());
      if (v) p->ensure_layout(v);
      return p->first_caret_position();
    }
    if (p->is_formatting_root(v)) return p->first_caret_position();
    if (p == ctx->root_of()) break;
    n = p;
  }
  // Losing its neighbour may leave this text with a space at an edge. The deletion may also have
  // joined it into the text before it; it is then detached and is left alone.
  if (html::text* ft = as_text(fallback.target.ptr()); ft && ft->is_attached()) normalize_nbsp(v, t, ft);
  return fallback;
}

}  // namespace

void remove_chars::changed(tool::array<changed_node>& out) const { out.push(changed_node{text.ptr(), false}); }

void remove_chars::undo(view* v, editing_ctx* ctx) {
  std::u16string s = chars_of(text.ptr());
  // The no-break space that stood in for the removed spaces must go before the original characters
  // return, or the text would be one character too long.
  if (nbsp_injected && size_t(start) < s.size()) s.erase(size_t(start), 1);
  s.insert(size_t(std::min<int32_t>(start, int32_t(s.size()))), chars);
  store_chars(text.ptr(), s, v);
  if (nbsp_injected) (void)text->marks.size(0);
  ctx->on_content_inserted(text.ptr(), start, int32_t(chars.size()));
  relayout_text_parent(v, text.ptr());
}

void remove_chars::redo(view* v, editing_ctx* ctx) {
  std::u16string s = chars_of(text.ptr());
  check_offset(s, start);
  s.erase(size_t(start), chars.size());
  // Repeats the first run: the recorded characters already include the swallowed spaces, so one
  // no-break space takes their place without looking at the text again.
  if (nbsp_injected) s.insert(size_t(start), 1, nbsp);
  store_chars_removed(text.ptr(), s, v);
  ctx->on_content_removed(text.ptr(), start, int32_t(chars.size()));
  relayout_text_parent(v, text.ptr());
}

// Only single characters continue a run, and none after a no-break space was put in. Deleting
// forwards, the next character moves up to the same start; deleting backwards, it ends where the
// last one began: with start 5 only [4, 5) fits.
bool remove_chars::can_merge(const html::text* t, int32_t from, int32_t to) const {
  if (t != text.ptr() || to - from != 1 || nbsp_injected) return false;
  return forward_ ? from == start : to == start;
}

// Adds a further deletion to this action. It returns false, with nothing changed, when the range
// does not adjoin the earlier one or would take the whole text, which needs the handling in
// remove_chars_at.
bool remove_chars::extend(view* v, editing_ctx* ctx, html::text* t, int32_t from, int32_t to, bookmark& out) {
  const int32_t length = t ? t->text_chars().length : 0;
  if (!t || t != text.ptr() || from < 0 || from >= to || to > length) return false;
  if (forward_ ? from != start : to != start) return false;
  if (from == 0 && to >= length) return false;
  tool::check(!nbsp_injected, "!nbsp_injection");
  std::u16string s = chars_of(t);
  bool injected = false;
  // Where white space collapses, the spaces next to the cut go as well and one no-break space
  // replaces them. Deleting b forwards from "ab  c" removes "b  " and leaves a, a no-break space
  // and c.
  if (collapses_white_space(v, t)) {
    if (forward_) {
      while (to < length && std::iswspace(wint_t(s[size_t(to)]))) ++to, injected = true;
    } else {
      while (from > 0 && std::iswspace(wint_t(s[size_t(from - 1)]))) --from, injected = true;
    }
  }
  const std::u16string removed = s.substr(size_t(from), size_t(to - from));
  if (forward_)
    chars += removed;
  else
    chars.insert(0, removed), start = from;
  s.erase(size_t(from), size_t(to - from));
  if (injected) s.insert(size_t(from), 1, nbsp);
  nbsp_injected = injected;
  store_chars_removed(t, s, v);
  ctx->on_content_removed(t, from, to - from);
  relayout_block_of(v, t);
  // Deleting backwards, the caret goes behind the inserted no-break space; deleting forwards, it
  // stays in front of it.
  const bool after = forward_ ? false : injected;
  out = from < int32_t(s.size()) ? bookmark(t, from, after) : t->last_caret_position();
  return true;
}

// Starts a new character deletion; remove_chars::extend can then carry it on. A range outside the
// text gives an unset bookmark, and removing the whole text takes the node out too. Spaces next to
// the cut are treated as in extend.
bookmark remove_chars_at(editing_ctx* ctx, view* v, action& t, html::text* tx, int32_t start, int32_t end,
                         bool forward) {
  const int32_t length = tx ? tx->text_chars().length : 0;
  if (!tx || start < 0 || start >= end || end > length) return bookmark();
  if (start == 0 && end >= length) return remove_whole_text(v, ctx, t, tx, !forward);
  tool::handle<remove_chars> a(new remove_chars(forward));
  t.link(a.ptr());
  std::u16string s = chars_of(tx);
  if (collapses_white_space(v, tx)) {
    if (forward) {
      while (end < length && std::iswspace(wint_t(s[size_t(end)]))) ++end, a->nbsp_injected = true;
    } else {
      while (start > 0 && std::iswspace(wint_t(s[size_t(start - 1)]))) --start, a->nbsp_injected = true;
    }
  }
  a->text = tx;
  // Taken after the range was widened, so undo returns the swallowed spaces too.
  a->chars = s.substr(size_t(start), size_t(end - start));
  a->start = start;
  s.erase(size_t(start), size_t(end - start));
  if (a->nbsp_injected) s.insert(size_t(start), 1, nbsp);
  store_chars_removed(tx, s, v);
  ctx->on_content_removed(tx, start, end - start);
  relayout_block_of(v, tx);
  if (start < int32_t(s.size())) return bookmark(tx, start, forward ? false : a->nbsp_injected);
  return tx->last_caret_position();
}

// ---- splitting up to an ancestor ---------------------------------------------------

tool::handle<node> split_up_to(action& t, bookmark& pos, node* until, bool after_side, bool& split_happened,
                               bookmark& tracked, bool at_edges, view* v, editing_ctx* ctx) {
  (void)ctx;
  tool::handle<node> result;
  bool first_level = true;
  // Each round splits the node that holds `pos` and moves `pos` to the place between the halves in
  // the parent, until `until` holds it. The result is the second half made at the last level, or
  // null if that level was not split.
  while (pos.target && pos.target.ptr() != until) {
    node* n = pos.target.ptr();
    if (!n->parent_element()) break;
    const int32_t offset = pos.linear_pos();
    // Empty halves at the edges are allowed only at the lowest level, and only if the caller asks
    // for them.
    tool::handle<node> made = split_node(t, n, offset, first_level && at_edges, v);
    first_level = false;
    if (made) {
      if (tracked.target.ptr() == n && tracked.linear_pos() >= offset) {
        // A tracked position behind the cut moves along into the second half: with the cut at 3,
        // position 5 becomes 2 there.
        tracked = bookmark(made.ptr(), tracked.linear_pos() - offset, false);
      } else if (tracked.target.ptr() == n->parent_element() && !after_side) {
        tracked.pos = tracked.effective_pos() + 1;
      }
      // Both name the same gap, once as the place after the first half and once as the place
      // before the second.
      pos = after_side ? n->position_in_parent(true) : made->position_in_parent(false);
      split_happened = true;
      result = made;
      if (pos.target.ptr() == until) return made;
    } else {
      result = nullptr;
      // Nothing to cut at an edge: `pos` just steps out of the node on the side where it stands.
      // `after_side` decides only when it is at neither edge.
      if (n->is_start_position(pos))
        pos = n->position_in_parent(false);
      else if (n->is_end_position(pos))
        pos = n->position_in_parent(true);
      else
        pos = n->position_in_parent(after_side);
    }
  }
  return result;
}

element* split_to_end_of(action& t, bookmark& pos, element* el, bool after_side, bool& split_happened,
                         bookmark& tracked, view* v, editing_ctx* ctx) {
  // Stopping at the parent of `el` means that `el` itself is split as well. The check then demands
  // a second half that is an element, so `pos` must not be at an edge where `el` is left whole.
  tool::handle<node> made = split_up_to(t, pos, el->parent_element(), after_side, split_happened, tracked, false, v, ctx);
  tool::check(made && made->is_element(), "pn && pn->is_element()");
  return static_cast<element*>(made.ptr());
}

}  // namespace html::behavior
