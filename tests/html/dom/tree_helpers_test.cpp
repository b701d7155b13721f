/*
 * Checks helpers that work on the element tree: finding a common ancestor, swapping two elements,
 * numbering list items and testing for a class. Most tests build a small tree by hand with
 * append_child and need no view. The swap of equal cells does use one, a recording view, to see
 * which layout and paint requests are made.
 */
#include "html/dom/tree_helpers.h"

#include <gtest/gtest.h>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using test::wide;

tool::handle<html::element> make(int32_t tag) { return html::element::create(tag); }

// The tree is doc > a, with b and c as children of a, and the text t inside b.
TEST(common_ancestor, variants_differ_on_the_same_node) {
  tool::handle<html::document> doc = html::document::create(wide(u"file:///t.htm"));
  tool::handle<html::element> a = make(html::TAG_DIV), b = make(html::TAG_P), c = make(html::TAG_P);
  doc->append_child(a.ptr(), nullptr);
  a->append_child(b.ptr(), nullptr);
  a->append_child(c.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(wide(u"x"));
  b->append_child(t.ptr(), nullptr);

  // For one element given twice, common_ancestor and common_parent step up to the parent, while
  // the element and node variants answer with the node itself. Callers that may pass the same node
  // twice must pick the variant with care.
  EXPECT_EQ(html::common_ancestor(b.ptr(), b.ptr()), a.ptr());
  EXPECT_EQ(html::common_ancestor_element(b.ptr(), b.ptr()), b.ptr());
  EXPECT_EQ(html::common_parent(b.ptr(), b.ptr()), a.ptr());
  EXPECT_EQ(html::common_ancestor_node(t.ptr(), t.ptr()), t.ptr());
  EXPECT_EQ(html::common_ancestor(t.ptr(), c.ptr()), a.ptr());
  // When one node contains the other, the container itself is the answer and not its parent.
  EXPECT_EQ(html::common_ancestor(t.ptr(), b.ptr()), b.ptr());

  tool::handle<html::document> other = html::document::create(wide(u"file:///u.htm"));
  tool::handle<html::element> stranger = make(html::TAG_DIV);
  other->append_child(stranger.ptr(), nullptr);
  // Nodes in different documents have no ancestor in common, and the answer is null.
  EXPECT_EQ(html::common_ancestor(b.ptr(), stranger.ptr()), nullptr);
  EXPECT_EQ(html::common_logical_ancestor(b.ptr(), stranger.ptr()), nullptr);
  // Outside any view the view variant answers nothing.
  EXPECT_EQ(html::common_view_ancestor(b.ptr(), c.ptr(), nullptr), nullptr);
}

TEST(common_ancestor, deep_trees_walk_without_recursion) {
  tool::handle<html::element> root = make(html::TAG_DIV);
  html::element* leaf = root.ptr();
  // A walk that called itself once per level could run out of stack at this depth. The handle next
  // is dropped on each turn, but the tree keeps the element, so the plain pointer leaf stays valid
  // as long as root does.
  for (int i = 0; i < 100000; ++i) {
    tool::handle<html::element> next = make(html::TAG_DIV);
    leaf->append_child(next.ptr(), nullptr);
    leaf = next.ptr();
  }
  // The second argument is itself an ancestor of the leaf, so the walk has to climb almost the
  // whole chain to find it.
  EXPECT_EQ(html::common_ancestor_element(leaf, root->first_element_child()), root->first_element_child());
}

// parent holds a and then b, and b holds inner, which gives the tests both a pair of siblings and
// a pair of ancestor and descendant.
struct swap_fixture : ::testing::Test {
  tool::handle<html::element> parent = make(html::TAG_DIV);
  tool::handle<html::element> a = make(html::TAG_P), b = make(html::TAG_DIV), inner = make(html::TAG_P);
  void SetUp() override {
    parent->append_child(a.ptr(), nullptr);
    parent->append_child(b.ptr(), nullptr);
    b->append_child(inner.ptr(), nullptr);
  }
};

TEST_F(swap_fixture, exchanges_places) {
  ASSERT_TRUE(html::element::swap_elements(a.ptr(), b.ptr(), nullptr));
  EXPECT_EQ(parent->children[0].ptr(), b.ptr());
  EXPECT_EQ(parent->children[1].ptr(), a.ptr());
  // The index reported by each element has to change along with its slot in the parent, or later
  // lookups by index would find the wrong child.
  EXPECT_EQ(b->node_index(), 0);
  EXPECT_EQ(a->node_index(), 1);
  EXPECT_EQ(a->parent_element(), parent.ptr());
}

TEST_F(swap_fixture, refuses_cycles_and_mixed_rows) {
  // An element with its descendant or ancestor would make a cycle.
  EXPECT_FALSE(html::element::swap_elements(b.ptr(), inner.ptr(), nullptr));
  EXPECT_FALSE(html::element::swap_elements(inner.ptr(), b.ptr(), nullptr));
  EXPECT_FALSE(html::element::swap_elements(parent.ptr(), a.ptr(), nullptr));  // parentless too
  // A refused swap must leave the tree as it was; the parent is checked here to show that nothing
  // was half moved.
  EXPECT_EQ(inner->parent_element(), b.ptr());
  EXPECT_TRUE(html::element::swap_elements(a.ptr(), a.ptr(), nullptr));  // itself: nothing to do
  EXPECT_EQ(parent->children[0].ptr(), a.ptr());

  tool::handle<html::element> row = make(html::known::tag_tr), cell = make(html::TAG_TD);
  parent->append_child(row.ptr(), nullptr);
  parent->append_child(cell.ptr(), nullptr);
  // A cell is refused as a partner for a row, and below for a paragraph as well, although all of
  // them are siblings here.
  EXPECT_FALSE(html::element::swap_elements(row.ptr(), cell.ptr(), nullptr));
  EXPECT_FALSE(html::element::swap_elements(cell.ptr(), a.ptr(), nullptr));
}

TEST(swap_elements, equal_cells_exchange_positions_without_relayout) {
  tool::handle<html::element> row = make(html::known::tag_tr);
  tool::handle<html::element> x = make(html::TAG_TD), y = make(html::TAG_TD);
  row->append_child(x.ptr(), nullptr);
  row->append_child(y.ptr(), nullptr);
  // Both cells share one style object, have valid layout and are the same size, 40 by 20. That
  // lets the swap trade their positions: x moves from 0 to 40 and y from 40 to 0.
  tool::handle<html::style> shared = test::style_of(10);
  for (html::element* el : {x.ptr(), y.ptr()}) {
    el->set_used_style(shared.ptr());
    el->flags |= html::EF_LAYOUT_VALID;
  }
  test::place(x.ptr(), 0, 0, 40, 20);
  test::place(y.ptr(), 40, 0, 40, 20);
  tool::handle<test::recording_view> v = test::recording_view::create();
  ASSERT_TRUE(html::element::swap_elements(x.ptr(), y.ptr(), v.ptr()));
  EXPECT_EQ(x->layout_pos(), gool::point(40, 0));
  EXPECT_EQ(y->layout_pos(), gool::point(0, 0));
  // No new layout is asked for, but both cells have to be repainted in their new places, hence two
  // refreshes.
  EXPECT_TRUE(v->only("request_relayout").empty());
  EXPECT_EQ(v->only("refresh_element").size(), 2u);
}

struct number_case {
  const char* name;
  const char16_t* start;        // null: absent
  const char16_t* values[3];    // the items' "value" attributes
  int32_t expect_last;
  bool reversed = false;        // the list has "reversed"
};

TEST(list_item_number, counts_back_to_a_value) {
  // Only the last of three items is asked for its number. Start 5 gives 5, 6, 7; the value 10 on
  // the first item gives 10, 11, 12 whatever the start. A reversed list without a start begins at
  // the item count and gives 3, 2, 1, and the value 7 on its second item makes the third 6.
  // Counting past 2147483647 stays there instead of wrapping round, while a start too large to
  // read counts as 1.
  const number_case cases[] = {
      {"plain", nullptr, {nullptr, nullptr, nullptr}, 3},
      {"start 5", u"5", {nullptr, nullptr, nullptr}, 7},
      {"value 10 on the first", u"1", {u"10", nullptr, nullptr}, 12},
      {"huge start saturates", u"2147483647", {nullptr, nullptr, nullptr}, 2147483647},
      {"huge values saturate", nullptr, {u"2147483647", u"2147483647", nullptr}, 2147483647},
      {"start beyond int32 falls back to 1", u"99999999999", {nullptr, nullptr, nullptr}, 3},
      {"a value counts on from itself, not from start", u"3", {u"5", nullptr, nullptr}, 7},
      {"reversed counts down from the number of items", nullptr, {nullptr, nullptr, nullptr}, 1, true},
      {"reversed from start", u"10", {nullptr, nullptr, nullptr}, 8, true},
      {"reversed counts down from a value", nullptr, {nullptr, u"7", nullptr}, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> list = make(html::TAG_OL);
    if (c.start) list->attributes.set(html::known::attr_start, wide(c.start));
    if (c.reversed) list->attributes.set(html::attribute_id("reversed"), wide(u""));
    tool::handle<html::style> item_style = test::style_of(5);
    html::element* last = nullptr;
    for (const char16_t* value : c.values) {
      tool::handle<html::element> li = make(html::TAG_LI);
      list->append_child(li.ptr(), nullptr);
      li->set_used_style(item_style.ptr());
      if (value) li->attributes.set(html::ATTR_VALUE, wide(value));
      last = li.ptr();
    }
    EXPECT_EQ(last->list_item_number(nullptr), c.expect_last);
  }
}

TEST(has_class, whole_tokens_only) {
  tool::handle<html::element> el = make(html::TAG_DIV);
  // The longer token comes first, so a search that stops at the "a" inside "ab" would miss the
  // real match behind it.
  el->attributes.set(html::ATTR_CLASS, wide(u"ab a"));
  EXPECT_TRUE(el->has_class(wide(u"a")));
  el->attributes.set(html::ATTR_CLASS, wide(u"ab"));
  EXPECT_FALSE(el->has_class(wide(u"a")));
}

}  // namespace
