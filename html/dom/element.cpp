#include "html/dom/element.h"
#include "html/dom/style_resolution.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "html/dom/caret_anchor.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/fresh_subtrees.h"
#include "html/dom/mutation_hooks.h"
#include "html/dom/scroll_context.h"
#include "html/dom/style_resolver.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/tree_release.h"
#include "html/dom/view.h"
#include "tool/block_pool.h"

namespace html {

namespace {

// Children [from, to) of `el` arrived (`added`) or are about to leave:
// observers hear of them with the siblings around the range.
void report_children(element* el, int32_t from, int32_t to, bool added) {
  mutation_sink* sink = mutation_sink_if_observed();
  if (!sink || from >= to) return;
  const auto& kids = el->children;
  node* previous = from > 0 ? kids[from - 1].ptr() : nullptr;
  node* next = to < kids.length() ? kids[to].ptr() : nullptr;
  const tool::slice<tool::handle<node>> range = kids.as_slice().substr(from, to - from);
  if (added)
    sink->child_list(el, range, {}, previous, next);
  else
    sink->child_list(el, {}, range, previous, next);
}

}  // namespace

css_content::~css_content() = default;

tool::handle<element> element::create(int32_t tag) { return tool::handle<element>(new element(tag)); }

tool::handle<element> element::create_synthetic(int32_t tag) {
  tool::handle<element> el = create(tag == -1 || tag == -2 ? 0 : tag);
  el->flags |= EF_MANAGED_CHILDREN;
  el->set_index(-2);
  return el;
}

element::element(int32_t t)
    : tag(t) {}

constinit const element_rare element::empty_rare_{};

void* element_rare::operator new(size_t size) {
  void* p = tool::pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void element_rare::operator delete(void* p, size_t size) { tool::pool_free(p, size); }

element_rare& element::ensure_rare() {
  if (!rare_) rare_ = std::make_unique<element_rare>();
  return *rare_;
}

namespace {

// The nodes of a tree release still to let go of, each with the reference
// its parent's child array held. A plain stack of pointers: a pop is a
// load and a decrement. When no memory is left to grow, the caller lets go
// of the node at once (its subtree is then released nested).
class release_stack {
 public:
  release_stack() = default;
  release_stack(const release_stack&) = delete;
  release_stack& operator=(const release_stack&) = delete;
  ~release_stack() { std::free(items_); }

  [[nodiscard]] bool push(node* n) {
    if (count_ == room_ && !grow()) return false;
    items_[count_++] = n;
    return true;
  }
  bool is_empty() const { return count_ == 0; }
  node* pop() { return items_[--count_]; }

 private:
  bool grow() {
    const int32_t room = room_ ? room_ * 2 : 256;
    if (room <= room_) return false;
    void* p = std::realloc(items_, size_t(room) * sizeof(node*));
    if (!p) return false;
    items_ = static_cast<node**>(p);
    room_ = room;
    return true;
  }
  node** items_ = nullptr;
  int32_t count_ = 0;
  int32_t room_ = 0;
};

// Children released by element destructors that run inside another one;
// the outermost destructor releases them one by one, so destroying a deep
// tree does not nest destructors.
thread_local release_stack* released_children = nullptr;

// Hands the children's references to the release stack and empties the
// child array.
void hand_over_children(tool::array<tool::handle<node>>& children, release_stack& to) {
  for (auto& c : children) {
    node* n = c.detach();
    if (n && !to.push(n)) n->release();
  }
  children.release();
}

// The release loop passes each node through a short delay line before it
// lets go of it: a released tree is mostly out of cache, its nodes lie
// wherever the pools had free blocks, and the next node is often a child
// found only a moment ago. A node entering the line starts loading; halfway
// along, once it is in cache, so do the blocks it owns (child array,
// attribute list, text), and later its attribute strings; it is released
// when it leaves. The order stays depth first, shifted by the line's length.
constexpr int32_t release_delay = 16;
constexpr int32_t prefetched_node_bytes = int32_t(sizeof(element));

void prefetch_node(const node* n) {
  const char* at = reinterpret_cast<const char*>(n);
  for (int32_t off = 0; off < prefetched_node_bytes; off += 64) __builtin_prefetch(at + off, 1);
  __builtin_prefetch(at + prefetched_node_bytes - 1, 1);
}

// An array's block from its header, which is read first (its length), and
// the line after it: a block's items may start on the next line, and a
// typical attribute list fills two.
template <typename T>
void prefetch_array(const tool::array<T>& a) {
  const char* at = reinterpret_cast<const char*>(a.data_block());
  if (!at) return;
  __builtin_prefetch(at, 1);
  __builtin_prefetch(at + 64, 1);
}

void prefetch_owned_blocks(const node* n) {
  if (n->is_element()) {
    auto* el = static_cast<const element*>(n);
    prefetch_array(el->children);
    prefetch_array(el->attributes.items);
    __builtin_prefetch(el->attributes.class_name_spans(), 1);
  } else if (n->is_of_type(text::type_tag())) {
    __builtin_prefetch(static_cast<const text*>(n)->data.begin(), 1);
  }
}

// The strings of an element's attributes, once its attribute list is in
// cache.
void prefetch_attribute_strings(const node* n) {
  if (!n->is_element()) return;
  for (const attribute& a : static_cast<const element*>(n)->attributes.items) __builtin_prefetch(a.value.begin(), 1);
}

// Lets go of a node taken from a released element (the reference the
// release stack held). A node held elsewhere outlives its parent, which is
// being released: it lets go of it (no parent, no index, no owner, no
// layout).
void release_child(node* n) {
  if (n->ref_count() > 1 || n->ext_ref_count() > 0) {
    n->detach_from(nullptr);
    n->reset_parent();
  }
  n->release();  // may queue that node's children
}

}  // namespace

void* element::operator new(size_t size) {
  static_assert(alignof(element) <= 8, "elements sit 8 bytes into their pool block");
  void* p = tool::weak::front_cell::allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void element::operator delete(void* p, size_t) { tool::weak::front_cell::free(p); }

element::~element() {
  // Weak handles answer null once the body below is done (children released
  // here still see their parent), as before the members go.
  struct mark_gone_on_exit {
    element* self;
    ~mark_gone_on_exit() { tool::weak::front_cell::of(self)->mark_gone(); }
  } gone{this};
  if (layout_) layout_->reset();
  if (children.is_empty()) return;
  // The children are not read here: each is looked at once, when the loop
  // below releases it.
  if (released_children) {
    hand_over_children(children, *released_children);
    return;
  }
  release_stack pending;
  hand_over_children(children, pending);
  released_children = &pending;
  const tree_release_scope releasing;
  // The tree's blocks are freed as one batch: the next tree's blocks then
  // come from whole free spans, packed together as they are made, and not
  // from wherever this tree's blocks lay.
  tool::pool_begin_release();
  node* line[release_delay] = {};
  int32_t head = 0;
  int32_t in_line = 0;
  while (!pending.is_empty() || in_line > 0) {
    node* incoming = nullptr;
    if (!pending.is_empty()) {
      incoming = pending.pop();
      prefetch_node(incoming);
      ++in_line;
    }
    node* leaving = line[head];
    line[head] = incoming;
    head = head + 1 == release_delay ? 0 : head + 1;
    int32_t halfway = head + release_delay / 2;
    if (halfway >= release_delay) halfway -= release_delay;
    if (line[halfway]) prefetch_owned_blocks(line[halfway]);
    int32_t near_end = head + release_delay / 4;
    if (near_end >= release_delay) near_end -= release_delay;
    if (line[near_end]) prefetch_attribute_strings(line[near_end]);
    if (leaving) {
      --in_line;
      release_child(leaving);
    }
  }
  released_children = nullptr;
  (void)tool::pool_end_release();
}

void element::final_release() {
  if (ext_ref_count() > 0) {
    // Script wrappers still hold the element: the tree below lets go of it.
    if (layout_) layout_->reset();
    for (int32_t i = children.length() - 1; i >= 0; --i) children[i]->detach_from(this);
    return;
  }
  node::final_release();
}

void element::retype(layout_class to) {
  if (rare_) {
    rare_->theme_cache.clear();
    rare_->positioned_ancestor.release();
  }
  layout_class_ = to;
  if (to == layout_class::text_block) {
    flags |= EF_LAYOUT_VALID;
  } else if (to != layout_class::plain) {
    // Without the parentheses: the record's members all have initialisers,
    // and value-initialising would first zero the whole record.
    if (!layout_) set_new_layout_record(new block_layout_data);
  }
}

int32_t element::layout_kind() const {
  return layout_class_ == layout_class::plain ? 14 : static_cast<int32_t>(layout_class_);
}

bool element::is_block() const {
  return layout_class_ != layout_class::plain && layout_class_ != layout_class::text_block;
}

tool::ustring element::node_name() const {
  tool::string name = tag_name(tag_id());
  tool::ustring out;
  for (char c : name) out.append(char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : uint8_t(c)));
  return out;
}

tool::ustring element::debug_name() const {
  tool::ustring out(u"Element(");
  out.append(short_debug_name().chars());
  out.append(u')');
  return out;
}

tool::ustring element::short_debug_name() const {
  tool::ustring out;
  tool::string name = tag_name(tag_id());
  for (char c : name) out.append(char16_t(uint8_t(c)));
  tool::ustring id = get_id();
  if (!id.is_empty()) {
    out.append(u'#');
    out.append(id.chars());
  }
  for (tool::wchars cls : attributes.class_names()) {
    out.append(u'.');
    out.append(cls);
  }
  return out;
}

tool::ustring element::text_content() const {
  tool::ustring buffer;
  append_text(buffer);
  return buffer;
}

// Comments give nothing, a BR a line break and an element with "alt" its
// alt text, the same text as the plain text with every child included.
void element::append_text(tool::ustring& buffer) const { append_plain_text(buffer, true); }

bool element::set_text_content(tool::wchars text_chars, view* v) {
  // With a view the behaviors may take the text (an editor keeps its own).
  if (v) return set_text_via_behaviors(v, text_chars);
  set_text(nullptr, text_chars);
  return true;
}

void element::set_text(view* v, tool::wchars text_chars) {
  tool::handle<element> keep(this);
  mutation_batch batch(this);
  report_children(this, 0, children.length(), false);
  // Texts give up their script objects too: nothing else unloads them.
  for (int32_t i = children.length() - 1; i >= 0; --i)
    if (v || !children[i]->is_element()) children[i]->unload(v);
  // The former children are detached so that a later remove on one of them
  // cannot unlink another node.
  detach_all_children();
  tool::handle<text> t = text::create(text_chars);
  t->set_parent(this, 0);
  children.push(tool::handle<node>(t.ptr()));
  flags &= ~EF_INDEX_MASK;
  report_children(this, 0, 1, true);
  if (v && v->defer_update(this, 1)) {
    v->add_to_update(this, UPDATE_REMEASURE);
    v->request_relayout(this, 3);
  }
}

void element::detach_all_children() {
  tool::array<tool::handle<node>> old;
  old = std::move(children);
  for (int32_t i = old.length() - 1; i >= 0; --i) old[i]->detach_from(this);
  flags &= ~EF_INDEX_MASK;
}

void element::reparent_self(element* parent, int32_t index) {
  node::set_parent(parent, index);
  flags &= ~EF_UNLOADING;
  drop_layout(nullptr);
  drop_style();
  if (!(flags & EF_STATE_SYNCED)) state = ui_state();
  flags &= ~EF_INHERITED_CACHED;
}

void element::set_parent(element* parent, int32_t index) {
  reparent_self(parent, index);
  // A subtree straight from a parse holds nothing its new place would drop.
  if (fresh_subtrees_scope::take(this)) return;
  // Every descendant is re-parented in turn; an explicit stack keeps deep
  // trees off the call stack. Only elements with children wait on it: a
  // line of text is re-parented without allocating.
  tool::array<element*> stack;
  for (element* el = this;;) {
    for (int32_t i = 0; i < el->children.length(); ++i) {
      node* c = el->children[i].ptr();
      if (c->is_element() && !c->is_document()) {
        auto* ce = static_cast<element*>(c);
        ce->reparent_self(el, i);
        if (!ce->children.is_empty()) stack.push(ce);
      } else {
        c->set_parent(el, i);
      }
    }
    if (stack.is_empty()) return;
    el = stack.pop();
  }
}

node* element::find_by_uid(int32_t id) {
  tool::array<node*> stack;
  stack.push(this);
  while (!stack.is_empty()) {
    node* n = stack.pop();
    if (n->uid() == id) return n;
    if (!n->is_element()) continue;
    element* el = static_cast<element*>(n);
    if (el->content) {
      node* generated[] = {el->content->shade.ptr(), el->content->marker.ptr(), el->content->after.ptr(),
                           el->content->before.ptr()};
      for (node* g : generated)
        if (g) stack.push(g);
    }
    // Children are searched from the last to the first.
    for (int32_t i = 0; i < el->children.length(); ++i) stack.push(el->children[i].ptr());
  }
  return nullptr;
}

element* element::find_element_by_uid(int32_t id) {
  node* n = find_by_uid(id);
  return n && n->is_element() ? static_cast<element*>(n) : nullptr;
}

void element::detach_from(element* el) {
  drop_layout(nullptr);
  if (rare_) rare_->owner_element.release();
  node::detach_from(el);
}

void element::clear_owner() {
  node::clear_owner();
  if (flags & EF_MANAGED_CHILDREN)
    for (int32_t i = children.length() - 1; i >= 0; --i) children[i]->clear_owner();
}

bool element::is_descendant_of(const node* ancestor, bool include_self) const {
  return node::is_descendant_of(ancestor, include_self);
}

document* element::outer_document() const { return get_document(); }

bool element::set_owner_element(element* el) {
  if (!el || !el->is_attached()) return false;
  ensure_rare().owner_element = el;
  return true;
}

// Navigation

void element::rewrite_indexes(int32_t from) {
  if (from < 0) from = 0;
  for (int32_t i = from; i < children.length(); ++i) children[i]->set_index(i);
}

void element::reindex_elements() {
  int32_t n = 0;
  for (int32_t i = 0; i < children.length(); ++i) {
    children[i]->set_index(i);
    if (children[i]->is_element()) static_cast<element*>(children[i].ptr())->element_index_ = n++;
  }
  if (n) flags &= ~EF_NO_ELEMENT_CHILDREN;
  else flags |= EF_NO_ELEMENT_CHILDREN;
}

void element::update_child_indexes() {
  if (flags & EF_INDEXES_CURRENT) return;
  reindex_elements();
  flags |= EF_INDEXES_CURRENT;
}

element* element::first_element_child() {
  update_child_indexes();
  if (flags & EF_NO_ELEMENT_CHILDREN) return nullptr;
  for (const auto& c : children)
    if (c->is_element()) return static_cast<element*>(c.ptr());
  return nullptr;
}

element* element::last_element_child() {
  update_child_indexes();
  for (int32_t i = children.length() - 1; i >= 0; --i)
    if (children[i]->is_element()) return static_cast<element*>(children[i].ptr());
  return nullptr;
}

element* element::element_child_after(const node* child) {
  update_child_indexes();
  if (!child) return nullptr;
  int32_t i = child->node_index();
  if (i < 0 || i >= children.length()) return nullptr;
  for (++i; i < children.length(); ++i)
    if (children[i]->is_element()) return static_cast<element*>(children[i].ptr());
  return nullptr;
}

element* element::element_child_before(const node* child) {
  update_child_indexes();
  if (!child) return nullptr;
  int32_t i = child->node_index();
  if (i < 0 || i >= children.length()) return nullptr;
  for (--i; i >= 0; --i)
    if (children[i]->is_element()) return static_cast<element*>(children[i].ptr());
  return nullptr;
}

element* element::next_element_sibling() {
  element* p = parent_element();
  return p ? p->element_child_after(this) : nullptr;
}

element* element::prev_element_sibling() {
  element* p = parent_element();
  return p ? p->element_child_before(this) : nullptr;
}

node* element::first_significant_child() const {
  for (const auto& c : children)
    if (!c->is_comment() && !(c->is_text() && c->is_blank())) return c.ptr();
  return nullptr;
}

node* element::last_significant_child() const {
  for (int32_t i = children.length() - 1; i >= 0; --i) {
    node* c = children[i].ptr();
    if (!c->is_comment() && !(c->is_text() && c->is_blank())) return c;
  }
  return nullptr;
}

int32_t element::element_index() {
  element* p = parent_element();
  if (!p) return 0;
  p->update_child_indexes();
  return element_index_;
}

int32_t element::element_child_count() {
  element* last = last_element_child();
  return last ? last->element_index_ + 1 : 0;
}

element* element::nth_element_child(int32_t n) {
  if (n < 0) return nullptr;
  update_child_indexes();
  for (int32_t i = n; i < children.length(); ++i)
    if (children[i]->is_element() && static_cast<element*>(children[i].ptr())->element_index_ == n)
      return static_cast<element*>(children[i].ptr());
  return nullptr;
}

element* element::owner_or_parent(view* v) {
  if (!is_attached()) return nullptr;
  if ((state.low & STATE_POPUP) && layout_parent() && v)
    if (element* o = v->owner_of(this)) return o;
  return parent_element();
}

bool element::is_logical_descendant_of(view* v, const element* ancestor, bool include_self) {
  if (!ancestor) return false;
  element* e = include_self ? this : layout_parent();
  while (e) {
    if (e == ancestor) return true;
    e = e->owner_or_parent(v);
  }
  return false;
}

void element::nodes_with_generated(tool::array<tool::handle<node>>& out) const {
  // One block for the whole list rather than growing through small ones.
  out.reserve(out.length() + children.length() + (content ? 3 : 0));
  if (content && content->before) out.push(tool::handle<node>(content->before.ptr()));
  // A `content` text stands in for the children, as in layout.
  if (content && content->content)
    out.push(content->content);
  else
    for (const auto& c : children) out.push(c);
  if (content && content->after) out.push(tool::handle<node>(content->after.ptr()));
  if (content && content->marker) out.push(tool::handle<node>(content->marker.ptr()));
}

node* element::first_rendered_node() const {
  tool::array<tool::handle<node>> list;
  nodes_with_generated(list);
  return list.is_empty() ? nullptr : list.first().ptr();
}

node* element::last_rendered_node() const {
  tool::array<tool::handle<node>> list;
  nodes_with_generated(list);
  return list.is_empty() ? nullptr : list.last().ptr();
}

bool element::visit_rendered_nodes(const visitor& fn) const {
  tool::array<tool::handle<node>> list;
  nodes_with_generated(list);
  for (const auto& n : list)
    if (fn(n.ptr())) return true;
  return false;
}

element* element::next_layout_sibling() {
  element* p = layout_parent();
  return p ? p->layout_record()->next_in_flow(this) : nullptr;
}

element* element::prev_layout_sibling() {
  element* p = layout_parent();
  return p ? p->layout_record()->prev_in_flow(this) : nullptr;
}

element* element::owning_table() {
  element* p = parent_element();
  return p ? p->owning_table() : nullptr;
}

tool::handle<element> element::clone_for_editing(bool deep, bool with_attributes) const {
  tool::handle<element> copy = clone_element(deep, with_attributes);
  if (is_text_block() && copy->children.is_empty()) copy->append_child(text::create(tool::wchars()).ptr(), nullptr);
  return copy;
}

// Mutation

namespace {

// False for a node that is `el` or one of its ancestors: inserting it would
// make the tree a cycle, so every insertion refuses it before anything moves.
bool can_hold(const element* el, const node* n) { return n && !is_self_or_ancestor(n, el); }

// Elements entering a document may bring ids that come before cached ones.
void note_insertion(node* n) {
  if (n->is_element()) document::tree_changed();
}


bool has_fragment(tool::slice<tool::handle<node>> nodes) {
  for (const auto& n : nodes)
    if (n && n->inserts_as_children()) return true;
  return false;
}

// The nodes to insert in place of `nodes`: a fragment stands for its
// children, which it hands over (it is left empty), so a fragment never
// becomes a child and its children never keep it as their parent.
tool::array<tool::handle<node>> open_fragments(tool::slice<tool::handle<node>> nodes) {
  tool::array<tool::handle<node>> out;
  tool::array<tool::handle<node>> pending;  // reversed: the next node last
  for (int32_t i = int32_t(nodes.size()) - 1; i >= 0; --i) pending.push(nodes[i]);
  while (!pending.is_empty()) {
    tool::handle<node> n = pending.pop();
    if (!n) continue;
    if (!n->inserts_as_children()) {
      out.push(std::move(n));
      continue;
    }
    tool::array<tool::handle<node>> taken;
    (void)n->take_children(taken);
    for (int32_t i = taken.length() - 1; i >= 0; --i) pending.push(taken[i]);
  }
  return out;
}

}  // namespace

void element::append_child(node* n, view* v) { append_child(tool::handle<node>(n), v); }

void element::append_child(tool::handle<node>&& given, view* v) {
  if (!given || !can_hold(this, given.ptr())) return;
  tool::handle<node> keep(std::move(given));
  node* n = keep.ptr();
  if (n->inserts_as_children()) {
    (void)append_nodes(tool::slice<tool::handle<node>>(&keep, 1), v);
    return;
  }
  if (n->is_attached() && n->parent_element()) n->parent_element()->remove_child(n, false, nullptr);
  // Current indexes stay current when the element index of the new child
  // is known: a builder appending a million lines then needs no second
  // walk over them to index them.
  int32_t element_at = -1;
  if (flags & EF_INDEXES_CURRENT) {
    if (flags & EF_NO_ELEMENT_CHILDREN)
      element_at = 0;
    else if (!children.is_empty() && children.last()->is_element())
      element_at = static_cast<element*>(children.last().ptr())->element_index_ + 1;
  }
  n->set_parent(this, children.length());
  children.push(std::move(keep));
  report_children(this, children.length() - 1, children.length(), true);
  if (element_at >= 0) {
    flags &= ~EF_INHERITED_CACHED;
    if (n->is_element()) {
      static_cast<element*>(n)->element_index_ = element_at;
      flags &= ~EF_NO_ELEMENT_CHILDREN;
    }
  } else {
    flags &= ~EF_INDEX_MASK;
  }
  note_insertion(n);
  if (v && v->defer_update(this, 1)) {
    restyle_structure_dependent_children(v);
    v->add_to_update(this, UPDATE_REMEASURE);
    v->request_relayout(this, 1);
  }
}

bool element::append_nodes(tool::slice<tool::handle<node>> nodes, view* v) {
  return insert_nodes(children.length(), nodes, v);
}

void element::insert_child(int32_t index, node* n, view* v) {
  if (!can_hold(this, n)) return;
  tool::handle<node> keep(n);
  if (n->inserts_as_children()) {
    (void)insert_nodes(index, tool::slice<tool::handle<node>>(&keep, 1), v);
    return;
  }
  if (n->parent_element() == this) {
    int32_t at = n->node_index();
    if (at >= 0 && at < children.length() && children[at] == n) {
      report_children(this, at, at + 1, false);
      children.remove(at);
      rewrite_indexes(at);
    }
  } else if (n->parent_element() && n->is_attached()) {
    n->remove(false, v);
  }
  if (index < 0) index = 0;
  if (index > children.length()) index = children.length();
  n->set_parent(this, index);
  if (index == children.length())
    children.push(keep);
  else
    children.insert(index, keep);
  flags &= ~EF_INDEX_MASK;
  note_insertion(n);
  rewrite_indexes(index);
  report_children(this, index, index + 1, true);
  if (v && v->defer_update(this, 1)) {
    // The new child is styled afresh; of its siblings only those whose
    // rules test the structure (as a batch insertion does), so inserting
    // children one by one is not quadratic.
    if (n->is_element()) static_cast<element*>(n)->register_with_view(v);
    restyle_structure_dependent_children(v);
    v->add_to_update(this, UPDATE_REMEASURE);
    v->request_relayout(this, 1);
  }
}

bool element::insert_nodes(int32_t index, tool::slice<tool::handle<node>> nodes, view* v) {
  if (nodes.size() == 0) return false;
  // A fragment's check covers its children: an ancestor of this element
  // among them would make the walk up from here reach the fragment.
  for (const auto& n : nodes)
    if (n && !can_hold(this, n.ptr())) return false;
  // Hold the list: its nodes may be children of this element.
  tool::array<tool::handle<node>> list =
      has_fragment(nodes) ? open_fragments(nodes) : tool::array<tool::handle<node>>(nodes);
  if (list.is_empty()) return false;
  if (index < 0) index = 0;
  if (index > children.length()) index = children.length();
  int32_t first = index;
  int32_t i = index;
  int32_t added = 0;
  for (const auto& n : list) {
    if (!n) continue;
    if (n->parent_element() && n->parent_element() != this && n->is_attached()) n->remove(false, nullptr);
    if (n->parent_element() == this && n->node_index() >= 0 && n->node_index() < children.length() &&
        children[n->node_index()] == n) {
      int32_t at = n->node_index();
      report_children(this, at, at + 1, false);
      children.remove(at);
      rewrite_indexes(at);
      if (at < i) --i;
      if (at < first) first = at;
    }
    n->set_parent(this, i);
    if (i >= children.length())
      children.push(n);
    else
      children.insert(i, n);
    note_insertion(n.ptr());
    ++i;
    ++added;
  }
  flags &= ~EF_INDEX_MASK;
  rewrite_indexes(first);
  report_children(this, i - added, i, true);
  if (!v) return true;
  if (!v->defer_update(this, 1)) return false;
  restyle_structure_dependent_children(v);
  v->add_to_update(this, UPDATE_REMEASURE);
  return v->request_relayout(this, 1);
}

bool element::remove_child(node* child, bool detach, view* v) {
  if (!child || child->parent_element() != this) return false;
  return child->remove(detach, v);
}

void element::unlink_child(node* child) {
  if (!child) return;
  int32_t at = child->node_index();
  if (at >= 0 && at < children.length() && children[at] == child) {
    report_children(this, at, at + 1, false);
    // Released once the array no longer lists it.
    tool::handle<node> taken = children.remove(at);
    rewrite_indexes(at);
  }
  child->set_index(-1);
}

void element::remove_children(int32_t start, int32_t end, view* v) {
  int32_t count = children.length();
  int32_t stop = end < count ? end : count;
  if (start < 0 || start >= count || start >= stop) return;
  tool::handle<element> keep(this);
  report_children(this, start, stop, false);
  bool notify = v && v->defer_update(this, 2);
  if (notify) v->add_to_update(this, UPDATE_REMEASURE);
  if (v) {
    // Texts give up their script objects too: nothing else unloads them.
    // The view's hooks may change the children: walk a held copy.
    tool::array<tool::handle<node>> unloading(children.as_slice().substr(start, stop - start));
    for (const auto& c : unloading) c->unload(v);
  } else {
    // Without a view only texts unload, which touches no child array.
    for (int32_t i = start; i < stop; ++i)
      if (!children[i]->is_element()) children[i]->unload(nullptr);
  }
  // The removed nodes are released after the array is consistent again.
  tool::array<tool::handle<node>> removed;
  if (start == 0 && stop == count) {
    removed = std::move(children);
  } else {
    removed.reserve(stop - start);
    for (int32_t i = start; i < stop; ++i) removed.push(std::move(children[i]));
    for (int32_t i = stop; i < count; ++i) children[i - (stop - start)] = std::move(children[i]);
    children.size(count - (stop - start));
  }
  for (const auto& c : removed) c->reset_parent();
  flags &= ~EF_INDEXES_CURRENT;
  rewrite_indexes(0);
  if (notify) {
    restyle_structure_dependent_children(v);
    drop_layout(v);
  }
}

void element::replace_child(node* old_child, node* new_node, view* v) {
  if (!old_child || !can_hold(this, new_node)) return;
  tool::handle<node> keep_old(old_child);
  int32_t at = old_child->node_index();
  old_child->remove(true, v);
  insert_child(at, new_node, v);
}

void element::children_changed(view* v, uint32_t relayout_flags, bool notify) {
  reindex_elements();
  sync_state_from_attributes();
  flags |= EF_INDEXES_CURRENT;
  if (notify && v) {
    v->add_to_update(this, UPDATE_REMEASURE);
    v->request_relayout(this, relayout_flags);
  } else {
    drop_layout(v);
    if (v) v->request_relayout(nullptr, 0);
  }
}

void element::unload_children(view* v) {
  if (children.is_empty()) return;
  tool::handle<element> keep(this);
  report_children(this, 0, children.length(), false);
  // Texts give up their script objects too: nothing else unloads them.
  for (int32_t i = children.length() - 1; i >= 0; --i)
    if (!children[i]->is_element()) children[i]->unload(v);
  if (v) {
    for (element* c = first_element_child(); c; c = c->next_element_sibling()) {
      tool::handle<element> hold(c);
      c->unload(v);
    }
    v->add_to_update(this, UPDATE_REMEASURE);
    v->request_relayout(this, 2);
  }
  drop_layout(v);
  while (!children.is_empty()) {
    tool::handle<node> c = children.pop();
    c->detach_from(this);
  }
  flags &= ~EF_INDEX_MASK;
}

bool element::remove(bool detach, view* v) {
  report_removal(this);
  tool::handle<node> keep;
  int32_t count_on_entry = ref_count();
  if (v) {
    keep = this;
    if (is_attached()) leave_view(v, true);
    if (count_on_entry == 1 || detach) unload(v);
  }
  element* parent = v ? parent_element() : nullptr;
  const int32_t at = node_index();
  bool removed = unlink_from_parent(detach, v, keep);
  if (removed) {
    // Unlinking restyles the later siblings; position rules (nth-last-child,
    // last-of-type) reach the earlier ones too.
    if (parent && !(parent->flags & EF_UNLOADING)) parent->restyle_structure_dependent_children(v, at);
    detach_subtree_from_view(v, false);
    // An inherited style set belongs to the old ancestors.
    if (style_set_cache && !style_set_cache->belongs_to(this)) style_set_cache = nullptr;
    if (detach)
      flags &= ~EF_STATE_SYNCED;
    else
      flags |= EF_STATE_SYNCED;
  }
  return removed;
}

namespace {

// The hovered `leaving` element goes out of the tree: the hover moves to
// its parent, which stays hovered with its own ancestors (the pointer has
// not left them). Only the elements from the hovered one up to `leaving`
// leave the hover chain; they get their leave, sinking then bubbling, unless
// `leaving` is being unloaded, when they only lose the state: no handler
// runs on a subtree half torn down.
void leave_hover_chain(view* v, element* leaving, element* parent) {
  tool::array<tool::handle<element>> chain;
  element* hovered = v->get_hover();
  for (element* e = hovered; e && e != parent; e = e->parent_element()) chain.push(tool::handle<element>(e));
  if (chain.is_empty() || chain.last().ptr() != leaving) {
    // The view's hover lies elsewhere: this element alone leaves.
    chain.release();
    chain.push(tool::handle<element>(leaving));
  }
  v->set_hover_element(parent);
  if (leaving->flags & EF_UNLOADING) {
    for (const auto& e : chain) e->state.low &= ~STATE_HOVER;
    return;
  }
  event_mouse evt(chain[0].ptr(), event_sinking | MOUSE_LEAVE);
  evt.pos = evt.view_pos = v->last_mouse_pos;
  for (int32_t i = chain.length() - 1; i >= 0; --i)
    if (chain[i]->on_mouse_default(v, evt)) evt.type |= event_handled;
  evt.type &= ~event_sinking;
  for (const auto& e : chain)
    if (e->on_mouse_default(v, evt)) evt.type |= event_handled;
}

}  // namespace

void element::leave_view(view* v, bool removed) {
  if (!v) return;
  element* parent = parent_element();
  if ((state.low & STATE_POPUP) || (state.low & STATE_OWNS_POPUP) || removed) v->close_if_popup_shown(removed, this);
  if (rare().placement) v->on_element_removed(this);
  bool parent_alive = parent && !(parent->flags & EF_UNLOADING);
  if ((state.low & STATE_HOVER) && parent_alive) leave_hover_chain(v, this, parent);
  if (!v->in_update_scope() && parent_alive) {
    v->request_relayout(parent, 2);
    v->add_to_update(parent, UPDATE_REMEASURE);
  }
  element* anchor = rare().positioned_ancestor.ptr();
  if (anchor && !(anchor->flags & EF_UNLOADING)) {
    v->add_to_update(anchor, UPDATE_RELAYOUT);
    anchor->remove_positioned(this);
    rare_->positioned_ancestor.release();
  }
}

bool element::visit_children(const visitor& fn) {
  if (content) {
    tool::handle<css_content> c = content;
    node* generated[] = {c->marker.ptr(), c->shade.ptr(), c->after.ptr(), c->before.ptr(), c->content.ptr()};
    for (node* g : generated)
      if (g && fn(g)) return true;
  }
  tool::array<tool::handle<node>> list(children);
  for (const auto& c : list)
    if (fn(c.ptr())) return true;
  return false;
}

void element::unload_self_enter(view* v) {
  flags |= EF_UNLOADING;
  if (v) {
    v->element_will_unmount(this);
    if (rare().animations) v->remove_animation(this, 0);
  }
  if (rare_) rare_->event_handlers = nullptr;
  leave_view(v, false);
}

void element::unload_self_exit(view* v) {
  if (behaviors) detach_all_behaviors(v);
  if (layout_) {
    layout_->reset();
    layout_->cached = nullptr;
  }
  flags = 0;
  flags2 = 0;
  restyle_flags = 0;
  state_used_by_styles = ui_state();
  element_index_ = 0;
  script_object.clear();
  if (v) v->element_unloaded(this);
  current_style = style::null_style();
  used_style = current_style;
  previous_style = style::null_style();
  shown_style = style::null_style();
  if (rare_) {
    rare_->runtime_style = nullptr;
    rare_->positioned_ancestor.release();
    rare_->holders.release();
  }
}

void element::unload(view* v) {
  if (flags & EF_UNLOADING) return;
  // Each element is entered (hooks, leaving the view), then its generated
  // content and children are unloaded, then it is reset. The frames hold a
  // reference to their node; an explicit stack keeps deep trees off the
  // call stack.
  struct frame {
    tool::handle<node> n;
    bool leaving;
  };
  tool::array<frame> stack;
  stack.push(frame{tool::handle<node>(this), false});
  while (!stack.is_empty()) {
    frame f = stack.pop();
    node* n = f.n.ptr();
    if (!n->is_element() || (n->is_document() && n != this)) {
      n->unload(v);
      continue;
    }
    element* el = static_cast<element*>(n);
    if (f.leaving) {
      el->unload_self_exit(v);
      continue;
    }
    if (el->flags & EF_UNLOADING) continue;
    el->unload_self_enter(v);
    stack.push(frame{f.n, true});
    if (el->class_name().equals(tool::chars("html::element", 13))) {
      // A plain element visits its generated nodes, then its children:
      // they go on the stack directly, last first, without a list of their
      // own or a call per node (a million lines are unloaded at once).
      for (int32_t i = el->children.length() - 1; i >= 0; --i) stack.push(frame{el->children[i], false});
      if (tool::handle<css_content> c = el->content) {
        node* generated[] = {c->content.ptr(), c->before.ptr(), c->after.ptr(), c->shade.ptr(), c->marker.ptr()};
        for (node* g : generated)
          if (g) stack.push(frame{tool::handle<node>(g), false});
      }
      continue;
    }
    tool::array<tool::handle<node>> visit;
    // The children and up to five generated nodes, in one block.
    visit.reserve(el->children.length() + 5);
    el->visit_children([&visit](node* c) {
      visit.push(tool::handle<node>(c));
      return false;
    });
    for (int32_t i = visit.length() - 1; i >= 0; --i) stack.push(frame{visit[i], false});
  }
}

tool::handle<element> element::shallow_copy(bool with_attributes) const {
  tool::handle<element> copy = element::create(tag_id());
  if (with_attributes) copy->attributes = attributes;
  copy->state = ui_state(state.low & 0x8181, state.high & 0x6000006);
  copy->flags |= (flags & EF_MANAGED_CHILDREN) | EF_STATE_SYNCED;
  return copy;
}

tool::handle<element> element::clone_element(bool deep, bool with_attributes) const {
  tool::handle<element> copy = shallow_copy(with_attributes);
  if (deep) {
    // Pairs of (source, copy) whose children are still to be copied.
    struct pending {
      const element* source;
      element* copy;
    };
    tool::array<pending> stack;
    stack.push(pending{this, copy.ptr()});
    while (!stack.is_empty()) {
      pending p = stack.pop();
      for (int32_t i = 0; i < p.source->children.length(); ++i) {
        node* c = p.source->children[i].ptr();
        tool::handle<node> child_copy;
        if (c->is_element() && !c->is_document() && c->class_name().equals(tool::chars("html::element", 13))) {
          tool::handle<element> e = static_cast<element*>(c)->shallow_copy(true);
          stack.push(pending{static_cast<element*>(c), e.ptr()});
          child_copy = tool::handle<node>(e.ptr());
        } else {
          child_copy = c->clone();
        }
        child_copy->node::set_parent(p.copy, i);
        p.copy->children.push(child_copy);
      }
      p.copy->flags &= ~EF_INDEXES_CURRENT;
    }
  }
  copy->drop_layout(nullptr);
  return copy;
}

void element::copy_children_from(view* v, const element* source) {
  if (!source || source == this) return;
  tool::handle<element> keep(this);
  drop_layout(v);
  if (v)
    for (const auto& c : tool::array<tool::handle<node>>(children))
      if (c->is_element()) static_cast<element*>(c.ptr())->unload(v);
  detach_all_children();
  for (const auto& c : source->children) append_child(c->clone().ptr(), nullptr);
}

bool element::is_display_contents(view* v, const node* n) const {
  if (!n->is_element()) return false;
  const style* s = static_cast<const element*>(n)->used_style_of(v);
  return s && s->box.display == display_contents;
}

void element::collect_layout_children(view* v, tool::array<tool::handle<node>>& out) {
  if (state.is_content_editable()) {
    const caret_anchor anchor = caret_anchor_for(this);
    if (anchor != caret_anchor::none && !editor_keeps_caret_anchors(this)) {
      if (anchor == caret_anchor::empty_text)
        append_child(text::create(tool::wchars()).ptr(), nullptr);
      else
        insert_child(0, text::create(tool::wchars(u" ", 1)).ptr(), nullptr);
    }
  }
  // An explicit stack: display:contents may nest deeply.
  auto add_flattened = [&](node* root) {
    if (!is_display_contents(v, root)) {
      out.push(tool::handle<node>(root));
      return;
    }
    tool::array<node*> stack;
    stack.push(root);
    while (!stack.is_empty()) {
      node* n = stack.pop();
      if (is_display_contents(v, n)) {
        element* e = static_cast<element*>(n);
        for (int32_t i = e->children.length() - 1; i >= 0; --i) stack.push(e->children[i].ptr());
      } else {
        out.push(tool::handle<node>(n));
      }
    }
  };
  if (content) {
    tool::handle<css_content> c = content;
    if (c->before) {
      c->before->node::set_parent(this, -1);
      c->before->set_owner(this);
      out.push(tool::handle<node>(c->before.ptr()));
    }
    if (c->content) {
      c->content->node::set_parent(this, -1);
      c->content->set_owner(this);
      out.push(c->content);
    } else {
      for (const auto& ch : children) add_flattened(ch.ptr());
    }
    if (c->after) {
      c->after->node::set_parent(this, -1);
      c->after->set_owner(this);
      out.push(tool::handle<node>(c->after.ptr()));
    }
    return;
  }
  for (const auto& ch : children) add_flattened(ch.ptr());
}

// Positions

bookmark element::end_position() const {
  int32_t last = children.is_empty() ? 0 : children.length() - 1;
  return bookmark(const_cast<element*>(this), last, true);
}

namespace {

// Where a walk goes past the element's last child: the position after it in
// its parent, or for an element whose children a behavior manages, the
// position before the node that follows it in document order (unset when
// none).
bookmark after_element(const element* el) {
  if (!(el->flags & EF_MANAGED_CHILDREN)) return el->position_in_parent(true);
  for (const node* n = el; n; n = n->parent_element())
    if (const node* next = n->next_sibling()) return next->position_in_parent(false);
  return bookmark();
}

bookmark before_element(const element* el) {
  if (!(el->flags & EF_MANAGED_CHILDREN)) return el->position_in_parent(false);
  for (const node* n = el; n; n = n->parent_element())
    if (const node* prev = n->prev_sibling()) return prev->position_in_parent(true);
  return bookmark();
}

// Editable and atomic elements are one caret step: start, end, out.
bool walks_as_one(const element* el) { return el->is_atomic() || const_cast<element*>(el)->is_editable(); }

}  // namespace

// Positions enter children: before child i goes to the child's start,
// after child i to before child i + 1, after the last child out of the
// element.
bool element::next_position(bookmark& bm, char16_t* passed) const {
  if (passed) *passed = 0;
  int32_t n = children.length();
  if (walks_as_one(this)) {
    bm = is_end_position(bm) ? after_element(this) : end_position();
    return bm.target != nullptr;
  }
  int32_t i = bm.effective_pos();
  if (bm.after) {
    if (i + 1 >= n) {
      bm = after_element(this);
      return bm.target != nullptr;
    }
    bm = bookmark(const_cast<element*>(this), i + 1, false);
    return true;
  }
  if (i >= 0 && i < n) {
    bm = children[i]->start_position();
    return true;
  }
  bm = end_position();  // past the children (an empty element: its end)
  return true;
}

bool element::prev_position(bookmark& bm, char16_t* passed) const {
  if (passed) *passed = 0;
  int32_t n = children.length();
  if (walks_as_one(this)) {
    bm = is_start_position(bm) ? before_element(this) : start_position();
    return bm.target != nullptr;
  }
  int32_t i = bm.effective_pos();
  if (!bm.after) {
    if (i <= 0 || n == 0) {
      bm = before_element(this);
      return bm.target != nullptr;
    }
    bm = bookmark(const_cast<element*>(this), (i > n ? n : i) - 1, true);
    return true;
  }
  if (i >= 0 && i < n) {
    bm = children[i]->end_position();
    return true;
  }
  bm = start_position();
  return true;
}

int32_t element::clamp_position(bookmark& bm) const {
  int32_t pos = bm.effective_pos();
  if (pos < 0) {
    bm.pos = 0;
    bm.after = false;
    return 0;
  }
  if (pos < children.length()) {
    bm.pos = pos;
    return pos;
  }
  bm.pos = children.length() - 1;
  bm.after = true;
  return bm.pos;
}

void element::normalize_position(bookmark& bm) const {
  if (!bm.after) return;
  bm.pos = bm.effective_pos() + 1;
  bm.after = false;
}

tool::handle<node> element::split_at(view* v, int32_t offset, bool force) {
  return tool::handle<node>(split_at_position(v, offset, force).ptr());
}

tool::handle<element> element::split_at_position(view* v, int32_t index, bool after) {
  element* parent = parent_element();
  if (!parent) return nullptr;
  if (!after && (index < 1 || index > children.length() - 1)) return nullptr;
  int32_t cut = after ? index + 1 : index;
  if (cut < 0) cut = 0;
  if (cut > children.length()) cut = children.length();
  int32_t new_tag = tag_id();
  if ((flags & EF_MANAGED_CHILDREN) || (state.low & STATE_SYNTHETIC)) {
    int32_t parent_tag = parent->tag_id();
    bool text_in_editor = new_tag == TAG_TEXT && (parent_tag == TAG_PLAINTEXT || parent_tag == TAG_TERMINAL);
    if (!text_in_editor) new_tag = TAG_P;
  }
  tool::handle<element> tail = element::create(new_tag);
  tail->attributes = attributes;
  tail->attributes.remove(ATTR_ID);
  tool::array<tool::handle<node>> moving;
  for (int32_t i = cut; i < children.length(); ++i) moving.push(children[i]);
  for (const auto& n : moving) {
    unlink_child(n.ptr());
    n->reset_parent();
  }
  tail->append_nodes(moving.as_slice(), nullptr);
  drop_layout(v);
  flags &= ~EF_INDEX_MASK;
  parent->insert_child(node_index() + 1, tail.ptr(), v);
  return tail;
}

int32_t element::merge_with_next(view* v) {
  element* parent = parent_element();
  if (!parent) return merge_failed;
  node* next = next_sibling();
  if (!next || !next->is_element()) return merge_failed;
  element* other = static_cast<element*>(next);
  if (other->tag_id() != tag_id()) return merge_failed;
  tool::handle<element> keep(other);
  int32_t join = children.length();
  other->remove(true, v);
  tool::array<tool::handle<node>> moving(other->children);
  other->detach_all_children();
  append_nodes(moving.as_slice(), v);
  return join;
}

// Layout and style links

void element::drop_layout(view*) {
  flags &= ~EF_LAYOUT_VALID;
  layout_data::geometry_changed();
  if (layout_) {
    layout_->on_layout_dropped();
    layout_->drop_intrinsics();
  }
}

void element::set_runtime_size(view* v, int32_t width, int32_t height) {
  // Unset and negative sizes read as "not set"; others are clamped like
  // converted lengths.
  static constexpr int32_t limit = 1 << 25;
  auto clean = [](int32_t x) { return x < 0 ? layout_data::unset : std::min(x, limit); };
  width = clean(width);
  height = clean(height);
  const element_rare& now = rare();
  if (now.runtime_width == width && now.runtime_height == height) return;
  element_rare& r = ensure_rare();
  r.runtime_width = width;
  r.runtime_height = height;
  for (element* e = this; e; e = e->layout_parent()) e->drop_layout(v);
  request_relayout(v);
}

void element::request_relayout(view* v) {
  auto is_inline_text_block = [v](element* e) {
    if (!v || !e->is_text_block() || e->is_document()) return false;
    const style* s = e->used_style_of(v);
    return s && s->box.display == display_inline;
  };
  if (!is_text_block() || is_document()) {
    // The element is styled again at the next update, so what changed its
    // style sources (a runtime style, say) reaches its used style.
    if (v) {
      v->request_relayout(this, 0);
      refresh_area(v);
      register_with_view(v);
    } else {
      drop_style();
    }
    return;
  }
  // Inline text blocks may nest deeply: the chain is walked, not recursed.
  tool::array<element*> chain;  // innermost first
  element* e = this;
  while (is_inline_text_block(e) && e->layout_parent()) {
    chain.push(e);
    e = e->layout_parent();
  }
  if (e != this) {
    e->request_relayout(v);
  } else {
    chain.push(this);
  }
  for (int32_t i = chain.length() - 1; i >= 0; --i) {
    element* block = chain[i];
    if (v) {
      v->request_relayout(block, 0);
      v->refresh_element(block);
    }
    block->drop_style();
  }
}

void element::drop_style() {
  drop_own_style();
  // The generated elements drop theirs; their own generated content, which
  // the engine never makes, is not followed.
  if (content)
    for (element* generated : {content->before.ptr(), content->after.ptr(), content->marker.ptr()})
      if (generated && generated != this) generated->drop_own_style();
}

void element::drop_own_style() {
  layout_data::geometry_changed();  // hit areas depend on the style
  // Generated boxes are styled below the element as its children are: their
  // rules may test its state (a bar's fill slides while the bar is busy).
  bool elements_below = content && ((content->before && content->before.ptr() != this) ||
                                    (content->after && content->after.ptr() != this) ||
                                    (content->marker && content->marker.ptr() != this));
  for (int32_t i = 0; !elements_below && i < children.length(); ++i)
    elements_below = children[i] && children[i]->is_element();
  if (elements_below) {
    ++subtree_restyles;
    if (!current_style.is_null() || !used_style.is_null()) ++styled_subtree_restyles;
  }
  if (style_resolver* r = installed_style_resolver()) r->drop_style(*this);
  // An inherited style set is looked up again at the next resolution.
  if (style_set_cache && !style_set_cache->belongs_to(this)) style_set_cache = nullptr;
  if (behaviors) behaviors->on_style_dropped(this);
  // The bars resolve their part styles again at their next layout.
  if (scroll_context* sc = scroll_context::of(*this)) sc->release_parts();
  if (rare_) rare_->theme_cache = tool::ustring();
  flags2 &= ~0x400u;
  flags &= ~EF_INHERITED_CACHED;
  if (flags & EF_RESOLVING_STYLE) return;  // the resolution in progress sets them
  used_style = style::null_style();
  current_style = style::null_style();
}

void element::register_with_view(view* v) {
  if (v) v->queue_restyle(this);
}

void element::restyle_dependent_siblings(view* v) {
  if (!v || !(restyle_flags & RF_NEXT_SIBLING_DEPENDENT)) return;
  for (element* s = next_element_sibling(); s; s = s->next_element_sibling())
    if ((s->restyle_flags & RF_STRUCTURE_DEPENDENT) && !s->used_style->is_null()) s->register_with_view(v);
}

void element::mark_structure_dependent() {
  restyle_flags |= RF_STRUCTURE_DEPENDENT;
  if (element* p = parent_element()) p->restyle_flags |= RF_HAS_STRUCTURE_DEPENDENT_CHILD;
}

void element::restyle_structure_dependent_children(view* v, int32_t end) {
  if (!v || !(restyle_flags & RF_HAS_STRUCTURE_DEPENDENT_CHILD)) return;
  if (end > children.length()) end = children.length();
  for (int32_t i = 0; i < end; ++i) {
    if (!children[i]->is_element()) continue;
    auto* c = static_cast<element*>(children[i].ptr());
    if ((c->restyle_flags & RF_STRUCTURE_DEPENDENT) && !c->used_style->is_null()) c->register_with_view(v);
  }
}

void element::on_view_detach(view* v) {
  flags &= ~EF_STYLE_DIRTY;
  drop_style();
  if (!v) return;
  element* parent = parent_element();
  if (state.has_low(STATE_HOVER) && v->get_hover() == this) {
    v->set_hover_element(parent);
    state.low &= ~STATE_HOVER;
  }
  if (state.has_low(STATE_FOCUS) && v->get_focus() == this) {
    v->move_focus_out_of(this);
    state.low &= ~STATE_FOCUS;
  }
  if (v->get_capture() == this) {
    v->capture = nullptr;
    v->capture_strict = 0;
  }
}

void element::detach_subtree_from_view(view* v, bool force) {
  // Children before their element, with an explicit stack: a deep tree
  // must not recurse once per level.
  struct frame {
    tool::handle<element> el;
    bool expanded;
  };
  tool::array<frame> stack;
  if (force || !used_style.is_null()) stack.push(frame{this, false});
  while (stack.length()) {
    frame& top = stack[stack.length() - 1];
    tool::handle<element> el = top.el;
    if (top.expanded) {
      stack.pop();
      el->on_view_detach(v);
      continue;
    }
    top.expanded = true;
    el->visit_rendered_nodes([&](node* n) {
      if (n->is_element()) {
        element* child = static_cast<element*>(n);
        if (force || !child->used_style.is_null()) stack.push(frame{child, false});
      }
      return false;
    });
  }
}

style* element::parent_style(view* v) {
  if (element* parent = parent_element()) return parent->used_style.ptr();
  style* s = v ? v->default_style() : nullptr;
  return s ? s : style::null_style();
}

style* element::resolve_used_style(view* v) const {
  if (flags & EF_UNLOADING) return used_style.ptr();
  style_resolver* r = installed_style_resolver();
  // Resolution fills the element's style cache; the element stays the same.
  return r ? r->resolve_style(v, const_cast<element&>(*this)) : used_style.ptr();
}


}  // namespace html
