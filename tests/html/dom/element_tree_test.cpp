// Builds a tree by API, changes it step by step and checks the tree
// invariants and the view notifications after each step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "tests/html/dom/fake_view.h"

namespace {

using calls = std::vector<std::string>;

// Takes the length up to the terminating zero, in UTF-16 code units and without the zero, so u"c"
// gives 1. Reading the length dereferences the pointer, so a null pointer must not be passed.
tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

// The returned handle holds the reference to the new element. Many tests call make(...).ptr()
// inside an append: the temporary handle lives until the end of that statement, by which time the
// parent holds its own reference. With a null id no attribute is set, and the element shows up in
// recorded calls by its tag alone.
tool::handle<html::element> make(int32_t tag, const char16_t* id = nullptr) {
  tool::handle<html::element> e = html::element::create(tag);
  if (id) e->attributes.set(html::ATTR_ID, w(id));
  return e;
}

// Every child points back at its parent with its own position; element
// indexes match once brought up to date. Walks with an explicit stack.
void expect_invariants(html::element* root) {
  // Raw pointers are enough here, because the walk changes no links and the tree keeps its nodes
  // alive. The stack replaces recursion, so the depth of the tree costs heap memory and not call
  // stack.
  std::vector<html::element*> stack{root};
  while (!stack.empty()) {
    html::element* el = stack.back();
    stack.pop_back();
    el->update_child_indexes();
    int32_t element_count = 0;
    // The first element child is found by a plain scan of the child array, independent of the
    // indexes, so that first_element_child() is compared with something it did not compute itself.
    html::element* first_element = nullptr;
    for (int32_t i = 0; i < el->children.length(); ++i)
      if (el->children[i]->is_element() && !first_element) first_element = static_cast<html::element*>(el->children[i].ptr());
    EXPECT_EQ(el->first_element_child(), first_element);
    for (int32_t i = 0; i < el->children.length(); ++i) {
      html::node* c = el->children[i].ptr();
      EXPECT_EQ(c->parent_element(), el);
      EXPECT_EQ(c->node_index(), i);
      if (c->is_element()) {
        auto* ce = static_cast<html::element*>(c);
        // The expected index is the number of elements met so far, read before it is raised. For
        // the children text, p, p the node indexes are 0, 1, 2 while the element indexes are 0 and
        // 1 for the two paragraphs, and the count ends at 2.
        EXPECT_EQ(ce->element_index(), element_count++);
        stack.push_back(ce);
      }
    }
    EXPECT_EQ(el->element_child_count(), element_count);
  }
}

// Googletest builds a new fixture for each test, so no test sees another's tree or recorded calls.
// The body goes into the document with a null view, which keeps that set-up step out of the exact
// call lists the tests compare.
struct tree : ::testing::Test {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/main.htm"));
  tool::handle<test::recording_view> view = test::recording_view::create();
  tool::handle<html::element> body = make(html::TAG_BODY, u"body");

