/*
 * Implements the links, lifetime and removal of DOM nodes, plus the character storage and caret
 * positions of text nodes. A node holds a parent link, an optional owner link that layout prefers
 * over the parent, and its index among the parent's children. Every change of a parent link raises
 * a shared generation, which lets each thread remember its last document lookup until a link
 * moves. Removal reports to observers first, then unlinks, then renumbers the siblings. Text edits
 * change the characters, keep the marks array in step, drop the enclosing block's layout and queue
 * a new measure with the view.
 */
#include "html/dom/node.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/dom/mutation_hooks.h"
#include "html/dom/tree_release.h"
#include "html/dom/view.h"
#include "tool/block_pool.h"
#include "tool/text_breaks.h"

namespace html {

namespace {

// Relaxed order is enough for this counter: a run only has to be unique, and no other data is
// published through it.
std::atomic<int32_t> uid_counter{0};

// Each thread takes its uids in runs from the shared counter, so making a
// node needs no locked operation most of the time.
constexpr int32_t uid_run = 256;
// Equal bounds mean that the thread's run is used up. Both start at 0, so a thread's first node
// takes a run.
thread_local int32_t uid_next = 0;
thread_local int32_t uid_end = 0;

// Uids are negative. The first run starts at 1000 and moves the counter to 1256, so it yields
// -1001 down to -1256; the next run begins with -1257.
int32_t next_uid() {
  if (uid_next == uid_end) {
    // The counter starts (and after wrapping restarts) at 1000.
    int32_t current = uid_counter.load(std::memory_order_relaxed);
    for (;;) {
      // Restarting when fewer than uid_run values are left keeps both start + uid_run and the
      // final + 1 from overflowing.
      int32_t start = current <= 0 || current > std::numeric_limits<int32_t>::max() - uid_run ? 1000 : current;
      // A failed exchange reloads current, so start must be worked out again on each pass. The
      // weak form may also fail without a competing thread, which the loop absorbs.
      if (uid_counter.compare_exchange_weak(current, start + uid_run, std::memory_order_relaxed)) {
        uid_next = start;
        break;
      }
    }
    uid_end = uid_next + uid_run;
  }
  return -(uid_next++ + 1);
}

bool is_white_space(char16_t c) {
  // A no-break space counts as content, so a text made only of U+00A0 is not blank.
  if (c == 0xA0) return false;
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The identity key of deep equality: id, key, value (BUTTON, OPTION), name.
tool::ustring identity_key(const element* el) {
  // The first non-empty attribute wins. An element with none of them gets an empty key, and two
  // such elements match on it.
  tool::ustring k = el->attributes.get(ATTR_ID);
  if (!k.is_empty()) return k;
  k = el->attributes.get(ATTR_KEY);
  if (!k.is_empty()) return k;
  if (el->tag_id() == TAG_BUTTON || el->tag_id() == TAG_OPTION) {
    k = el->attributes.get(ATTR_VALUE);
    if (!k.is_empty()) return k;
  }
  return el->attributes.get(ATTR_NAME);
}

// Raised whenever a parent link changes or a node goes away, on any thread:
// a thread's last document answer stays valid only while no link anywhere
// has moved since (a node may be moved or freed by another thread than the
// one that asked last).
std::atomic<uint64_t> link_generation{1};
void links_changed() { link_generation.fetch_add(1, std::memory_order_relaxed); }

// Open tree releases on this thread (see tree_release_scope): freed nodes
// leave the generation alone, one locked add fewer per node.
thread_local int32_t open_tree_releases = 0;

// The last get_document() answer: the node asked, its parent and its
// document.
struct document_memo {
  // Plain pointers, compared but never followed while the generation is out of date. The
  // generation here starts at 0 and the shared one at 1, so a fresh memo matches nothing.
  const node* asked = nullptr;
  const element* asked_parent = nullptr;
  document* found = nullptr;
  uint64_t generation = 0;
};
thread_local document_memo last_document;

}  // namespace

// Throwing here means no constructor runs on a null block.
void* node::operator new(size_t size) {
  void* p = tool::pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void node::operator delete(void* p, size_t size) { tool::pool_free(p, size); }

node::node() : uid_(next_uid()) {}

// The pool may hand the same address to a new node, and the document memo compares addresses only.
// Raising the generation keeps an old answer from being given for the newcomer.
node::~node() {
  if (open_tree_releases == 0) links_changed();
}

// One raise at each end of the scope replaces a raise per freed node. Scopes may nest, so this is
// a count and not a flag.
tree_release_scope::tree_release_scope() {
  links_changed();
  ++open_tree_releases;
}

tree_release_scope::~tree_release_scope() {
  // The final raise makes memos of any thread stale if they were filled while nodes were being
  // freed.
  --open_tree_releases;
  links_changed();
}

namespace {
script_slot::release_hook script_release_hook = nullptr;
}

void script_slot::set_release_hook(release_hook hook) { script_release_hook = hook; }

// The new word is in place before the hook runs, so a hook that comes back to this slot finds the
// new state. A word of 0 means empty and is not released.
void script_slot::set(uint64_t word) {
  const uint64_t old = word_;
  word_ = word;
  if (old && script_release_hook) script_release_hook(old);
}

void script_slot::clear() {
  const uint64_t old = word_;
  word_ = 0;
  // Without a host no word was ever stored.
  if (old && script_release_hook) script_release_hook(old);
}

bool node::get_interface(tool::chars name, void** out) {
  // A null out makes this a plain question whether the interface is supported.
  if (name.equals(tool::chars("!seo", 4))) {
    if (out) *out = static_cast<script_expando_interface*>(this);
    return true;
  }
  return tool::resource::get_interface(name, out);
}

// Two counts hold a node, the internal and the external one. Whichever falls to zero last does the
// deleting, so each of the two release methods first checks the other's count. finalize runs
// before delete, while the object is still complete.
void node::final_release() {
  if (ext_ref_count() > 0) return;
  finalize();
  delete this;
}

void node::ext_final_release() {
  if (ref_count() > 0) return;
  finalize();
  delete this;
}

bool node::set_text_chars(tool::wchars, view*) { return false; }

bool node::take_children(tool::array<tool::handle<node>>&) { return false; }

gool::rect node::box_rect(view* v) {
  element* parent = parent_element();
  if (!v || !parent || !parent->is_rendered_chain(v, nullptr)) return gool::rect();
  // The line boxes the node's text (or an inline element's content) lies on,
  // from the layout engine; nothing when it is on no line. Without an engine
  // the content box of the block that holds it stands in.
  if (layout_engine* engine = installed_layout_engine()) {
    element* block = nullptr;
    gool::rect runs;
    if (!engine->line_runs_box(v, *this, block, runs) || !block) return gool::rect();
    // The engine gives the runs relative to the block's content box, so they are shifted by that
    // box's origin.
    const gool::rect origin = block->content_box(v, 4);
    return runs.moved(origin.left, origin.top);
  }
  element* block = nearest_block(true);
  return block ? block->content_box(v, 4) : gool::rect();
}

// Compares node kind, characters, tag, identity key and child count at each level. Other
// attributes are not looked at: two empty DIVs that differ only in class are equal.
bool node::is_equal_node(const node* other) const {
  // Pairs still to compare, on an explicit stack (trees may be deep).
  struct pair {
    const node* a;
    const node* b;
  };
  tool::array<pair> stack;
  stack.push(pair{this, other});
  while (!stack.is_empty()) {
    pair p = stack.pop();
    // Covers a null other, since the first pair is pushed unchecked.
    if (!p.b) return false;
    if (p.a->is_element() != p.b->is_element()) return false;
    if (!p.a->is_element()) {
      if (!p.a->text_chars().equals(p.b->text_chars())) return false;
      continue;
    }
    const element* a = static_cast<const element*>(p.a);
    const element* b = static_cast<const element*>(p.b);
    if (a->tag_id() != b->tag_id()) return false;
    if (!identity_key(a).equals(identity_key(b))) return false;
    if (a->children.length() != b->children.length()) return false;
    // Pushed last to first, so that the first children are popped and compared first.
    for (int32_t i = a->children.length() - 1; i >= 0; --i)
      stack.push(pair{a->children[i].ptr(), b->children[i].ptr()});
  }
  return true;
}

element* node::parent_element() const { return parent_.ptr(); }
element* node::owner_element_link() const { return owner_.ptr(); }

view* node::get_view() const {
  document* d = get_document();
  return d ? d->get_view() : nullptr;
}

document* node::get_document() const {
  element* first = parent_.ptr();
  if (!first) return nullptr;
  if (first->is_document()) return first->get_document();
  // A walk down the tree asks each child after its parent, a walk up each
  // parent after its child: the answers agree (this is no document: a
  // document answers itself), which keeps deep trees linear either way.
  document_memo& memo = last_document;
  // Read before the walk. If a link moves during the walk, the memo is stored under the older
  // number and is not used again.
  const uint64_t generation = link_generation.load(std::memory_order_relaxed);
  // Inside a tree release freed nodes do not raise the generation: the
  // memo is neither read nor written there.
  const bool releasing = open_tree_releases != 0;
  if (memo.generation == generation && !releasing) {
    if (memo.asked == this) return memo.found;
    // Either the parent or a child of this node was asked last. The memo then moves on to this
    // node, so the next step up or down hits too.
    if (memo.asked == first || memo.asked_parent == this) {
      memo.asked = this;
      memo.asked_parent = first;
      return memo.found;
    }
  }
  document* found = nullptr;
  // Starts at the grandparent, as the parent was already found not to be a document. A null result
  // is remembered as well.
  for (element* p = first->parent_element(); p; p = p->parent_element())
    if (p->is_document()) {
      found = p->get_document();
      break;
    }
  if (!releasing) memo = document_memo{this, first, found, generation};
  return found;
}

node* node::next_sibling() const {
  element* p = parent_.ptr();
  if (!p || index_ < 0) return nullptr;
  // Brings the children's indexes up to date before index_ is used as a position.
  p->update_child_indexes();
  return index_ + 1 < p->children.length() ? p->children[index_ + 1].ptr() : nullptr;
}

node* node::prev_sibling() const {
  element* p = parent_.ptr();
  if (!p || index_ <= 0) return nullptr;
  return index_ - 1 < p->children.length() ? p->children[index_ - 1].ptr() : nullptr;
}

// Changes only the node's side of the link; putting it into the parent's children is up to the
// caller. The owner link goes, as it belonged to the old place.
void node::set_parent(element* parent, int32_t index) {
  links_changed();
  parent_ = parent;
  owner_.release();
  index_ = index;
}

// An index of -1 directly under a document marks a node that was removed but still knows its
// document (see unlink_from_parent). Under any other parent the link alone counts as attached.
bool node::is_attached() const {
  element* p = parent_.ptr();
  if (!p) return false;
  return index_ != -1 || !p->is_document();
}

// The owner link is dropped in any case, the parent link only if it points to el.
void node::detach_from(element* el) {
  owner_.release();
  if (el && el == parent_.ptr()) {
    links_changed();
    parent_.release();
    index_ = -1;
  }
}

void node::reset_parent() {
  links_changed();
  parent_.release();
  owner_.release();
  index_ = -1;
}

void node::clear_owner() { owner_.release(); }
void node::set_owner(element* el) { owner_ = el; }

element* node::element_or_parent() const { return parent_.ptr(); }

element* node::layout_parent() const {
  element* o = owner_.ptr();
  return o ? o : parent_.ptr();
}

// Climbs until an element has its own layout. The topmost element is returned even if it has none,
// so the result is null only when the node has no parent to start from.
element* node::nearest_block(bool by_layout) const {
  element* el = by_layout ? layout_parent() : parent_.ptr();
  while (el) {
    element* up = by_layout ? el->layout_parent() : el->parent_element();
    if (el->has_own_layout() || !up) return el;
    el = up;
  }
  return nullptr;
}

bool node::is_descendant_of(const node* ancestor, bool include_self) const {
  if (!ancestor) return false;
  // The attached test ends the climb at a removed node that keeps only a link to its document, so
  // it does not count as that document's descendant.
  const node* n = include_self ? this : (is_attached() ? parent_.ptr() : nullptr);
  while (n) {
    if (n == ancestor) return true;
    n = n->is_attached() ? n->parent_element() : nullptr;
  }
  return false;
}

// Follows owner links where they exist, so the answer can differ from is_descendant_of for a node
// laid out under another element.
bool node::is_layout_descendant_of(const node* ancestor, bool include_self) const {
  if (!ancestor) return false;
  for (const node* n = include_self ? this : layout_parent(); n; n = n->layout_parent())
    if (n == ancestor) return true;
  return false;
}

document* node::layout_document() const {
  element* p = layout_parent();
  return p ? p->get_document() : nullptr;
}

element* node::text_block_container() const {
  element* block = nearest_block(true);
  return block && block->is_text_block() ? block : nullptr;
}

tool::ustring node::get_lang(view* v) {
  element* p = parent_element();
  return p ? p->get_lang(v) : tool::ustring();
}

tool::ustring node::get_theme(view* v) {
  element* p = parent_element();
  return p ? p->get_theme(v) : tool::ustring();
}

// Must run before the unlinking, because the index and both siblings are read from the tree as it
// still stands. A node whose slot in the parent does not hold it is not reported.
void report_removal(node* child) {
  mutation_sink* sink = mutation_sink_if_observed();
  if (!sink || !child->is_attached()) return;
  element* parent = child->parent_element();
  const int32_t at = child->node_index();
  if (!parent || at < 0 || at >= parent->children.length() || parent->children[at] != child) return;
  tool::handle<node> gone(child);
  sink->child_list(parent, {}, tool::slice<tool::handle<node>>(&gone, 1), child->prev_sibling(), child->next_sibling());
}

bool node::remove(bool detach, view* v) {
  report_removal(this);
  // Only the view's hooks could drop the node's other holders; without a
  // view the parent's reference holds it until the caller is done.
  tool::handle<node> keep;
  if (v) keep = this;
  return unlink_from_parent(detach, v, keep);
}

// Moves the parent's reference into keep if that is empty. When remove was called without a view,
// that may be the last reference, and the node then goes as remove returns; a caller that needs it
// longer must hold its own.
bool node::unlink_from_parent(bool detach, view* v, tool::handle<node>& keep) {
  element* parent = parent_.ptr();
  if (!parent) return false;
  // The view's hooks may drop the parent's other holders.
  tool::handle<element> hold_parent;
  if (v) hold_parent = parent;
  // Saved because index_ is reset before the siblings are renumbered.
  int32_t at = index_;
  if (is_attached()) {
    if (at >= 0 && at < parent->children.length() && parent->children[at] == this) {
      // The parent's reference becomes the caller's hold when it has none
      // (no count operation), else it goes here.
      tool::handle<node> taken = parent->children.remove(at);
      if (!keep) keep.swap(taken);
    }
    index_ = -1;
  }
  // Only the siblings from the gap onwards have moved. With children 0 to 4 and number 2 removed,
  // the old 3 and 4 become 2 and 3.
  parent->rewrite_indexes(at < 0 ? 0 : at);
  if (!parent->is_document_fragment()) {
    parent->flags &= ~EF_INDEX_MASK;
    if (v && v->defer_update(parent, 2)) {
      for (int32_t i = at < 0 ? 0 : at; i < parent->children.length(); ++i)
        if (parent->children[i]->is_element()) static_cast<element*>(parent->children[i].ptr())->register_with_view(v);
      parent->drop_layout(v);
      parent->sync_state_from_attributes();
    }
  }
  owner_.release();
  links_changed();
  if (detach) {
    parent_.release();
  } else {
    // A node that is not detached keeps its document as parent with index -1, so get_document
    // still works while is_attached says no.
    parent_ = parent->get_document();
  }
  index_ = -1;
  return true;
}

void node::unload(view*) { script_object.clear(); }

// A node without a parent gives a bookmark with a null target, which the text stepping methods
// report as no further position.
bookmark node::position_in_parent(bool after) const {
  return bookmark(parent_.ptr(), index_, after);
}

// Turns "after n" into the equal "before n + 1": after 3 becomes before 4.
void node::normalize_position(bookmark& bm) const {
  if (!bm.after) return;
  bm.pos = bm.effective_pos() + 1;
  bm.after = false;
}

bool node::set_char_mark(view*, int32_t, mark_set) { return false; }
mark_set node::get_char_mark(int32_t) const { return mark_set(); }

bool node::char_mark_matches(int32_t index, tool::chars name) const {
  mark_set m = get_char_mark(index);
  return !m.is_empty() && m.contains(name);
}

void node::append_text(tool::ustring&) const {}

// text

bool text_data::reserve(int32_t n) {
  // Growing asks for half as much again: a request for 12 characters in a block of 10 allocates
  // 18. If that fails, the old block and its characters are untouched.
  if (n <= capacity_) return true;
  // Texts that grow (merges, appends) grow again: leave half as much spare.
  int32_t want = n + n / 2;
  if (want < n) want = n;
  auto* block = static_cast<char16_t*>(tool::pool_allocate(size_t(want) * sizeof(char16_t)));
  if (!block) return false;
  if (length_) std::memcpy(block, chars_, size_t(length_) * sizeof(char16_t));
  free_block();
  chars_ = block;
  capacity_ = want;
  own_block_ = true;
  return true;
}

void text_data::free_block() {
  // Room that lies behind the text object itself is not owned and goes with the object. The pool
  // needs the size it allocated, so capacity_ must still be the old block's.
  if (own_block_) tool::pool_free(chars_, size_t(capacity_) * sizeof(char16_t));
  own_block_ = false;
}

bool text_data::assign(tool::wchars chars) {
  const int32_t n = chars.size();
  if (n > capacity_) {
    // A new block, filled before the old characters (which `chars` may
    // point into) go.
    auto* block = static_cast<char16_t*>(tool::pool_allocate(size_t(n) * sizeof(char16_t)));
    if (!block) return false;
    std::memcpy(block, chars.start, size_t(n) * sizeof(char16_t));
    free_block();
    chars_ = block;
    // Exactly n, without the spare that reserve leaves. An empty or shorter text keeps the
    // existing block.
    capacity_ = n;
    own_block_ = true;
  } else if (n) {
    std::memmove(chars_, chars.start, size_t(n) * sizeof(char16_t));
  }
  length_ = n;
  return true;
}

bool text_data::append(tool::wchars chars) {
  const int32_t n = chars.size();
  if (!n) return true;
  // Tested by subtraction, so the sum in the next test cannot overflow.
  if (n > std::numeric_limits<int32_t>::max() - length_) return false;
  if (length_ + n > capacity_) {
    // `chars` may lie in the block being replaced: copy it out first.
    tool::array<char16_t> copy(chars);
    // A copy of the wrong length means it could not be made; the text is then left as it was.
    if (copy.length() != n || !reserve(length_ + n)) return false;
    std::memcpy(chars_ + length_, copy.begin(), size_t(n) * sizeof(char16_t));
  } else {
    std::memmove(chars_ + length_, chars.start, size_t(n) * sizeof(char16_t));
  }
  length_ += n;
  return true;
}

// Growing fills the new characters with zeros. Shrinking only lowers the length, allocates nothing
// and so cannot fail, which split_at relies on.
bool text_data::size(int32_t n) {
  if (n < 0) n = 0;
  if (n > length_) {
    if (!reserve(n)) return false;
    std::memset(chars_ + length_, 0, size_t(n - length_) * sizeof(char16_t));
  }
  length_ = n;
  return true;
}

// One block holds the object and its characters. The caller constructs the object at the front and
// then calls adopt_room with the same size and characters.
void* text::allocate_with_room(size_t object_size, tool::wchars chars) {
  void* p = tool::pool_allocate(object_size + size_t(chars.size()) * sizeof(char16_t));
  if (!p) throw std::bad_alloc();
  return p;
}

// Runs after the constructor, which would otherwise reset these members. object_size must be the
// size of the type actually built, because the characters begin right behind it.
void text::adopt_room(size_t object_size, tool::wchars chars) {
  block_bytes_ = uint32_t(object_size + size_t(chars.size()) * sizeof(char16_t));
  data.chars_ = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(this) + object_size);
  data.capacity_ = chars.size();
  data.length_ = chars.size();
  if (chars.size()) std::memcpy(data.chars_, chars.start, size_t(chars.size()) * sizeof(char16_t));
}

// The block is longer than the object, so its real size is read from block_bytes_, and before the
// destructor ends the object's life.
void text::operator delete(text* t, std::destroying_delete_t) {
  const size_t bytes = t->block_bytes_;
  t->~text();
  tool::pool_free(t, bytes);
}

tool::handle<text> text::create(tool::wchars chars) {
  // The characters start at sizeof(text), a multiple of the object's alignment, so this makes them
  // aligned as well.
  static_assert(alignof(text) >= alignof(char16_t));
  // The global form is needed because node's own operator new hides placement new.
  text* t = ::new (allocate_with_room(sizeof(text), chars)) text;
  t->adopt_room(sizeof(text), chars);
  return tool::handle<text>(t);
}

tool::handle<comment> comment::create(tool::wchars chars) {
  comment* c = ::new (allocate_with_room(sizeof(comment), chars)) comment;
  c->adopt_room(sizeof(comment), chars);
  return tool::handle<comment>(c);
}

tool::handle<node> comment::clone() const { return tool::handle<node>(comment::create(data.as_slice()).ptr()); }

tool::handle<node> text::clone() const { return tool::handle<node>(text::create(data.as_slice()).ptr()); }

// An empty text is blank too.
bool text::is_blank() const {
  for (char16_t c : data)
    if (!is_white_space(c)) return false;
  return true;
}

void text::text_changed(view* v) {
  if (!v) return;
  element* block = nearest_block(true);
  if (!block) return;
  block->drop_layout(v);
  v->add_to_update(block, UPDATE_REMEASURE);
}

bool text::set_text_chars(tool::wchars chars, view* v) {
  // Observers get the old characters, so this has to come before assign.
  if (mutation_sink* sink = mutation_sink_if_observed()) sink->character_data(this, data.as_slice());
  if (data.as_slice().equals(chars)) return false;
  if (!data.assign(chars)) return false;  // no memory: unchanged
  // An empty marks array means no character was marked and stays empty; otherwise it follows the
  // text length.
  if (!marks.is_empty()) marks.size(data.length());
  text_changed(v);
  return true;
}

bookmark text::start_position() const { return bookmark(const_cast<text*>(this), 0, false); }

// The end is "after the last character": for "abc" it is position 2 with after set. An empty text
// has only "before 0".
bookmark text::end_position() const {
  if (data.is_empty()) return bookmark(const_cast<text*>(this), 0, false);
  return bookmark(const_cast<text*>(this), data.length() - 1, true);
}

// Each character has two stops, before and after it, and passed is set only when the step crosses
// it. In "ab" the steps from before 0 are after 0 (passing a), before 1 (passing nothing), after 1
// (passing b), then the position behind this node in its parent.
bool text::next_position(bookmark& bm, char16_t* passed) const {
  if (passed) *passed = 0;
  int32_t pos = bm.effective_pos();
  if (!bm.after && pos >= 0 && pos < data.length()) {
    bm.pos = pos;
    bm.after = true;
    if (passed) *passed = data[pos];
    return true;
  }
  pos = bm.after ? pos + 1 : pos;
  if (pos >= data.length()) {
    bm = position_in_parent(true);
    return bm.target != nullptr;
  }
  bm.pos = pos;
  bm.after = false;
  return true;
}

// The mirror of next_position: from after 1 in "ab" it goes to before 1, passing b, then to after
// 0, passing nothing. From before 0 it leaves to the position in front of this node.
bool text::prev_position(bookmark& bm, char16_t* passed) const {
  if (passed) *passed = 0;
  int32_t pos = bm.effective_pos();
  if (bm.after && pos >= 0 && pos < data.length()) {
    bm.pos = pos;
    bm.after = false;
    if (passed) *passed = data[pos];
    return true;
  }
  pos = bm.after ? pos : pos - 1;
  if (pos < 0) {
    bm = position_in_parent(false);
    return bm.target != nullptr;
  }
  bm.pos = pos;
  bm.after = true;
  return true;
}

char16_t text::char_at(const bookmark& bm) const {
  int32_t pos = bm.effective_pos();
  return pos >= 0 && pos < data.length() ? data[pos] : 0;
}

bool text::is_position_valid(view* v, const bookmark& bm) const {
  int32_t linear = bm.linear_pos();
  if (linear == 0 && data.is_empty()) return true;
  if (linear < 0 || linear > data.length()) return false;
  // The layout record is read just below, so it has to be settled first.
  settle_unreached(v, *this, reach::record);
  element* block = text_block_container();
  return block && block->layout_record()->contains_bookmark(bm);
}

// In "abc" a position of 7 becomes after 2, and one of -2 becomes 0 with its after flag unchanged.
int32_t text::clamp_position(bookmark& bm) const {
  if (data.is_empty()) {
    bm.pos = 0;
    bm.after = false;
    return 0;
  }
  int32_t pos = bm.effective_pos();
  if (pos < 0) {
    bm.pos = 0;
  } else if (pos >= data.length()) {
    bm.pos = data.length() - 1;
    bm.after = true;
  } else {
    bm.pos = pos;
  }
  return bm.pos;
}

void text::normalize_position(bookmark& bm) const {
  if (!bm.after) return;
  clamp_position(bm);
  // One step forward over the whole grapheme cluster the position is in.
  bm.pos = tool::next_grapheme_boundary(data.as_slice(), bm.pos);
  bm.after = false;
}

bool text::set_char_mark(view*, int32_t index, mark_set m) {
  if (index < 0 || index >= data.length()) return false;
  // Marks are allocated with the first mark set, so unmarked texts carry no array.
  if (marks.length() != data.length()) marks.size(data.length());
  if (marks[index] == m) return false;
  marks[index] = m;
  return true;
}

mark_set text::get_char_mark(int32_t index) const {
  if (index < 0 || index >= data.length() || index >= marks.length()) return mark_set();
  return marks[index];
}

// The head stays in this node and the tail becomes its next sibling: "hello" split at 2 leaves
// "he" and inserts "llo". Without force both halves must be non-empty, here offsets 1 to 4; with
// force the offset is clamped and a half may be empty.
tool::handle<node> text::split_at(view* v, int32_t offset, bool force) {
  element* parent = parent_element();
  if (!parent) return nullptr;
  if (!force && (offset < 1 || offset > data.length() - 1)) return nullptr;
  if (offset < 0) offset = 0;
  if (offset > data.length()) offset = data.length();
  tool::handle<text> tail = text::create(tool::wchars(data.begin() + offset, data.length() - offset));
  static_cast<void>(data.size(offset));  // a cut never fails
  if (!marks.is_empty()) marks.size(offset);
  parent->insert_child(node_index() + 1, tail.ptr(), v);
  return tool::handle<node>(tail.ptr());
}

// Returns the offset where the two texts meet: "ab" followed by "cd" gives 2.
int32_t text::merge_with_next(view* v) {
  node* next = next_sibling();
  if (!next || !next->is_text()) return merge_failed;
  // Unlinking gives up the parent's reference, which may be the last one; this keeps the neighbour
  // until the merge is done.
  tool::handle<node> keep(next);
  int32_t join = data.length();
  if (!data.append(next->text_chars())) return merge_failed;  // no memory: unchanged
  if (!marks.is_empty()) marks.size(data.length());
  // No view is passed, so the removal does no layout work; one measure is queued for the parent
  // below.
  next->remove(true, nullptr);
  element* p = element_or_parent();
  if (p && v) v->add_to_update(p, UPDATE_REMEASURE);
  return join;
}

}  // namespace html
