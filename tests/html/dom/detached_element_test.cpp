/*
 * Checks how children change hands between elements built without a document. Appending a fragment
 * hands over its children in order and leaves it empty, and appending a child that already has a
 * parent takes it out of there. Parent links and indexes must follow each move.
 */
#include "html/dom/detached_element.h"

#include <gtest/gtest.h>

#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "markup_test_helpers.h"

namespace {

tool::handle<html::element> make(int32_t tag) { return html::element::create(tag); }

TEST(detached_element, fragment_gives_its_children) {
  auto holder = html::detached_element::create(html::TAG_DIV);
  auto frag = html::document_fragment::create();
  EXPECT_EQ(frag->tag_id(), 145);
  EXPECT_EQ(frag->node_type(), 11);
  EXPECT_FALSE(frag->is_attached());
  tool::handle<html::element> kids[3] = {make(html::TAG_P), make(html::TAG_DIV), make(html::TAG_LI)};
  for (auto& k : kids) frag->append_child(k.ptr());
  holder->append_child(frag.ptr());
  ASSERT_EQ(holder->children.length(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(holder->children[i].ptr(), kids[i].ptr());
    EXPECT_EQ(kids[i]->parent_element(), holder.ptr());
    EXPECT_EQ(kids[i]->node_index(), i);
  }
  EXPECT_EQ(frag->children.length(), 0);

  holder->remove_child(kids[1].ptr());
  EXPECT_EQ(kids[1]->node_index(), -1);
  // Removal renumbers the siblings behind the gap: the LI drops from 2 to 1, while the removed
  // node reads -1.
  EXPECT_EQ(kids[2]->node_index(), 1);
  tool::array<tool::handle<html::element>> elements;
  holder->collect_element_children(elements);
  EXPECT_EQ(elements.length(), 2);
}

TEST(detached_element, moving_an_attached_node) {
  auto a = html::detached_element::create(html::TAG_DIV);
  auto b = html::detached_element::create(html::TAG_DIV);
  auto child = make(html::TAG_P);
  a->append_child(child.ptr());
  b->append_child(child.ptr());
  EXPECT_EQ(a->children.length(), 0);
  EXPECT_EQ(b->children.length(), 1);
  EXPECT_EQ(child->parent_element(), b.ptr());
}

TEST(detached_element, reserved_tags_and_layout_kind) {
  // The tag -1 is not kept: the element reports 0.
  auto u = html::detached_element::create(-1);
  EXPECT_EQ(u->tag, 0);
  EXPECT_EQ(u->layout_kind(), 18);
  EXPECT_FALSE(u->is_visible_chain());
}

TEST(detached_element, fragment_serialises_its_children_only) {
  auto frag = html::document_fragment::create();
  test::parsed p = test::parse("<b>x</b>y");
  // The loop walks its own list of handles, because each append moves a node out of the parsed
  // document and would shorten that child list underway.
  tool::array<tool::handle<html::node>> nodes = p.doc->children;
  for (const auto& n : nodes) frag->append_child(n.ptr());
  html::ostream_8 out;
  html::emit_html(out, frag.ptr());
  EXPECT_EQ(std::string(out.text().c_str()), "<b>x</b>y");
}

}  // namespace