  void SetUp() override {
    doc->attach_view(view.ptr());
    doc->append_child(body.ptr(), nullptr);
  }
};

TEST_F(tree, append_notifies_in_order) {
  tool::handle<html::element> div = make(html::TAG_DIV, u"d");
  body->append_child(div.ptr(), view.ptr());
  // The entries name the parent and not the new child: an append is reported as a change of the
  // body's content. The vectors are compared whole, so an extra, missing or reordered call fails
  // the test too.
  EXPECT_EQ(view->calls, (calls{"defer_update(body#body,1)", "add_to_update(body#body,5)",
                                "request_relayout(body#body,1)"}));
  // Calls pile up in the view until cleared. Without this the second comparison would still see
  // the three entries of the first append.
  view->clear();
  view->scope_open = true;  // deferred: the scope takes the flags, nothing else
  body->append_child(make(html::TAG_P).ptr(), view.ptr());
  EXPECT_EQ(view->calls, (calls{"defer_update(body#body,1)"}));
  expect_invariants(doc.ptr());
}

// The moved child is styled afresh; siblings whose rules do not test the
// structure keep their styles.
TEST_F(tree, insert_moves_within_the_parent_and_registers_the_child) {
  tool::handle<html::element> a = make(html::TAG_DIV, u"a"), b = make(html::TAG_DIV, u"b"), c = make(html::TAG_DIV, u"c");
  for (auto* e : {a.ptr(), b.ptr(), c.ptr()}) body->append_child(e, nullptr);
  // c is already the last child, so this is a move: a, b, c becomes c, a, b. Finding b at position
  // 2 shows that the old slot of c was closed and that c is not listed twice.
  body->insert_child(0, c.ptr(), view.ptr());
  EXPECT_EQ(body->children[0], c.ptr());
  EXPECT_EQ(body->children[2], b.ptr());
  EXPECT_EQ(view->calls, (calls{"defer_update(body#body,1)", "queue_restyle(div#c,0)", "add_to_update(body#body,5)",
                                "request_relayout(body#body,1)"}));
  // The null view keeps this insertion silent, and position 99 lies far past the three children
  // present, so the new paragraph becomes the fourth.
  body->insert_child(99, make(html::TAG_P).ptr(), nullptr);  // clamped to the end
  EXPECT_EQ(body->children.length(), 4);
  expect_invariants(doc.ptr());
}

TEST_F(tree, removal_leaves_the_view_and_notifies_the_parent) {
  tool::handle<html::element> div = make(html::TAG_DIV, u"d");
  body->append_child(div.ptr(), nullptr);
  // The hover bits are set by hand on both the child and its parent, which is the state of a
  // pointer resting on the child. The removal then has a hover to hand over, and the first four
  // recorded calls come from that.
  div->state.low |= html::STATE_HOVER;
  body->state.low |= html::STATE_HOVER;
  EXPECT_TRUE(div->remove(true, view.ptr()));
  // The relayout request and the update entry for the body appear twice, once while the hover
  // moves up and once when the child is detached. The order matters: the hover has left div before
  // it is announced as unmounting, and defer_update for the parent closes the list.
  EXPECT_EQ(view->calls, (calls{
                             // the hover moves up; only the element leaving
                             // gets its leave, the parent stays hovered
                             "close_if_popup_shown(div#d,1)",
                             "set_hover_element(body#body,0)",
                             "request_relayout(body#body,2)",
                             "add_to_update(body#body,5)",
                             // detach: the element is unloaded
                             "element_will_unmount(div#d,0)",
                             "request_relayout(body#body,2)",
                             "add_to_update(body#body,5)",
                             "element_unloaded(div#d,0)",
                             // the parent's side of the removal
                             "defer_update(body#body,2)",
                         }));
  EXPECT_FALSE(div->state.has_low(html::STATE_HOVER));
  EXPECT_TRUE(body->state.has_low(html::STATE_HOVER));
  EXPECT_EQ(div->parent_element(), nullptr);
  EXPECT_FALSE(body->has_children());
  expect_invariants(doc.ptr());
}

TEST_F(tree, remove_children_and_replace) {
  // This array holds its own references to the paragraphs, so those taken out of the body stay
  // alive and can still be asked for their index and parent.
  tool::array<tool::handle<html::element>> kids;
  for (int i = 0; i < 5; ++i) {
    kids.push(make(html::TAG_P));
    body->append_child(kids.last().ptr(), nullptr);
  }
  // The range is half open: positions 1 and 2 go and position 3 stays. Five children become three,
  // the former 0, 3 and 4, and these must be renumbered 0, 1, 2. A removed child reports index -1
  // and no parent.
  body->remove_children(1, 3, nullptr);
  ASSERT_EQ(body->children.length(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(body->children[i]->node_index(), i);
  EXPECT_EQ(kids[1]->node_index(), -1);
  EXPECT_EQ(kids[2]->parent_element(), nullptr);
  body->remove_children(5, 9, nullptr);  // out of range: nothing
  EXPECT_EQ(body->children.length(), 3);
  tool::handle<html::element> fresh = make(html::TAG_DIV, u"fresh");
  // kids[3] moved to position 1 when the range before it was removed, so the replacement has to
  // appear at children[1] and not at index 3.
  body->replace_child(kids[3].ptr(), fresh.ptr(), nullptr);
  EXPECT_EQ(body->children[1], fresh.ptr());
  EXPECT_EQ(kids[3]->parent_element(), nullptr);
  expect_invariants(doc.ptr());
}

TEST_F(tree, split_and_merge_elements) {
  tool::handle<html::element> p = make(html::TAG_P, u"p");
  p->attributes.set(html::ATTR_CLASS, w(u"c"));
  body->append_child(p.ptr(), nullptr);
  for (const char16_t* s : {u"a", u"b", u"c"}) p->append_child(html::text::create(w(s)).ptr(), nullptr);
  // With the last argument false, a split at 0 or at the child count would leave one half empty.
  // Both ends are refused with null and p keeps its three texts, which the split at 1 below relies
  // on.
  EXPECT_EQ(p->split_at_position(nullptr, 0, false), nullptr);
  EXPECT_EQ(p->split_at_position(nullptr, 3, false), nullptr);
  // p keeps the text a, and b and c move to the new element, which becomes the next sibling of p.
  // The class is carried over but the id is not, so the tree still holds a single element with the
  // id p.
  tool::handle<html::element> tail = p->split_at_position(view.ptr(), 1, false);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->tag_id(), html::TAG_P);
  EXPECT_FALSE(tail->attributes.contains(html::ATTR_ID));
  EXPECT_TRUE(tail->has_class(w(u"c")));
  EXPECT_EQ(p->children.length(), 1);
  EXPECT_EQ(tail->children.length(), 2);
  EXPECT_EQ(tail->node_index(), p->node_index() + 1);
  expect_invariants(doc.ptr());

  // Merging back: the sibling goes, its children follow.
  EXPECT_EQ(p->merge_with_next(nullptr), 1);
  // p held one child before the merge and the call returned 1, which is also the position where
  // the first child taken from the sibling lands: one own child plus two makes three. The emptied
  // sibling is no longer attached, though its handle keeps it alive.
  EXPECT_EQ(p->children.length(), 3);
  EXPECT_FALSE(tail->is_attached());
  expect_invariants(doc.ptr());

  // Merges that cannot happen leave the tree unchanged.
  body->append_child(make(html::TAG_DIV).ptr(), nullptr);
  // Two cases yield merge_failed: here a paragraph is followed by a div, and below the last child
  // of the body has no next sibling at all. The body keeps its two children in between.
  EXPECT_EQ(p->merge_with_next(nullptr), html::merge_failed);
  EXPECT_EQ(body->children.length(), 2);
  EXPECT_EQ(static_cast<html::element*>(body->children[1].ptr())->merge_with_next(nullptr), html::merge_failed);
}

TEST_F(tree, synthetic_elements_split_into_paragraphs) {
  tool::handle<html::element> div = make(html::TAG_DIV);
  body->append_child(div.ptr(), nullptr);
  div->state.low |= html::STATE_SYNTHETIC;  // re-parenting clears unsynced state
  div->append_child(html::text::create(w(u"a")).ptr(), nullptr);
  div->append_child(html::text::create(w(u"b")).ptr(), nullptr);
  // With the last argument true, position 0 is a valid split, although the same position is
  // refused with false in the test above. The synthetic div yields a paragraph instead of another
  // div, and one of the two texts goes into it.
  tool::handle<html::element> tail = div->split_at_position(nullptr, 0, true);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->tag_id(), html::TAG_P);
  EXPECT_EQ(tail->children.length(), 1);
}

TEST_F(tree, clone_keeps_masked_state_and_copies) {
  tool::handle<html::element> div = make(html::TAG_DIV, u"x");
  // Setting every bit in both words makes the clone's masks visible in the result. Of the low word
  // bits 0, 7, 8 and 15 survive (0x8181), and of the high word bits 1, 2, 25 and 26 (0x6000006);
  // the rest come out zero.
  div->state = html::ui_state(0xFFFFFFFF, 0xFFFFFFFF);
  div->flags |= html::EF_MANAGED_CHILDREN;
  div->append_child(html::text::create(w(u"t")).ptr(), nullptr);
  tool::handle<html::element> copy = div->clone_element(true, true);
  EXPECT_EQ(copy->state.low, 0x8181u);
  EXPECT_EQ(copy->state.high, 0x6000006u);
  EXPECT_TRUE(copy->flags & html::EF_MANAGED_CHILDREN);
  EXPECT_TRUE(copy->flags & html::EF_STATE_SYNCED);
  EXPECT_EQ(copy->children.length(), 1);
  EXPECT_EQ(copy->children[0]->parent_element(), copy.ptr());
  EXPECT_TRUE(copy->is_equal_node(div.ptr()));
  // The source has an id, yet a clone made with both arguments false carries no attributes. The
  // clone made with both true compares equal to its source, children included.
  EXPECT_EQ(div->clone_element(false, false)->attributes.size(), 0);
  tool::handle<html::element> target = make(html::TAG_DIV);
  tool::handle<html::element> old_child = make(96);
  target->append_child(old_child.ptr(), nullptr);
  // The copied children replace those already present and are not added to them: target had one
  // child and the source has one, and the result is still one. The source keeps its own text.
  target->copy_children_from(nullptr, div.ptr());
  EXPECT_EQ(target->children.length(), 1);
  // The former child is detached, so removing it cannot unlink another node.
  EXPECT_EQ(old_child->parent_element(), nullptr);
  EXPECT_FALSE(old_child->remove(false, nullptr));
  EXPECT_EQ(target->children.length(), 1);
}

TEST_F(tree, fragments_insert_their_children) {
  // An element standing in for a fragment: it hands its children over.
  struct fragment : html::element {
    fragment() : html::element(html::TAG_BUILTIN_COUNT - 2) {}
    bool is_document_fragment() const override { return true; }
    bool inserts_as_children() const override { return true; }
    // The child list is stored in out before the first child is unlinked, and the loop walks out
    // and not children, so unlinking cannot disturb the iteration. The handles in out also keep
    // the children alive while they have no parent.
    bool take_children(tool::array<tool::handle<html::node>>& out) override {
      out = children;
      for (auto& c : out) unlink_child(c.ptr());
      return true;
    }
  };
  tool::handle<fragment> frag(new fragment());
  frag->append_child(make(html::TAG_P, u"1").ptr(), nullptr);
  frag->append_child(make(html::TAG_P, u"2").ptr(), nullptr);
  body->append_child(frag.ptr(), nullptr);
  EXPECT_EQ(body->children.length(), 2);
  EXPECT_FALSE(frag->has_children());
  EXPECT_EQ(frag->parent_element(), nullptr);
  expect_invariants(doc.ptr());
}

// Every insertion opens a real fragment: it never becomes a child itself,
// so nothing under it can reach its new parent through it.
TEST_F(tree, every_insertion_opens_a_fragment) {
  auto fragment_of = [](std::initializer_list<int32_t> tags) {
    tool::handle<html::document_fragment> f = html::document_fragment::create();
    for (int32_t tag : tags) f->append_child(make(tag).ptr());
    return f;
  };
  // Renders the children's tags as numbers, each followed by a space, which makes order and count
  // visible in one string. Children are cast to elements without a check, so it may be used only
  // on parents that hold no text nodes.
  auto tags_of = [](html::element* el) {
    std::string out;
    for (const auto& c : el->children) out += std::to_string(static_cast<html::element*>(c.ptr())->tag_id()) + " ";
    return out;
  };
  // Ends with a space because tags_of writes one after each number, the last included.
  const std::string p_li = std::to_string(html::TAG_P) + " " + std::to_string(html::TAG_LI) + " ";
  const struct {
    const char* name;
    std::function<void(html::element*, html::document_fragment*)> insert;
  } ways[] = {
      {"append_child", [&](html::element* el, html::document_fragment* f) { el->append_child(f, view.ptr()); }},
      {"insert_child", [&](html::element* el, html::document_fragment* f) { el->insert_child(0, f, view.ptr()); }},
      {"insert_nodes",
       [&](html::element* el, html::document_fragment* f) {
         // The list-taking methods want a slice, so the fragment is put into a single local handle
         // and that handle is viewed as a list of length one. The slice only points at it, so the
         // handle has to outlive the call.
         tool::handle<html::node> one(f);
         (void)el->insert_nodes(0, tool::slice<tool::handle<html::node>>(&one, 1), view.ptr());
       }},
      {"append_nodes",
       [&](html::element* el, html::document_fragment* f) {
         tool::handle<html::node> one(f);
         (void)el->append_nodes(tool::slice<tool::handle<html::node>>(&one, 1), view.ptr());
       }},
      {"replace_child",
       [&](html::element* el, html::document_fragment* f) {
         // A placeholder is needed, since there must be a child to replace. It goes in with a null
         // view, and the expected string, which holds only the paragraph and the list item, also
         // proves that it is gone afterwards.
         tool::handle<html::element> old = make(html::TAG_DIV);
         el->append_child(old.ptr(), nullptr);
         el->replace_child(old.ptr(), f, view.ptr());
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way gets a fresh host, so children from an earlier round cannot hide a fault in the
    // next. The host hangs under the body, which lets the invariant check on the document reach
    // it.
    tool::handle<html::element> host = make(html::TAG_DIV);
    body->append_child(host.ptr(), nullptr);
    tool::handle<html::document_fragment> f = fragment_of({html::TAG_P, html::TAG_LI});
    way.insert(host.ptr(), f.ptr());
    EXPECT_EQ(tags_of(host.ptr()), p_li);
    EXPECT_FALSE(f->has_children());
    EXPECT_EQ(f->parent_element(), nullptr);
    expect_invariants(doc.ptr());
  }
  // A fragment given to a fragment hands its children over too.
  tool::handle<html::document_fragment> outer = fragment_of({html::TAG_P});
  // The cast selects the element's append_child, the overload that takes a view. Through it the
  // inner fragment hands its list item over, so outer ends up with the paragraph followed by the
  // item.
  static_cast<html::element*>(outer.ptr())->append_child(fragment_of({html::TAG_LI}).ptr(), nullptr);
  EXPECT_EQ(tags_of(outer.ptr()), p_li);
}

TEST_F(tree, a_fragment_holding_an_ancestor_is_refused_whole) {
  tool::handle<html::document_fragment> f = html::document_fragment::create();
  tool::handle<html::element> host = make(html::TAG_DIV), inner = make(html::TAG_P);
  f->append_child(host.ptr());
  host->append_child(inner.ptr(), nullptr);
  // f holds host and host holds inner, so handing f's child to inner would put host below itself.
  // The refusal has to come before any child is taken out: host must still have f as its parent,
  // not merely be missing from inner.
  inner->append_child(f.ptr(), view.ptr());
  EXPECT_EQ(host->parent_element(), f.ptr());
  EXPECT_FALSE(inner->has_children());
  // The keeper's way in: a fragment refuses itself and its ancestors.
  f->append_child(f.ptr());
  host->append_child(f.ptr(), nullptr);
  tool::handle<html::document_fragment> keeper = html::document_fragment::create();
  // The one-argument append_child of a fragment stores the fragment itself and does not open it.
  // At the end keeper has one child, f, and f still has its own one, host. The overload that takes
  // a view hands the children over instead.
  keeper->append_child(f.ptr());
  f->append_child(keeper.ptr());  // the keeper holds f: refused
  EXPECT_EQ(f->children.length(), 1);
  EXPECT_EQ(keeper->children.length(), 1);
}

TEST_F(tree, appending_a_handle_hands_its_reference_to_the_tree) {
  tool::handle<html::element> made = make(html::TAG_P, u"moved");
  // The raw pointer is taken before the move, because made is null afterwards. It stays valid only
  // because the tree takes over the reference.
  html::element* p = made.ptr();
  // The element handle is moved into a node handle, so the reference is passed on and none is
  // added. A count of 1 afterwards means that the body's child array is the sole owner.
  body->append_child(tool::handle<html::node>(std::move(made)), view.ptr());
  EXPECT_TRUE(made.is_null());
  EXPECT_EQ(p->ref_count(), 1);  // the child array's only
  EXPECT_EQ(body->last_child(), p);
  // A child of another parent moves, as with a pointer.
  tool::handle<html::element> other = make(html::TAG_DIV);
  // This handle is built from a raw pointer and so adds a reference of its own, which keeps p
  // alive between leaving the body and arriving in other. The body's reference must be dropped in
  // the move, or the count would not come back to 1.
  other->append_child(tool::handle<html::node>(p), nullptr);
  EXPECT_FALSE(body->has_children());
  EXPECT_EQ(p->parent_element(), other.ptr());
  EXPECT_EQ(p->ref_count(), 1);
  body->append_child(tool::handle<html::node>(), nullptr);  // null: nothing
  EXPECT_FALSE(body->has_children());
  expect_invariants(doc.ptr());
}

TEST_F(tree, indexes_are_brought_up_to_date_on_demand) {
  tool::array<tool::handle<html::element>> kids;
  // The leading text makes the two kinds of index differ: kids[2] is at node index 3 but has
  // element index 2, so mixing them up would show.
  body->append_child(html::text::create(w(u"lead")).ptr(), nullptr);
  for (int i = 0; i < 3; ++i) {
    kids.push(make(html::TAG_P));
    body->append_child(kids.last().ptr(), nullptr);
  }
  // No index has been asked for yet, so the mark is still unset after four appends. The first read
  // of element_index() does the numbering and sets it.
  EXPECT_FALSE(body->flags & html::EF_INDEXES_CURRENT);
  EXPECT_EQ(kids[2]->element_index(), 2);
  EXPECT_TRUE(body->flags & html::EF_INDEXES_CURRENT);
  EXPECT_EQ(body->nth_element_child(1), kids[1].ptr());
  EXPECT_EQ(body->nth_element_child(-1), nullptr);
  EXPECT_EQ(kids[0]->prev_element_sibling(), nullptr);
  EXPECT_EQ(kids[0]->next_element_sibling(), kids[1].ptr());
  tool::handle<html::element> only_text = make(html::TAG_P);
  only_text->append_child(html::text::create(w(u"t")).ptr(), nullptr);
  EXPECT_EQ(only_text->element_child_count(), 0);
  // A leaf asked once, then given an element child in each way a child
  // arrives: the walk finds the newcomer.
  const std::pair<const char*, std::function<void(html::element*, html::element*)>> arrivals[] = {
      {"append", [](html::element* leaf, html::element* c) { leaf->append_child(c, nullptr); }},
      {"insert first", [](html::element* leaf, html::element* c) { leaf->insert_child(0, c, nullptr); }},
      {"replace the text", [](html::element* leaf, html::element* c) { leaf->replace_child(leaf->children[0].ptr(), c, nullptr); }},
  };
  for (const auto& [name, arrive] : arrivals) {
    SCOPED_TRACE(name);
    tool::handle<html::element> leaf = make(html::TAG_P);
    leaf->append_child(html::text::create(w(u"t")).ptr(), nullptr);
    body->append_child(leaf.ptr(), nullptr);
    // The question is put before the newcomer arrives, so that the leaf has already answered that
    // it holds no element. If an arrival left that answer in force, the same question afterwards
    // would still give null.
    ASSERT_EQ(leaf->first_element_child(), nullptr);
    tool::handle<html::element> newcomer = make(html::TAG_UL);
    arrive(leaf.ptr(), newcomer.ptr());
    EXPECT_EQ(leaf->first_element_child(), newcomer.ptr());
  }
  // The leading text counts as significant, so it is returned ahead of the element children that
  // follow it.
  EXPECT_EQ(body->first_significant_child(), body->children[0].ptr());
}

TEST_F(tree, appends_keep_current_indexes_current) {
  // Each row brings the parent's indexes up to date after the first nodes
  // ('e' an element, 't' a text), then appends the rest ('m' moves the
  // first child to the end): the indexes read then must be what a walk
  // finds, whether the appends kept them current or left them to it.
  struct append_case {
    const char* name;
    const char* before;
    const char* after;
    bool kept;
  };
  // In the two false rows that add an element, it lands behind a text while an earlier element
  // exists. With "et" and then "e" the newcomer's element index is 1, which its neighbour, a text,
  // does not tell. Behind an element, or as the first element, the index follows at once. Moving
  // the first child to the end shifts the positions of the others.
  const append_case cases[] = {
      {"elements into an empty parent", "", "eee", true},
      {"texts, then an element", "", "tte", true},
      {"texts only", "tt", "t", true},
      {"a text after an element", "e", "t", true},
      {"an element after a text", "et", "e", false},
      {"an element after a text appended", "e", "te", false},
      {"a child moved to the end", "ete", "m", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> parent = make(html::TAG_DIV);
    body->append_child(parent.ptr(), nullptr);
    auto add = [&](char kind) {
      if (kind == 'e') parent->append_child(make(html::TAG_P).ptr(), nullptr);
      if (kind == 't') parent->append_child(html::text::create(w(u"t")).ptr(), nullptr);
      if (kind == 'm') parent->append_child(parent->children[0].ptr(), nullptr);
    };
    for (const char* k = c.before; *k; ++k) add(*k);
    parent->update_child_indexes();
    for (const char* k = c.after; *k; ++k) add(*k);
    // The mark has to be read before the invariant check, because that check brings the indexes up
    // to date itself and would hide whether the appends had kept them.
    EXPECT_EQ((parent->flags & html::EF_INDEXES_CURRENT) != 0, c.kept);
    expect_invariants(parent.ptr());
  }
}

TEST_F(tree, unload_runs_once_and_resets) {
  tool::handle<html::element> div = make(html::TAG_DIV, u"u");
  body->append_child(div.ptr(), nullptr);
  // An element already marked as unloading must return from unload() without telling the view.
  // That keeps a nested call, made while the first is still running, from unloading it twice.
  div->flags |= html::EF_UNLOADING;
  div->unload(view.ptr());
  EXPECT_TRUE(view->calls.empty());
  // Assigning the whole word, and not setting one bit, also removes the unloading mark, so the
  // second unload() goes through. Afterwards the flags are 0 and the used style is the null style
  // again.
  div->flags = html::EF_STATE_SYNCED;
  div->append_child(make(html::TAG_P, u"inner").ptr(), nullptr);
  div->unload(view.ptr());
  EXPECT_EQ(div->flags, 0u);
  EXPECT_TRUE(div->used_style->is_null());
  // The child is reported before its parent, so a view handling the parent's entry has already
  // dealt with what lay inside.
  EXPECT_EQ(view->only("element_unloaded"), (calls{"element_unloaded(p#inner,0)", "element_unloaded(div#u,0)"}));
}

TEST_F(tree, layout_children_flatten_contents_and_add_a_caret_anchor) {
  tool::handle<html::element> div = make(html::TAG_DIV);
  body->append_child(div.ptr(), nullptr);
  tool::handle<html::element> wrapper = make(html::TAG_DIV, u"w");
  tool::handle<html::style> contents(new html::style());
  contents->box.display = html::display_contents;
  wrapper->append_child(make(html::TAG_P, u"in1").ptr(), nullptr);
  wrapper->append_child(make(html::TAG_P, u"in2").ptr(), nullptr);
  div->append_child(make(html::TAG_P, u"before").ptr(), nullptr);
  div->append_child(wrapper.ptr(), nullptr);
  wrapper->set_used_style(contents.ptr());  // re-parenting drops the style
  tool::array<tool::handle<html::node>> out;
  div->collect_layout_children(nullptr, out);
  // The wrapper itself is missing from the list and its two children stand in its place: before,
  // in1, in2. Hence out[1] is in1.
  ASSERT_EQ(out.length(), 3);
  EXPECT_EQ(static_cast<html::element*>(out[1].ptr())->get_id(), tool::ustring(u"in1"));

  tool::handle<html::element> editable = make(html::TAG_DIV);
  editable->state.high |= html::STATE2_CONTENT_EDITABLE;
  // Emptied before reuse, so that the lengths checked below count only the nodes of the call that
  // follows.
  out.release();
  editable->collect_layout_children(nullptr, out);
  ASSERT_EQ(out.length(), 1);
  // An editable element without children still yields one text node, which gives the caret a place
  // to stand. When its only child is a block, a single-character text is put in front, making two
  // nodes.
  EXPECT_TRUE(out[0]->is_text());
  editable->children.release();
  editable->append_child(make(html::TAG_P).ptr(), nullptr);
  out.release();
  editable->collect_layout_children(nullptr, out);
  ASSERT_EQ(out.length(), 2);
  EXPECT_EQ(out[0]->text_chars().size(), 1);  // " " before the block
}

TEST_F(tree, text_content_and_find_by_uid) {
  tool::handle<html::element> p = make(html::TAG_P);
  body->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(w(u"hello"));
  p->append_child(t.ptr(), nullptr);
  EXPECT_EQ(doc->text_content(), tool::ustring(u"hello"));
  // find_by_uid finds nodes of either kind, while find_element_by_uid gives null for the uid of a
  // text. A null there does not mean that the uid is unknown.
  EXPECT_EQ(doc->find_by_uid(t->uid()), t.ptr());
  EXPECT_EQ(doc->find_element_by_uid(t->uid()), nullptr);
  EXPECT_EQ(doc->find_element_by_uid(p->uid()), p.ptr());
  EXPECT_TRUE(p->set_text_content(w(u"bye"), nullptr));
  EXPECT_EQ(t->parent_element(), nullptr);  // the old child is detached
  EXPECT_EQ(p->text_content(), tool::ustring(u"bye"));
  expect_invariants(doc.ptr());
}

TEST_F(tree, destroying_an_element_leaves_children_parentless) {
  // Held nodes at several depths: a child, and a grandchild whose parent
  // is released only by the loop that releases the tree.
  tool::handle<html::text> t = html::text::create(w(u"x"));
  tool::handle<html::element> grandchild = make(html::TAG_A);
  {
    // Leaving this block releases item's handle first, but p's child array still holds it. Then p
    // goes, and releasing its children destroys item too. The text at index 0 of p and the
    // grandchild at index 1 of item are held outside, so both survive and must lose the pointer to
    // a parent that no longer exists.
    tool::handle<html::element> p = make(html::TAG_P);
    tool::handle<html::element> item = make(html::TAG_LI);
    p->append_child(t.ptr(), nullptr);
    p->append_child(item.ptr(), nullptr);
    item->append_child(make(html::TAG_IMG).ptr(), nullptr);
    item->append_child(grandchild.ptr(), nullptr);
  }
  EXPECT_EQ(t->parent_element(), nullptr);
  EXPECT_EQ(t->node_index(), -1);
  EXPECT_EQ(grandchild->parent_element(), nullptr);
  EXPECT_EQ(grandchild->node_index(), -1);
  // The survivor is a whole tree of its own again.
  tool::handle<html::element> host = make(html::TAG_DIV);
  host->append_child(grandchild.ptr(), nullptr);
  EXPECT_EQ(grandchild->parent_element(), host.ptr());
}

// Rarely set values live in a record made on the first write: reading them
// makes none, and the values behave as before once it exists.
TEST_F(tree, rare_values_are_made_on_first_write) {
  tool::handle<html::element> div = make(html::TAG_DIV);
  body->append_child(div.ptr(), nullptr);
  tool::value held;
  // Without a record the line number reads as the lowest 32-bit integer, the held value as absent
  // and the owner as null. These reads must come before the first write, since rare_if_made() has
  // to be null after them.
  EXPECT_EQ(div->line_no(), int32_t(0x80000000));
  EXPECT_FALSE(div->take_held_value(held));
  EXPECT_EQ(div->owner_element(), nullptr);
  EXPECT_EQ(div->rare_if_made(), nullptr);

  div->hold_value(tool::value::from_int(5));
  ASSERT_NE(div->rare_if_made(), nullptr);
  EXPECT_TRUE(div->take_held_value(held));
  EXPECT_EQ(held, tool::value::from_int(5));

  // The owner link is weak and goes when the element leaves its owner.
  tool::handle<html::element> popup = make(html::TAG_DIV);
  {
    tool::handle<html::element> owner = make(html::TAG_P);
    body->append_child(owner.ptr(), nullptr);
    ASSERT_TRUE(popup->set_owner_element(owner.ptr()));
    EXPECT_EQ(popup->owner_element(), owner.ptr());
    // Removing the owner clears the link held by popup, which itself is in no tree. The owner's
    // handle ends with the block, so the check after it would otherwise follow a pointer to a
    // destroyed element.
    owner->remove(true, nullptr);
  }
  EXPECT_EQ(popup->owner_element(), nullptr);
  ASSERT_TRUE(popup->set_owner_element(div.ptr()));
  // detach_from() ends the owner link when it is given the current owner, although popup was never
  // a child of div.
  popup->detach_from(div.ptr());
  EXPECT_EQ(popup->owner_element(), nullptr);
}

TEST_F(tree, retyping_keeps_identity) {
  tool::handle<html::element> div = make(html::TAG_DIV, u"r");
  body->append_child(div.ptr(), nullptr);
  // Fills the cache so that the retype has something to drop. The uid and the id attribute must
  // come through unchanged while this cached value must be empty afterwards.
  div->ensure_rare().theme_cache = tool::ustring(u"dark");
  int32_t uid = div->uid();
  div->retype(html::element::layout_class::text_block);
  EXPECT_EQ(div->uid(), uid);
  EXPECT_TRUE(div->is_text_block());
  EXPECT_TRUE(div->has_own_layout());
  EXPECT_TRUE(div->flags & html::EF_LAYOUT_VALID);
  EXPECT_TRUE(div->rare().theme_cache.is_empty());
  EXPECT_EQ(div->get_id(), tool::ustring(u"r"));
  EXPECT_EQ(div->layout_kind(), 10);
  div->retype(html::element::layout_class::block_vertical);
  EXPECT_EQ(div->layout_kind(), 1);
  // After the change back to a vertical block the element has a layout record of its own, not the
  // shared empty instance, so writing to it does not touch other elements.
  EXPECT_NE(div->layout_record(), html::layout_data::empty_instance());
  // A negative tag number is not kept: the element is created with tag 0.
  EXPECT_EQ(html::element::create(-2)->tag_id(), 0);
}

}  // namespace

namespace {

// One tree taken through every kind of change, with the invariants and the
// view's notifications checked after each step.
TEST_F(tree, demonstration_of_every_mutation) {
  tool::handle<html::element> list = make(html::TAG_UL, u"list");
  body->append_child(list.ptr(), view.ptr());
  EXPECT_EQ(view->calls, (calls{"defer_update(body#body,1)", "add_to_update(body#body,5)",
                                "request_relayout(body#body,1)"}));
  expect_invariants(doc.ptr());

  // insert
  view->clear();
  tool::handle<html::element> item = make(html::TAG_LI, u"i1");
  item->append_child(html::text::create(w(u"one two")).ptr(), nullptr);
  // The item arrives with its text already inside, yet only the item is queued for restyling.
  // Appending the list above queued nothing, so inserting at a position and appending differ in
  // what they report.
  list->insert_child(0, item.ptr(), view.ptr());
  EXPECT_EQ(view->calls, (calls{"defer_update(ul#list,1)", "queue_restyle(li#i1,0)", "add_to_update(ul#list,5)",
                                "request_relayout(ul#list,1)"}));
  expect_invariants(doc.ptr());

  // split the text, then the item
  view->clear();
  auto* words = static_cast<html::text*>(item->children[0].ptr());
  // Offset 4 cuts "one two" into "one " and "two", with the space staying in the first part. A
  // text is not an element, so the entries name the list item that holds it.
  ASSERT_TRUE(words->split_at(view.ptr(), 4, false));
  EXPECT_EQ(view->calls, (calls{"defer_update(li#i1,1)", "add_to_update(li#i1,5)", "request_relayout(li#i1,1)"}));
  view->clear();
  tool::handle<html::element> second = item->split_at_position(view.ptr(), 1, false);
  ASSERT_TRUE(second);
  // The split is reported like an insertion into the list. The new item appears as plain li,
  // without an id, because the split does not copy that attribute.
  EXPECT_EQ(view->calls, (calls{"defer_update(ul#list,1)", "queue_restyle(li,0)", "add_to_update(ul#list,5)",
                                "request_relayout(ul#list,1)"}));
  EXPECT_EQ(list->element_child_count(), 2);
  expect_invariants(doc.ptr());

  // merge back
  view->clear();
  EXPECT_EQ(item->merge_with_next(view.ptr()), 1);
  EXPECT_EQ(list->element_child_count(), 1);
  EXPECT_EQ(item->text_content(), tool::ustring(u"one two"));
  expect_invariants(doc.ptr());

  // clone and append the copy
  view->clear();
  tool::handle<html::element> copy = item->clone_element(true, true);
  // The clone has the same id as its source, so it gets a new one before it enters the list.
  // Otherwise the document would hold i1 twice and the lookups of i2 below would find nothing.
  copy->attributes.set(html::ATTR_ID, w(u"i2"));
  list->append_child(copy.ptr(), view.ptr());
  EXPECT_EQ(view->calls, (calls{"defer_update(ul#list,1)", "add_to_update(ul#list,5)",
                                "request_relayout(ul#list,1)"}));
  expect_invariants(doc.ptr());

  // retype in place
  int32_t uid = copy->uid();
  copy->retype(html::element::layout_class::text_block);
  EXPECT_EQ(copy->uid(), uid);
  EXPECT_EQ(doc->get_element_by_id(w(u"i2")), copy.ptr());

  // remove
  view->clear();
  EXPECT_TRUE(copy->remove(true, view.ptr()));
  // The second value is 2 for a removal, where the insertions above gave 1. Only the calls of one
  // name are picked out here, so the check does not depend on what is recorded around them.
  EXPECT_EQ(view->only("defer_update"), (calls{"defer_update(ul#list,2)"}));
  EXPECT_EQ(view->only("element_unloaded"), (calls{"element_unloaded(li#i2,0)"}));
  EXPECT_EQ(doc->get_element_by_id(w(u"i2")), nullptr);
  expect_invariants(doc.ptr());
}

}  // namespace

namespace {

TEST_F(tree, rendered_nodes_and_layout_siblings) {
  tool::handle<html::element> p = make(html::TAG_P);
  body->append_child(p.ptr(), nullptr);
  p->append_child(html::text::create(w(u"t")).ptr(), nullptr);
  EXPECT_EQ(p->first_rendered_node(), p->children[0].ptr());
  p->content = new html::css_content();
  p->content->before = make(html::TAG_BEFORE);
  p->content->marker = make(html::TAG_MARKER);
  tool::array<tool::handle<html::node>> list;
  p->nodes_with_generated(list);
  // The three nodes are the generated one before, the text and the marker. With no content record
  // the first rendered node was simply the first child; now the generated nodes take both ends.
  ASSERT_EQ(list.length(), 3);
  EXPECT_EQ(p->first_rendered_node(), p->content->before.ptr());
  EXPECT_EQ(p->last_rendered_node(), p->content->marker.ptr());
  int visited = 0;
  // A visitor that returns true ends the walk. It does so at the second of three nodes, so a count
  // of 3 would mean that the result was ignored.
  p->visit_rendered_nodes([&](html::node*) { return ++visited == 2; });
  EXPECT_EQ(visited, 2);
  // Without a flow list the layout siblings are the element siblings.
  tool::handle<html::element> q = make(html::TAG_P);
  body->append_child(q.ptr(), nullptr);
  EXPECT_EQ(p->next_layout_sibling(), q.ptr());
  EXPECT_EQ(q->prev_layout_sibling(), p.ptr());
  EXPECT_TRUE(q->is_logical_descendant_of(view.ptr(), doc.ptr(), false));
  EXPECT_EQ(q->owning_table(), nullptr);
  tool::handle<html::element> tb = make(html::TAG_DIV);
  tb->retype(html::element::layout_class::text_block);
  // tb has no children, but its editing clone comes with one.
  EXPECT_EQ(tb->clone_for_editing(true, true)->children.length(), 1);
}

TEST_F(tree, document_drops_its_flow_and_lists_detached_roots) {
  doc->update_layout(nullptr);
  ASSERT_EQ(doc->block_layout()->flow.length(), 1);
  // The mark is set by hand, so that the document counts as laid out when its layout is dropped.
  // The drop empties the flow list and reports a single refresh, for the document itself.
  doc->flags |= html::EF_LAYOUT_VALID;
  doc->drop_layout(view.ptr());
  EXPECT_EQ(view->calls, (calls{"refresh_element(Document(html),0)"}));
  EXPECT_EQ(doc->block_layout()->flow.length(), 0);
  tool::handle<html::element> tip = make(102, u"tip");
  doc->adopt_detached_root(tip.ptr());
  tool::array<tool::handle<html::element>> out;
  doc->collect_element_children(out);
  // Only the adopted root is listed. The body, though a child element of the document, is not part
  // of this result.
  ASSERT_EQ(out.length(), 1);
  EXPECT_EQ(out[0], tip.ptr());
}

}  // namespace

namespace {

// Deep trees are walked with explicit stacks everywhere: build a chain far
// deeper than any call stack would take, and run every whole-tree
// operation on it, destruction included.
TEST(deep_tree, whole_tree_operations_do_not_recurse) {
  constexpr int depth = 200000;
  tool::handle<html::document> doc = html::document::create(w(u"deep"));
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  // Raw pointers suffice for the descent: each new element is owned by its parent once appended,
  // so it outlives the loop's local handle. The document, held by doc, owns the whole chain.
  html::element* at = doc.ptr();
  html::element* deepest = nullptr;
  tool::handle<html::element> top;
  for (int i = 0; i < depth; ++i) {
    tool::handle<html::element> e = html::element::create(html::TAG_DIV);
    at->append_child(e.ptr(), nullptr);
    if (!top) top = e;
    at = e.ptr();
  }
  deepest = at;
  deepest->attributes.set(html::ATTR_ID, w(u"bottom"));
  tool::handle<html::text> leaf = html::text::create(w(u"leaf"));
  deepest->append_child(leaf.ptr(), nullptr);
  // The language and the disabled state are set at the top and read at the bottom, so both reads
  // have to climb through 200000 levels. The state is set after the element was appended, since
  // re-parenting clears unsynced state.
  top->attributes.set(html::ATTR_LANG, w(u"nl"));
  top->state.low |= html::STATE_DISABLED;

  EXPECT_EQ(leaf->get_document(), doc.ptr());
  EXPECT_EQ(doc->text_content(), tool::ustring(u"leaf"));
  EXPECT_EQ(doc->find_by_uid(leaf->uid()), leaf.ptr());
  EXPECT_EQ(doc->get_element_by_id(w(u"bottom")), deepest);
  EXPECT_EQ(deepest->get_lang(nullptr), tool::ustring(u"nl"));
  EXPECT_TRUE(deepest->effective_state().low & html::STATE_DISABLED);
  tool::handle<html::element> copy = top->clone_element(true, true);
  EXPECT_TRUE(copy->is_equal_node(top.ptr()));
  tool::handle<html::element> holder = html::element::create(html::TAG_DIV);
  holder->append_child(copy.ptr(), nullptr);  // re-parents the whole copy
  top->remove(true, v.ptr());                 // unloads the whole chain
  // One entry for each element of the chain, top and deepest included. The text leaf adds none, so
  // the count equals the depth exactly.
  EXPECT_EQ(v->only("element_unloaded").size(), size_t(depth));
  // The chain has already left the document, so giving up this handle destroys it down to the
  // leaf, which is held separately. The copy still belongs to holder at the next line and goes
  // only with holder.
  top = nullptr;
  copy = nullptr;
  holder = nullptr;  // destroys a deep tree
  EXPECT_EQ(leaf->parent_element(), nullptr);
}

}  // namespace

namespace {

// A text block asked to relayout is repainted and restyled; an inline one
// has its layout parents asked first, outermost first. Any other element is
// queued for restyling.
TEST(element_relayout, text_blocks_ask_their_inline_chain) {
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  tool::handle<html::element> span = html::element::create(html::TAG_A);
  tool::handle<html::element> em = html::element::create(html::TAG_FONT);
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  div->append_child(span.ptr(), nullptr);
  span->append_child(em.ptr(), nullptr);
  div->append_child(p.ptr(), nullptr);
  struct styled { html::element* el; int32_t display; };
  // Styles are set after the tree is built and the elements are retyped, because re-parenting
  // drops a used style. The elements given 1 act as inline and those given 3 as block level. The
  // div alone is not made a text block, which gives the chain its different outermost end.
  for (const styled& s : {styled{div.ptr(), 3}, styled{span.ptr(), 1}, styled{em.ptr(), 1}, styled{p.ptr(), 3}}) {
    if (s.el != div.ptr()) s.el->retype(html::element::layout_class::text_block);
    tool::handle<html::style> st(new html::style());
    st->box.display = s.display;
    s.el->set_used_style(st.ptr());
  }
  tool::handle<test::recording_view> v = test::recording_view::create();
  em->request_relayout(v.ptr());
  EXPECT_EQ(v->calls, (calls{"request_relayout(div,0)", "queue_restyle(div,0)", "request_relayout(a,0)",
                             "refresh_element(a,0)", "request_relayout(font,0)", "refresh_element(font,0)"}));
  // The two inline text blocks lose their used style and fall back to the shared null style, so
  // they are styled anew. The div was only queued and keeps its style until then.
  EXPECT_EQ(span->used_style.ptr(), html::style::null_style());
  EXPECT_EQ(em->used_style.ptr(), html::style::null_style());
  EXPECT_NE(div->used_style.ptr(), html::style::null_style());
  // A block-level text block asks only for itself.
  v->clear();
  p->request_relayout(v.ptr());
  EXPECT_EQ(v->calls, (calls{"request_relayout(p,0)", "refresh_element(p,0)"}));
}

}  // namespace

// Inserting an element or one of its ancestors into it would make the tree a
// cycle: every insertion refuses and nothing moves.
TEST_F(tree, insertions_refuse_cycles) {
  tool::handle<html::element> outer = make(html::TAG_DIV, u"outer");
  tool::handle<html::element> inner = make(html::TAG_P, u"inner");
  tool::handle<html::element> leaf = make(html::TAG_DIV, u"leaf");
  body->append_child(outer.ptr(), view.ptr());
  outer->append_child(inner.ptr(), view.ptr());
  inner->append_child(leaf.ptr(), view.ptr());
  struct cycle_case {
    const char* name;
    std::function<void()> insert;
  };
  const cycle_case cases[] = {
      {"append self", [&] { inner->append_child(inner.ptr(), view.ptr()); }},
      {"append parent", [&] { inner->append_child(outer.ptr(), view.ptr()); }},
      {"append handle", [&] { leaf->append_child(tool::handle<html::node>(outer.ptr()), view.ptr()); }},
      {"insert ancestor", [&] { leaf->insert_child(0, body.ptr(), view.ptr()); }},
      {"insert list with ancestor",
       [&] {
         // The list starts with a harmless paragraph and only then names the ancestor. The refusal
         // must cover the whole list: had the paragraph gone in first, inner would have two
         // children in the check below.
         tool::handle<html::node> list[] = {tool::handle<html::node>(make(html::TAG_P).ptr()),
                                            tool::handle<html::node>(outer.ptr())};
         EXPECT_FALSE(inner->insert_nodes(0, tool::slice<tool::handle<html::node>>(list, 2), view.ptr()));
       }},
      {"replace with ancestor", [&] { inner->replace_child(leaf.ptr(), outer.ptr(), view.ptr()); }},
  };
  // The cases share one tree, which works only because a refused insertion changes nothing. The
  // checks after each case confirm the chain of body, outer, inner and leaf, so the next one
  // starts from the same shape. For the replacement they also show that leaf was not taken out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.insert();
    expect_invariants(doc.ptr());
    EXPECT_EQ(outer->parent_element(), body.ptr());
    EXPECT_EQ(inner->parent_element(), outer.ptr());
    EXPECT_EQ(leaf->parent_element(), inner.ptr());
    EXPECT_EQ(inner->children.length(), 1);
    EXPECT_EQ(outer->children.length(), 1);
  }
}
